/*
 * Lets the user say what plays in the recording: one program on one channel, an ensemble of parts,
 * or a drum kit. OpenEnsemble builds the editing copy from the project or a default file, and
 * later choices change that copy and the Temp values. TempFilter holds the main choice, 0 for
 * known instruments and -1 for a single program, and decides which controls are enabled. The
 * channel decides what cboMidiPatch lists: percussion on channel 10, instruments on the others.
 * Files are read by ReadEnsembleInto, edited through EditEnsemble, and an ensemble with a single
 * part is passed by ShowSinglePart to the channel and program controls.
 */
#include "project_editor/frm_properties.h"
#include "project_editor/frm_properties_internal.h"

#include "audio/playback.h"
#include "core/channel_allocation.h"
#include "core/control_visibility.h"
#include "core/editor_message.h"
#include "core/ensemble_files.h"
#include "core/instrument_list.h"
#include "core/note_names.h"
#include "core/numeric_entry.h"
#include "core/procedures.h"
#include "core/services.h"
#include "core/startup.h"
#include "forms/ensemble_editors.h"
#include "forms/main_window.h"
#include "forms/media_windows.h"
#include "forms/registry.h"
#include "forms/wizard.h"
#include "nw_clock.h"
#include "nw_edition.h"
#include "outside/outside_tools.h"
#include "project_editor/frm_tapper.h"
#include "project_editor/midi_preview.h"
#include "project_editor/single_part.h"
#include "project_editor/tempo_tapping.h"
#include "toolkit/dial.h"
#include "toolkit/focus.h"
#include "toolkit/form_timer.h"
#include "toolkit/layout_table.h"
#include "toolkit/numeric_box.h"
#include "toolkit/option_group.h"
#include "toolkit/range_slider.h"
#include "toolkit/services.h"
#include "toolkit/sliders.h"
#include "toolkit/tab_control.h"
#include "toolkit/time_box.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextStream>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Global;
using namespace project_editor::properties_internal;

namespace project_editor {

namespace {

const QString kExampleEnsemble = QStringLiteral("Example - Piano and Organ");

// Every line of the program folder's drum list, in file order, whole.
QStringList PercussionLines() {
    // A missing or unreadable file gives an empty list, and FillPatchList then chooses no item.
    // Blank lines are dropped so that they do not become empty entries.
    QFile file(ExePath + QStringLiteral("percussion.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QString& line : Ensembles::DataFileLines(file.readAll()))
        if (!line.trimmed().isEmpty()) lines.append(line);
    return lines;
}

constexpr int kDefaultDrumItem = 11; // the twelfth drum of the list
const QString kProjectEditor = QStringLiteral("Project Editor");
const QString kScoreBuilder = QStringLiteral("Score Builder");

} // namespace

// Fills the instrument controls when a project is opened. The order matters: the instrument list
// comes first, then the drum switch, then the editing ensemble, and last the controls that depend
// on all three.
void frmProperties::OpenEnsemble() {
    const Ensembles::InstrumentList instruments = Ensembles::ReadInstrumentList(ExePath);
    QStringList entries;
    for (const Ensembles::Instrument& item : instruments.items)
        entries.append(item.entry);
    lblMidiPatch->setText(QStringLiteral("Assign to Patch:"));
    FillList(cboMidiPatch, entries, -1);
    if (instruments.missing || !instruments.error.isEmpty()) {
        // Without a usable instrument list the choice falls back to a single program and both
        // options are disabled. ShowDrumsOrPolyphony looks at option 0 later and keeps option 1
        // disabled as well.
        TempFilter = -1;
        optFilter[0]->setEnabled(false);
        optFilter[1]->setEnabled(false);
    }
    if (!entries.isEmpty()) {
        // A program that is not in the instrument list cannot belong to a known ensemble, so the
        // choice falls back here too.
        if (!instruments.LineFor(static_cast<double>(TempMidiPatch))) TempFilter = -1;
        cboMidiPatch->setCurrentIndex(instruments.EntryFor(TempMidiPatch));
    }

    const bool drums = BeatDetect != 0;
    {
        // Blocked because a click would run optBeatDetect_Click. What is needed from it here,
        // showing the drum controls, is called directly below.
        const QSignalBlocker block(beatDetectGroup_.get());
        beatDetectGroup_->SetValue(drums ? 1 : 0);
    }
    ShowDrumsOrPolyphony(drums);
    TempMasterFile = MasterFile;
    ScanMasterFile(TempMasterFile);
    // Worked out after the drum switch is set: EnsembleAllowed reads that switch, and
    // ShowDrumsOrPolyphony may have set TempFilter to -1.
    const bool known = !(Filter < 0 || TempFilter < 0) && EnsembleAllowed();

    // The editing ensemble: the project's own, or for a project that names
    // none the program's example ensemble or basic drum kit.
    EditingEnsemble = CommittedEnsemble;
    if (!Ensemble.isEmpty()) {
        txtPatchMap->setText(Ensemble);
    } else if (!drums) {
        const QString example =
            ExePath + QStringLiteral("Ensembles/") + kExampleEnsemble + QStringLiteral(".ens");
        // The record starts as a copy of the project's ensemble and is filled from the file. If
        // the file cannot be read, the copy is discarded and the editing ensemble is unchanged.
        Global::EnsembleRecord fromFile = CommittedEnsemble;
        if (QFileInfo::exists(example) && Ensembles::ReadEnsembleFile(example, fromFile).read) {
            // The example's parts; the drums stay the project's.
            txtPatchMap->setText(kExampleEnsemble);
            TempActive = fromFile.Active;
            TempChannel = fromFile.Channel;
            TempTrack = fromFile.Track;
            TempPoly = fromFile.Poly;
            TempPatch = fromFile.Patch;
            TempPartKeyMin = fromFile.PartKeyMin;
            TempPartKeyMax = fromFile.PartKeyMax;
        } else if (const qsizetype line = Patch[0]; line >= 0 && line < entries.size()) {
            // The name is what follows the first separator of the entry: "40 - Violin" gives
            // "Violin".
            txtPatchMap->setText(entries[line].section(QStringLiteral(" - "), 1));
        }
    } else {
        txtPatchMap->setText(QStringLiteral("Basic Kit"));
        // Four voices apply if the kit file is missing or unreadable; otherwise the kit's own
        // number replaces them.
        TempPoly[15] = 4;
        const QString basicKit = ExePath + QStringLiteral("Drum Kits/Basic Kit.ndk");
        Ensembles::DrumKitFile kit;
        if (QFileInfo::exists(basicKit) && Ensembles::ReadDrumKitFile(basicKit, kit).read) {
            TempPoly[15] = kit.Poly;
            TempDrumKit = kit.DrumList;
        }
    }
    TempAutoEnsName = AutoEnsName;
    if (ResultsAction == 5) TempPatch[0] = LastPatch;
    // Part 15 holds the drums and must be on channel 10. If it is not, parts 9 to 14 move to
    // channels 11 to 16, part 9 to 11 and part 14 to 16, which leaves 10 free for the drums. Parts
    // 0 to 8 keep their channels.
    if (TempChannel[15] != 10) {
        for (int n = 9; n <= 14; ++n)
            TempChannel[n] = n + 2;
        TempChannel[15] = 10;
        TempPoly[15] = 3;
    }

    // The choice between the ensemble and one program, on the ensemble just made.
    {
        const QSignalBlocker block(filterGroup_.get());
        filterGroup_->SetValue(known ? 1 : 0);
    }
    TempFilter = known ? 0 : -1;
    // Has to follow the building of the ensemble, because it counts the active parts to decide
    // whether the program list can be used.
    EnableInstrumentChoice(known);

    // A project on channel 10 shows the drums, with its own drum when the list has it.
    LastChannel = 0;
    channelHold_ = txtChannel->text();
    const std::optional<Long> channel = WholeNumber(ReadLocaleNumber(txtChannel->text()));
    if (channel && std::clamp<Long>(*channel, 1, 16) == 10) FillPatchList(10, MidiPat);
}

// ---- Instruments, ensembles and drum kits ----------------------------------------------

void frmProperties::ShowInstrumentTexts(bool drums) {
    const auto pick = [drums](const char* instruments, const char* drumsText) {
        return QString::fromLatin1(drums ? drumsText : instruments);
    };
    fraFilter->setTitle(pick("Instruments in Original Audio", "Drums in Original Audio"));
    optFilter[1]->setText(pick("I know what instruments comprise the original audio",
                               "I know what drums comprise the original audio"));
    optFilter[0]->setText(pick("I DO NOT know what instruments comprise the original audio",
                               "I DO NOT know what drums comprise the original audio"));
    lblPatchMap->setText(pick("Ensemble Name:", "Drum Kit Name:"));
    txtPatchMap->setToolTip(pick("Click a button to select or edit the ensemble.",
                                 "Click a button to select or edit the drum kit."));
    cmdPatchMapBrowse->setToolTip(pick("Select Ensemble", "Select Drum Kit"));
}

// Adapts the controls to drums or pitched notes. It is called when a project opens and on each
// change of the option. It can also change the user's choice: drums move stereo option 1 to 0, and
// where no drum kit is allowed, the known-instruments option is taken back.
void frmProperties::ShowDrumsOrPolyphony(bool drums) {
    txtPitchMode->setEnabled(!drums);
    Control(QStringLiteral("spnPitchMode"))->setEnabled(!drums);
    const std::optional<double> voices = ReadLocaleNumber(txtPitchMode->text());
    // Brightness is offered for a single voice alone: a polyphony of 1 enables it, while 2,
    // unreadable text or drums disable it.
    const bool brightness = !drums && voices && *voices == 1;
    Control(QStringLiteral("lblCCBright"))->setEnabled(brightness);
    cboCCBright->setEnabled(brightness);
    Control(QStringLiteral("lblCCVolume"))->setEnabled(!drums);
    cboCCVolume->setEnabled(!drums);
    optStereo[1]->setEnabled(!drums && Wave().Channels == 2);
    if (drums && optStereo[1]->isChecked()) stereoGroup_->SetValue(0);
    ShowInstrumentTexts(drums);
    cmdDrumKitEdit->setVisible(drums);
    cmdPatchMapEdit->setVisible(!drums);
    // The wizard drives its hidden model through its own steps.
    if (NW_EDITION_TUTTORA || WizardMode) return;
    // A project of one part holds one drum sound, never a drum kit: the kit
    // cannot be chosen, and the tip says why.
    optFilter[1]->setEnabled(EnsembleAllowed() && optFilter[0]->isEnabled());
    optFilter[1]->setToolTip(EnsembleAllowed() ? QString()
                                               : AppTitle + QStringLiteral(" converts drums to the one "
                                                                           "percussion sound chosen below; "
                                                                           "it cannot convert a drum kit."));
    if (!EnsembleAllowed() && optFilter[1]->isChecked()) {
        {
            // The option is moved silently and its handler is then called once by hand, so
            // TempFilter and the enabled controls follow whether or not the group signals the
            // change.
            const QSignalBlocker block(filterGroup_.get());
            filterGroup_->SetValue(0);
        }
        optFilter_Click(0);
    }
}

bool frmProperties::EnsembleAllowed() const {
    return NW_EDITION_TUTTORA || WizardMode || !optBeatDetect[1]->isChecked();
}

// If the ensemble comes down to one part, its channel and program are copied to the single-program
// controls. It does nothing while the instruments are not known, in the wizard, or where kits and
// ensembles are not limited to one part. With tell set, the user also gets a notice when
// SinglePartNotice returns one.
void frmProperties::ShowSinglePart(bool tell) {
    if (NW_EDITION_TUTTORA || TempFilter != 0 || WizardMode || !EnsembleAllowed()) return;
    const SinglePart part = SinglePartOf(TempActive, TempChannel, TempPatch);
    if (part.part >= 0) {
        txtChannel->setText(QString::number(part.channel));
        // Called before the program is looked up, because a change to or from channel 10 refills
        // the list that is searched below.
        txtChannel_LostFocus();
        // Code, not the user, chooses the program.
        const forms::Filling filling(*this);
        const int item = [&] {
            for (int i = 0; i < cboMidiPatch->count(); ++i)
                if (LeadingWhole(cboMidiPatch->itemText(i)) == part.program) return i;
            return -1;
        }();
        cboMidiPatch->setCurrentIndex(item);
        // Set after the selection, since cboMidiPatch_Click takes TempMidiPatch from the text of
        // the box. If the list has no such program, the box shows none but the number is still
        // kept.
        TempMidiPatch = part.program;
    }
    if (!tell) return;
    const QString program = cboMidiPatch->currentIndex() >= 0
                                ? cboMidiPatch->currentText()
                                : QStringLiteral("program %1").arg(TempMidiPatch);
    if (const std::optional<QString> notice =
            SinglePartNotice(part, AppTitle, txtPatchMap->text(), program, LeadingWhole(txtChannel->text())))
        Global::Messages().ShowMessage(*notice, MessageIcon::Information, kProjectEditor);
}

// Switching between drums and notes loads the matching default channel, threshold and file. While
// the form loads, these come from the project and are left alone, and just the controls are
// adapted.
void frmProperties::optBeatDetect_Click(int Index) {
    const bool drums = Index == 1;
    ShowDrumsOrPolyphony(drums);
    if (!FormLoading) {
        // The channel text is set before the ensemble is read, because AssignChannels starts from
        // it.
        txtChannel->setText(drums ? QStringLiteral("10") : QStringLiteral("1"));
        static_cast<nw::NegatedSlider*>(sldOutputThreshold)->SetSetting(drums ? 10 : 5);
        LoadEnsembleFile(ExePath +
                         (drums ? QStringLiteral("Drum Kits/Basic Kit.ndk")
                                : QStringLiteral("Ensembles/") + kExampleEnsemble + QStringLiteral(".ens")));
    }
    // Called last, when the final channel is known: going from 1 to 10 replaces the instruments in
    // the list by percussion.
    txtChannel_LostFocus();
    EnableApply();
}

void frmProperties::EnablePatchList(bool on) {
    for (QWidget* control : std::initializer_list<QWidget*>{lblMidiPatch, cboMidiPatch, cmdsndFilter})
        control->setEnabled(on);
}

// Ensemble controls and channel controls exclude each other: one group is on while the other is
// off. The program list belongs to both sides, but for an ensemble it is enabled only if exactly
// one part is active.
void frmProperties::EnableInstrumentChoice(bool known) {
    for (QWidget* control : std::initializer_list<QWidget*>{cmdPatchMapBrowse, cmdPatchMapEdit,
                                                            cmdDrumKitEdit, lblPatchMap, txtPatchMap})
        control->setEnabled(known);
    for (QWidget* control : std::initializer_list<QWidget*>{lblChannel, txtChannel, spnChannel})
        control->setEnabled(!known);
    // With the ensemble, the list shows the program of a one-instrument ensemble.
    EnablePatchList(!known || std::count(TempActive.begin(), TempActive.end(), 1) == 1);
}

void frmProperties::optFilter_Click(int Index) {
    EnableApply();
    if (Index == 1) {
        TempFilter = 0;
        EnableInstrumentChoice(true);
        // While the form loads, the single part is taken over without a notice to the user.
        ShowSinglePart(!FormLoading);
        return;
    }
    if (TempFilter == -1) return;
    TempFilter = -1;
    EnableInstrumentChoice(false);
}

// Refills the program list for a channel and chooses an entry. The preferred number wins if an
// entry begins with it, and otherwise the default does: item 11 for percussion, the first one for
// instruments. LastChannel records the channel of this filling, not each channel the user passes
// through.
void frmProperties::FillPatchList(Long channel, std::optional<Long> preferred) {
    QStringList items;
    int chosen = 0;
    if (channel == 10) {
        lblMidiPatch->setText(QStringLiteral("Assign to Percussion:"));
        items = PercussionLines();
        chosen = kDefaultDrumItem;
    } else {
        lblMidiPatch->setText(QStringLiteral("Assign to Patch:"));
        for (const Ensembles::Instrument& item : Ensembles::ReadInstrumentList(ExePath).items)
            items.append(item.entry);
    }
    if (preferred)
        for (int i = 0; i < items.size(); ++i)
            if (LeadingWhole(items[i]) == *preferred) {
                chosen = i;
                break;
            }
    // Code, not the user, chooses: the wizard's instrument defaults stay out.
    const forms::Filling filling(*this);
    // A short list gets its last entry in place of a default beyond its end: with 5 drums, item 11
    // becomes item 4. An empty list gives -1, no choice.
    FillList(cboMidiPatch, items, chosen < items.size() ? chosen : static_cast<int>(items.size()) - 1);
    LastChannel = channel;
}

// Checks the typed channel. Text that is not a whole number brings back the last good value in
// channelHold_, and other numbers are limited to 1 to 16, so "20" becomes 16 and "0" becomes 1.
void frmProperties::txtChannel_LostFocus() {
    const std::optional<Long> typed = WholeNumber(ReadLocaleNumber(txtChannel->text()));
    if (!typed) {
        txtChannel->setText(channelHold_);
        return;
    }
    const Long channel = std::clamp<Long>(*typed, 1, 16);
    if (QString::number(channel) != txtChannel->text()) txtChannel->setText(QString::number(channel));
    channelHold_ = txtChannel->text();
    // The list is refilled only when the channel changes to or from 10. A change from 1 to 5 keeps
    // the list and the program chosen in it.
    if ((channel == 10) != (LastChannel == 10)) FillPatchList(channel);
}

void frmProperties::spnChannel_Step(int delta) {
    // Unreadable text counts as channel 1. The sum is not limited here: a step up from 16 writes
    // 17, and txtChannel_LostFocus brings it back to 16.
    const Long now = WholeNumber(ReadLocaleNumber(txtChannel->text())).value_or(1);
    txtChannel->setText(QString::number(now + delta));
    txtChannel_LostFocus();
    QCoreApplication::processEvents();
}

void frmProperties::SelectPatch(Long number) {
    for (int i = 0; i < cboMidiPatch->count(); ++i)
        if (LeadingWhole(cboMidiPatch->itemText(i)) == number) {
            // An unchanged index sends no signal, so the handler is called directly and
            // TempMidiPatch is set in both cases. A number that is not in the list changes
            // nothing.
            if (cboMidiPatch->currentIndex() == i)
                cboMidiPatch_Click();
            else
                cboMidiPatch->setCurrentIndex(i);
            return;
        }
}

// Stores the chosen program. In the wizard, with known instruments and outside loading, it also
// sets up detection and a one-part ensemble from the instrument's line; otherwise the method ends
// after the first two steps.
void frmProperties::cboMidiPatch_Click() {
    EnableApply();
    TempMidiPatch = LeadingWhole(cboMidiPatch->currentText());
    if (!WizardMode || TempFilter != 0 || FormLoading) return;

    // The wizard's instrument becomes a one-instrument ensemble with its typical range.
    if (!txtWaveFile.isEmpty()) chkAutoDetectNote->setChecked(true);
    const Ensembles::InstrumentList instruments = Ensembles::ReadInstrumentList(ExePath);
    if (instruments.missing) return;
    const Ensembles::Instrument* line = instruments.LineFor(static_cast<double>(TempMidiPatch));
    if (!line) return;
    // The top is limited first, because the bottom must not pass it. An instrument from 21 to 108
    // gives 28 to 85, and one from 90 to 100 gives 85 to 85. The part further down keeps the
    // instrument's full range.
    pitchRange.TempKeyMax = std::min<Long>(line->high, 85);
    pitchRange.TempKeyMin = std::min(std::max<Long>(line->low, 28), pitchRange.TempKeyMax);
    VirtualSRChange(pitchRange, TopNote(VirtualSampleRate, TempRefPitch));
    ShowPitchRange();
    txtPitchMode->setText(QString::number(line->polyphony));
    if (auto* wizard = forms::Forms().Get<forms::frmWizard>(); wizard && wizard->cboFilter) {
        const QString text = wizard->cboFilter->currentText();
        // The search starts at position 1, so a separator at the very start does not count. The
        // name begins three characters after the match, past the space, dash and space.
        if (const qsizetype dash = text.indexOf(QStringLiteral(" - "), 1); !text.isEmpty() && dash >= 0)
            txtPatchMap->setText(text.mid(dash + 3));
    }
    // All parts are switched off before part 0 is switched on, so parts of an earlier ensemble do
    // not stay active beside the new one.
    TempActive.fill(0);
    TempActive[0] = 1;
    TempPartKeyMin[0] = line->low;
    TempPartKeyMax[0] = line->high;
    TempTrack[0] = 0;
    TempPoly[0] = std::clamp<Long>(LeadingWhole(txtPitchMode->text()), 1, 128);
}

// Reads a drum kit or an ensemble, depending on the drum option, and returns the error text or
// nothing on success. The data goes into a local copy first, so a failed read leaves the ensemble,
// the kit and the shown name as they were. The folder is remembered in either case.
std::optional<QString> frmProperties::ReadEnsembleInto(const QString& path) {
    const bool drums = optBeatDetect[1]->isChecked();
    QString error;
    if (drums) {
        LastDrumKitDir = PathOf(path);
        Ensembles::DrumKitFile kit;
        const Ensembles::DrumKitFileResult result = Ensembles::ReadDrumKitFile(path, kit);
        if (!result.read) return result.error;
        TempDrumKit = kit.DrumList;
        TempPoly[15] = kit.Poly;
    } else {
        LastEnsembleDir = PathOf(path);
        Global::EnsembleRecord read = EditingEnsemble;
        const Ensembles::EnsembleFileResult result = Ensembles::ReadEnsembleFile(path, read);
        if (!result.read) return result.error;
        EditingEnsemble = read;
        // The channels are assigned once the new ensemble is in place, since the call works on its
        // parts.
        AssignChannels();
    }
    txtPatchMap->setText(Ensembles::NameOfFile(path));
    // The same rule as when a project opens: whatever the file says, the drums in part 15 end on
    // channel 10, and parts 9 to 14 make room for them.
    if (TempChannel[15] != 10) {
        for (int n = 9; n <= 14; ++n)
            TempChannel[n] = n + 2;
        TempChannel[15] = 10;
        TempPoly[15] = 3;
    }
    return std::nullopt;
}

void frmProperties::LoadEnsembleFile(const QString& path) {
    if (const std::optional<QString> error = ReadEnsembleInto(path))
        Global::Messages().ShowMessage(
            QStringLiteral("The file \"%1\" cannot be read: %2").arg(QDir::toNativeSeparators(path), *error),
            MessageIcon::Exclamation, kProjectEditor);
}

void frmProperties::AssignChannels() {
    // Without a master MIDI file every channel is free: the parts are numbered
    // afresh, so an ensemble with doubled or missing channels comes out in order.
    const Ensembles::ChannelFlags noneUsed{};
    Long channel = LeadingWhole(txtChannel->text());
    const Ensembles::ChannelAssignment result = Ensembles::AssignChannels(
        channel, TempActive, TempChannel, TempMasterFile.isEmpty() ? noneUsed : MasterChannelUsed);
    // The box and channelHold_ take the channel as it stands after the assignment, so a later
    // invalid entry returns to this one. The program list is not refilled here; that is left to
    // txtChannel_LostFocus.
    txtChannel->setText(QString::number(channel));
    channelHold_ = txtChannel->text();
    if (result.singleChannelMissing)
        Global::Messages().ShowMessage(Ensembles::kNoChannelLeft, MessageIcon::Critical, kScoreBuilder);
    if (result.partsMuted)
        Global::Messages().ShowMessage(Ensembles::kEnsembleTooLarge, MessageIcon::Critical, kScoreBuilder);
}

void frmProperties::cmdPatchMapBrowse_Click() {
    const bool drums = optBeatDetect[1]->isChecked();
    const QString name = txtPatchMap->text();
    // A placeholder name is not offered as a file name; the dialog then opens with an empty one.
    const bool unnamed = name.isEmpty() || name == QLatin1String("[unnamed]");
    nw::FileDialogRequest request;
    if (drums) {
        request.title = QStringLiteral("Select Drum Kit");
        request.filter = QStringLiteral("Drum Kits (*.ndk)|*.ndk|All Files (*.*)|*.*");
        request.defaultExt = QStringLiteral("ndk");
        request.initialDir = LastDrumKitDir;
        request.fileName = unnamed ? QString() : name + QStringLiteral(".ndk");
    } else {
        request.title = QStringLiteral("Select Ensemble");
        request.filter = QStringLiteral("Ensembles (*.ens;*.npm)|*.ens;*.npm|All Files (*.*)|*.*");
        request.defaultExt = QStringLiteral("ens");
        request.initialDir = LastEnsembleDir;
        request.fileName = unnamed ? QString() : name + QStringLiteral(".ens");
    }
    request.fileMustExist = true;
    request.hideReadOnly = true;
    const std::optional<QString> chosen = nw::FileDialogs().Open(request, this);
    if (!chosen) return;

    // The question comes before the file is read, so any answer but Yes leaves the current
    // ensemble in place.
    if (FileTitleOf(*chosen) == QLatin1String("Full Orchestra")) {
        nw::Message question;
        question.text = QStringLiteral(
            "The Full Orchestra ensemble contains many instruments.  For best results, the ensemble should "
            "include only those instruments that are in your original audio.  Are you sure you want to "
            "select Full Orchestra?");
        question.title = kProjectEditor;
        question.icon = nw::MsgIcon::Exclamation;
        question.buttons = nw::MsgButtons::YesNo;
        question.defaultButton = nw::MsgAnswer::No;
        if (nw::MsgBox(question, this) != nw::MsgAnswer::Yes) return;
    }
    // A file that cannot be read keeps the ensemble as it was, and no editor opens on it.
    if (const std::optional<QString> error = ReadEnsembleInto(*chosen)) {
        Global::Messages().ShowMessage(QStringLiteral("The file \"%1\" cannot be read: %2")
                                           .arg(QDir::toNativeSeparators(*chosen), *error),
                                       MessageIcon::Exclamation, kProjectEditor);
        return;
    }
    EnableApply();
    EditEnsemble();
    // The file has already been taken over, so the single part is shown even if the editor was
    // cancelled. cmdPatchMapEdit_Click, where nothing changes without acceptance, calls it just
    // after an accepted edit.
    ShowSinglePart(true);
}

void frmProperties::cmdPatchMapEdit_Click() {
    if (EditEnsemble()) ShowSinglePart(true);
}

// Opens the editor that fits the drum option. True means an accepted ensemble; the drum editor
// gives false, because a kit has no single part to show.
bool frmProperties::EditEnsemble() {
    const auto show = [this]<class I>() {
        if (!forms::Forms().Bound<I>()) return false;
        forms::Forms().Show<I>(this);
        forms::Forms().Release<I>();
        raise();
        return true;
    };
    if (optBeatDetect[1]->isChecked()) {
        show.operator()<forms::frmDrum>();
        return false;
    }
    if (!show.operator()<forms::frmEns>() || !EnsembleAccepted) return false;
    // Finds the first active part and counts from there. If only part 2 is active, the count is 1
    // and the list selects TempPatch[2]. With none or several active, the list is disabled and its
    // choice stays.
    const auto active = std::find(TempActive.begin(), TempActive.end(), 1);
    const bool single = active != TempActive.end() && std::count(active, TempActive.end(), 1) == 1;
    EnablePatchList(single);
    if (single) SelectPatch(TempPatch[static_cast<std::size_t>(active - TempActive.begin())]);
    return true;
}

void frmProperties::cmdDrumKitEdit_Click() {
    const auto show = [this]<class I>() {
        if (!forms::Forms().Bound<I>()) return;
        forms::Forms().Show<I>(this);
        forms::Forms().Release<I>();
        raise();
    };
    if (optBeatDetect[1]->isChecked())
        show.operator()<forms::frmDrum>();
    else
        show.operator()<forms::frmEns>();
}

} // namespace project_editor
