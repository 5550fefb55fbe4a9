// The beat tapped in the Project Editor while the audio plays reaches the
// converted MIDI file: the editor plays the recording through the output, the
// taps are counted on a fake clock, Apply and Save write the tap file, and the
// engine reads the reopened project's taps when it converts.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "core/global_state.h"
#include "core/project_file.h"
#include "forms/registry.h"
#include "midi_reader.h"
#include "nw_clock.h"
#include "project_editor/frm_properties.h"
#include "project_editor/frm_tapper.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <vector>

using namespace Global;
using project_editor::frmProperties;
using project_editor::frmTapper;

namespace {

QByteArray TapBytes(const std::vector<int>& intervals) {
    QByteArray bytes;
    for (int ms : intervals) {
        bytes.append(static_cast<char>(ms & 0xff));
        bytes.append(static_cast<char>((ms >> 8) & 0xff));
    }
    return bytes;
}

struct TempoMarks {
    int division = 0;
    std::vector<std::uint32_t> micros; // every Set Tempo event, in file order
};

TempoMarks ReadTempoMarks(const QString& path) {
    TempoMarks marks;
    const nw::testsupport::MidiParse parsed = nw::testsupport::read_midi_file(path.toStdString());
    EXPECT_TRUE(parsed.ok) << parsed.error;
    marks.division = parsed.file.division;
    for (const auto& track : parsed.file.tracks)
        for (const auto* event : nw::testsupport::meta_events(track, 0x51))
            if (event->data.size() == 3)
                marks.micros.push_back((std::uint32_t{event->data[0]} << 16) |
                                       (std::uint32_t{event->data[1]} << 8) | event->data[2]);
    return marks;
}

class TappedTempoConversion : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        UseOwnRuntimeFolder();
        binDir_ = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
        ASSERT_FALSE(binDir_.isEmpty());
        app::BindProgramForms();
        // The editor counts the taps on the test's clock.
        forms::Forms().Bind<forms::frmProperties>(
            [this](QWidget* owner) { return new frmProperties(owner, nullptr, &clock_); });
        played_ = Root() + QStringLiteral("played.wav");
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", played_.toLocal8Bit());
        QDir().mkpath(TempDir);
    }
    void TearDown() override {
        qunsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }

    // The output has taken some of the audio (it records in real time).
    bool WaitForSound() const {
        for (int i = 0; i < 6000 && QFileInfo(played_).size() <= 44; ++i)
            QTest::qWait(10);
        return QFileInfo(played_).size() > 44;
    }

    nw::FakeClock clock_;
    QString binDir_;
    QString played_;
};

TEST_F(TappedTempoConversion, TheSavedTapsSetTheTempoOfTheConvertedFile) {
    LoadedEngineBridge bridge({binDir_});
    EngineBridge* previous = InstallBridge(&bridge);
    const QString take = Root() + QStringLiteral("take.wav");
    WriteMelodyWav(take, {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84, 86}, 0.5);
    const QString project = WriteProject(Root() + QStringLiteral("take.npr"), {take});
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    main->OpenProfile(project);
    ASSERT_EQ(ProjectFile, project);
    UserLevel = 1;
    UsagePlayback = 1;
    UsageNotate = 1;

    // Two beats of 500 ms, then three of 400 ms: an uneven beat only the taps can give.
    const std::vector<int> intervals{500, 500, 400, 400, 400};
    modal->On(QStringLiteral("frmTapper"), [](QDialog& dialog) {
        static_cast<frmTapper&>(dialog).cmdCancel_Click(); // the tapped stretch alone
        return 0;
    });
    bool played = false;
    modal->On(QStringLiteral("frmProperties"), [&](QDialog& dialog) {
        auto& editor = static_cast<frmProperties&>(dialog);
        editor.chkTrackTempo->setChecked(true);
        editor.cmdPlay_Click();
        EXPECT_TRUE(editor.AudioPlaying());
        clock_.advance(std::chrono::milliseconds(1000));
        editor.cmdTempoTapper_Click();
        for (int ms : intervals) {
            clock_.advance(std::chrono::milliseconds(ms));
            editor.cmdTempoTapper_Click();
        }
        played = WaitForSound();
        editor.cmdStop_Click();
        EXPECT_EQ(editor.txtTempo->text(), QStringLiteral("136")) << "60000 / 440 ms";
        EXPECT_TRUE(editor.cmdApply->isEnabled());
        editor.cmdApply_Click();
        return int(QDialog::Accepted);
    });
    messages->Answer(nw::MsgAnswer::No); // not "Convert now?": first the project is saved
    main->mnuProject_Click();
    EXPECT_TRUE(played) << "the editor played the recording through the output";
    EXPECT_NEAR(Tempo, 60000.0 / 440, 0.01);
    EXPECT_EQ(TempoDetect, 0);
    EXPECT_EQ(TempoTrack, 1);

    ASSERT_TRUE(main->mnuSave_Click());
    QFile tapFile(TapFilePathFor(project));
    ASSERT_TRUE(tapFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(tapFile.readAll(), TapBytes(intervals));
    tapFile.close();

    // The conversion runs on the project as it was saved, taps read back from their file.
    Taps.clear();
    Tempo = 120;
    main->OpenProfile(project);
    EXPECT_EQ(Taps, TapBytes(intervals));
    EXPECT_NEAR(Tempo, 60000.0 / 440, 0.01);
    LetProgressWindowsRun();
    modal->On(QStringLiteral("frmResults"), [](QDialog&) { return int(QDialog::Rejected); });
    main->mnuRecognize_Click();
    InstallBridge(previous);

    const QString midi = Root() + QStringLiteral("take.mid");
    ASSERT_TRUE(HoldsNotes(midi));
    const TempoMarks marks = ReadTempoMarks(midi);
    ASSERT_FALSE(marks.micros.empty());
    // The file starts at the tapped tempo, a quarter note lasting 440 ms.
    EXPECT_NEAR(marks.micros.front(), 440000.0, 4400.0);
    // and follows the beat as it was tapped: 500 ms, then 400 ms.
    std::vector<std::uint32_t> changes(marks.micros.begin() + 1, marks.micros.end());
    EXPECT_EQ(changes, (std::vector<std::uint32_t>{500000, 400000}));
}

} // namespace
