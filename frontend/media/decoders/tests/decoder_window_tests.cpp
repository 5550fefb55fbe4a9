/*
 * Drives the four decoder windows through whole decodes and checks what a caller sees afterwards:
 * AudioReady, the decoded WAV file, the messages and any files left behind. The fixture points the
 * global paths at a temporary folder and records messages; most MP3 tests put a shell script in
 * the decoder's place, and the stream decoder windows can be fed progress and error reports by
 * hand. The source path travels through a global, so it is set before a window that decodes is
 * loaded. Windows may finish from timers, processes or queued reports, so tests wait on Finished()
 * while events keep running.
 */
#include "core/audio_file_types.h"
#include "core/global_state.h"
#include "forms/registry.h"
#include "media/decoders/decoder_rules.h"
#include "media/decoders/frm_decoders.h"
#include "toolkit/fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

using namespace media;

namespace {

const QString kData = NW_DECODER_TEST_DATA;

class DecoderWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nw::TestApplication();
        ASSERT_TRUE(temp_.isValid());
        // File names are appended to TempDir directly, as in TempDir + "~stat.txt", so the closing
        // slash belongs to the value.
        Global::TempDir = temp_.path() + "/";
        Global::AudioDir = Global::TempDir;
        Global::DecodedWaveFile = Global::TempDir + "~temp.wav";
        Global::AudioReady = 0;
        // The registry is shared by the tests, so it is reset before and after each one to keep
        // one test's bindings out of the next.
        forms::Forms().Reset();
    }
    void TearDown() override { forms::Forms().Reset(); }

    // The decoder windows bound as the program binds them; the MP3 window runs `mp3Program`.
    static void BindDecoders(const QString& mp3Program) {
        // The path is captured by value because the factory runs when the form is first needed,
        // after BindDecoders has returned.
        forms::Forms().Bind<forms::frmMP3>(
            [mp3Program](QWidget* owner) { return new frmMP3(owner, mp3Program); });
        forms::Forms().Bind<forms::frmWMA>([](QWidget* owner) { return new frmWMA(owner); });
        forms::Forms().Bind<forms::frmAAC>([](QWidget* owner) { return new frmAAC(owner); });
        forms::Forms().Bind<forms::frmAIFF>([](QWidget* owner) { return new frmAIFF(owner); });
    }

    // What the decoders' callers do: show the window of the file's kind
    // modally, release it, and read AudioReady.
    template <class I> static int ShowAndRelease() {
        forms::Forms().Show<I>();
        forms::Forms().Release<I>();
        // The result lives in a global, so it can still be read after the window has been
        // released.
        return Global::AudioReady;
    }
    static int Decode() {
        switch (Global::AudioFileTypeOf(Global::SourceAudioFile)) {
        case Global::AudioFileType::MP3:
            return ShowAndRelease<forms::frmMP3>();
        case Global::AudioFileType::WMA:
            return ShowAndRelease<forms::frmWMA>();
        case Global::AudioFileType::AAC:
            return ShowAndRelease<forms::frmAAC>();
        case Global::AudioFileType::AIFF:
            return ShowAndRelease<forms::frmAIFF>();
        default:
            // The same value as a failed decode, but without showing a window.
            return 0;
        }
    }

    // A stand-in decoder program: a script whose body gets the three arguments as $1 $2 $3.
    QString FakeDecoder(const QString& body) {
        // The name is fixed, so a second call in the same test replaces the earlier script.
        const QString path = temp_.path() + "/fake-mp3towav";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Closed before it is made executable, so the whole script is written and no write handle
        // is left open when it is run.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Long enough for a loaded machine: only a hang runs out.
    static bool WaitFinished(DecoderWindow& w, int ms = 60000) {
        // qWaitFor keeps handling events while it waits; a plain sleep would hold up the timers
        // and queued reports that finish the window. It returns as soon as the condition holds.
        return QTest::qWaitFor([&] { return w.Finished(); }, ms);
    }

    QTemporaryDir temp_;
    nw::ScriptedMessages messages_;
};

// Returns the size of the sound data, or -1 if the file cannot be read or is not laid out as
// expected. The offsets hold for the plain 44-byte header: format code at 20, bits per sample at
// 34, "data" at 36. A file with further chunks before its data therefore gives -1.
qint64 WavDataBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray header = f.read(44);
    if (header.size() < 44 || header.mid(0, 4) != "RIFF" || header.mid(36, 4) != "data") return -1;
    if (header[20] != 1 || header[34] != 16) return -1; // plain 16-bit PCM
    return f.size() - 44;
}

} // namespace

TEST_F(DecoderWindowTest, EveryFormatDecodesThroughTheContract) {
    // The test program does not sit beside the decoder program, as the front end does.
    BindDecoders(qEnvironmentVariable("NW_BIN_DIR") + "/mp3towav");
    nw::ScriptedModalWindows modal;
    for (const char* name : {"frmMP3", "frmWMA", "frmAAC", "frmAIFF"})
        modal.On(name, [](QDialog& w) {
            // Keeps the modal call open until the decode has ended. The cast is to a reference, so
            // a window of another type throws instead of passing unnoticed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<DecoderWindow&>(w).Finished(); }, 60000));
            return w.result();
        });
    for (const char* file : {"tone440_22050_mono.mp3", "tone440_22050_mono.wma", "tone440_22050_mono.aac",
                             "tone440_22050_mono_16.aiff"}) {
        SCOPED_TRACE(file);
        // Without this the WAV file of the previous format could satisfy the size check below.
        QFile::remove(Global::DecodedWaveFile);
        Global::SourceAudioFile = kData + "/" + QString(file);
        EXPECT_EQ(Decode(), -1);
        // At 16 bits, mono and 22050 Hz, 10000 bytes are about 0.23 seconds of sound, so a bare
        // header or a nearly empty file does not pass.
        EXPECT_GT(WavDataBytes(Global::DecodedWaveFile), 10000);
    }
    // The order shows that each source file opened the window of its own kind.
    EXPECT_EQ(modal.Shown(), QStringList({"frmMP3", "frmWMA", "frmAAC", "frmAIFF"}));
    EXPECT_TRUE(messages_.Shown().empty());
    EXPECT_FALSE(QFileInfo::exists(Global::TempDir + "~stat.txt"));
}

TEST_F(DecoderWindowTest, Mp3WaitsForDoneAfterSeveralPolls) {
    // The script reports progress, sleeps across more than one 500 ms poll, creates an empty
    // output file and only then writes its final word. "all done" also shows that the word may be
    // in lower case and need not start the line.
    const QString program =
        FakeDecoder("echo 'Decoding 10%' > \"$3\"; sleep 1.2; : > \"$2\"; echo 'all done' > \"$3\"");
    Global::SourceAudioFile = "/music/My Song.mp3";
    frmMP3 w(nullptr, program);
    w.Load();
    ASSERT_FALSE(w.Finished());
    ASSERT_TRUE(WaitFinished(w));
    EXPECT_EQ(Global::AudioReady, -1);
    EXPECT_TRUE(messages_.Shown().empty());
    EXPECT_FALSE(QFileInfo::exists(w.StatusFile()));
}

TEST_F(DecoderWindowTest, Mp3ArgumentsArriveWhole) {
    const QString log = temp_.path() + "/args";
    // The script logs the argument count, the source and the output, one per line. Blanks or
    // quotes handled by a shell on the way would change the count or the text.
    const QString program =
        FakeDecoder("printf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + log + "'; echo DONE > \"$3\"");
    Global::SourceAudioFile = "/music/with blanks \"and quotes\"/a b.mp3";
    frmMP3 w(nullptr, program);
    w.Load();
    ASSERT_TRUE(WaitFinished(w));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              "3\n" + Global::SourceAudioFile + "\n" + Global::DecodedWaveFile + "\n");
}

TEST_F(DecoderWindowTest, Mp3ErrorLineIsShownFromSixCharactersBefore) {
    // "ERROR" is at index 11, so the text shown starts at index 5, inside "decode". The sleep
    // keeps the process alive, so the failure must come from the status line and not from the
    // process ending.
    const QString program = FakeDecoder("echo 'MP3 decode ERROR: no frames' > \"$3\"; sleep 5");
    Global::SourceAudioFile = "/music/a.mp3";
    frmMP3 w(nullptr, program);
    w.Load();
    ASSERT_TRUE(WaitFinished(w));
    EXPECT_EQ(Global::AudioReady, 0);
    ASSERT_EQ(messages_.Shown().size(), 1u);
    EXPECT_EQ(messages_.Shown()[0].text, "ecode ERROR: no frames");
    EXPECT_EQ(messages_.Shown()[0].title, "Decode Error");
    EXPECT_EQ(messages_.Shown()[0].helpContext, 170);
}

TEST_F(DecoderWindowTest, Mp3DecoderThatEndsWithoutAWordHasFailed) {
    // The first script writes no status file and the second stops at a progress line. Exit code 0
    // does not help the first: only a final word in the status file counts as success.
    for (const QString& body : {QString("exit 0"), QString("echo 'Decoding 50%' > \"$3\"; exit 1")}) {
        SCOPED_TRACE(body.toStdString());
        // Both rounds share one recorder, and each expects exactly one message.
        messages_.Clear();
        const QString program = FakeDecoder(body);
        Global::SourceAudioFile = "/music/a.mp3";
        frmMP3 w(nullptr, program);
        w.Load();
        ASSERT_TRUE(WaitFinished(w));
        EXPECT_EQ(Global::AudioReady, 0);
        ASSERT_EQ(messages_.Shown().size(), 1u);
        EXPECT_EQ(messages_.Shown()[0].text, "Unable to run decoder: Decoder failure.");
        EXPECT_EQ(messages_.Shown()[0].title, "Converter");
        EXPECT_EQ(messages_.Shown()[0].helpContext, 169);
    }
}

TEST_F(DecoderWindowTest, Mp3MissingProgramFailsBeforeTheWindowShows) {
    BindDecoders(temp_.path() + "/no-such-decoder");
    Global::SourceAudioFile = "/music/a.mp3";
    nw::ScriptedModalWindows modal;
    EXPECT_EQ(Decode(), 0);
    // The failure is known while the window loads, so the modal step is skipped and the user sees
    // only the message.
    EXPECT_TRUE(modal.Shown().isEmpty());
    ASSERT_EQ(messages_.Shown().size(), 1u);
    EXPECT_EQ(messages_.Shown()[0].text, "Unable to run decoder.");
}

TEST_F(DecoderWindowTest, Mp3CancelEndsTheDecoderAndRemovesWhatItWrote) {
    // An old status saying DONE must not pass for this decode.
    QFile old(Global::TempDir + "~stat.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("DONE\n");
    old.close();
    const QString pidFile = temp_.path() + "/pid";
    // exec turns the shell into sleep under the same process number, so the number in the file
    // belongs to the process that must end. Without exec the check below would follow only the
    // shell.
    const QString program = FakeDecoder("echo $$ > '" + pidFile + "'; : > \"$2\"; exec sleep 30");
    Global::SourceAudioFile = "/music/a.mp3";
    frmMP3 w(nullptr, program);
    w.Load();
    // The decoder has started once it has written its process number.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(pidFile).size() > 0; }, 30000));
    EXPECT_FALSE(w.Finished());
    w.cmdCancel_Click();
    EXPECT_EQ(Global::AudioReady, 0);
    EXPECT_FALSE(QFileInfo::exists(Global::DecodedWaveFile));
    EXPECT_FALSE(QFileInfo::exists(w.StatusFile()));
    QFile pf(pidFile);
    ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
    const pid_t pid = pf.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists. One that has ended but
    // has not been reaped still answers, hence the wait instead of a single check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, 30000));
    EXPECT_TRUE(messages_.Shown().empty());
}

TEST_F(DecoderWindowTest, WmaProgressSequences) {
    {
        frmWMA w(nullptr, StreamDecoderWindow::Decoding::ByHand);
        w.Load();
        // Both values are outside 0 to 100, so they are dropped and do not count as a sign of
        // life: the restart timer goes on and the caption stays.
        w.Decoder_Progress(-1);
        w.Decoder_Progress(150);
        EXPECT_TRUE(w.tmrWMA.isActive());
        EXPECT_EQ(w.lblStatus->text(), "Initializing...");
        // Until the decoder reports, it is restarted every 250 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.StartCount >= 3; }, 30000));
        // Zero is in range, so this first usable report ends the restarts.
        w.Decoder_Progress(0);
        EXPECT_FALSE(w.tmrWMA.isActive());
        w.Decoder_Progress(37.5);
        EXPECT_EQ(w.lblStatus->text(), "38% completed");
        // The bar cuts 37.5 down to 37, while the caption rounds it to 38.
        EXPECT_EQ(w.ProgressBar->value(), 37);
        EXPECT_FALSE(w.Finished());
        w.Decoder_Progress(100);
        EXPECT_TRUE(w.Finished());
        EXPECT_EQ(Global::AudioReady, -1);
    }
    {
        frmWMA w(nullptr, StreamDecoderWindow::Decoding::ByHand);
        w.Load();
        w.Decoder_Error(1023);
        EXPECT_TRUE(w.Finished());
        // The block above left AudioReady at -1, so 0 here also shows that a new window resets it.
        EXPECT_EQ(Global::AudioReady, 0);
        ASSERT_EQ(messages_.Shown().size(), 1u);
        EXPECT_EQ(messages_.Shown()[0].text, "Error: WMA file is DRM protected. No rights to decode.");
        EXPECT_FALSE(messages_.Shown()[0].HasHelpButton());
    }
}

TEST_F(DecoderWindowTest, AacFinishesOnlyAtExactly100AndCancelLeavesNothing) {
    frmAAC w(nullptr, StreamDecoderWindow::Decoding::ByHand);
    w.Load();
    // 99.5 rounds to 100 in the caption, yet the decode is not over: the caption cannot be used to
    // tell that it is.
    w.Decoder_Progress(99.5);
    EXPECT_FALSE(w.Finished());
    EXPECT_EQ(w.lblStatus->text(), "100% completed");
    w.cmdCancel_Click();
    EXPECT_TRUE(w.Finished());
    EXPECT_EQ(Global::AudioReady, 0);
    w.Decoder_Progress(100); // a report still queued after the close changes nothing
    EXPECT_EQ(Global::AudioReady, 0);
}

TEST_F(DecoderWindowTest, UndecodableFilesAreReported) {
    const QString text = temp_.path() + "/text.aac";
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio at all");
    f.close();
    Global::SourceAudioFile = text;
    {
        frmAAC w;
        w.Load();
        ASSERT_TRUE(WaitFinished(w));
        EXPECT_EQ(Global::AudioReady, 0);
        ASSERT_EQ(messages_.Shown().size(), 1u);
        EXPECT_EQ(messages_.Shown()[0].text, "Error: Not a valid AAC file.");
    }
    // The recorder still holds the AAC message, and the AIFF part expects to find exactly one.
    messages_.Clear();
    Global::SourceAudioFile = temp_.path() + "/text.aiff";
    QFile::copy(text, Global::SourceAudioFile);
    {
        frmAIFF w;
        w.Load();
        ASSERT_TRUE(WaitFinished(w));
        EXPECT_EQ(Global::AudioReady, 0);
        ASSERT_EQ(messages_.Shown().size(), 1u);
        EXPECT_EQ(messages_.Shown()[0].text, "Error 99: Not a valid AIFF file.");
        EXPECT_EQ(messages_.Shown()[0].title, "Decode Error");
    }
    // Neither failed decode may leave an output file that could be taken for a decoded one.
    EXPECT_FALSE(QFileInfo::exists(Global::DecodedWaveFile));
}

TEST_F(DecoderWindowTest, AiffWindowOnScreenIsPaintedBeforeTheDecodeBlocksIt) {
    const QString text = temp_.path() + "/text.aiff";
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio at all");
    f.close();
    Global::SourceAudioFile = text;
    frmAIFF w;
    bool paintedAtDecode = false;
    // The message appears when the decode fails, before the window closes, so the callback catches
    // the paint state at that moment.
    messages_.OnShow([&](const nw::Message&) { paintedAtDecode = w.Painted(); });
    w.Load();
    w.show();
    ASSERT_TRUE(WaitFinished(w));
    // Without a message the callback would not have run, and paintedAtDecode would be false for
    // the wrong reason.
    ASSERT_EQ(messages_.Shown().size(), 1u) << "the decode ran and failed";
    EXPECT_TRUE(paintedAtDecode);

    // Escape and the close box cannot stop a decode.
    frmAIFF hidden;
    hidden.Load();
    QTest::keyClick(&hidden, Qt::Key_Escape);
    EXPECT_FALSE(hidden.Finished());
    // close() returns false when the window ignores the close event.
    EXPECT_FALSE(hidden.close());
    EXPECT_TRUE(WaitFinished(hidden)) << "a window loaded hidden decodes at once";
}
