// The New Project Wizard's step engine: which of its eighteen steps follows
// which under the user's choices, forward and back, the state of its
// navigation buttons, and the checks and questions that guard Next, Cancel and
// Finish. The wizard form implements WizardHost: it reads the choices from its
// own controls and from the hidden project editor, and carries out the step
// work (entry and exit of a step, the recorder and CD branches, messages).
#pragma once

#include "core/services.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace wizard {

// The audio source (step 1), by the index of its option.
enum class Source { RecordDirect = 0, Tape = 1, AudioFile = 2, RealTime = 3, AudioCD = 4 };
// What the user knows of the instruments (step 15).
enum class Instruments { Unknown = 0, Known = 1, BeatDetection = 2, DrumRecognition = 3 };
// Several types of instruments or one (step 5).
enum class InstrumentTypes { Multiple = 0, Single = 1 };
// Easy or notation timing (step 14).
enum class Timing { Easy = 0, Notation = 1 };

constexpr int kFirstStep = 1;
constexpr int kLastStep = 18;
constexpr int kFinalStep = 12;      // Ready to Generate MIDI File: Finish
constexpr int kMasterFileStep = 17; // where a score being built starts
inline const QString kNoMasterFile = QStringLiteral("<NONE>");

// Everything the transitions depend on.
struct Choices {
    Source source = Source::AudioFile;
    Instruments instruments = Instruments::Unknown;
    InstrumentTypes instrumentTypes = InstrumentTypes::Multiple;
    Timing timing = Timing::Easy;
    bool tempoAutoDetect = true;            // the wizard's hidden Auto Detect box
    QString masterFileText = kNoMasterFile; // step 17
    // Of the hidden project editor:
    bool instrumentChoiceAvailable = true; // both instrument options enabled (filter.txt present)
    bool stereoFrameEnabled = true;
    QString tempMasterFile;
    int audioEntries = 0;
    bool audioValid = false;

    bool StereoOffered() const;
    bool OneAudioFile() const { return audioEntries == 1; }
    bool AudioObtained() const { return audioEntries >= 1 && audioValid; }
    // The first step of the timing questions.
    int TimingEntry() const;
    // The step after which the timing entry is reached, for Back.
    int InstrumentExit() const;
};

// A move to another step, with the recorder branch's work that comes with it.
struct Transition {
    int to = kFirstStep;
    bool syncRecordPanel = false;  // load and mirror the hidden recorder
    bool finishRecordStep = false; // leave the recorder branch
    bool operator==(const Transition&) const = default;
};

Transition NextStep(int from, const Choices& choices);
Transition PrevStep(int from, const Choices& choices);

enum class DefaultButton { Next, Finish };
struct NavButtons {
    bool back = true;
    bool next = true;
    bool finish = false;
    DefaultButton defaultButton = DefaultButton::Next;
    bool operator==(const NavButtons&) const = default;
};
// Help and Cancel are always enabled.
NavButtons UpdateNavButtons(int step);

// The step's title as the window caption shows it after "New Project Wizard - ".
QString StepTitle(int step, Instruments instruments);
QString WizardCaption(int step, Instruments instruments);

// A failure of the step work while the MIDI files are being prepared (from the
// check of step 11 to the end of that Next); its text follows "Unable to create MIDI File: ".
class StepFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class WizardHost {
  public:
    virtual ~WizardHost() = default;

    virtual Choices CurrentChoices() const = 0;

    // Displays the engine reads.
    virtual QString CdStatusText() const = 0;    // the CD step's status bar
    virtual bool CdTransferEnabled() const = 0;  // the CD window's Transfer Track button
    virtual bool CdTransferring() const = 0;     // a track is being transferred
    virtual bool StopEnabled() const = 0;        // the tapping step's Stop button
    virtual bool TempoDetectEnabled() const = 0; // the wizard's hidden Auto Detect box
    virtual QString TempoText() const = 0;       // the tapping step's tempo box
    virtual QString EnsembleName() const = 0;    // the editor's ensemble name
    virtual QStringList MidiFiles() const = 0;   // the editor's MIDI entries in order
    virtual bool FileExists(const QString& path) const = 0;

    // Step work.
    virtual void PlaceStep(int step) = 0; // the step's frame on show and enabled
    virtual void SetCaption(const QString& caption) = 0;
    virtual void SetNavButtons(const NavButtons& buttons) = 0;
    virtual void EnterStep(int step) = 0;  // the step's entry work
    virtual void LeaveStep(int step) = 0;  // the step's exit work, then its frame parked
    virtual void SelectScoreChoices() = 0; // record directly and Single, for a score
    virtual void SyncRecordPanel() = 0;
    virtual void FinishRecordStep() = 0;
    virtual void StartCdTransfer() = 0;      // the CD window's Transfer Track
    virtual void AbortCdTransfer() = 0;      // stops a transfer, joins it and deletes the partial file
    virtual void CloseRecorderForNext() = 0; // the recorder's unload work with Cancel, mirrored
    virtual void StopTapping() = 0;          // the wizard's cmdStop_Click
    virtual void ApplyProject() = 0;         // enable the editor's Apply and run its cmdOK_Click
    virtual void EnableEditProject() = 0;    // the main window's Edit Project button and menu
    virtual void CloseWizard() = 0;          // the form's end: unload the hidden forms and the wizard
    virtual void ShowHelp(int topic) = 0;

    virtual void ShowMessage(const QString& text, const QString& title, Global::MessageIcon icon,
                             int helpContext = 0) = 0;
    virtual bool Ask(const QString& text, const QString& title, Global::MessageIcon icon,
                     bool yesIsDefault) = 0;
};

class StepEngine {
  public:
    explicit StepEngine(WizardHost& host) : host_(host) {}

    // The form's start: at the master file step for a score being built, else at step 1.
    void Start(bool buildScore);

    void Help();
    void Cancel();
    void Back();
    void Next();
    void Finish();

    int CurrentStep() const { return current_; }

  private:
    void ShowStep(int step);
    void Move(const Transition& t);
    bool NextRefused();
    bool MidiFilesRefused();

    WizardHost& host_;
    int current_ = kFirstStep;
};

// The texts of the engine's messages.
namespace wizard_messages {
inline const QString kTitle = QStringLiteral("Project Wizard");
QString WaitForCd();
QString NoAudio();
QString InstrumentsUnknown();
QString ExampleEnsemble();
QString ChooseEnsemble();
QString TapTheTempo();
QString MasterSameAsMidi();
QString ReplaceFile(const QString& path);
QString ReplaceFiles(int count);
QString CancelWizard();
QString MidiFileFailure(const QString& description);
} // namespace wizard_messages

} // namespace wizard
