/*
 * Tests the wizard's step logic at two levels. The first tests call the free functions that map a
 * step and a set of choices to the next or previous step, the buttons and the titles, partly over
 * a full grid of choices. The rest drive a StepEngine through Start, Next, Back, Cancel and Finish
 * against FakeHost, which holds the form's state in plain fields and records the engine's
 * requests. A test usually sets the choices, walks to a step, changes the state there, makes one
 * call and compares the recorded log and messages. No window, disk or audio device is involved.
 */
#include "wizard/step_engine.h"

#include "nw_edition.h"

#include "core/global_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

using namespace wizard;
using Global::MessageIcon;

namespace {

// Every combination of the choices that steer the steps.
std::vector<Choices> AllChoices() {
    // The grid has 5 sources, 4 instrument values, seven two-way choices and 3 entry counts: 5 * 4
    // * 128 * 3 = 7680 combinations.
    std::vector<Choices> all;
    // The bounds are written as numbers and cast to the enums below, so a new enumerator is not
    // covered until its bound is raised.
    for (int source = 0; source <= 4; ++source)
        for (int instruments = 0; instruments <= 3; ++instruments)
            for (int types = 0; types <= 1; ++types)
                for (int timing = 0; timing <= 1; ++timing)
                    for (bool autoDetect : {false, true})
                        for (bool master : {false, true})
                            for (bool available : {false, true})
                                for (bool stereo : {false, true})
                                    for (bool tempMaster : {false, true})
                                        for (int entries : {0, 1, 2}) {
                                            Choices c;
                                            c.source = static_cast<Source>(source);
                                            c.instruments = static_cast<Instruments>(instruments);
                                            c.instrumentTypes = static_cast<InstrumentTypes>(types);
                                            c.timing = static_cast<Timing>(timing);
                                            c.tempoAutoDetect = autoDetect;
                                            c.masterFileText =
                                                master ? QStringLiteral("/m/Master.mid") : kNoMasterFile;
                                            c.instrumentChoiceAvailable = available;
                                            c.stereoFrameEnabled = stereo;
                                            c.tempMasterFile =
                                                tempMaster ? QStringLiteral("/m/Master.mid") : QString();
                                            c.audioEntries = entries;
                                            // Held constant, which is why Describe does not print
                                            // it.
                                            c.audioValid = true;
                                            all.push_back(c);
                                        }
    return all;
}

// The steps Next passes through from `start` to the final step.
std::vector<int> Path(int start, const Choices& c) {
    // With braces this is a vector holding the one value `start`, not a vector of `start`
    // elements.
    std::vector<int> path{start};
    // The size limit stops a walk that runs in a circle. Such a path ends after 21 entries without
    // the final step at its back, which the callers' checks then report.
    while (path.back() != kFinalStep && path.size() <= 20)
        path.push_back(NextStep(path.back(), c).to);
    return path;
}

// Spells out one combination for a failure message. GoogleTest evaluates the streamed part when an
// assertion fails, so the strings are not built for the thousands of combinations that pass.
std::string Describe(const Choices& c) {
    return "source " + std::to_string(int(c.source)) + " instruments " + std::to_string(int(c.instruments)) +
           " types " + std::to_string(int(c.instrumentTypes)) + " timing " + std::to_string(int(c.timing)) +
           " auto " + std::to_string(c.tempoAutoDetect) + " master " + c.masterFileText.toStdString() +
           " available " + std::to_string(c.instrumentChoiceAvailable) + " stereo " +
           std::to_string(c.stereoFrameEnabled) + " temp master " + c.tempMasterFile.toStdString() +
           " entries " + std::to_string(c.audioEntries);
}

} // namespace

// Walks forward with Next and then checks that Back, given the same choices, undoes each move. The
// comparison covers the target step; the recorder flags are tested separately below.
TEST(StepTransitions, BackReturnsToTheStepNextCameFromForEveryChoice) {
    for (const Choices& c : AllChoices()) {
        for (int start : {kFirstStep, kMasterFileStep}) {
            // The master file step belongs to direct recording, so with another source a walk from
            // there has no meaning.
            if (start == kMasterFileStep && c.source != Source::RecordDirect) continue;
            const std::vector<int> path = Path(start, c);
            ASSERT_EQ(path.back(), kFinalStep) << Describe(c);
            // No step may occur twice. A repeated step would have two predecessors, and PrevStep,
            // which sees just the step and the choices, could not tell which one to return.
            ASSERT_EQ(std::set<int>(path.begin(), path.end()).size(), path.size()) << Describe(c);
            // Starts at 1 because the first entry has no predecessor in the path.
            for (std::size_t i = 1; i < path.size(); ++i)
                ASSERT_EQ(PrevStep(path[i], c).to, path[i - 1])
                    << "back from " << path[i] << " with " << Describe(c);
        }
    }
}

// In a Transition the first flag is set on entering the recorder branch and the second on leaving
// it, in either direction. For direct recording the branch begins at 17, for tape at 3, and for
// both it ends after 3.
TEST(StepTransitions, TheRecorderBranchIsLoadedAndFinishedOnTheWayInAndOut) {
    Choices c;
    c.source = Source::RecordDirect;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(NextStep(1, c), (Transition{17, true, false}));
    EXPECT_EQ(PrevStep(17, c), (Transition{1, false, true}));
    EXPECT_EQ(NextStep(3, c), (Transition{15, false, true}));
    // Without the instrument list step 15 drops out, so 7 becomes the neighbour of 3 and has to
    // carry the same flags in both directions.
    c.instrumentChoiceAvailable = false;
    EXPECT_EQ(NextStep(3, c), (Transition{7, false, true}));
    EXPECT_EQ(PrevStep(7, c), (Transition{3, true, false}));

    c.source = Source::Tape;
    EXPECT_EQ(NextStep(1, c), (Transition{3, true, false}));
    EXPECT_EQ(PrevStep(3, c), (Transition{1, false, true}));
    // Has to be switched back on before asking about step 15, which is not part of the walk while
    // the list is unavailable.
    c.instrumentChoiceAvailable = true;
    EXPECT_EQ(PrevStep(15, c), (Transition{3, true, false}));
}

// Spells out whole walks, so a failure shows which step was added, lost or moved. The round-trip
// test above would not notice a wrong step that Next and Back agree on.
TEST(StepTransitions, PathsForTheCommonChoices) {
    // Builds choices with one valid audio file and lets the case change what matters to it. The
    // rest stays at the defaults, which the first case uses unchanged: stereo, unknown
    // instruments, easy timing, automatic tempo.
    const auto with = [](std::function<void(Choices&)> set) {
        Choices c;
        c.audioEntries = 1;
        c.audioValid = true;
        set(c);
        return c;
    };
    const struct {
        const char* what;
        Choices choices;
        int start;
        std::vector<int> path;
    } cases[] = {
        {"one stereo file, unknown instruments, easy",
         with([](Choices&) {}),
         1,
         {1, 4, 15, 16, 18, 14, 11, 12}},
        {"one mono file, unknown, notation, tapped",
         with([](Choices& c) {
             c.stereoFrameEnabled = false;
             c.timing = Timing::Notation;
             c.tempoAutoDetect = false;
         }),
         1,
         {1, 4, 15, 16, 14, 9, 10, 11, 12}},
        {"stereo file, known, several instruments",
         with([](Choices& c) {
             c.instruments = Instruments::Known;
             c.audioEntries = 2;
         }),
         1,
         {1, 4, 15, 5, 7, 18, 11, 12}},
        {"mono file, known, one instrument",
         with([](Choices& c) {
             c.instruments = Instruments::Known;
             c.instrumentTypes = InstrumentTypes::Single;
             c.stereoFrameEnabled = false;
         }),
         1,
         {1, 4, 15, 5, 6, 8, 14, 11, 12}},
        {"CD, drum recognition",
         with([](Choices& c) {
             c.source = Source::AudioCD;
             c.instruments = Instruments::DrumRecognition;
         }),
         1,
         {1, 13, 15, 7, 18, 14, 11, 12}},
        {"real time mode, beat detection",
         with([](Choices& c) {
             c.source = Source::RealTime;
             c.instruments = Instruments::BeatDetection;
         }),
         1,
         {1, 15, 16, 12}},
        {"recorded with a master file",
         with([](Choices& c) {
             c.source = Source::RecordDirect;
             c.masterFileText = QStringLiteral("/m/Master.mid");
             c.tempMasterFile = c.masterFileText;
         }),
         17,
         {17, 3, 15, 16, 10, 11, 12}},
        {"recorded without a master file",
         with([](Choices& c) { c.source = Source::RecordDirect; }),
         1,
         {1, 17, 2, 3, 15, 16, 10, 11, 12}},
        {"file without the instrument list",
         with([](Choices& c) { c.instrumentChoiceAvailable = false; }),
         1,
         {1, 4, 7, 18, 14, 11, 12}},
        {"master file set: no stereo step",
         with([](Choices& c) {
             c.instruments = Instruments::Known;
             c.tempMasterFile = QStringLiteral("/m/Master.mid");
         }),
         1,
         {1, 4, 15, 5, 7, 14, 11, 12}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Path(c.start, c.choices), c.path) << c.what;
}

// Checks the whole grid rather than a few examples, because other choices, such as Single or
// Unknown, would normally bring these steps in.
TEST(StepTransitions, WithoutTheInstrumentListTheInstrumentStepsAreNeverShown) {
    for (const Choices& c : AllChoices()) {
        // Real time mode is exempt from this rule; its walk in the table above goes through 15 and
        // 16.
        if (c.instrumentChoiceAvailable || c.source == Source::RealTime) continue;
        for (int step : Path(kFirstStep, c))
            EXPECT_TRUE(step != 15 && step != 5 && step != 6 && step != 16) << step << " " << Describe(c);
    }
}

// The values are Back, Next, Finish and the default button. The final step is 12 while the numbers
// run on to 18, so the loop has to step over 12 instead of stopping before it.
TEST(NavButtons, BackIsOffOnTheFirstStepAndFinishOnlyOnTheLast) {
    EXPECT_EQ(UpdateNavButtons(1), (NavButtons{false, true, false, DefaultButton::Next}));
    EXPECT_EQ(UpdateNavButtons(12), (NavButtons{true, false, true, DefaultButton::Finish}));
    for (int step = 2; step <= kLastStep; ++step) {
        if (step != kFinalStep) {
            EXPECT_EQ(UpdateNavButtons(step), (NavButtons{true, true, false, DefaultButton::Next}));
        }
    }
}

TEST(StepTitles, NameEveryStepAndTheDrumKitForDrumRecognition) {
    EXPECT_EQ(WizardCaption(1, Instruments::Unknown), QStringLiteral("New Project Wizard - Obtain Audio"));
    EXPECT_EQ(WizardCaption(7, Instruments::DrumRecognition),
              QStringLiteral("New Project Wizard - Select Drum Kit"));
    EXPECT_EQ(WizardCaption(7, Instruments::Known), QStringLiteral("New Project Wizard - Select Ensemble"));
    EXPECT_EQ(StepTitle(10, Instruments::Unknown),
              QStringLiteral("Specify Timing Resolution (Notes Per Beat)"));
    // A set drops duplicates, so a size of 18 proves that no two steps share a title. A new step
    // needs this number raised.
    std::set<QString> titles;
    for (int step = 1; step <= kLastStep; ++step)
        titles.insert(StepTitle(step, Instruments::Unknown));
    EXPECT_EQ(titles.size(), 18u);
}

namespace {

// One message or question put to the user. ShowMessage fills the first four fields and leaves
// `question` false; Ask fills all six, with 0 for the help topic.
struct Shown {
    QString text;
    QString title;
    MessageIcon icon;
    int help;
    bool yesDefault = false;
    bool question = false;
};

// A wizard form that records what the engine asks of it.
class FakeHost : public WizardHost {
  public:
    Choices CurrentChoices() const override { return choices; }
    QString CdStatusText() const override { return cdStatus; }
    bool CdTransferEnabled() const override { return cdTransferEnabled; }
    // Derived from the status text, so a test begins a transfer by assigning a text that starts
    // with "Transferring". AbortCdTransfer does not reset it.
    bool CdTransferring() const override { return cdStatus.startsWith(QLatin1String("Transferring")); }
    bool StopEnabled() const override { return stopEnabled; }
    bool TempoDetectEnabled() const override { return tempoDetectEnabled; }
    QString TempoText() const override { return tempoText; }
    QString EnsembleName() const override { return ensembleName; }
    QStringList MidiFiles() const override { return midiFiles; }
    // Looks up the exact spelling in a set and never touches the disk, so a path written in
    // another way needs an entry of its own.
    bool FileExists(const QString& path) const override { return existing.count(path) != 0; }

    void PlaceStep(int step) override { log.push_back("place " + std::to_string(step)); }
    void SetCaption(const QString& caption) override { log.push_back("caption " + caption.toStdString()); }
    void SetNavButtons(const NavButtons& b) override {
        buttons = b;
        log.push_back("buttons");
    }
    void EnterStep(int step) override {
        log.push_back("enter " + std::to_string(step));
        // Runs during the entry, which lets a test change the choices between the two captions the
        // engine sets.
        if (onEnter) onEnter(step);
    }
    void LeaveStep(int step) override {
        log.push_back("leave " + std::to_string(step));
        // Thrown after logging, so the log still shows the attempt to leave.
        if (failLeaving) throw StepFailure("Disk full");
    }
    void SelectScoreChoices() override {
        // Changes the choices themselves, because the engine reads them back through
        // CurrentChoices to decide on later steps.
        choices.source = Source::RecordDirect;
        choices.instrumentTypes = InstrumentTypes::Single;
        log.push_back("score choices");
    }
    void SyncRecordPanel() override { log.push_back("sync recorder"); }
    // Records the engine's step at the moment of the call, which shows whether the step had
    // already changed.
    void FinishRecordStep() override { log.push_back("finish recorder at " + std::to_string(engineStep())); }
    void StartCdTransfer() override { log.push_back("start transfer"); }
    void AbortCdTransfer() override { log.push_back("abort transfer"); }
    void CloseRecorderForNext() override { log.push_back("close recorder"); }
    void StopTapping() override {
        log.push_back("stop tapping");
        // Makes StopEnabled report false afterwards, as it would once playback has ended.
        stopEnabled = false;
    }
    void ApplyProject() override {
        // Captures the global at the time of the call; reading it after Finish would not show that
        // it was set before the project was applied.
        log.push_back(std::string("apply, wizard mode ") + std::to_string(Global::WizardMode));
    }
    void EnableEditProject() override { log.push_back("enable edit project"); }
    void CloseWizard() override { log.push_back("close"); }
    void ShowHelp(int topic) override { log.push_back("help " + std::to_string(topic)); }
    void ShowMessage(const QString& text, const QString& title, MessageIcon icon, int help) override {
        shown.push_back({text, title, icon, help});
    }
    bool Ask(const QString& text, const QString& title, MessageIcon icon, bool yesIsDefault) override {
        shown.push_back({text, title, icon, 0, yesIsDefault, true});
        return answer;
    }

    // Returns 0 until SetUp connects it to the engine, which is constructed after the host.
    std::function<int()> engineStep = [] { return 0; };
    std::function<void(int)> onEnter;
    Choices choices;
    QString cdStatus = QStringLiteral("Ready");
    bool cdTransferEnabled = false;
    bool stopEnabled = false;
    bool tempoDetectEnabled = true;
    QString tempoText = QStringLiteral("120");
    QString ensembleName;
    QStringList midiFiles;
    std::set<QString> existing;
    bool failLeaving = false;
    // Yes by default, so that WalkTo can pass the steps that ask for confirmation.
    bool answer = true;
    NavButtons buttons;
    std::vector<std::string> log;
    std::vector<Shown> shown;
};

// Gives each test a fresh host and engine, since GoogleTest constructs a new fixture object per
// test.
class Engine : public ::testing::Test {
  protected:
    void SetUp() override {
        host.engineStep = [this] { return engine.CurrentStep(); };
        host.choices.audioEntries = 1;
        host.choices.audioValid = true;
        // These globals outlive a test, so they are reset each time. The value -1 differs from the
        // 0 that Cancel and Finish are expected to leave, which makes the change visible.
        Global::WizardMode = -1;
        Global::AudioValid = -1;
        Global::AppTitle = QStringLiteral("Notewrighter Tuttora");
    }

    // Starts at step 1 and walks with Next to `step` under the host's choices.
    void WalkTo(int step) {
        engine.Start(false);
        for (int i = 0; i < 20 && engine.CurrentStep() != step; ++i)
            engine.Next();
        // A failure here returns from this helper alone, before the records are cleared; the
        // calling test carries on.
        ASSERT_EQ(engine.CurrentStep(), step);
        // Forgets what the walk produced, so the test sees just the effects of its own calls.
        host.log.clear();
        host.shown.clear();
    }

    // Presses Next and expects to stay on `step` with exactly one message. Clear `shown` before
    // using it again in the same test, or the count will be 2.
    void ExpectRefused(int step, const QString& text) {
        engine.Next();
        EXPECT_EQ(engine.CurrentStep(), step);
        ASSERT_EQ(host.shown.size(), 1u);
        EXPECT_EQ(host.shown[0].text, text);
        EXPECT_EQ(host.shown[0].title, QStringLiteral("Project Wizard"));
        EXPECT_EQ(host.shown[0].icon, MessageIcon::Exclamation);
    }

    // Members are constructed in the order of declaration, and the engine takes the host, so the
    // host has to come first.
    FakeHost host;
    StepEngine engine{host};
};

} // namespace

TEST_F(Engine, StartsAtStepOneAndShowsAStepInOrder) {
    engine.Start(false);
    EXPECT_EQ(engine.CurrentStep(), 1);
    // The caption appears twice: once before the entry and again after it, because entering a step
    // can change the choices the title depends on. The rename test below relies on the second one.
    EXPECT_EQ(host.log,
              (std::vector<std::string>{"place 1", "caption New Project Wizard - Obtain Audio", "buttons",
                                        "enter 1", "caption New Project Wizard - Obtain Audio"}));
    EXPECT_FALSE(host.buttons.back);
}

TEST_F(Engine, AScoreStartsAtTheMasterFileStepWithTheRecorderLoaded) {
    engine.Start(true);
    EXPECT_EQ(engine.CurrentStep(), 17);
    EXPECT_EQ(host.choices.source, Source::RecordDirect);
    // The source has to be set to direct recording before the recorder is synchronised, so the
    // order of these two entries matters.
    EXPECT_EQ(host.log[0], "score choices");
    EXPECT_EQ(host.log[1], "sync recorder");
    host.log.clear();
    engine.Back();
    EXPECT_EQ(engine.CurrentStep(), 1);
    EXPECT_EQ(host.log[0], "leave 17");
    // The 1 shows that the engine had already moved to the new step when it finished the recorder,
    // while "leave 17" came before that.
    EXPECT_EQ(host.log[1], "finish recorder at 1");
}

TEST_F(Engine, TheStepEntryMayRenameTheStep) {
    host.choices.instruments = Instruments::Known;
    // Switches to drum recognition while step 7 is being entered, after the first caption has been
    // set for an ensemble.
    host.onEnter = [this](int step) {
        if (step == 7) host.choices.instruments = Instruments::DrumRecognition;
    };
    WalkTo(5);
    engine.Next();
    EXPECT_EQ(engine.CurrentStep(), 7);
    EXPECT_EQ(host.log.back(), "caption New Project Wizard - Select Drum Kit");
}

TEST_F(Engine, NoAudioRefusesTheSourceSteps) {
    host.choices.audioEntries = 0;
    WalkTo(4);
    ExpectRefused(4, QStringLiteral("You must record or select a supported audio file before continuing."));

    // A file in the list is not enough; it must also be valid. Both conditions give the same
    // message.
    host.choices.audioEntries = 1;
    host.choices.audioValid = false;
    host.shown.clear();
    ExpectRefused(4, QStringLiteral("You must record or select a supported audio file before continuing."));
}

TEST_F(Engine, TheRecordingStepClosesTheRecorderBeforeItChecks) {
    host.choices.source = Source::Tape;
    host.choices.audioEntries = 0;
    WalkTo(3);
    ExpectRefused(3, QStringLiteral("You must record or select a supported audio file before continuing."));
    // The recorder is closed although Next is then refused. The missing "leave 3" shows that the
    // step was not left.
    EXPECT_EQ(host.log, (std::vector<std::string>{"close recorder"}));
}

// Next has three outcomes here: wait while a transfer runs, start one if that is possible, and
// otherwise apply the usual check for audio.
TEST_F(Engine, TheCdStepWaitsForATransferOrStartsOne) {
    host.choices.source = Source::AudioCD;
    host.choices.audioEntries = 0;
    WalkTo(13);
    host.cdStatus = QStringLiteral("Transferring track 3...");
    ExpectRefused(13, QStringLiteral("Please wait until CD track finishes transferring."));

    host.cdStatus = QStringLiteral("Ready");
    host.cdTransferEnabled = true;
    host.shown.clear();
    engine.Next();
    EXPECT_EQ(engine.CurrentStep(), 13);
    EXPECT_TRUE(host.shown.empty());
    // The log was not cleared after the first refusal, so this exact match also proves that the
    // refused attempt started nothing.
    EXPECT_EQ(host.log, (std::vector<std::string>{"start transfer"}));

    host.cdTransferEnabled = false;
    ExpectRefused(13, QStringLiteral("You must record or select a supported audio file before continuing."));
}

TEST_F(Engine, BackOrCancelDuringACdTransferAbortsIt) {
    host.choices.source = Source::AudioCD;
    WalkTo(13);
    host.cdStatus = QStringLiteral("Transferring track 3...");
    engine.Back();
    EXPECT_EQ(engine.CurrentStep(), 1);
    // The transfer must be aborted before its step is left.
    EXPECT_EQ(host.log[0], "abort transfer");
    EXPECT_EQ(host.log[1], "leave 13");

    WalkTo(13);
    host.cdStatus = QStringLiteral("Transferring track 3...");
    // The default answer is yes, so the cancel question is accepted and the wizard closes.
    engine.Cancel();
    EXPECT_EQ(host.log, (std::vector<std::string>{"abort transfer", "close"}));
}

TEST_F(Engine, UnknownInstrumentsAreConfirmed) {
    WalkTo(15);
    // Set after the walk, so that it affects just the question asked on leaving step 15.
    host.answer = false;
    engine.Next();
    EXPECT_EQ(engine.CurrentStep(), 15);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_TRUE(host.shown[0].question);
    EXPECT_TRUE(host.shown[0].yesDefault);
    EXPECT_EQ(host.shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(
        host.shown[0].text,
        QStringLiteral("Because you indicated that you don't know what instruments comprise the original "
                       "audio, all the notes will be written to one MIDI track.  Is this what you want?"));
    host.answer = true;
    engine.Next();
    EXPECT_EQ(engine.CurrentStep(), 16);
}

// Answering no produces two entries, the question and then a hint on how to choose another
// ensemble, and the step stays.
TEST_F(Engine, TheExampleEnsembleIsConfirmed) {
    host.choices.instruments = Instruments::Known;
    host.ensembleName = QStringLiteral("Example - Piano and Organ");
    WalkTo(7);
    host.answer = false;
    engine.Next();
    EXPECT_EQ(engine.CurrentStep(), 7);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_FALSE(host.shown[0].yesDefault);
    EXPECT_EQ(host.shown[0].text,
              QStringLiteral("You have selected the example ensemble, which means your original "
                             "audio contains piano and organ.  Is this correct?"));
    EXPECT_EQ(host.shown[1].icon, MessageIcon::Information);
    EXPECT_EQ(host.shown[1].text,
              QStringLiteral("Click the folder button to select an ensemble, or click the "
                             "globe button to create your own ensemble."));

    // The answer is still no, so getting past step 7 shows that an ensemble with another name
    // raises no question.
    host.ensembleName = QStringLiteral("Jazz Trio");
    host.shown.clear();
    engine.Next();
    EXPECT_NE(engine.CurrentStep(), 7);
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(Engine, TappingStepStopsPlaybackAndWantsATempo) {
    // Notation timing with automatic tempo off is what brings step 9 into the walk.
    host.choices.timing = Timing::Notation;
    host.choices.tempoAutoDetect = false;
    host.choices.stereoFrameEnabled = false;
    WalkTo(9);
    host.stopEnabled = true;
    // With detection disabled, the host's initial tempo text of 120 is refused, and changing it to
    // 121 is enough to pass.
    host.tempoDetectEnabled = false;
    ExpectRefused(9,
                  QStringLiteral("Click the arrow Play button to start playing the audio file, then tap the "
                                 "Space Bar along with the beat of the music."));
    // Playback is stopped even though the step is then refused.
    EXPECT_EQ(host.log, (std::vector<std::string>{"stop tapping"}));

    host.tempoText = QStringLiteral("121");
    engine.Next();
    EXPECT_EQ(engine.CurrentStep(), 10);
}

TEST_F(Engine, ExistingMidiFilesAreReplacedOnlyWhenTheUserAgrees) {
    const QString master = QStringLiteral("/m/Master.mid");
    // The single-part build merges nothing into a master file: its MIDI file
    // is replaced like any other.
    const QString scoreBuilder =
        NW_EDITION_TUTTORA
            ? QStringLiteral(
                  "The Master file has the same name as the MIDI file.  This will cause the MIDI file "
                  "to be replaced with the merged file.  Do you want to proceed?")
            : QStringLiteral(
                  "The file '/m/Master.mid' already exists.  Do you want to replace existing file?");
    // Title and question go together: where the edition merges into a master file, the title is
    // "Score Builder", otherwise it is the ordinary "Converter".
    const QString scoreBuilderTitle =
        NW_EDITION_TUTTORA ? QStringLiteral("Score Builder") : QStringLiteral("Converter");
    // A row gives the files to be written, those that exist, the master file and the expected
    // question. The rows cover no conflict, one existing file, the master itself, the master spelt
    // differently, two of three existing, and a very long master path.
    const struct {
        QStringList files;
        std::set<QString> existing;
        QString tempMaster;
        QString question; // empty: none
        QString title;
        bool yesDefault;
    } cases[] = {
        {{QStringLiteral("/m/A.mid")}, {}, QString(), QString(), QString(), false},
        {{QStringLiteral("/m/A.mid")},
         {QStringLiteral("/m/A.mid")},
         QString(),
         QStringLiteral("The file '/m/A.mid' already exists.  Do you want to replace existing file?"),
         QStringLiteral("Converter"),
         false},
        {{master}, {master}, master, scoreBuilder, scoreBuilderTitle, NW_EDITION_TUTTORA != 0},
        // The same file however it is spelt.
        {{QStringLiteral("/m/./Master.mid")},
         {QStringLiteral("/m/./Master.mid")},
         master,
         NW_EDITION_TUTTORA ? scoreBuilder
                            : QStringLiteral("The file '/m/./Master.mid' already exists.  Do you want to "
                                             "replace existing file?"),
         scoreBuilderTitle,
         NW_EDITION_TUTTORA != 0},
        {{QStringLiteral("/m/A.mid"), QStringLiteral("/m/B.mid"), QStringLiteral("/m/C.mid")},
         {QStringLiteral("/m/A.mid"), QStringLiteral("/m/C.mid")},
         QString(),
         QStringLiteral("2 of the MIDI files already exist.  Do you want to replace existing files?"),
         QStringLiteral("Converter"),
         false},
        // A master named by 40,000 characters of folders that are not there.
        {{QStringLiteral("/m/A.mid")},
         {QStringLiteral("/m/A.mid")},
         QStringLiteral("/m/") + QStringLiteral("x/").repeated(20000) + QStringLiteral("Master.mid"),
         QStringLiteral("The file '/m/A.mid' already exists.  Do you want to replace existing file?"),
         QStringLiteral("Converter"),
         false},
    };
    for (const auto& c : cases) {
        // Host and engine are shared by the rows, so the choices are rebuilt and WalkTo starts the
        // engine again at step 1.
        host.choices = Choices{};
        host.choices.audioEntries = 1;
        host.choices.audioValid = true;
        host.choices.tempMasterFile = c.tempMaster;
        host.midiFiles = c.files;
        host.existing = c.existing;
        // The walk passes step 15 with unknown instruments, which asks for confirmation, so the
        // answer must be yes until step 11 is reached.
        host.answer = true;
        WalkTo(11);
        host.answer = false;
        engine.Next();
        // Reaching step 12 while the answer is no proves that nothing was asked.
        if (c.question.isEmpty()) {
            EXPECT_EQ(engine.CurrentStep(), 12);
            EXPECT_TRUE(host.shown.empty());
            continue;
        }
        EXPECT_EQ(engine.CurrentStep(), 11) << c.question.toStdString();
        ASSERT_EQ(host.shown.size(), 1u);
        EXPECT_EQ(host.shown[0].text, c.question);
        EXPECT_EQ(host.shown[0].title, c.title);
        EXPECT_EQ(host.shown[0].icon, MessageIcon::Question);
        EXPECT_EQ(host.shown[0].yesDefault, c.yesDefault);
        // The same question answered with yes lets Next go on from 11 to 12.
        host.answer = true;
        engine.Next();
        EXPECT_EQ(engine.CurrentStep(), 12);
    }
}

TEST_F(Engine, AFailurePreparingTheMidiFilesIsReported) {
    WalkTo(11);
    // Set after the walk, because LeaveStep would otherwise throw on the first step. The text of
    // the exception ends up behind the prefix in the message.
    host.failLeaving = true;
    engine.Next();
    EXPECT_EQ(engine.CurrentStep(), 11);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].text, QStringLiteral("Unable to create MIDI File: Disk full"));
    EXPECT_EQ(host.shown[0].title, QStringLiteral("Project Wizard"));
    EXPECT_EQ(host.shown[0].help, 104);
}

TEST_F(Engine, CancelAsksAndLeavesTheProjectUnconverted) {
    WalkTo(4);
    host.answer = false;
    engine.Cancel();
    // Declining must leave no trace: nothing is asked of the form, and the global keeps the -1
    // from SetUp.
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(Global::AudioValid, -1);
    ASSERT_EQ(host.shown.size(), 1u);
    // The title is the application title that SetUp stored in the global, unlike the "Project
    // Wizard" used for refusals.
    EXPECT_EQ(host.shown[0].title, QStringLiteral("Notewrighter Tuttora"));
    EXPECT_EQ(host.shown[0].icon, MessageIcon::Question);
    EXPECT_FALSE(host.shown[0].yesDefault);
    EXPECT_EQ(
        host.shown[0].text,
        QStringLiteral("Your MIDI file has not yet been created!  You need to complete every step in this "
                       "wizard and then click the Finish button to generate the MIDI file.  Are you sure you "
                       "want to cancel this wizard?"));
    host.answer = true;
    engine.Cancel();
    // Confirming marks the audio as not valid before the test sees the form closed, so a cancelled
    // project does not count as ready.
    EXPECT_EQ(Global::AudioValid, 0);
    EXPECT_EQ(host.log, (std::vector<std::string>{"close"}));
}

TEST_F(Engine, FinishAppliesTheProjectOutOfWizardModeOnTheLastStepOnly) {
    WalkTo(11);
    // Finish has no effect before the final step, and Next has none on it; an empty log proves
    // both.
    engine.Finish();
    EXPECT_TRUE(host.log.empty());
    engine.Next();
    ASSERT_EQ(engine.CurrentStep(), 12);
    EXPECT_TRUE(host.buttons.finish);
    host.log.clear();
    engine.Next();
    EXPECT_TRUE(host.log.empty());
    engine.Finish();
    // The 0 shows that wizard mode was switched off before the project was applied. The form is
    // closed last.
    EXPECT_EQ(host.log, (std::vector<std::string>{"apply, wizard mode 0", "enable edit project", "close"}));
}

// The audio was checked when it was obtained, but it can change afterwards, so Finish checks the
// entry count and the validity again.
TEST_F(Engine, FinishRefusesAudioClearedSinceItWasObtained) {
    WalkTo(12);
    host.choices.audioEntries = 0; // removed through the project editor
    engine.Finish();
    EXPECT_TRUE(host.log.empty());
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].text,
              QStringLiteral("You must record or select a supported audio file before continuing."));

    host.shown.clear();
    host.choices.audioEntries = 1;
    host.choices.audioValid = false; // rejected
    engine.Finish();
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.shown.size(), 1u);
}

// The entry count of 0 that stops Finish in the test above is accepted for this source, as live
// audio has no file.
TEST_F(Engine, RealTimeModeFinishesWithoutAnAudioFile) {
    host.choices.source = Source::RealTime;
    host.choices.audioEntries = 0;
    host.choices.audioValid = true;
    WalkTo(12);
    engine.Finish();
    EXPECT_EQ(host.log.back(), "close");
}

TEST_F(Engine, HelpOpensItsTopic) {
    engine.Start(false);
    // Drops the entries made by Start, since this test does not use WalkTo to clear them.
    host.log.clear();
    engine.Help();
    EXPECT_EQ(host.log, (std::vector<std::string>{"help 120"}));
}
