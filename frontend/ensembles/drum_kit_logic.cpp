/*
 * Holds a drum kit as one flag per box, plus a name and a polyphony, and moves it between the
 * ensemble record, a kit file and the window. Open and OpenFile fill the boxes through the same
 * SetChecked that a click uses, with `loading_` set so that filling neither auditions nor renames.
 * Since SetChecked also raises the unsaved flags, both clear them as their last step. Apply and
 * SaveAs start from BuildDrumList, which refuses an empty kit before anything is written.
 */
#include "ensembles/drum_kit_logic.h"

#include "core/procedures.h"
#include "core/project_keys.h"

#include <algorithm>

namespace Ensembles {
namespace {

Long heldPolyphony(Long polyphony) {
    return std::clamp<Long>(polyphony, 1, 128);
}

} // namespace

QString DrumName(const QString& caption, Long note) {
    // "35 - Kick*" gives "Kick". A caption without a separator is returned whole, with any
    // trailing star kept.
    const qsizetype dash = caption.indexOf(QStringLiteral(" - "), 1);
    if (caption.isEmpty() || dash < 0) return caption.isEmpty() ? QString::number(note) : caption;
    QString name = caption.mid(dash + 3);
    if (name.endsWith(QLatin1Char('*'))) name.chop(1);
    return name;
}

DrumKitEditor::DrumKitEditor(DrumCaptions captions) : captions_(std::move(captions)) {}

void DrumKitEditor::Open(const EnsembleRecord& editing, const QString& name) {
    loading_ = true;
    autoName_ = editing.AutoEnsName != 0;
    polyphony_ = heldPolyphony(editing.Poly[15]);
    name_ = Global::CleanName(name);
    checked_.fill(false);
    CheckDrumList(editing.DrumList);
    loading_ = false;
    applyEnabled_ = saveAsEnabled_ = false;
}

std::optional<Long> DrumKitEditor::SetChecked(int box, bool checked) {
    if (box < 0 || box >= kDrumCount) return std::nullopt;
    checked_[static_cast<std::size_t>(box)] = checked;
    applyEnabled_ = saveAsEnabled_ = true;
    std::optional<Long> audition;
    // Box 8 auditions note 35, since the boxes start at note 27. Unchecking a box sounds nothing.
    if (checked && !loading_) audition = kFirstDrum + box;
    if (autoName_ && !loading_) autoNameKit();
    return audition;
}

void DrumKitEditor::SetAutoName(bool on) {
    autoName_ = on;
    // Save As stays as it was, because SaveAs passes only the drums and the polyphony to the file.
    applyEnabled_ = true;
    if (on && !loading_) autoNameKit();
}

void DrumKitEditor::SetPolyphony(Long polyphony) {
    polyphony = heldPolyphony(polyphony);
    if (polyphony == polyphony_) return;
    polyphony_ = polyphony;
    applyEnabled_ = saveAsEnabled_ = true;
}

void DrumKitEditor::StepPolyphony(int step) {
    // The spinner's ceiling is the number of drums, lower than the 128 that typing allows: from
    // 100, a step up lands on 61. A step of 0 counts as up.
    SetPolyphony(std::clamp<Long>(polyphony_ + (step < 0 ? -1 : 1), 1, kDrumCount));
}

QString DrumKitEditor::PolyphonyLeaveText(const QString& text, const QString& holdVal) {
    return EnsembleEditor::PolyphonyLeaveText(text, holdVal);
}

void DrumKitEditor::autoNameKit() {
    int count = 0;
    int last = -1;
    for (int box = 0; box < kDrumCount; ++box)
        if (Checked(box)) {
            ++count;
            // `last` matters only when the count ends at one, where it is the single checked box.
            last = box;
        }
    if (count == 0)
        name_ = kEmptyKit;
    else if (count > 1)
        name_ = kUnnamed;
    else
        name_ = Global::CleanName(DrumName(Caption(last), kFirstDrum + last));
}

void DrumKitEditor::CheckDrumList(const QString& list) {
    for (Long note : Global::DrumNotes(list))
        SetChecked(static_cast<int>(note - kFirstDrum), true);
}

std::optional<QString> DrumKitEditor::BuildDrumList() const {
    std::vector<Long> notes;
    for (int box = 0; box < kDrumCount; ++box)
        if (Checked(box)) notes.push_back(kFirstDrum + box);
    if (notes.empty()) return std::nullopt;
    return Global::DrumListOf(notes);
}

bool DrumKitEditor::Apply(EnsembleRecord& editing) {
    // The list is built before the record is touched, so a kit without drums leaves `editing` as
    // it was.
    const std::optional<QString> list = BuildDrumList();
    if (!list) return false;
    editing.DrumList = *list;
    editing.KitName = name_;
    editing.AutoEnsName = autoName_ ? 1 : 0;
    editing.Poly[15] = polyphony_;
    applyEnabled_ = false;
    return true;
}

void DrumKitEditor::fill(const QString& list) {
    loading_ = true;
    // CheckDrumList only adds checks, so the boxes of the previous kit have to be cleared first.
    checked_.fill(false);
    CheckDrumList(list);
    loading_ = false;
}

void DrumKitEditor::OpenFile(const QString& path, const DrumKitFile& kit) {
    name_ = NameOfFile(path);
    Global::LastDrumKitDir = Global::PathOf(path);
    polyphony_ = heldPolyphony(kit.Poly);
    fill(kit.DrumList);
    applyEnabled_ = saveAsEnabled_ = false;
}

std::optional<EditorMessage> DrumKitEditor::SaveAs(const QString& path) {
    const std::optional<QString> list = BuildDrumList();
    if (!list) return kNoDrumMessage;
    QString error;
    if (!WriteDrumKitFile(path, DrumKitFile{*list, polyphony_}, &error))
        return EditorMessage{QStringLiteral("The drum kit could not be saved.\n\n") + error,
                             QStringLiteral("Save Drum Kit As"), 0, Global::MessageIcon::Exclamation};
    name_ = NameOfFile(path);
    Global::LastDrumKitDir = Global::PathOf(path);
    // Only the Save As mark is cleared: writing a file does not put the kit into the ensemble, so
    // Apply keeps its state.
    saveAsEnabled_ = false;
    return std::nullopt;
}

} // namespace Ensembles
