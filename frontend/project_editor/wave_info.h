// The inspection of the audio file the project editor has chosen: Real Time
// Mode for no file, decoding of compressed files into the temporary WAV, the
// checks of the WAV header, the duration, the level and distortion check, and
// the time range pulled inside the audio. It sets the shared AudioValid,
// AudioReady, AudioTracks, SourceAudioFile and DecodedWaveFile and shows its
// messages through the front end's message service.
#pragma once

#include "core/editor_message.h"
#include "core/global_state.h"
#include "project_editor/level_check.h"
#include "project_editor/time_range.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace project_editor {

using Global::Long;
using Global::Single;

// How many leading bytes of a file the header check reads at once; where the
// walk of the chunks breaks, tags found byte by byte count only within them.
constexpr int kWaveHeaderBytes = 4132;
// How many it reads: the size of a "data" tag at the very end of the scanned
// bytes follows them.
constexpr int kWaveHeaderReadBytes = kWaveHeaderBytes + 8;

// What the scan of a file's header finds, the chunks placed by the WAV
// reader's rule (audio/wav_reader.h), wherever in the file they lie.
// Positions are 0-based; -1 when not found. Fields of "fmt " are read only
// when the file holds all of them; an extensible format whose sub-format is
// PCM reads as format tag 1.
struct WaveHeader {
    Long riffSum = 0;
    Long waveSum = 0;
    std::int64_t dataBytes = 0; // the bytes of the samples, as far as the file holds them
    qint64 fmtAt = -1;
    qint64 dataAt = -1;
    bool fmtComplete = false;
    Long formatTag = 0;
    Long Channels = 0;
    Long SampleRate = 0;
    Long blockAlign = 0;
    Long bitsPerSample = 0;
};
// `file` is open for reading; its first kWaveHeaderReadBytes bytes are read,
// and the chunk headers after them where the walk leads.
WaveHeader ScanWaveHeader(QIODevice& file);

// The outcome of the header checks for an accepted or rejected header.
struct WaveCheck {
    std::optional<EditorMessage> rejection; // the message of the first failed check
    Long byteCount = 0;                     // N: the audio bytes the duration counts
    Single ExactDuration = 0;
    Long AudioDuration = 0;
    bool accepted() const { return !rejection; }
};
WaveCheck CheckWaveHeader(const WaveHeader& header);

// The source an audio file name stands for: Real Time Mode for no name, else
// the reader of Global::AudioFileTypeOf.
enum class AudioSource { RealTime, Wave, MP3, WMA, AAC, AIFF, Unsupported };
AudioSource AudioSourceOf(const QString& path);

// The level and distortion report of an analysed recording.
struct QualityReport {
    std::optional<Long> RecLevel; // nothing when the file could not be analysed
    std::vector<EditorMessage> warnings;
};
// The level check reads the whole recording: a runner given to CheckQuality
// runs it (the form's, off the window's thread with its progress shown);
// without one it runs at once.
using LevelCheck = std::function<void(const LevelChecker::Progress&)>;
using CheckRunner = std::function<void(const LevelCheck&)>;
// What the check throws (std::bad_alloc where not even a block of the
// recording can be held) goes to the caller.
QualityReport CheckQuality(LevelChecker& checker, const QString& path, bool fromCD,
                           const CheckRunner& run = {});

// Wave information of the inspected file; the defaults stand for no usable file.
struct WaveInfo {
    Long SampleRate = 44100;
    Long Channels = 2;
    Long AudioDuration = 3600;
    Single ExactDuration = 0;
    Long RecLevel = 0;
    void DefaultWaveInfo() {
        SampleRate = 44100;
        Channels = 2;
        AudioDuration = 3600;
    }
};

// What the form does after an inspection.
struct Inspection {
    bool realTimeMode =
        false; // clear the MIDI list, show "[Real Time Mode]", disable it and its browse button
    bool decodeFailed = false;  // the decoder gave no WAV: nothing else changes
    bool playEnabled = false;   // an accepted header
    bool stereoEnabled = false; // the stereo frame and its controls
};

class WaveInspector {
  public:
    // Shows the decoder window for a compressed file after SourceAudioFile and
    // DecodedWaveFile are set; the window sets AudioReady when it has written the WAV.
    using DecoderWindow = std::function<void(AudioSource)>;

    WaveInspector(DecoderWindow decoder, LevelChecker& checker, CheckRunner runCheck = {});

    // Inspects `WaveFileName1`; `PrevWaveFile` is the file inspected last (its
    // quality is not checked again). Pulls `range` inside the audio unless the
    // decoding failed. The form then sets VirtualSampleRate from info.SampleRate.
    Inspection GetWaveInfo(const QString& WaveFileName1, const QString& PrevWaveFile, TimeRange& range);

    WaveInfo info;

  private:
    DecoderWindow decoder_;
    LevelChecker& checker_;
    CheckRunner runCheck_;
};

// The messages of the inspection.
namespace wave_messages {
EditorMessage MissingFile();
// Something stands at `path` that cannot be read as an audio file; `why` in the platform's words.
EditorMessage Unreadable(const QString& path, const QString& why);
// A file of a type no decoder reads (Global::UnsupportedAudioFileText).
EditorMessage UnsupportedFormat(const QString& path);
EditorMessage NotValidWave();
EditorMessage Compressed();
EditorMessage Tracks(Long channels);
EditorMessage Bits(Long bits);
EditorMessage TooShort();
EditorMessage AccessError();
} // namespace wave_messages

} // namespace project_editor
