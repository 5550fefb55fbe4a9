#include "media/decoders/decoder_rules.h"

#include <cmath>

namespace media {

namespace {

// The decoders are the system's FFmpeg libraries: a codec they lack is named,
// and where to get it.
QString MissingCodecText(const char* codec) {
    return QStringLiteral(
               "Error: Missing codec. The system's FFmpeg has no %1 decoder. Install FFmpeg with %1 "
               "support and try again.")
        .arg(QLatin1String(codec));
}

} // namespace

DecoderStatus ReadDecoderStatusLine(const QString& line) {
    DecoderStatus status;
    if (line.contains("DONE", Qt::CaseInsensitive)) {
        status.state = DecoderStatus::Done;
        return status;
    }
    const qsizetype at = line.indexOf("ERROR", 0, Qt::CaseInsensitive);
    if (at >= 0) {
        status.state = DecoderStatus::Failed;
        status.errorText = line.mid(at > 6 ? at - 6 : 0);
    }
    return status;
}

QString ProgressText(double percent) {
    return QString::number(static_cast<long long>(std::nearbyint(percent))) + "% completed";
}

QString WmaErrorText(int code) {
    switch (code) {
    case 1001:
        return "Error: Not a valid WMA file.";
    case 1007:
        return MissingCodecText("WMA");
    case 1023:
        return "Error: WMA file is DRM protected. No rights to decode.";
    default:
        return "Error: Unable to decode WMA file.";
    }
}

QString AacErrorText(int code) {
    switch (code) {
    case 1001:
        return "Error: Not a valid AAC file.";
    case 1007:
        return MissingCodecText("AAC");
    case 1023:
        return "Error: AAC file is DRM protected. No rights to decode.";
    default:
        return "Error: Unable to decode AAC file.";
    }
}

QString AiffErrorText(int result) {
    QString text;
    switch (result) {
    case -99:
    case -97:
    case -96:
    case -90:
    case -43:
    case -18:
        text = "Not a valid AIFF file.";
        break;
    case -98:
        text = "Only AIFF files with a sample rate of 11025, 22050, 44100, or 88200 Hz are supported.";
        break;
    case -95:
    case -94:
        text = "AIFF files with offsets are not supported.";
        break;
    case -93:
    case -35:
    case -22:
    case -20:
    case -19:
    case -6:
        text = "Unable to create wave file.";
        break;
    case -92:
        text = "Only audio files with 8, 16, 24, or 32 bits per sample are supported.";
        break;
    case -91:
        text = "Only audio files with 1 or 2 tracks are supported.";
        break;
    case -89:
        text = "AIFF files with floating-point samples are not supported.";
        break;
    case -39:
    case -21:
    case -16:
    case -15:
        text = "Cannot read AIFF file.";
        break;
    default:
        text = "Unable to decode AIFF file.";
        break;
    }
    return "Error " + QString::number(-static_cast<long long>(result)) + ": " + text;
}

} // namespace media
