// The drum kit editor without its window: the 61 drum boxes (notes 27..87)
// with their captions from percussion.txt, the kit's name with Auto Name, the
// drum polyphony, and the editor's Open, Save As and Apply. The window binds
// its controls to this class and shows what the methods return.
#pragma once

#include "core/editor_message.h"
#include "core/ensemble_files.h"
#include "core/global_state.h"
#include "core/instrument_list.h"
#include "ensembles/ensemble_editor_logic.h"

#include <QString>
#include <array>
#include <optional>

namespace Ensembles {

using Global::EnsembleRecord;
using Global::Long;
using project_editor::EditorMessage;

inline const QString kDrumKitEditorTitle = QStringLiteral("Edit Drum Kit");
inline const QString kEmptyKit = QStringLiteral("[empty]");
inline const QString kDrumKitChangedQuestion =
    QStringLiteral("The current drumkit has been changed.  Do you want to save these changes?");
inline const EditorMessage kNoDrumMessage{QStringLiteral("Drum kit must contain at least one drum."),
                                          kDrumKitEditorTitle, 0, Global::MessageIcon::Exclamation};

// The kit name when one drum alone is checked: its caption after the first
// " - " (looked for from the second character on), without one trailing "*".
// A drum without a caption is named by its note number.
QString DrumName(const QString& caption, Long note);

class DrumKitEditor {
  public:
    explicit DrumKitEditor(DrumCaptions captions);

    // The form's opening from the editing ensemble; `name` is the kit name
    // box of the opener (the ensemble editor's, or the project editor's).
    void Open(const EnsembleRecord& editing, const QString& name);

    const QString& Caption(int box) const { return captions_[static_cast<std::size_t>(box)]; }
    bool Checked(int box) const { return checked_[static_cast<std::size_t>(box)]; }
    const QString& Name() const { return name_; }
    bool AutoName() const { return autoName_; }
    Long Polyphony() const { return polyphony_; }
    bool ApplyEnabled() const { return applyEnabled_; }
    bool SaveAsEnabled() const { return saveAsEnabled_; }

    // A drum box clicked: the note to audition (27 + box) when it is now
    // checked and the form is not filling itself.
    std::optional<Long> SetChecked(int box, bool checked);
    void SetAutoName(bool on);
    void SetPolyphony(Long polyphony); // held to 1..128
    // A keystroke changed the polyphony box, whatever it now holds: the
    // change enables Apply and Save As (the value is held when the box is left).
    void PolyphonyTyped() { applyEnabled_ = saveAsEnabled_ = true; }
    // The spinner: one voice up or down within 1..61.
    void StepPolyphony(int step);
    // The polyphony box's text when it is left: 1..128, the remembered text
    // when it holds no number.
    static QString PolyphonyLeaveText(const QString& text, const QString& holdVal);

    // Checks the boxes of the notes a drum list names; leaves the others.
    void CheckDrumList(const QString& list);
    // The checked notes as a drum list; nothing when no box is checked
    // (the window shows kNoDrumMessage).
    std::optional<QString> BuildDrumList() const;

    // Apply: the kit into the editing ensemble; false (nothing changed) for
    // a kit without drums. The window then copies Name() and Polyphony() to
    // the opener's boxes and enables its Apply.
    bool Apply(EnsembleRecord& editing);
    // Open: the file's drums exactly, its polyphony and its name.
    void OpenFile(const QString& path, const DrumKitFile& kit);
    // Save As: writes the checked drums and the polyphony into `path`. The
    // message for a kit without drums or a failed write; neither changes
    // the name or the unsaved mark.
    std::optional<EditorMessage> SaveAs(const QString& path);

  private:
    void autoNameKit();
    void fill(const QString& list);

    DrumCaptions captions_;
    std::array<bool, kDrumCount> checked_{};
    QString name_;
    bool autoName_ = true;
    Long polyphony_ = 4;
    bool applyEnabled_ = false;
    bool saveAsEnabled_ = false;
    bool loading_ = false;
};

} // namespace Ensembles
