/*
 * Turns the decoders' raw answers (a status line, a percentage, an error code) into a state or
 * into text for the user. The functions keep no state and open no window: the decoder windows
 * choose when to call them and what to do with the answer. WriteFailureText builds on a message
 * that a code lookup or the decoder's own status line has already given, and adds the folder and
 * its room.
 */
#include "media/decoders/decoder_rules.h"

#include "core/player_copy.h"

#include <cmath>
#include <cstring>

namespace media {

namespace {

// The decoders are the system's FFmpeg libraries: a codec they lack is named,
// and where to get it.
QString MissingCodecText(const char* codec) {
    // One arg() call fills both places, since QString replaces each occurrence of the
    // lowest-numbered marker.
    return QStringLiteral(
               "Error: Missing codec. The system's FFmpeg has no %1 decoder. Install FFmpeg with %1 "
               "support and try again.")
        .arg(QLatin1String(codec));
}

} // namespace

DecoderStatus ReadDecoderStatusLine(const QString& line) {
    DecoderStatus status;
    // DONE is looked for first, so a line holding both words counts as Done. A line with neither,
    // an empty one included, leaves the state at Running.
    if (line.contains("DONE", Qt::CaseInsensitive)) {
        status.state = DecoderStatus::Done;
        return status;
    }
    const qsizetype at = line.indexOf("ERROR", 0, Qt::CaseInsensitive);
    if (at >= 0) {
        status.state = DecoderStatus::Failed;
        // In "12:34 stage ERROR 5" the word is at 12, so the text starts at 6: "stage ERROR 5".
        // With the word at 6 or earlier the whole line is kept.
        status.errorText = line.mid(at > 6 ? at - 6 : 0);
    }
    return status;
}

QString ProgressText(double percent) {
    // 38.5 gives "38% completed" and 39.5 gives "40% completed". 99.6 already reads "100%
    // completed", so this text is no sign that a decode has ended.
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
    // The code is widened before it is negated, because the lowest int has no positive counterpart
    // in an int.
    return "Error " + QString::number(-static_cast<long long>(result)) + ": " + text;
}

QString NoAudioFolderText(const QString& source, const QString& why) {
    QString reason = why.isEmpty() ? QStringLiteral("No folder for temporary audio could be made") : why;
    if (!reason.endsWith('.')) reason += '.';
    return "The audio file '" + source + "' cannot be decoded: its decoded audio has no folder to go to. " +
           reason + " Set TMPDIR to a folder of your own with room for the decoded audio, and try again.";
}

// RoomForDecode calls this only with both sizes known; value_or(0) covers a room where one is
// unset.
QString NoRoomText(const QString& source, const DecodeRoom& room) {
    return "The audio file '" + source + "' cannot be decoded: the folder for temporary audio " +
           room.folder + " has " + Global::SizeText(room.free.value_or(0)) +
           " free, and its decoded audio needs at least " + Global::SizeText(room.needed.value_or(0)) +
           ". Make room there, or set TMPDIR to a folder with more room, and try again.";
}

QString WriteFailureText(const QString& decoderText, const DecodeRoom& room, int error) {
    QString text = decoderText;
    if (!text.isEmpty() && !text.endsWith('.')) text += '.';
    text += " The decoded audio could not be written in the folder for temporary audio " + room.folder;
    text += error != 0 ? ": " + QString::fromLocal8Bit(std::strerror(error)) + "." : QStringLiteral(".");
    // A size known before decoding is the least the audio takes: named only
    // where it is more than the room there was.
    const bool short_of_room = room.needed && (!room.free || *room.needed > *room.free);
    // The free and needed sizes share one sentence when both are told. With only the needed size,
    // a new sentence starts instead, and the full stop below closes either form.
    if (room.free) text += " It had " + Global::SizeText(*room.free) + " free as the decode began";
    if (short_of_room)
        text += (room.free ? "; the decoded audio needs at least " : " The decoded audio needs at least ") +
                Global::SizeText(*room.needed);
    if (room.free || short_of_room) text += '.';
    return text;
}

} // namespace media
