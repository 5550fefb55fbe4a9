// The rules of the decoder windows that need no window: reading the MP3 decoder's
// status line, and the texts of progress and errors. Which window decodes a file
// is Global::AudioFileTypeOf's rule.
#pragma once

#include <QString>

#include <optional>

namespace media {

// What a line of the MP3 decoder's status file says.
struct DecoderStatus {
    enum State { Running, Done, Failed } state = Running;
    QString errorText; // for Failed: the line from six characters before "ERROR"
};
DecoderStatus ReadDecoderStatusLine(const QString& line);

// "38% completed": the percentage rounded to a whole number, halves to even.
QString ProgressText(double percent);

// The message of a WMA decoder error code.
QString WmaErrorText(int code);
// The message of an AAC decoder error code.
QString AacErrorText(int code);
// The whole message for a failed AIFF decode: "Error 98: Only AIFF files ...".
QString AiffErrorText(int result);

// What a decode has of the folder for temporary audio, where its WAV file goes.
struct DecodeRoom {
    QString folder;                // the folder, ending in "/"
    std::optional<quint64> free;   // bytes free there as the decode began
    std::optional<quint64> needed; // bytes the WAV file takes, where the source tells before decoding
};

// The message when there is no folder for temporary audio: `why` is what
// refused it (the folder and its reason), empty when nothing said.
QString NoAudioFolderText(const QString& source, const QString& why);
// The message when the WAV file cannot fit in the folder (needed > free).
QString NoRoomText(const QString& source, const DecodeRoom& room);
// A decoder's message about a WAV file it could not write, followed by the
// folder, the system's reason (`error`, 0 when unknown), the room there as
// the decode began and, when more than that, the size the source told.
QString WriteFailureText(const QString& decoderText, const DecodeRoom& room, int error);

} // namespace media
