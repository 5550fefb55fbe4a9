// libFuzzer target for CUE sheets as the CD layer opens them: the sheet's
// check (platform/cd/cue_sheet.cpp) and, for every sheet it lets through,
// libcdio's own reading of the sheet and its table of contents
// (nw::cd::query_disc). A crash or a hang in libcdio on a sheet the check
// accepted is a finding. Outside CI; build and run by hand:
//
//   tools/fuzz/cue_sheet_fuzz.sh /tmp/cue-fuzz 300
//
// With NW_CUE_FUZZ_UNCHECKED=1 the sheets go to libcdio without the check, to
// see what the check keeps away from it.
#include "cd/cd.h"
#include "cd/cd_internal.h"
#include "cd/cue_sheet.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string folder() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/nw_cue_fuzz_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        const std::string d = made;
        // A BIN file of three seconds of silence that the sheets may name.
        std::ofstream(d + "/disc.bin", std::ios::binary) << std::string(225 * 2352, '\0');
        std::ofstream(d + "/b.bin", std::ios::binary) << std::string(10 * 2352, '\x11');
        return d;
    }();
    return dir;
}

std::atomic<unsigned long> g_runs{0}, g_accepted{0}, g_listed{0};

void report() {
    std::fprintf(stderr, "cue fuzz: %lu sheets, %lu passed the check, %lu listed tracks\n", g_runs.load(),
                 g_accepted.load(), g_listed.load());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cdio_loglevel_default = CDIO_LOG_ASSERT;
    std::atexit(report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ++g_runs;
    const std::string cue = folder() + "/disc.cue"; // libcdio reads disc.bin for it
    {
        std::ofstream out(cue, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (std::getenv("NW_CUE_FUZZ_UNCHECKED")) {
        if (CdIo_t* p = cdio_open(cue.c_str(), DRIVER_BINCUE)) {
            nw::cd::DiscInfo info;
            info.device = cue;
            nw::cd::detail::read_toc(p, info);
            cdio_destroy(p);
        }
        return 0;
    }
    if (!nw::cd::check_cue_sheet(cue).ok()) return 0;
    ++g_accepted;
    const nw::cd::DiscInfo disc = nw::cd::query_disc(cue);
    if (disc.present()) ++g_listed;
    if (std::getenv("NW_CUE_FUZZ_VERBOSE")) std::fprintf(stderr, "%s\n", disc.problem.message.c_str());
    return 0;
}
