/*
 * Finds the live device table, from a linked-in weak symbol if there is one, otherwise from a
 * shared module in the executable's folder.
 */
#include "live_devices.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

// Present only in a program that links the devices in.
extern "C" __attribute__((weak)) const nw::engine::LiveDevices* nw_engine_live_devices();

namespace nw::engine {

namespace {

// The module lies beside the engine program.
std::string module_path() {
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return NW_ENGINE_DEVICES_MODULE;
    self.resize(static_cast<std::size_t>(length));
    return self.substr(0, self.find_last_of('/') + 1) + NW_ENGINE_DEVICES_MODULE;
}

const LiveDevices* load_live_devices() {
    if (nw_engine_live_devices) return nw_engine_live_devices();
    // The handle is left open, since closing it could unmap what the returned pointer refers to.
    void* module = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    using Entry = const LiveDevices* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "nw_engine_live_devices"));
    return entry ? entry() : nullptr;
}

} // namespace

const LiveDevices* live_devices() {
    // A null result is kept as well, so a failed load is not retried.
    static const LiveDevices* const devices = load_live_devices();
    return devices;
}

} // namespace nw::engine
