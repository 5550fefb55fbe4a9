/*
 * Plays a recording and its MIDI file together or one at a time. Choosing a pair closes the
 * devices, prepares a playable audio file and a copy of the MIDI file, enables the modes these
 * allow and selects the first of them, which opens the devices and starts playing at once. One
 * timer then polls the player and notices the end, while another counts the seconds shown.
 * audioToPlay_, midiReady_ and the two Edit file names carry the result of the preparation, so
 * they must be settled before the modes are enabled and the devices opened.
 */
#include "media/player/frm_player.h"

#include "core/audio_file_types.h"
#include "core/global_state.h"
#include "core/player_copy.h"
#include "core/procedures.h"
#include "core/startup.h"
#include "forms/registry.h"
#include "midiout/midiout.h"
#include "outside/outside_tools.h"
#include "toolkit/key_rule.h"
#include "toolkit/play_copy_work.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <array>
#include <cmath>

namespace media {

using namespace Global;
using nw::ControlKind;
using nw::TransportButton;

namespace {

constexpr int kHelpPlayer = 207;
constexpr int kHelpOpen = 97;
constexpr int kWidth = 5400;
constexpr int kHeight = 3300;
constexpr int kPollMs = 1;
// Both the slider's range and the divisor of the two gains, so the gains add up to 1 wherever the
// thumb stands.
constexpr int kVolumeMax = 65535;

const QString kTitle = QStringLiteral("SyncPlayer");

// Each row gives kind, name, caption, left, top, width, height and, for controls inside a frame,
// the frame's name. Their position then counts from the frame: cmdAudioEdit ends at 4560 + 420 =
// 4980, within the frame's width of 5160. The constructor looks the controls up by these names, so
// a renamed row must be renamed there too.
constexpr std::array<nw::ControlRow, 13> kRows{{
    {ControlKind::Label, "lblPosition", "", 120, 120, 3015, 555},
    {ControlKind::TransportBar, "mmControl", "", 120, 780, 3015, 405},
    {ControlKind::Slider, "sldVolume", "", 3360, 120, 375, 1065},
    {ControlKind::Button, "cmdHelp", "&Help", 3960, 120, 1320, 375},
    {ControlKind::Button, "cmdClose", "&Close", 3960, 600, 1320, 375},
    {ControlKind::Frame, "fraSelect", "Select Files to Play", 120, 1320, 5160, 1815},
    {ControlKind::Option, "optSelect(0)", "&Both in sync", 180, 300, 1920, 315, "fraSelect"},
    {ControlKind::Option, "optSelect(1)", "&Audio only:", 180, 780, 1440, 315, "fraSelect"},
    {ControlKind::ComboBox, "cboAudioFile", "", 1680, 750, 2760, 375, "fraSelect"},
    {ControlKind::PictureButton, "cmdAudioEdit", "", 4560, 735, 420, 405, "fraSelect"},
    {ControlKind::Option, "optSelect(2)", "&MIDI only:", 180, 1260, 1440, 315, "fraSelect"},
    {ControlKind::ComboBox, "cboMidiFile", "", 1680, 1230, 2760, 375, "fraSelect"},
    {ControlKind::PictureButton, "cmdMidiEdit", "", 4560, 1215, 420, 405, "fraSelect"},
}};

QString WavCopy() {
    return Global::TempWaveFile();
}

// Copies a file over the target; false when it cannot.
bool CopyOver(const QString& from, const QString& to) {
    // When both paths lead to the same file, the remove below would delete the source. A missing
    // file has an empty canonical path, so two missing files would look equal; the test for
    // existence rules that out.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath() && QFileInfo::exists(to))
        return true;
    // QFile::copy does not overwrite, so an old copy has to go first.
    QFile::remove(to);
    return QFile::copy(from, to);
}

// True says only that a decoder window was bound and shown. Whether it decoded the file is for
// DecodeAudio to find out from AudioReady.
template <class I> bool ShowDecoderWindow(QWidget* owner) {
    if (!forms::Forms().Bound<I>()) return false;
    forms::Forms().Show<I>(owner);
    forms::Forms().Release<I>();
    return true;
}

} // namespace

frmPlayer::frmPlayer(QWidget* parent, Outputs outputs)
    : forms::Dialog(parent,
                    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      layout_(this, kRows), midiOutput_(std::make_unique<nw::midiout::Output>()) {
    setObjectName(QStringLiteral("frmPlayer"));
    setWindowTitle(kTitle);
    setFixedSize(nw::Twips(kWidth), nw::Twips(kHeight));

    lblPosition = layout_.Get<QLabel>(QStringLiteral("lblPosition"));
    mmControl = layout_.Get<nw::TransportBar>(QStringLiteral("mmControl"));
    sldVolume = layout_.Get<QSlider>(QStringLiteral("sldVolume"));
    cmdHelp = layout_.Get<QPushButton>(QStringLiteral("cmdHelp"));
    cmdClose = layout_.Get<QPushButton>(QStringLiteral("cmdClose"));
    fraSelect = layout_.Get<QGroupBox>(QStringLiteral("fraSelect"));
    optSelect = layout_.Array<QRadioButton>(QStringLiteral("optSelect"));
    cboAudioFile = layout_.Get<QComboBox>(QStringLiteral("cboAudioFile"));
    cboMidiFile = layout_.Get<QComboBox>(QStringLiteral("cboMidiFile"));
    cmdAudioEdit = layout_.Get<QToolButton>(QStringLiteral("cmdAudioEdit"));
    cmdMidiEdit = layout_.Get<QToolButton>(QStringLiteral("cmdMidiEdit"));

    lblPosition->setToolTip(QStringLiteral("Counter Display"));
    lblPosition->setAlignment(Qt::AlignCenter);
    lblPosition->setAutoFillBackground(true);
    QPalette counter = lblPosition->palette();
    counter.setColor(QPalette::Window, Qt::black);
    counter.setColor(QPalette::WindowText, Qt::green);
    lblPosition->setPalette(counter);
    QFont counterFont = lblPosition->font();
    counterFont.setPointSize(18);
    lblPosition->setFont(counterFont);

    mmControl->setToolTip(QStringLiteral("Control Playback"));
    mmControl->ShowOnly({TransportButton::Play, TransportButton::Pause, TransportButton::Stop});
    // Connected directly because the strip needs the answer behind the `cancel` pointer as soon as
    // its signal returns; a queued call would write it too late.
    connect(
        mmControl, &nw::TransportBar::WillClick, this,
        [this](nw::TransportButton button, bool* cancel) {
            // The strip's own action never runs: the window drives both outputs.
            *cancel = true;
            switch (button) {
            case TransportButton::Play:
                PlayMusic();
                break;
            case TransportButton::Pause:
                cmdPause();
                break;
            case TransportButton::Stop:
                cmdStop();
                break;
            default:
                break;
            }
        },
        Qt::DirectConnection);

    // 0 at the top (full audio, silent MIDI), 65535 at the bottom; the Up key
    // and the wheel move the thumb up.
    sldVolume->setOrientation(Qt::Vertical);
    sldVolume->setInvertedAppearance(true);
    sldVolume->setInvertedControls(true);
    sldVolume->setRange(0, kVolumeMax);
    // Set before valueChanged is connected. Otherwise sldVolume_Scroll would run here, before
    // player_ exists, and would mark the volume as moved by the user.
    sldVolume->setValue(32768);
    sldVolume->setPageStep(4096);
    sldVolume->setSingleStep(256);
    sldVolume->setToolTip(QStringLiteral("Volume"));
    connect(sldVolume, &QSlider::valueChanged, this, &frmPlayer::sldVolume_Scroll);

    cmdClose->setDefault(true);
    connect(cmdClose, &QPushButton::clicked, this, [this] { Unload(); });
    connect(cmdHelp, &QPushButton::clicked, this, &frmPlayer::cmdHelp_Click);

    // `clicked` comes from the user and not from setChecked, which is why SelectMode calls
    // optSelect_Click itself. A click on the mode already selected also arrives here and starts
    // playing again from the beginning.
    for (int i = 0; i < 3; ++i)
        connect(optSelect[i], &QRadioButton::clicked, this, [this, i] { optSelect_Click(i); });
    // The lists are chosen from, never typed into: a typed character does not
    // pick an entry (the arrow keys still move through the list).
    cboAudioFile->setEditable(false);
    cboMidiFile->setEditable(false);
    for (QComboBox* list : {cboAudioFile, cboMidiFile})
        nw::FilterKeys(list, [](int& KeyAscii) { KeyAscii = 0; });
    connect(cboAudioFile, &QComboBox::activated, this, [this] { cboAudioFile_Click(); });
    connect(cboMidiFile, &QComboBox::activated, this, [this] { cboMidiFile_Click(); });

    cmdAudioEdit->setToolTip(QStringLiteral("Edit Audio File"));
    cmdAudioEdit->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    cmdMidiEdit->setToolTip(QStringLiteral("Edit MIDI File"));
    cmdMidiEdit->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(cmdAudioEdit, &QToolButton::clicked, this, &frmPlayer::cmdAudioEdit_Click);
    connect(cmdMidiEdit, &QToolButton::clicked, this, &frmPlayer::cmdMidiEdit_Click);

    // An interval of 0 keeps an enabled timer still. PlayMusic, cmdPause and StopMusic switch the
    // timers through the interval alone.
    tmrPosition.SetInterval(0);
    tmrPosition.SetEnabled(true);
    connect(&tmrPosition, &nw::FormTimer::Timer, this, &frmPlayer::ShowPosition);
    tmrPoll.SetInterval(0);
    tmrPoll.SetEnabled(true);
    connect(&tmrPoll, &nw::FormTimer::Timer, this, &frmPlayer::tmrPoll_Timer);

    // A caller's own sink replaces the MIDI port: ownSink_ then stays null, and OpenDevices takes
    // that as the sign not to open midiOutput_. Without one, ownSink_ leads to midiOutput_.
    if (outputs.midi) {
        midiSink_ = outputs.midi;
    } else {
        ownSink_ = std::make_unique<nw::smf::OutputSink>(*midiOutput_);
        midiSink_ = ownSink_.get();
    }
    clock_ = outputs.clock ? outputs.clock : &nw::system_clock();
    // Made last, since it works on the sink and the clock chosen above.
    player_ = std::make_unique<SyncPlayer>(*midiSink_, *clock_,
                                           outputs.audio ? outputs.audio : SyncPlayer::DefaultAudioDevice());
    SetTransport(false, false);
}

// Unloading has to happen here, while player_ and the controls still exist and Form_Unload can
// still be reached; in the base class's destructor it would be too late.
frmPlayer::~frmPlayer() {
    if (Loaded()) Unload(forms::UnloadMode::Released);
}

void frmPlayer::Form_Load() {
    forms::Filling filling(*this);
    TempMidiFile = TempDir + QStringLiteral("~temp.mid");
    // Points are in seconds and the player takes rounded milliseconds: 12.3456 becomes 12346. A
    // negative StartPoint gives a StartMs of 0, and PlayMusic turns it into a lead time.
    EndMs = static_cast<Long>(std::lround(EndPoint * 1000.0));
    StartMs = StartPoint >= 0 ? static_cast<Long>(std::lround(StartPoint * 1000.0)) : 0;
    // A project of the entire audio converts all of the recording, whatever
    // its range says (an EndPoint left from a shorter file, or 3600 where the
    // project has none): all of it plays, from its start to its end.
    if (EntireAudio != 0) StartMs = EndMs = 0;
    // With no pair there is nothing to choose or open, so all three modes are switched off after
    // the usual rules have run.
    if (NumFiles <= 0) {
        ApplyAvailability();
        for (int i = 0; i < 3; ++i)
            optSelect[i]->setEnabled(false);
        return;
    }
    // The file lists count from 1 and the boxes from 0, so pair i stands at entry i - 1. A pair
    // with a missing name still gets an entry, which keeps both boxes the same length and their
    // entries side by side.
    for (Long i = 1; i <= NumFiles; ++i) {
        const QString audio = i < AudioFiles.size() ? AudioFiles[i] : QString();
        const QString midi = i < MidiFiles.size() ? MidiFiles[i] : QString();
        cboAudioFile->addItem(QString::number(i) + QStringLiteral(". ") + FileTitleOf(audio));
        cboMidiFile->addItem(QString::number(i) + QStringLiteral(". ") + FileTitleOf(midi));
    }
    {
        QSignalBlocker audioBlock(cboAudioFile), midiBlock(cboMidiFile);
        cboAudioFile->setCurrentIndex(0);
        cboMidiFile->setCurrentIndex(0);
    }
    // Selects the first pair and, if one of its files can be used, starts playing as part of
    // loading.
    CheckFiles();
}

// The MIDI copy is deleted only after the player has let go of it.
void frmPlayer::Form_Unload(bool& /*Cancel*/) {
    StopMusic();
    CloseDevices();
    QFile::remove(TempMidiFile);
}

// The order of the option buttons must match the values of Mode, since the index is cast: 0 is
// both, 1 audio only, 2 MIDI only. NoMode means that no button is checked.
frmPlayer::Mode frmPlayer::SelectedMode() const {
    for (int i = 0; i < 3; ++i)
        if (optSelect[i]->isChecked()) return static_cast<Mode>(i);
    return NoMode;
}

// CheckFiles reads the number of the pair from the audio box alone, so the MIDI box is brought to
// the same entry here.
void frmPlayer::cboAudioFile_Click() {
    if (cboMidiFile->currentIndex() != cboAudioFile->currentIndex()) {
        QSignalBlocker block(cboMidiFile);
        cboMidiFile->setCurrentIndex(cboAudioFile->currentIndex());
    }
    CheckFiles();
}

// Goes through the audio box's handler once the entries agree, so a pair is checked once. Choosing
// the current entry again does nothing here, while in the audio box it prepares and starts the
// pair anew.
void frmPlayer::cboMidiFile_Click() {
    if (cboAudioFile->currentIndex() == cboMidiFile->currentIndex()) return;
    {
        QSignalBlocker block(cboAudioFile);
        cboAudioFile->setCurrentIndex(cboMidiFile->currentIndex());
    }
    cboAudioFile_Click();
}

// The caller must have put the file into SourceAudioFile, where the decoders look for it. They
// answer through shared variables: AudioReady is cleared first, so a -1 afterwards comes from this
// run and not from an earlier file.
bool frmPlayer::DecodeAudio(const QString& file) {
    DecodedWaveFile = WavCopy();
    AudioReady = 0;
    // The decoder of the file's own kind, whatever an earlier file left in SourceAudioFile.
    bool shown = false;
    switch (AudioFileTypeOf(file)) {
    case AudioFileType::MP3:
        shown = ShowDecoderWindow<forms::frmMP3>(this);
        break;
    case AudioFileType::WMA:
        shown = ShowDecoderWindow<forms::frmWMA>(this);
        break;
    case AudioFileType::AAC:
        shown = ShowDecoderWindow<forms::frmAAC>(this);
        break;
    case AudioFileType::AIFF:
        shown = ShowDecoderWindow<forms::frmAIFF>(this);
        break;
    case AudioFileType::Wave: // played from a copy, never decoded
    case AudioFileType::Unsupported:
        // No decoder reads it: the user is told, as a decoder tells its own failure.
        nw::MsgBox(UnsupportedAudioFileText(file), nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kTitle, 0,
                   this);
        return false;
    }
    // The decoder's window had the focus, so the player is brought back to the front whether
    // decoding worked or not.
    raise();
    activateWindow();
    // All three are needed: a decoder was there, it reported success, and its file exists.
    return shown && AudioReady == -1 && QFileInfo::exists(DecodedWaveFile);
}

// Takes a pair's number, counted from 1, and on success leaves the path to play in audioToPlay_.
// On false the caller clears the names, so the modes with audio are switched off.
bool frmPlayer::PrepareAudio(int n) {
    EditAudioFile = n < AudioFiles.size() ? AudioFiles[n] : QString();
    if (EditAudioFile.isEmpty() || !QFileInfo(EditAudioFile).isFile()) return false;
    if (AudioFileTypeOf(EditAudioFile) == AudioFileType::Wave) {
        // A decoded file in the temporary WAV file is never replaced by a
        // copy: this file then plays from where it is.
        if (!SourceAudioFile.isEmpty() && AudioReady == -1 && QFileInfo::exists(WavCopy())) {
            audioToPlay_ = EditAudioFile;
            return true;
        }
        QString problem;
        if (!nw::CopyForPlaying(this, EditAudioFile, WavCopy(), problem)) {
            // The audio side is off: the user hears why.
            nw::MsgBox(QStringLiteral("The audio file \"%1\" cannot be prepared for playing.  %2")
                           .arg(EditAudioFile, problem),
                       nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kTitle, 0, this);
            return false;
        }
        // Marks the temporary WAV file as ready for use. It is set only after the copy has
        // succeeded.
        AudioReady = -1;
        audioToPlay_ = WavCopy();
        return true;
    }
    // The decoders read SourceAudioFile; this pair's file is the one to decode.
    const QString kept = SourceAudioFile;
    // Set for the decoder and, with a single pair, put back right after it, before the result is
    // looked at, so a failure restores it too. With several pairs the name of the last file given
    // to a decoder stays.
    SourceAudioFile = EditAudioFile;
    const bool decoded = DecodeAudio(EditAudioFile);
    if (NumFiles == 1) SourceAudioFile = kept;
    if (!decoded) return false;
    audioToPlay_ = DecodedWaveFile;
    return true;
}

// The devices are closed first because the player may be using the very files that are about to be
// replaced. From there the order matters: prepare both files, work out the modes, then select one.
void frmPlayer::CheckFiles() {
    const int n = cboAudioFile->currentIndex() + 1;
    CloseDevices();
    audioToPlay_.clear();
    midiReady_ = false;
    if (n < 1) return;

    // An empty EditAudioFile is how ApplyAvailability knows that there is no audio, so a failed
    // file must not keep its name.
    if (!PrepareAudio(n)) {
        EditAudioFile.clear();
        audioToPlay_.clear();
    }
    EditMidiFile = n < MidiFiles.size() ? MidiFiles[n] : QString();
    // The player gets the copy and not the user's file. If the copy cannot be made, the MIDI side
    // counts as missing.
    if (!EditMidiFile.isEmpty() && QFileInfo(EditMidiFile).isFile() && CopyOver(EditMidiFile, TempMidiFile))
        midiReady_ = true;
    else
        EditMidiFile.clear();

    // SyncAllowed looks at which buttons are enabled, so they have to be up to date before it is
    // asked.
    ApplyAvailability();
    if (!SyncAllowed()) {
        nw::MsgBox(QStringLiteral("You can't play both files in sync because you transposed the MIDI file or "
                                  "changed its speed."),
                   nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kTitle, 0, this);
    }
    // Takes the first mode that is enabled, in the order both, audio, MIDI. Selecting it opens the
    // devices and plays.
    for (int i = 0; i < 3; ++i) {
        if (optSelect[i]->isEnabled()) {
            SelectMode(static_cast<Mode>(i));
            return;
        }
    }
    SelectMode(NoMode);
}

// Moving the MIDI file by whole octaves is allowed: 12 or -24 leave no remainder, while 5 or -5
// do. A changed speed matters only when both files are there to be kept together.
bool frmPlayer::SyncAllowed() const {
    if (Transpose % 12 != 0) return false;
    if (Speed != 100 && optSelect[AudioOnly]->isEnabled() && optSelect[MidiOnly]->isEnabled()) return false;
    return true;
}

// Starts with everything enabled and takes away what the files do not allow, so the result does
// not depend on the state before. The check for sync comes last because it reads the two single
// modes settled above it.
void frmPlayer::ApplyAvailability() {
    for (int i = 0; i < 3; ++i)
        optSelect[i]->setEnabled(true);
    cmdAudioEdit->setEnabled(true);
    cmdMidiEdit->setEnabled(true);
    if (EditAudioFile.isEmpty()) {
        optSelect[Both]->setEnabled(false);
        optSelect[AudioOnly]->setEnabled(false);
        cmdAudioEdit->setEnabled(false);
    }
    if (EditMidiFile.isEmpty()) {
        optSelect[Both]->setEnabled(false);
        optSelect[MidiOnly]->setEnabled(false);
        cmdMidiEdit->setEnabled(false);
    }
    if (!SyncAllowed()) optSelect[Both]->setEnabled(false);
}

void frmPlayer::SelectMode(Mode mode) {
    if (mode == NoMode) {
        // Qt keeps one button of an exclusive group checked, so the buttons leave the group while
        // they are unchecked.
        for (int i = 0; i < 3; ++i) {
            optSelect[i]->setAutoExclusive(false);
            optSelect[i]->setChecked(false);
            optSelect[i]->setAutoExclusive(true);
        }
        return;
    }
    optSelect[mode]->setChecked(true);
    optSelect_Click(mode);
}

void frmPlayer::optSelect_Click(int /*index*/) {
    OpenDevices();
}

// The sides are opened one after the other, and a side that fails brings its own message without
// keeping the other from playing. For MIDI the port comes first, as the file is opened only if
// that worked.
void frmPlayer::OpenDevices() {
    CloseDevices();
    const Mode mode = SelectedMode();
    if (mode == NoMode) return;
    if ((mode == AudioOnly || mode == Both) && !audioToPlay_.isEmpty()) {
        std::string error;
        if (!player_->OpenAudio(audioToPlay_.toStdString(), StartMs, EndMs, error))
            nw::MsgBox(QString::fromStdString(error), nw::MsgIcon::Exclamation, nw::MsgButtons::OK,
                       QStringLiteral("Open Audio"), kHelpOpen, this);
    }
    if ((mode == MidiOnly || mode == Both) && midiReady_) {
        std::string error;
        bool opened = true;
        if (!ownSink_) {
            opened = true; // the caller's sink is always open
        } else if (midiOutput_->open(static_cast<int>(MidiDevice)) != 0) {
            error = midiOutput_->last_error();
            opened = false;
        }
        if (opened) opened = player_->OpenMidi(TempMidiFile.toStdString(), error);
        if (!opened)
            nw::MsgBox(QString::fromStdString(error.empty() ? "The MIDI device cannot be opened." : error),
                       nw::MsgIcon::Exclamation, nw::MsgButtons::OK, QStringLiteral("Open MIDI"), kHelpOpen,
                       this);
    }
    PlayMusic();
}

// Runs before each opening and on unloading, and works just as well with nothing open. It also
// empties the counter and leaves Play as the only enabled button.
void frmPlayer::CloseDevices() {
    StopMusic();
    lblPosition->clear();
    SetTransport(false, false);
    // The volume was this player's: the channels go back to the usual level before the output closes.
    if (player_->MidiOpen()) player_->SetMidiGain(1.0);
    player_->Close();
    if (midiOutput_->is_open()) {
        // Sends each of the 16 channels a control change for controller 7, the channel volume,
        // with the value 100. The three bytes are packed with the status lowest: channel 0 gives
        // 0x6407B0.
        for (int channel = 0; channel < 16; ++channel)
            midiOutput_->send(static_cast<std::uint32_t>(0xB0 | channel) | (7u << 8) | (100u << 16));
        midiOutput_->reset();
        midiOutput_->close();
    }
}

// Pausing does not pass through here, so Play stays disabled while paused and the Pause button is
// the one that resumes.
void frmPlayer::SetTransport(bool playing, bool pauseAllowed) {
    mmControl->SetButtonEnabled(TransportButton::Play, !playing);
    mmControl->SetButtonEnabled(TransportButton::Pause, playing && pauseAllowed);
    mmControl->SetButtonEnabled(TransportButton::Stop, playing);
}

// Starts from the beginning with the devices as they are open. Pause is offered for a single file
// only, not for both in sync.
void frmPlayer::PlayMusic() {
    const Mode mode = SelectedMode();
    SecondsPlayed = 0;
    lblPosition->setText(QStringLiteral(":00"));
    SetTransport(true, mode == AudioOnly || mode == MidiOnly);
    // The volumes stand as the slider was last moved.
    if (volumeMoved_) sldVolume_Scroll();
    // StartPoint below zero means that the recording has to be led into. With -1.5 the audio
    // starts at 0 and the lead is 1500 ms, but only when both files play.
    std::chrono::milliseconds lead(0);
    if (mode == Both && StartPoint < 0) lead = std::chrono::milliseconds(std::lround(-StartPoint * 1000.0));
    player_->Play(lead);
    tmrPosition.SetInterval(1000);
    // If no side could be opened, the player is not playing and there is no end to wait for, so
    // polling stays off.
    tmrPoll.SetInterval(player_->Playing() ? kPollMs : 0);
}

// The timers are stilled before the player, so neither works on a player that is being stopped.
void frmPlayer::StopMusic() {
    tmrPosition.SetInterval(0);
    tmrPoll.SetInterval(0);
    player_->Stop();
    ApplyAvailability();
}

// The devices stay open, so Play can start again without opening them.
void frmPlayer::cmdStop() {
    StopMusic();
    lblPosition->clear();
    SetTransport(false, false);
}

void frmPlayer::cmdPause() {
    const Mode mode = SelectedMode();
    if (mode != AudioOnly && mode != MidiOnly) return;
    if (player_->Paused()) {
        player_->Resume();
        tmrPosition.SetInterval(1000);
    } else {
        player_->Pause();
        tmrPosition.SetInterval(0); // the counter stands still while paused
    }
}

void frmPlayer::ShowPosition() {
    // Seconds are counted from the timer's ticks and not read from the player, so a tick that
    // comes while nothing plays must not count. 9 is shown as ":09" and 75 as "1:15".
    if (!player_->Playing() || player_->Paused()) return;
    ++SecondsPlayed;
    const Long minutes = SecondsPlayed / 60;
    const Long seconds = SecondsPlayed % 60;
    lblPosition->setText((minutes > 0 ? QString::number(minutes) : QString()) + QStringLiteral(":") +
                         QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0')));
}

void frmPlayer::tmrPoll_Timer() {
    if (!player_->Poll()) return;
    // The primary side's end ends playing: the MIDI file alone, else the recording.
    const bool ended = SelectedMode() == MidiOnly || !player_->AudioOpen() ? player_->MidiFinished()
                                                                           : player_->AudioFinished();
    if (!ended) return;
    // The failure and the state of the audio are read before cmdStop stops the player. The message
    // comes after it, because an open message box still lets timers run and the end would be
    // noticed again.
    const std::string failure = player_->AudioFailure();
    const bool audioEnded = player_->AudioOpen() && player_->AudioFinished();
    cmdStop();
    QString text;
    if (!failure.empty()) {
        text = Global::AsSentence(QString::fromStdString(failure));
        playFailure_.Remember(audioToPlay_, text);
    } else if (audioEnded) {
        // The recording still ends where it could not be read before: it is said again.
        text = playFailure_.Again(audioToPlay_);
    }
    if (!text.isEmpty())
        nw::MsgBox(text, nw::MsgIcon::Exclamation, nw::MsgButtons::OK, QStringLiteral("Play Audio"),
                   kHelpOpen, this);
}

// A thumb at 13107 gives the MIDI file 0.2 and the recording 0.8. volumeMoved_ stays set from the
// first move on, so PlayMusic applies the slider again at each start; it has to, since
// CloseDevices puts the MIDI gain back to 1.
void frmPlayer::sldVolume_Scroll() {
    const int v = sldVolume->value();
    volumeMoved_ = true;
    // Top (0): the recording at full level, the MIDI file silent; bottom: the other way round.
    player_->SetMidiGain(static_cast<double>(v) / kVolumeMax);
    player_->SetAudioGain(static_cast<double>(kVolumeMax - v) / kVolumeMax);
}

// ApplyAvailability enables this button only while EditAudioFile holds a name. Playing is stopped
// before the editor starts.
void frmPlayer::cmdAudioEdit_Click() {
    cmdStop();
    RunAudioEditor();
}

void frmPlayer::cmdMidiEdit_Click() {
    cmdStop();
    RunMidiEditor();
}

void frmPlayer::cmdHelp_Click() {
    ShowHelpTopic(kHelpPlayer);
}

} // namespace media
