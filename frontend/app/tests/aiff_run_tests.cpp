// The program's unattended run on AIFF files the AIFF library alone would
// refuse: a comment longer than its text buffer, under a long full name.
#include "testing/conversion_test_support.h"

#include "core/global_state.h"
#include "core/project_file.h"
#include "nw_edition.h"
#include "test_audio.h"
#include "wav_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

namespace {

// Runs the built front end as a child process on AIFF files and judges it by the MIDI bytes it
// leaves behind. The fixture takes the program's folder from NW_BIN_DIR and gives the run its own
// runtime folder. A plain file is converted first as the reference; the same audio is then
// converted with a long comment chunk, under a deep path, and with both, and each result must
// equal the reference.
class AiffUnattendedRun : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        runtime_ = UseOwnRuntimeFolder();
        binDir_ = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
        // A fatal failure in SetUp makes the test framework skip the test body, so no program is
        // started from an empty path.
        ASSERT_FALSE(binDir_.isEmpty());
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }

    // Converts the project of this one AIFF file as a script would, with no
    // display, and returns the MIDI file's bytes.
    QByteArray ConvertUnattended(const QString& audio) {
        UseProject({audio});
        // The project stands beside its audio and the MIDI file is looked for there as tune.mid,
        // so the audio must be named tune too.
        Global::ProjectFile = QFileInfo(audio).path() + QStringLiteral("/tune.npr");
        EXPECT_TRUE(Global::SaveProfile(false));
        const QString log = Root() + QStringLiteral("log.txt");
        // Every run uses this same log path; removing it leaves only the lines of the run about to
        // start.
        QFile::remove(log);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env.insert(QStringLiteral("HOME"), Root());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Root() + QStringLiteral("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Root() + QStringLiteral("data"));
        // Display settings inherited from the test's environment would hide a program that needs a
        // display.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        program.start(binDir_ + QStringLiteral("/" NW_FRONTEND_NAME),
                      {QStringLiteral("/prf=") + Global::ProjectFile, QStringLiteral("/log=") + log});
        EXPECT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_TRUE(ReadText(log).contains(Global::ProjectFile + QStringLiteral("  Completed successfully.")))
            << ReadText(log).toStdString();
        QFile midi(QFileInfo(audio).path() + QStringLiteral("/tune.mid"));
        // A value-returning function cannot use ASSERT, so a missing file is recorded as a failure
        // and empty bytes are returned.
        EXPECT_TRUE(midi.open(QIODevice::ReadOnly)) << midi.fileName().toStdString();
        return midi.readAll();
    }

    QString runtime_;
    QString binDir_;
};

// The AIFF bytes with a text chunk put before every other chunk, as FFmpeg
// writes a comment.
QByteArray WithTextChunk(QByteArray aiff, const char* id, int length) {
    QByteArray chunk(id, 4);
    // The size is big-endian: 9000 is 0x2328, written as 00 00 23 28.
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char((length >> shift) & 0xFF));
    // Chunks keep even lengths: an odd text gets one pad byte, which the size field does not
    // count.
    chunk.append(QByteArray(length + (length & 1), 'a'));
    // Offset 12 is just past the FORM id, its size and the form type.
    aiff.insert(12, chunk);
    // The FORM size covers all that follows its first 8 bytes, so 9000 bytes of text add 9008 with
    // the chunk's header.
    const quint32 form = qFromBigEndian<quint32>(aiff.constData() + 4) + quint32(chunk.size());
    qToBigEndian(form, aiff.data() + 4);
    return aiff;
}

} // namespace

TEST_F(AiffUnattendedRun, ALongCommentOrALongNameGivesThePlainFilesMidi) {
    constexpr int kRate = 22050;
    nw::testsupport::Signal tune;
    for (int note : {57, 60, 64, 67, 65, 62})
        tune = nw::testsupport::concat(
            tune, nw::testsupport::plucked_note(nw::testsupport::note_frequency(note), 0.4, kRate));
    QDir().mkpath(Root() + QStringLiteral("plain"));
    const QString plainAudio = Root() + QStringLiteral("plain/tune.aiff");
    ASSERT_EQ(nw::decoders::testaudio::write_sndfile(plainAudio.toStdString(), tune, kRate,
                                                     nw::decoders::testaudio::SndFormat::Int32Aiff),
              "");
    QFile plainFile(plainAudio);
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    const QByteArray plainBytes = plainFile.readAll();
    const QByteArray plain = ConvertUnattended(plainAudio);
    // Equality with the reference would prove little if the reference held no notes.
    ASSERT_TRUE(HoldsNotes(Root() + QStringLiteral("plain/tune.mid")));

    struct Case {
        const char* name;
        QString folder;
        int comment; // bytes of the ANNO chunk, 0 for none
    };
    QString deep = Root() + QStringLiteral("deep");
    // Each step adds 201 characters, passing 1,024 while every folder name stays within the usual
    // 255-byte limit.
    while (deep.size() < 1100)
        deep += QStringLiteral("/") + QString(200, QLatin1Char('d'));
    const Case cases[] = {
        {"a comment of 9,000 bytes", Root() + QStringLiteral("comment"), 9000},
        {"a full name of over 1,024 bytes", deep, 0},
        {"both", deep + QStringLiteral("/both"), 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(c.folder));
        const QString audio = c.folder + QStringLiteral("/tune.aiff");
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.comment ? WithTextChunk(plainBytes, "ANNO", c.comment) : plainBytes);
        file.close();
        EXPECT_EQ(ConvertUnattended(audio), plain);
    }
}
