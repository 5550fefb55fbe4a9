/*
 * Finds the engine library in a list of folders and forwards bridge calls to the functions bound
 * from it. Each of those calls goes through Load(), which searches once and remembers the outcome,
 * so callers need no set-up step. Bridge() hands out one shared instance unless InstallBridge()
 * has put another in force.
 */
#include "outside/bridge_loader.h"

#include "nw_edition.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

namespace Global {

LoadedEngineBridge::LoadedEngineBridge(QStringList folders) : folders_(std::move(folders)) {}

// The library is never unloaded: an engine run may outlive this object.
LoadedEngineBridge::~LoadedEngineBridge() = default;

bool LoadedEngineBridge::Load() {
    // One attempt per object: after a failed search, a library added later is not seen. A non-null
    // begin_ marks success, since it is set only once all five functions are found.
    if (tried_) return begin_ != nullptr;
    tried_ = true;
    for (const QString& folder : folders_) {
        const QString path = QDir(folder).filePath(QStringLiteral(NW_BRIDGE_FILE));
        if (!QFileInfo(path).isFile()) continue;
        // A full path only: never a search of the library path.
        void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) continue;
        auto begin = reinterpret_cast<BeginConvertFn>(dlsym(library, "BeginConvert"));
        auto cancel = reinterpret_cast<CancelConvertFn>(dlsym(library, "CancelConvert"));
        auto status = reinterpret_cast<GetStatusFn>(dlsym(library, "GetStatus"));
        auto patch = reinterpret_cast<SetPatchFn>(dlsym(library, "SetPatch"));
        auto threshold = reinterpret_cast<SetThresholdFn>(dlsym(library, "SetThreshold"));
        // All five or nothing: a library lacking one is closed and the next folder tried, so the
        // members never hold a partial set.
        if (!begin || !cancel || !status || !patch || !threshold) {
            dlclose(library);
            continue;
        }
        library_ = library;
        loadedFrom_ = path;
        begin_ = begin;
        cancel_ = cancel;
        status_ = status;
        patch_ = patch;
        threshold_ = threshold;
        return true;
    }
    return false;
}

bool LoadedEngineBridge::Available() {
    return Load();
}

std::int32_t LoadedEngineBridge::BeginConvert(const QString& request) {
    if (!Load()) return NW_BRIDGE_CANNOT_START;
    return begin_(QFile::encodeName(request).constData());
}

std::int32_t LoadedEngineBridge::CancelConvert() {
    return Load() ? cancel_() : NW_BRIDGE_NOT_RUNNING;
}

std::int32_t LoadedEngineBridge::GetStatus(StatusRecord& record) {
    return Load() ? status_(&record) : NW_BRIDGE_NOT_RUNNING;
}

std::int32_t LoadedEngineBridge::SetPatch(std::int16_t patch) {
    return Load() ? patch_(patch) : NW_BRIDGE_NOT_RUNNING;
}

std::int32_t LoadedEngineBridge::SetThreshold() {
    return Load() ? threshold_() : NW_BRIDGE_NOT_RUNNING;
}

QStringList BridgeFolders(const QString& applicationDir) {
    return {applicationDir, QDir::cleanPath(applicationDir + QStringLiteral("/" NW_BRIDGE_FROM_PROGRAM))};
}

namespace {

EngineBridge* installed = nullptr;

} // namespace

EngineBridge& Bridge() {
    if (installed) return *installed;
    // Built on the first call with nothing installed, and its folders are fixed from then on. The
    // application object must already exist, as applicationDirPath() needs it.
    static LoadedEngineBridge loaded(BridgeFolders(QCoreApplication::applicationDirPath()));
    return loaded;
}

EngineBridge* InstallBridge(EngineBridge* bridge) {
    EngineBridge* previous = installed;
    // Only the pointer is kept, so the caller must keep the bridge alive while it is installed.
    installed = bridge;
    return previous;
}

} // namespace Global
