/*
 * Checks that the audio type follows from the last extension of the file name alone, and that a
 * file of another type is refused with the exact words expected. The paths are plain strings and
 * no file is created.
 */
#include "core/audio_file_types.h"

#include <gtest/gtest.h>

using Global::AudioFileType;
using Global::AudioFileTypeOf;

// The last rows are the edge cases: "/m.wav/a" has its dot in the folder, "/m/a.wav.flac" counts
// as flac, and "/m/a." has an empty extension.
TEST(AudioFileTypeOf, TheExtensionInAnyCaseChoosesTheReader) {
    const struct {
        const char* path;
        AudioFileType type;
    } cases[] = {
        {"/m/a.wav", AudioFileType::Wave},
        {"/m/a.WAV", AudioFileType::Wave},
        {"/m/a.mp3", AudioFileType::MP3},
        {"/m/a.Wma", AudioFileType::WMA},
        {"/m/a.AAC", AudioFileType::AAC},
        {"/m/a.m4a", AudioFileType::AAC},
        {"/m/a.M4A", AudioFileType::AAC},
        {"/m/a.mp4", AudioFileType::AAC},
        {"/m/a.aiff", AudioFileType::AIFF},
        {"/m/a.aif", AudioFileType::AIFF},
        {"/m/a.AIFC", AudioFileType::AIFF},
        {"/m/a.flac", AudioFileType::Unsupported},
        {"/m/a.opus", AudioFileType::Unsupported},
        {"/m/a.ogg", AudioFileType::Unsupported},
        {"/m/a", AudioFileType::Unsupported},
        {"/m.wav/a", AudioFileType::Unsupported},
        {"/m/a.wav.flac", AudioFileType::Unsupported},
        {"/m/a.", AudioFileType::Unsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioFileTypeOf(QString::fromLatin1(c.path)), c.type) << c.path;
}

// Whole texts are compared, double blanks included, so a change of wording must be made here too.
// The message shows the name without its folder and the extension in capitals.
TEST(UnsupportedAudioFileText, NamesTheFileItsTypeAndTheTypesThatAreRead) {
    EXPECT_EQ(
        Global::UnsupportedAudioFileText(QStringLiteral("/m/take 1.flac")),
        QStringLiteral("Audio file format not supported.  The file 'take 1.flac' is of type FLAC, which "
                       "cannot be read.  Select a wave, MP3, WMA, AAC, or AIFF file."));
    EXPECT_EQ(
        Global::UnsupportedAudioFileText(QStringLiteral("/m.d/take")),
        QStringLiteral("Audio file format not supported.  The file 'take' has no type (an extension such "
                       "as .wav), so it cannot be read.  Select a wave, MP3, WMA, AAC, or AIFF file."));
}
