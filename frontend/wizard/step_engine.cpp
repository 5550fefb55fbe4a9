/*
 * Works out the order of the wizard's steps and carries out each move between them. NextStep and
 * PrevStep depend only on the step number and a Choices snapshot, and no trail of visited steps is
 * kept: Back derives the earlier step from the choices as they stand, so a route changed in one
 * function needs the matching change in the other. StepEngine runs a Next as guard checks, exit
 * work, transition and then entry work, reaching controls and hidden windows through WizardHost.
 * Its own state is the current step number; Cancel and Finish also write the global WizardMode.
 */
#include "wizard/step_engine.h"

#include "core/file_identity.h"
#include "core/global_state.h"
#include "core/procedures.h"
#include "nw_edition.h"

namespace wizard {

using Global::MessageIcon;

namespace wizard_messages {

QString WaitForCd() {
    return QStringLiteral("Please wait until CD track finishes transferring.");
}
QString NoAudio() {
    return QStringLiteral("You must record or select a supported audio file before continuing.");
}
QString InstrumentsUnknown() {
    return QStringLiteral("Because you indicated that you don't know what instruments comprise the original "
                          "audio, all the notes will be written to one MIDI track.  Is this what you want?");
}
QString ExampleEnsemble() {
    return QStringLiteral("You have selected the example ensemble, which means your original audio contains "
                          "piano and organ.  Is this correct?");
}
QString ChooseEnsemble() {
    return QStringLiteral("Click the folder button to select an ensemble, or click the globe button to "
                          "create your own ensemble.");
}
QString TapTheTempo() {
    return QStringLiteral(
        "Click the arrow Play button to start playing the audio file, then tap the Space Bar "
        "along with the beat of the music.");
}
QString MasterSameAsMidi() {
    return QStringLiteral(
        "The Master file has the same name as the MIDI file.  This will cause the MIDI file to "
        "be replaced with the merged file.  Do you want to proceed?");
}
QString ReplaceFile(const QString& path) {
    return QStringLiteral("The file '") + path +
           QStringLiteral("' already exists.  Do you want to replace existing file?");
}
// MidiFilesRefused calls this for two or more existing files; a single one is named through
// ReplaceFile instead.
QString ReplaceFiles(int count) {
    return QString::number(count) +
           QStringLiteral(" of the MIDI files already exist.  Do you want to replace existing files?");
}
QString CancelWizard() {
    return QStringLiteral(
        "Your MIDI file has not yet been created!  You need to complete every step in this "
        "wizard and then click the Finish button to generate the MIDI file.  Are you sure you "
        "want to cancel this wizard?");
}
QString MidiFileFailure(const QString& description) {
    return QStringLiteral("Unable to create MIDI File: ") + description;
}

} // namespace wizard_messages

namespace {

// Compared for exact equality with the editor's ensemble name at step 7, so a change of spelling
// or spacing on either side silently drops the question.
const QString kExampleEnsemble = QStringLiteral("Example - Piano and Organ");

} // namespace

// Only Tape, AudioFile and AudioCD can get the stereo step, and a master file rules it out for
// them too. The transitions of steps 7, 16 and 18 and InstrumentExit rely on this one test, which
// keeps Next and Back in agreement about step 18.
bool Choices::StereoOffered() const {
    return tempMasterFile.isEmpty() && stereoFrameEnabled && source != Source::RecordDirect &&
           source != Source::RealTime;
}

// The source is tested before the number of files, so a direct recording goes to 10 even when it
// has left exactly one audio entry. For the other sources one entry leads to 14, while none or
// several skip the timing questions and go to 11.
int Choices::TimingEntry() const {
    if (source == Source::RecordDirect) return 10;
    if (source == Source::RealTime) return 12;
    if (OneAudioFile()) return 14;
    return 11;
}

// The reverse of the routes that end in TimingEntry. For example, an audio file with known
// instruments, a single type and no master was reached through 5, 6 and 8, so the result is 8;
// with multiple types it came through 7, and through 18 if stereo is offered.
int Choices::InstrumentExit() const {
    const int stereoOr7 = StereoOffered() ? 18 : 7;
    // Without the instrument choice step 15 was skipped, so the instruments value says nothing
    // about the route taken. Real time is excepted because step 1 sends it to 15 whatever the
    // editor offers.
    if (source != Source::RealTime && !instrumentChoiceAvailable) return stereoOr7;
    switch (instruments) {
    case Instruments::Unknown:
        return StereoOffered() ? 18 : 16;
    case Instruments::BeatDetection:
        return 16;
    case Instruments::DrumRecognition:
        return stereoOr7;
    case Instruments::Known:
        break;
    }
    return instrumentTypes == InstrumentTypes::Multiple ? stereoOr7 : 8;
}

// The braces hold the target, then syncRecordPanel, then finishRecordStep: {17, true, false} loads
// the recorder on the way in, and {7, false, true} ends its branch on the way out. A lone number
// leaves the recorder as it is.
Transition NextStep(int from, const Choices& c) {
    const int instrumentsOr7 = c.instrumentChoiceAvailable ? 15 : 7;
    switch (from) {
    case 1:
        switch (c.source) {
        case Source::RecordDirect:
            return {17, true, false};
        case Source::AudioCD:
            return {13};
        case Source::Tape:
            return {3, true, false};
        case Source::AudioFile:
            return {4};
        case Source::RealTime:
            return {15};
        }
        // Reached only by a source value outside the enumeration; the wizard then stays on step 1.
        return {1};
    case 2:
        return {3};
    case 3:
        return {instrumentsOr7, false, true};
    case 4:
    case 13:
        return {instrumentsOr7};
    case 5:
        return {c.instrumentTypes == InstrumentTypes::Multiple ? 7 : 6};
    case 6:
        return {8};
    case 7:
        return {c.StereoOffered() ? 18 : c.TimingEntry()};
    case 8:
    case 18:
        return {c.TimingEntry()};
    case 9:
        return {c.tempoAutoDetect ? 11 : 10};
    case 10:
        return {11};
    case 11:
        return {12};
    case 14:
        return {c.timing == Timing::Easy ? 11 : 9};
    case 15:
        if (c.instruments == Instruments::Known) return {5};
        if (c.instruments == Instruments::DrumRecognition) return {7};
        return {16};
    case 16:
        if (c.source == Source::RecordDirect) return {10};
        if (c.source == Source::RealTime) return {12};
        // Has to come before the single-file test, or one audio file with stereo on offer would go
        // straight to 14 and miss step 18. Beat detection does not take this turn, and
        // InstrumentExit accordingly returns 16 for it.
        if (c.instruments == Instruments::Unknown && c.StereoOffered()) return {18};
        if (c.OneAudioFile()) return {14};
        return {11};
    case 17:
        // With a master file chosen the metronome step is passed over. No sync is requested, since
        // the recorder was already loaded on the way into 17.
        return {c.masterFileText == kNoMasterFile ? 2 : 3};
    default: // the final step has no forward move
        return {from};
    }
}

Transition PrevStep(int from, const Choices& c) {
    // The step where the audio was obtained, for the steps that directly follow it.
    const auto bySource = [&]() -> Transition {
        switch (c.source) {
        case Source::AudioFile:
            return {4};
        case Source::AudioCD:
            return {13};
        case Source::RealTime:
            return {1};
        case Source::RecordDirect:
        case Source::Tape:
            break;
        }
        // Going forward from 3 finished the recorder branch and unloaded the recorder, so coming
        // back has to load and mirror it again.
        return {3, true, false};
    };
    switch (from) {
    case 2:
        return {17};
    case 3:
        // The recorder stays loaded between 17, 2 and 3, so neither flag is set; the move to step
        // 1 below does leave the branch and finishes it.
        if (c.source == Source::RecordDirect) return {c.masterFileText == kNoMasterFile ? 2 : 17};
        return {1, false, true};
    case 4:
    case 13:
        return {1};
    case 5:
    case 16:
        return {15};
    case 6:
        return {5};
    case 7:
        // Real time always came through 15, even where the editor does not offer the choice.
        // Otherwise an unavailable choice means that 7 directly followed the audio step.
        if (c.source == Source::RealTime || c.instrumentChoiceAvailable)
            return {c.instruments == Instruments::DrumRecognition ? 15 : 5};
        return bySource();
    case 8:
        return {6};
    case 9:
        return {14};
    case 10:
        return {c.source == Source::RecordDirect ? c.InstrumentExit() : 9};
    case 11:
        if (c.source == Source::RecordDirect) return {10};
        // Example with one file, notation timing and auto detection off: forward runs 14, 9, 10,
        // 11, so back from 11 gives 10. With detection on, 10 was skipped and the result is 9.
        if (c.OneAudioFile()) {
            if (c.timing == Timing::Easy) return {14};
            return {c.tempoAutoDetect ? 9 : 10};
        }
        return {c.InstrumentExit()};
    case 12:
        return {c.source == Source::RealTime ? c.InstrumentExit() : 11};
    case 14:
        return {c.InstrumentExit()};
    case 15:
        return bySource();
    case 17:
        return {1, false, true};
    case 18:
        // Unknown is also the default value of instruments, so it proves a route through 16 only
        // when the choice could be made; otherwise 18 was entered from 7.
        return {c.instruments == Instruments::Unknown && c.instrumentChoiceAvailable ? 16 : 7};
    default: // the first step has no way back
        return {from};
    }
}

// The path ends at kFinalStep, 12, and not at the highest number: steps 13 to 18 are side steps
// that get both Back and Next.
NavButtons UpdateNavButtons(int step) {
    if (step == kFirstStep) return {false, true, false, DefaultButton::Next};
    if (step == kFinalStep) return {true, false, true, DefaultButton::Finish};
    return {true, true, false, DefaultButton::Next};
}

QString StepTitle(int step, Instruments instruments) {
    switch (step) {
    case 1:
        return QStringLiteral("Obtain Audio");
    case 2:
        return QStringLiteral("Set Metronome for Recording");
    case 3:
        return QStringLiteral("Record Audio File");
    case 4:
        return QStringLiteral("Select Audio File");
    case 5:
        return QStringLiteral("Specify Number of Different Instruments");
    case 6:
        return QStringLiteral("Instrument in Original Audio");
    case 7:
        return instruments == Instruments::DrumRecognition ? QStringLiteral("Select Drum Kit")
                                                           : QStringLiteral("Select Ensemble");
    case 8:
        return QStringLiteral("Specify Level of Polyphony");
    case 9:
        return QStringLiteral("Tap in the Tempo");
    case 10:
        return QStringLiteral("Specify Timing Resolution (Notes Per Beat)");
    case 11:
        return QStringLiteral("Specify Name for MIDI File");
    case 12:
        return QStringLiteral("Ready to Generate MIDI File");
    case 13:
        return QStringLiteral("Transfer Audio from CD");
    case 14:
        return QStringLiteral("Timing Setting");
    case 15:
        return QStringLiteral("What Instruments");
    case 16:
        return QStringLiteral("Assign to Patch");
    case 17:
        return QStringLiteral("Select Master File");
    case 18:
        return QStringLiteral("Stereo Processing");
    default:
        return QStringLiteral("Introduction");
    }
}

QString WizardCaption(int step, Instruments instruments) {
    return QStringLiteral("New Project Wizard - ") + StepTitle(step, instruments);
}

// A score starts at step 17 without the transition from step 1 that would load the recorder, so
// the sync is called here. The score choices are set first so that later transitions see a direct
// recording.
void StepEngine::Start(bool buildScore) {
    if (buildScore) {
        host_.SelectScoreChoices();
        current_ = kMasterFileStep;
        host_.SyncRecordPanel();
    } else {
        current_ = kFirstStep;
    }
    ShowStep(current_);
}

// Entry work runs after the frame is placed and the buttons are set, so a button state changed by
// EnterStep is not overwritten here.
void StepEngine::ShowStep(int step) {
    host_.PlaceStep(step);
    host_.SetCaption(WizardCaption(step, host_.CurrentChoices().instruments));
    host_.SetNavButtons(UpdateNavButtons(step));
    host_.EnterStep(step);
    // The entry work may have renamed the step (ensemble or drum kit).
    host_.SetCaption(WizardCaption(step, host_.CurrentChoices().instruments));
}

// The step number changes before the recorder work, so a host that asks for CurrentStep() during
// that work gets the new step.
void StepEngine::Move(const Transition& t) {
    current_ = t.to;
    if (t.finishRecordStep) host_.FinishRecordStep();
    if (t.syncRecordPanel) host_.SyncRecordPanel();
}

void StepEngine::Help() {
    host_.ShowHelp(120);
}

// Declining, the default answer, returns before anything is touched, so a running CD transfer
// continues. After a yes the transfer is stopped first, and the global flags are cleared before
// the form closes its hidden windows, which write into the wizard's controls while WizardMode is
// set.
void StepEngine::Cancel() {
    if (!host_.Ask(wizard_messages::CancelWizard(), Global::AppTitle, MessageIcon::Question, false)) return;
    if (current_ == 13 && host_.CdTransferring()) host_.AbortCdTransfer();
    Global::AudioValid = 0;
    Global::WizardMode = 0;
    host_.CloseWizard();
}

// Asks nothing and checks nothing. Exit work runs before the choices are read, so whatever it
// stores already counts in the transition; Next keeps the same order.
void StepEngine::Back() {
    if (current_ == kFirstStep) return;
    if (current_ == 13 && host_.CdTransferring()) host_.AbortCdTransfer();
    host_.LeaveStep(current_);
    Move(PrevStep(current_, host_.CurrentChoices()));
    ShowStep(current_);
}

void StepEngine::Next() {
    if (current_ == kFinalStep) return;
    if (NextRefused()) return;
    // Only step 11 prepares MIDI files, so only its move runs inside the try block; an exception
    // from another step's work leaves Next uncaught.
    if (current_ != 11) {
        host_.LeaveStep(current_);
        Move(NextStep(current_, host_.CurrentChoices()));
        ShowStep(current_);
        return;
    }
    // From the check of the MIDI files on, a failure is reported as one to create them.
    try {
        if (MidiFilesRefused()) return;
        host_.LeaveStep(current_);
        Move(NextStep(current_, host_.CurrentChoices()));
        ShowStep(current_);
    } catch (const std::exception& failure) {
        host_.ShowMessage(wizard_messages::MidiFileFailure(QString::fromLocal8Bit(failure.what())),
                          wizard_messages::kTitle, MessageIcon::Exclamation, 104);
    }
}

// True keeps the user on the current step. The checks also act: they can start a CD transfer,
// close the recorder or stop the tapping. Choices are read afresh for each check because such
// actions can change them.
bool StepEngine::NextRefused() {
    const QString& title = wizard_messages::kTitle;
    if (current_ == 13) {
        if (host_.CdStatusText().left(12) == QLatin1String("Transferring")) {
            host_.ShowMessage(wizard_messages::WaitForCd(), title, MessageIcon::Exclamation);
            return true;
        }
        // Here Next stands in for the transfer button: it starts the transfer and stays on 13, and
        // the user presses Next again afterwards. If the button is disabled, the check for missing
        // audio below answers instead.
        if (!host_.CurrentChoices().AudioObtained() && host_.CdTransferEnabled()) {
            host_.StartCdTransfer();
            return true;
        }
    }
    // Must precede the audio check, which then judges the state the closing recorder leaves
    // behind.
    if (current_ == 3) host_.CloseRecorderForNext();
    if ((current_ == 3 || current_ == 4 || current_ == 13) && !host_.CurrentChoices().AudioObtained()) {
        host_.ShowMessage(wizard_messages::NoAudio(), title, MessageIcon::Exclamation);
        return true;
    }
    if (current_ == 15 && host_.CurrentChoices().instruments == Instruments::Unknown &&
        !host_.Ask(wizard_messages::InstrumentsUnknown(), title, MessageIcon::Exclamation, true))
        return true;
    if (current_ == 7 && host_.EnsembleName() == kExampleEnsemble &&
        !host_.Ask(wizard_messages::ExampleEnsemble(), title, MessageIcon::Exclamation, false)) {
        host_.ShowMessage(wizard_messages::ChooseEnsemble(), title, MessageIcon::Information);
        return true;
    }
    if (current_ == 9) {
        // Tapping is ended before the tempo box is read. With detection off, a reading of 120
        // counts as not tapped yet and keeps the user here; 121 passes.
        if (host_.StopEnabled()) host_.StopTapping();
        if (!host_.TempoDetectEnabled() && Global::Val(host_.TempoText()) == 120) {
            host_.ShowMessage(wizard_messages::TapTheTempo(), title, MessageIcon::Exclamation);
            return true;
        }
    }
    return false;
}

// Empty entries and files not yet on disk are skipped. With exactly one hit, last names that file;
// with more, only the count is used in the question, as in "3 of the MIDI files already exist".
bool StepEngine::MidiFilesRefused() {
    int existing = 0;
    QString last;
    for (const QString& path : host_.MidiFiles()) {
        if (!path.isEmpty() && host_.FileExists(path)) {
            ++existing;
            last = path;
        }
    }
    if (existing == 0) return false;
    // The Score Builder merges into the master however its name is spelt; the
    // single-part build merges nothing, so there it is a file like any other.
    if (existing == 1 && NW_EDITION_TUTTORA &&
        Global::IsSameFile(last, host_.CurrentChoices().tempMasterFile))
        return !host_.Ask(wizard_messages::MasterSameAsMidi(), QStringLiteral("Score Builder"),
                          MessageIcon::Question, true);
    const QString question =
        existing == 1 ? wizard_messages::ReplaceFile(last) : wizard_messages::ReplaceFiles(existing);
    return !host_.Ask(question, QStringLiteral("Converter"), MessageIcon::Question, false);
}

void StepEngine::Finish() {
    if (current_ != kFinalStep) return;
    // The audio may have been cleared through the project editor since it was obtained.
    const Choices choices = host_.CurrentChoices();
    // Real time has no need of an audio entry: with audioEntries at 0 and audioValid true it
    // passes, while an audio file project in the same state is refused.
    const bool usable = choices.source == Source::RealTime ? choices.audioValid : choices.AudioObtained();
    if (!usable) {
        host_.ShowMessage(wizard_messages::NoAudio(), wizard_messages::kTitle, MessageIcon::Exclamation);
        return;
    }
    Global::WizardMode = 0;
    host_.ApplyProject();
    host_.EnableEditProject();
    host_.CloseWizard();
}

} // namespace wizard
