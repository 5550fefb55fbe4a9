// The master MIDI file: channels and instruments, the first tempo, meter
// and key, untrusted files, and what the recorder hands over.
#include "recorder_test_support.h"

#include "media/recorder/master_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>

using namespace media;
using namespace media::recorder;
using namespace recordertest;

namespace {

// Checks what ReadMasterFile and ReadMasterMeta make of small MIDI files built byte by byte in a
// temporary folder. The fixture supplies the instrument list that names are looked up in, and
// collects message boxes in `shown`, so a test can tell a reported refusal from a silent one.
// ReadMasterFile gives the list lines and the key's name, while ReadMasterMeta works on bytes in
// memory and needs no file.
class MasterFile : public ::testing::Test {
  protected:
    // The list holds programs 0, 1 and 40, so a program such as 77 has no name to find. Its lines
    // end partly in CRLF and partly in LF, and both endings must leave a clean name.
    MasterFile() {
        Global::ExePath = folder.path();
        coretest::writeFile(folder.file(QStringLiteral("filter.txt")),
                            "0 - Acoustic Grand Piano,21,108,10\r\n1 - Bright Acoustic Piano,21,108,10\n"
                            "40 - Violin,55,103,4\n");
    }
    // The path is the same on every call, so a second Write replaces the first file. Read a view
    // before writing the next one.
    QString Write(const QByteArray& data) {
        const QString path = folder.file(QStringLiteral("master.mid"));
        coretest::writeFile(path, data);
        return path;
    }
    coretest::TestFolder folder;
    coretest::RecordingMessages shown;
};

} // namespace

TEST_F(MasterFile, ListsChannelsOneAndTenAndReadsTempoMeterAndKey) {
    // 500000 is microseconds per quarter note: 60,000,000 / 500,000 = 120 beats a minute. The
    // meter's 2 is a power of two, so 3 and 2 mean 3/4, and -3 with mode 1 is three flats, minor.
    const MasterFileView view = ReadMasterFile(Write(MasterFixture(500000, 3, 2, -3, 1)), folder.path());
    ASSERT_TRUE(view.valid);
    ASSERT_EQ(view.channelLines.size(), 16);
    EXPECT_EQ(view.channelLines[0], QStringLiteral("1: Acoustic Grand Piano"));
    EXPECT_EQ(view.channelLines[1], QStringLiteral("2: <available>"));
    EXPECT_EQ(view.channelLines[9], QStringLiteral("10: <USED - instrument unknown>"));
    EXPECT_EQ(view.channelLines[15], QStringLiteral("16: <available>"));
    EXPECT_FLOAT_EQ(*view.meta.tempo, 120);
    EXPECT_EQ(*view.meta.numerator, 3);
    EXPECT_EQ(*view.meta.denominator, 2);
    EXPECT_EQ(*view.meta.keySignature, -3);
    EXPECT_EQ(*view.meta.mode, 1);
    EXPECT_EQ(view.keyName, QStringLiteral("C minor (3 flats)"));

    const MasterFileView drums =
        ReadMasterFile(Write(MasterFixture(600000, 4, 2, 1, 0, true)), folder.path());
    EXPECT_EQ(drums.channelLines[9], QStringLiteral("10: PERCUSSION"));
    EXPECT_FLOAT_EQ(*drums.meta.tempo, 100);
    EXPECT_EQ(drums.keyName, QStringLiteral("G major (1 sharp)"));
}

TEST_F(MasterFile, ProgramMissingFromTheInstrumentListIsUnknown) {
    // The low half of a status byte counts channels from 0: 0xC1 and 0x91 are channel 2, 0xC2 and
    // 0x92 channel 3. Program 77 is off the list and 40 is the violin, so both outcomes come from
    // one track.
    const QByteArray music =
        Bytes({0, 0xC1, 77, 0, 0x91, 60, 100, 0, 0xC2, 40, 0, 0x92, 64, 90}) + EndOfTrack();
    const MasterFileView view = ReadMasterFile(Write(SmfHeader(0, 1) + SmfTrack(music)), folder.path());
    EXPECT_EQ(view.channelLines[1], QStringLiteral("2: <USED> (instrument unknown)"));
    EXPECT_EQ(view.channelLines[2], QStringLiteral("3: Violin"));
    EXPECT_FALSE(view.meta.tempo);
    EXPECT_TRUE(view.keyName.isEmpty());
}

TEST_F(MasterFile, FirstValidEventOfEachKindCountsAndValuesOffTheListsArePassedOver) {
    // The sentinel for "no key" is 99 because 0 is a valid key signature, C major. A tempo or
    // numerator of 0 can't be valid, so 0 serves there.
    struct Case {
        const char* name;
        QByteArray events;
        float tempo; // 0: none
        int numerator;
        int key; // 99: none
    };
    // 0x075300 is 480,000 microseconds, which gives 125 beats a minute, and 0x07A120 is 500,000,
    // which gives 120. The two differ so that the result shows which event was taken.
    const QByteArray tempo480 = Bytes({0, 0xFF, 0x51, 3, 0x07, 0x53, 0x00});
    const QByteArray tempo500 = Bytes({0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20});
    // A meter is refused as a whole when either half is off the lists: 0 fails as numerator, 9 as
    // power of two. A refused event doesn't use up its kind, so 6/8 after the bad 120 still
    // counts. Keys run from -7 to 7, so 8 and 0xF8 (-8) fail, and 2 fails through its mode 3.
    const Case cases[] = {
        {"second tempo ignored", tempo480 + tempo500, 125, 0, 99},
        {"tempo 0 ignored", Bytes({0, 0xFF, 0x51, 3, 0, 0, 0}) + tempo500, 120, 0, 99},
        {"meter off the lists", Bytes({0, 0xFF, 0x58, 4, 0, 2, 24, 8, 0, 0xFF, 0x58, 4, 5, 9, 24, 8}), 0, 0,
         99},
        {"meter after a bad one", Bytes({0, 0xFF, 0x58, 4, 120, 2, 24, 8, 0, 0xFF, 0x58, 4, 6, 3, 24, 8}), 0,
         6, 99},
        {"key off the list",
         Bytes({0, 0xFF, 0x59, 2, 8, 0, 0, 0xFF, 0x59, 2, 0xF8, 0, 0, 0xFF, 0x59, 2, 2, 3}), 0, 0, 99},
        {"pattern inside a text event is no event",
         Bytes({0, 0xFF, 0x01, 7, 0xFF, 0x51, 3, 0x07, 0x53, 0x00, 0}), 0, 0, 99},
        {"wrong length", Bytes({0, 0xFF, 0x51, 2, 0x07, 0x53}), 0, 0, 99},
    };
    for (const Case& c : cases) {
        const MasterMeta meta = ReadMasterMeta(SmfHeader(0, 1) + SmfTrack(c.events + EndOfTrack()));
        EXPECT_EQ(meta.tempo.value_or(0), c.tempo) << c.name;
        EXPECT_EQ(meta.numerator.value_or(0), c.numerator) << c.name;
        EXPECT_EQ(meta.keySignature.value_or(99), c.key) << c.name;
    }
}

TEST_F(MasterFile, LengthsThatPassTheEndOfTheFileReadNothingOutside) {
    const QByteArray whole = MasterFixture(500000, 3, 2, -3, 1);
    // Every cut of the file, and lengths that claim more than the file holds.
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        (void)ReadMasterMeta(whole.left(cut));
    // The track claims 2,147,483,647 bytes and the tempo event 33,554,431, though the data ends
    // right there. Both lengths must be held against the bytes present before anything is read.
    QByteArray huge = SmfHeader(0, 1) + QByteArray("MTrk") + Bytes({0x7F, 0xFF, 0xFF, 0xFF}) +
                      Bytes({0, 0xFF, 0x51, 0x8F, 0xFF, 0xFF, 0x7F});
    EXPECT_FALSE(ReadMasterMeta(huge).tempo);
    // This header length is 4,294,967,280 unsigned but -16 as a signed 32-bit number, so a
    // careless sum would step backwards instead of past the end.
    QByteArray bigHeader = QByteArray("MThd") + Bytes({0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 1, 0, 96});
    EXPECT_FALSE(ReadMasterMeta(bigHeader).tempo);
    // A meta event cut short inside its data is not taken.
    EXPECT_FALSE(ReadMasterMeta(SmfHeader(0, 1) + SmfTrack(Bytes({0, 0xFF, 0x51, 3, 0x07}))).tempo);
}

TEST_F(MasterFile, RefusedFileShowsNeitherChannelsNorKey) {
    const MasterFileView view = ReadMasterFile(Write(QByteArray("RIFF....WAVE")), folder.path());
    EXPECT_FALSE(view.valid);
    EXPECT_TRUE(view.channelLines.isEmpty());
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].title, QStringLiteral("Master File Error"));
    // An empty path means no master file was chosen: the view is invalid, but the message count
    // stays at 1.
    EXPECT_FALSE(ReadMasterFile(QString(), folder.path()).valid);
    EXPECT_EQ(shown.shown.size(), 1u);
}

TEST_F(MasterFile, AFifoIsRefusedWithoutBlocking) {
    const QString fifo = folder.file(QStringLiteral("pipe.mid"));
    // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain
    // open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const MasterFileView view = ReadMasterFile(fifo, folder.path());
    EXPECT_FALSE(view.valid);
    EXPECT_TRUE(view.channelLines.isEmpty());
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_TRUE(shown.shown[0].text.contains(QStringLiteral("(a FIFO)")));
}

TEST_F(MasterFile, UnreadableInstrumentListNamesNoInstrument) {
    // Global::ExePath still points to a folder with a good list. Program 0 stays unnamed because
    // the folder argument decides where the list is read.
    const MasterFileView view =
        ReadMasterFile(Write(MasterFixture(500000, 4, 2, 0, 0)), folder.file("none/"));
    EXPECT_EQ(view.channelLines[0], QStringLiteral("1: <USED> (instrument unknown)"));
}
