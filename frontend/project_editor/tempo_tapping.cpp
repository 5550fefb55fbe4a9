/*
 * Measures taps against a clock while audio plays and stores the gaps between them as two-byte
 * intervals. Start sets the reference time, Tap adds intervals and updates a running tempo, and
 * Stop judges the outcome from TapCount, whose negative values mark an ended or cancelled
 * recording. After an accepted Stop, ExtendTaps uses the tempo and tick values left behind to add
 * beats before the first tap and to set the time range.
 */
#include "project_editor/tempo_tapping.h"

#include "core/procedures.h"
#include "nw_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace project_editor {

namespace {

// The clamp keeps the value within two bytes. A gap of 500 ms is stored as 244, 1, since 1 * 256 +
// 244 = 500.
void AppendInterval(QByteArray& data, std::int64_t ms) {
    const auto value = static_cast<unsigned>(std::clamp<std::int64_t>(ms, 0, kLongestTapGap));
    data.append(static_cast<char>(value % 256));
    data.append(static_cast<char>(value / 256));
}

Long WholeSecondsNotBelowZero(double seconds) {
    // Written as a negated test so that NaN also gives 0. The upper limit is tested before the
    // cast, which is undefined for values a Long cannot hold.
    if (!(seconds > 0)) return 0;
    if (seconds >= 2147483647.0) return 2147483647;
    return static_cast<Long>(std::floor(seconds));
}

} // namespace

QString BeatCounterText(Long BeatCountVal, bool usageNotate, Long beatsPerMeasure) {
    // Bars and beats both count from 1: with 4 beats a measure, a count of 5 shows as 2:2.
    if (usageNotate && beatsPerMeasure > 0)
        return QString::number(BeatCountVal / beatsPerMeasure + 1) + QLatin1Char(':') +
               QString::number(BeatCountVal % beatsPerMeasure + 1);
    return QString::number(BeatCountVal);
}

QString FirstTapCounterText(bool usageNotate) {
    return usageNotate ? QStringLiteral("1:1") : QStringLiteral("0");
}

TempoStatus CheckTempoStatus(const QByteArray& TempDataStr, bool usageNotate, Long beatsPerMeasure) {
    if (TempDataStr.isEmpty()) return {};
    const auto beats = static_cast<Long>(TempDataStr.size() / 2);
    return {beats, BeatCounterText(beats, usageNotate, beatsPerMeasure)};
}

TempoTapper::TempoTapper(nw::Clock& clock) : clock_(clock) {}

std::int64_t TempoTapper::Now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
}

// A number of taps spans one interval fewer: 3 taps over 1000 ms give 2 * 60000 / 1000 = 120.
// Callers must have at least two taps with different ticks.
Single TempoTapper::AverageTempo() const {
    return static_cast<Single>((TapCount - 1) * 60000.0 / static_cast<double>(LastTapTick - FirstTapTick));
}

void TempoTapper::Start() {
    playing_ = true;
    // Playback start stands in as the last tap, so the first Tap finds its offset from the start
    // in the ordinary gap.
    LastTapTick = Now();
    TapCount = 0;
    NewTapData.clear();
    tempoChanged = false;
}

TempoTapper::TapResult TempoTapper::Tap() {
    const std::int64_t now = Now();
    const std::int64_t gap = now - LastTapTick;
    tempoChanged = false;
    if (!playing_) return TapResult::NotPlaying;
    if (TapCount < 0) return TapResult::WaitedTooLong; // tapping has already ended
    TapResult result;
    if (TapCount == 0) {
        FirstTapTick = now;
        BeatCountVal = 0;
        FirstTapOffset = static_cast<Single>(static_cast<double>(gap) / 1000.0);
        result = TapResult::FirstTap;
    } else {
        if (gap > kLongestTapGap) {
            TapCount = -1;
            return TapResult::WaitedTooLong;
        }
        // A second tap in the same millisecond would leave no time to divide by.
        if (gap <= 0) return TapResult::SameMoment;
        AppendInterval(NewTapData, gap);
        ++BeatCountVal;
        // TapCount and LastTapTick still describe the tap before this one, so at the third tap the
        // average covers the first two.
        if (TapCount > 1) {
            TempTempo = AverageTempo();
            tempoChanged = true;
        }
        result = TapResult::Counted;
    }
    LastTapTick = now;
    ++TapCount;
    return result;
}

TempoTapper::StopResult TempoTapper::Stop() {
    if (!playing_) return StopResult::NotPlaying;
    // Cleared before the result is chosen, so a second Stop gives NotPlaying whatever the first
    // one found.
    playing_ = false;
    switch (TapCount) {
    case 0:
        return StopResult::NoTaps;
    case 1:
        return StopResult::NotEnoughTaps;
    case -1:
        return StopResult::WaitedTooLong;
    case -2:
        return StopResult::Cancelled;
    default:
        break;
    }
    TempTempo = AverageTempo();
    return StopResult::Accepted;
}

std::optional<EditorMessage> TempoTapper::StopMessage(StopResult result) {
    const QString project = QStringLiteral("Project");
    switch (result) {
    case StopResult::NotEnoughTaps:
        return EditorMessage{QStringLiteral("Not enough taps.  New tempo recording will be discarded."),
                             project, 115};
    case StopResult::WaitedTooLong:
        return EditorMessage{
            QStringLiteral("You waited too long between taps.  New tempo recording will be discarded."),
            project, 114};
    case StopResult::Cancelled:
        return EditorMessage{QStringLiteral("Tempo recording canceled and will be discarded."), project, 0,
                             Global::MessageIcon::Information};
    default:
        return std::nullopt;
    }
}

void TempoTapper::ExtendTaps(bool ExtendStart, bool ExtendEnd, Single ExactDuration, Long beatsPerMeasure,
                             QByteArray& TempDataStr, TimeRange& range) {
    const Single beat = 60 / TempTempo;
    // Extending needs a beat of some length; without one only the range is set.
    const bool canExtend = std::isfinite(beat) && beat > 0;
    if (ExtendStart && canExtend) {
        const Single step = beatsPerMeasure > 0 ? beat * static_cast<Single>(beatsPerMeasure) : beat;
        TapCount = 0;
        // Steps back by whole measures until the start is at or before zero. At tempo 120 with 4
        // beats a measure the step is 2 s, so a start of 3 s goes to 1 and then -1, and TapCount
        // becomes 8.
        while (range.ExactStartPoint > 0) {
            const Single before = range.ExactStartPoint;
            range.ExactStartPoint -= step;
            if (!(range.ExactStartPoint < before)) break; // a step too small to move a float this large
            TapCount += beatsPerMeasure > 0 ? beatsPerMeasure : 1;
        }
        QByteArray added;
        Single end = 0;
        std::int64_t previous = 0;
        for (Long i = 0; i < TapCount; ++i) {
            end += beat * 1000;
            // The running total is rounded, not each beat, so errors do not add up. At tempo 180
            // the totals 333, 667 and 1000 give intervals of 333, 334 and 333 ms.
            const auto rounded = static_cast<std::int64_t>(std::nearbyint(end));
            AppendInterval(added, rounded - previous);
            previous = rounded;
        }
        TempDataStr.prepend(added);
        // Keeps the counter in step with the beats just put in front of the tap data.
        BeatCountVal += TapCount;
        range.startText = Global::SecondsToHMS(0);
        range.selStart = 0;
    } else {
        range.selStart = WholeSecondsNotBelowZero(range.ExactStartPoint);
        range.startText = Global::SecondsToHMS(range.selStart);
    }
    // Without extension the range ends at the last tap: ticks 10000 ms apart and an offset of 2.5
    // s give 12.5 s.
    range.ExactEndPoint =
        ExtendEnd
            ? ExactDuration
            : static_cast<Single>(static_cast<double>(LastTapTick - FirstTapTick) / 1000.0 + FirstTapOffset);
    const Long end = WholeSecondsNotBelowZero(range.ExactEndPoint);
    range.endText = Global::SecondsToHMS(end);
    // The length is taken from the whole seconds shown in the texts, so the selection agrees with
    // them.
    range.selLength = end - range.selStart;
}

} // namespace project_editor
