// Tempo tapping while the audio plays: the tap clock, the tap intervals (two
// bytes a beat, 16-bit little-endian milliseconds), the tempo they give, the
// beat counter text, and the Tap Extender with the extension of the taps to the
// beginning and the end of the audio. Time comes from the clock interface, so
// tests tap on a fake clock.
#pragma once

#include "core/editor_message.h"
#include "core/global_state.h"
#include "project_editor/time_range.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace nw {
class Clock;
}

namespace project_editor {

using Global::Long;
using Global::Single;

// The longest gap between two taps, in milliseconds.
constexpr std::int64_t kLongestTapGap = 65535;

// "1:1" style bar and beat when notation is on and the meter has beats, else the count.
QString BeatCounterText(Long BeatCountVal, bool usageNotate, Long beatsPerMeasure);

// The counter after the first tap of a playback.
QString FirstTapCounterText(bool usageNotate);

// The beat count of tap data and the counter text (blank without taps).
struct TempoStatus {
    Long BeatCountVal = 0;
    QString counterText;
};
TempoStatus CheckTempoStatus(const QByteArray& TempDataStr, bool usageNotate, Long beatsPerMeasure);

class TempoTapper {
  public:
    explicit TempoTapper(nw::Clock& clock);

    enum class TapResult {
        FirstTap,      // the counter restarts
        Counted,       // one more interval
        SameMoment,    // a tap in the millisecond of the one before: ignored
        WaitedTooLong, // the gap was too long: the form runs cmdStop_Click
        NotPlaying,    // no playback to tap along with: ignored
    };
    enum class StopResult {
        NotPlaying, // nothing to stop: a second Stop, or the end of playback after a Stop
        NoTaps,
        NotEnoughTaps,
        WaitedTooLong,
        Cancelled,
        Accepted, // the only result after which the Tap Extender is shown
    };

    // Playback has started: the clock of the taps starts now.
    void Start();
    bool Playing() const { return playing_; }
    // Taps count only while playing; a tap at another time gives NotPlaying.
    TapResult Tap();
    // A tab change while tapping: the taps are thrown away at Stop.
    void Cancel() { TapCount = -2; }
    // Ends the tapping. For Accepted, TempTempo holds the tapped tempo and
    // NewTapData the intervals that replace the editor's tap data.
    StopResult Stop();
    // The message Stop's result asks for, if any.
    static std::optional<EditorMessage> StopMessage(StopResult result);

    // After the Tap Extender: extends the tap data to the beginning of the audio
    // (whole measures, or beats without a meter) and sets the range's start and
    // end. The range's ExactStartPoint must hold the first tap's time.
    void ExtendTaps(bool ExtendStart, bool ExtendEnd, Single ExactDuration, Long beatsPerMeasure,
                    QByteArray& TempDataStr, TimeRange& range);

    // Taps of the running playback; -1 after a too-long gap, -2 when cancelled;
    // after extending the start, the number of beats added.
    Long TapCount = 0;
    // Intervals tapped in this playback (shown by the counter while tapping).
    Long BeatCountVal = 0;
    Single TempTempo = 0;      // the tempo of the taps, from the third tap on
    bool tempoChanged = false; // the last Tap computed a new TempTempo
    QByteArray NewTapData;     // the intervals of this playback
    Single FirstTapOffset = 0; // seconds from the start of playback to the first tap
    std::int64_t FirstTapTick = 0;
    std::int64_t LastTapTick = 0;

  private:
    std::int64_t Now() const;
    Single AverageTempo() const;

    nw::Clock& clock_;
    bool playing_ = false;
};

// The Tap Extender dialog's two boxes and the bars that sketch the audio file.
class TapExtender {
  public:
    enum class BarColour { Active, Inactive }; // active / inactive title bar colour

    void SetStart(bool checked) { chkStart = checked; }
    void SetEnd(bool checked) { chkEnd = checked; }
    // A click on a bar toggles its box.
    void ClickStartBar() { chkStart = StartBar() == BarColour::Inactive; }
    void ClickEndBar() { chkEnd = EndBar() == BarColour::Inactive; }
    BarColour StartBar() const { return chkStart ? BarColour::Active : BarColour::Inactive; }
    BarColour EndBar() const { return chkEnd ? BarColour::Active : BarColour::Inactive; }

    // The answers OK gives (-1 or 0); Cancel and any other close give 0 and 0.
    Global::Flag ExtendStart() const { return chkStart ? -1 : 0; }
    Global::Flag ExtendEnd() const { return chkEnd ? -1 : 0; }

    bool chkStart = false;
    bool chkEnd = false;
};

} // namespace project_editor
