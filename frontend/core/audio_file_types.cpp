/*
 * Chooses the reader for an audio file from its name alone, without opening it, and words the
 * refusal when no reader fits.
 */
#include "core/audio_file_types.h"

#include <QFileInfo>

namespace Global {

AudioFileType AudioFileTypeOf(const QString& path) {
    // The dot is part of the match, so "songwav" is Unsupported while "SONG.WAV" is Wave.
    const auto endsWith = [&path](const char* extension) {
        return path.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
    };
    if (endsWith(".wav")) return AudioFileType::Wave;
    if (endsWith(".mp3")) return AudioFileType::MP3;
    if (endsWith(".wma")) return AudioFileType::WMA;
    if (endsWith(".aac") || endsWith(".m4a") || endsWith(".mp4")) return AudioFileType::AAC;
    if (endsWith(".aif") || endsWith(".aiff") || endsWith(".aifc")) return AudioFileType::AIFF;
    return AudioFileType::Unsupported;
}

QString UnsupportedAudioFileText(const QString& path) {
    const QFileInfo file(path);
    // suffix() takes what follows the last dot: "a.b.flac" gives FLAC. An empty one gets its own
    // sentence, as there is no type to name.
    const QString type = file.suffix().toUpper();
    const QString what =
        type.isEmpty()
            ? QStringLiteral("The file '%1' has no type (an extension such as .wav), so it cannot be read.")
                  .arg(file.fileName())
            : QStringLiteral("The file '%1' is of type %2, which cannot be read.").arg(file.fileName(), type);
    return QStringLiteral("Audio file format not supported.  ") + what +
           QStringLiteral("  Select a wave, MP3, WMA, AAC, or AIFF file.");
}

} // namespace Global
