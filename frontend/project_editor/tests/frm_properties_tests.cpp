// The Project Editor window on real projects: what opening shows, what Apply
// writes back, Cancel, the visibility rules, the inspection of audio files
// (also through scripted decoder windows), the file lists and the time range.
#include "project_editor/frm_properties.h"
#include "project_editor/tests/editor_test_support.h"
#include "project_editor/tests/editor_window_test_support.h"
#include "project_editor/tests/held_level_check.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "core/project_file.h"
#include "forms/media_windows.h"
#include "forms/registry.h"
#include "nw_edition.h"
#include "testing/shell_test_support.h"
#include "testing/stand_ins.h"
#include "toolkit/numeric_box.h"
#include "toolkit/range_slider.h"
#include "toolkit/sliders.h"
#include "toolkit/tab_control.h"
#include "toolkit/time_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace Global;
using project_editor::FileLists;
using project_editor::frmProperties;

namespace {

// NW_PROGRAM_DIR has to name the program's folder for the tests that copy samples. Unset, it reads
// as empty and the path becomes /Samples/ at the root.
QString SamplesDir() {
    return QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QStringLiteral("/Samples/");
}

// Runs the real editor window against the global project state, while the tests supply the answers
// to its file dialogs and questions. Problems with audio files are recorded in coreMessages and
// the editor's questions in messages from the base class, so tests can count the two apart.
// Members end in reverse order, which makes checker outlive the editor that Open gives it to.
class EditorWindow : public editortest::EditorWindowTest {
  protected:
    void TearDown() override {
        // The window goes first, while the shell that ShellTest::SetUp prepared is still there;
        // the base class then puts the locale back and undoes its own set-up.
        editor.reset();
        EditorWindowTest::TearDown();
    }

    // Opens a project file (the samples are copied into the test's folder first).
    void OpenProject(const QString& path) {
        // An empty path means a new project and must report NewProject; a named file must report
        // Opened. A failed ASSERT_EQ leaves only this helper, so the calling test runs on and may
        // fail again further down.
        ASSERT_EQ(OpenProfile(path), path.isEmpty() ? OpenResult::NewProject : OpenResult::Opened)
            << path.toStdString();
    }
    // Works on copies because tests save over the project file. QFile::copy returns false for a
    // missing source and does not overwrite, so a sample without one of the three files is copied
    // as far as it goes, and a second call for the same title leaves the earlier copies alone.
    QString CopySample(const QString& title) {
        for (const QString& ext : {QStringLiteral(".npr"), QStringLiteral(".wav"), QStringLiteral(".tt")})
            QFile::copy(SamplesDir() + title + ext, Root() + title + ext);
        return Root() + title + QStringLiteral(".npr");
    }
    QString WriteText(const QString& name, const QByteArray& text) {
        editortest::writeFile(Root() + name, text);
        return Root() + name;
    }
    QString WriteWav(const QString& name, const editortest::WavSpec& spec) {
        return WriteText(name, editortest::makeWav(spec));
    }
    // Loads the window without calling show, which is why tests ask isHidden or isVisibleTo and
    // not isVisible. A new window is built before the assignment deletes the previous one; tests
    // that open several projects in a loop reset editor first, so that one window at a time
    // follows the global state.
    frmProperties& Open() {
        editor = std::make_unique<frmProperties>(nullptr, &checker);
        editor->Load();
        return *editor;
    }
    // Gives null when the control is of another class than T. Slider, Text and ListText use the
    // result unchecked, so their names must belong to a slider, a line edit and a combo box.
    template <class T> T* Get(const char* name, int index = -1) {
        return qobject_cast<T*>(editor->Control(QString::fromLatin1(name), index));
    }
    int Slider(const char* name) { return Get<QSlider>(name)->value(); }
    QString Text(const char* name) { return Get<QLineEdit>(name)->text(); }
    QString ListText(const char* name) { return Get<QComboBox>(name)->currentText(); }
    void Apply() {
        // Opening leaves the button disabled, so it is enabled here to press it as a user could
        // after a change, even where a test has changed nothing.
        editor->cmdApply->setEnabled(true);
        editor->cmdApply_Click();
    }

    editortest::RecordingMessages coreMessages;
    project_editor::LevelChecker checker;
    std::unique_ptr<frmProperties> editor;
};

// ---- Opening ---------------------------------------------------------------------

struct OpeningCase {
    const char* project; // a sample title, or a hand-written project's text
    bool sample;
    const char* caption;
    const char* tempo;
    const char* beats;
    const char* beatValue;
    const char* polyphony;
    const char* keyMin;
    const char* keyMax;
    const char* tuning;
    const char* speed;
    const char* octaves;
    const char* halfSteps;
    const char* resolution;
    const char* volumeController;
    // The two thresholds and the gain are slider positions, which hold the setting negated: an
    // output threshold of 5 stands at -5. The balance is the setting less 50, so StereoPan 80 in
    // the hand-written project stands at 30.
    int inputThreshold;
    int outputThreshold;
    int gain;
    int stereo;
    int pan;
    bool drums;
};

// These values try limits and fallbacks. Speed 1000 stops at 400%, 150 beats at 99 and polyphony
// 500 at 128; a beat value of 9 becomes 4 and controller 12 becomes Disabled. Transpose -14 splits
// into -1 octave and -2 half steps. KeyMin 90 and KeyMax 40 come back in order, as E3 (40 = 3 x 12
// + 4) and F#7 (90 = 7 x 12 + 6). 97,5 is read with its comma and shown as 98.
const char kOddProject[] =
    "[audio]\nEntireAudio=-1\nStereoMode=7\nStartPoint=-3\nEndPoint=3600\nStereoPan=80\n"
    "ReferencePitch=0\n[pitch]\nPitchMode=500\nBeatDetect=0\nKeyMin=90\nKeyMax=40\n"
    "KeySignature=3\nTranspose=-14\n[timing]\nTempo=97,5\nSpeed=1000\nResolution=9\n"
    "TimeSignatureNumerator=150\nTimeSignatureDenominator=9\n[dynamics]\n"
    "InputThreshold=0\nOutputThreshold=80\nController=12\nGain=500\n[other]\nNprFormat=3\n";

const OpeningCase kOpeningCases[] = {
    {"Sugarplum Fairy",
     true,
     "Edit Project - Sugarplum Fairy",
     "96",
     "2",
     "4",
     "1",
     "F#5",
     "A6",
     "0",
     "100%",
     "0",
     "0",
     "Auto Detect",
     "11 - Expression",
     -384,
     -5,
     -100,
     0,
     0,
     false},
    {"Pathetique Sonata",
     true,
     "Edit Project - Pathetique Sonata",
     "66",
     "2",
     "4",
     "4",
     "C#3",
     "F6",
     "0",
     "100%",
     "0",
     "0",
     "Auto Detect",
     "11 - Expression",
     -384,
     -5,
     -100,
     0,
     0,
     false},
    {"Percussion",
     true,
     "Edit Project - Percussion",
     "100",
     "4",
     "4",
     "30",
     "E2",
     "C#7",
     "0",
     "100%",
     "0",
     "0",
     "Auto Detect",
     "11 - Expression",
     -384,
     -5,
     -100,
     0,
     0,
     true},
    // Comma decimals and values outside every control's range.
    {kOddProject,
     false,
     "Edit Project - odd",
     "98",
     "99",
     "4",
     "128",
     "E3",
     "F#7",
     "0",
     "400%",
     "-1",
     "-2",
     "Hundred twenty-eighth triplets",
     "Disabled",
     -1,
     -63,
     -400,
     0,
     30,
     false},
};

TEST_F(EditorWindow, OpeningShowsEveryProjectSettingInItsControl) {
    for (const OpeningCase& c : kOpeningCases) {
        SCOPED_TRACE(c.caption);
        const QString path = c.sample ? CopySample(QString::fromUtf8(c.project))
                                      : WriteText(QStringLiteral("odd.npr"), QByteArray(c.project));
        OpenProject(path);
        frmProperties& f = Open();
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(f.tabProperties->Tab(), 0);
        EXPECT_EQ(Text("txtTempo"), QString::fromUtf8(c.tempo));
        EXPECT_EQ(Text("txtTimeNum"), QString::fromUtf8(c.beats));
        EXPECT_EQ(ListText("cboTimeDenom"), QString::fromUtf8(c.beatValue));
        EXPECT_EQ(Text("txtPitchMode"), QString::fromUtf8(c.polyphony));
        EXPECT_EQ(Text("txtKeyMin"), QString::fromUtf8(c.keyMin));
        EXPECT_EQ(Text("txtKeyMax"), QString::fromUtf8(c.keyMax));
        EXPECT_EQ(Text("txtReferencePitch"), QString::fromUtf8(c.tuning));
        EXPECT_EQ(Text("txtSpeed"), QString::fromUtf8(c.speed));
        EXPECT_EQ(Text("txtOctaves"), QString::fromUtf8(c.octaves));
        EXPECT_EQ(Text("txtHalfSteps"), QString::fromUtf8(c.halfSteps));
        EXPECT_EQ(ListText("cboRes"), QString::fromUtf8(c.resolution));
        EXPECT_EQ(ListText("cboCCVolume"), QString::fromUtf8(c.volumeController));
        EXPECT_EQ(Slider("sldInputThreshold"), c.inputThreshold);
        EXPECT_EQ(Slider("sldOutputThreshold"), c.outputThreshold);
        EXPECT_EQ(Slider("sldGain"), c.gain);
        EXPECT_TRUE(f.optStereo[static_cast<size_t>(c.stereo)]->isChecked());
        EXPECT_EQ(Slider("sldStereoPan"), c.pan);
        EXPECT_EQ(f.optBeatDetect[1]->isChecked(), c.drums);
        // Load fills these controls from the project, and none of that may count as an edit, since
        // OK applies only while this button is enabled.
        EXPECT_FALSE(f.cmdApply->isEnabled()) << "opening changes nothing";
        EXPECT_EQ(SettingsApplied, 0);
        if (c.sample) {
            const QString title = QString::fromUtf8(c.project);
            EXPECT_EQ(ListText("cboAudioFile"), QStringLiteral("1. ") + title);
            EXPECT_EQ(ListText("cboMidiFile"), QStringLiteral("1. ") + title);
            EXPECT_EQ(f.txtWaveFile, Root() + title + QStringLiteral(".wav"));
            // Flags such as AudioValid and SettingsApplied keep -1 for true and 0 for false, so
            // they are compared with -1 and not with 1.
            EXPECT_EQ(AudioValid, -1) << "the sample's audio is inspected and accepted";
            EXPECT_TRUE(coreMessages.shown.empty()) << coreMessages.shown.front().text.toStdString();
            EXPECT_EQ(f.txtPatchMap->text(),
                      c.drums ? QStringLiteral("Basic Kit") : QStringLiteral("Example - Piano and Organ"));
        } else {
            EXPECT_EQ(Text("txtStartPoint"), QStringLiteral("00:00:00")) << "a negative start shows zero";
            EXPECT_EQ(OutputThreshold, 63) << "the MIDI threshold is held to its slider at once";
            EXPECT_EQ(ListText("cboMidiFile"), QStringLiteral("[Real Time Mode]"));
            EXPECT_FALSE(f.cboMidiFile->isEnabled());
        }
        // The window goes before the next project replaces the globals it was loaded from, and the
        // recorded messages are dropped so that each project's check starts from none.
        editor.reset();
        coreMessages.shown.clear();
    }
}

// ---- Apply and Cancel ---------------------------------------------------------------

TEST_F(EditorWindow, ApplyWritesBackExactlyWhatWasShown) {
    // Each sample goes through two rounds of open, apply and save. The first save is the
    // yardstick, not the sample itself, so the test proves that a second pass adds no further
    // change, such as a value rounded once more, and not that the first pass kept the sample's
    // bytes.
    for (const char* title : {"Sugarplum Fairy", "Pathetique Sonata", "Percussion"}) {
        SCOPED_TRACE(title);
        const QString path = CopySample(QString::fromLatin1(title));
        OpenProject(path);
        Open();
        Apply();
        EXPECT_EQ(SettingsApplied, -1);
        EXPECT_EQ(ProjectChanged, -1);
        ASSERT_TRUE(SaveProfile());
        editor.reset();
        const QByteArray saved = coretest::readFile(path);

        // The saved project, opened and applied again, is saved byte for byte the same.
        OpenProject(path);
        Open();
        Apply();
        ASSERT_TRUE(SaveProfile());
        EXPECT_EQ(coretest::readFile(path), saved);
        editor.reset();
    }
}

TEST_F(EditorWindow, ApplyKeepsFractionsTheBoxesDoNotShow) {
    OpenProject(WriteText(QStringLiteral("fractions.npr"),
                          "[audio]\nEntireAudio=0\nStartPoint=12.7\nEndPoint=30.25\nReferencePitch=441.3\n"
                          "[timing]\nTempo=96.5\nResolution=2.5849625\n[other]\nNprFormat=3\n"));
    Open();
    // 441.3 Hz is 1200 x log2(441.3 / 440), about 5.1 cents above 440, and shows as +5. Turning +5
    // back into a pitch would give about 441.27, so an unedited box must leave the stored value
    // alone; the same holds for the 12.7 seconds behind 00:00:12.
    EXPECT_EQ(Text("txtReferencePitch"), QStringLiteral("+5"));
    EXPECT_EQ(Text("txtStartPoint"), QStringLiteral("00:00:12"));
    // 96.5 shows as 96 while 97,5 in the hand-written project above shows as 98: a half goes to
    // the even number.
    EXPECT_EQ(Text("txtTempo"), QStringLiteral("96"));
    EXPECT_EQ(Get<QComboBox>("cboRes")->currentIndex(), 6);
    Apply();
    EXPECT_FLOAT_EQ(StartPoint, 12.7f);
    EXPECT_FLOAT_EQ(EndPoint, 30.25f);
    EXPECT_FLOAT_EQ(ReferencePitch, 441.3f);
    EXPECT_FLOAT_EQ(Tempo, 96.0f) << "the tempo box shows whole beats, and Apply takes what it shows";
    EXPECT_FLOAT_EQ(Resolution, 2.584962500721156f);

    // Edited boxes give their own values; a time that cannot be read keeps its setting.
    editor->txtReferencePitch->setText(QStringLiteral("10"));
    editor->txtTempo->setText(QStringLiteral("120"));
    // 77 seconds is no valid time, so the start keeps the 12.7 applied before and does not fall to
    // -1.
    editor->txtStart->setText(QStringLiteral("00:00:77"));
    Apply();
    EXPECT_FLOAT_EQ(ReferencePitch, static_cast<Single>(440.0 * std::pow(2.0, 10.0 / 1200.0)));
    EXPECT_FLOAT_EQ(Tempo, 120.0f);
    EXPECT_FLOAT_EQ(StartPoint, 12.7f) << "never -1";
}

TEST_F(EditorWindow, CancelAndAnUntouchedOkChangeNothing) {
    OpenProject(CopySample(QStringLiteral("Sugarplum Fairy")));
    // The project's text is the yardstick: comparing it before and after shows a setting that was
    // written. The edits below live in the controls alone until Apply.
    const QString before = ProjectText(false);
    frmProperties& f = Open();
    f.txtTempo->setText(QStringLiteral("150"));
    f.optStereo[2]->setChecked(true);
    f.chkPitchBend->setChecked(false);
    EXPECT_TRUE(f.cmdApply->isEnabled());
    f.cmdCancel_Click();
    EXPECT_FALSE(f.Loaded());
    EXPECT_EQ(ProjectText(false), before);
    EXPECT_EQ(SettingsApplied, 0);
    EXPECT_EQ(ProjectChanged, 0);

    frmProperties& again = Open();
    again.cmdOK_Click();
    EXPECT_FALSE(again.Loaded());
    EXPECT_EQ(ProjectText(false), before) << "OK applies only when Apply is enabled";
    EXPECT_EQ(SettingsApplied, 0);
}

TEST_F(EditorWindow, ClosingAfterApplyWithoutUsableAudioAsksOnce) {
    // The named audio file is never written, so Load finds it missing and reports it. The entry
    // itself stays in the list, which is why NumFiles is still 1 after Apply.
    OpenProject(WriteText(QStringLiteral("gone.npr"), "[audio]\nAudioFile=gone.wav\n[other]\nNprFormat=3\n"));
    frmProperties& f = Open();
    ASSERT_EQ(coreMessages.shown.size(), 1u) << "the missing file is reported";
    EXPECT_EQ(AudioValid, 0);
    Apply();
    EXPECT_EQ(NumFiles, 1) << "nothing of the project is lost";
    f.tabProperties->SetTab(3);
    // The answer has to be in place before the click, because the question is asked and answered
    // inside cmdCancel_Click.
    messages->Answer(nw::MsgAnswer::Yes);
    f.cmdCancel_Click();
    EXPECT_TRUE(f.Loaded()) << "Yes returns to the audio files";
    EXPECT_EQ(f.tabProperties->Tab(), 0);
    messages->Answer(nw::MsgAnswer::No);
    f.cmdCancel_Click();
    EXPECT_FALSE(f.Loaded());
    EXPECT_EQ(messages->Shown().size(), 2u);
}

TEST_F(EditorWindow, UnderTheWizardClosingOnlyHides) {
    OpenProject(QString());
    // While the flag is set, Cancel must keep the window loaded with its contents, so that it can
    // be shown again. With the flag back at 0, OK unloads it as usual.
    WizardMode = -1;
    frmProperties& f = Open();
    f.cmdCancel_Click();
    EXPECT_TRUE(f.Loaded());
    WizardMode = 0;
    f.cmdOK_Click();
    EXPECT_FALSE(f.Loaded());
}

TEST_F(EditorWindow, TheTempoBoxIsCheckedWhenLeftAndReturnsToTheRememberedText) {
    OpenProject(QString());
    frmProperties& f = Open();
    // The test calls the focus handler by hand, so the remembered text is planted here; it is what
    // an entry without a number returns to. 2000 is a number and is held to the upper limit of
    // 1080 instead, while an empty box goes back to 120.
    f.HoldVal = QStringLiteral("120");
    f.txtTempo->setText(QStringLiteral("2000"));
    EXPECT_EQ(f.txtTempo->text(), QStringLiteral("2000")) << "not checked while it is typed";
    f.txtTempo_LostFocus();
    EXPECT_EQ(f.txtTempo->text(), QStringLiteral("1080"));
    EXPECT_FLOAT_EQ(f.TempTempo, 1080.0f);
    f.txtTempo->setText(QString());
    EXPECT_EQ(f.txtTempo->text(), QString());
    f.txtTempo_LostFocus();
    EXPECT_EQ(f.txtTempo->text(), QStringLiteral("120")) << "no number: the remembered text comes back";
    EXPECT_FLOAT_EQ(f.TempTempo, 120.0f);
    EXPECT_TRUE(f.cmdApply->isEnabled());
}

// ---- Visibility -----------------------------------------------------------------------

struct VisibilityCase {
    Long level, playback, notate, british;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
    const char* resolutionLabel;
    const char* resolution5; // the text at list position 5
};

TEST_F(EditorWindow, ControlsFollowUserLevelAndUsage) {
    const VisibilityCase cases[] = {
        {1,
         1,
         1,
         0,
         {"fraTimeRange", "fraStereo", "fraTranspose", "chkPitchBend", "cboCCBright", "fraKey", "fraMeter",
          "fraSpeed", "cboChordRes", "fraThreshold", "sldGain", "cboCCVolume"},
         {"lblBlank"},
         "Timing Resolution:",
         "Quarter"},
        {0,
         1,
         1,
         1,
         {"fraNoteRange", "chkPitchBend", "fraKey", "fraMeter", "lblBlank", "cboRes"},
         {"fraTimeRange", "fraStereo", "txtReferencePitch", "fraTranspose", "cboCCBright", "chkTrackTempo",
          "fraSpeed", "cboChordRes", "fraDetect", "fraThreshold", "chkAGC", "sldGain", "cmdGainZero"},
         "Timing Resolution:",
         "Crotchet"},
        {1,
         0,
         1,
         0,
         {"cboCCBright", "fraThreshold", "chkAGC"},
         {"chkPitchBend", "chkTrackTempo", "fraDetect", "sldGain", "lblVolume", "cmdGainZero", "lblBlank"},
         "Timing Resolution:",
         "Quarter"},
        {1,
         1,
         0,
         1,
         {"fraTimeRange", "chkPitchBend"},
         {"fraKey", "fraMeter", "lblMiddleC"},
         "Notes Per Beat:",
         " 1"},
    };
    for (const VisibilityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << c.playback << c.notate << c.british);
        OpenProject(QString());
        // The preferences are set before Open, because opening is what shows or hides the controls
        // and fills the resolution list; they have to be in place by then.
        UserLevel = c.level;
        UsagePlayback = c.playback;
        UsageNotate = c.notate;
        BritishNames = c.british;
        Open();
        // isHidden looks at the control's own flag. Open does not show the window, so isVisible
        // would be false for the controls in both lists and could not tell them apart.
        for (const char* name : c.shown)
            EXPECT_FALSE(editor->Control(QString::fromLatin1(name))->isHidden()) << name;
        for (const char* name : c.hidden)
            EXPECT_TRUE(editor->Control(QString::fromLatin1(name))->isHidden()) << name;
        EXPECT_EQ(editor->lblRes->text(), QString::fromLatin1(c.resolutionLabel));
        EXPECT_EQ(editor->cboRes->count(), 17);
        // Position 5 is four notes in a whole note: Quarter or Crotchet by name, and 4 / 4 = 1
        // note per beat with the new project's beat value of 4.
        EXPECT_EQ(editor->cboRes->itemText(5), QString::fromLatin1(c.resolution5));
        editor.reset();
    }
}

// ---- Audio inspection -------------------------------------------------------------------

TEST_F(EditorWindow, InspectionTakesWavLayoutsAndRejectsWhatItCannotConvert) {
    struct Case {
        const char* name;
        editortest::WavSpec spec;
        bool valid;
        bool stereoEnabled;
        const char* message; // the start of the message shown, "" none
    };
    // Audible recordings: a silent one would draw the level warning.
    editortest::WavSpec stereo16;
    stereo16.signal = editortest::sine(0.5);
    editortest::WavSpec mono8 = stereo16;
    mono8.channels = 1;
    mono8.bits = 8;
    editortest::WavSpec stereo24 = stereo16;
    stereo24.bits = 24;
    // Format tag 3 marks IEEE floating-point samples in a WAV header, where 1 is PCM. tiny below
    // stays PCM and differs from the default specification only in its ten frames, so its length
    // is what gets it refused.
    editortest::WavSpec floats;
    floats.formatTag = 3;
    floats.bits = 32;
    editortest::WavSpec tiny;
    tiny.frames = 10;
    // The checks below only ask whether a message was shown; x simply means some message, whatever
    // its text.
    const Case cases[] = {
        {"stereo.wav", stereo16, true, true, ""},   {"mono8.wav", mono8, true, false, ""},
        {"stereo24.wav", stereo24, true, true, ""}, {"float.wav", floats, false, true, "x"},
        {"tiny.wav", tiny, false, true, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wav = WriteWav(QString::fromLatin1(c.name), c.spec);
        OpenProject(QString());
        frmProperties& f = Open();
        coreMessages.shown.clear();
        // Choose sets the file that the next file dialog returns; cmdWaveBrowse_Click then opens
        // that dialog, inspects the file and adds it to the lists.
        files->Choose(wav);
        f.cmdWaveBrowse_Click();
        EXPECT_EQ(AudioValid, c.valid ? -1 : 0);
        EXPECT_EQ(coreMessages.shown.empty(), *c.message == '\0')
            << (coreMessages.shown.empty() ? std::string() : coreMessages.shown.front().text.toStdString());
        if (c.valid) {
            EXPECT_EQ(f.fraStereo->isEnabled(), c.stereoEnabled);
            EXPECT_EQ(f.lists.Count(), 1);
            EXPECT_EQ(ListText("cboMidiFile"), QStringLiteral("1. ") + FileTitleOf(wav));
            EXPECT_TRUE(f.cboMidiFile->isEnabled());
        } else {
            // A file that exists but cannot be converted keeps its entry, with AudioValid at 0. A
            // missing file or a FIFO is different: its new entry is taken out again.
            EXPECT_EQ(f.lists.Count(), 1) << "a rejected header stays in the list with AudioValid clear";
        }
        editor.reset();
    }
}

TEST_F(EditorWindow, TheLevelCheckRunsOffTheWindowsThreadBehindAProgressWindow) {
    // A quiet recording: the level warning.
    editortest::WavSpec spec;
    // Three seconds peaking at 0.2 of full scale, which is where the 20% in the warning comes
    // from.
    spec.frames = 44100 * 3;
    spec.signal = editortest::sine(0.2);
    const QString wav = WriteWav(QStringLiteral("quiet.wav"), spec);
    const auto choose = [&](project_editor::LevelChecker& levels) {
        OpenProject(QString());
        editor = std::make_unique<frmProperties>(nullptr, &levels);
        editor->Load();
        editor->show();
        coreMessages.shown.clear();
        files->Choose(wav);
        editor->cmdWaveBrowse_Click();
    };
    project_editor::LevelChecker plain;
    choose(plain);
    // The messages from the plain checker are the yardstick: holding the check on another thread
    // must change neither their number, their text nor their order.
    const std::vector<coretest::ShownMessage> before = coreMessages.shown;
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].title, QStringLiteral("Audio Recording Level Warning"));
    EXPECT_TRUE(before[0].text.contains(QStringLiteral("recorded at only 20%.")));
    editor.reset();

    editortest::HeldLevelChecker held;
    // Created only once the editor exists, because it watches both: the check while it is held,
    // and whether this editor paints meanwhile. That has to happen between show and the click,
    // which is why choose is not used for the second run.
    std::unique_ptr<editortest::HeldCheckWatch> watch;
    OpenProject(QString());
    editor = std::make_unique<frmProperties>(nullptr, &held);
    editor->Load();
    editor->show();
    watch = std::make_unique<editortest::HeldCheckWatch>(held, editor.get());
    coreMessages.shown.clear();
    files->Choose(wav);
    editor->cmdWaveBrowse_Click();

    EXPECT_FALSE(held.ranOnWindowThread);
    EXPECT_EQ(held.checks, 1);
    const editortest::HeldCheckSeen& seen = watch->seen;
    EXPECT_TRUE(seen.window) << "the progress window shows while the check runs";
    EXPECT_TRUE(seen.modal) << "the user acts on no other window meanwhile";
    EXPECT_EQ(seen.percent, 50);
    EXPECT_EQ(seen.title, QStringLiteral("Audio File Check"));
    EXPECT_EQ(seen.text, QStringLiteral("Checking the recording level... Please Wait"));
    EXPECT_EQ(seen.parent, editor.get()) << "over the editor the user sees";
    EXPECT_TRUE(seen.painted) << "the editor paints while the check runs";
    EXPECT_TRUE(seen.stayedOpen) << "the check cannot be ended halfway";
    // The progress window must be gone altogether and not just hidden, as topLevelWidgets also
    // lists windows that are hidden.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_NE(window->objectName(), QLatin1String(nw::kLongWorkWindow)) << "the progress window has gone";
    ASSERT_EQ(coreMessages.shown.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(coreMessages.shown[i].text, before[i].text);
        EXPECT_EQ(coreMessages.shown[i].title, before[i].title);
        EXPECT_EQ(coreMessages.shown[i].helpContext, before[i].helpContext);
    }
    EXPECT_EQ(AudioValid, -1);
    EXPECT_TRUE(editor->cmdPlay->isEnabled());
    EXPECT_EQ(editor->lists.Count(), 1);
}

TEST_F(EditorWindow, TheLevelChecksProgressWindowCannotBeMinimisedAndLeavesNoWindowHidden) {
    editortest::WavSpec spec;
    spec.frames = 44100;
    spec.signal = editortest::sine(0.5);
    const QString wav = WriteWav(QStringLiteral("take.wav"), spec);
    // What a window manager may still do while the check runs: openbox
    // minimises a window's owners with it.
    enum class Minimised { Nothing, WithItsOwners, Editor, MainWindow };
    // Each row repeats the same check with other windows minimised while it runs; afterwards the
    // main window and the editor have to be visible and restored in all four.
    const struct {
        const char* what;
        Minimised minimised;
    } cases[] = {
        {"nothing minimised", Minimised::Nothing},
        {"the progress window minimised with its owners", Minimised::WithItsOwners},
        {"the editor minimised", Minimised::Editor},
        {"the main window minimised", Minimised::MainWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto main = std::make_unique<QWidget>();
        main->setWindowTitle(QStringLiteral("main window"));
        main->show();
        editortest::HeldLevelChecker held;
        OpenProject(QString());
        editor = std::make_unique<frmProperties>(main.get(), &held);
        editor->Load();
        editor->show();
        editortest::HeldCheckWatch watch(held);
        std::vector<QWidget*> minimised;
        watch.whileHeld = [&](QWidget* window) {
            switch (c.minimised) {
            case Minimised::Nothing:
                break;
            case Minimised::WithItsOwners:
                minimised = {window, editor.get(), main.get()};
                break;
            case Minimised::Editor:
                minimised = {editor.get()};
                break;
            case Minimised::MainWindow:
                minimised = {main.get()};
                break;
            }
            for (QWidget* w : minimised) {
                // Adds the minimised bit to the state the window has, so that a maximised or
                // full-screen bit would not be lost.
                w->setWindowState(w->windowState() | Qt::WindowMinimized);
                EXPECT_TRUE(w->isMinimized()) << w->windowTitle().toStdString();
            }
        };
        files->Choose(wav);
        editor->cmdWaveBrowse_Click();

        const editortest::HeldCheckSeen& seen = watch.seen;
        EXPECT_TRUE(seen.window);
        EXPECT_TRUE(seen.stayedOpen);
        EXPECT_FALSE(seen.flags.testAnyFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        // Qt adds its default title bar buttons unless CustomizeWindowHint is set, so without it
        // leaving out the minimise and maximise hints would have no effect.
        EXPECT_TRUE(seen.flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_EQ(seen.x11Types, 0x8) << "a toolbar's: window managers offer no minimising";
        EXPECT_EQ(seen.minimumSize, seen.maximumSize) << "a fixed size: nothing to maximise";
        // Two empty sizes would be equal as well, so the common size also has to be a real one.
        EXPECT_FALSE(seen.minimumSize.isEmpty());
        EXPECT_GE(seen.minimumSize.width(), 314);
        for (QWidget* w : {main.get(), static_cast<QWidget*>(editor.get())}) {
            EXPECT_TRUE(w->isVisible()) << w->windowTitle().toStdString();
            EXPECT_FALSE(w->isMinimized()) << w->windowTitle().toStdString() << " is shown again";
        }
        EXPECT_EQ(held.checks, 1);
        EXPECT_EQ(AudioValid, -1);
        EXPECT_TRUE(editor->cmdPlay->isEnabled());
        // main and held end with this turn of the loop. The editor has main as its parent, and Qt
        // deletes children with their parent, so it has to go first or it would be deleted twice,
        // once by main and once by the unique_ptr.
        editor.reset();
    }
}

TEST_F(EditorWindow, AMissingFileOrAFifoIsReportedForWhatItIsAndNotAdded) {
    const QString pipe = Root() + QStringLiteral("pipe.wav");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. The editor must therefore recognise the kind of file before it opens it, or this
    // test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {Root() + QStringLiteral("nowhere.wav"), QStringLiteral("Audio file does not currently exist.")},
        {pipe,
         QStringLiteral("The Audio File '%1' cannot be read: it is not a regular file (a FIFO).").arg(pipe)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        coreMessages.shown.clear();
        OpenProject(QString());
        frmProperties& f = Open();
        files->Choose(c.path);
        f.cmdWaveBrowse_Click();
        ASSERT_EQ(coreMessages.shown.size(), 1u);
        EXPECT_EQ(coreMessages.shown[0].text, c.message);
        EXPECT_EQ(f.lists.Count(), 0);
        EXPECT_EQ(ListText("cboMidiFile"), QStringLiteral("[Real Time Mode]"));
        EXPECT_TRUE(messages->Shown().empty()) << "an unusable new entry goes without a question";
        editor.reset();
    }
}

TEST_F(EditorWindow, CompressedFilesAreDecodedThroughTheirDecoderWindow) {
    struct Case {
        const char* ext;
        // Binds a scripted window in place of the decoder for this type. m4a shares frmAAC with
        // aac, and aifc shares frmAIFF with aiff.
        std::function<std::shared_ptr<StandInScript>()> bind;
    };
    const Case cases[] = {
        {"mp3", [] { return BindStandIn<forms::frmMP3>(); }},
        {"wma", [] { return BindStandIn<forms::frmWMA>(); }},
        {"aac", [] { return BindStandIn<forms::frmAAC>(); }},
        {"m4a", [] { return BindStandIn<forms::frmAAC>(); }},
        {"aiff", [] { return BindStandIn<forms::frmAIFF>(); }},
        {"aifc", [] { return BindStandIn<forms::frmAIFF>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::size_t asked = files->Asks().size();
        const QString source = WriteText(QStringLiteral("song.") + QString::fromLatin1(c.ext), "not audio");
        OpenProject(QString());
        frmProperties& f = Open();
        const auto script = c.bind();
        // Plays a successful decoder: it leaves a WAV at DecodedWaveFile, here one second of
        // silence, and reports with AudioReady at -1. The editor must have chosen DecodedWaveFile
        // before it shows the window, as the script writes to that path.
        script->onShow = [] {
            editortest::writeFile(DecodedWaveFile, editortest::makeWav({}));
            AudioReady = -1;
        };
        files->Choose(source);
        f.cmdWaveBrowse_Click();
        // The dialog offers the type among all supported files, and in an entry of its own kind.
        ASSERT_EQ(files->Asks().size(), asked + 1);
        // A filter is a list of label and pattern pairs joined by a bar, so labels stand at even
        // places and patterns at odd ones; place 1 holds the patterns of the first entry, All
        // supported files.
        const QStringList filter = files->Asks().back().request.filter.split(QLatin1Char('|'));
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(c.ext);
        ASSERT_GE(filter.size(), 4);
        EXPECT_TRUE(filter[0].startsWith(QStringLiteral("All supported files")));
        EXPECT_TRUE(filter[1].split(QLatin1Char(';')).contains(pattern)) << filter[1].toStdString();
        int entries = 0;
        // Begins at 3, the patterns of the second entry, and steps from pair to pair. The
        // condition on i + 1 leaves out the last pair: with eight parts it looks at 3 and 5 but
        // not at 7.
        for (int i = 3; i + 1 < filter.size(); i += 2)
            if (filter[i].split(QLatin1Char(';')).contains(pattern)) ++entries;
        EXPECT_EQ(entries, 1) << "an entry of its own kind";
        EXPECT_EQ(script->shows, 1);
        EXPECT_EQ(SourceAudioFile, source);
        EXPECT_TRUE(DecodedWaveFile.startsWith(AudioDir))
            << "decoded in the private folder for temporary audio";
        EXPECT_EQ(AudioValid, -1);
        EXPECT_EQ(f.lists.Count(), 1);

        // A decoding that fails leaves the lists as they were.
        script->onShow = [] { AudioReady = 0; };
        // The name has to be new. Entries are found by folder and title without the extension, so
        // another song file would count as the one listed and prove nothing about a failed
        // decoding.
        files->Choose(WriteText(QStringLiteral("other.") + QString::fromLatin1(c.ext), "not audio"));
        f.cmdWaveBrowse_Click();
        EXPECT_EQ(f.lists.Count(), 1);
        editor.reset();
        // Clears the form registry once the editor is gone, so that the next type starts without
        // this one's window; frmAAC and frmAIFF are each bound twice.
        forms::Forms().Reset();
    }
}

TEST_F(EditorWindow, WithoutAudioTheProjectConvertsInRealTime) {
    OpenProject(QString());
    AudioValid = 0;
    frmProperties& f = Open();
    EXPECT_EQ(AudioValid, -1) << "no audio file is Real Time Mode, which can be converted";
    EXPECT_EQ(ListText("cboMidiFile"), QStringLiteral("[Real Time Mode]"));
    EXPECT_FALSE(f.cboMidiFile->isEnabled());
    EXPECT_FALSE(f.cmdMidiBrowse->isEnabled());
    EXPECT_TRUE(f.fraStereo->isEnabled());

    // The wizard's Real Time Mode: an emptied list and the audio list's Click.
    f.chkAutoDetectNote->setChecked(true);
    // SetSetting takes the setting and the slider holds it negated, so 20 stands at -20. Both
    // values differ from what Real Time Mode sets, which makes the return to -5 and to an
    // unchecked box visible.
    static_cast<nw::NegatedSlider*>(f.sldOutputThreshold)->SetSetting(20);
    // The list box and the path are emptied before the handler runs: cboAudioFile_Click then finds
    // no file named and takes this for Real Time Mode.
    f.cboAudioFile->clear();
    f.txtWaveFile.clear();
    f.cboAudioFile_Click();
    EXPECT_FALSE(f.chkAutoDetectNote->isChecked());
    EXPECT_EQ(f.sldOutputThreshold->value(), -5);
    EXPECT_EQ(AudioValid, -1);
}

TEST_F(EditorWindow, AnAudioListEmptiedForRealTimeModeLeavesNoFileToConvert) {
    editortest::WavSpec audible;
    audible.signal = editortest::sine(0.5);
    const QString a = WriteWav(QStringLiteral("a.wav"), audible);
    const QString b = WriteWav(QStringLiteral("b.wav"), audible);
    OpenProject(QString());
    frmProperties& f = Open();
    files->Choose(a);
    f.cmdWaveBrowse_Click();
    ASSERT_EQ(f.lists.Count(), 1);

    // The wizard's Real Time Mode empties the list and runs its Click.
    f.cboAudioFile->clear();
    f.txtWaveFile.clear();
    f.cboAudioFile_Click();
    // The entries in lists are kept apart from the list box, so the handler has to empty them as
    // well, or Apply would still write the old file.
    EXPECT_EQ(f.lists.Count(), 0);
    EXPECT_EQ(f.MidiFile(1), QString());
    EXPECT_EQ(ListText("cboMidiFile"), QStringLiteral("[Real Time Mode]"));
    EXPECT_FALSE(f.cboMidiFile->isEnabled());
    Apply();
    EXPECT_EQ(NumFiles, 0);
    EXPECT_EQ(AudioValid, -1) << "Real Time Mode can be converted";

    // A file chosen afterwards is the first entry again, in both lists.
    files->Choose(b);
    f.cmdWaveBrowse_Click();
    EXPECT_EQ(f.lists.TempAudioFiles, QStringList{b});
    EXPECT_EQ(f.cboAudioFile->itemText(0), QStringLiteral("1. b"));
    EXPECT_EQ(f.cboMidiFile->itemText(0), QStringLiteral("1. b"));
    Apply();
    ASSERT_EQ(NumFiles, 1);
    // The project's arrays are used from 1; the entry at 0 is only a placeholder.
    EXPECT_EQ(AudioFiles[1], b);
    EXPECT_EQ(MidiFiles[1], Root() + QStringLiteral("b.mid"));
}

// ---- File lists -------------------------------------------------------------------------

TEST_F(EditorWindow, ListsAddRemoveAndRenumberInStep) {
    const QString a = WriteWav(QStringLiteral("a.wav"), {});
    const QString b = WriteWav(QStringLiteral("b.wav"), {});
    const QString c = WriteWav(QStringLiteral("c.wav"), {});
    OpenProject(QString());
    frmProperties& f = Open();
    for (const QString& path : {a, b, c, a}) {
        files->Choose(path);
        f.cmdWaveBrowse_Click();
    }
    ASSERT_EQ(f.lists.Count(), 3) << "a listed file is chosen, not added again";
    EXPECT_EQ(f.cboAudioFile->currentIndex(), 0);

    // Removing the middle entry, confirmed: exactly one entry goes.
    f.cboAudioFile->setCurrentIndex(1);
    EXPECT_EQ(f.txtWaveFile, b);
    f.cboAudioFile->setEditText(QString());
    messages->Answer(nw::MsgAnswer::Yes);
    f.cboAudioFile_Change();
    ASSERT_EQ(f.lists.Count(), 2);
    EXPECT_EQ(f.lists.TempAudioFiles, (QStringList{a, c}));
    EXPECT_EQ(f.cboAudioFile->itemText(1), QStringLiteral("2. c"));
    EXPECT_EQ(f.cboMidiFile->itemText(1), QStringLiteral("2. c"));
    EXPECT_EQ(f.cboAudioFile->currentIndex(), 0);
    EXPECT_EQ(messages->Shown().size(), 1u);

    // No keeps the entry and puts its path back.
    f.cboAudioFile->setEditText(QString());
    messages->Answer(nw::MsgAnswer::No);
    f.cboAudioFile_Change();
    EXPECT_EQ(f.lists.Count(), 2);
    EXPECT_EQ(f.cboAudioFile->currentText(), a);

    // Choosing a MIDI line chooses the audio line of that number.
    f.cboMidiFile->setCurrentIndex(1);
    EXPECT_EQ(f.txtWaveFile, c);

    for (int i = 0; i < 2; ++i) {
        f.cboAudioFile->setEditText(QString());
        messages->Answer(nw::MsgAnswer::Yes);
        f.cboAudioFile_Change();
    }
    EXPECT_EQ(f.lists.Count(), 0);
    EXPECT_EQ(f.txtWaveFile, QString());
    EXPECT_EQ(ListText("cboMidiFile"), QStringLiteral("[Real Time Mode]"));
    Apply();
    EXPECT_EQ(NumFiles, 0);
}

TEST_F(EditorWindow, AChosenMidiFileRenamesTheCurrentEntryOrChoosesItsOwner) {
    const QString a = WriteWav(QStringLiteral("a.wav"), {});
    const QString b = WriteWav(QStringLiteral("b.wav"), {});
    OpenProject(QString());
    frmProperties& f = Open();
    for (const QString& path : {a, b}) {
        files->Choose(path);
        f.cmdWaveBrowse_Click();
    }
    // b was added last and is current, so the chosen name goes to its entry at index 1.
    files->Choose(Root() + QStringLiteral("out.mid"));
    f.cmdMidiBrowse_Click();
    EXPECT_EQ(f.lists.TempMidiFiles[1], Root() + QStringLiteral("out.mid"));
    EXPECT_EQ(f.cboMidiFile->itemText(1), QStringLiteral("2. out"));
    // a.mid already belongs to the first entry. Giving it to the current one would name one MIDI
    // file for two recordings, so the choice moves to its owner and out.mid stays with b.
    files->Choose(Root() + QStringLiteral("a.mid"));
    f.cmdMidiBrowse_Click();
    EXPECT_EQ(f.cboMidiFile->currentIndex(), 0) << "a path already listed chooses its entry";
    EXPECT_EQ(f.txtWaveFile, a);
    Apply();
    EXPECT_EQ(MidiFiles.mid(1),
              (QStringList{Root() + QStringLiteral("a.mid"), Root() + QStringLiteral("out.mid")}));
}

// The recorder as the record button opens it: every procedure does nothing;
// the test's script saves a take while it is shown.
class RecorderNoOps : public forms::frmRecord {
  public:
    // The handlers stay empty because the test itself supplies the outcome of a recording:
    // TempMasterFile1 on the form, and the window fields and globals that save sets.
    void cmdKeep_Click() override {}
    void cmdSave_Click() override {}
    forms::RecordDisplay Display() const override { return {}; }
    void txtTempo_GotFocus() override {}
    void txtTempo_Change(const QString&) override {}
    void txtTempo_KeyPress(int&) override {}
    void txtTempo_LostFocus() override {}
    void txtTimeNum_KeyPress(int&) override {}
    void txtTimeNum_GotFocus() override {}
    void txtTimeNum_Change(const QString&) override {}
    void txtTimeNum_LostFocus() override {}
    void spnTempo_DownClick() override {}
    void spnTempo_UpClick() override {}
    void cmdTest_Click() override {}
    void SetCountIn(bool) override {}
    void MMControl_RecordClick() override {}
    void MMControl_StopClick() override {}
    void MMControl_PlayClick() override {}
    void cmdDevice_Click() override {}
    void cmdMixer_Click() override {}
    void cmdCDPlayer_Click() override {}
    void cmdMasterBrowse_Click() override {}
    void cmdMasterEdit_Click() override {}
    void txtMasterFile_Change(const QString&) override {}
    void CloseTake() override {}
};

TEST_F(EditorWindow, ARecordedTakeConvertsIntoTheRecordersMasterFile) {
    struct Case {
        const char* name;
        bool master;      // the recorder has a master MIDI file
        bool wizardOrder; // the take is added while the recorder is loaded, then again after its release
    };
    const Case cases[] = {
        {"record button, master file", true, false},
        {"record button, no master file", false, false},
        {"wizard, master file", true, true},
    };
    editortest::WavSpec audible;
    audible.signal = editortest::sine(0.5);
    const QString take = WriteWav(QStringLiteral("music/part.wav"), audible);
    const QString other = WriteWav(QStringLiteral("other.wav"), audible);
    const QString score = Root() + QStringLiteral("music/score.mid");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forms::Forms().Reset();
        const auto recorder = BindStandIn<forms::frmRecord, RecorderNoOps>();
        OpenProject(QString());
        frmProperties& f = Open();
        const QString master = c.master ? score : QString();
        // The single-part build merges nothing into the master: the take keeps its own MIDI file.
        const QString expected =
            c.master && NW_EDITION_TUTTORA ? score : Root() + QStringLiteral("music/part.mid");
        // What a saved take leaves behind.
        const auto save = [&] {
            // Needs a recorder that is loaded, as it sets the master file on the form itself
            // besides the global copy. For the record button it runs from onShow, while the form
            // is being shown.
            forms::Forms().Get<forms::frmRecord>()->TempMasterFile1 = master;
            f.txtWaveFile = take;
            f.PrevWaveFile.clear();
            TempMasterFile = master;
            RecordMode = QStringLiteral("N");
            RecordingSaved = -1;
        };
        if (!c.wizardOrder) {
            recorder->onShow = save;
            f.cmdRecord_Click();
            ASSERT_EQ(recorder->shows, 1);
        } else {
            // Follows the wizard's order: the take is added once while the recorder is loaded and
            // again after its release, when TempMasterFile1 can no longer be asked. The second
            // call has to find the listed entry and keep its MIDI file.
            forms::Forms().Load<forms::frmRecord>();
            save();
            f.AddToFileList();
            forms::Forms().Release<forms::frmRecord>();
            f.PrevWaveFile = f.txtWaveFile;
            AudioReady = 0;
            f.GetWaveInfo(f.txtWaveFile);
            f.AddToFileList();
        }
        EXPECT_EQ(forms::Forms().Instance<forms::frmRecord>(), nullptr) << "the recorder is released";
        ASSERT_EQ(f.lists.Count(), 1);
        EXPECT_EQ(f.txtMidiFile, expected);
        EXPECT_EQ(f.cboMidiFile->currentText(), FileLists::LineText(0, expected));

        // The master file belongs to the take: a file added later gets its own name.
        files->Choose(other);
        f.cmdWaveBrowse_Click();
        ASSERT_EQ(f.lists.Count(), 2);
        EXPECT_EQ(f.txtMidiFile, Root() + QStringLiteral("other.mid"));
        Apply();
        EXPECT_EQ(MidiFiles.mid(1), (QStringList{expected, Root() + QStringLiteral("other.mid")}));
        editor.reset();
    }
}

TEST_F(EditorWindow, ARemovedOrRefusedFileKeepsTheUsersAudioDefaults) {
    struct Case {
        const char* name;
        std::function<void(frmProperties&)> act;
    };
    const QString missing = Root() + QStringLiteral("missing.wav");
    // This file exists, unlike missing.wav, so it is refused for its type.
    const QString ogg = WriteText(QStringLiteral("song.ogg"), "OggS");
    const Case cases[] = {
        {"removing the second entry",
         [this](frmProperties& f) {
             f.cboAudioFile->setCurrentIndex(1);
             f.cboAudioFile->setEditText(QString());
             messages->Answer(nw::MsgAnswer::Yes);
             f.cboAudioFile_Change();
         }},
        {"adding a missing file",
         [&](frmProperties& f) {
             files->Choose(missing);
             f.cmdWaveBrowse_Click();
         }},
        {"adding an unsupported file",
         [&](frmProperties& f) {
             files->Choose(ogg);
             f.cmdWaveBrowse_Click();
         }},
    };
    editortest::WavSpec audible;
    audible.signal = editortest::sine(0.5);
    const QString a = WriteWav(QStringLiteral("a.wav"), audible);
    const QString b = WriteWav(QStringLiteral("b.wav"), audible);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenProject(QString());
        frmProperties& f = Open();
        for (const QString& path : {a, b}) {
            files->Choose(path);
            f.cmdWaveBrowse_Click();
        }
        // Set after both files are in, because the first file of a new project brings its own
        // audio defaults and would overwrite them.
        f.txtPitchMode->setText(QStringLiteral("6"));
        f.chkAutoDetectNote->setChecked(false);
        static_cast<nw::NegatedSlider*>(f.sldOutputThreshold)->SetSetting(20);
        c.act(f);
        EXPECT_EQ(f.lists.TempAudioFiles.mid(0, f.lists.Count()).first(), a);
        EXPECT_EQ(f.txtWaveFile, a) << "line 0 is chosen";
        EXPECT_EQ(f.sldOutputThreshold->value(), -20) << "the MIDI threshold stays the user's";
        EXPECT_FALSE(f.chkAutoDetectNote->isChecked()) << "pitch range Auto Detect stays off";
        editor.reset();
    }
}

// Removing the only entry leaves Real Time Mode, not a new project: the file
// added next keeps the user's MIDI threshold and pitch range Auto Detect, and
// the removed file added again is inspected again (and so stays listed).
TEST_F(EditorWindow, TheOnlyFileRemovedAndAnotherAddedKeepsTheUsersAudioSettings) {
    editortest::WavSpec audible;
    audible.signal = editortest::sine(0.5);
    const QString a = WriteWav(QStringLiteral("a.wav"), audible);
    const QString b = WriteWav(QStringLiteral("b.wav"), audible);
    struct Case {
        const char* name;
        QString added;
    };
    // Both files are tried because the second case adds the very path inspected last. A check that
    // skipped a path it already knew would leave the Play button as the removal left it.
    for (const Case& c : {Case{"another file", b}, Case{"the same file again", a}}) {
        SCOPED_TRACE(c.name);
        OpenProject(QString());
        frmProperties& f = Open();
        files->Choose(a);
        f.cmdWaveBrowse_Click();
        ASSERT_EQ(f.lists.Count(), 1);
        f.txtPitchMode->setText(QStringLiteral("6"));
        f.chkAutoDetectNote->setChecked(false);
        static_cast<nw::NegatedSlider*>(f.sldOutputThreshold)->SetSetting(20);

        f.cboAudioFile->setEditText(QString());
        messages->Answer(nw::MsgAnswer::Yes);
        f.cboAudioFile_Change();
        // The list is empty now, as in a new project, yet the file added next must not be treated
        // as a first file. The count alone cannot tell the two apart; what counts is that an
        // accepted file was here before.
        ASSERT_EQ(f.lists.Count(), 0);
        EXPECT_FALSE(f.cmdPlay->isEnabled());

        files->Choose(c.added);
        f.cmdWaveBrowse_Click();
        ASSERT_EQ(f.lists.Count(), 1) << "the file is inspected and kept";
        EXPECT_EQ(f.txtWaveFile, c.added);
        EXPECT_EQ(AudioValid, -1);
        EXPECT_TRUE(f.cmdPlay->isEnabled()) << "inspected: an accepted file can be played";
        EXPECT_EQ(f.sldOutputThreshold->value(), -20) << "the MIDI threshold stays the user's";
        EXPECT_FALSE(f.chkAutoDetectNote->isChecked()) << "pitch range Auto Detect stays off";
        Apply();
        EXPECT_EQ(OutputThreshold, 20);
        EXPECT_EQ(AutoDetectNote, 0);
        EXPECT_EQ(AudioFiles.mid(1), QStringList{c.added});
        editor.reset();
    }
}

TEST_F(EditorWindow, OnlyAnAcceptedFileCanBePlayed) {
    editortest::WavSpec audible;
    audible.signal = editortest::sine(0.5);
    const QString wav = WriteWav(QStringLiteral("a.wav"), audible);
    const QString mp3 = WriteText(QStringLiteral("b.mp3"), "not audio");
    const QString ogg = WriteText(QStringLiteral("c.ogg"), "OggS");
    // AudioFile holds several paths joined by a bar, which opens a project with one playable, one
    // compressed and one unsupported file.
    OpenProject(WriteText(QStringLiteral("three.npr"),
                          ("[audio]\nAudioFile=" + QStringList{wav, mp3, ogg}.join(QLatin1Char('|')) +
                           "\n[other]\nNprFormat=3\n")
                              .toUtf8()));
    const auto decoder = BindStandIn<forms::frmMP3>();
    decoder->onShow = [] { AudioReady = 0; }; // cancelled
    frmProperties& f = Open();
    ASSERT_EQ(f.lists.Count(), 3);
    EXPECT_TRUE(f.cmdPlay->isEnabled());
    // Changing the line by index runs the inspection: the decoder window opens for the MP3 and is
    // counted.
    f.cboAudioFile->setCurrentIndex(1);
    EXPECT_EQ(decoder->shows, 1);
    EXPECT_FALSE(f.cmdPlay->isEnabled()) << "a cancelled decoding leaves nothing to play";
    f.cboAudioFile->setCurrentIndex(0);
    EXPECT_TRUE(f.cmdPlay->isEnabled());
    f.cboAudioFile->setCurrentIndex(2);
    EXPECT_FALSE(f.cmdPlay->isEnabled()) << "an unsupported format cannot be played";
    editor.reset();
    forms::Forms().Reset();

    // Inspecting a named file ends Real Time Mode's MIDI list, even when its decoding fails.
    OpenProject(QString());
    const auto failing = BindStandIn<forms::frmMP3>();
    failing->onShow = [] { AudioReady = 0; };
    frmProperties& empty = Open();
    ASSERT_FALSE(empty.cboMidiFile->isEnabled());
    // GetWaveInfo is called directly while the lists are empty, so the MIDI controls must be
    // enabled by the inspection itself and not by an added entry.
    AudioReady = 0;
    empty.GetWaveInfo(mp3);
    EXPECT_TRUE(empty.cboMidiFile->isEnabled());
    EXPECT_TRUE(empty.cmdMidiBrowse->isEnabled());
    EXPECT_FALSE(empty.cmdPlay->isEnabled());
}

TEST_F(EditorWindow, RealTimeModeNamesNoMidiFile) {
    const QString a = WriteWav(QStringLiteral("a.wav"), {});
    OpenProject(QString());
    frmProperties& f = Open();
    files->Choose(a);
    f.cmdWaveBrowse_Click();
    ASSERT_EQ(f.txtMidiFile, Root() + QStringLiteral("a.mid"));
    f.cboAudioFile->setEditText(QString());
    messages->Answer(nw::MsgAnswer::Yes);
    f.cboAudioFile_Change();
    EXPECT_EQ(f.lists.Count(), 0);
    EXPECT_EQ(f.txtMidiFile, QStringLiteral("[Real Time Mode]")) << "not the removed entry's MIDI file";
}

// ---- Access keys ------------------------------------------------------------------------------

// The letter after a single "&", or none.
QChar AccessKey(const QString& caption) {
    // A doubled ampersand is a literal one in a Qt caption, so both are skipped: in R&&D &Go the
    // loop passes the first pair and returns G. An ampersand at the very end has no letter after
    // it and is not looked at. The result is upper case, so &f and &F count as one key.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) continue;
        if (caption[i + 1] != QLatin1Char('&')) return caption[i + 1].toUpper();
        ++i;
    }
    return {};
}

TEST_F(EditorWindow, AccessKeysOnEveryTabAreTheirControlsOwn) {
    // Captions whose letters are given with the window; two of them share a letter.
    const QStringList given = {
        QStringLiteral("&Help"),         QStringLiteral("&OK"),         QStringLiteral("&Cancel"),
        QStringLiteral("&Apply"),        QStringLiteral("&Audio"),      QStringLiteral("&Pitch"),
        QStringLiteral("&Timing"),       QStringLiteral("&Dynamics"),   QStringLiteral("&MIDI"),
        QStringLiteral("&Entire Range"), QStringLiteral("Pol&yphony:"), QStringLiteral("&Drums only"),
        QStringLiteral("Ma&jor"),        QStringLiteral("Mino&r"),      QStringLiteral("Constrain to &Key"),
        QStringLiteral("Note O&n"),      QStringLiteral("Note O&ff")};
    OpenProject(CopySample(QStringLiteral("Sugarplum Fairy")));
    frmProperties& f = Open();
    // Controls on other tabs are out of reach, so clashes are looked for tab by tab; the tab
    // captions themselves can be seen from each of them and are counted every time.
    for (int tab = 0; tab < f.tabProperties->Tabs(); ++tab) {
        SCOPED_TRACE(f.tabProperties->tabText(tab).toStdString());
        f.tabProperties->SetTab(tab);
        QMap<QChar, QStringList> owners;
        for (int t = 0; t < f.tabProperties->Tabs(); ++t)
            owners[AccessKey(f.tabProperties->tabText(t))] << f.tabProperties->tabText(t);
        // isVisibleTo tells whether the button would be seen if the window were, which works
        // although the window was not shown, and leaves out the controls of the other tabs.
        for (QAbstractButton* button : f.findChildren<QAbstractButton*>())
            if (button->isVisibleTo(&f)) owners[AccessKey(button->text())] << button->text();
        // A label passes its access key to its buddy, so a label without one takes no key.
        for (QLabel* label : f.findChildren<QLabel*>())
            if (label->isVisibleTo(&f) && label->buddy()) owners[AccessKey(label->text())] << label->text();
        // Captions without an access key were all gathered under the null character and are no
        // clash.
        owners.remove(QChar());
        for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
            if (it.value().size() < 2) continue;
            // A shared letter passes only if each of its captions is in the given list, such as
            // &Audio and &Apply under A. A new caption on a letter already in use makes the test
            // fail.
            for (const QString& caption : it.value())
                EXPECT_TRUE(given.contains(caption)) << "Alt+" << QString(it.key()).toStdString() << ": "
                                                     << it.value().join(", ").toStdString();
        }
    }
    EXPECT_EQ(AccessKey(f.cmdCD->text()), QLatin1Char('F'));
}

// ---- Time range and stereo ------------------------------------------------------------------

TEST_F(EditorWindow, TheTimeRangeStaysInsideTheAudio) {
    editortest::WavSpec tenSeconds;
    // 10.1 seconds at 44100 frames a second, which the end box shows in whole seconds as 00:00:10.
    tenSeconds.frames = 441000 + 4410;
    const QString wav = WriteWav(QStringLiteral("ten.wav"), tenSeconds);
    OpenProject(QString());
    frmProperties& f = Open();
    files->Choose(wav);
    f.cmdWaveBrowse_Click();
    f.chkEntireRange->setChecked(false);
    EXPECT_TRUE(f.txtStart->isEnabled());
    EXPECT_EQ(Text("txtEndPoint"), QStringLiteral("00:00:10"));
    // Five minutes lies beyond the recording. The limit is applied when the box is left, so the
    // handler is called before the text is checked.
    f.txtEnd->setText(QStringLiteral("00:05:00"));
    f.txtEndPoint_LostFocus();
    EXPECT_EQ(Text("txtEndPoint"), QStringLiteral("00:00:10"));
    f.txtStart->setText(QStringLiteral("00:00:04"));
    f.txtStartPoint_LostFocus();
    Apply();
    EXPECT_FLOAT_EQ(StartPoint, 4.0f);
    EXPECT_EQ(EntireAudio, 0);
    f.chkEntireRange->setChecked(true);
    EXPECT_FALSE(f.txtStart->isEnabled());
}

TEST_F(EditorWindow, TheTimeRangeSliderStepsByMinutesAndKeysEnableApply) {
    editortest::WavSpec longer;
    // 8000 frames a second in mono gives 200 seconds in a file of about 3.2 MB, long enough for
    // steps of a minute.
    longer.rate = 8000;
    longer.channels = 1;
    longer.frames = 8000 * 200;
    const QString wav = WriteWav(QStringLiteral("long.wav"), longer);
    OpenProject(QString());
    frmProperties& f = Open();
    files->Choose(wav);
    f.cmdWaveBrowse_Click();
    f.chkEntireRange->setChecked(false);
    EXPECT_EQ(f.sldTimeRange->pageStep(), 60);
    EXPECT_EQ(f.sldTimeRange->tickInterval(), 60);
    EXPECT_EQ(f.sldTimeRange->singleStep(), 1);
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_PageUp, Qt::Key_End}) {
        SCOPED_TRACE(key);
        f.cmdApply->setEnabled(false);
        QTest::keyClick(f.sldTimeRange, key);
        EXPECT_TRUE(f.cmdApply->isEnabled());
        EXPECT_EQ(Text("txtStartPoint"), QStringLiteral("00:00:00")) << "only the mouse moves the range";
    }
}

TEST_F(EditorWindow, SplitDisablesTheBalanceAndZeroCentresIt) {
    OpenProject(QString());
    frmProperties& f = Open();
    f.optStereo[1]->setChecked(true);
    EXPECT_FALSE(f.sldStereoPan->isEnabled());
    EXPECT_FALSE(f.cmdStereoPanZero->isEnabled());
    f.optStereo[3]->setChecked(true);
    EXPECT_TRUE(f.sldStereoPan->isEnabled());
    // The slider runs around 0 while StereoPan is kept around 50: -50 is stored as 0 and the
    // centre as 50.
    f.sldStereoPan->setValue(-50);
    Apply();
    EXPECT_EQ(StereoPan, 0);
    EXPECT_EQ(StereoMode, 3);
    f.cmdStereoPanZero_Click();
    Apply();
    EXPECT_EQ(StereoPan, 50);
}

TEST_F(EditorWindow, TheFirstAudioFileSetsTheAudioDefaults) {
    OpenProject(QString());
    frmProperties& f = Open();
    f.txtPitchMode->setText(QStringLiteral("6"));
    static_cast<nw::NegatedSlider*>(f.sldOutputThreshold)->SetSetting(20);
    // The first file of a new project replaces the 20 set just above: the slider goes to -5 and
    // Auto Detect is checked.
    files->Choose(WriteWav(QStringLiteral("first.wav"), {}));
    f.cmdWaveBrowse_Click();
    EXPECT_TRUE(f.chkAutoDetectNote->isChecked());
    EXPECT_EQ(f.sldOutputThreshold->value(), -5);
    static_cast<nw::NegatedSlider*>(f.sldOutputThreshold)->SetSetting(20);
    files->Choose(WriteWav(QStringLiteral("second.wav"), {}));
    f.cmdWaveBrowse_Click();
    EXPECT_EQ(f.sldOutputThreshold->value(), -20) << "a second file keeps the user's settings";
    editor.reset();

    // A file refused into the empty list never was the project's: the next one is its first.
    OpenProject(QString());
    frmProperties& g = Open();
    g.txtPitchMode->setText(QStringLiteral("6"));
    static_cast<nw::NegatedSlider*>(g.sldOutputThreshold)->SetSetting(20);
    files->Choose(Root() + QStringLiteral("missing.wav"));
    g.cmdWaveBrowse_Click();
    ASSERT_EQ(g.lists.Count(), 0);
    // Both controls get the user's values again, so the defaults found below can only come from
    // third.wav. A refused file must not use up the project's treatment of its first file, unlike
    // an accepted one that was removed later.
    g.chkAutoDetectNote->setChecked(false);
    static_cast<nw::NegatedSlider*>(g.sldOutputThreshold)->SetSetting(20);
    files->Choose(WriteWav(QStringLiteral("third.wav"), {}));
    g.cmdWaveBrowse_Click();
    EXPECT_TRUE(g.chkAutoDetectNote->isChecked());
    EXPECT_EQ(g.sldOutputThreshold->value(), -5);
}

} // namespace
