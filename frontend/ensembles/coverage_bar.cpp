/*
 * Turns the parts' note ranges into coloured stretches for painting. CoverageRuns classifies the
 * notes and joins equal neighbours, ColourOf gives a run its colour, and SegmentOf gives a note's
 * edges on the bar. They work from their arguments alone and keep no state.
 */
#include "ensembles/coverage_bar.h"

namespace Ensembles {

Rgb ColourOf(Coverage coverage) {
    switch (coverage) {
    case Coverage::Uncovered:
        return {255, 0, 0};
    case Coverage::Covered:
        return {0, 255, 0};
    case Coverage::Overlapping:
        return {255, 255, 0};
    case Coverage::Outside:
        return {255, 255, 255};
    case Coverage::OutsideHeard:
        return {0, 0, 255};
    }
    return {255, 255, 255};
}

std::vector<CoverageRun> CoverageRuns(const std::array<bool, 15>& active, const PartRangeArray& low,
                                      const PartRangeArray& high) {
    std::vector<CoverageRun> runs;
    for (Long n = 0; n <= 127; ++n) {
        int count = 0;
        for (std::size_t row = 0; row < active.size(); ++row)
            if (active[row] && low[row] <= n && n <= high[row]) ++count;
        const bool inside = low[16] <= n && n <= high[16];
        Coverage coverage;
        if (inside)
            coverage = count == 0   ? Coverage::Uncovered
                       : count == 1 ? Coverage::Covered
                                    : Coverage::Overlapping;
        else
            coverage = count == 0 ? Coverage::Outside : Coverage::OutsideHeard;
        // A note of the same kind stretches the last run, so the runs are in order, leave no gap
        // and together span 0..127.
        if (!runs.empty() && runs.back().coverage == coverage)
            runs.back().last = n;
        else
            runs.push_back({n, n, coverage});
    }
    return runs;
}

Span SegmentOf(Long note, double width) {
    // With width 254 a note is 2 wide: note 0 spans -1..1 and note 127 spans 253..255.
    const double noteWidth = width / 127.0;
    return {(note - 0.5) * noteWidth, (note + 0.5) * noteWidth};
}

} // namespace Ensembles
