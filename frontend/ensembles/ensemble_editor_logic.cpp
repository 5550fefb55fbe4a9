/*
 * Keeps an ensemble being edited as a grid of parts, and turns user actions into grid changes,
 * notes to sound and messages to show. Open or LoadFile fills the grid from a record, and Apply or
 * SaveAs carries it back out. The note ranges are not in the rows but in the global GridKeyMin and
 * GridKeyMax arrays, which the coverage bar reads too. Edits that affect channels go through
 * AssignFreeChannels, and edits that affect the name through CheckName. `loading_` is set while
 * the grid is filled, to hold back the side effects of an edit.
 */
#include "ensembles/ensemble_editor_logic.h"

#include "core/channel_allocation.h"
#include "core/note_names.h"
#include "core/procedures.h"
#include "core/project_keys.h"

#include <algorithm>

namespace Ensembles {
namespace {

using project_editor::KeyToVal;
using project_editor::ValToKey;

constexpr Long kLowestPolyphony = 1;
constexpr Long kHighestPolyphony = 128;

Long heldPolyphony(Long polyphony) {
    return std::clamp(polyphony, kLowestPolyphony, kHighestPolyphony);
}

// Gives a reference into the global array, so assigning to it changes the range directly, with no
// clamping and no call to changed(). The master range is reached through kMasterRow in the same
// way.
Long& low(int row) {
    return Global::GridKeyMin[static_cast<std::size_t>(row)];
}

Long& high(int row) {
    return Global::GridKeyMax[static_cast<std::size_t>(row)];
}

// The instrument's name in an entry "program - name".
QString instrumentName(const QString& entry) {
    // "57 - Trumpet" gives "Trumpet". A hyphen without spaces around it is no separator, and an
    // entry without a separator is the name itself.
    const qsizetype dash = entry.indexOf(QStringLiteral(" - "));
    return dash < 0 ? entry : entry.mid(dash + 3);
}

EditorMessage channelsMuted() {
    return {kChannelsMuted, QStringLiteral("Score Builder"), 0, Global::MessageIcon::Exclamation};
}

} // namespace

QString ProposedFileName(const QString& name, const QString& extension) {
    return name == kUnnamed ? QString() : name + extension;
}

std::optional<int> RowTop(int row, int scroll) {
    // Eight rows are in view, from `scroll` to `scroll` + 7. Row 5 with scroll 2 takes place 3, so
    // its top is 600 + 480 * 3 = 2040. The drum row has no place among them and gives nothing.
    const int place = row - scroll;
    if (row < 0 || row >= kDrumRow || place < 0 || place > 7) return std::nullopt;
    return 600 + 480 * place;
}

// Unless a single instrument is in force, channel and program come from the record passed in and
// not from the grid, so a grid edit that is not yet applied is not heard. A caller that wants a
// newly chosen program to sound passes it in `program`, which overrides either source.
std::optional<PreviewNote> PreviewFor(int row, Long note, const EnsembleRecord& editing,
                                      const SingleInstrument& single, std::optional<Long> program) {
    PreviewNote sound;
    if (single.inForce) {
        sound.channel = single.channel;
        sound.program = single.program;
    } else {
        // The master range belongs to no part: it sounds as the first part.
        const auto part = static_cast<std::size_t>(row >= 0 && row < Global::kParts ? row : 0);
        sound.channel = editing.Channel[part];
        sound.program = editing.Patch[part];
    }
    if (program) sound.program = *program;
    if (sound.channel < 1 || sound.channel > 16) return std::nullopt; // a muted part sounds nothing
    sound.program = std::clamp<Long>(sound.program, 0, 127);
    sound.note = std::clamp<Long>(note, 0, 127);
    return sound;
}

EnsembleEditor::EnsembleEditor(InstrumentList instruments, const Global::ChannelFlags& masterChannelUsed)
    : instruments_(std::move(instruments)), used_(masterChannelUsed) {}

// ---- Opening ------------------------------------------------------------------------

void EnsembleEditor::fillRow(int r, const EnsembleRecord& from, bool keepPatch) {
    const auto i = static_cast<std::size_t>(r);
    GridRow& g = row(r);
    // The drum row has a fixed channel and patch whatever the record says; its activity,
    // polyphony, side and range are still read below.
    if (r == kDrumRow) {
        g.entry = 0;
        g.patch = 0;
        g.channel = kDrumChannel;
    } else {
        // The entry is negative when there is none to show. The patch then comes from the record,
        // since there is no list item to index.
        g.entry = instruments_.EntryFor(from.Patch[i]);
        // Opening keeps a program the list lacks while the list shows its
        // first entry; a loaded file takes the entry's program.
        g.patch = keepPatch || g.entry < 0 ? std::clamp<Long>(from.Patch[i], 0, 127)
                                           : instruments_.items[static_cast<std::size_t>(g.entry)].program;
        g.channel = std::clamp<Long>(from.Channel[i], 0, 16);
    }
    g.active = from.Active[i] != 0;
    g.polyphony = heldPolyphony(from.Poly[i]);
    g.right = from.Track[i] != 0;
    FillRange(r, from.PartKeyMin[i], from.PartKeyMax[i]);
}

std::optional<EditorMessage> EnsembleEditor::Open(EnsembleRecord& editing, const ProjectEditorView& view) {
    Global::EnsembleAccepted = 0;
    loading_ = true;
    flatNames_ = view.flatNames;
    name_ = Global::CleanName(view.ensembleName);
    autoName_ = editing.AutoEnsName != 0;
    splitStereo_ = view.splitSelected;
    splitStereoEnabled_ = view.splitEnabled;
    // This writes to the record at once, without waiting for Apply, so the drum part's patch is 0
    // from the opening on.
    editing.Patch[kDrumRow] = 0;
    for (int r = 0; r < Global::kParts; ++r)
        fillRow(r, editing, true);
    // Text that KeyToVal reads as -1 becomes note 0, because FillRange clamps both ends.
    FillRange(kMasterRow, KeyToVal(view.keyMinText), KeyToVal(view.keyMaxText));
    kitName_ = Global::CleanName(editing.KitName);
    splitStereoChanged_ = false;
    fullRangeEnabled_ = true;
    loading_ = false;

    // Channel 10 carries the drums: a melodic part left on it gets a channel of its own.
    std::optional<EditorMessage> message;
    for (int r = 0; r < kDrumRow; ++r)
        if (Row(r).active && Row(r).channel == kDrumChannel) {
            message = AssignFreeChannels();
            // One call assigns channels for the whole grid, so the first part found on the drum
            // channel is enough.
            break;
        }
    // AssignFreeChannels may have called changed(), as `loading_` is already off, so the flags are
    // cleared after it and a freshly opened ensemble starts out unmodified.
    applyEnabled_ = saveAsEnabled_ = false;
    return message;
}

// ---- Values shown ------------------------------------------------------------------

QString EnsembleEditor::EntryText(int r) const {
    if (r == kDrumRow) return kPercussionEntry;
    const int entry = Row(r).entry;
    return entry < 0 ? QString() : instruments_.items[static_cast<std::size_t>(entry)].entry;
}

bool EnsembleEditor::Muted(int r) const {
    // The drum row keeps its channel, so inactive is its way of being muted. A melodic part is
    // muted by channel 0 and can be active all the same.
    return r == kDrumRow ? !Row(r).active : Row(r).channel == 0;
}

QString EnsembleEditor::LowText(int r) const {
    return ValToKey(Low(r), flatNames_);
}

QString EnsembleEditor::HighText(int r) const {
    return ValToKey(High(r), flatNames_);
}

std::vector<CoverageRun> EnsembleEditor::Coverage() const {
    std::array<bool, 15> active{};
    for (std::size_t r = 0; r < active.size(); ++r)
        active[r] = rows_[r].active;
    return CoverageRuns(active, Global::GridKeyMin, Global::GridKeyMax);
}

// ---- Row edits --------------------------------------------------------------------

InstrumentChoice EnsembleEditor::ChooseInstrument(int r, int entry, const EnsembleRecord& editing,
                                                  const SingleInstrument& single) {
    InstrumentChoice choice;
    if (r < 0 || r >= kDrumRow || entry < 0 || entry >= static_cast<int>(instruments_.items.size()))
        return choice;
    const Instrument& chosen = instruments_.items[static_cast<std::size_t>(entry)];
    changed();
    row(r).entry = entry;
    row(r).patch = chosen.program;
    if (loading_) return choice;

    // The chosen program is passed along because the record still holds the previous one until
    // Apply.
    choice.preview = PreviewFor(r, 60, editing, single, chosen.program);
    const Instrument* line = instruments_.LineFor(chosen.number);
    if (!line) return choice;
    choice.message = CheckName(r);
    // No offer is made when range and polyphony already match the suggestion, so the user is not
    // asked about a change without effect.
    if (Low(r) == line->low && High(r) == line->high && Row(r).polyphony == line->polyphony) return choice;
    choice.offer = InstrumentOffer{line->low, line->high, line->polyphony};
    return choice;
}

void EnsembleEditor::AdjustToInstrument(int r, const InstrumentOffer& offer) {
    adjustingToInstrument_ = true;
    FillRange(r, offer.low, offer.high);
    row(r).polyphony = heldPolyphony(offer.polyphony);
    adjustingToInstrument_ = false;
    changed();
}

std::optional<EditorMessage> EnsembleEditor::SetActive(int r, bool active) {
    row(r).active = active;
    if (loading_) return std::nullopt;
    // Channels are assigned before naming, and their message wins if both steps have one. For a
    // melodic part CheckName may undo a switch-off: if row 3 was the only active part, it finds
    // none left and turns row 3 on again. The drum row skips that step.
    std::optional<EditorMessage> message = AssignFreeChannels();
    if (r != kDrumRow) {
        std::optional<EditorMessage> naming = CheckName(r);
        if (!message) message = naming;
    }
    changed();
    return message;
}

std::optional<EditorMessage> EnsembleEditor::SetMute(int r, bool muted) {
    // Muting the drums means switching the part off, so it goes through SetActive. If the part is
    // already in the wanted state, nothing runs.
    if (r == kDrumRow) return Row(r).active == !muted ? std::nullopt : SetActive(r, !muted);
    const Long channel = muted ? 0 : 1; // 1 stands until the allocation gives a free channel
    // Unmuting applies only to a part on channel 0. One that already has channel 5 keeps it and is
    // not reset to 1.
    if (Row(r).channel == channel || (!muted && Row(r).channel != 0)) return std::nullopt;
    row(r).channel = channel;
    changed();
    return channelChanged();
}

std::optional<EditorMessage> EnsembleEditor::channelChanged() {
    if (loading_) return std::nullopt;
    return AssignFreeChannels();
}

void EnsembleEditor::SetSplitStereo(bool on) {
    splitStereo_ = on;
    // Remembers that the user touched the option, which lets Apply tell "switched off" from "never
    // on".
    splitStereoChanged_ = true;
}

void EnsembleEditor::SetAutoName(bool on) {
    autoName_ = on;
    // Switching this on does not rename the ensemble at once; the name follows at the next
    // CheckName. Save As is left alone because RecordToSave does not take this flag from the
    // editor.
    applyEnabled_ = true;
}

void EnsembleEditor::SetSide(int r, bool right) {
    row(r).right = right;
    changed();
}

void EnsembleEditor::SetPolyphony(int r, Long polyphony) {
    // Clamping comes before the comparison, so asking for 200 on a row that holds 128 counts as no
    // change.
    polyphony = heldPolyphony(polyphony);
    if (Row(r).polyphony == polyphony) return;
    row(r).polyphony = polyphony;
    changed();
}

void EnsembleEditor::SetKitName(const QString& name) {
    const QString clean = Global::CleanName(name);
    if (clean == kitName_) return;
    kitName_ = clean;
    changed();
}

// Gives the text to leave in the box: " 12 " becomes "12", "007" becomes "7", "0" becomes "1" and
// "300" becomes "128". Empty text, a sign, a letter or a digit of another script brings back
// `holdVal`.
QString EnsembleEditor::PolyphonyLeaveText(const QString& text, const QString& holdVal) {
    const QString digits = text.trimmed();
    if (digits.isEmpty()) return holdVal;
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9') return holdVal;
    bool fits = false;
    const qulonglong value = digits.toULongLong(&fits);
    // A number too long for the conversion fails it but is still a number, so it is held to the
    // maximum like any other large value.
    if (!fits || value > static_cast<qulonglong>(kHighestPolyphony))
        return QString::number(kHighestPolyphony);
    if (value < static_cast<qulonglong>(kLowestPolyphony)) return QString::number(kLowestPolyphony);
    return QString::number(value);
}

// ---- Note ranges --------------------------------------------------------------------

NoteCommit EnsembleEditor::commitLowValue(int r, Long value, const EnsembleRecord& editing,
                                          const SingleInstrument& single) {
    const Long before = low(r);
    // The low note stops at the high note and does not push it: with a range of 40..60, asking for
    // 72 gives 60..60. Together with the high side this keeps 0 <= low <= high <= 127.
    low(r) = value > high(r) ? high(r) : std::max<Long>(value, 0);
    if (low(r) != before && !loading_) changed();
    NoteCommit commit;
    // The note sounded is the one stored after clamping, not the one asked for, and it sounds even
    // if the range did not change.
    if (!silent()) commit.preview = PreviewFor(r, low(r), editing, single);
    commit.previewMode = 2;
    return commit;
}

NoteCommit EnsembleEditor::commitHighValue(int r, Long value, const EnsembleRecord& editing,
                                           const SingleInstrument& single) {
    const Long before = high(r);
    // The mirror of the low side: with a range of 40..60, asking for 30 gives 40..40, and 130
    // gives 40..127.
    high(r) = value > 127 ? 127 : std::max(value, low(r));
    if (high(r) != before && !loading_) changed();
    NoteCommit commit;
    if (!silent()) commit.preview = PreviewFor(r, high(r), editing, single);
    commit.previewMode = 1;
    return commit;
}

NoteCommit EnsembleEditor::CommitLow(int r, const QString& text, const EnsembleRecord& editing,
                                     const SingleInstrument& single) {
    const Long value = KeyToVal(text);
    // -1 stands for text that names no note. It is caught here because the commit would otherwise
    // clamp it to note 0; the range stays as it was and nothing sounds.
    if (value == -1)
        return {EditorMessage{QStringLiteral("Invalid Low Note."), kEnsembleEditorTitle, 95}, std::nullopt};
    return commitLowValue(r, value, editing, single);
}

NoteCommit EnsembleEditor::CommitHigh(int r, const QString& text, const EnsembleRecord& editing,
                                      const SingleInstrument& single) {
    const Long value = KeyToVal(text);
    if (value == -1)
        return {EditorMessage{QStringLiteral("Invalid High Note."), kEnsembleEditorTitle, 96}, std::nullopt};
    return commitHighValue(r, value, editing, single);
}

std::optional<NoteCommit> EnsembleEditor::StepLow(int r, int step, const EnsembleRecord& editing,
                                                  const SingleInstrument& single) {
    // At its limit the spinner returns nothing at all, so the grid is not marked changed and no
    // note repeats. A low note can step up only until it meets the high note.
    if (step < 0 ? low(r) <= 0 : low(r) >= high(r)) return std::nullopt;
    return commitLowValue(r, low(r) + (step < 0 ? -1 : 1), editing, single);
}

std::optional<NoteCommit> EnsembleEditor::StepHigh(int r, int step, const EnsembleRecord& editing,
                                                   const SingleInstrument& single) {
    if (step < 0 ? high(r) <= low(r) : high(r) >= 127) return std::nullopt;
    return commitHighValue(r, high(r) + (step < 0 ? -1 : 1), editing, single);
}

NoteCommit EnsembleEditor::SliderReleased(int r, Long value, bool shift, const EnsembleRecord& editing,
                                          const SingleInstrument& single) {
    value = std::clamp<Long>(value, 0, 127);
    // One slider serves both ends, and Shift selects the high note. The other end still limits the
    // result as it does for typed notes.
    return shift ? commitHighValue(r, value, editing, single) : commitLowValue(r, value, editing, single);
}

void EnsembleEditor::FillRange(int r, Long lowNote, Long highNote) {
    // The high note is set first because the low note is clamped against it: a reversed range of
    // 72..48 becomes 48..48. This does not call changed(), so callers mark the edit themselves
    // where it counts as one.
    high(r) = std::clamp<Long>(highNote, 0, 127);
    low(r) = std::clamp<Long>(lowNote, 0, high(r));
}

// ---- Naming and channels ------------------------------------------------------------

std::optional<EditorMessage> EnsembleEditor::CheckName(int index) {
    std::optional<EditorMessage> message;
    int count = 0;
    bool mixed = false;
    bool referenceIsKit = false;
    QString reference, first;
    for (int r = 0; r < Global::kParts; ++r) {
        if (!Row(r).active) continue;
        if (++count == 1) {
            first = EntryText(r);
            referenceIsKit = r == kDrumRow;
            reference = referenceIsKit ? kitName_ : first;
        } else if (EntryText(r) != first) {
            mixed = true; // drums beside any melodic part make a mixed ensemble too
        }
    }
    if (count == 0) {
        // The ensemble never ends up without a part through the naming.
        message = SetActive(index, true);
        count = 1;
        referenceIsKit = index == kDrumRow;
        reference = referenceIsKit ? kitName_ : EntryText(index);
    }
    if (autoName_) {
        if (mixed)
            name_ = kUnnamed;
        else if (!referenceIsKit)
            name_ = Global::CleanName(instrumentName(reference));
        else
            name_ = Global::CleanName(QStringLiteral("Percussion - ") + kitName_);
    }
    // FullRange looks only at melodic parts, so with the drums alone there is nothing to span and
    // the command is disabled.
    fullRangeEnabled_ = !(referenceIsKit && count == 1);
    return message;
}

std::optional<EditorMessage> EnsembleEditor::AssignFreeChannels() {
    Global::PartArray active{};
    Global::PartArray channel{};
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        active[r] = rows_[r].active ? 1 : 0;
        channel[r] = rows_[r].channel;
    }
    // The qualified name picks the free function, which this method of the same name would
    // otherwise hide. It works on copies of the rows' channels, so the loop below can see which
    // ones moved and call changed() only for those.
    const bool placed = Ensembles::AssignFreeChannels(active, channel, used_);
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].channel != channel[r]) {
            rows_[r].channel = channel[r];
            if (!loading_) changed();
        }
    // The new channels are already in the grid at this point, so they are kept even when the
    // message is returned.
    if (placed) return std::nullopt;
    return channelsMuted();
}

// ---- Commands -------------------------------------------------------------------------

std::optional<EditorMessage> EnsembleEditor::LoadFile(const QString& path, const EnsembleRecord& file,
                                                      bool legacyLayout, EnsembleRecord& editing) {
    // CheckName is not called while loading, so the name taken from the file stays even with Auto
    // Name on.
    name_ = NameOfFile(path);
    Global::LastEnsembleDir = Global::PathOf(path);
    loading_ = true;
    // A program the instrument list lacks gives way to the list's first entry.
    for (int r = 0; r < Global::kParts; ++r)
        fillRow(r, file, false);
    // The drum list goes straight into the record, since the grid has no place for it; the rows
    // reach the record only with Apply. The master range is not touched by loading.
    editing.DrumList = Global::CleanDrumList(file.DrumList);
    kitName_ = Global::CleanName(file.KitName);
    // Older files kept the drums on another channel and did not mean them to play.
    if (legacyLayout) row(kDrumRow).active = false;
    loading_ = false;
    std::optional<EditorMessage> message = AssignFreeChannels();
    // Cleared last, because assigning channels may have marked the grid as changed.
    applyEnabled_ = saveAsEnabled_ = false;
    return message;
}

EnsembleRecord EnsembleEditor::RecordToSave(const EnsembleRecord& editing) const {
    // Starting from a copy carries over the fields the grid does not hold. `editing` itself is not
    // modified, so saving a file does not apply the edits.
    EnsembleRecord record = editing;
    for (int r = 0; r < Global::kParts; ++r) {
        const auto i = static_cast<std::size_t>(r);
        const GridRow& g = Row(r);
        record.Active[i] = g.active ? 1 : 0;
        record.Channel[i] = r == kDrumRow ? kDrumChannel : g.channel;
        record.Track[i] = g.right ? 1 : 0;
        record.Patch[i] = r == kDrumRow ? 0 : g.patch;
        record.Poly[i] = g.polyphony;
        record.PartKeyMin[i] = Low(r);
        record.PartKeyMax[i] = High(r);
    }
    record.DrumList = Global::CleanDrumList(editing.DrumList);
    record.KitName = kitName_;
    return record;
}

std::optional<EditorMessage> EnsembleEditor::SaveAs(const QString& path, const EnsembleRecord& editing) {
    QString error;
    // A failed write returns before the name, the folder and the Save As flag change, so the
    // ensemble still counts as unsaved.
    if (!WriteEnsembleFile(path, RecordToSave(editing), &error))
        return EditorMessage{QStringLiteral("The ensemble could not be saved.\n\n") + error,
                             QStringLiteral("Save Ensemble As"), 0, Global::MessageIcon::Exclamation};
    name_ = NameOfFile(path);
    Global::LastEnsembleDir = Global::PathOf(path);
    saveAsEnabled_ = false;
    return std::nullopt;
}

void EnsembleEditor::Apply(EnsembleRecord& editing, ProjectEditorTarget& project) {
    for (int r = 0; r < Global::kParts; ++r) {
        const auto i = static_cast<std::size_t>(r);
        const GridRow& g = Row(r);
        editing.Active[i] = g.active ? 1 : 0;
        editing.Channel[i] = g.channel;
        editing.Track[i] = g.right ? 1 : 0;
        editing.Patch[i] = g.patch;
        editing.Poly[i] = g.polyphony;
        editing.PartKeyMax[i] = High(r);
        editing.PartKeyMin[i] = Low(r);
    }

    // The project's range goes through its own note boxes. The high note is
    // written first, unless the new range lies wholly below the old low
    // note, where the high note would be held up to that low note.
    const QString lowName = ValToKey(Low(kMasterRow), flatNames_);
    const QString highName = ValToKey(High(kMasterRow), flatNames_);
    // Going from 60..96 to 24..48, 48 lies below the old 60, so the low note goes first and the
    // result is 24..48. With the high note first it would be held at 60, leaving 24..60.
    if (High(kMasterRow) < project.range.TempKeyMin) {
        project_editor::txtKeyMin_LostFocus(lowName, project.range);
        project_editor::txtKeyMax_LostFocus(highName, project.range, project.topNote);
    } else {
        project_editor::txtKeyMax_LostFocus(highName, project.range, project.topNote);
        project_editor::txtKeyMin_LostFocus(lowName, project.range);
    }

    project.ensembleName = name_;
    // The option is set to 0 only if the user touched the box. Off and untouched leaves the
    // project's own value in place.
    if (splitStereo_)
        project.stereoOption = 1;
    else if (splitStereoChanged_)
        project.stereoOption = 0;
    editing.AutoEnsName = autoName_ ? 1 : 0;
    editing.KitName = kitName_;
    applyEnabled_ = false;
    project.applyEnabled = true;
    // Open sets this to 0, so a nonzero value tells that the ensemble was applied since the editor
    // opened.
    Global::EnsembleAccepted = -1;
}

void EnsembleEditor::FullRange() {
    // The limits start reversed so that the first active part replaces both. Parts at 40..72 and
    // 55..90 give 40..90. A muted part that is active still counts.
    Long lowest = 127, highest = 0;
    bool any = false;
    for (int r = 0; r < kDrumRow; ++r)
        if (Row(r).active) {
            any = true;
            lowest = std::min(lowest, Low(r));
            highest = std::max(highest, High(r));
        }
    if (!any) return; // only the drums: the master range stays as it is
    adjustingFullRange_ = true;
    // Compared before FillRange overwrites the old range, so that a master range that already fits
    // is not marked as changed.
    const bool differs = Low(kMasterRow) != lowest || High(kMasterRow) != highest;
    FillRange(kMasterRow, lowest, highest);
    adjustingFullRange_ = false;
    if (differs) changed();
}

void EnsembleEditor::SelectDrumKit(const QString& path, const DrumKitFile& kit, EnsembleRecord& editing) {
    Global::LastDrumKitDir = Global::PathOf(path);
    editing.DrumList = Global::CleanDrumList(kit.DrumList);
    // List and polyphony go into the record at once, and the polyphony also into the grid, because
    // Apply later copies the grid's value over the record's.
    editing.Poly[kDrumRow] = heldPolyphony(kit.Poly);
    row(kDrumRow).polyphony = heldPolyphony(kit.Poly);
    kitName_ = NameOfFile(path);
    changed();
}

void EnsembleEditor::DrumKitApplied(const QString& kitName, Long polyphony) {
    // Only name and polyphony are taken over here; DrumKitEditor::Apply has its own step that
    // stores the drum list in the record.
    kitName_ = Global::CleanName(kitName);
    row(kDrumRow).polyphony = heldPolyphony(polyphony);
    changed();
}

} // namespace Ensembles
