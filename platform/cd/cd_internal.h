// What the CD layer's parts share: opening a drive or an image with libcdio,
// with the reason when that fails, and reading its table of contents.
#pragma once

#include "cd/cd.h"

#include <cdio/cdio.h>

#include <memory>

namespace nw::cd::detail {

struct CdioCloser {
    void operator()(CdIo_t* p) const { cdio_destroy(p); }
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioCloser>;

// Opens `device` (a CD drive's node or an image file). On failure returns
// nothing and says why in `problem`.
CdioPtr open_cdio(const std::string& device, Problem& problem);

// Reads the table of contents of an open drive into `info` (tracks, leadout,
// and a problem when the disc holds no audio or the answer cannot be used).
void read_toc(CdIo_t* cdio, DiscInfo& info);

} // namespace nw::cd::detail
