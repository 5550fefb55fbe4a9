// Which reader takes an audio file, by the end of its name: the one rule of
// the conversion driver, the project editor's inspection and the SyncPlayer.
#pragma once

#include <QString>

namespace Global {

enum class AudioFileType { Wave, MP3, WMA, AAC, AIFF, Unsupported };

// By the file name's extension, in any case: ".wav" the engine reads itself;
// ".mp3", ".wma", ".aac" (ADTS) and ".m4a" or ".mp4" (AAC in an MP4
// container) and ".aif", ".aiff" or ".aifc" have their decoders; any other
// name, one without an extension too, is Unsupported.
AudioFileType AudioFileTypeOf(const QString& path);

// The refusal of a file of an Unsupported type, naming the file and its type
// and the types that are read: "Audio file format not supported.  The file
// 'song.flac' is of type FLAC, which cannot be read.  Select a wave, MP3,
// WMA, AAC, or AIFF file."
QString UnsupportedAudioFileText(const QString& path);

} // namespace Global
