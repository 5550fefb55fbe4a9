// The recorder's timing: the counter clock that counts seconds, the
// metronome that counts in one measure, clicks on the beats and starts the
// recording on the first downbeat, and the rules of the tempo and
// beats-per-measure boxes and the volume slider. Both run on an absolute
// time line read from the clock at every tick, so a late tick never moves
// the beats after it. No window: the recorder form calls Tick() from a 1 ms
// timer and shows Counter(), CounterRed() and Image().
#pragma once

#include "core/global_state.h"
#include "media/devices.h"
#include "nw_clock.h"

#include <QString>
#include <functional>

namespace media::recorder {

using Global::Long;
using Global::Single;

enum class RecState { Idle, RecordStarted, Record, Play };

inline constexpr Single kMinTempo = 5;
inline constexpr Single kMaxTempo = 1080;
inline constexpr int kDialTop = 235; // the dial's right end; faster tempi rest there
inline constexpr int kClickNote = 55;
inline constexpr int kAccentNote = 60;
inline constexpr int kClickProgram = 115; // counted from 0

// Beats per measure of a beats box text: its number rounded, 0 for "Auto",
// for an empty box and for anything that is not a number. 0 means no count-in,
// no accent and a counter of plain beat numbers.
int BeatsPerMeasure(const QString& text);

// Tempo, beats and volume as the metronome frame edits them.
class MetronomeSettings {
  public:
    // The tempo box's text and the exact working tempo behind it.
    const QString& TempoText() const { return tempoText_; }
    Single Tempo() const { return tempo_; }
    // The position of the tempo dial's needle: the tempo rounded, at most 235.
    int DialValue() const { return dialValue_; }
    double BeatInterval() const { return 60000.0 / tempo_; }
    const QString& BeatsText() const { return beatsText_; }
    int Beats() const { return BeatsPerMeasure(beatsText_); }
    // The volume slider: -127 (loud, at the top) to 0; clicks have the negated value as velocity.
    int VolumeSlider() const { return volumeSlider_; }
    int Velocity() const { return -volumeSlider_; }
    // Keep Settings is offered after any change of tempo, beats or volume.
    bool KeepEnabled() const { return keepEnabled_; }
    void SetKeepEnabled(bool enabled) { keepEnabled_ = enabled; }

    // Remembers a box's text as it gets the focus, for an entry that cannot be read.
    void HoldTempo() { hold_ = tempoText_; }
    void HoldBeats() { hold_ = beatsText_; }

    // A keystroke in the tempo box: offers Keep Settings; the text is checked
    // when the box is left (LeaveTempo), so a tempo can be typed digit by digit.
    void TypeTempo(const QString& text);
    // Leaving the tempo box, or Enter in it: a typed text is validated as SetTempoText does.
    void LeaveTempo();
    // The tempo box's text written (not typed): offers Keep Settings and
    // validates at once. `exact` false keeps the working tempo as it was for
    // a text inside the range (a master file's exact tempo behind its rounded text).
    void SetTempoText(const QString& text, bool exact = true);
    // Sets the exact working tempo and writes it rounded into the box.
    void SetExactTempo(Single tempo);
    // The spinner's steps of 5, refused below 10 (down) and above 1075 (up).
    void TempoDown();
    void TempoUp();

    // The beats box's change (typed or written): offers Keep Settings.
    void SetBeatsText(const QString& text);
    // Leaving the beats box: above 99 gives "99", below 1 gives "1", no number the held text.
    void LeaveBeats();
    // The spinner wrote `value` (0 to 99) into the box; 0 reads "Auto".
    void SpinBeats(int value);

    // The slider moved to `value`, held to -127..0.
    void SetVolumeSlider(int value);

  private:
    QString tempoText_ = QStringLiteral("120");
    Single tempo_ = 120;
    int dialValue_ = 120;
    QString beatsText_ = QStringLiteral("Auto");
    int volumeSlider_ = -63;
    bool keepEnabled_ = false;
    bool tempoTyped_ = false; // the tempo box holds typed text not yet validated
    QString hold_;
};

// The counter clock and the metronome; only one of them runs at a time.
class RecorderTiming {
  public:
    struct Hooks {
        std::function<void()> startRecording; // the first downbeat after the count-in
        std::function<void()> endOfPlayback;  // the take's length has been played
    };

    // `state` tells the recorder's state at every moment; `settings` is read
    // at every click, so a volume change is heard at once.
    RecorderTiming(nw::Clock& clock, MidiSink& midi, const MetronomeSettings& settings,
                   std::function<RecState()> state, Hooks hooks);

    // The MIDI channel of the clicks, 1 to 16; 0 (muted) or anything else sends nothing.
    void SetChannel(Long channel) { channel_ = channel; }
    void SetMidiDevice(Long device) { device_ = device; }
    // Whether a master file plays along (it takes the MIDI output when recording begins).
    void SetMasterFile(bool present) { masterFile_ = present; }

    void StartClock();
    void StopClock();
    bool ClockRunning() const { return clockRunning_; }

    // Starts the metronome. Outside "Play" it first opens the MIDI output and
    // sets the click sound; a failed open returns its result code and the
    // metronome does not run. Returns 0 when it runs.
    Long StartMetronome();
    // Stops the ticks and gives back the MIDI output.
    void StopMetronome();
    // Gives back the MIDI output and goes on counting without clicks.
    void ReleaseOutput();
    bool MetronomeRunning() const { return metronomeRunning_; }

    // One timer tick: produces at most one second or beat that is due.
    void Tick();
    // Produces every second or beat due by `ms` after the start that has not
    // been produced yet, as ticks would have (the end of playback excepted):
    // what a take that has played to its end, `ms` long, has reached.
    void ShowUpTo(double ms);

    const QString& Counter() const { return counter_; }
    bool CounterRed() const { return counterRed_; }
    void SetCounterRed(bool red) { counterRed_ = red; }
    void SetCounter(const QString& text) { counter_ = text; }
    // 1 or 2: which of the metronome's two swing pictures shows.
    int Image() const { return image_; }
    // Elapsed ms at which playback of the take ends.
    double TakeLength() const { return takeLength_; }
    // Ms elapsed on the clock since the clock or the metronome started.
    double Elapsed() const;

  private:
    void Click();
    void Start();
    // Produces the second or beat that is due in `state`.
    void Step(RecState state, bool mayEndPlayback);

    nw::Clock& clock_;
    MidiSink& midi_;
    const MetronomeSettings& settings_;
    std::function<RecState()> state_;
    Hooks hooks_;
    Long channel_ = 1;
    Long device_ = 0;
    bool masterFile_ = false;

    bool clockRunning_ = false;
    bool metronomeRunning_ = false;
    bool outputOpen_ = false;
    nw::Clock::time_point startTime_{};
    Long tickCount_ = 0;
    double nextTick_ = 0;
    double takeLength_ = 0;
    int image_ = 1;
    QString counter_;
    bool counterRed_ = false;
};

} // namespace media::recorder
