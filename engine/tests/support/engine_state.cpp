/*
 * Sets the engine's globals back between unit tests and installs an end_process hook that throws
 * PassEnded, so a test can catch the end of a pass.
 */
#include "engine_state.h"

#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "request_reader.h"
#include "status_file.h"

namespace nw::testsupport {

namespace {

[[noreturn]] void throw_pass_end(int code, int detail) {
    throw PassEnded{code, detail};
}

} // namespace

void prepare_engine_run(const std::string& status_path) {
    using namespace nw::engine;
    end_process = throw_pass_end;
    // Closed first, because the assignment below overwrites the handle.
    if (cfg.tap_file) std::fclose(cfg.tap_file);
    cfg = Config{};
    nw::engine::status_path = status_path;
    command_path = status_path + ".command";
    pass_number = 1;
    pass_kind = 1;
    three_passes = 0;
    block_index = -1;
    current_side = 0;
    reset_status();
    reset_request_memory();
    release_pass_buffers();
}

} // namespace nw::testsupport
