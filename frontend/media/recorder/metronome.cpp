/*
 * Turns box texts into tempo and beats, and paces the recorder's counter and clicks from them.
 * Start sets the time line to zero. Tick and ShowUpTo then compare nextTick_ with a time in
 * milliseconds and hand due work to Step, which writes the counter, sends the click and moves
 * nextTick_ and tickCount_ on. The settings are read afresh at every beat, so an edit takes effect
 * while the metronome runs. StartClock or StartMetronome must come first, since nothing is
 * produced while neither is running.
 */
#include "media/recorder/metronome.h"

#include "core/procedures.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <optional>

namespace media::recorder {

namespace {

std::optional<double> ReadNumber(const QString& text) {
    bool ok = false;
    double value = QLocale().toDouble(text.trimmed(), &ok);
    // The second try lets either decimal mark work: "92,5" reads as 92.5 even where the locale
    // rejects it.
    if (!ok)
        value =
            QLocale::c().toDouble(QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    // Text such as "inf" or "nan" can parse successfully; it must not reach the integer casts of
    // the callers.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A number as the user's locale writes it, without group separators.
QString LocaleText(double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

QString WholeText(double value) {
    // Halves go to the even neighbour in the default rounding mode: 92.5 gives "92", 93.5 gives
    // "94".
    return QString::number(static_cast<long long>(std::nearbyint(value)));
}

// The remainder with the sign of the dividend, as the counter and the accent count.
Long Remainder(Long a, Long b) {
    // `b` must not be 0, so callers test beats > 0 first.
    return a % b;
}

} // namespace

int BeatsPerMeasure(const QString& text) {
    if (text.trimmed().compare(QStringLiteral("Auto"), Qt::CaseInsensitive) == 0) return 0;
    std::optional<double> value = ReadNumber(text);
    if (!value) return 0;
    const double rounded = std::nearbyint(*value);
    // The limit is applied before the cast, so a huge number cannot overflow the int.
    return rounded < 0 ? 0 : static_cast<int>(std::min(rounded, 9999.0));
}

// ---- Settings ------------------------------------------------------------------------

void MetronomeSettings::SetTempoText(const QString& text, bool exact) {
    keepEnabled_ = true;
    tempoTyped_ = false;
    std::optional<double> value = ReadNumber(text);
    // Unreadable text brings back the held text and leaves the working tempo and the dial
    // untouched.
    if (!value) {
        tempoText_ = hold_;
        return;
    }
    // `text` may be tempoText_ itself (from LeaveTempo), so it has to be read before the box is
    // overwritten.
    tempoText_ = text;
    if (*value > kMaxTempo) {
        tempoText_ = QStringLiteral("1080");
        tempo_ = kMaxTempo;
    } else if (*value < kMinTempo) {
        tempoText_ = QStringLiteral("5");
        tempo_ = kMinTempo;
    } else if (exact) {
        tempo_ = static_cast<Single>(*value);
    }
    // Uses the box's text after the limits: 300 puts the dial at 235 while the tempo stays 300.
    const double shown = std::min<double>(std::nearbyint(ReadNumber(tempoText_).value_or(tempo_)), kDialTop);
    dialValue_ = static_cast<int>(shown);
}

void MetronomeSettings::SetExactTempo(Single tempo) {
    if (!std::isfinite(tempo)) return;
    // Set first, so that the range limits in SetTempoText can still override it. 120.48 shows as
    // "120" and stays 120.48.
    tempo_ = tempo;
    SetTempoText(WholeText(tempo), false);
}

void MetronomeSettings::TempoDown() {
    std::optional<double> value = ReadNumber(tempoText_);
    // Steps from the text, not from tempo_: an exact 120.48 shown as "120" becomes 115.
    if (value && *value >= 10) SetTempoText(LocaleText(*value - 5));
}

void MetronomeSettings::TempoUp() {
    std::optional<double> value = ReadNumber(tempoText_);
    if (value && *value <= 1075) SetTempoText(LocaleText(*value + 5));
}

void MetronomeSettings::TypeTempo(const QString& text) {
    // tempo_ keeps its old value during typing, so a running metronome holds its beat until the
    // box is left.
    tempoText_ = text;
    tempoTyped_ = true;
    keepEnabled_ = true;
}

void MetronomeSettings::LeaveTempo() {
    // Validating an untouched box would replace an exact 120.48 with the 120 it shows.
    if (!tempoTyped_) return;
    SetTempoText(tempoText_);
}

void MetronomeSettings::SetBeatsText(const QString& text) {
    beatsText_ = text;
    keepEnabled_ = true;
}

void MetronomeSettings::LeaveBeats() {
    std::optional<double> value = ReadNumber(beatsText_);
    if (!value) {
        beatsText_ = hold_;
        return;
    }
    if (*value > 99)
        beatsText_ = QStringLiteral("99");
    else if (*value < 1)
        beatsText_ = QStringLiteral("1");
}

void MetronomeSettings::SpinBeats(int value) {
    SetBeatsText(value <= 0 ? QStringLiteral("Auto") : QString::number(std::min(value, 99)));
}

void MetronomeSettings::SetVolumeSlider(int value) {
    volumeSlider_ = std::clamp(value, -127, 0);
    keepEnabled_ = true;
}

// ---- Timing ----------------------------------------------------------------------------

RecorderTiming::RecorderTiming(nw::Clock& clock, MidiSink& midi, const MetronomeSettings& settings,
                               std::function<RecState()> state, Hooks hooks)
    : clock_(clock), midi_(midi), settings_(settings), state_(std::move(state)), hooks_(std::move(hooks)) {}

double RecorderTiming::Elapsed() const {
    return std::chrono::duration<double, std::milli>(clock_.now() - startTime_).count();
}

void RecorderTiming::Start() {
    // The first second or beat is due at once. tickCount_ is left to the callers, because a
    // count-in starts below zero.
    nextTick_ = 0;
    startTime_ = clock_.now();
}

void RecorderTiming::StartClock() {
    metronomeRunning_ = false;
    tickCount_ = 0;
    clockRunning_ = true;
    Start();
}

void RecorderTiming::StopClock() {
    clockRunning_ = false;
}

Long RecorderTiming::StartMetronome() {
    clockRunning_ = false;
    ReleaseOutput();
    // Playback opens no output, which keeps Click silent, and counts from 0 without a count-in.
    if (state_() != RecState::Play) {
        const Long result = midi_.Open(device_);
        if (result != 0) return result;
        outputOpen_ = true;
        if (channel_ >= 1 && channel_ <= 16)
            midi_.Send(static_cast<std::uint8_t>(0xC0 + channel_ - 1), kClickProgram, 0);
        // With 4 beats, ticks -4 to -1 are the count-in and 0 is the downbeat that starts
        // recording; with "Auto" the first tick is already 0.
        tickCount_ = -settings_.Beats();
    } else {
        tickCount_ = 0;
    }
    metronomeRunning_ = true;
    Start();
    return 0;
}

void RecorderTiming::ReleaseOutput() {
    if (!outputOpen_) return;
    midi_.ResetAndClose();
    outputOpen_ = false;
}

void RecorderTiming::StopMetronome() {
    metronomeRunning_ = false;
    ReleaseOutput();
}

void RecorderTiming::Click() {
    if (!outputOpen_ || channel_ < 1 || channel_ > 16) return;
    const int beats = settings_.Beats();
    // With 4 beats the accent falls on ticks -4, 0, 4 and so on.
    const bool accent = beats > 0 && Remainder(tickCount_, beats) == 0;
    const int velocity = std::clamp(settings_.Velocity(), 0, 127);
    // 0x90 is note-on for channel 1. A velocity of 0 counts as note-off in MIDI, so the slider at
    // 0 is silent.
    midi_.Send(static_cast<std::uint8_t>(0x90 + channel_ - 1), accent ? kAccentNote : kClickNote,
               static_cast<std::uint8_t>(velocity));
}

void RecorderTiming::Tick() {
    if (!clockRunning_ && !metronomeRunning_) return;
    if (nextTick_ > Elapsed()) return;
    Step(state_(), true);
}

void RecorderTiming::ShowUpTo(double ms) {
    // The bound is inclusive: for 3000 ms the clock shows seconds 0, 1, 2 and 3.
    while ((clockRunning_ || metronomeRunning_) && nextTick_ <= ms)
        Step(state_(), false);
}

void RecorderTiming::Step(RecState state, bool mayEndPlayback) {
    if (clockRunning_) {
        QString hms = Global::SecondsToHMS(tickCount_);
        counter_ = Global::TrimTimeText(hms);
        nextTick_ += 1000;
        ++tickCount_;
        // Recording that last counted second 3 leaves 4000 here; in playback the tick for second 3
        // moves nextTick_ to 4000 and meets it.
        if (state != RecState::Play) takeLength_ = nextTick_;
        if (mayEndPlayback && state == RecState::Play && nextTick_ >= takeLength_ && hooks_.endOfPlayback)
            hooks_.endOfPlayback();
        return;
    }

    image_ = image_ == 2 ? 1 : 2;
    const int beats = settings_.Beats();
    switch (state) {
    case RecState::Play:
    case RecState::Record:
        // Measure and beat both count from 1: tick 5 with 4 beats reads "2:2".
        counter_ = beats > 0 ? QString::number(tickCount_ / beats + 1) + QLatin1Char(':') +
                                   QString::number(Remainder(tickCount_, beats) + 1)
                             : QString::number(tickCount_);
        if (state == RecState::Record && !masterFile_) Click();
        break;
    case RecState::Idle:
        Click();
        break;
    case RecState::RecordStarted:
        // With 4 beats, ticks -4 to -1 read "0:1" to "0:4".
        if (tickCount_ != 0) {
            counter_ = QStringLiteral("0:") + QString::number(beats + 1 + tickCount_);
            Click();
        } else {
            counterRed_ = false;
            counter_ = beats > 0 ? QStringLiteral("1:1") : QStringLiteral("0");
            // Runs before the click, since the callback may release the output or stop the
            // metronome; Click then sends nothing.
            if (hooks_.startRecording) hooks_.startRecording();
            if (!masterFile_) Click();
        }
        break;
    }
    nextTick_ += settings_.BeatInterval();
    ++tickCount_;
    // Playback has no count-in, so its length is taken off. At 120 with 4 beats, the eighth
    // recorded beat sets nextTick_ to 6000 and the take length to 6000 - 2000 = 4000.
    if (state != RecState::Play)
        takeLength_ = beats > 0 ? nextTick_ - beats * settings_.BeatInterval() : nextTick_;
    if (mayEndPlayback && state == RecState::Play && nextTick_ >= takeLength_ && hooks_.endOfPlayback)
        hooks_.endOfPlayback();
}

} // namespace media::recorder
