// What the CD layer's parts share: opening a drive or an image with libcdio,
// with the reason when that fails, and reading its table of contents.
#pragma once

#include "cd/cd.h"

#include <cdio/cdio.h>

#include <memory>
#include <mutex>

namespace nw::cd::detail {

// libcdio's image and device openers keep state that is not safe to use from
// two threads at once (a CUE sheet parsed while another is opened can read as
// no CUE sheet at all): opening, closing and listing go one at a time.
std::mutex& libcdio_mutex();

struct CdioCloser {
    void operator()(CdIo_t* p) const {
        std::lock_guard lock(libcdio_mutex());
        cdio_destroy(p);
    }
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioCloser>;

// Opens `device` (a CD drive's node or an image file). On failure returns
// nothing and says why in `problem`.
CdioPtr open_cdio(const std::string& device, Problem& problem);

// Reads the table of contents of an open drive into `info` (tracks, leadout,
// and a problem when the disc holds no audio or the answer cannot be used).
void read_toc(CdIo_t* cdio, DiscInfo& info);

} // namespace nw::cd::detail
