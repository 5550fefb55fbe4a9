// The library's only exported symbols: plain C functions over one bridge.
#include "engine_bridge.h"
#include "nw_bridge.h"

// Gives a function its plain C name and default visibility, so that dlsym finds it under that
// name. All five functions forward to the single object below, which keeps the run's state between
// calls.
#define NW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
nw::bridge::EngineBridge bridge;
}

NW_EXPORT int32_t BeginConvert(const char* request) {
    return bridge.begin_convert(request);
}
NW_EXPORT int32_t CancelConvert(void) {
    return bridge.cancel_convert();
}
NW_EXPORT int32_t GetStatus(StatusRecord* record) {
    return bridge.get_status(record);
}
NW_EXPORT int32_t SetPatch(int16_t patch) {
    return bridge.set_patch(patch);
}
NW_EXPORT int32_t SetThreshold(void) {
    return bridge.set_threshold();
}
