/*
 * Turns a chosen audio file name into wave information, messages and a fitted time range.
 * GetWaveInfo drives the rest: AudioSourceOf picks the route, a compressed file goes through the
 * decoder window to the temporary WAV, ScanWaveHeader collects the header's fields,
 * CheckWaveHeader judges them and CheckQuality measures the level. Its steps share the global
 * flags AudioValid and AudioReady, where -1 stands for yes and 0 for no. A refused file still gets
 * the time range fitted, to the default duration; after a failed decoding the range stays as it
 * was.
 */
#include "project_editor/wave_info.h"

#include "core/audio_file_types.h"
#include "core/input_file.h"
#include "core/startup.h"

#include "audio/wav_reader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>

namespace project_editor {

namespace wave_messages {

namespace {
EditorMessage ProjectWarning(const QString& text, Long help) {
    return {text, QStringLiteral("Project"), help, Global::MessageIcon::Exclamation};
}
} // namespace

EditorMessage MissingFile() {
    return ProjectWarning(QStringLiteral("Audio file does not currently exist."), 90);
}
EditorMessage Unreadable(const QString& path, const QString& why) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside the path is not
    // replaced by the reason.
    return ProjectWarning(QStringLiteral("The Audio File '%1' cannot be read: %2").arg(path, why), 92);
}
EditorMessage UnsupportedFormat(const QString& path) {
    return ProjectWarning(Global::UnsupportedAudioFileText(path), 91);
}
EditorMessage NotValidWave() {
    return ProjectWarning(QStringLiteral("Wave file format not supported.  Not a valid wave file."), 91);
}
EditorMessage Compressed() {
    return ProjectWarning(
        QStringLiteral("This wave file is compressed.  Only uncompressed wave files are supported."), 91);
}
EditorMessage Tracks(Long channels) {
    return ProjectWarning(QStringLiteral("This audio file has ") + QString::number(channels) +
                              QStringLiteral(" tracks. Only audio files with 1 or 2 tracks are supported."),
                          91);
}
EditorMessage Bits(Long bits) {
    return ProjectWarning(
        QStringLiteral("This audio file has ") + QString::number(bits) +
            QStringLiteral(
                " bits per sample. Only audio files with 8, 16, 24, or 32 bits per sample are supported."),
        91);
}
EditorMessage TooShort() {
    return ProjectWarning(QStringLiteral("This audio file is too short."), 0);
}
EditorMessage AccessError() {
    return ProjectWarning(QStringLiteral("Error accessing Audio File information."), 92);
}

} // namespace wave_messages

namespace {

// Adds up to four bytes as unsigned values, stopping at the end of a short read; an empty one
// gives 0. "RIFF" gives 82 + 73 + 70 + 70 = 295 and "WAVE" gives 87 + 65 + 86 + 69 = 307, the sums
// CheckWaveHeader asks for.
Long ByteSum(const QByteArray& b, qsizetype at) {
    Long sum = 0;
    for (qsizetype i = at; i < at + 4 && i < b.size(); ++i)
        sum += static_cast<unsigned char>(b[i]);
    return sum;
}

} // namespace

WaveHeader ScanWaveHeader(QIODevice& file) {
    const QByteArray read = file.read(kWaveHeaderReadBytes);
    const QByteArray b = read.left(kWaveHeaderBytes);
    // A device may report a size smaller than what it has just delivered, so the length is at
    // least the bytes read.
    const qint64 fileLength = std::max<qint64>(file.size(), read.size());
    WaveHeader h;
    h.riffSum = ByteSum(b, 0);
    h.waveSum = ByteSum(b, 8);
    // Gives the chunk walk access to the file beyond the bytes already read. A failed seek, a read
    // error and the end of the file all come back as a count of 0. It moves the file's position.
    const auto readAt = [&file](std::int64_t offset, unsigned char* out, std::size_t count) -> std::size_t {
        if (!file.seek(offset)) return 0;
        const qint64 got = file.read(reinterpret_cast<char*>(out), static_cast<qint64>(count));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    };
    const nw::audio::WavChunks chunks =
        nw::audio::locate_wav_chunks(readAt, reinterpret_cast<const unsigned char*>(read.constData()),
                                     static_cast<std::size_t>(read.size()), kWaveHeaderBytes, fileLength);
    h.fmtAt = chunks.fmt_at;
    h.dataAt = chunks.data_at;
    h.dataBytes = chunks.data_bytes();
    const nw::audio::WavFormat format = nw::audio::wav_format(chunks);
    // With an incomplete "fmt " chunk the fields keep their zeros, and CheckWaveHeader refuses the
    // header by fmtComplete before it looks at them.
    if (format.complete) {
        h.fmtComplete = true;
        h.formatTag = format.tag;
        h.Channels = format.channels;
        // Read as a signed 32-bit number: a rate of 2^31 or more is negative and refused.
        h.SampleRate = static_cast<Long>(format.rate);
        h.blockAlign = format.block_align;
        h.bitsPerSample = format.bits;
    }
    return h;
}

// Returns at the first failed check, so the order decides which message a file with several
// problems gets. The structure comes first, because the format fields mean something only once
// "fmt " was found complete.
WaveCheck CheckWaveHeader(const WaveHeader& h) {
    WaveCheck check;
    if (h.fmtAt < 0 || h.dataAt < 0 || !h.fmtComplete || h.waveSum != 307 || h.riffSum != 295) {
        check.rejection = wave_messages::NotValidWave();
        return check;
    }
    if (h.formatTag != 1) {
        check.rejection = wave_messages::Compressed();
        return check;
    }
    if (h.Channels != 1 && h.Channels != 2) {
        check.rejection = wave_messages::Tracks(h.Channels);
        return check;
    }
    if (h.bitsPerSample != 8 && h.bitsPerSample != 16 && h.bitsPerSample != 24 && h.bitsPerSample != 32) {
        check.rejection = wave_messages::Bits(h.bitsPerSample);
        return check;
    }
    // A header without a frame size or a sample rate gives no duration.
    if (h.blockAlign <= 0 || h.SampleRate <= 0) {
        check.rejection = wave_messages::NotValidWave();
        return check;
    }
    // The duration counts all but 116 bytes of the samples.
    const std::int64_t n = h.dataBytes - 116;
    // Exactly 116 bytes of samples still pass, with a duration of 0.
    if (n < 0) {
        check.rejection = wave_messages::TooShort();
        return check;
    }
    check.byteCount = static_cast<Long>(n);
    // For 1764116 bytes of samples, 4 bytes a frame and a rate of 44100, n is 1764000 and the
    // duration 1764000 / 4 / 44100 = 10 seconds.
    check.ExactDuration = static_cast<Single>(double(n) / h.blockAlign / h.SampleRate);
    // Floored from the stored Single and not from the double, so it agrees with TimeRange, which
    // floors the same Single to compare it with the end text.
    check.AudioDuration = static_cast<Long>(std::floor(check.ExactDuration));
    return check;
}

AudioSource AudioSourceOf(const QString& path) {
    // Tested before the type lookup: no name is a valid choice here, not an unsupported file.
    if (path.isEmpty()) return AudioSource::RealTime;
    switch (Global::AudioFileTypeOf(path)) {
    case Global::AudioFileType::Wave:
        return AudioSource::Wave;
    case Global::AudioFileType::MP3:
        return AudioSource::MP3;
    case Global::AudioFileType::WMA:
        return AudioSource::WMA;
    case Global::AudioFileType::AAC:
        return AudioSource::AAC;
    case Global::AudioFileType::AIFF:
        return AudioSource::AIFF;
    case Global::AudioFileType::Unsupported:
        break;
    }
    return AudioSource::Unsupported;
}

QualityReport CheckQuality(LevelChecker& checker, const QString& path, bool fromCD, const CheckRunner& run) {
    QualityReport report;
    // Stays -1 when the check reports failure, and also when a runner returns without having run
    // it; the report is then empty.
    std::int16_t checked = -1;
    // Captures locals by reference, so a runner must have finished the check before it returns,
    // even if it uses another thread.
    const LevelCheck check = [&](const LevelChecker::Progress& progress) {
        checked = checker.CheckWave(path, progress);
    };
    if (run)
        run(check);
    else
        check({});
    if (checked == -1) return report;
    // Rounds to whole percent: 0.248 gives 25. NaN and infinity become 0, and the clamp keeps the
    // cast within the range of Long.
    const auto percent = [](Single fraction) {
        const double p = std::nearbyint(double(fraction) * 100);
        return static_cast<Long>(std::isfinite(p) ? std::clamp(p, -1e9, 1e9) : 0);
    };
    const Long distortion = percent(checker.GetDistort());
    if (!fromCD && distortion >= 10)
        report.warnings.push_back(
            {QStringLiteral(
                 "For best results, we recommend using a cleanly recorded audio file.  This audio file "
                 "has a distortion level of ") +
                 QString::number(distortion) +
                 QStringLiteral("%.  Click the Help button for more information."),
             QStringLiteral("Distortion Level Warning"), 154, Global::MessageIcon::Exclamation});
    // Set for CD audio too; fromCD holds back only the warnings.
    report.RecLevel = percent(checker.GetMax());
    if (!fromCD && *report.RecLevel < 25)
        report.warnings.push_back(
            {QStringLiteral(
                 "For best results, we recommend a recording level of at least 25%.  This audio file "
                 "was recorded at only ") +
                 QString::number(*report.RecLevel) +
                 QStringLiteral(
                     "%.  Click the Help button for instructions on increasing the recording level."),
             QStringLiteral("Audio Recording Level Warning"), 154, Global::MessageIcon::Exclamation});
    return report;
}

// The checker is held by reference and must outlive the inspector. The decoder may be empty; a
// compressed file that needs decoding then ends as decodeFailed.
WaveInspector::WaveInspector(DecoderWindow decoder, LevelChecker& checker, CheckRunner runCheck)
    : decoder_(std::move(decoder)), checker_(checker), runCheck_(std::move(runCheck)) {}

Inspection WaveInspector::GetWaveInfo(const QString& WaveFileName1, const QString& PrevWaveFile,
                                      TimeRange& range) {
    using namespace Global;
    Inspection result;
    const AudioSource source = AudioSourceOf(WaveFileName1);

    // Everything from here to the time range runs unless an earlier step says otherwise.
    const auto checkAndMeasure = [&] {
        if (source == AudioSource::RealTime) {
            result.realTimeMode = true;
            SourceAudioFile.clear();
            AudioValid = -1;
            info.DefaultWaveInfo();
            return;
        }
        // Invalid until the header has been accepted, so the refusals on the way need not reset
        // it.
        AudioValid = 0;
        if (!QFileInfo(WaveFileName1).isFile()) {
            // Something that is no regular file (a FIFO, a folder, a device)
            // exists; only a name with nothing behind it is a missing file.
            const QString why =
                QFileInfo::exists(WaveFileName1) ? Global::InputFileProblem(WaveFileName1) : QString();
            Show(why.isEmpty() ? wave_messages::MissingFile()
                               : wave_messages::Unreadable(WaveFileName1, why));
            // Resets rate, channels and duration only; ExactDuration and RecLevel keep their
            // earlier values.
            info.DefaultWaveInfo();
            return;
        }
        QString inspected;
        if (source == AudioSource::Wave) {
            SourceAudioFile.clear();
            AudioReady = -1;
            inspected = WaveFileName1;
        } else if (AudioReady != 0) {
            inspected = TempWaveFile();
        } else {
            if (source == AudioSource::Unsupported) {
                Show(wave_messages::UnsupportedFormat(WaveFileName1));
            } else {
                // Both names must be set before the decoder window opens, which works from them.
                SourceAudioFile = WaveFileName1;
                DecodedWaveFile = TempWaveFile();
                if (decoder_) decoder_(source);
            }
            // Read again because the decoder window sets it on success. An unsupported type also
            // leaves here, its flag still being 0.
            if (AudioReady == 0) {
                result.decodeFailed = true;
                return;
            }
            inspected = TempWaveFile();
        }

        QFile file(inspected);
        WaveHeader header;
        if (file.open(QIODevice::ReadOnly)) header = ScanWaveHeader(file);
        // Catches a failed open as well as a read or seek error during the scan; asked before
        // close(), which may reset the error.
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            Show(wave_messages::AccessError());
            AudioValid = 0;
            info.DefaultWaveInfo();
            return;
        }
        file.close();
        // Set before the checks, so it also holds the track count of a file refused below.
        if (header.fmtComplete) AudioTracks = header.Channels;
        const WaveCheck check = CheckWaveHeader(header);
        if (!check.accepted()) {
            Show(*check.rejection);
            info.DefaultWaveInfo();
            return;
        }
        info.Channels = header.Channels;
        info.SampleRate = header.SampleRate;
        AudioValid = -1;
        result.playEnabled = true;
        info.ExactDuration = check.ExactDuration;
        info.AudioDuration = check.AudioDuration;
        // Must come before FitToAudio at the end, which shortens the end text this call compares
        // with.
        range.AcceptDuration(info.AudioDuration, info.ExactDuration);
        // Compares the WAV actually read, which for a decoded file is the temporary one and not
        // WaveFileName1. When they match, RecLevel keeps its earlier value.
        if (inspected != PrevWaveFile) {
            QualityReport quality;
            try {
                quality = CheckQuality(checker_, inspected, FromCD != 0, runCheck_);
            } catch (const std::exception&) {
                // Memory or a thread for the check ran out: the file is
                // refused as unreadable, and the program and its project live on.
                Show(wave_messages::AccessError());
                AudioValid = 0;
                info.DefaultWaveInfo();
                return;
            }
            for (const EditorMessage& warning : quality.warnings)
                Show(warning);
            if (quality.RecLevel) info.RecLevel = *quality.RecLevel;
        }
    };
    checkAndMeasure();
    // Leaves before the fitting, so a failed decoding changes neither the range nor info.
    if (result.decodeFailed) return result;

    range.FitToAudio(info.AudioDuration);
    // A refused file counts as stereo too, since DefaultWaveInfo sets two channels.
    result.stereoEnabled = result.realTimeMode || info.Channels == 2;
    return result;
}

} // namespace project_editor
