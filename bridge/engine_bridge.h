// The bridge's state and the work behind its five exported functions: one run
// of the engine at a time, steered through the command file and watched
// through the status file.
#pragma once

#include "nw_bridge.h"
#include "nw_process.h"

#include <cstdint>
#include <string>

namespace nw::bridge {

class EngineBridge {
  public:
    int begin_convert(const char* request);
    int cancel_convert() { return write_command("1"); }
    int set_threshold() { return write_command("2"); }
    int set_patch(std::int16_t patch);
    int get_status(StatusRecord* record);

  private:
    int write_command(const std::string& command);
    void end_run();
    bool engine_ended() const { return busy_ && !engine_.running(); }

    bool busy_ = false;
    std::string status_path_;
    std::string command_path_;
    platform::DetachedProcess engine_;
    // The last complete status of this run, kept for the report of an engine
    // that ends without an end of its own.
    StatusRecord last_status_{};
};

// The engine program that begin_convert starts: NOTEWRIGHTER_ENGINE when set,
// else the engine beside the library that holds this code. Empty when the
// library's own folder cannot be found.
std::string engine_program();

} // namespace nw::bridge
