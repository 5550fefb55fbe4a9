// The engine bridge, scripted, for the tests of every window that runs the
// engine: polls are answered from a queue, the run is followed as the bridge
// follows it (an end report or a lost engine ends it), and the commands that
// reached a running engine are recorded. While it exists it is the bridge in
// force (Global::Bridge()).
#pragma once

#include "nw_bridge.h"
#include "outside/bridge_loader.h"

#include <QStringList>
#include <deque>

// A status record as the engine writes it at its start, with `progress`.
StatusRecord Status(float progress);
// A live status: the input level, the current note with its fine pitch, the chord.
StatusRecord LiveStatus(float level, int note = 0, float finePitch = 64, const char* chord = "N/C");

class ScriptedBridge final : public Global::EngineBridge {
  public:
    ScriptedBridge();
    ~ScriptedBridge() override;
    ScriptedBridge(const ScriptedBridge&) = delete;
    ScriptedBridge& operator=(const ScriptedBridge&) = delete;

    // The next polls: a record (result 0), or a bare result. Without an
    // answer a poll of a running engine finds no status yet.
    void Then(const StatusRecord& record) { answers_.push_back({NW_BRIDGE_OK, record}); }
    void Then(std::int32_t result) { answers_.push_back({result, StatusRecord{}}); }
    // A fresh script: no answers, nothing recorded, no run.
    void Reset();

    bool Available() override { return available; }
    std::int32_t BeginConvert(const QString& request) override;
    std::int32_t CancelConvert() override;
    std::int32_t GetStatus(StatusRecord& record) override;
    std::int32_t SetPatch(std::int16_t patch) override { return Command(QStringLiteral("3 %1").arg(patch)); }
    std::int32_t SetThreshold() override { return Command(QStringLiteral("2")); }

    bool available = true;
    std::int32_t beginResult = NW_BRIDGE_OK;
    QStringList begun;    // requests started
    QStringList commands; // commands written while a run was going ("1" stop, "2", "3 <patch>")
    int cancels = 0;      // stop commands asked for, whether a run was going or not
    int refused = 0;      // commands refused: no run going
    bool running = false;

  private:
    std::int32_t Command(const QString& command);

    struct Answer {
        std::int32_t result;
        StatusRecord record;
    };
    std::deque<Answer> answers_;
    Global::EngineBridge* previous_;
};
