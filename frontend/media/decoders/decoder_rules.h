// The rules of the decoder windows that need no window: reading the MP3 decoder's
// status line, and the texts of progress and errors. Which window decodes a file
// is Global::AudioFileTypeOf's rule.
#pragma once

#include <QString>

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

} // namespace media
