#include "media/recorder/recorder.h"

#include "audio/audio.h"
#include "core/player_copy.h"
#include "core/procedures.h"
#include "core/services.h"
#include "core/startup.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <vector>

namespace media::recorder {

namespace {

constexpr int kChannels = 2;
constexpr double kRingSeconds = 10;
constexpr Long kQuarterLevel = 8192;
constexpr Long kClipLevel = 32512;
constexpr Long kFullLevel = 32767;

QString Rounded(Single value) {
    return QString::number(static_cast<long long>(std::nearbyint(value)));
}

QString AudioFailure(int code, const std::string& why) {
    QString text = QStringLiteral("The audio device reports error %1.").arg(code);
    if (!why.empty()) text += QLatin1Char(' ') + QString::fromStdString(why);
    return text;
}

} // namespace

LevelBand LevelBandOf(Long level, Long threshold) {
    if (level < threshold || level >= kClipLevel) return LevelBand::Red;
    if (level < kQuarterLevel) return LevelBand::Yellow;
    return LevelBand::Green;
}

Recorder::Recorder(RecorderEditor& editor, Devices devices)
    : editor_(editor), ownMidi_(devices.midi ? nullptr : std::make_unique<SharedMidiSink>()),
      ownLevel_(devices.level ? nullptr
                              : MakeCaptureLevelSource(devices.clock ? *devices.clock : nw::system_clock())),
      clock_(devices.clock ? *devices.clock : nw::system_clock()),
      midi_(devices.midi ? *devices.midi : *ownMidi_), level_(devices.level ? *devices.level : *ownLevel_),
      master_(devices.master), recordDevice_(devices.recordDevice), playDevice_(devices.playDevice),
      // Playback ends where the take has been played to its end
      // (WatchPlayback), not where the counter or the metronome reaches the
      // last whole second or beat counted while the take was recorded.
      timing_(clock_, midi_, settings_, [this] { return state_; }, {[this] { StartRecording(); }, nullptr}) {}

Recorder::~Recorder() {
    capture_.close();
    playback_.close();
    if (levelOpen_) level_.Close();
    timing_.StopMetronome();
}

QString Recorder::MetronomeCaption() const {
    return expanded_ ? QStringLiteral("<<&Metronome") : QStringLiteral("&Metronome>>");
}

QString Recorder::TestCaption() const {
    return timing_.MetronomeRunning() ? QStringLiteral("S&top") : QStringLiteral("&Test");
}

bool Recorder::QuarterMarkVisible() const {
    return editor_.InputThreshold() < kQuarterLevel;
}

void Recorder::Report(const QString& title, const QString& text) {
    Global::Messages().ShowMessage(text, Global::MessageIcon::Exclamation, title, 97);
}

// ---- Loading -----------------------------------------------------------------------------

void Recorder::Load() {
    settings_.SetExactTempo(editor_.TempTempo());
    settings_.SetTempoText(Rounded(editor_.TempTempo()));
    settings_.SetBeatsText(editor_.TimeNumText());
    settings_.SetVolumeSlider(-Global::MetronomeVolume);
    settings_.SetKeepEnabled(false);

    const QString wave = editor_.WaveFile();
    if (wave.isEmpty())
        fileNameText_ = QStringLiteral("<NONE>");
    else if (editor_.AudioFileCount() == 1)
        fileNameText_ = Global::FileTitleOf(wave);
    else
        fileNameText_ = QStringLiteral("<%1 files>").arg(editor_.AudioFileCount());

    expanded_ = false;
    tempWaveFile_ = Global::TempWaveFile();
    timing_.SetChannel(Global::TempChannel[0]);
    timing_.SetMidiDevice(Global::MidiDevice);

    timeDenom_ = editor_.TimeDenomEntry();
    keySig_ = 8 - editor_.KeyEntry();
    majorMinor_ = editor_.MajorMinor() == 0 ? 0 : 1;
    masterFile1_ = Global::TempMasterFile;
    SetMasterText(masterFile1_.isEmpty() ? QStringLiteral("<NONE>") : Global::FileTitleOf(masterFile1_));

    state_ = RecState::Idle;
    takeSaved_ = -1;
    Global::RecordMode = QStringLiteral("-");
    recordEnabled_ = true;
    playEnabled_ = false;
    stopEnabled_ = false;
    saveEnabled_ = false;
    StartLevelMeter();
    firstLevel_ = true;
}

// ---- Ticks -------------------------------------------------------------------------------

void Recorder::Tick() {
    WatchPlayback();
    timing_.Tick();
    PumpCapture();
    WatchTakeInput();
    LevelTick();
}

void Recorder::PumpCapture() {
    if (!capture_.is_open() || !writer_.is_open()) return;
    constexpr std::size_t kChunk = 4096;
    buffer_.resize(kChunk * kChannels);
    for (;;) {
        const std::size_t got = capture_.copy_frames(nextFrame_, buffer_.data(), kChunk);
        if (got == 0) {
            // Frames that already left the ring are lost; go on with the oldest one kept.
            const std::uint64_t captured = capture_.frames_captured();
            if (captured > nextFrame_ + capture_.ring_frames()) {
                nextFrame_ = captured - capture_.ring_frames();
                continue;
            }
            return;
        }
        if (!writeFailed_ && !writer_.write(buffer_.data(), got)) writeFailed_ = true;
        nextFrame_ += got;
    }
}

// Playback of the take has ended once the output has played every frame of
// it (or has failed where it stands). The counter or the metronome then
// shows every second or beat the take has reached, as it does for a take of
// whole seconds or beats, and the recorder stops as Stop stops it.
void Recorder::WatchPlayback() {
    if (state_ != RecState::Play || !playback_.is_open() || playback_.is_playing()) return;
    if (playback_.rate() > 0)
        timing_.ShowUpTo(static_cast<double>(playback_.position()) * 1000.0 / playback_.rate());
    if (runStop)
        runStop();
    else
        StopClick();
}

// An input that fails or stops delivering during a take ends the take at
// once, as Stop ends it: what came before is kept as the take. The meter
// stays closed (its input is the one that was lost) until the next Stop.
void Recorder::WatchTakeInput() {
    if (state_ != RecState::Record || !capture_.is_open() || !capture_.lost()) return;
    inputLost_ = true;
    if (runStop)
        runStop();
    else
        StopClick();
    inputLost_ = false;
    Global::Messages().ShowMessage(kLevelMonitorFailed, Global::MessageIcon::Exclamation,
                                   QStringLiteral("Level Error"), kLevelMonitorFailedHelp);
}

// ---- Level meter -------------------------------------------------------------------------

void Recorder::StartLevelMeter() {
    if (levelOpen_) return;
    const Long result = level_.Open(-1);
    if (result != 0) {
        Global::Messages().ShowMessage(QStringLiteral("ERROR %1: Unable to open audio device.").arg(result),
                                       Global::MessageIcon::Critical, QStringLiteral("Level Error"), 172);
        return;
    }
    levelOpen_ = true;
}

void Recorder::StopLevelMeter() {
    if (!levelOpen_) return;
    level_.Close();
    levelOpen_ = false;
}

void Recorder::LevelTick() {
    if (!levelOpen_) return;
    if (level_.Failed()) {
        StopLevelMeter();
        Global::Messages().ShowMessage(kLevelMonitorFailed, Global::MessageIcon::Exclamation,
                                       QStringLiteral("Level Error"), kLevelMonitorFailedHelp);
        return;
    }
    const Long level = level_.Level();
    if (level == lastLevel_) return;
    lastLevel_ = level;
    if (level < 0 || level > kFullLevel) return;
    inputLevel_ = level;
    band_ = LevelBandOf(level, editor_.InputThreshold());
    if (firstLevel_) {
        barVisible_ = true;
        SetThreshold();
        firstLevel_ = false;
    }
}

void Recorder::SetThreshold() {
    if (inputLevel_ > 0 && inputLevel_ <= kFullLevel) editor_.SetInputThreshold(inputLevel_);
}

// ---- Metronome ---------------------------------------------------------------------------

void Recorder::StopMetronome() {
    timing_.StopMetronome();
}

void Recorder::StartMetronomeReporting() {
    timing_.SetMasterFile(!masterFile1_.isEmpty() && master_ != nullptr);
    const Long result = timing_.StartMetronome();
    if (result != 0) {
        Global::Messages().ShowMessage(Global::MidiOpenErrorText(result), Global::MessageIcon::Exclamation,
                                       QStringLiteral("Metronome"), 97);
    }
}

void Recorder::TestClick() {
    if (timing_.MetronomeRunning())
        StopMetronome();
    else
        StartMetronomeReporting();
}

void Recorder::ToggleMetronomePanel() {
    expanded_ = !expanded_;
}

// ---- Transport ---------------------------------------------------------------------------

void Recorder::ResetBar() {
    recordEnabled_ = true;
    playEnabled_ = false;
    stopEnabled_ = false;
    status_ = QStringLiteral("Ready to Record");
}

void Recorder::DeleteTake() {
    // The take replaces whatever the temporary WAV held, a decoder's result included.
    if (QFile::exists(tempWaveFile_)) QFile::remove(tempWaveFile_);
    Global::AudioReady = 0;
    takeInTemp_ = true;
}

void Recorder::RecordClick() {
    StopLevelMeter();
    playback_.close();
    DeleteTake();
    writeFailed_ = false;
    if (tempWaveFile_.isEmpty()) {
        // No folder for temporary audio: the take has nowhere to go.
        Report(QStringLiteral("Open Record"), QStringLiteral("Unable to create the recording file.  ") +
                                                  Global::AsSentence(Global::AudioDirError));
        ResetBar();
        return;
    }
    if (!writer_.open(tempWaveFile_.toStdString(), nw::audio::sample_rate, kChannels)) {
        Report(QStringLiteral("Open Record"),
               QStringLiteral("Unable to create the recording file '%1'.").arg(tempWaveFile_));
        ResetBar();
        return;
    }
    const bool withMaster = !masterFile1_.isEmpty() && master_ != nullptr;
    if (withMaster && master_->Open(masterFile1_) != 0)
        Report(QStringLiteral("Open Record Master"), master_->ErrorText());
    if (timing_.MetronomeRunning()) StopMetronome();
    metronomeFrameEnabled_ = false;
    takeSaved_ = -1;
    if (!expanded_) {
        takeMode_ = QStringLiteral("N");
        timing_.SetCounterRed(false);
        timing_.StartClock();
        StartRecording();
    } else {
        takeMode_ = QStringLiteral("Y");
        status_ = QStringLiteral("STAND BY...");
        timing_.SetCounterRed(true);
        state_ = RecState::RecordStarted;
        saveEnabled_ = false;
        StartMetronomeReporting();
    }
    recordEnabled_ = false;
    playEnabled_ = false;
    stopEnabled_ = true;
}

void Recorder::StartRecording() {
    if (!masterFile1_.isEmpty() && master_ != nullptr) {
        timing_.ReleaseOutput();
        if (master_->Play() != 0) Report(QStringLiteral("Play Master"), master_->ErrorText());
    }
    nextFrame_ = 0;
    const int result = capture_.open(recordDevice_, kChannels, kRingSeconds, clock_);
    if (result == 0) {
        state_ = RecState::Record;
        status_ = QStringLiteral("Recording...");
        saveEnabled_ = true;
        return;
    }
    Report(QStringLiteral("Record"), AudioFailure(result, capture_.last_error()));
    if (timing_.MetronomeRunning()) StopMetronome();
}

void Recorder::FinishTake() {
    PumpCapture();
    capture_.close();
    if (writer_.is_open() && !writer_.close()) writeFailed_ = true;
    if (writeFailed_)
        Report(QStringLiteral("Record"),
               QStringLiteral("Unable to write the recording to '%1'.").arg(tempWaveFile_));
}

void Recorder::StopClick() {
    metronomeFrameEnabled_ = true;
    playback_.close();
    const bool withMaster = !masterFile1_.isEmpty() && master_ != nullptr;
    if (withMaster) master_->Stop();
    if (timing_.MetronomeRunning())
        StopMetronome();
    else
        timing_.StopClock();

    const RecState before = state_;
    if (before == RecState::Record || before == RecState::RecordStarted) {
        FinishTake();
        if (before == RecState::Record) takeSaved_ = 0;
    } else if (writer_.is_open()) {
        writer_.abandon(); // recording never began: there is no take to keep
    }
    capture_.close();
    if (withMaster) master_->Close();

    switch (before) {
    case RecState::Record:
        Global::AudioReady = 0;
        editor_.InspectAudio(tempWaveFile_);
        inspectedTake_ = true;
        status_ = QStringLiteral("Wave File Recorded");
        playEnabled_ = true;
        break;
    case RecState::RecordStarted:
        status_ = QStringLiteral("Ready to Record");
        playEnabled_ = false;
        break;
    case RecState::Play:
        status_ = QStringLiteral("Wave File Recorded");
        playEnabled_ = true;
        break;
    case RecState::Idle:
        break;
    }
    recordEnabled_ = true;
    stopEnabled_ = false;
    state_ = RecState::Idle;
    if (!inputLost_) StartLevelMeter();
}

void Recorder::PlayClick() {
    StopLevelMeter();
    int result = playback_.open_wav(playDevice_, tempWaveFile_.toStdString());
    if (result != 0) {
        Report(QStringLiteral("Open Play"), AudioFailure(result, playback_.last_error()));
        return;
    }
    if (!masterFile1_.isEmpty() && master_ != nullptr) {
        if (master_->Open(masterFile1_) != 0)
            Report(QStringLiteral("Open Play Master"), master_->ErrorText());
        else if (master_->Play() != 0)
            Report(QStringLiteral("Play Master"), master_->ErrorText());
    }
    result = playback_.play();
    if (result != 0) {
        Report(QStringLiteral("Play"), AudioFailure(result, playback_.last_error()));
        playback_.close();
        return;
    }
    recordEnabled_ = false;
    playEnabled_ = false;
    stopEnabled_ = true;
    status_ = QStringLiteral("Playing Audio File...");
    state_ = RecState::Play;
    timing_.SetCounterRed(false);
    if (!expanded_)
        timing_.StartClock();
    else
        StartMetronomeReporting();
}

// ---- Save and close ----------------------------------------------------------------------

FileDialogSetup Recorder::PrepareSave() {
    if (state_ != RecState::Idle) StopClick();
    if (timing_.MetronomeRunning()) StopMetronome();
    FileDialogSetup setup;
    setup.title = QStringLiteral("Save Wave File As");
    setup.filter = QStringLiteral("Wave Files (*.wav)|*.wav|All Files (*.*)|*.*");
    setup.defaultSuffix = QStringLiteral("wav");
    const QString wave = editor_.WaveFile();
    if (!wave.isEmpty()) {
        setup.folder = Global::PathOf(wave);
        setup.fileName = Global::FileTitleOf(wave) + QStringLiteral(".wav");
    } else {
        setup.folder = Global::LastAudioDir;
    }
    return setup;
}

bool Recorder::SaveTo(const QString& path) {
    // The target is replaced only by a complete copy: the copy goes to a
    // temporary name beside it and takes the target's name at the end.
    QFile source(tempWaveFile_);
    QSaveFile target(path);
    QString failure;
    if (!source.open(QIODevice::ReadOnly)) {
        failure = source.errorString();
    } else if (!target.open(QIODevice::WriteOnly)) {
        failure = target.errorString();
    } else {
        while (!source.atEnd() && failure.isEmpty()) {
            const QByteArray chunk = source.read(1 << 16);
            if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
                failure = source.errorString();
            else if (target.write(chunk) != chunk.size())
                failure = target.errorString();
        }
        if (failure.isEmpty() && !target.commit()) failure = target.errorString();
    }
    if (!failure.isEmpty()) {
        target.cancelWriting();
        Global::Messages().ShowMessage(
            QStringLiteral("Unable to save the recording as '%1': %2").arg(path, failure),
            Global::MessageIcon::Exclamation, QStringLiteral("Save Wave File As"), 0);
        return false;
    }

    editor_.SetWaveFile(path);
    if (editor_.MidiFile().isEmpty() || editor_.AutoName())
        editor_.SetMidiFile(Global::LastMidiDir + Global::FileTitleOf(path) + QStringLiteral(".mid"));
    Global::LastAudioDir = Global::PathOf(path);
    Global::FromCD = 0;
    fileNameText_ = Global::FileTitleOf(path);
    if (Global::WizardMode) editor_.AddToFileList();

    editor_.SetTempTempo(settings_.Tempo());
    editor_.SetTempoText(Rounded(settings_.Tempo()));
    editor_.SetTimeNumText(settings_.BeatsText());
    editor_.SetTimeDenomEntry(timeDenom_);
    editor_.SetKeyEntry(static_cast<int>(8 - keySig_));
    editor_.SetMajorMinor(static_cast<int>(majorMinor_));
    Global::TempMasterFile = masterFile1_;

    takeSaved_ = -1;
    inspectedTake_ = false; // the editor's inspection now describes the saved file
    Global::RecordMode = takeMode_;
    Global::RecordingSaved = -1;
    return true;
}

void Recorder::KeepSettings() {
    editor_.SetTempTempo(settings_.Tempo());
    editor_.SetTempoText(Rounded(settings_.Tempo()));
    editor_.SetTimeNumText(settings_.BeatsText());
    Global::MetronomeVolume = -settings_.VolumeSlider();
    settings_.SetKeepEnabled(false);
}

bool Recorder::BeginClose() {
    if (state_ != RecState::Idle) StopClick();
    return takeSaved_ == 0;
}

void Recorder::FinishClose() {
    // The temporary WAV stays while a decoder's result in it is still relied
    // upon. Once a take has replaced that result, the file is only the take:
    // the editor's inspection of the take (which marks the audio readable)
    // must not keep it, nor let the editor take the take for its own audio.
    if (takeInTemp_ || Global::AudioReady == 0) {
        if (QFile::exists(tempWaveFile_)) QFile::remove(tempWaveFile_);
        Global::AudioReady = 0;
        takeInTemp_ = false;
    }
    StopMetronome();
    StopLevelMeter();
    // A saved take goes to the project editor with the recorder's master file
    // as its MIDI file (the Score Builder merges into it), whether the master
    // was chosen before the take was saved or after: the project's master
    // must be that same file, or the conversion would overwrite it.
    if (Global::RecordingSaved) Global::TempMasterFile = masterFile1_;
    editor_.SetTempoDetect(Global::RecordMode == QStringLiteral("N"));
    // The take has been offered for saving once; a window that stays loaded
    // (the wizard's) does not offer it again, nor plays a deleted take.
    takeSaved_ = -1;
    saveEnabled_ = false;
    if (!QFile::exists(tempWaveFile_)) playEnabled_ = false;
    if (inspectedTake_) {
        // A discarded take leaves no inspection behind.
        editor_.InspectAudio(editor_.WaveFile());
        inspectedTake_ = false;
    }
}

// ---- Master file -------------------------------------------------------------------------

void Recorder::SetMasterText(const QString& text) {
    if (text.isEmpty()) {
        masterFile1_.clear();
        masterText_ = QStringLiteral("<NONE>");
    } else {
        masterText_ = text;
    }
    masterView_ = ReadMasterFile(masterFile1_, Global::ExePath);
    if (!masterView_.valid) return;
    const MasterMeta& meta = masterView_.meta;
    if (meta.tempo) settings_.SetExactTempo(*meta.tempo);
    if (meta.numerator) {
        settings_.SetBeatsText(QString::number(*meta.numerator));
        timeDenom_ = *meta.denominator;
    }
    if (meta.keySignature) {
        keySig_ = *meta.keySignature;
        majorMinor_ = *meta.mode;
    }
}

void Recorder::ChooseMasterFile(const QString& path) {
    masterFile1_ = path;
    SetMasterText(Global::FileTitleOf(path));
    Global::LastMidiDir = Global::PathOf(path);
}

FileDialogSetup Recorder::MasterBrowseSetup() const {
    FileDialogSetup setup;
    setup.title = QStringLiteral("Select Master MIDI File");
    setup.filter = QStringLiteral("MIDI File (*.mid)|*.mid|All Files (*.*)|*.*");
    setup.defaultSuffix = QStringLiteral("mid");
    if (masterText_ != QStringLiteral("<NONE>")) {
        setup.folder = Global::PathOf(masterFile1_);
        setup.fileName = masterFile1_.mid(setup.folder.size());
    } else {
        setup.folder = Global::LastMidiDir;
    }
    return setup;
}

} // namespace media::recorder
