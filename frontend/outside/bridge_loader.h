// The engine bridge as the front end reaches it: the bridge library is loaded
// by its full path on the first call and its five functions are bound by
// name. The progress and live windows go through this interface, so tests
// can put a scripted bridge in its place.
#pragma once

#include "nw_bridge.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace Global {

class EngineBridge {
  public:
    virtual ~EngineBridge() = default;
    // False when the library or one of its functions cannot be found: the
    // install is broken and no call below does anything.
    virtual bool Available() = 0;
    virtual std::int32_t BeginConvert(const QString& request) = 0;
    virtual std::int32_t CancelConvert() = 0;
    virtual std::int32_t GetStatus(StatusRecord& record) = 0;
    virtual std::int32_t SetPatch(std::int16_t patch) = 0;
    virtual std::int32_t SetThreshold() = 0;
};

// The bridge library of this edition, looked for in `folders` in order.
class LoadedEngineBridge final : public EngineBridge {
  public:
    explicit LoadedEngineBridge(QStringList folders);
    ~LoadedEngineBridge() override;
    LoadedEngineBridge(const LoadedEngineBridge&) = delete;
    LoadedEngineBridge& operator=(const LoadedEngineBridge&) = delete;

    bool Available() override;
    std::int32_t BeginConvert(const QString& request) override;
    std::int32_t CancelConvert() override;
    std::int32_t GetStatus(StatusRecord& record) override;
    std::int32_t SetPatch(std::int16_t patch) override;
    std::int32_t SetThreshold() override;

    // The library file that was loaded ("" before the first call or when none was found).
    QString LoadedFrom() const { return loadedFrom_; }

  private:
    bool Load();

    QStringList folders_;
    bool tried_ = false;
    void* library_ = nullptr;
    QString loadedFrom_;
    BeginConvertFn begin_ = nullptr;
    CancelConvertFn cancel_ = nullptr;
    GetStatusFn status_ = nullptr;
    SetPatchFn patch_ = nullptr;
    SetThresholdFn threshold_ = nullptr;
};

// Where the front end looks for the bridge: beside the program (the build
// tree's bin/), then the installed library folder (<prefix>/lib/notewrighter/).
QStringList BridgeFolders(const QString& applicationDir);

// The bridge in force: the loaded library, unless a test installed another.
EngineBridge& Bridge();
// nullptr restores the loaded library; returns the bridge replaced.
EngineBridge* InstallBridge(EngineBridge* bridge);

} // namespace Global
