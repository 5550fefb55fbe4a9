/*
 * Checks the text rules of the decoders: a status line becomes a state with an error text, a
 * percentage becomes a caption, and a numeric result code becomes the sentence shown to the user.
 * The last test covers the longer message for a decode that could not write its output, put
 * together from the decoder's text, a folder, two sizes and a system error number. Inputs are
 * literals and results are compared whole, so no window, file or decoder process takes part, and a
 * change of one character in the wording fails here.
 */
#include "media/decoders/decoder_rules.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

using namespace media;

TEST(DecoderRules, StatusLines) {
    struct Case {
        const char* line;
        DecoderStatus::State state;
        const char* error;
    };
    // Upper and lower case both count, and a line holding both words is Done. The error text
    // starts six characters before the word, or at the start of the line if there are fewer: in
    // "12345678ERROR: bad" the word is at index 8, so the text starts at index 2, while in "mp3
    // error in frame 7" it is at index 4 and the whole line is kept.
    const Case cases[] = {
        {"", DecoderStatus::Running, ""},
        {"Decoding 45%", DecoderStatus::Running, ""},
        {"DONE", DecoderStatus::Done, ""},
        {"decoding finished: done", DecoderStatus::Done, ""},
        {"ERROR then DONE", DecoderStatus::Done, ""},
        {"ERROR: bad frame", DecoderStatus::Failed, "ERROR: bad frame"},
        {"abcdefERROR x", DecoderStatus::Failed, "abcdefERROR x"},
        {"12345678ERROR: bad", DecoderStatus::Failed, "345678ERROR: bad"},
        {"mp3 error in frame 7", DecoderStatus::Failed, "mp3 error in frame 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const DecoderStatus s = ReadDecoderStatusLine(c.line);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.errorText, QString(c.error));
    }
}

TEST(DecoderRules, ProgressRoundsHalvesToEven) {
    // 37.5 and 12.5 are exact in binary, so both are true ties: one goes up to the even 38, the
    // other down to the even 12. Rounding halves away from zero would give 13 for the second.
    EXPECT_EQ(ProgressText(37.5), "38% completed");
    EXPECT_EQ(ProgressText(12.5), "12% completed");
    EXPECT_EQ(ProgressText(0), "0% completed");
    EXPECT_EQ(ProgressText(99.6), "100% completed");
}

TEST(DecoderRules, ErrorTexts) {
    EXPECT_EQ(WmaErrorText(1001), "Error: Not a valid WMA file.");
    EXPECT_EQ(WmaErrorText(1023), "Error: WMA file is DRM protected. No rights to decode.");
    EXPECT_EQ(
        WmaErrorText(1007),
        "Error: Missing codec. The system's FFmpeg has no WMA decoder. Install FFmpeg with WMA support and "
        "try again.");
    EXPECT_EQ(
        AacErrorText(1007),
        "Error: Missing codec. The system's FFmpeg has no AAC decoder. Install FFmpeg with AAC support and "
        "try again.");
    // Codes 4 and 1000 both yield the general sentence of their format.
    EXPECT_EQ(WmaErrorText(4), "Error: Unable to decode WMA file.");
    EXPECT_EQ(AacErrorText(1000), "Error: Unable to decode AAC file.");
    EXPECT_EQ(
        AiffErrorText(-98),
        "Error 98: Only AIFF files with a sample rate of 11025, 22050, 44100, or 88200 Hz are supported.");
    EXPECT_EQ(AiffErrorText(-39), "Error 39: Cannot read AIFF file.");
    EXPECT_EQ(AiffErrorText(-99), "Error 99: Not a valid AIFF file.");
    EXPECT_EQ(AiffErrorText(-93), "Error 93: Unable to create wave file.");
    EXPECT_EQ(AiffErrorText(-92),
              "Error 92: Only audio files with 8, 16, 24, or 32 bits per sample are supported.");
    EXPECT_EQ(AiffErrorText(-89), "Error 89: AIFF files with floating-point samples are not supported.");
    EXPECT_EQ(AiffErrorText(-7), "Error 7: Unable to decode AIFF file.");
    // The sign is turned, not dropped: -7 reads as "Error 7" and 5 reads as "Error -5".
    EXPECT_EQ(AiffErrorText(5), "Error -5: Unable to decode AIFF file.");
}

// A WAV file that could not be written: the decoder's own words, the folder,
// the system's reason where there is one, the room as the decode began, and
// the size the source told only where it was more than that room.
TEST(DecoderRules, WriteFailuresNameTheFolderTheReasonAndTheRoom) {
    const QString folder = QStringLiteral("/var/tmp/notewrighter-1000/");
    struct Case {
        const char* decoder;
        media::DecodeRoom room;
        int error;
        const char* text;
    };
    // The second size, 2.5 MB, is told against 1.0 MB of room, left out against 3.0 MB, and told
    // alone where the room is unknown. Error number 0 adds no reason and no colon. The last
    // decoder text lacks its full stop and gains one; the others are not given a second.
    const Case cases[] = {
        {"ERROR: Cannot write the WAV file.",
         {folder, 1000000, std::nullopt},
         0,
         "ERROR: Cannot write the WAV file. The decoded audio could not be written in the folder for "
         "temporary audio /var/tmp/notewrighter-1000/. It had 1.0 MB free as the decode began."},
        {"Error 93: Unable to create wave file.",
         {folder, 1000000, 2500000},
         ENOSPC,
         "Error 93: Unable to create wave file. The decoded audio could not be written in the folder for "
         "temporary audio /var/tmp/notewrighter-1000/: No space left on device. It had 1.0 MB free as the "
         "decode began; the decoded audio needs at least 2.5 MB."},
        {"Error: Unable to decode WMA file.",
         {folder, 3000000, 2500000},
         EFBIG,
         "Error: Unable to decode WMA file. The decoded audio could not be written in the folder for "
         "temporary audio /var/tmp/notewrighter-1000/: File too large. It had 3.0 MB free as the decode "
         "began."},
        {"Error: Unable to decode AAC file",
         {folder, std::nullopt, 2500000},
         0,
         "Error: Unable to decode AAC file. The decoded audio could not be written in the folder for "
         "temporary audio /var/tmp/notewrighter-1000/. The decoded audio needs at least 2.5 MB."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(media::WriteFailureText(QString::fromLatin1(c.decoder), c.room, c.error),
                  QString::fromLatin1(c.text));
}
