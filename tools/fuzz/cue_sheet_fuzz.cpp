// libFuzzer target for CUE sheets as the CD layer opens them: the sheet's
// check (platform/cd/cue_sheet.cpp) and, for every sheet it lets through,
// libcdio's own reading of the sheet and its table of contents
// (nw::cd::query_disc). A crash or a hang in libcdio on a sheet the check
// accepted is a finding. Outside CI; build and run by hand:
//
//   tools/fuzz/cue_sheet_fuzz.sh <work folder> 300
//
// With NW_CUE_FUZZ_UNCHECKED=1 the sheets go to libcdio without the check, to
// see what the check keeps away from it. With NW_CUE_FUZZ_TOC=1 the inputs are
// TOC files (cdrdao's tables of contents) and their check instead.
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
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The scratch folder the sheets are written to: the one the script hands over
// in NW_CUE_FUZZ_SCRATCH (inside its work folder; the script removes it), or
// else one made in the working folder and removed when the run ends.
std::string folder() {
    static const std::string dir = [] {
        std::string d;
        if (const char* given = std::getenv("NW_CUE_FUZZ_SCRATCH"); given && *given) {
            d = given;
        } else {
            char pattern[] = "nw_cue_fuzz_XXXXXX";
            const char* made = ::mkdtemp(pattern);
            if (!made) std::abort();
            d = std::filesystem::absolute(made).string();
            static const std::string made_here = d;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(made_here, ignored);
            });
        }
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
    const bool toc = std::getenv("NW_CUE_FUZZ_TOC") != nullptr;
    const std::string cue =
        folder() + (toc ? "/disc.toc" : "/disc.cue"); // libcdio reads disc.bin for a sheet
    {
        std::ofstream out(cue, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (std::getenv("NW_CUE_FUZZ_UNCHECKED")) {
        if (CdIo_t* p = cdio_open(cue.c_str(), toc ? DRIVER_CDRDAO : DRIVER_BINCUE)) {
            nw::cd::DiscInfo info;
            info.device = cue;
            nw::cd::detail::read_toc(p, info);
            cdio_destroy(p);
        }
        return 0;
    }
    if (!(toc ? nw::cd::check_toc_file(cue) : nw::cd::check_cue_sheet(cue)).ok()) return 0;
    ++g_accepted;
    const nw::cd::DiscInfo disc = nw::cd::query_disc(cue);
    if (disc.present()) ++g_listed;
    if (std::getenv("NW_CUE_FUZZ_VERBOSE")) std::fprintf(stderr, "%s\n", disc.problem.message.c_str());
    return 0;
}
