// The CD transfer window on a generated BIN/CUE image standing in for a
// disc: the drive list, the track list, a transfer into the chosen file and
// its hand-over, abort and close during a transfer, the drive troubles, and
// the stall watch on a drive that makes no progress.
#include "media/cd/cd_window_logic.h"
#include "media/cd/frm_cd.h"

#include "audio/wav_reader.h"
#include "cd/tests/cd_image.h"
#include "core/global_state.h"
#include "forms/registry.h"
#include "testing/stand_ins.h"
#include "toolkit/fakes.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace media;
using namespace Global;
namespace cd = nw::cd;

namespace {

// This is only an upper bound: the waits return as soon as their condition holds, so a large value
// costs time only when a test is going to fail.
constexpr int kWaitMs = 60000; // a heavily loaded machine may take long to answer a query

// Reads the texts in row order, so one comparison checks the number of rows, their order and their
// wording together.
QStringList ListEntries(const QListWidget* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

// A drive that delivers nothing: every read waits until the ripper interrupts it.
class SilentTrack final : public cd::TrackSource {
  public:
    // The length is not zero, so the track has something to read, yet no sector is ever delivered.
    // That keeps a transfer at 0 percent, which the abort test relies on.
    std::int32_t sectors() const override { return 150; }
    // Blocks the reading thread until interrupt() has been called, then reports failure. The
    // predicate is checked before sleeping, so an interrupt that came before the read is noticed
    // as well, and later reads return false at once because the flag is never cleared.
    bool read_next(std::int16_t*, cd::Problem& problem) override {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return interrupted_; });
        problem = {cd::Trouble::read_error, "interrupted"};
        return false;
    }
    // Has to come from another thread, as the reading one is asleep in read_next. Setting the flag
    // under the mutex prevents a lost wake-up between the reader's check of the predicate and its
    // going to sleep.
    void interrupt() override {
        const std::lock_guard lock(mutex_);
        interrupted_ = true;
        wake_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;
};

// Opening succeeds for whatever device and track are asked for. Each call makes a new SilentTrack,
// so the interrupted flag of one transfer does not carry over into the next.
cd::TrackOpener SilentDrive() {
    return [](const std::string&, int, cd::Problem&) { return std::make_unique<SilentTrack>(); };
}

// Each test gets its own folder, disc image and scripted dialogs, and at most one window, held in
// window_. Tests reach that window through Open or OpenListed and drive its status poll by hand
// with Poll and PollUntil instead of waiting for the 500 ms timer.
class CdWindowTest : public ::testing::Test {
  protected:
    // The order matters: the application has to exist before any widget, and the environment
    // variables have to be set before Open loads a window that looks for drives. The Global
    // variables outlive a single test, so they are put back to known values here.
    void SetUp() override {
        nw::TestApplication();
        ASSERT_TRUE(dir_.isValid());
        image_ = cd::fixtures::make_audio_cd_image(dir_.path().toStdString());
        qputenv(cd::image_variable, QByteArray::fromStdString(image_.cue));
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", (dir_.path() + "/sound.wav").toUtf8());
        forms::Forms().Reset();
        FromCD = 0;
        WizardMode = 0;
        // The trailing slash is part of the value: the save dialog is expected to start in exactly
        // this string.
        LastAudioDir = dir_.path() + "/";
    }
    // The window goes first, while the form registry, the image and the variables it was opened
    // with are still in place.
    void TearDown() override {
        window_.reset();
        forms::Forms().Reset();
        qunsetenv(cd::image_variable);
        qunsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
    }

    // Returns a reference into window_, valid until the next Open or reset. Failures are recorded
    // with EXPECT, because ASSERT cannot be used in a function that returns a value, so the caller
    // still gets its window.
    frmCD& Open(CdWindowParts parts = {}) {
        window_ = std::make_unique<frmCD>(nullptr, std::move(parts));
        EXPECT_TRUE(window_->Load());
        // The drive list comes from another thread, so the event loop has to run until it is
        // there. NoDriveState is the second way out: with an empty drive list the combo box stays
        // empty and the wait would otherwise last its full minute.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window_->cboDrives->count() > 0 || window_->NoDriveState(); }, kWaitMs));
        return *window_;
    }
    // One poll with the newest disc answer in hand.
    void Poll() {
        // Waiting for the query thread first makes the result of the poll predictable. A failing
        // ASSERT here leaves only Poll, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Queries().busy(); }, kWaitMs));
        window_->tmrStatus_Timer();
    }
    // Polls until `done` holds (the disc answer of the first poll comes at the second).
    template <class Done> bool PollUntil(Done done) {
        // The condition is tested before each poll and once more at the end, so it may run many
        // times and must tolerate that. With 2000 rounds of at least 5 ms, giving up takes 10
        // seconds or more.
        for (int i = 0; i < 2000 && !done(); ++i) {
            Poll();
            QTest::qWait(5);
        }
        return done();
    }
    // An enabled track list is the sign that the disc answer has been taken. It suits only set-ups
    // with a readable disc; tests for drive trouble use Open and wait for NoDriveState instead.
    frmCD& OpenListed(CdWindowParts parts = {}) {
        frmCD& window = Open(std::move(parts));
        EXPECT_TRUE(PollUntil([&] { return window.lstTracks->isEnabled(); }));
        return window;
    }
    QString Target(const QString& name = "out.wav") const { return dir_.path() + "/" + name; }
    // Files the window left in the folder besides the image and the fake sound output.
    QStringList StrayFiles() const {
        // Hidden files are included because the partial file of a transfer starts with a dot. A
        // finished target such as out.wav counts too, so tests name it in what they expect.
        QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll("disc.bin");
        names.removeAll("disc.cue");
        names.removeAll("sound.wav");
        return names;
    }

    // Members are destroyed in reverse order, so the folder is removed last, after the window and
    // the scripted dialogs are gone.
    QTemporaryDir dir_;
    cd::fixtures::CdImage image_;
    nw::ScriptedMessages messages_;
    nw::ScriptedFileDialogs dialogs_;
    std::unique_ptr<frmCD> window_;
};

} // namespace

// ---- Texts -------------------------------------------------------------------------

TEST(CdWindowTexts, CurrentFileTransferStatusAndProposedName) {
    // An empty name gives <NONE> whatever the count is. With a name, one file shows as its base
    // name without folder and extension, and several show only as their number.
    EXPECT_EQ(CurrentFileText("", 0), "<NONE>");
    EXPECT_EQ(CurrentFileText("", 3), "<NONE>");
    EXPECT_EQ(CurrentFileText("/music/Song One.wav", 1), "Song One");
    EXPECT_EQ(CurrentFileText("/music/Song One.wav", 3), "<3 files>");
    EXPECT_EQ(TransferStatusText(3, 42), "Transferring track 3... 42% complete.");
    // The track number is padded to two digits: 7 becomes Track07, while 12 stays as it is.
    EXPECT_EQ(ProposedFileName(7), "Track07.wav");
    EXPECT_EQ(ProposedFileName(12), "Track12.wav");
}

TEST(CdWindowTexts, EveryDriveTroubleNamesTheDeviceAndTheCause) {
    const std::string device = "/dev/sr0";
    struct Case {
        cd::Problem problem;
        QString firstLine;
        bool stopsPolling;
        bool box;
    };
    // The two flags are independent. A busy drive stops the poll but opens no message box, while a
    // missing disc or a data disc does neither, since the next disc may be a good one.
    const Case cases[] = {
        {cd::open_problem(device, ENOENT, {}), "This CD drive cannot be read.", true, true},
        {cd::open_problem(device, EACCES, {"cdrom", false}), "This CD drive cannot be read.", true, true},
        {cd::open_problem(device, EBUSY, {}), "CD drive already in use", true, false},
        {{cd::Trouble::incompatible, cd::problem_message(cd::Trouble::incompatible, device)},
         "Incompatible CD drive.",
         true,
         true},
        {{cd::Trouble::no_disc, cd::problem_message(cd::Trouble::no_disc, device)},
         "Please insert an audio CD",
         false,
         false},
        {{cd::Trouble::not_audio, cd::problem_message(cd::Trouble::not_audio, device)},
         "This is a data CD.",
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem.message);
        const DriveLines lines = LinesForProblem(c.problem);
        ASSERT_FALSE(lines.lines.isEmpty());
        EXPECT_EQ(lines.lines.front(), c.firstLine);
        EXPECT_EQ(lines.stopsPolling, c.stopsPolling);
        EXPECT_EQ(!lines.message.isEmpty(), c.box);
        if (c.stopsPolling) {
            // The device is named where the user reads it: in the list or in the box.
            EXPECT_TRUE(lines.lines.join(' ').contains("/dev/sr0") || lines.message.contains("/dev/sr0"));
        }
    }
    // The word handed to open_problem along with EACCES has to reach the user in the message box.
    EXPECT_TRUE(
        LinesForProblem(cd::open_problem(device, EACCES, {"cdrom", false})).message.contains("cdrom"));
}

// ---- Drives and tracks -------------------------------------------------------------

TEST_F(CdWindowTest, ListsTheImageAsADriveAndItsTracksWithTheirLengths) {
    frmCD& window = OpenListed();
    EXPECT_EQ(window.windowTitle(), "Direct CD Transfer");
    EXPECT_EQ(window.lblFileName->text(), "<NONE>");
    ASSERT_GE(window.cboDrives->count(), 1);
    // The expected name is taken from the drive query itself, so the test does not depend on how
    // an image is named as a drive.
    EXPECT_EQ(window.cboDrives->itemText(0).toStdString(), cd::list_drives().front().name);
    EXPECT_EQ(window.cboDrives->currentIndex(), 0);
    EXPECT_EQ(window.ActiveDrive, 0);
    EXPECT_TRUE(window.tmrStatus.Running());
    EXPECT_EQ(window.tmrStatus.Interval(), 500);

    EXPECT_EQ(ListEntries(window.lstTracks),
              (QStringList{"Track01  00:02", "Track02  00:03", "Track03  00:02"}));
    // A disc that has come selects and plays its first track.
    EXPECT_EQ(window.lstTracks->currentRow(), 0);
    // Tracks count from 1 and list rows from 0, so row 0 is track 1.
    EXPECT_EQ(window.SelectedTrack, 1);
    Poll();
    EXPECT_TRUE(window.cmdRip->isEnabled());
    EXPECT_TRUE(window.cmdRip->isDefault());
    EXPECT_TRUE(window.mmCD->isEnabled());
    EXPECT_TRUE(window.StatusText() == "Playing..." || window.StatusText() == "Ready")
        << window.StatusText().toStdString();
}

TEST_F(CdWindowTest, NoDriveAtAllIsSaidInTheListAndThePollNeverStarts) {
    CdWindowParts parts;
    // An empty vector is how the query says that there are no drives. No disc query is replaced,
    // as there is no drive to ask about.
    parts.driveQuery = [] { return std::vector<cd::Drive>{}; };
    frmCD& window = Open(parts);
    EXPECT_TRUE(window.NoDriveState());
    EXPECT_EQ(ListEntries(window.lstTracks), (QStringList{"No CD drives found", "on your computer."}));
    EXPECT_EQ(window.StatusText(), "Error");
    EXPECT_FALSE(window.mmCD->isEnabled());
    EXPECT_FALSE(window.tmrStatus.Enabled());
}

TEST_F(CdWindowTest, ADriveThatCannotBeReadSaysWhichDeviceAndWhy) {
    struct Case {
        int error;
        const char* firstLine;
        bool box;
    };
    const Case cases[] = {{ENOENT, "This CD drive cannot be read.", true},
                          {EACCES, "This CD drive cannot be read.", true},
                          {EBUSY, "CD drive already in use", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The scripted messages collect across the loop, so without clearing them the count of one
        // box would be wrong from the second case on.
        messages_.Clear();
        CdWindowParts parts;
        parts.driveQuery = [] { return std::vector<cd::Drive>{{"/dev/sr7", "/dev/sr7", false}}; };
        // The error is captured by value because the window keeps this function and outlives the
        // loop variable: it is destroyed only by a later Open or in TearDown.
        parts.discQuery = [error = c.error](const std::string& device) {
            cd::DiscInfo disc;
            disc.device = device;
            disc.problem = cd::open_problem(device, error, {"cdrom", false});
            return disc;
        };
        frmCD& window = Open(parts);
        // Open returns as soon as the drive is in the combo box. The trouble lies in the disc
        // answer, which takes further polls to arrive.
        ASSERT_TRUE(PollUntil([&] { return window.NoDriveState(); }));
        // Built by the same function as the answer, so the test checks where the message appears,
        // in the box or in the list, and not its wording.
        const cd::Problem expected = cd::open_problem("/dev/sr7", c.error, {"cdrom", false});
        EXPECT_EQ(window.StatusText(), "Error");
        EXPECT_EQ(window.lstTracks->item(0)->text(), c.firstLine);
        EXPECT_FALSE(window.mmCD->isEnabled());
        EXPECT_FALSE(window.tmrStatus.Enabled());
        if (c.box) {
            ASSERT_EQ(messages_.Shown().size(), 1u);
            EXPECT_EQ(messages_.Shown()[0].text.toStdString(), expected.message);
            EXPECT_EQ(messages_.Shown()[0].title, "Direct CD Transfer");
        } else {
            EXPECT_TRUE(messages_.Shown().empty());
            EXPECT_TRUE(ListEntries(window.lstTracks).contains(QString::fromStdString(expected.message)));
        }
        if (c.error == EACCES) {
            EXPECT_TRUE(messages_.Shown()[0].text.contains("cdrom"));
        }
        // Choosing the same drive again does nothing.
        window.cboDrives_Click();
        EXPECT_TRUE(window.NoDriveState());
    }
}

// ---- Transfers ---------------------------------------------------------------------

TEST_F(CdWindowTest, TransfersTrackTwoBitExactIntoTheChosenFileAndHandsItToTheEditor) {
    BindStandIn<forms::frmProperties, ProjectEditorNoOps>();
    auto* editor = forms::Forms().Load<forms::frmProperties>();
    ASSERT_NE(editor, nullptr);
    frmCD& window = OpenListed();

    window.lstTracks->setCurrentRow(1);
    EXPECT_EQ(window.SelectedTrack, 2);
    // The answer is queued before the click, because the save dialog is asked for within
    // cmdRip_Click.
    dialogs_.Choose(Target());
    window.cmdRip_Click();
    ASSERT_EQ(dialogs_.Asks().size(), 1u);
    const nw::FileDialogRequest& asked = dialogs_.Asks()[0].request;
    EXPECT_TRUE(dialogs_.Asks()[0].save);
    EXPECT_EQ(asked.title, "Save Wave File As");
    // The proposal follows the selected track, 2, and does not depend on the name that the
    // scripted dialog then returns.
    EXPECT_EQ(asked.fileName, "Track02.wav");
    EXPECT_EQ(asked.initialDir, dir_.path() + "/");
    EXPECT_EQ(asked.filter, "Wave Files (*.wav)|*.wav|All Files (*.*)|*.*");
    EXPECT_TRUE(asked.overwritePrompt);

    EXPECT_EQ(window.cmdRip->text(), "&Abort Transfer");
    EXPECT_FALSE(window.cmdOK->isEnabled());
    EXPECT_FALSE(window.mmCD->isEnabled());
    EXPECT_FALSE(window.lstTracks->isEnabled());

    // The file exists under its name only once it is complete, and only then is the progress 100.
    ASSERT_TRUE(PollUntil([&] {
        const int percent = window.Ripper().percent();
        const bool exists = QFile::exists(Target());
        EXPECT_EQ(percent == 100, exists);
        if (window.StatusText().startsWith("Transferring")) {
            EXPECT_LT(window.ProgressBar->value(), 100);
        }
        return window.StatusText() == "Completed Transfer";
    }));

    nw::audio::WavAudio wav;
    std::string error;
    ASSERT_TRUE(nw::audio::read_wav(Target().toStdString(), wav, error)) << error;
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.channels, 2);
    // Index 1 holds the samples of track 2. Comparing inside EXPECT_TRUE keeps a failure from
    // printing whole sample vectors.
    EXPECT_TRUE(wav.samples == image_.samples[1]);

    // A set flag is -1 and a cleared one is 0.
    EXPECT_EQ(FromCD, -1);
    EXPECT_EQ(editor->txtWaveFile, Target());
    EXPECT_EQ(LastAudioDir, dir_.path() + "/");
    EXPECT_EQ(window.lblFileName->text(), "out");
    EXPECT_EQ(window.cmdRip->text(), "&Transfer Track");
    EXPECT_TRUE(window.cmdOK->isEnabled());
    EXPECT_TRUE(window.ProgressBar->isHidden());
    EXPECT_TRUE(window.mmCD->isEnabled());
    // Besides the target nothing may remain, so the hidden partial file has to be gone by now.
    EXPECT_EQ(StrayFiles(), QStringList{"out.wav"});
    // The status stays until a disc comes or goes.
    Poll();
    EXPECT_EQ(window.StatusText(), "Completed Transfer");
}

// A target that may not be written is refused at once, in a message naming
// it, before the drive reads anything; the window stays ready for another try.
TEST_F(CdWindowTest, ATargetThatMayNotBeWrittenIsRefusedBeforeTheTransferStarts) {
    frmCD& window = OpenListed();
    // Taken before the attempts, so the end of the test can show that choosing the image as a
    // target did not change its size.
    const qint64 binSize = QFileInfo(QString::fromStdString(image_.bin)).size();
    // The link points to read-only.wav, which does not exist yet and is written just below.
    QFile::link(Target("read-only.wav"), Target("link.wav"));
    QDir(dir_.path()).mkdir("folder.wav");
    {
        QFile readOnly(Target("read-only.wav"));
        ASSERT_TRUE(readOnly.open(QIODevice::WriteOnly));
        readOnly.write("older");
    }
    // Only possible after the block above has written and closed the file, as it could not be
    // opened for writing afterwards.
    QFile::setPermissions(Target("read-only.wav"), QFile::ReadOwner);
    const struct {
        QString target;
        QString reason;
    } cases[] = {
        {Target("read-only.wav"), ": the file is read-only."},
        {Target("link.wav"), ": the name belongs to a folder, a link or a device, not to a file."},
        {Target("folder.wav"), ": the name belongs to a folder, a link or a device, not to a file."},
        {QString::fromStdString(image_.bin), ": it is a file of the CD image that the track is read from."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        messages_.Clear();
        dialogs_.Choose(c.target);
        // No poll follows the click: the refusal has to be complete when cmdRip_Click returns,
        // with the message shown and the buttons back in their resting state.
        window.cmdRip_Click();
        ASSERT_EQ(messages_.Shown().size(), 1u);
        EXPECT_EQ(messages_.Shown()[0].text, "The transfer from the CD drive " +
                                                 QString::fromStdString(image_.cue) +
                                                 " cannot be written to " + c.target + c.reason);
        EXPECT_EQ(messages_.Shown()[0].title, "Direct CD Transfer");
        EXPECT_EQ(window.cmdRip->text(), "&Transfer Track");
        EXPECT_TRUE(window.cmdOK->isEnabled());
        EXPECT_TRUE(window.lstTracks->isEnabled());
        EXPECT_EQ(FromCD, 0);
    }
    // The link and the folder must still be what they were, neither replaced by a file nor
    // removed.
    EXPECT_TRUE(QFileInfo(Target("link.wav")).isSymLink());
    EXPECT_TRUE(QFileInfo(Target("folder.wav")).isDir());
    QFile older(Target("read-only.wav"));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), "older");
    EXPECT_EQ(QFileInfo(QString::fromStdString(image_.bin)).size(), binSize);
}

TEST_F(CdWindowTest, WithoutAProjectEditorATransferOnlySetsFromCd) {
    // No editor is loaded here, since SetUp resets the form registry, so the end of the transfer
    // has to cope with finding none.
    frmCD& window = OpenListed();
    dialogs_.Choose(Target());
    window.cmdRip_Click();
    ASSERT_TRUE(PollUntil([&] { return window.StatusText() == "Completed Transfer"; }));
    EXPECT_EQ(FromCD, -1);
    EXPECT_TRUE(QFile::exists(Target()));
}

TEST_F(CdWindowTest, ACancelledSaveDialogStartsNothing) {
    frmCD& window = OpenListed();
    dialogs_.Cancel();
    window.cmdRip_Click();
    EXPECT_EQ(window.cmdRip->text(), "&Transfer Track");
    // The state idle, rather than cancelled, shows that no transfer was begun at all.
    EXPECT_EQ(window.Ripper().state(), cd::Ripper::State::idle);
    EXPECT_TRUE(StrayFiles().isEmpty());
}

TEST_F(CdWindowTest, AbortingATransferLeavesNoFileAndKeepsAnOlderOne) {
    CdWindowParts parts;
    // A drive that never delivers keeps the transfer running until the test aborts it, however
    // fast the machine is.
    parts.opener = SilentDrive();
    frmCD& window = OpenListed(parts);
    {
        QFile older(Target());
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older");
    }
    dialogs_.Choose(Target());
    window.cmdRip_Click();
    ASSERT_EQ(window.cmdRip->text(), "&Abort Transfer");
    Poll();
    EXPECT_TRUE(window.StatusText().startsWith("Transferring track 1... 0% complete."));

    // The same button now means abort. Only one poll lies between this click and the checks, so
    // the transfer must have ended by then.
    window.cmdRip_Click();
    Poll();
    EXPECT_EQ(window.StatusText(), "Aborted Transfer");
    EXPECT_EQ(window.cmdRip->text(), "&Transfer Track");
    EXPECT_TRUE(window.cmdOK->isEnabled());
    EXPECT_TRUE(window.mmCD->isEnabled());
    EXPECT_EQ(FromCD, 0);
    // The name alone could also belong to a new file, so the content is read back below to prove
    // that the older one survived.
    EXPECT_EQ(StrayFiles(), QStringList{"out.wav"});
    QFile older(Target());
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), "older");
}

// Another drive chosen during a transfer is not opened: the transport, the
// list and Close stay greyed and the status names the transferred track
// until the transfer ends; then the choice can be made.
TEST_F(CdWindowTest, AnotherDriveChosenDuringATransferWaitsForItsEnd) {
    const auto other = cd::fixtures::make_audio_cd_image(dir_.path().toStdString(), "other");
    // The variable takes several images separated by a colon, and each becomes a drive. It has to
    // be set before the window loads, because that is when the drives are listed.
    qputenv(cd::image_variable, QByteArray::fromStdString(image_.cue + ":" + other.cue));
    CdWindowParts parts;
    parts.opener = SilentDrive();
    frmCD& window = OpenListed(parts);
    ASSERT_EQ(window.cboDrives->count(), 2);
    window.lstTracks->setCurrentRow(1);
    dialogs_.Choose(Target());
    window.cmdRip_Click();
    ASSERT_EQ(window.cmdRip->text(), "&Abort Transfer");

    // Changing the index acts like a choice by the user. The window has to put the combo box back
    // to 0, so that it keeps showing the drive being read.
    window.cboDrives->setCurrentIndex(1);
    Poll();
    EXPECT_EQ(window.cboDrives->currentIndex(), 0);
    EXPECT_EQ(window.ActiveDrive, 0);
    EXPECT_FALSE(window.mmCD->isEnabled());
    EXPECT_FALSE(window.lstTracks->isEnabled());
    EXPECT_FALSE(window.cmdOK->isEnabled());
    EXPECT_TRUE(window.StatusText().startsWith("Transferring track 2... "))
        << window.StatusText().toStdString();

    window.cmdRip_Click();
    Poll();
    EXPECT_EQ(window.StatusText(), "Aborted Transfer");
    // The same choice now takes effect at once, without a poll in between.
    window.cboDrives->setCurrentIndex(1);
    EXPECT_EQ(window.ActiveDrive, 1);
}

TEST_F(CdWindowTest, ClosingDuringATransferAbortsItAndLeavesNoFile) {
    CdWindowParts parts;
    parts.opener = SilentDrive();
    frmCD& window = OpenListed(parts);
    dialogs_.Choose(Target());
    window.cmdRip_Click();
    ASSERT_EQ(window.Ripper().state(), cd::Ripper::State::running);
    // Closing through the close box is not refused during a transfer, unlike Escape. When Unload
    // returns, the ripper has already stopped; the object itself lives on in window_, so its state
    // can still be read.
    EXPECT_TRUE(window.Unload(forms::UnloadMode::CloseBox));
    EXPECT_EQ(window.Ripper().state(), cd::Ripper::State::cancelled);
    EXPECT_FALSE(window.tmrStatus.Enabled());
    EXPECT_TRUE(StrayFiles().isEmpty());
    EXPECT_EQ(FromCD, 0);
}

// Escape does what Close does: while a transfer runs Close is greyed and
// Escape leaves the window, the transfer and its partial file alone; once the
// transfer has ended, Escape closes the window as Close does.
TEST_F(CdWindowTest, EscapeDoesWhatCloseDoesNothingWhileATransferRuns) {
    enum class End { Running, Aborted, Completed };
    struct Case {
        const char* name;
        End end;
        bool closes;
    };
    const Case cases[] = {
        {"during a transfer", End::Running, false},
        {"after an aborted transfer", End::Aborted, true},
        {"after a completed transfer", End::Completed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CdWindowParts parts;
        // Only the completed case needs a track that delivers data. The others use the silent
        // drive, so their transfer cannot finish by itself before Escape is pressed.
        if (c.end != End::Completed) parts.opener = SilentDrive();
        frmCD& window = OpenListed(parts);
        window.show();
        dialogs_.Choose(Target());
        window.cmdRip_Click();
        ASSERT_EQ(window.Ripper().state(), cd::Ripper::State::running);
        Poll();
        if (c.end == End::Aborted) {
            window.cmdRip_Click();
            Poll();
            ASSERT_EQ(window.StatusText(), "Aborted Transfer");
        } else if (c.end == End::Completed) {
            ASSERT_TRUE(PollUntil([&] { return window.StatusText() == "Completed Transfer"; }));
        } else {
            // The worker makes the partial file once the drive has opened.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !StrayFiles().isEmpty(); }, kWaitMs));
        }
        // What is on disk depends on the case: the partial file while running, nothing after an
        // abort, out.wav after completion. Escape must leave that unchanged in all three.
        const QStringList filesBefore = StrayFiles();
        EXPECT_EQ(window.cmdOK->isEnabled(), c.closes);

        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_EQ(window.Loaded(), !c.closes);
        EXPECT_EQ(window.isVisible(), !c.closes);
        EXPECT_EQ(StrayFiles(), filesBefore);
        if (c.end == End::Running) {
            EXPECT_EQ(window.Ripper().state(), cd::Ripper::State::running);
            EXPECT_TRUE(window.tmrStatus.Enabled());
            ASSERT_EQ(filesBefore.size(), 1);
            // The partial file sits beside the target under a hidden name, made of a dot, the
            // target's name, another dot and a suffix.
            EXPECT_TRUE(filesBefore[0].startsWith(".out.wav.")) << filesBefore[0].toStdString();
            Poll();
            EXPECT_TRUE(window.StatusText().startsWith("Transferring track 1... "));
            // Its own button still ends it.
            window.cmdRip_Click();
            Poll();
            EXPECT_EQ(window.StatusText(), "Aborted Transfer");
            EXPECT_TRUE(StrayFiles().isEmpty());
        }
        // SetUp runs once per test, not once per case, so the window, the finished file and the
        // flag are cleared by hand. Removing a file that was never made simply fails without
        // effect.
        window_.reset();
        QFile::remove(Target());
        FromCD = 0;
    }
}

// The transfer's status shows whole beside the progress bar, up to the
// widest text it can take (track 99 at 100 percent).
TEST_F(CdWindowTest, TheTransferStatusShowsWholeBesideTheProgressBar) {
    CdWindowParts parts;
    parts.opener = SilentDrive();
    frmCD& window = OpenListed(parts);
    window.show();
    dialogs_.Choose(Target());
    window.cmdRip_Click();
    Poll();
    ASSERT_TRUE(window.StatusText().startsWith("Transferring track 1... "));
    // Lets the pending layout work run first, since the sizes and positions measured below are
    // settled only then.
    QCoreApplication::processEvents();
    auto* text = window.StatusBar->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    ASSERT_FALSE(window.ProgressBar->isHidden());
    for (const QString& status : {window.StatusText(), TransferStatusText(99, 100)}) {
        SCOPED_TRACE(status.toStdString());
        EXPECT_LE(text->fontMetrics().horizontalAdvance(status), text->contentsRect().width());
    }
    EXPECT_FALSE(text->geometry().intersects(window.ProgressBar->geometry()));
    // A widget's geometry() is in its parent's coordinates and rect() in its own, so each widget
    // is held against the rect() of the one around it.
    EXPECT_TRUE(window.StatusBar->rect().contains(window.ProgressBar->geometry()));
    EXPECT_TRUE(window.StatusBar->rect().contains(text->geometry()));
    EXPECT_TRUE(window.rect().contains(window.StatusBar->geometry()));
    EXPECT_GE(window.ProgressBar->width(), 30);
    window.cmdRip_Click();
    Poll();
}

TEST_F(CdWindowTest, ATransferWithoutProgressIsReportedOnceNamingTheDrive) {
    nw::FakeClock clock;
    CdWindowParts parts;
    parts.clock = &clock;
    parts.opener = SilentDrive();
    frmCD& window = OpenListed(parts);
    dialogs_.Choose(Target());
    window.cmdRip_Click();
    // Drops whatever was shown so far, so the counts below cover only the stall report.
    messages_.Clear();

    // The fake clock moves only when told to, and the default limit is 4 seconds. After 3 seconds
    // nothing is reported; 2 more make 5, which is over the limit and brings the box. Another 5
    // make 10 and must not bring a second one.
    clock.advance(std::chrono::seconds(3));
    Poll();
    EXPECT_TRUE(messages_.Shown().empty());
    clock.advance(std::chrono::seconds(2));
    Poll();
    ASSERT_EQ(messages_.Shown().size(), 1u);
    EXPECT_EQ(messages_.Shown()[0].title, "Direct CD Transfer");
    EXPECT_TRUE(messages_.Shown()[0].text.contains(QString::fromStdString(image_.cue)))
        << messages_.Shown()[0].text.toStdString();
    // Once per transfer; the transfer waits on until the user aborts it.
    clock.advance(std::chrono::seconds(5));
    Poll();
    EXPECT_EQ(messages_.Shown().size(), 1u);
    EXPECT_EQ(window.cmdRip->text(), "&Abort Transfer");
    window.cmdRip_Click();
    Poll();
    EXPECT_EQ(window.StatusText(), "Aborted Transfer");
    EXPECT_TRUE(StrayFiles().isEmpty());
}
