// A track transferred from a CD (a generated image standing in for the drive)
// through the Project Editor's CD window becomes the project's audio file, and
// Convert then writes its MIDI file on the real bridge and engine.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "cd/cd.h"
#include "cd/tests/cd_image.h"
#include "core/global_state.h"
#include "media/cd/frm_cd.h"
#include "midi_reader.h"
#include "project_editor/frm_properties.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Global;

namespace {

constexpr int kWaitMs = 60000; // generous: a loaded machine may be slow to answer a disc query

class CdTransfer : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        runtime_ = UseOwnRuntimeFolder();
        QDir().mkpath(Root() + QStringLiteral("disc"));
        // Three tracks of pitched tones; the second is the one transferred.
        image_ = nw::cd::fixtures::make_cd_image(
            (Root() + QStringLiteral("disc")).toStdString(),
            {{3 * 75, true, 440.0}, {4 * 75, true, 523.25}, {3 * 75, true, 880.0}});
        qputenv(nw::cd::image_variable, QByteArray::fromStdString(image_.cue));
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", (Root() + QStringLiteral("sound.wav")).toUtf8());
        app::BindProgramForms();
    }
    void TearDown() override {
        qunsetenv(nw::cd::image_variable);
        qunsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }

    // Polls the CD window (as its timer does) until `done` holds.
    template <class Done> static bool PollUntil(media::frmCD& window, Done done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            if (!QTest::qWaitFor([&] { return !window.Queries().busy(); }, kWaitMs)) return false;
            window.tmrStatus_Timer();
            QTest::qWait(5);
        }
        return done();
    }

    QString runtime_;
    nw::cd::fixtures::CdImage image_;
};

TEST_F(CdTransfer, ATrackTransferredInTheProjectEditorIsConverted) {
    const QString binDir = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
    ASSERT_FALSE(binDir.isEmpty());
    LoadedEngineBridge bridge({binDir});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    main->mnuNew_Click();
    ASSERT_EQ(NumFiles, 0);

    const QString target = Root() + QStringLiteral("Track02.wav");
    bool transferred = false;
    modal->On(QStringLiteral("frmCD"), [&](QDialog& dialog) {
        auto& window = dynamic_cast<media::frmCD&>(dialog);
        EXPECT_TRUE(PollUntil(window, [&] { return window.lstTracks->isEnabled(); }));
        EXPECT_EQ(window.cboDrives->itemText(0).toStdString(), nw::cd::list_drives().front().name);
        window.cboDrives->setCurrentIndex(0);
        window.cboDrives_Click();
        EXPECT_TRUE(PollUntil(window, [&] { return window.lstTracks->count() == 3; }));
        window.lstTracks->setCurrentRow(1);
        EXPECT_EQ(window.SelectedTrack, 2);
        files->Choose(target);
        window.cmdRip_Click();
        transferred =
            PollUntil(window, [&] { return window.StatusText() == QStringLiteral("Completed Transfer"); });
        EXPECT_TRUE(transferred) << window.StatusText().toStdString();
        window.cmdOK->click();
        return int(QDialog::Accepted);
    });
    modal->On(QStringLiteral("frmProperties"), [&](QDialog& dialog) {
        auto& editor = dynamic_cast<project_editor::frmProperties&>(dialog);
        editor.cmdCD->click();
        EXPECT_TRUE(transferred);
        EXPECT_EQ(editor.txtWaveFile, target);
        EXPECT_EQ(AudioValid, -1) << "the transferred file is inspected";
        editor.cmdOK->click();
        return int(QDialog::Accepted);
    });
    messages->Answer(nw::MsgAnswer::No); // "Convert now?": Convert is run below
    LetProgressWindowsRun(kWaitMs);

    main->mnuProject_Click();
    ASSERT_TRUE(transferred);
    ASSERT_EQ(NumFiles, 1);
    EXPECT_EQ(AudioFiles[1], target);
    ASSERT_TRUE(main->mnuRecognize->isEnabled());
    // A steady tone gives no beat to detect: the timing is set.
    TempoDetect = 0;
    Tempo = 120;
    Resolution = 4;
    ChordRes = 4;
    TimeSignatureNumerator = 4;

    main->mnuRecognize_Click();

    QString said;
    for (const auto& message : messages->Shown())
        said += message.text + QLatin1Char('|');
    EXPECT_TRUE(HoldsNotes(Root() + QStringLiteral("Track02.mid")))
        << modal->Shown().join(QLatin1Char(' ')).toStdString() << " / " << said.toStdString() << " / "
        << QDir(Root()).entryList().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(modal->Shown().contains(QStringLiteral("frmStatus")));
    InstallBridge(previous);
}

} // namespace
