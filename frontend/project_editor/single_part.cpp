/*
 * Reduces an ensemble to the one instrument that a single-part project can hold, and words the
 * notice about what is left out. SinglePartOf scans the parts in order and its result feeds
 * SinglePartNotice, which stays silent when nothing is lost.
 */
#include "project_editor/single_part.h"

namespace project_editor {

using Global::Long;

namespace {
constexpr int kDrumPart = 15;
}

SinglePart SinglePartOf(const Global::PartArray& Active, const Global::PartArray& Channel,
                        const Global::PartArray& Patch) {
    SinglePart result;
    for (int n = 0; n < kDrumPart; ++n) {
        const auto i = static_cast<std::size_t>(n);
        // A part without a channel (muted) sounds nowhere.
        if (Active[i] != 1 || Channel[i] < 1 || Channel[i] > 16) continue;
        // A part of -1 means none found yet. If parts 2 and 5 qualify, part 2 is kept and part 5
        // raises otherInstruments to 1.
        if (result.part < 0) {
            result.part = n;
            result.channel = Channel[i];
            result.program = Patch[i];
        } else {
            ++result.otherInstruments;
        }
    }
    result.drums = Active[kDrumPart] == 1;
    return result;
}

std::optional<QString> SinglePartNotice(const SinglePart& part, const QString& appTitle,
                                        const QString& ensemble, const QString& program, Long channel) {
    const QString kept = QStringLiteral("%1 on channel %2").arg(program).arg(channel);
    // This test comes first because an ensemble of drums alone also has no instrument to name.
    if (part.part < 0)
        return QStringLiteral("%1 converts a single instrument, and the ensemble \"%2\" has no active "
                              "instrument part: %3 stays the instrument converted.")
            .arg(appTitle, ensemble, kept);
    if (part.otherInstruments == 0 && !part.drums) return std::nullopt;
    QString dropped;
    if (part.otherInstruments > 0 && part.drums)
        dropped = QStringLiteral("its other instruments and its drums are not");
    else if (part.otherInstruments > 0)
        dropped = QStringLiteral("its other instruments are not");
    else
        dropped = QStringLiteral("its drums are not");
    // The arguments go in with one call, so a "%1" inside an ensemble name is not taken for a
    // placeholder.
    return QStringLiteral("%1 converts a single instrument.  Of the ensemble \"%2\", only its first "
                          "instrument, %3, is converted; %4.")
        .arg(appTitle, ensemble, kept, dropped);
}

} // namespace project_editor
