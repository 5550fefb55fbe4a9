// Reading the engine's status line into the caller's status record.
#pragma once

#include "nw_bridge.h"

#include <string_view>

namespace nw::bridge {

// Reads the fourteen blank-separated fields of `line` into `record` in field
// order, always in the C locale. Returns NW_BRIDGE_OK when all fourteen were
// read, else NW_BRIDGE_NO_STATUS with the fields before the first unreadable
// one written. The chord name takes at most 5 characters.
int read_status_line(std::string_view line, StatusRecord& record);

// The record as the engine's start line gives it (nothing found yet).
StatusRecord start_status();

// True when `progress` reports the end of a run: done (whole part 100000) or
// an error or stop (below 0).
bool is_end_of_run(float progress);

} // namespace nw::bridge
