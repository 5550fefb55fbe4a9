// The ensemble editor's pitch range coverage bar: for each of the 128 notes,
// how many active melodic parts cover it and whether it lies inside the
// master pitch range, as runs of one colour.
#pragma once

#include "core/global_state.h"

#include <array>
#include <vector>

namespace Ensembles {

using Global::Long;
using Global::PartRangeArray;

enum class Coverage {
    Uncovered,    // inside the master range, no part: red
    Covered,      // inside, one part: green
    Overlapping,  // inside, two or more parts: yellow
    Outside,      // outside, no part: white
    OutsideHeard, // outside, one or more parts: blue
};

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

Rgb ColourOf(Coverage coverage);

// Notes first..last (inclusive) share one colour.
struct CoverageRun {
    Long first = 0;
    Long last = 0;
    Coverage coverage = Coverage::Outside;
    bool operator==(const CoverageRun&) const = default;
};

// The bar over notes 0..127, left to right. Rows 0..14 count where `active`
// says so and their range (`low`, `high`, indexes 0..14) holds the note; the
// drum row never counts. Index 16 of the ranges is the master range. Ranges
// are taken as they stand: a reversed one covers nothing.
std::vector<CoverageRun> CoverageRuns(const std::array<bool, 15>& active, const PartRangeArray& low,
                                      const PartRangeArray& high);

// Where note n is painted on a bar `width` wide: centred on n x width / 127,
// one note wide, so notes 0 and 127 show half a segment at the ends.
struct Span {
    double left = 0;
    double right = 0;
};
Span SegmentOf(Long note, double width);

} // namespace Ensembles
