// The Pitch and Timing tabs as the user works them: text typed into the boxes
// and left, the arrows and dials of tempo and speed, the range slider dragged
// against the note-name boxes, and the settings after Apply, Save and opening
// the project again.
#include "project_editor/frm_properties.h"
#include "project_editor/tests/editor_test_support.h"
#include "project_editor/tests/editor_window_test_support.h"

#include "core/global_state.h"
#include "core/project_file.h"
#include "testing/shell_test_support.h"
#include "toolkit/dial.h"
#include "toolkit/numeric_box.h"
#include "toolkit/range_slider.h"
#include "toolkit/tab_control.h"
#include "toolkit/up_down.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <memory>
#include <utility>

using namespace Global;
using project_editor::frmProperties;

namespace {

void SendFocus(QWidget* control, QEvent::Type type) {
    QFocusEvent event(type, Qt::TabFocusReason);
    QApplication::sendEvent(control, &event);
}

// The user tabs into the box, types over its whole text and tabs out again.
void TypeAndLeave(QLineEdit* box, const QString& text) {
    SendFocus(box, QEvent::FocusIn);
    box->selectAll();
    QTest::keyClicks(box, text);
    SendFocus(box, QEvent::FocusOut);
}

class PitchAndTiming : public editortest::EditorWindowTest {
  protected:
    PitchAndTiming() : EditorWindowTest(Locale::C) {}
    void TearDown() override {
        editor.reset();
        EditorWindowTest::TearDown();
    }

    // A project on a one-second WAV of this sample rate, opened; the editor is not yet loaded.
    void OpenProjectAt(std::uint32_t rate) {
        editortest::WavSpec spec;
        spec.rate = rate;
        spec.frames = rate;
        spec.signal = editortest::sine(0.3, rate);
        const QString wav = Root() + QStringLiteral("song.wav");
        editortest::writeFile(wav, editortest::makeWav(spec));
        project = WriteProject(Root() + QStringLiteral("song.npr"), {wav});
        ASSERT_EQ(OpenProfile(project), OpenResult::Opened);
    }
    frmProperties& LoadEditor() {
        editor = std::make_unique<frmProperties>(nullptr, &checker);
        editor->Load();
        return *editor;
    }
    // Apply, save, open the saved project again and load a new editor on it.
    frmProperties& ApplySaveAndReopen() {
        editor->cmdApply->setEnabled(true);
        editor->cmdApply_Click();
        EXPECT_TRUE(SaveProfile());
        editor.reset();
        EXPECT_EQ(OpenProfile(project), OpenResult::Opened);
        return LoadEditor();
    }
    template <class T> T* Get(const char* name) {
        return qobject_cast<T*>(editor->Control(QString::fromLatin1(name)));
    }
    // The needle's free end relative to the dial's centre, in twips.
    QPoint Needle(const char* dial) {
        auto* gauge = Get<nw::GaugeDial>(dial);
        return gauge->NeedleEnd() - QPoint(gauge->CenterX(), gauge->CenterY());
    }
    nw::RangeSlider* NoteSlider() { return Get<nw::RangeSlider>("sldNoteRange"); }

    editortest::RecordingMessages coreMessages;
    project_editor::LevelChecker checker;
    std::unique_ptr<frmProperties> editor;
    QString project;
};

const QPoint kNeedleLeft(-500, -60);
const QPoint kNeedleUp(0, -560);
const QPoint kNeedleRight(500, -60);

// ---- Tempo and speed --------------------------------------------------------------------------

TEST_F(PitchAndTiming, TheTempoNeedleFollowsTheBoxAndStopsAtItsEnds) {
    OpenProjectAt(44100);
    LoadEditor();
    struct Case {
        const char* text;
        const char* shown;
        QPoint needle;
    };
    const Case cases[] = {
        {"5", "5", kNeedleLeft},      {"120", "120", kNeedleUp},      {"235", "235", kNeedleRight},
        {"300", "300", kNeedleRight}, {"2000", "1080", kNeedleRight}, {"2", "5", kNeedleLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        editor->txtTempo->setText(QString::fromLatin1(c.text));
        SendFocus(editor->txtTempo, QEvent::FocusOut);
        EXPECT_EQ(editor->txtTempo->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(Needle("dialTempo"), c.needle);
    }
    // A lone 1 is held to the lowest tempo when the box is left; 90 is taken whole.
    TypeAndLeave(editor->txtTempo, QStringLiteral("1"));
    EXPECT_EQ(editor->txtTempo->text(), QStringLiteral("5"));
    TypeAndLeave(editor->txtTempo, QStringLiteral("90"));
    EXPECT_EQ(editor->txtTempo->text(), QStringLiteral("90"));
    EXPECT_FLOAT_EQ(editor->TempTempo, 90.0f);
    EXPECT_EQ(ApplySaveAndReopen().txtTempo->text(), QStringLiteral("90"));
    EXPECT_FLOAT_EQ(Tempo, 90.0f);
}

// A tempo typed key by key stands as typed until the box is left, Enter is
// pressed or OK reads it; then it is held to 5..1080. The dial follows while
// the text is a tempo in range.
TEST_F(PitchAndTiming, ATypedTempoIsCheckedWhenTheBoxIsLeftNotAtEachKey) {
    enum class End { Leave, Enter, OK };
    struct Case {
        const char* typed;
        End end;
        const char* shown;
        float tempo;
    };
    const Case cases[] = {
        {"120", End::Leave, "120", 120}, {"3", End::Leave, "5", 5}, {"2000", End::Leave, "1080", 1080},
        {"120", End::Enter, "120", 120}, {"3", End::Enter, "5", 5}, {"2000", End::Enter, "1080", 1080},
        {"120", End::OK, "120", 120},    {"3", End::OK, "5", 5},    {"2000", End::OK, "1080", 1080},
        {"97", End::OK, "97", 97},       {"1", End::Enter, "5", 5}, {"1080", End::Leave, "1080", 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " ended by " + std::to_string(static_cast<int>(c.end)));
        OpenProjectAt(44100); // a fresh project at 120 beats per minute
        frmProperties& f = LoadEditor();
        SendFocus(f.txtTempo, QEvent::FocusIn);
        f.txtTempo->selectAll();
        QString typed;
        for (const QChar key : QString::fromLatin1(c.typed)) {
            QTest::keyClicks(f.txtTempo, QString(key));
            typed += key;
            EXPECT_EQ(f.txtTempo->text(), typed) << "a tempo being typed is not checked";
        }
        if (QStringLiteral("120") == QLatin1String(c.typed)) {
            EXPECT_FLOAT_EQ(f.TempTempo, 120.0f);
            EXPECT_EQ(Needle("dialTempo"), kNeedleUp) << "the dial follows a tempo in range";
        }
        switch (c.end) {
        case End::Leave:
            SendFocus(f.txtTempo, QEvent::FocusOut);
            break;
        case End::Enter:
            QTest::keyClick(f.txtTempo, Qt::Key_Return);
            break;
        case End::OK:
            f.cmdOK_Click();
            EXPECT_FALSE(f.Loaded());
            break;
        }
        if (c.end != End::OK) {
            EXPECT_EQ(f.txtTempo->text(), QString::fromLatin1(c.shown));
            EXPECT_FLOAT_EQ(f.TempTempo, c.tempo);
            f.cmdOK_Click();
        }
        EXPECT_FLOAT_EQ(Tempo, c.tempo) << "OK stores the tempo typed";
        EXPECT_TRUE(SaveProfile());
        editor.reset();
        ASSERT_EQ(OpenProfile(project), OpenResult::Opened);
        EXPECT_EQ(LoadEditor().txtTempo->text(), QString::fromLatin1(c.shown)) << "saved and opened again";
        editor.reset();
    }
}

TEST_F(PitchAndTiming, SpeedArrowsStepByFiveWithinTheirRange) {
    OpenProjectAt(44100);
    LoadEditor();
    auto* arrows = Get<nw::UpDown>("spnSpeed");
    struct Case {
        const char* from;
        bool faster;
        const char* to;
    };
    const Case cases[] = {
        {"100%", true, "105%"}, {"100%", false, "95%"}, {"395%", true, "400%"}, {"399%", true, "399%"},
        {"30%", false, "25%"},  {"27%", false, "27%"},  {"25%", true, "30%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.faster ? " faster" : " slower"));
        editor->txtSpeed->setText(QString::fromLatin1(c.from));
        c.faster ? arrows->StepUp() : arrows->StepDown();
        EXPECT_EQ(editor->txtSpeed->text(), QString::fromLatin1(c.to));
    }
    editor->txtSpeed->setText(QStringLiteral("400%"));
    editor->SetSpeedGauge();
    EXPECT_EQ(Needle("dialSpeed"), kNeedleRight);
    Get<QPushButton>("cmdSpeedZero")->click();
    EXPECT_EQ(editor->txtSpeed->text(), QStringLiteral("100%"));
    // No change stands straight up.
    EXPECT_EQ(Needle("dialSpeed"), QPoint(0, -560));
}

TEST_F(PitchAndTiming, TypedSpeedsAreClampedOnLeavingAndKeptThroughSaving) {
    OpenProjectAt(44100);
    LoadEditor();
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"150", "150%"}, {"500", "400%"}, {"10", "25%"}, {"%", "25%"}, {"abc", "25%"}, {"80.5", "80.5%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeAndLeave(editor->txtSpeed, QString::fromLatin1(c.typed));
        EXPECT_EQ(editor->txtSpeed->text(), QString::fromLatin1(c.shown));
    }
    TypeAndLeave(editor->txtSpeed, QStringLiteral("150"));
    EXPECT_EQ(ApplySaveAndReopen().txtSpeed->text(), QStringLiteral("150%"));
    EXPECT_EQ(Speed, 150);
}

// ---- Transpose and tuning ------------------------------------------------------------------------

TEST_F(PitchAndTiming, TransposeAndTuningTypedLeftAndReopened) {
    struct Case {
        const char* octaves;
        const char* halfSteps;
        const char* cents;
        const char* shownOctaves;
        const char* shownHalfSteps;
        const char* shownCents;
        Long transpose;
        int centsKept;
    };
    const Case cases[] = {
        {"-1", "-2", "7", "-1", "-2", "+7", -14, 7},
        {"12", "-15", "75", "10", "-11", "+50", 109, 50}, // reopens as 9 octaves and 1 half step
        {"3", "11", "-50", "3", "11", "-50", 47, -50},
        {"-", "5", "05", "0", "5", "+5", 5, 5}, // a lone sign returns to the remembered text
        {"0", "-", "-", "0", "0", "0", 0, 0},   // so does a lone sign in the other boxes
        {"-12", "0", "-99", "-10", "0", "-50", -120, -50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.octaves + std::string(" ") + c.halfSteps + " " + c.cents);
        OpenProjectAt(44100);
        LoadEditor();
        TypeAndLeave(editor->txtOctaves, QString::fromLatin1(c.octaves));
        TypeAndLeave(editor->txtHalfSteps, QString::fromLatin1(c.halfSteps));
        TypeAndLeave(editor->txtReferencePitch, QString::fromLatin1(c.cents));
        EXPECT_EQ(editor->txtOctaves->text(), QString::fromLatin1(c.shownOctaves));
        EXPECT_EQ(editor->txtHalfSteps->text(), QString::fromLatin1(c.shownHalfSteps));
        EXPECT_EQ(editor->txtReferencePitch->text(), QString::fromLatin1(c.shownCents));

        frmProperties& again = ApplySaveAndReopen();
        EXPECT_EQ(Transpose, c.transpose);
        EXPECT_FLOAT_EQ(ReferencePitch, static_cast<Single>(440.0 * std::pow(2.0, c.centsKept / 1200.0)));
        // The boxes show the stored half steps split again: whole octaves toward zero, then the rest.
        EXPECT_EQ(again.txtOctaves->text(), QString::number(c.transpose / 12));
        EXPECT_EQ(again.txtHalfSteps->text(), QString::number(c.transpose % 12));
        EXPECT_EQ(again.txtReferencePitch->text(), QString::fromLatin1(c.shownCents));
        editor.reset();
    }
}

// ---- The master pitch range ------------------------------------------------------------------------

TEST_F(PitchAndTiming, NoteNamesTypedIntoTheRangeBoxes) {
    struct Case {
        bool high;
        const char* typed;
        Long min, max;
        const char* message; // nullptr: none
    };
    // The range opens as E3..C7 (40..84) on 44100 Hz audio, whose top note is 127.
    const Case cases[] = {
        {true, "C#7", 40, 85, nullptr},
        {true, "G#10", 40, 127, nullptr},
        {true, "C3", 40, 40, nullptr}, // below the low note: the low note
        {false, "C#3", 37, 84, nullptr},
        {false, "D7", 84, 84, nullptr}, // above the high note: the high note
        {false, "C0", 0, 84, nullptr},
        {false, "Cb0", 40, 84, "Invalid Low Note."},
        {true, "H5", 40, 84, "Invalid High Note."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        coreMessages.shown.clear();
        OpenProjectAt(44100);
        KeyMin = 40;
        KeyMax = 84;
        AutoDetectNote = 0;
        LoadEditor();
        QLineEdit* box = c.high ? editor->txtKeyMax : editor->txtKeyMin;
        TypeAndLeave(box, QString::fromLatin1(c.typed));
        EXPECT_EQ(editor->pitchRange.TempKeyMin, c.min);
        EXPECT_EQ(editor->pitchRange.TempKeyMax, c.max);
        EXPECT_EQ(NoteSlider()->SelStart(), -c.max);
        EXPECT_EQ(NoteSlider()->SelLength(), c.max - c.min);
        if (c.message) {
            ASSERT_EQ(coreMessages.shown.size(), 1u);
            EXPECT_EQ(coreMessages.shown[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(coreMessages.shown[0].title, QStringLiteral("Project"));
            EXPECT_EQ(box->text(), QString::fromLatin1(c.typed)) << "the name stays for the user to mend";
        } else {
            EXPECT_TRUE(coreMessages.shown.empty());
            EXPECT_EQ(editor->txtKeyMin->text(), editor->ValToKey(c.min));
            EXPECT_EQ(editor->txtKeyMax->text(), editor->ValToKey(c.max));
            ApplySaveAndReopen();
            EXPECT_EQ(KeyMin, c.min);
            EXPECT_EQ(KeyMax, c.max);
            EXPECT_EQ(editor->txtKeyMin->text(), editor->ValToKey(c.min));
            EXPECT_EQ(editor->txtKeyMax->text(), editor->ValToKey(c.max));
        }
        editor.reset();
    }
}

TEST_F(PitchAndTiming, DraggingTheRangeSliderMovesOneEndAndItsBox) {
    struct Case {
        bool shift;
        Long droppedOn;
        Long min, max;
    };
    const Case cases[] = {
        {true, 90, 40, 90},   // Shift moves the high note
        {false, 30, 30, 84},  // a plain drag the low note
        {false, 100, 84, 84}, // the low note dragged over the high one stops at it
        {true, 20, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.droppedOn);
        OpenProjectAt(44100);
        KeyMin = 40;
        KeyMax = 84;
        LoadEditor();
        const Qt::KeyboardModifiers keys = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        emit NoteSlider()->MouseDown(keys);
        EXPECT_EQ(NoteSlider()->value(), c.shift ? -84 : -40) << "the thumb jumps to the end it moves";
        NoteSlider()->setValue(static_cast<int>(-c.droppedOn));
        emit NoteSlider()->MouseUp(keys);
        EXPECT_EQ(editor->pitchRange.TempKeyMin, c.min);
        EXPECT_EQ(editor->pitchRange.TempKeyMax, c.max);
        EXPECT_EQ(editor->txtKeyMin->text(), editor->ValToKey(c.min));
        EXPECT_EQ(editor->txtKeyMax->text(), editor->ValToKey(c.max));
        EXPECT_EQ(NoteSlider()->SelStart(), -c.max);
        EXPECT_EQ(NoteSlider()->SelLength(), c.max - c.min);
        editor.reset();
    }
}

TEST_F(PitchAndTiming, TheHighestNoteIsTheOneAtHalfTheSampleRate) {
    struct Case {
        std::uint32_t rate;
        Long storedMin, storedMax;
        Long top;
        Long openedMin, openedMax;
    };
    const Case cases[] = {
        {44100, 40, 120, 127, 40, 120},
        {22050, 40, 120, 124, 40, 120},
        {11025, 40, 120, 112, 40, 112},
        {8000, 110, 120, 107, 107, 107}, // the low note follows the high one down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        OpenProjectAt(c.rate);
        KeyMin = c.storedMin;
        KeyMax = c.storedMax;
        LoadEditor();
        EXPECT_EQ(editor->pitchRange.TempKeyMin, c.openedMin);
        EXPECT_EQ(editor->pitchRange.TempKeyMax, c.openedMax);
        EXPECT_EQ(editor->txtKeyMax->text(), editor->ValToKey(c.openedMax));
        // A high note above the audio's top note stops at the top note.
        TypeAndLeave(editor->txtKeyMax, QStringLiteral("G#10"));
        EXPECT_EQ(editor->pitchRange.TempKeyMax, c.top);
        EXPECT_EQ(editor->txtKeyMax->text(), editor->ValToKey(c.top));
        // and its up arrow goes no higher.
        Get<nw::UpDown>("spnKeyMax")->StepUp();
        EXPECT_EQ(editor->pitchRange.TempKeyMax, c.top);
        EXPECT_EQ(NoteSlider()->SelStart(), -c.top);
        editor.reset();
    }
}

} // namespace

// Pictures of the Pitch and Timing tabs for a look at them: written only when
// NW_SCREENSHOT_DIR names a folder (run under a real display server).
TEST_F(PitchAndTiming, Screenshots) {
    const QString folder = QString::fromLocal8Bit(qgetenv("NW_SCREENSHOT_DIR"));
    if (folder.isEmpty()) GTEST_SKIP() << "NW_SCREENSHOT_DIR not set";
    OpenProjectAt(22050);
    KeyMin = 40;
    KeyMax = 84;
    LoadEditor();
    editor->show();
    for (const auto& [tab, name] : {std::pair{1, "pitch"}, std::pair{2, "timing"}}) {
        editor->tabProperties->SetTab(tab);
        QTest::qWait(50);
        editor->grab().save(folder + QStringLiteral("/project_editor_%1.png").arg(QString::fromLatin1(name)));
    }
}
