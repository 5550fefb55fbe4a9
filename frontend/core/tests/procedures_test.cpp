/*
 * Checks the shared helpers for time and number texts, profile lines, paths, key names, gauge
 * needles, MIDI output, soundfonts and master files, mostly by running small tables of inputs and
 * expected results. The text and number helpers are called directly, while the MIDI tests talk to
 * the code through globals such as MidiOutHandle, QuietMidi and MidiResult, which keep their
 * values from one test to the next. Messages meant for the user are caught by a RecordingMessages
 * object, which has to exist before the call that may show one. Master files are built as bytes,
 * written to a temporary folder and scanned, and the findings are read from the global channel
 * tables.
 */
#include "core/procedures.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include "midiout/recording.h"
#include "midiout/synth.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Global;
using coretest::RecordingMessages;
using coretest::TestFolder;

// ---- Time texts ------------------------------------------------------------------

TEST(TimeTexts, SecondsToHMSAndBack) {
    struct Case {
        Long seconds;
        const char* text;
    };
    // Hours are not cut at two digits: 360000 seconds are 100 hours, and 3600 * 123 + 61 gives 123
    // hours, 1 minute and 1 second. Each text is also read back, so both directions have to agree
    // on the wider form.
    const Case cases[] = {{0, "00:00:00"},      {5, "00:00:05"},       {3725, "01:02:05"},
                          {359999, "99:59:59"}, {360000, "100:00:00"}, {3600 * 123 + 61, "123:01:01"}};
    for (const Case& c : cases) {
        EXPECT_EQ(SecondsToHMS(c.seconds), QString::fromLatin1(c.text));
        EXPECT_EQ(HMSToSeconds(QString::fromLatin1(c.text)), c.seconds) << c.text;
    }
}

TEST(TimeTexts, HMSToSecondsRefusesMinutesOrSecondsAbove59) {
    struct Case {
        const char* text;
        Long seconds;
    };
    // A refusal is -1, which no valid time can give. Blanks and underscores count as nothing, so
    // "__:03:30" is 3 * 60 + 30 = 210, while 60 in the minutes or seconds is refused and not
    // carried over.
    const Case cases[] = {{"00:60:00", -1},   {"00:00:60", -1},  {"01:59:59", 7199},
                          {" 1:02:03", 3723}, {"__:03:30", 210}, {"  :  :05", 5}};
    for (const Case& c : cases)
        EXPECT_EQ(HMSToSeconds(QString::fromLatin1(c.text)), c.seconds) << c.text;
}

TEST(TimeTexts, TrimTimeTextBlanksLeadingZerosStepByStep) {
    struct Case {
        const char* text;
        const char* trimmed;
        const char* inPlace;
    };
    // The function gives two results: it returns the shortened text and also blanks the leading
    // zeros in its argument, whose width stays the same. For "00:03:30" the first four characters
    // become spaces, leaving "    3:30". The colon before the seconds is kept even when nothing is
    // left in front of it, as in ":05".
    const Case cases[] = {{"00:03:30", "3:30", "    3:30"},     {"01:02:03", "1:02:03", " 1:02:03"},
                          {"00:00:05", ":05", "     :05"},      {"00:01:05", "1:05", "    1:05"},
                          {"00:10:00", "10:00", "   10:00"},    {"01:00:00", "1:00:00", " 1:00:00"},
                          {"10:00:00", "10:00:00", "10:00:00"}, {"0", "", " "}};
    for (const Case& c : cases) {
        // A variable is needed because the call writes into it; the check of inPlace reads that
        // change afterwards.
        QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(TrimTimeText(text), QString::fromLatin1(c.trimmed)) << c.text;
        EXPECT_EQ(text, QString::fromLatin1(c.inPlace)) << c.text;
    }
}

// ---- Section-blind reader --------------------------------------------------------------

TEST(ReadProfileString, TakesTheFirstLineWhoseFirstEqualsFollowsTheKey) {
    TestFolder folder;
    const QString file = folder.file(QStringLiteral("p.npr"));
    // The order of the lines is part of the test: comment lines holding Speed= and Empty= stand
    // before the real ones, and MyKeyMin=30 before KeyMin=40, so a reader that took the wrong line
    // would give another value.
    coretest::writeFile(file, "; Speed=fast (a comment)\r\n  ;Empty=commented\r\n"
                              "[audio]\r\nAudioFile=/music/Tempo=fast/a.wav\r\n[midi]\r\nMyKeyMin=30\r\n"
                              "[pitch]\r\nKeyMin=40\r\n[timing]\r\nTempoFile=/p.tt\r\ntempo= 96,5 \r\n"
                              "Empty=\r\nSpeed=100\r\n");
    struct Case {
        const char* key;
        const char* expected;
    };
    // The text before the first equals sign has to end with the key, and the first such line wins,
    // so KeyMin gives 30 from MyKeyMin and never reaches 40. For Tempo the AudioFile line fails,
    // as its first equals sign follows AudioFile. The value keeps its spaces; only the line end is
    // dropped.
    const Case cases[] = {{"KeyMin", "30"},       // a key that ends another key matches that line
                          {"Tempo", " 96,5 "},    // not the path holding "Tempo=", not TempoFile=
                          {"TEMPOFILE", "/p.tt"}, // without regard to case, CR dropped
                          {"AudioFile", "/music/Tempo=fast/a.wav"},
                          {"Empty", ""}, // never from a comment line
                          {"Speed", "100"},
                          {"Missing", "default"}};
    for (const Case& c : cases) {
        // A starting text that is neither a value nor the default shows that the result is
        // overwritten in each case, also by the empty value of Empty.
        QString result = QStringLiteral("untouched");
        // No section of the file is called "any", yet keys are found in all of them. The return
        // value is 0 even for the missing key, so it cannot be used to tell whether a key was
        // there.
        EXPECT_EQ(ReadProfileString(QStringLiteral("any"), QString::fromLatin1(c.key),
                                    QStringLiteral("default"), result, 255, file),
                  0);
        EXPECT_EQ(result, QString::fromLatin1(c.expected)) << c.key;
    }
}

TEST(ReadProfileString, GivesTheDefaultForNoFileOrAnEmptyFile) {
    TestFolder folder;
    coretest::writeFile(folder.file(QStringLiteral("empty.npr")), "");
    for (const QString& file :
         {QString(), folder.file(QStringLiteral("missing.npr")), folder.file(QStringLiteral("empty.npr"))}) {
        QString result;
        // The size is 0 here and 255 in the test above, and still the whole default of three
        // characters comes back.
        ReadProfileString({}, QStringLiteral("Tempo"), QStringLiteral("120"), result, 0, file);
        EXPECT_EQ(result, QStringLiteral("120")) << file.toStdString();
    }
}

// ---- Paths -------------------------------------------------------------------------

TEST(Paths, PathOfFileTitleOfAndStripQuotes) {
    struct Case {
        const char* path;
        const char* folder;
        const char* title;
    };
    // The folder keeps its closing slash, so folder and name can be joined directly, and it is
    // empty for a bare name. The title loses only the last suffix, so "x.tar.gz" gives "x.tar". A
    // dot in a folder name does not count, but the dot that starts ".hidden" does, which leaves an
    // empty title.
    const Case cases[] = {{"/a.b/song.mid", "/a.b/", "song"},
                          {"/a.b/song", "/a.b/", "song"},
                          {"x.tar.gz", "", "x.tar"},
                          {"song.mid", "", "song"},
                          {"", "", ""},
                          {"/music/", "/music/", ""},
                          {"/a/.hidden", "/a/", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(PathOf(QString::fromLatin1(c.path)), QString::fromLatin1(c.folder)) << c.path;
        EXPECT_EQ(FileTitleOf(QString::fromLatin1(c.path)), QString::fromLatin1(c.title)) << c.path;
    }
    // At most one quote is taken from each end, and each end is treated by itself. A lone quote
    // therefore gives an empty text, and a doubled pair loses just its outer quotes.
    EXPECT_EQ(StripQuotes(QStringLiteral("\"/a b/c\"")), QStringLiteral("/a b/c"));
    EXPECT_EQ(StripQuotes(QStringLiteral("\"/a")), QStringLiteral("/a"));
    EXPECT_EQ(StripQuotes(QStringLiteral("/a\"")), QStringLiteral("/a"));
    EXPECT_EQ(StripQuotes(QStringLiteral("\"")), QString());
    EXPECT_EQ(StripQuotes(QStringLiteral("\"\"x\"\"")), QStringLiteral("\"x\""));
}

// ---- Key signatures and gauges ---------------------------------------------------------

TEST(KeySignatureName, NamesEveryKeyInBothModes) {
    struct Case {
        Long key;
        const char* major;
        const char* minor;
    };
    // Positive keys count sharps and negative ones flats, with the singular for one. Outside -7 to
    // 7 the name is empty in both modes.
    const Case cases[] = {{0, "C major", "A minor"},
                          {1, "G major (1 sharp)", "E minor (1 sharp)"},
                          {3, "A major (3 sharps)", "F# minor (3 sharps)"},
                          {7, "C# major (7 sharps)", "A# minor (7 sharps)"},
                          {-1, "F major (1 flat)", "D minor (1 flat)"},
                          {-2, "Bb major (2 flats)", "G minor (2 flats)"},
                          {-5, "Db major (5 flats)", "Bb minor (5 flats)"},
                          {-7, "Cb major (7 flats)", "Ab minor (7 flats)"},
                          {8, "", ""},
                          {-8, "", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(KeySignatureName(c.key, 0), QString::fromLatin1(c.major)) << c.key;
        EXPECT_EQ(KeySignatureName(c.key, 1), QString::fromLatin1(c.minor)) << c.key;
        // A mode of -1 has to mean minor just as 1 does.
        EXPECT_EQ(KeySignatureName(c.key, -1), QString::fromLatin1(c.minor)) << c.key;
    }
}

// The value is spread evenly over a half circle from bottom at the left to top at the right. With
// 60 on a scale from 0 to 180 the needle stands 60 degrees up from the left: x is 2000 - 500 * cos
// 60 = 1750, and y is 1440 - 500 * sin 60, about 1007. The pivot height 1440 is the centre 1500
// less 60.
TEST(GaugeNeedle, PointsLeftUpAndRight) {
    struct Case {
        std::int16_t top, bottom, value, x, y;
    };
    // Centre 2000 for x and 1500 for y; 500 long, pivot 60 above the centre.
    const Case cases[] = {{235, 5, 120, 2000, 940}, {235, 5, 5, 1500, 1440},  {235, 5, 235, 2500, 1440},
                          {100, 0, 50, 2000, 940},  {180, 0, 60, 1750, 1007}, {235, 5, 5, 1500, 1440}};
    for (const Case& c : cases) {
        EXPECT_EQ(GaugeNeedleX(2000, c.top, c.bottom, c.value), c.x) << c.value;
        EXPECT_EQ(GaugeNeedleY(1500, c.top, c.bottom, c.value), c.y) << c.value;
    }
    // A scale without a span does not fail.
    EXPECT_EQ(GaugeNeedleX(2000, 5, 5, 5), 1500);
}

// The scale runs by ratio, so each doubling or halving turns the needle 45 degrees from upright.
// At 50 percent it moves 500 * 0.7071, about 354, to the left, giving x 1646 and y 1440 - 354 =
// 1086; 200 percent mirrors this. Two steps reach the ends at 25 and 400, and 10 and 1000 are held
// there.
TEST(SpeedNeedle, StandsUpAtNoChangeAndRunsByRatio) {
    const struct {
        double percent;
        int x;
        int y;
    } cases[] = {
        {100, 2000, 940},   {25, 1500, 1440}, {400, 2500, 1440}, {10, 1500, 1440},
        {1000, 2500, 1440}, {50, 1646, 1086}, {200, 2354, 1086},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedNeedleX(2000, c.percent), c.x) << c.percent;
        EXPECT_EQ(SpeedNeedleY(1500, c.percent), c.y) << c.percent;
    }
}

// ---- Numbers ---------------------------------------------------------------------

TEST(Numbers, ValAndReadRealTakeTheLeadingNumber) {
    struct Case {
        const char* text;
        double val;
        double real;
    };
    // The two readers differ only at a comma: Val stops there and gives 96 for "96,5", while
    // ReadReal takes it as the decimal sign and gives 96.5. Both stop at the second point of
    // "1.2.3", and both give 0 when no number leads the text.
    const Case cases[] = {
        {"96.5", 96.5, 96.5}, {"96,5", 96, 96.5}, {"  -1", -1, -1}, {"2,584963", 2, 2.584963},
        {"12abc", 12, 12},    {"abc", 0, 0},      {"", 0, 0},       {".5", 0.5, 0.5},
        {"1.2.3", 1.2, 1.2}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Val(QString::fromLatin1(c.text)), c.val) << c.text;
        EXPECT_DOUBLE_EQ(ReadReal(QString::fromLatin1(c.text)), c.real) << c.text;
    }
}

TEST(Numbers, FormatRealWritesSevenSignificantDigitsWithAPoint) {
    struct Case {
        Single value;
        const char* text;
    };
    // No exponent is written at either end of the range: 123456789 is rounded to seven digits and
    // filled up with zeros to 123456800, and 0.00001 is written out. Trailing zeros are left off,
    // and negative zero loses its sign.
    const Case cases[] = {{120.0f, "120"},
                          {2.584963f, "2.584963"},
                          {-1.0f, "-1"},
                          {443.5f, "443.5"},
                          {96.5f, "96.5"},
                          {0.0f, "0"},
                          {-0.0f, "0"},
                          {0.1f, "0.1"},
                          {3600.0f, "3600"},
                          {1.0f / 3.0f, "0.3333333"},
                          {123456789.0f, "123456800"},
                          {0.00001f, "0.00001"}};
    for (const Case& c : cases)
        EXPECT_EQ(FormatReal(c.value), QString::fromLatin1(c.text)) << c.text;
}

// ---- MIDI messages -------------------------------------------------------------------

namespace {
// Takes the place of the MIDI output for as long as the object lives, and notes what is sent. The
// destructor has to clear the global pointer, or later sends would go to a dead object; with
// nothing set, messages reach the midiout layer, which a test below relies on.
class FakeMidi final : public MidiShortMessageOutput {
  public:
    FakeMidi() { SetMidiOutput(this); }
    ~FakeMidi() override { SetMidiOutput(nullptr); }
    std::int32_t ShortMsg(std::int32_t handle, std::uint32_t message) override {
        handles.push_back(handle);
        messages.push_back(message);
        return result;
    }
    // The code that ShortMsg answers with; a test sets it before sending to play a failure.
    std::int32_t result = 0;
    std::vector<std::int32_t> handles;
    std::vector<std::uint32_t> messages;
};
} // namespace

TEST(SendMidiShortMsg, PacksTheMessageAndKeepsTheResult) {
    RecordingMessages shown;
    FakeMidi midi;
    MidiOutHandle = 7;
    QuietMidi = 0;
    // The status takes the lowest byte, the first data byte the next and the second the third:
    // 0x90, 60 = 0x3C and 127 = 0x7F make 0x7F3C90.
    SendMidiShortMsg(0x90, 60, 127);
    SendMidiShortMsg(0xC0, 300, 0); // not masked, as designed
    ASSERT_EQ(midi.messages.size(), 2u);
    EXPECT_EQ(midi.messages[0], 0x7F3C90u);
    // 300 is 0x12C and needs more than one byte, so its upper part spills into the third byte and
    // the whole message is 0x12CC0.
    EXPECT_EQ(midi.messages[1], 0xC0u | (300u << 8));
    EXPECT_EQ(midi.handles[0], 7);
    EXPECT_EQ(MidiResult, 0);
    EXPECT_TRUE(shown.shown.empty());
}

TEST(SendMidiShortMsg, ReportsFailuresUnlessQuiet) {
    struct Case {
        std::int32_t code;
        const char* text;
    };
    // Codes 5 and 67 have texts of their own; 11 shows what is said for a code without one.
    const Case cases[] = {{5, "MMSYSTEM: The specified device handle is invalid."},
                          {67, "MMSYSTEM: The hardware is busy with other data."},
                          {11, "MMSYSTEM: Error 11"}};
    for (const Case& c : cases) {
        // The recorder and the fake are made anew for each case, so a count of one message means
        // one from this case.
        RecordingMessages shown;
        FakeMidi midi;
        midi.result = c.code;
        QuietMidi = 0;
        SendMidiShortMsg(0x80, 60, 0);
        EXPECT_EQ(MidiResult, c.code);
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_EQ(shown.shown[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(shown.shown[0].title, QStringLiteral("Send MIDI"));
        EXPECT_EQ(shown.shown[0].icon, MessageIcon::Exclamation);
        EXPECT_EQ(shown.shown[0].helpContext, 97);

        // Quiet mode holds back only the message. The result code is still stored, so a caller can
        // look at it, and the count stays at the one message from before.
        QuietMidi = -1;
        SendMidiShortMsg(0x80, 60, 0);
        EXPECT_EQ(MidiResult, c.code);
        EXPECT_EQ(shown.shown.size(), 1u);
        // QuietMidi is a global; left at -1 it would silence the messages that later checks count.
        QuietMidi = 0;
    }
}

TEST(SendMidiShortMsg, GoesOutOnTheMidiOutputLayer) {
    TestFolder folder;
    const std::string recording = folder.file(QStringLiteral("midi.txt")).toStdString();
    // The recording has to be in place before the device is opened, so that the open and the sends
    // go to it.
    nw::midiout::use_recording_fake(recording);
    RecordingMessages shown;
    Long handle = 0;
    ASSERT_EQ(MidiOutOpen(handle, -1), 0);
    EXPECT_NE(handle, 0);
    // SendMidiShortMsg takes no handle, so the opened one must be stored in the global first.
    MidiOutHandle = handle;
    SendMidiShortMsg(0x91, 64, 100);
    EXPECT_EQ(MidiResult, 0);
    EXPECT_EQ(MidiOutClose(handle), 0);
    SendMidiShortMsg(0x91, 64, 0); // the handle is closed now
    // 5 is the code for an invalid handle from the table above; MidiOutHandle still holds the old
    // number after the close.
    EXPECT_EQ(MidiResult, 5);
    EXPECT_EQ(shown.shown.size(), 1u);
    nw::midiout::use_recording_fake("");

    bool sent = false;
    // Each short message overwrites the verdict, so the last one recorded decides. The message
    // sent after the close must therefore not appear in the recording, as its last byte is 0 and
    // not 100.
    for (const auto& call : nw::midiout::read_recording(recording))
        if (call.kind == "short") sent = call.bytes == std::vector<std::uint8_t>{0x91, 64, 100};
    EXPECT_TRUE(sent);
}

TEST(UseSoundfont, ChosenSoundfontReachesTheSynthesizerAndABadOneIsToldOnce) {
    // The synthesizer reads its settings from the environment, so both variables are set before
    // the first open; offline output spares the test a sound device.
    setenv("NOTEWRIGHTER_SYNTH_OUTPUT", "offline", 1);
    setenv("NOTEWRIGHTER_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 1); // the default here
    TestFolder folder;
    // The name holds a space and a letter outside ASCII, so it also tests how the path is passed
    // on. Being a link, it differs from the default's name, which lets the check below tell the
    // two apart although the sound data is the same.
    const QString chosen = folder.file(QStringLiteral("Piano ä.sf2"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"), chosen));
    RecordingMessages shown;
    UseSoundfont(chosen);
    Long handle = 0;
    ASSERT_EQ(MidiOutOpen(handle, 0), 0);
    EXPECT_EQ(QString::fromStdString(nw::midiout::loaded_soundfont()), chosen);
    EXPECT_TRUE(shown.shown.empty());
    MidiOutClose(handle);

    const QString missing = folder.file(QStringLiteral("gone.sf2"));
    UseSoundfont(missing);
    // A soundfont that cannot be loaded must not make the open fail; the user gets sound and one
    // message naming the missing file.
    ASSERT_EQ(MidiOutOpen(handle, 0), 0) << "the default soundfont stands in";
    MidiOutClose(handle);
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_TRUE(shown.shown[0].text.contains(missing)) << shown.shown[0].text.toStdString();
    EXPECT_EQ(shown.shown[0].icon, MessageIcon::Exclamation);
    // Opening again with the same bad setting has to stay quiet, otherwise each preview would
    // bring the message back.
    ASSERT_EQ(MidiOutOpen(handle, 0), 0);
    MidiOutClose(handle);
    EXPECT_EQ(shown.shown.size(), 1u) << "told once";

    // The choice and the variable outlast the test within the process, so both are taken back.
    UseSoundfont(QString());
    unsetenv("NOTEWRIGHTER_SOUNDFONT");
}

// A soundfont setting that names a FIFO gives way to the default at the first
// preview, with the soundfont message, instead of freezing the window. The
// preview opens in a child process, where an open that waits ends by the alarm.
TEST(UseSoundfont, AFifoGivesWayToTheDefaultWithoutWaiting) {
    TestFolder folder;
    const QString fifo = folder.file(QStringLiteral("pipe.sf2"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Waiting output is written before the fork, so the child does not inherit a copy of it that
    // could be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(120); // only ever reached by an open that waits for a writer
        setenv("NOTEWRIGHTER_SYNTH_OUTPUT", "offline", 1);
        setenv("NOTEWRIGHTER_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 1);
        RecordingMessages shown;
        UseSoundfont(fifo);
        Long handle = 0;
        // The child leaves by _Exit each time. That skips destructors and the rest of the test
        // runner, so the temporary folder and the remaining tests stay with the parent. Its checks
        // come back as exit codes, since a failed expectation in the child would not reach the
        // parent.
        if (MidiOutOpen(handle, 0) != 0) std::_Exit(1);
        if (shown.shown.size() != 1) std::_Exit(2);
        const QString expected =
            QStringLiteral("The soundfont ") + fifo +
            QStringLiteral(" cannot be loaded (it is not a regular file (a FIFO)); the built-in "
                           "synthesizer uses /usr/share/sounds/sf2/TimGM6mb.sf2 instead.");
        const bool told = shown.shown[0].text == expected &&
                          shown.shown[0].title == QStringLiteral("Soundfont") &&
                          shown.shown[0].icon == MessageIcon::Exclamation;
        std::_Exit(told ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by the alarm signal has not exited normally, so a waiting open shows up here
    // and not as a wrong exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "the preview waited on the FIFO";
    // 0: the message; 1: no device; 2: no message or more; 3: another message.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Master MIDI files --------------------------------------------------------------

namespace {

// Writes the highest byte first, as MIDI files store their numbers. With width 4 the shifts are
// 24, 16, 8 and 0, so 6 becomes 00 00 00 06; with width 2, 96 becomes 00 60.
QByteArray bigEndian(quint32 v, int width) {
    QByteArray b;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        b.append(static_cast<char>((v >> shift) & 0xFF));
    return b;
}
QByteArray be16(int v) {
    return bigEndian(static_cast<quint32>(v), 2);
}
QByteArray be32(quint32 v) {
    return bigEndian(v, 4);
}

// The length field is 6 because three numbers of two bytes follow.
QByteArray header(int format, int tracks, int division) {
    return QByteArray("MThd") + be32(6) + be16(format) + be16(tracks) + be16(division);
}
// The length is always the true one, so tests that need a false length put the chunk together by
// hand.
QByteArray track(const QByteArray& events) {
    return QByteArray("MTrk") + be32(quint32(events.size())) + events;
}
// Taking ints allows values such as 0xFF in the braces, which would be a narrowing error in a list
// of signed chars.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}
// A delta time of 0, then the end-of-track meta event with no data.
const QByteArray endOfTrack = bytes({0, 0xFF, 0x2F, 0});

} // namespace

// Holds the folder and the message recorder for the whole test. The scan returns only whether the
// file was accepted, -1 or 0; the channels it found are read from global tables through the
// helpers here.
class MasterFile : public ::testing::Test {
  protected:
    Flag scan(const QByteArray& data) {
        // The name is the same for each call, so a later scan replaces the file of the one before.
        const QString file = folder.file(QStringLiteral("master.mid"));
        coretest::writeFile(file, data);
        return ScanMasterFile(file);
    }
    std::vector<int> usedChannels() const {
        std::vector<int> used;
        // The tables are indexed by channel number from 1 to 16, so slot 0 is not looked at. A
        // used channel is marked -1, not 1.
        for (int c = 1; c <= 16; ++c)
            if (MasterChannelUsed[static_cast<std::size_t>(c)] == -1) used.push_back(c);
        return used;
    }
    Long program(int channel) const { return MasterChannelProgram[static_cast<std::size_t>(channel)]; }

    TestFolder folder;
    RecordingMessages shown;
};

TEST_F(MasterFile, RefusesFilesThatCannotBeJoined) {
    struct Case {
        QByteArray data;
        const char* message;
    };
    // The cases fail at different depths: a wrong or cut file mark, a format above 1, and a
    // division with its top bit set, which marks SMPTE time. The last two have a sound track, so
    // only the header can be the reason.
    const Case cases[] = {
        {QByteArray("RIFF") + QByteArray(30, 0), "Master file is not a valid MIDI file."},
        {QByteArray("MTh"), "Master file is not a valid MIDI file."},
        {header(2, 1, 96) + track(bytes({0, 0x90, 60, 100}) + endOfTrack),
         "Only format 0 or format 1 MIDI files accepted."},
        {header(1, 1, 0xE728) + track(bytes({0, 0x90, 60, 100}) + endOfTrack), "SMPTE format not supported."},
    };
    for (const Case& c : cases) {
        shown.shown.clear();
        // All channels are marked as used beforehand. Finding none afterwards proves that a
        // refused file clears the table instead of leaving the marks of an earlier one.
        MasterChannelUsed.fill(-1);
        EXPECT_EQ(scan(c.data), 0);
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_EQ(shown.shown[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(shown.shown[0].title, QStringLiteral("Master File Error"));
        EXPECT_EQ(shown.shown[0].helpContext, 172);
        EXPECT_TRUE(usedChannels().empty());
    }
}

TEST_F(MasterFile, AFifoIsRefusedWithoutBlocking) {
    const QString fifo = folder.file(QStringLiteral("master.mid"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The scan is called directly, because the scan helper would first try to write its data into
    // the FIFO.
    EXPECT_EQ(ScanMasterFile(fifo), 0);
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("Unable to open the master file '%1': it is not a regular "
                                                  "file (a FIFO).")
                                       .arg(fifo));
}

TEST_F(MasterFile, EmptyNameIsRefusedSilentlyAndMissingFileIsReported) {
    // An empty name and a missing file both give 0; only the missing file brings a message, so the
    // return value alone does not tell whether the user was informed.
    EXPECT_EQ(ScanMasterFile(QString()), 0);
    EXPECT_TRUE(shown.shown.empty());
    EXPECT_EQ(ScanMasterFile(folder.file(QStringLiteral("none.mid"))), 0);
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].title, QStringLiteral("Master File Error"));
    EXPECT_TRUE(shown.shown[0].text.contains(QStringLiteral("none.mid")));
}

TEST_F(MasterFile, MarksChannelsAndFirstProgramsOfEveryTrack) {
    // The low four bits of a status byte plus one give the channel, so 0xC2 is channel 3 and 0xD4
    // channel 5. The events have different lengths on purpose: a wrong length for the system
    // exclusive, the track name, the running status or the channel pressure would put the reader
    // out of step for all that follows.
    QByteArray first = bytes({0, 0xF0, 3,    0x43, 0x10, 0xF7,    // system exclusive: no channel
                              0, 0xFF, 0x03, 2,    'P',  'n',     // track name
                              0, 0xC2, 5,                         // program 5 on channel 3
                              0, 0x92, 60,   100,  10,   64,   0, // note on, then running status
                              0, 0xC2, 9,                         // a later program stays out
                              0, 0xD4, 30})                       // channel pressure, one data byte
                       + endOfTrack;
    // A controller on channel 10 and a pitch bend on channel 1: a channel counts as used without
    // any note.
    QByteArray second = bytes({0, 0xB9, 7, 100, 0, 0xE0, 0, 64}) + endOfTrack;
    EXPECT_EQ(scan(header(1, 2, 96) + track(first) + track(second)), -1);
    EXPECT_EQ(usedChannels(), (std::vector<int>{1, 3, 5, 10}));
    // The first program of a channel is kept, so the later 9 does not replace 5. Channels that are
    // used but never choose a program show -1.
    EXPECT_EQ(program(3), 5);
    EXPECT_EQ(program(1), -1);
    EXPECT_EQ(program(10), -1);
    EXPECT_TRUE(shown.shown.empty());
}

TEST_F(MasterFile, FollowsChunkLengthsAndStaysInsideTheFile) {
    // An unknown chunk is passed over; a track without its end-of-track event
    // ends at its chunk length, so the next track is still read.
    QByteArray alien = QByteArray("XFIH") + be32(4) + bytes({0x90, 1, 2, 3});
    QByteArray noEnd = track(bytes({0, 0x91, 60, 100}));
    QByteArray last = track(bytes({0, 0x93, 60, 100}) + endOfTrack);
    EXPECT_EQ(scan(header(1, 2, 96) + alien + noEnd + last), -1);
    // Channel 1 would appear here if the unknown chunk were read as events, since its data begins
    // with 0x90. Channel 4 shows that the reader found the second track right behind the one
    // without an end.
    EXPECT_EQ(usedChannels(), (std::vector<int>{2, 4}));

    // Lengths that run past the end, a cut file, a meta length of 2^28 and a
    // track count larger than the file holds.
    const QByteArray damaged[] = {
        header(1, 3, 96) + QByteArray("MTrk") + be32(0xFFFFFFFF) + bytes({0, 0x95, 60}),
        header(0, 1, 96) + track(bytes({0, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'x'})),
        header(0, 200, 96) + track(bytes({0, 0x96, 60, 100}) + endOfTrack),
        header(0, 1, 96) + track(bytes({0, 60, 100})),             // running status with nothing to run on
        header(0, 1, 96) + track(bytes({0xFF, 0xFF, 0xFF, 0xFF})), // an endless delta time
        QByteArray("MThd") + be32(0x7FFFFFF0) + be16(0) + be16(1) + be16(96),
    };
    // Damage after a valid header does not refuse the file: the scan ends quietly with -1 and no
    // message. Which channels it found on the way is not checked. A length of 0xFFFFFFFF added to
    // a position in 32 bits would wrap round to one byte earlier, so it has to be limited by what
    // the file still holds.
    for (const QByteArray& data : damaged)
        EXPECT_EQ(scan(data), -1);
    EXPECT_TRUE(shown.shown.empty());
}
