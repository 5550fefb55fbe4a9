// The wizard's recorder and CD steps on the program's real recorder, CD
// window and project editor, bound in the forms registry: a take recorded
// from the fake audio input and a track transferred from a generated CD
// image reach the project editor when their branch is finished.
#include "wizard/source_pages.h"

#include "app/bind_forms.h"
#include "audio/wav_reader.h"
#include "cd/cd.h"
#include "cd/tests/cd_image.h"
#include "core/global_state.h"
#include "core/procedures.h"
#include "core/startup.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "media/cd/frm_cd.h"
#include "testing/conversion_test_support.h"
#include "testing/key_table.h"
#include "toolkit/dial.h"
#include "toolkit/transport_bar.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"
#include "wav_writer.h"
#include "wizard/step_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

using namespace Global;
using nw::TransportButton;
using wizard::Source;

namespace {

constexpr int kWaitMs = 60000; // generous: a loaded machine may be slow to record or answer a disc query

// The wizard window as the pages see it: a step text above each step's
// panel, right of the place of the step's picture.
class Host final : public wizard::SourcePagesHost {
  public:
    Host() { window.setFixedSize(nw::TwipsRect(0, 0, 7155, 4425).size()); }

    QWidget* DialogParent() override { return &window; }
    forms::frmProperties* Editor() override { return editor; }
    Source CurrentSource() const override { return source; }

    // The step's frame: its text at the top, the panel for the page's controls below.
    QWidget* Panel(int step) {
        auto* frame = new QWidget(&window);
        frame->setGeometry(nw::TwipsRect(0, 0, 7155, 4425));
        frame->hide();
        auto* picture = new QLabel(frame);
        picture->setGeometry(nw::TwipsRect(210, 210, 2085, 2010));
        picture->setFrameShape(QFrame::Box);
        auto* text = new QLabel(wizard::StepText(step, source, wizard::Instruments::Unknown, false), frame);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setGeometry(nw::TwipsRect(2400, 210, 4740, 1680));
        auto* panel = new QWidget(frame);
        panel->setGeometry(nw::TwipsRect(2400, 1920, 4740, 2475));
        frames[step] = frame;
        return panel;
    }

    QWidget window;
    std::map<int, QWidget*> frames;
    forms::frmProperties* editor = nullptr;
    Source source = Source::Tape;
};

// A drive that reads a track's first sector at once and holds every further
// sector until the test lets it go on, or fails it as a drive fails: the
// transfer runs for as long as the test needs. Its sources share it, so that
// a transfer still waiting when a test stops early finds it alive.
class HeldDrive : public std::enable_shared_from_this<HeldDrive> {
  public:
    enum class Next { hold, go, fail };

    nw::cd::TrackOpener Opener() {
        return
            [drive = shared_from_this()](const std::string& device, int track,
                                         nw::cd::Problem& problem) -> std::unique_ptr<nw::cd::TrackSource> {
                auto disc = nw::cd::open_paranoia_track(device, track, problem);
                if (!disc) return nullptr;
                return std::make_unique<Source>(drive, std::move(disc));
            };
    }
    void Let(Next next) {
        const std::lock_guard lock(mutex_);
        next_ = next;
        wake_.notify_all();
    }

  private:
    class Source final : public nw::cd::TrackSource {
      public:
        Source(std::shared_ptr<HeldDrive> drive, std::unique_ptr<nw::cd::TrackSource> disc)
            : drive_(std::move(drive)), disc_(std::move(disc)) {}
        std::int32_t sectors() const override { return disc_->sectors(); }
        bool read_next(std::int16_t* samples, nw::cd::Problem& problem) override {
            if (read_++ > 0) {
                std::unique_lock lock(drive_->mutex_);
                drive_->wake_.wait(lock, [this] { return interrupted_ || drive_->next_ != Next::hold; });
                if (interrupted_ || drive_->next_ == Next::fail) {
                    problem = {nw::cd::Trouble::read_error, "The drive could not read the disc."};
                    return false;
                }
            }
            return disc_->read_next(samples, problem);
        }
        void interrupt() override {
            const std::lock_guard lock(drive_->mutex_);
            interrupted_ = true;
            drive_->wake_.notify_all();
        }

      private:
        std::shared_ptr<HeldDrive> drive_;
        std::unique_ptr<nw::cd::TrackSource> disc_;
        int read_ = 0;
        bool interrupted_ = false; // guarded by the drive's mutex
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    Next next_ = Next::hold;
};

class SourcePagesTest : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", (Root() + QStringLiteral("sound.wav")).toUtf8());
        app::BindProgramForms();
        WizardMode = -1;
        hostWindow = std::make_unique<Host>();
        host().editor = forms::Forms().Load<forms::frmProperties>();
        ASSERT_NE(host().editor, nullptr);
    }
    void TearDown() override {
        pages.reset();
        WizardMode = 0;
        forms::Forms().ReleaseAll();
        hostWindow.reset();
        for (const char* name : {"NOTEWRIGHTER_FAKE_AUDIO_INPUT", "NOTEWRIGHTER_FAKE_AUDIO_OUTPUT"})
            qunsetenv(name);
        qunsetenv(nw::cd::image_variable);
        ConversionTest::TearDown();
    }

    wizard::SourcePages& Pages() {
        if (!pages) pages = std::make_unique<wizard::SourcePages>(host(), forms::Forms());
        return *pages;
    }
    void BuildAll() {
        for (int step : {2, 3, 13, 17})
            Pages().Build(step, host().Panel(step));
    }

    // Three seconds of a tone as the sound card's input.
    void FakeInput() {
        const QString input = Root() + QStringLiteral("input.wav");
        const auto tone = nw::testsupport::sine(440, 3.0, 44100, 0.5);
        nw::testsupport::write_wav(input.toStdString(), {tone, tone});
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", input.toUtf8());
    }

    // Records about a second on the wizard's transport, as the user does, and stops.
    void RecordTake() {
        ASSERT_TRUE(Pages().MMControl->Press(TransportButton::Record));
        EXPECT_EQ(Pages().statusText->text(), QStringLiteral("Recording..."));
        EXPECT_TRUE(Pages().cmdSave->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([] { return QFileInfo(TempWaveFile()).size() > 180000; }, kWaitMs));
        // The recorder's clock writes the wizard's counter while it runs.
        EXPECT_FALSE(Pages().lblCounter->text().isEmpty());
        ASSERT_TRUE(Pages().MMControl->Press(TransportButton::Stop));
        EXPECT_EQ(Pages().statusText->text(), QStringLiteral("Wave File Recorded"));
        EXPECT_TRUE(Pages().MMControl->ButtonEnabled(TransportButton::Play));
    }

    // A CD image in the drive; the tracks' lengths in seconds.
    void InsertDisc(const std::vector<double>& seconds) {
        QDir().mkpath(Root() + QStringLiteral("disc"));
        std::vector<nw::cd::fixtures::ImageTrack> tracks;
        for (double length : seconds)
            tracks.push_back({static_cast<int>(length * 75), true, 440.0});
        image = nw::cd::fixtures::make_cd_image((Root() + QStringLiteral("disc")).toStdString(), tracks);
        qputenv(nw::cd::image_variable, QByteArray::fromStdString(image.cue));
    }

    // Shows the CD step and chooses the track (from 1) once the disc is listed.
    void ChooseTrack(int track) {
        Pages().Enter(13);
        ASSERT_NE(forms::Forms().Get<forms::frmCD>(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Pages().lstTracks->isEnabled() && Pages().lstTracks->count() >= track; }, kWaitMs));
        Pages().lstTracks->setCurrentRow(track - 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Pages().CdTransferEnabled(); }, kWaitMs));
    }

    Host& host() { return *hostWindow; }

    std::unique_ptr<Host> hostWindow; // made once the application exists
    std::unique_ptr<wizard::SourcePages> pages;
    nw::cd::fixtures::CdImage image;
};

// ---- The recorder branch ----------------------------------------------------------------

TEST_F(SourcePagesTest, ARecordedTakeSavedAndFinishedIsTheEditorsSelectedFileWithAFreshRange) {
    FakeInput();
    BuildAll();
    Pages().SyncRecordPanel();
    forms::frmRecord* recorder = forms::Forms().Get<forms::frmRecord>();
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->Window()->isHidden());
    Pages().Enter(3);
    EXPECT_FALSE(Pages().cmdCDPlayer->isHidden()); // tape or other media
    EXPECT_TRUE(Pages().picMetronome1->isHidden());
    EXPECT_EQ(Pages().statusText->text(), QStringLiteral("Ready to Record"));
    EXPECT_FALSE(Pages().cmdSave->isEnabled());
    RecordTake();

    const QString take = Root() + QStringLiteral("music/take.wav");
    files->Choose(take);
    Pages().cmdSave->click();
    ASSERT_TRUE(QFile::exists(take));
    EXPECT_EQ(Pages().lblFileName->text(), QStringLiteral("take"));
    Pages().CloseRecorderForNext();
    EXPECT_EQ(files->Asks().size(), 1u); // a saved take is not offered again

    // Taps and a partial range of an earlier file are not the new take's.
    forms::frmProperties& editor = *host().editor;
    editor.TempDataStr = QByteArray(8, '\x20');
    editor.CheckTempoStatus();
    ASSERT_NE(editor.BeatCountVal, 0);
    editor.chkEntireRange->setChecked(false);

    Pages().FinishRecordStep();
    EXPECT_EQ(forms::Forms().Get<forms::frmRecord>(), nullptr);
    EXPECT_TRUE(Pages().fraLevel->isHidden());
    EXPECT_EQ(editor.txtWaveFile, take);
    EXPECT_NE(AudioValid, 0);
    ASSERT_EQ(editor.cboAudioFile->count(), 1);
    EXPECT_EQ(editor.cboAudioFile->currentIndex(), 0);
    EXPECT_TRUE(editor.cboAudioFile->currentText().contains(QStringLiteral("take")));
    EXPECT_TRUE(editor.chkEntireRange->isChecked());
    EXPECT_TRUE(editor.TempDataStr.isEmpty());
    EXPECT_EQ(editor.BeatCountVal, 0);
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(SourcePagesTest, ACancelledSaveIsOfferedOnceAndLeavesAnEarlierFileAlone) {
    FakeInput();
    const QString earlier = Root() + QStringLiteral("music/earlier.wav");
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("an earlier take");
    file.close();

    BuildAll();
    Pages().SyncRecordPanel();
    Pages().Enter(3);
    RecordTake();
    files->Cancel();
    files->Choose(earlier); // what a second offer would be answered with
    Pages().CloseRecorderForNext();
    EXPECT_EQ(files->Asks().size(), 1u);
    // The refused take is not offered for saving again.
    EXPECT_FALSE(Pages().cmdSave->isEnabled());
    EXPECT_TRUE(Pages().MMControl->ButtonEnabled(TransportButton::Record));

    Pages().FinishRecordStep();
    EXPECT_EQ(files->Asks().size(), 1u);
    EXPECT_EQ(forms::Forms().Get<forms::frmRecord>(), nullptr);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("an earlier take"));
    EXPECT_TRUE(host().editor->txtWaveFile.isEmpty());
    for (const auto& shown : messages->Shown())
        ADD_FAILURE() << shown.text.toStdString();
}

TEST_F(SourcePagesTest, LeavingTheMasterFileStepWithoutATakeRestoresTheEditorsRange) {
    const QString audio = Root() + QStringLiteral("music/tune.wav");
    WriteMelodyWav(audio, {60, 62, 64, 65, 67, 69}, 0.5);
    pages.reset();
    forms::Forms().Release<forms::frmProperties>();
    UseProject({audio});
    host().editor = forms::Forms().Load<forms::frmProperties>();
    ASSERT_NE(host().editor, nullptr);
    forms::frmProperties& editor = *host().editor;
    editor.chkEntireRange->setChecked(false);
    editor.txtStartPoint->setText(QStringLiteral("00:00:01"));
    editor.txtStartPoint_LostFocus();
    editor.txtEndPoint->setText(QStringLiteral("00:00:02"));
    editor.txtEndPoint_LostFocus();
    ASSERT_EQ(editor.txtStartPoint->text(), QStringLiteral("00:00:01"));
    ASSERT_EQ(editor.txtEndPoint->text(), QStringLiteral("00:00:02"));

    host().source = Source::RecordDirect;
    BuildAll();
    Pages().SyncRecordPanel();
    Pages().Enter(17);
    EXPECT_EQ(Pages().txtMasterFile->text(), QStringLiteral("<NONE>"));
    // Back from the master file step to step 1.
    Pages().FinishRecordStep();
    EXPECT_EQ(forms::Forms().Get<forms::frmRecord>(), nullptr);
    EXPECT_EQ(editor.txtStartPoint->text(), QStringLiteral("00:00:01"));
    EXPECT_EQ(editor.txtEndPoint->text(), QStringLiteral("00:00:02"));
    EXPECT_EQ(editor.txtWaveFile, audio);
}

TEST_F(SourcePagesTest, TheMetronomePageChecksATypedTempoThroughTheRecorderWhenLeftAndKeepsItsSettings) {
    BuildAll();
    host().source = Source::RecordDirect;
    Pages().SyncRecordPanel();
    Pages().Enter(2);
    EXPECT_EQ(Pages().txtTempo->text(), QStringLiteral("120"));
    EXPECT_EQ(Pages().txtTimeNum->text(), QStringLiteral("Auto"));
    EXPECT_EQ(Pages().cmdTest->text(), QStringLiteral("&Test"));
    const QPoint top = Pages().gauTempo->NeedleEnd();

    struct Case {
        QString typed;
        QString shown;
    };
    // A tempo is typed whole and checked when the box is left.
    for (const Case& c : {Case{"1", "5"}, Case{"1200", "1080"}, Case{"90", "90"}}) {
        Pages().txtTempo->setText(c.typed);
        EXPECT_EQ(Pages().txtTempo->text(), c.typed) << "unchecked while typing";
        Pages().txtTempo_LostFocus();
        EXPECT_EQ(Pages().txtTempo->text(), c.shown) << c.typed.toStdString();
    }
    EXPECT_FLOAT_EQ(Pages().MetronomeTempo, 90);
    EXPECT_LT(Pages().gauTempo->NeedleEnd().x(), top.x()); // slower: left of the top
    Pages().spnTempo_UpClick();
    EXPECT_EQ(Pages().txtTempo->text(), QStringLiteral("95"));

    // Typed key by key, then Enter: the tempo typed, not the lowest tempo at its first digit.
    Pages().txtTempo->selectAll();
    QTest::keyClicks(Pages().txtTempo, QStringLiteral("120"));
    EXPECT_EQ(Pages().txtTempo->text(), QStringLiteral("120"));
    QTest::keyClick(Pages().txtTempo, Qt::Key_Return);
    EXPECT_EQ(Pages().txtTempo->text(), QStringLiteral("120"));
    EXPECT_FLOAT_EQ(Pages().MetronomeTempo, 120);
    Pages().spnTempo_DownClick();
    Pages().spnTempo_DownClick();
    Pages().spnTempo_DownClick();
    Pages().spnTempo_DownClick();
    Pages().spnTempo_DownClick();
    EXPECT_EQ(Pages().txtTempo->text(), QStringLiteral("95"));

    Pages().spnTimeNum->StepUp();
    Pages().spnTimeNum->StepUp();
    EXPECT_EQ(Pages().txtTimeNum->text(), QStringLiteral("2"));
    Pages().spnTimeNum->StepDown();
    Pages().spnTimeNum->StepDown();
    EXPECT_EQ(Pages().txtTimeNum->text(), QStringLiteral("Auto"));
    Pages().txtTimeNum->setText(QStringLiteral("150"));
    Pages().txtTimeNum_LostFocus();
    EXPECT_EQ(Pages().txtTimeNum->text(), QStringLiteral("99"));

    Pages().Leave(2);
    EXPECT_EQ(host().editor->txtTempo->text(), QStringLiteral("95"));
    EXPECT_EQ(host().editor->txtTimeNum->text(), QStringLiteral("99"));
}

TEST_F(SourcePagesTest, RecordingWhilePlayingStartsWithACountInAndTheLampShows) {
    FakeInput();
    qputenv("NOTEWRIGHTER_FAKE_MIDI_OUT", (Root() + QStringLiteral("midi.txt")).toUtf8());
    host().source = Source::RecordDirect;
    BuildAll();
    Pages().SyncRecordPanel();
    // A long count-in: four beats at the slowest tempo.
    Pages().Enter(2);
    Pages().txtTempo->setText(QStringLiteral("5"));
    Pages().txtTimeNum->setText(QStringLiteral("4"));
    Pages().Leave(2);
    Pages().Enter(3);
    EXPECT_TRUE(Pages().cmdCDPlayer->isHidden());
    EXPECT_FALSE(Pages().picMetronome1->isHidden());
    ASSERT_TRUE(Pages().MMControl->Press(TransportButton::Record));
    EXPECT_EQ(Pages().statusText->text(), QStringLiteral("STAND BY..."));
    EXPECT_EQ(Pages().lblCounter->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The metronome's clicks swing the wizard's lamp.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Pages().picMetronome1->pixmap().isNull(); }, kWaitMs));
    ASSERT_TRUE(Pages().MMControl->Press(TransportButton::Stop));
    EXPECT_EQ(Pages().statusText->text(), QStringLiteral("Ready to Record"));
    EXPECT_FALSE(Pages().cmdSave->isEnabled());
    qunsetenv("NOTEWRIGHTER_FAKE_MIDI_OUT");
}

// A format 1 file: a conductor track (100 beats a minute, 3/4, three flats
// minor) and a track with a program change and one note on channel 1.
QByteArray MasterMidiFile() {
    const auto bytes = [](std::initializer_list<int> values) {
        QByteArray out;
        for (int v : values)
            out.append(static_cast<char>(v));
        return out;
    };
    const auto track = [&](const QByteArray& events) {
        const auto size = static_cast<int>(events.size());
        return bytes({'M', 'T', 'r', 'k', (size >> 24) & 255, (size >> 16) & 255, (size >> 8) & 255,
                      size & 255}) +
               events;
    };
    return bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96}) +
           track(bytes({0,  0xFF, 0x51, 3,    0x09, 0x27, 0xC0, 0, 0xFF, 0x58, 4,    3, 2,
                        24, 8,    0,    0xFF, 0x59, 2,    0xFD, 1, 0,    0xFF, 0x2F, 0})) +
           track(bytes({0, 0xC0, 0, 0, 0x90, 60, 64, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0}));
}

TEST_F(SourcePagesTest, AChosenMasterFileShowsItsKeyAndChannelsAndOnlyEmptyingTheBoxDropsIt) {
    const QString master = Root() + QStringLiteral("music/master.mid");
    QFile file(master);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(MasterMidiFile());
    file.close();
    host().source = Source::RecordDirect;
    BuildAll();
    Pages().SyncRecordPanel();
    Pages().Enter(17);
    EXPECT_TRUE(Pages().lblKey->isHidden());

    files->Choose(master);
    Pages().cmdMasterBrowse->click();
    const forms::RecordDisplay recorder = forms::Forms().Get<forms::frmRecord>()->Display();
    EXPECT_EQ(Pages().txtMasterFile->text(), recorder.masterText);
    EXPECT_NE(recorder.masterText, QStringLiteral("<NONE>"));
    EXPECT_FALSE(Pages().lblKey->isHidden());
    EXPECT_FALSE(Pages().lblKey1->text().isEmpty());
    EXPECT_EQ(Pages().lblKey1->text(), recorder.keyName);
    ASSERT_GE(Pages().lstChannels->count(), 1);
    EXPECT_EQ(Pages().lstChannels->item(0)->text(), recorder.channels.value(0));
    // The master file's tempo and meter become the metronome's.
    Pages().Enter(2);
    EXPECT_EQ(Pages().txtTempo->text(), QStringLiteral("100"));
    EXPECT_EQ(Pages().txtTimeNum->text(), QStringLiteral("3"));

    // Any edit but emptying the box is undone at once.
    Pages().txtMasterFile->setText(recorder.masterText + QStringLiteral("."));
    EXPECT_EQ(Pages().txtMasterFile->text(), recorder.masterText);
    Pages().txtMasterFile->setText(QString());
    EXPECT_EQ(Pages().txtMasterFile->text(), QStringLiteral("<NONE>"));
    EXPECT_EQ(Pages().lstChannels->count(), 0);
    EXPECT_TRUE(Pages().lblKey->isHidden());
    EXPECT_TRUE(forms::Forms().Get<forms::frmRecord>()->TempMasterFile1.isEmpty());
}

// ---- The CD step ------------------------------------------------------------------------

TEST_F(SourcePagesTest, ATransferredTrackFinishedIsTheEditorsFileWithTempoDetection) {
    InsertDisc({2.0, 3.0});
    BuildAll();
    ChooseTrack(2);
    QDir().mkpath(Root() + QStringLiteral("cd"));
    const QString target = Root() + QStringLiteral("cd/Track02.wav");
    files->Choose(target);
    Pages().StartCdTransfer();
    EXPECT_TRUE(Pages().CdTransferring());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Pages().CdStatusText() == QStringLiteral("Completed Transfer"); }, kWaitMs));
    EXPECT_FALSE(Pages().CdTransferring());
    EXPECT_EQ(Pages().lblFileNameCD->text(), QStringLiteral("Track02"));

    // The CD window hands the track to the editor, which takes it as the selected file.
    forms::frmProperties& editor = *host().editor;
    EXPECT_EQ(editor.txtWaveFile, target);
    Pages().Leave(13);
    EXPECT_EQ(forms::Forms().Get<forms::frmCD>(), nullptr);
    EXPECT_EQ(LastAudioDir, PathOf(target));
    EXPECT_TRUE(editor.chkTempoDetect->isChecked());
    EXPECT_TRUE(editor.chkEntireRange->isChecked());
    EXPECT_EQ(editor.txtWaveFile, target);
    ASSERT_EQ(editor.cboAudioFile->count(), 1);
    EXPECT_NE(AudioValid, 0);
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(SourcePagesTest, TheCdTransportRunsOnlyTheCdWindowsCommands) {
    InsertDisc({3.0, 3.0});
    BuildAll();
    ChooseTrack(2); // choosing a track plays it
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pages().mmCD->ButtonEnabled(TransportButton::Stop); }, kWaitMs));
    EXPECT_EQ(Pages().CdStatusText(), QStringLiteral("Playing..."));
    // The wizard's strip cancels its own click; the CD window stops and says so.
    EXPECT_FALSE(Pages().mmCD->Press(TransportButton::Stop));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !Pages().mmCD->ButtonEnabled(TransportButton::Stop); }, kWaitMs));
    EXPECT_NE(Pages().CdStatusText(), QStringLiteral("Playing..."));
    Pages().Leave(13);
}

TEST_F(SourcePagesTest, TheCdStepsEjectIsEnabledAsTheCdWindowsIs) {
    InsertDisc({3.0});
    BuildAll();
    Pages().Enter(13);
    auto* cd = forms::Forms().Get<forms::frmCD>();
    ASSERT_NE(cd, nullptr);
    auto* own = dynamic_cast<QWidget*>(cd)->findChild<nw::TransportBar*>(QStringLiteral("mmCD"));
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->ButtonEnabled(TransportButton::Eject));
    EXPECT_TRUE(Pages().mmCD->ButtonEnabled(TransportButton::Eject));
    Pages().Leave(13);
}

TEST_F(SourcePagesTest, LeavingTheCdStepRegistersATrackTheEditorHasNotTakenYet) {
    InsertDisc({2.0});
    BuildAll();
    Pages().Enter(13);
    // A transferred file the editor has not inspected: FromCD still set.
    const QString track = Root() + QStringLiteral("cd/Track01.wav");
    QDir().mkpath(Root() + QStringLiteral("cd"));
    WriteMelodyWav(track, {60, 64, 67}, 0.5);
    forms::frmProperties& editor = *host().editor;
    editor.txtWaveFile = track;
    FromCD = -1;
    LastAudioDir = MusicDir;
    editor.chkTempoDetect->setChecked(false);
    editor.TempDataStr = QByteArray(8, '\x20');
    editor.CheckTempoStatus();

    Pages().Leave(13);
    EXPECT_EQ(forms::Forms().Get<forms::frmCD>(), nullptr);
    EXPECT_EQ(LastAudioDir, PathOf(track));
    EXPECT_TRUE(editor.chkTempoDetect->isChecked());
    EXPECT_TRUE(editor.chkEntireRange->isChecked());
    EXPECT_TRUE(editor.TempDataStr.isEmpty());
    EXPECT_EQ(editor.BeatCountVal, 0);
    ASSERT_EQ(editor.cboAudioFile->count(), 1);
    EXPECT_EQ(editor.cboAudioFile->currentIndex(), 0);
    EXPECT_NE(AudioValid, 0);
}

TEST_F(SourcePagesTest, LeavingTheCdStepDuringATransferAbortsItAndRemovesThePartialFile) {
    // A long track, so that the transfer is still running when it is stopped.
    InsertDisc({90.0});
    for (const bool cancelWizard : {false, true}) {
        SCOPED_TRACE(cancelWizard ? "Cancel" : "Back");
        pages.reset();
        host().frames.clear();
        BuildAll();
        ChooseTrack(1);
        const QString target = Root() + QStringLiteral("music/Track01.wav");
        files->Choose(target);
        Pages().StartCdTransfer();
        ASSERT_TRUE(Pages().CdTransferring());
        if (cancelWizard) {
            WizardMode = 0;
            Pages().Unload();
            WizardMode = -1;
        } else {
            Pages().AbortCdTransfer();
            EXPECT_FALSE(QFile::exists(target));
            Pages().Leave(13);
        }
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(forms::Forms().Get<forms::frmCD>(), nullptr);
        EXPECT_EQ(FromCD, 0);
        EXPECT_EQ(host().editor->cboAudioFile->count(), 0);
    }
}

// While a track transfers, the step's track list and transport are greyed as
// the CD window's own are: another track chosen by a click, by the keyboard
// or by code, another drive, or Play and Next run by code are not taken up
// (the disc has one reader, the transfer) and the status goes on naming the
// transferred track. However the transfer ends, the list and the transport
// come back; a completed one is the chosen track's audio, byte for byte.
TEST_F(SourcePagesTest, ATransferGreysTheStepsTrackListAndTransportUntilItEnds) {
    enum class End { completed, aborted, failed };
    struct Case {
        const char* name;
        End end;
        QString status;
    };
    const Case cases[] = {
        {"completed", End::completed, QStringLiteral("Completed Transfer")},
        {"aborted", End::aborted, QStringLiteral("Aborted Transfer")},
        {"failed", End::failed, QStringLiteral("Aborted Transfer")},
    };
    InsertDisc({2.0, 2.0, 2.0});
    // A second drive, whose choice during the transfer is held back as well.
    QDir().mkpath(Root() + QStringLiteral("other"));
    const auto other = nw::cd::fixtures::make_cd_image((Root() + QStringLiteral("other")).toStdString(),
                                                       {{150, true, 660.0}}, "other");
    qputenv(nw::cd::image_variable, QByteArray::fromStdString(image.cue + ":" + other.cue));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto drive = std::make_shared<HeldDrive>();
        forms::Forms().Bind<forms::frmCD>([drive](QWidget* owner) {
            media::CdWindowParts parts;
            parts.opener = drive->Opener();
            return new media::frmCD(owner, std::move(parts));
        });
        pages.reset();
        host().frames.clear();
        messages->Clear();
        FromCD = 0;
        BuildAll();
        host().frames.at(13)->show();
        host().window.show();
        ChooseTrack(2);
        auto* cd = dynamic_cast<media::frmCD*>(forms::Forms().Get<forms::frmCD>());
        ASSERT_NE(cd, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cd->CdPlayer().current_track() == 2; }, kWaitMs));
        QDir().mkpath(Root() + QStringLiteral("cd"));
        const QString target =
            Root() + QStringLiteral("cd/") + QLatin1String(c.name) + QStringLiteral(".wav");
        files->Choose(target);
        Pages().cmdRip->click();
        ASSERT_TRUE(Pages().CdTransferring());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Pages().CdStatusText().startsWith("Transferring"); }, kWaitMs));

        QListWidget* list = Pages().lstTracks;
        EXPECT_FALSE(list->isEnabled());
        EXPECT_FALSE(Pages().mmCD->isEnabled());
        EXPECT_FALSE(Pages().mmCD->Press(TransportButton::Play));
        const std::function<void()> choices[] = {
            [&] {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualItemRect(list->item(0)).center());
            },
            [&] { QTest::keyClick(list, Qt::Key_Down); },
            [&] { list->setCurrentRow(2); },
            [&] { QTest::keyClick(Pages().cboDrives, Qt::Key_Down); },
            // The transport's commands as code runs them, past the greyed strips.
            [&] {
                bool cancel = false;
                cd->mmCD_PlayClick(cancel);
                cd->mmCD_NextClick(cancel);
            },
        };
        for (const auto& choose : choices) {
            choose();
            cd->tmrStatus_Timer(); // the poll that writes the status
            EXPECT_FALSE(cd->CdPlayer().is_playing());
            EXPECT_EQ(cd->CdPlayer().current_track(), 2);
            EXPECT_TRUE(Pages().CdStatusText().startsWith(QStringLiteral("Transferring track 2... ")))
                << Pages().CdStatusText().toStdString();
            EXPECT_FALSE(list->isEnabled());
            EXPECT_FALSE(Pages().mmCD->isEnabled());
            EXPECT_EQ(Pages().cboDrives->currentIndex(), 0);
            EXPECT_EQ(cd->cboDrives->currentIndex(), 0);
        }

        if (c.end == End::aborted)
            Pages().cmdRip->click();
        else
            drive->Let(c.end == End::completed ? HeldDrive::Next::go : HeldDrive::Next::fail);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Pages().CdStatusText() == c.status; }, kWaitMs))
            << Pages().CdStatusText().toStdString();
        EXPECT_FALSE(Pages().CdTransferring());
        EXPECT_TRUE(list->isEnabled());
        EXPECT_TRUE(Pages().mmCD->isEnabled());
        EXPECT_EQ(Pages().cmdRip->text(), QStringLiteral("&Transfer Track"));
        EXPECT_EQ(messages->Shown().size(), c.end == End::failed ? 1u : 0u);
        EXPECT_FALSE(cd->CdPlayer().is_playing());
        if (c.end == End::completed) {
            nw::audio::WavAudio wav;
            std::string error;
            ASSERT_TRUE(nw::audio::read_wav(target.toStdString(), wav, error)) << error;
            EXPECT_TRUE(wav.samples == image.samples[1]);
            EXPECT_EQ(host().editor->txtWaveFile, target);
        } else {
            EXPECT_FALSE(QFile::exists(target));
            EXPECT_NE(host().editor->txtWaveFile, target);
        }
        // The list and the transport work again: another track plays.
        list->setCurrentRow(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cd->CdPlayer().current_track() == 1; }, kWaitMs));
        Pages().Unload();
    }
}

// The CD window's transfer text shows whole in the step's status bar beside
// the progress bar, up to the widest it can be (track 99 at 100 percent),
// and the status bar keeps clear of the step's other controls.
TEST_F(SourcePagesTest, TheCdTransferStatusShowsWholeBesideTheProgressBar) {
    BuildAll();
    QWidget* frame = host().frames.at(13);
    frame->show();
    host().window.show();
    Pages().SetProgress(true, 100);
    for (const QString& status : {QStringLiteral("Transferring track 2... 65% complete."),
                                  QStringLiteral("Transferring track 99... 100% complete.")}) {
        SCOPED_TRACE(status.toStdString());
        Pages().SetStatus(status);
        QCoreApplication::processEvents();
        QLabel* text = Pages().statusTextCD;
        EXPECT_LE(text->fontMetrics().horizontalAdvance(status), text->contentsRect().width());
        EXPECT_FALSE(text->geometry().intersects(Pages().ProgressBar->geometry()));
        EXPECT_TRUE(Pages().StatusBarCD->rect().contains(Pages().ProgressBar->geometry()));
        EXPECT_TRUE(Pages().StatusBarCD->rect().contains(text->geometry()));
    }
    EXPECT_FALSE(Pages().ProgressBar->isHidden());
    EXPECT_GE(Pages().ProgressBar->width(), 30);
    QWidget* block = Pages().StatusBarCD->parentWidget();
    for (QWidget* control : block->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control == Pages().StatusBarCD || control->isHidden()) continue;
        EXPECT_FALSE(control->geometry().intersects(Pages().StatusBarCD->geometry()))
            << control->objectName().toStdString();
    }
    EXPECT_TRUE(block->rect().contains(Pages().StatusBarCD->geometry()));
}

// ---- The pages ----------------------------------------------------------------------------

// Every page's controls lie inside its panel; with NW_WIZARD_SHOTS naming a
// folder, each step is also saved there as a picture.
TEST_F(SourcePagesTest, EachPageFitsItsPanel) {
    InsertDisc({2.0, 3.0});
    FakeInput();
    host().source = Source::RecordDirect;
    BuildAll();
    Pages().SyncRecordPanel();
    // The input can be monitored: the level meter shows.
    EXPECT_FALSE(Pages().fraLevel->isHidden());
    host().window.show();
    const QString shots = QString::fromLocal8Bit(qgetenv("NW_WIZARD_SHOTS"));
    for (int step : {17, 2, 3, 13}) {
        SCOPED_TRACE(step);
        QWidget* frame = host().frames.at(step);
        frame->show();
        Pages().Enter(step);
        if (step == 13) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Pages().lstTracks->isEnabled(); }, kWaitMs));
        }
        QCoreApplication::processEvents();
        for (QWidget* panel : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            for (QWidget* control : panel->findChildren<QWidget*>()) {
                if (control->isHidden() || control->parentWidget()->isWindow()) continue;
                const QRect inPanel(control->mapTo(panel, QPoint(0, 0)), control->size());
                EXPECT_TRUE(panel->rect().contains(inPanel)) << control->objectName().toStdString();
            }
        }
        if (!shots.isEmpty())
            frame->grab().save(shots + QStringLiteral("/step%1.png").arg(step, 2, 10, QChar('0')));
        Pages().Leave(step);
        frame->hide();
    }
}

} // namespace

// ---- The keyboard ---------------------------------------------------------------

TEST_F(SourcePagesTest, TheRecorderStepsBoxesTakeTheirCharactersAndEditingKeysKeepTheirMeaning) {
    FakeInput();
    BuildAll();
    Pages().SyncRecordPanel();
    QWidget& window = *host().DialogParent();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    keytest::WindowKeys keys(&window);
    const struct {
        const char* name;
        int step;
        QLineEdit* box;
        const char* passes;
        const char* dropped;
    } cases[] = {
        {"txtTempo", 2, Pages().txtTempo, "5.,", "x-+%"},
        {"txtTimeNum", 2, Pages().txtTimeNum, "5", "x.-"},
        {"txtMasterFile", 17, Pages().txtMasterFile, ".", "xA1 -"},
    };
    for (const auto& c : cases) {
        Pages().Enter(c.step);
        for (QWidget* frame = c.box->parentWidget(); frame && frame != &window; frame = frame->parentWidget())
            frame->show();
        // A box that is full takes no character: the beats box starts below its four.
        if (c.box == Pages().txtTimeNum) c.box->setText(QStringLiteral("12"));
        const QString start = c.box->text();
        ASSERT_GE(start.size(), 2) << c.name;
        for (const keytest::Key& key : keytest::EditingKeys()) {
            EXPECT_EQ(keytest::CheckEditingKey(c.box, key, keys), "") << c.name;
            c.box->setText(start);
        }
        for (const char* typed = c.passes; *typed; ++typed) {
            c.box->setText(start);
            c.box->setFocus();
            c.box->setCursorPosition(1);
            QSignalSpy edited(c.box, &QLineEdit::textEdited);
            keytest::Type(c.box, QChar::fromLatin1(*typed));
            EXPECT_EQ(edited.count(), 1) << c.name << " refused " << *typed;
        }
        for (const char* typed = c.dropped; *typed; ++typed) {
            c.box->setText(start);
            c.box->setFocus();
            c.box->setCursorPosition(1);
            QSignalSpy edited(c.box, &QLineEdit::textEdited);
            keytest::Type(c.box, QChar::fromLatin1(*typed));
            EXPECT_EQ(edited.count(), 0) << c.name << " took " << *typed;
        }
        Pages().Leave(c.step);
    }
    window.hide();
}
