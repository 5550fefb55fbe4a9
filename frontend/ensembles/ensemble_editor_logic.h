// The ensemble editor without its window: the sixteen grid rows and the
// master pitch range, the naming rules, the instrument choice with its
// typical range and polyphony, the MIDI channel allocation, and the
// editor's commands (open, save, apply, full range, drum kit choice). The
// window binds its controls to this class: it calls one method per user
// action and shows what the method returns (a message, a question, a note to
// preview); it reads back every value it displays.
//
// The low and high notes of the rows and of the master range are kept in the
// shared arrays Global::GridKeyMin and GridKeyMax (index 16 the master
// range), which the project editor's note preview reads.
#pragma once

#include "core/editor_message.h"
#include "core/ensemble_files.h"
#include "core/global_state.h"
#include "core/instrument_list.h"
#include "core/pitch_settings.h"
#include "ensembles/coverage_bar.h"

#include <QString>
#include <array>
#include <optional>

namespace Ensembles {

using Global::EnsembleRecord;
using Global::Long;
using project_editor::EditorMessage;

constexpr int kDrumRow = 15;
constexpr int kMasterRow = 16;
constexpr Long kDrumChannel = 10;

inline const QString kEnsembleEditorTitle = QStringLiteral("Edit Ensemble");
inline const QString kPercussionEntry = QStringLiteral("PERCUSSION");
inline const QString kUnnamed = QStringLiteral("[unnamed]");
inline const QString kAdjustQuestion =
    QStringLiteral("Automatically adjust pitch range and polyphony to match the selected instrument?");
inline const QString kEnsembleChangedQuestion =
    QStringLiteral("The current ensemble has been changed.  Do you want to save these changes?");

// The file name a file dialog proposes for a name: none for "[unnamed]".
QString ProposedFileName(const QString& name, const QString& extension);

// The scrolled grid: melodic row `row` (0..14) with the scroll bar at
// `scroll` (0..7) stands at this top (twips inside the instrument frame), or
// is hidden (nullopt). Eight rows show at a time; the drum row never scrolls.
std::optional<int> RowTop(int row, int scroll);

// A note the window sounds on the MIDI output (the project editor's preview).
struct PreviewNote {
    Long channel = 1; // 1..16
    Long program = 0;
    Long note = 60;
    bool operator==(const PreviewNote&) const = default;
};

// The project editor's one channel and program, used by the previews while
// it is set to one instrument (TempFilter -1).
struct SingleInstrument {
    bool inForce = false;
    Long channel = 1;
    Long program = 0;
};

// The note `note` of grid row `row` (0..16) as the preview sounds it: on the
// part's channel with its program as the editing ensemble holds them; the
// master row (16) has no part of its own and sounds as part 0. `program`,
// when given, replaces the part's program (the instrument just chosen). A
// part without a channel (muted) sounds nothing.
std::optional<PreviewNote> PreviewFor(int row, Long note, const EnsembleRecord& editing,
                                      const SingleInstrument& single, std::optional<Long> program = {});

// What the window takes from the project editor as it opens.
struct ProjectEditorView {
    QString ensembleName;       // txtPatchMap
    bool splitSelected = false; // the stereo option "Split"
    bool splitEnabled = false;
    QString keyMinText, keyMaxText; // the project's range as note names
    bool flatNames = false;         // note names spelled with "b"
};

// What Apply writes back into the project editor.
struct ProjectEditorTarget {
    project_editor::PitchRange range; // the project's low and high note
    Long topNote = 127;               // the highest note its sample rate allows
    QString ensembleName;             // txtPatchMap
    Long stereoOption = 0;            // 0 Mix, 1 Split, 2 Isolate, 3 Remove
    bool applyEnabled = false;
};

// The answer a row's instrument choice offers: the instrument's typical
// range and polyphony, to be taken on Yes (AdjustToInstrument).
struct InstrumentOffer {
    Long low = 28;
    Long high = 85;
    Long polyphony = 30;
};

struct InstrumentChoice {
    std::optional<PreviewNote> preview;
    std::optional<EditorMessage> message; // channels ran out while the naming reactivated a row
    std::optional<InstrumentOffer> offer; // ask kAdjustQuestion (Yes/No, "Edit Ensemble")
};

// The outcome of a committed note: an invalid name's message (the focus goes
// back to the box, nothing changed) or the note to preview.
struct NoteCommit {
    std::optional<EditorMessage> error;
    std::optional<PreviewNote> preview;
    int previewMode = 0; // the project editor's preview mode: 2 a low note, 1 a high note
};

struct GridRow {
    bool active = false;
    Long channel = 0; // 0 muted, 1..16; the drum row 10
    int entry = -1;   // position in the instrument list (the drum row: its one entry)
    Long patch = 0;   // GridPatch: the program the row applies and saves
    Long polyphony = 10;
    bool right = false; // stereo side
};

class EnsembleEditor {
  public:
    // `instruments` fills the lists of rows 0..14; `masterChannelUsed` marks
    // the channels of the Score Builder master file (all clear without one).
    EnsembleEditor(InstrumentList instruments, const Global::ChannelFlags& masterChannelUsed);

    // ---- Opening: the grid from the editing ensemble -------------------------------
    // Also sets the drum part's program in `editing` to 0 and clears
    // EnsembleAccepted. An active melodic part found on channel 10 is given a
    // channel of its own at once: the message when channels ran out.
    std::optional<EditorMessage> Open(EnsembleRecord& editing, const ProjectEditorView& view);

    // ---- Values the window shows -------------------------------------------------------
    const GridRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    const InstrumentList& Instruments() const { return instruments_; }
    QString EntryText(int row) const; // the row's instrument entry
    bool Muted(int row) const;        // the Mute box
    Long Low(int row) const { return Global::GridKeyMin[static_cast<std::size_t>(row)]; }
    Long High(int row) const { return Global::GridKeyMax[static_cast<std::size_t>(row)]; }
    QString LowText(int row) const;
    QString HighText(int row) const;
    const QString& Name() const { return name_; }
    const QString& KitName() const { return kitName_; }
    bool AutoName() const { return autoName_; }
    bool SplitStereo() const { return splitStereo_; }
    bool SplitStereoEnabled() const { return splitStereoEnabled_; }
    bool ApplyEnabled() const { return applyEnabled_; }
    bool SaveAsEnabled() const { return saveAsEnabled_; }
    bool FullRangeEnabled() const { return fullRangeEnabled_; }
    // The row's controls (channel, Mute, instrument, polyphony, notes, slider).
    bool RowEnabled(int row) const { return Row(row).active; }
    // Its Left and Right options, and the "Track" heading for any row.
    bool SidesEnabled(int row) const { return Row(row).active && TrackHeadingEnabled(); }
    bool TrackHeadingEnabled() const { return splitStereo_ && splitStereoEnabled_; }
    // The kit name, its label and the two drum kit buttons.
    bool KitControlsEnabled() const { return Row(kDrumRow).active; }
    std::vector<CoverageRun> Coverage() const;

    // ---- Row edits -----------------------------------------------------------------------
    InstrumentChoice ChooseInstrument(int row, int entry, const EnsembleRecord& editing,
                                      const SingleInstrument& single);
    void AdjustToInstrument(int row, const InstrumentOffer& offer);
    // A message when channels ran out (parts muted).
    std::optional<EditorMessage> SetActive(int row, bool active);
    std::optional<EditorMessage> SetMute(int row, bool muted);
    void SetSplitStereo(bool on);
    void SetAutoName(bool on);
    void SetSide(int row, bool right);
    void SetPolyphony(int row, Long polyphony); // held to 1..128
    void SetKitName(const QString& name);       // typed into the drum row's box
    // The polyphony box's text when it is left: 1..128, the remembered text
    // when it holds no number.
    static QString PolyphonyLeaveText(const QString& text, const QString& holdVal);

    // ---- Note ranges (rows 0..15 and the master row 16) -----------------------------
    NoteCommit CommitLow(int row, const QString& text, const EnsembleRecord& editing,
                         const SingleInstrument& single);
    NoteCommit CommitHigh(int row, const QString& text, const EnsembleRecord& editing,
                          const SingleInstrument& single);
    // The spinners: nothing (nullopt) at their limits.
    std::optional<NoteCommit> StepLow(int row, int step, const EnsembleRecord& editing,
                                      const SingleInstrument& single);
    std::optional<NoteCommit> StepHigh(int row, int step, const EnsembleRecord& editing,
                                       const SingleInstrument& single);
    // The range slider's thumb moved, by mouse or keys: the range waits for
    // the release; the change enables Apply and Save As.
    void SliderMoved() {
        if (!loading_) changed();
    }
    // Where the thumb starts as the mouse goes down: the end that moves.
    Long SliderStart(int row, bool shift) const { return shift ? High(row) : Low(row); }
    // The range slider released at `value`: Shift moves the high note.
    NoteCommit SliderReleased(int row, Long value, bool shift, const EnsembleRecord& editing,
                              const SingleInstrument& single);
    // A range from stored values, silently: high held to 0..127, then low to 0..high.
    void FillRange(int row, Long low, Long high);

    // ---- Naming and channels ------------------------------------------------------------
    // Renames after the active rows (Auto Name) and sets Full Range's state;
    // reactivates row `index` when no row is active. A message when that
    // reactivation ran out of channels.
    std::optional<EditorMessage> CheckName(int index);
    std::optional<EditorMessage> AssignFreeChannels();

    // ---- Commands ---------------------------------------------------------------------------
    // Open: the file's parts into the grid (programs the list lacks are
    // kept), its drum list straight into `editing`, its name from `path`.
    // `legacyLayout` (part 15 was not on channel 10) makes the drum row
    // inactive. A message when the allocation ran out of channels.
    std::optional<EditorMessage> LoadFile(const QString& path, const EnsembleRecord& file, bool legacyLayout,
                                          EnsembleRecord& editing);
    // The record Save As writes: every value from the grid, the drum list of `editing`.
    EnsembleRecord RecordToSave(const EnsembleRecord& editing) const;
    // Writes RecordToSave into `path`; on success the ensemble takes the
    // file's name and Save As is disabled. A failed write keeps the unsaved
    // mark and gives its message.
    std::optional<EditorMessage> SaveAs(const QString& path, const EnsembleRecord& editing);
    // The grid into the editing ensemble and the project editor. Apply, OK
    // and Save As take the values the grid holds, so the window commits the
    // box that has the focus first (Enter on OK does not leave it).
    void Apply(EnsembleRecord& editing, ProjectEditorTarget& project);
    void FullRange();
    // A drum kit file chosen in the drum row.
    void SelectDrumKit(const QString& path, const DrumKitFile& kit, EnsembleRecord& editing);
    // The drum kit editor's Apply: the kit's name and polyphony into the drum row.
    void DrumKitApplied(const QString& kitName, Long polyphony);

  private:
    GridRow& row(int r) { return rows_[static_cast<std::size_t>(r)]; }
    void changed() { applyEnabled_ = saveAsEnabled_ = true; }
    void fillRow(int r, const EnsembleRecord& from, bool keepPatch);
    NoteCommit commitLowValue(int row, Long value, const EnsembleRecord& editing,
                              const SingleInstrument& single);
    NoteCommit commitHighValue(int row, Long value, const EnsembleRecord& editing,
                               const SingleInstrument& single);
    bool silent() const { return loading_ || adjustingToInstrument_ || adjustingFullRange_; }
    std::optional<EditorMessage> channelChanged();

    InstrumentList instruments_;
    Global::ChannelFlags used_;
    std::array<GridRow, 16> rows_{};
    QString name_;
    QString kitName_;
    bool autoName_ = true;
    bool splitStereo_ = false;
    bool splitStereoEnabled_ = false;
    bool splitStereoChanged_ = false;
    bool applyEnabled_ = false;
    bool saveAsEnabled_ = false;
    bool fullRangeEnabled_ = true;
    bool flatNames_ = false;
    bool loading_ = false;
    bool adjustingToInstrument_ = false;
    bool adjustingFullRange_ = false;
};

} // namespace Ensembles
