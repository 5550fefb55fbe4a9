/*
 * Brings audio files from a dialog, the recorder or a CD into the project's list and sets the
 * controls from what inspection finds. A new path goes into txtWaveFile, AddToFileList gives it a
 * line in both combo boxes, and choosing that line leads to cboAudioFile_Click, which inspects the
 * file through GetWaveInfo. Audio and MIDI files are paired by line number, so a choice in one box
 * moves the other. PrevWaveFile, listEmptied_ and AudioReady tell these steps whether a file is
 * new, the first, or usable. Time edits go into the timeRange model first, and ShowTimeRange then
 * copies it to the controls.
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
#include "toolkit/long_work.h"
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

// ---- Audio files ----------------------------------------------------------------------

void frmProperties::RunDecoder(AudioSource source) {
    // The form type is a template argument with no matching parameter, so it cannot be deduced and
    // the calls below have to spell out operator(). A form that is not bound is skipped silently.
    const auto show = [this]<class I>() {
        if (!forms::Forms().Bound<I>()) return;
        // While the editor loads it is not on screen yet: the decoder belongs
        // to the window the user sees.
        QWidget* seen = nw::WindowOnScreen(this);
        forms::Forms().Show<I>(seen ? seen : this);
        forms::Forms().Release<I>();
    };
    switch (source) {
    case AudioSource::MP3:
        show.operator()<forms::frmMP3>();
        break;
    case AudioSource::WMA:
        show.operator()<forms::frmWMA>();
        break;
    case AudioSource::AAC:
        show.operator()<forms::frmAAC>();
        break;
    case AudioSource::AIFF:
        show.operator()<forms::frmAIFF>();
        break;
    default:
        break;
    }
}

void frmProperties::RunLevelCheck(const LevelCheck& check) {
    // Hours of a recording take seconds to read: the windows keep painting
    // meanwhile, and the editor, hidden under the wizard too, waits for the result.
    nw::RunLongWork(
        this,
        {QStringLiteral("Audio File Check"), QStringLiteral("Checking the recording level... Please Wait")},
        check);
}

// Inspects the file and passes the findings to the controls. An empty name is allowed and stands
// for a project without an audio file. PrevWaveFile must still hold the previous file here,
// because the inspector receives it for comparison; callers update it afterwards.
void frmProperties::GetWaveInfo(const QString& WaveFileName1) {
    // Only an accepted file can be played; a named file has a MIDI file to choose.
    cmdPlay->setEnabled(false);
    if (!WaveFileName1.isEmpty()) {
        SetRealTimeMode(false);
        listEmptied_ = false;
    }
    const Inspection result = inspector_.GetWaveInfo(WaveFileName1, PrevWaveFile, timeRange);
    // After a failed decode the Play button stays disabled, and the time range, stereo and pitch
    // controls are not updated from the result.
    if (result.decodeFailed) return;
    SetRealTimeMode(result.realTimeMode);
    if (result.realTimeMode) txtMidiFile = kRealTimeModeText;
    cmdPlay->setEnabled(result.playEnabled);
    fraStereo->setEnabled(result.stereoEnabled);
    ShowTimeRange();
    // The sample rate has to be stored before the next call, since TopNote works out the highest
    // note of the pitch range from VirtualSampleRate.
    VirtualSampleRate = inspector_.info.SampleRate;
    VirtualSRChange(pitchRange, TopNote(VirtualSampleRate, TempRefPitch));
    ShowPitchRange();
}

// Turning the mode on replaces the MIDI list by one fixed line. Turning it off just enables the
// controls again and leaves that line in the box, so the caller has to refill the list from
// lists.MidiLines().
void frmProperties::SetRealTimeMode(bool on) {
    if (on) {
        // Without the blocker, clearing and refilling the box would look like the user choosing a
        // MIDI file, and cboMidiFile_Click could move the audio choice.
        const QSignalBlocker block(cboMidiFile);
        cboMidiFile->clear();
        cboMidiFile->addItem(kRealTimeModeText);
        cboMidiFile->setCurrentIndex(0);
    }
    cboMidiFile->setEnabled(!on);
    cmdMidiBrowse->setEnabled(!on);
}

// Makes the click handling run even if the line is already current: QComboBox signals no index
// change when the index stays the same, so that case calls the handler directly.
void frmProperties::ChooseAudioLine(int line) {
    if (cboAudioFile->currentIndex() == line)
        cboAudioFile_Click();
    else
        cboAudioFile->setCurrentIndex(line);
}

// Selects a MIDI line without moving the audio box. The signals are blocked because
// cboAudioFile_Click calls this itself, and an unblocked change would come back through
// cboMidiFile_Click. A line outside the box is ignored; a line in the box but beyond the lists
// clears txtMidiFile.
void frmProperties::ChooseMidiLine(int line) {
    if (line < 0 || line >= cboMidiFile->count()) return;
    const QSignalBlocker block(cboMidiFile);
    cboMidiFile->setCurrentIndex(line);
    txtMidiFile = line < lists.Count() ? lists.TempMidiFiles[line] : QString();
}

void frmProperties::cboAudioFile_Click() {
    // A list emptied from outside (the wizard's Real Time Mode) leaves no
    // audio file: the working lists follow, so Apply stores none.
    if (cboAudioFile->count() == 0 && lists.Count() > 0) {
        lists = FileLists{};
        txtMidiFile.clear();
    }
    const int line = cboAudioFile->currentIndex();
    txtWaveFile = line >= 0 && line < lists.Count() ? lists.TempAudioFiles[line] : QString();
    AudioListIndex = line;
    // Choosing the same file again does nothing, which keeps the user's settings. Two cases still
    // go through: no line with no file, so that an emptied project is processed, and listEmptied_.
    // If the last file a.wav is removed and then added again, PrevWaveFile still says a.wav, and
    // without the flag its inspection would be skipped.
    if (txtWaveFile == PrevWaveFile && !listEmptied_ && !(line < 0 && txtWaveFile.isEmpty())) return;
    FromCD = 0;
    EnableApply();
    AudioReady = 0;
    // GetWaveInfo and SetWaveParms both compare with the previous file, so PrevWaveFile is updated
    // after the two calls. Updating it earlier would hide from SetWaveParms that this is the
    // project's first file.
    GetWaveInfo(txtWaveFile);
    chkTempoDetect->setChecked(true);
    TempDataStr.clear();
    SetWaveParms();
    PrevWaveFile = txtWaveFile;
    if (line >= 0 && line < lists.Count()) {
        // The MIDI box may still hold the single Real Time Mode line. With three files in the
        // lists, 1 differs from 3 and the box is refilled before the matching line is chosen.
        if (cboMidiFile->count() != lists.Count() || !cboMidiFile->isEnabled()) {
            FillList(cboMidiFile, lists.MidiLines(), -1);
            SetRealTimeMode(false);
        }
        ChooseMidiLine(line);
    }
}

// Handles an edited text in the audio box, which is how a file is removed from the list.
// AudioListChange judges the text and the readiness of the file: the old line is restored, the
// user is asked, or the entry goes without a question. The entry removed is the one at
// AudioListIndex, so that index must be right before a call from code.
void frmProperties::cboAudioFile_Change() {
    const QString text = cboAudioFile->currentText();
    const AudioListEdit edit = AudioListChange(text, AudioReady != 0);
    if (edit == AudioListEdit::RestoreLine) {
        if (AudioListIndex >= 0 && AudioListIndex < cboAudioFile->count())
            cboAudioFile->setEditText(cboAudioFile->itemText(AudioListIndex));
        return;
    }
    if (edit == AudioListEdit::AskThenRemove && nw::MsgBox(
                                                    [&] {
                                                        nw::Message question;
                                                        question.text = RemovalQuestion(txtWaveFile);
                                                        question.title = kRemovalTitle;
                                                        question.icon = nw::MsgIcon::Question;
                                                        question.buttons = nw::MsgButtons::YesNo;
                                                        question.defaultButton = nw::MsgAnswer::No;
                                                        return question;
                                                    }(),
                                                    this) != nw::MsgAnswer::Yes) {
        cboAudioFile->setEditText(txtWaveFile);
        return;
    }
    const int line = AudioListIndex;
    if (!lists.RemoveAt(line)) return;
    {
        removing_ = true;
        FillList(cboAudioFile, lists.AudioLines(), -1);
        FillList(cboMidiFile, lists.MidiLines(), -1);
        removing_ = false;
    }
    if (lists.Count() > 0) {
        // PrevWaveFile still names the removed file: line 0 is a change of
        // file, but not the project's first file, so the audio defaults stay.
        cboAudioFile->setCurrentIndex(0);
    } else {
        txtWaveFile.clear();
        AudioListIndex = -1;
        AudioReady = 0;
        GetWaveInfo(QString());
        // PrevWaveFile keeps the removed file: a file added next is not the
        // project's first, so the user's MIDI threshold and pitch range stay.
        listEmptied_ = true;
    }
    EnableApply();
}

// Keeps the pair together from the MIDI side. The audio box moves to the same line, and its
// handler ends in ChooseMidiLine, which finds the line already set, so the two boxes do not call
// each other endlessly. The Real Time Mode line of an empty project is outside the lists and is
// ignored.
void frmProperties::cboMidiFile_Click() {
    const int line = cboMidiFile->currentIndex();
    if (line < 0 || line >= lists.Count()) return;
    txtMidiFile = lists.TempMidiFiles[line];
    if (cboAudioFile->currentIndex() != line) cboAudioFile->setCurrentIndex(line);
}

// Remembers the master file together with the take it belongs to. The pair lets RecorderMasterFile
// answer after the recorder form is released and tell this take from other audio files.
void frmProperties::KeepRecorderMaster(const forms::frmRecord& recorder) {
    handedTake_ = txtWaveFile;
    handedMaster_ = recorder.TempMasterFile1;
}

QString frmProperties::RecorderMasterFile() {
    if (auto* recorder = forms::Forms().Get<forms::frmRecord>()) KeepRecorderMaster(*recorder);
    // A released recorder leaves its master file to the take it saved, and to no other file.
    return !txtWaveFile.isEmpty() && txtWaveFile == handedTake_ ? handedMaster_ : QString();
}

// Adds txtWaveFile to the project, or chooses its line if it is listed already. Callers set
// txtWaveFile first, and those that have inspected the file themselves also set PrevWaveFile, so
// that choosing the line does not inspect it a second time.
void frmProperties::AddToFileList() {
    const AddedEntry entry = project_editor::AddToFileList(lists, txtWaveFile, RecorderMasterFile());
    if (entry.line < 0) return;
    const QString prevBefore = PrevWaveFile;
    txtMidiFile = entry.midiPath;
    if (!entry.added) {
        // The listed file is chosen as the user would choose it.
        ChooseAudioLine(entry.line);
        ChooseMidiLine(entry.line);
        // ChooseMidiLine has just set txtMidiFile from the lists, so the path returned with the
        // entry is put back.
        txtMidiFile = entry.midiPath;
        return;
    }
    removing_ = true;
    FillList(cboAudioFile, lists.AudioLines(), -1);
    FillList(cboMidiFile, lists.MidiLines(), -1);
    removing_ = false;
    SetRealTimeMode(false);
    ChooseAudioLine(entry.line);
    ChooseMidiLine(entry.line);
    if (AudioReady == 0) {
        // The file cannot be used: the entry goes again without a question.
        AudioListIndex = entry.line;
        cboAudioFile->setEditText(txtWaveFile);
        cboAudioFile_Change();
        // A file refused into an empty list was never the project's: the
        // file after it is the first, as it would have been without it.
        if (lists.Count() == 0) PrevWaveFile = prevBefore;
    }
    EnableApply();
}

QString frmProperties::MidiFile(int i) const {
    return lists.MidiFile(i);
}

void frmProperties::cmdWaveBrowse_Click() {
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Select Audio File");
    request.filter =
        QStringLiteral("All supported files (*.wav;*.mp3;*.wma;*.aac;*.m4a;*.mp4;*.aiff;*.aif;*.aifc)|"
                       "*.wav;*.mp3;*.wma;*.aac;*.m4a;*.mp4;*.aiff;*.aif;*.aifc|"
                       "Wave Files (*.wav)|*.wav|MP3 Files (*.mp3)|*.mp3|Windows Media Audio (*.wma)|*.wma|"
                       "Advanced Audio Coding (*.aac;*.m4a;*.mp4)|*.aac;*.m4a;*.mp4|"
                       "Audio AIFF (*.aiff;*.aif;*.aifc)|*.aiff;*.aif;*.aifc|All Files (*.*)|*.*");
    // The dialog opens at the current file, or in the last audio folder when there is none. That
    // folder is updated after a choice, so cancelling leaves it unchanged.
    request.initialDir = txtWaveFile.isEmpty() ? LastAudioDir : PathOf(txtWaveFile);
    request.fileName = txtWaveFile.isEmpty() ? QString() : QFileInfo(txtWaveFile).fileName();
    request.hideReadOnly = true;
    const std::optional<QString> chosen = nw::FileDialogs().Open(request, this);
    if (!chosen) return;
    txtWaveFile = *chosen;
    LastAudioDir = PathOf(txtWaveFile);
    AddToFileList();
}

void frmProperties::cmdMidiBrowse_Click() {
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Select Location for MIDI File");
    request.filter = QStringLiteral("MIDI File (*.mid)|*.mid|All Files (*.*)|*.*");
    request.defaultExt = QStringLiteral("mid");
    request.initialDir = txtMidiFile.isEmpty() ? LastMidiDir : PathOf(txtMidiFile);
    request.fileName = txtMidiFile.isEmpty() ? QString() : QFileInfo(txtMidiFile).fileName();
    request.hideReadOnly = true;
    // A save dialog fits here because the MIDI file may not exist yet.
    const std::optional<QString> chosen = nw::FileDialogs().Save(request, this);
    if (!chosen) return;
    txtMidiFile = *chosen;
    LastMidiDir = PathOf(txtMidiFile);
    UpdateMidiFileEntry();
}

// Gives the current line the path in txtMidiFile. If another pair already uses that path, its line
// is chosen instead, so two audio files do not end up with the same MIDI file. Apply is enabled
// directly only when a path has really been stored.
void frmProperties::UpdateMidiFileEntry() {
    if (const int line = lists.FindMidi(txtMidiFile); line >= 0) {
        ChooseMidiLine(line);
        if (cboAudioFile->currentIndex() != line) cboAudioFile->setCurrentIndex(line);
        return;
    }
    const int line = cboMidiFile->currentIndex();
    if (!lists.SetMidiFile(line, txtMidiFile)) return;
    cboMidiFile->setItemText(line, FileLists::LineText(line, txtMidiFile));
    if (cboAudioFile->currentIndex() != line) cboAudioFile->setCurrentIndex(line);
    EnableApply();
}

void frmProperties::cmdWaveEdit_Click() {
    EditAudioFile = txtWaveFile;
    RunAudioEditor();
}

void frmProperties::cmdMidiEdit_Click() {
    // In Real Time Mode txtMidiFile holds a label and not a path, so the MIDI editor gets an empty
    // name.
    EditMidiFile = txtMidiFile == kRealTimeModeText ? QString() : txtMidiFile;
    RunMidiEditor();
}

// Sets the defaults that depend on whether the project has audio. Without a file, note detection
// goes off and the threshold returns to 5. For the first file, a polyphony above 1 turns detection
// on: "4" does, while "1" or unreadable text leaves the box alone. For a later file nothing
// changes, so the user's settings survive.
void frmProperties::SetWaveParms() {
    if (txtWaveFile.isEmpty()) {
        chkAutoDetectNote->setChecked(false);
        static_cast<nw::NegatedSlider*>(sldOutputThreshold)->SetSetting(5);
    } else if (PrevWaveFile.isEmpty()) {
        const std::optional<double> poly = ReadLocaleNumber(txtPitchMode->text());
        if (poly && *poly > 1) chkAutoDetectNote->setChecked(true);
        static_cast<nw::NegatedSlider*>(sldOutputThreshold)->SetSetting(5);
    }
}

void frmProperties::cmdRecord_Click() {
    // The times are read before the recorder runs, because the new take can change the range and
    // they may have to be restored below.
    const QString start = txtStart->Text();
    const QString end = txtEnd->Text();
    RecordingSaved = 0;
    if (!forms::Forms().Bound<forms::frmRecord>()) return;
    forms::Forms().Show<forms::frmRecord>(this);
    // The saved take's master file is read before the recorder goes.
    if (RecordingSaved)
        if (auto* recorder = forms::Forms().Instance<forms::frmRecord>()) KeepRecorderMaster(*recorder);
    forms::Forms().Release<forms::frmRecord>();
    raise();
    if (!RecordingSaved) return;
    AssignChannels();
    // The take counts as the previous file already, and AudioReady is nonzero. cboAudioFile_Click
    // therefore returns early, and AddToFileList does not drop the entry as unusable.
    PrevWaveFile = txtWaveFile;
    listEmptied_ = false; // the recorder has inspected the take
    AudioReady = -1;
    AddToFileList();
    if (RecordMode != QLatin1String("-")) {
        chkEntireRange->setChecked(true);
        TempDataStr.clear();
        CheckTempoStatus();
        chkTempoDetect->setChecked(RecordMode == QLatin1String("N"));
    } else {
        // The times are restored one by one, each through its own check. The start goes to zero
        // first, so the end is checked against a zero start and not against one left by the take.
        // For 00:01:00 to 00:02:00 the start is 0, then the end is 2:00, then the start is 1:00.
        txtStart->SetText(QStringLiteral("00:00:00"));
        txtStartPoint_LostFocus();
        txtEnd->SetText(end);
        txtEndPoint_LostFocus();
        txtStart->SetText(start);
        txtStartPoint_LostFocus();
    }
}

void frmProperties::cmdCD_Click() {
    if (!forms::Forms().Bound<forms::frmCD>()) return;
    forms::Forms().Show<forms::frmCD>(this);
    forms::Forms().Release<forms::frmCD>();
    if (!FromCD) return;
    LastAudioDir = PathOf(txtWaveFile);
    AudioReady = 0;
    GetWaveInfo(txtWaveFile);
    chkEntireRange->setChecked(true);
    TempDataStr.clear();
    CheckTempoStatus();
    chkTempoDetect->setChecked(true);
    // As with a chosen line, the defaults are set while PrevWaveFile still names the old file. The
    // assignment after it makes AddToFileList choose the line without a second inspection, which
    // would also reset FromCD.
    SetWaveParms();
    PrevWaveFile = txtWaveFile;
    AddToFileList();
}

// ---- Time range ----------------------------------------------------------------------

void frmProperties::ShowTimeRange() {
    // Showing the model must not count as a click, or chkEntireRange_Click would write to the
    // model and call this method again.
    const QSignalBlocker block(chkEntireRange);
    chkEntireRange->setChecked(timeRange.entireRange);
    txtStart->SetText(timeRange.startText);
    txtEnd->SetText(timeRange.endText);
    sldTimeRange->setRange(0, static_cast<int>(std::max<Long>(0, timeRange.sliderMax)));
    sldTimeRange->SetSelStart(static_cast<int>(timeRange.selStart));
    sldTimeRange->SetSelLength(static_cast<int>(timeRange.selLength));
    for (const char* name : {"sldTimeRange", "txtStartPoint", "txtEndPoint", "spnStartPoint", "spnEndPoint",
                             "lblStartPoint", "lblEndPoint"})
        Control(QString::fromLatin1(name))->setEnabled(timeRange.controlsEnabled);
}

void frmProperties::chkEntireRange_Click() {
    timeRange.SetEntireRange(chkEntireRange->isChecked());
    ShowTimeRange();
    EnableApply();
}

// The typed text goes into the model, which checks it, and ShowTimeRange then shows what the model
// holds now. The message comes after that, so the user sees the resulting time behind it, and the
// focus returns to the box for another try.
void frmProperties::txtStartPoint_LostFocus() {
    timeRange.startText = txtStart->Text();
    const auto message = timeRange.txtStartPoint_LostFocus();
    ShowTimeRange();
    if (message) {
        Show(*message);
        txtStart->ReturnFocus();
    }
}

void frmProperties::txtEndPoint_LostFocus() {
    timeRange.endText = txtEnd->Text();
    const auto message = timeRange.txtEndPoint_LostFocus();
    ShowTimeRange();
    if (message) {
        Show(*message);
        txtEnd->ReturnFocus();
    }
}

// ---- Stereo and dynamics --------------------------------------------------------------

void frmProperties::optStereo_Click(int Index) {
    const bool balance = Index != 1;
    for (QWidget* control :
         std::initializer_list<QWidget*>{sldStereoPan, cmdStereoPanZero, lblLeft, lblRight})
        control->setEnabled(balance);
    EnableApply();
}

void frmProperties::cmdStereoPanZero_Click() {
    sldStereoPan->setValue(0);
    EnableApply();
}

void frmProperties::cmdGainZero_Click() {
    sldGain->SetSetting(100);
    EnableApply();
}

void frmProperties::cboAudioFile_KeyPress(int& KeyAscii) {
    if (!nw::KeyPasses(KeyAscii, QStringLiteral("."))) KeyAscii = 0;
}

// Setting the key to 0 discards it. The MIDI box takes no typed text; its paths are changed
// through cmdMidiBrowse_Click.
void frmProperties::cboMidiFile_KeyPress(int& KeyAscii) {
    KeyAscii = 0;
}

} // namespace project_editor
