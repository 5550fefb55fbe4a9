/*
 * Keeps a WAV playback and a MIDI player on one time line through a shared set of flags. OpenAudio
 * puts a GainSink between the playback and its device, and OpenMidi loads the parsed sequence;
 * opening either side stops both. Play then starts whatever is open. With a lead, the recording
 * starts only from a later Poll, so the owner has to keep calling Poll. Reaching the end of a side
 * does not clear the playing flag: the owner asks AudioFinished and MidiFinished and calls Stop.
 */
#include "media/player/sync_player.h"

#include "audio/wav_reader.h"
#include "smf/smf.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace media {

GainSink::GainSink(std::unique_ptr<nw::audio::PlaybackSink> device, std::shared_ptr<std::atomic<double>> gain)
    : device_(std::move(device)), gain_(std::move(gain)) {}

// The gain is read once per block, so a volume change is heard from the next write on. At full
// gain the caller's buffer goes straight through; otherwise a scaled copy is written, as the input
// is const. At gain 0.5 a sample of 1001 becomes 501.
long GainSink::write(const std::int16_t* frames, std::size_t count, std::string& error) {
    const double gain = gain_->load();
    if (gain >= 1.0) return device_->write(frames, count, error);
    // The count is in frames: 512 stereo frames are 1024 samples.
    const std::size_t samples = count * static_cast<std::size_t>(channels_);
    scaled_.resize(samples);
    for (std::size_t i = 0; i < samples; ++i)
        scaled_[i] = static_cast<std::int16_t>(std::lround(frames[i] * gain));
    return device_->write(scaled_.data(), count, error);
}

SyncPlayer::AudioDeviceOpener SyncPlayer::DefaultAudioDevice() {
    return [](int rate, int channels, int& result,
              std::string& error) -> std::unique_ptr<nw::audio::PlaybackSink> {
        const auto choice = nw::audio::choose_device(false, -1, result, error);
        if (!choice) return nullptr;
        return choice->fake ? nw::audio::open_fake_playback(choice->target, rate, channels, result, error)
                            : nw::audio::open_alsa_playback(choice->target, rate, channels, result, error);
    };
}

// The gain is shared with each GainSink, so the volume can be set before a recording is open and
// carries over to the next one.
SyncPlayer::SyncPlayer(nw::smf::MidiSink& midi, nw::Clock& clock, AudioDeviceOpener openAudio)
    : clock_(clock), openAudio_(std::move(openAudio)), audioGain_(std::make_shared<std::atomic<double>>(1.0)),
      midi_(midi, clock) {}

SyncPlayer::~SyncPlayer() {
    Close();
}

bool SyncPlayer::OpenAudio(const std::string& path, std::int64_t startMs, std::int64_t endMs,
                           std::string& error) {
    Stop();
    // Closed before the new file is tried, so an unreadable one leaves no earlier recording open.
    audio_.close();
    try {
        // The recording is read as it plays: only its header now.
        nw::audio::WavStream wav;
        if (!wav.open(path, error)) return false;
        const int rate = wav.rate();
        const int channels = wav.channels();
        int result = 0;
        auto device = openAudio_(rate, channels, result, error);
        if (!device) {
            if (error.empty()) error = "the audio device cannot be opened";
            return false;
        }
        auto sink = std::make_unique<GainSink>(std::move(device), audioGain_);
        // Must come before the sink is moved away below; it would otherwise scale as mono.
        sink->SetChannels(channels);
        // The range, in frames, cut to the recording; an end at or before the start plays to the end.
        const auto frames = static_cast<std::int64_t>(wav.frames());
        const auto toFrame = [&](std::int64_t ms) {
            // At 44100 Hz, 1500 ms is frame 66150. Multiplying first keeps the part below a
            // second.
            return static_cast<std::uint64_t>(std::clamp<std::int64_t>(ms * rate / 1000, 0, frames));
        };
        if (audio_.open_wav(std::move(sink), std::move(wav), toFrame(startMs), toFrame(endMs)) != 0) {
            error = audio_.last_error();
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        audio_.close();
        error = "there is not enough memory to play the recording";
        return false;
    }
}

bool SyncPlayer::OpenMidi(const std::string& path, std::string& error) {
    Stop();
    // Cleared only after Stop, which skips the MIDI side when the flag is off, and before reading,
    // so a failed read leaves this side closed.
    midiOpen_ = false;
    nw::smf::Sequence sequence;
    switch (nw::smf::read_file(path, sequence)) {
    case nw::smf::ReadError::none:
        break;
    case nw::smf::ReadError::cannot_open:
        error = "the MIDI file cannot be read";
        return false;
    case nw::smf::ReadError::too_large:
        error = "the MIDI file is too large";
        return false;
    default:
        error = "the file is not a MIDI file that can be played";
        return false;
    }
    midi_.load(std::move(sequence));
    midiOpen_ = true;
    return true;
}

void SyncPlayer::Close() {
    Stop();
    audio_.close();
    if (midiOpen_) midi_.load(nw::smf::Sequence{});
    midiOpen_ = false;
}

// Clearing the waiting flag keeps Poll from starting the recording a second time.
void SyncPlayer::StartAudio() {
    audioWaiting_ = false;
    audioStarted_ = true;
    if (audio_.is_open()) audio_.play();
}

void SyncPlayer::Play(std::chrono::milliseconds midiLead) {
    Stop();
    // A lead counts only when both sides are open, and a negative one becomes 0. It stays set
    // after the start because Seek and Position convert between the two sides with it.
    lead_ = midiOpen_ && audio_.is_open() ? std::max(midiLead, std::chrono::milliseconds(0))
                                          : std::chrono::milliseconds(0);
    playing_ = audio_.is_open() || midiOpen_;
    if (!playing_) return;
    // Back to back, so both begin within the same moment of the clock.
    if (lead_.count() == 0 && audio_.is_open()) StartAudio();
    if (midiOpen_) midi_.play();
    if (lead_.count() > 0) {
        audioWaiting_ = true;
        audioDue_ = clock_.now() + lead_;
    }
}

void SyncPlayer::Pause() {
    if (!playing_ || paused_) return;
    paused_ = true;
    if (audioStarted_ && audio_.is_open()) audio_.pause();
    if (midiOpen_) midi_.pause();
    // Keeps the unspent lead: paused 200 ms into a lead of 500, 300 ms remain, and Resume sets the
    // due time that far ahead again.
    if (audioWaiting_) waitLeft_ = std::max(audioDue_ - clock_.now(), nw::Clock::duration::zero());
}

void SyncPlayer::Resume() {
    if (!playing_ || !paused_) return;
    paused_ = false;
    if (audioWaiting_) audioDue_ = clock_.now() + waitLeft_;
    // A side that has already ended is not started again while the other goes on.
    if (audioStarted_ && audio_.is_open() && !AudioFinished()) audio_.play();
    if (midiOpen_ && !midi_.at_end()) midi_.play();
}

void SyncPlayer::Stop() {
    if (audio_.is_open()) audio_.stop();
    if (midiOpen_) midi_.stop();
    playing_ = false;
    paused_ = false;
    audioWaiting_ = false;
    audioStarted_ = false;
}

// Positions are on the recording's time line, so the MIDI side goes further by the lead: with a
// lead of 500 ms, seeking to 2000 puts it at 2500.
void SyncPlayer::Seek(std::chrono::milliseconds position) {
    position = std::max(position, std::chrono::milliseconds(0));
    if (audio_.is_open()) {
        const auto frame =
            static_cast<std::uint64_t>(position.count()) * static_cast<std::uint64_t>(audio_.rate()) / 1000;
        audio_.seek(std::min<std::uint64_t>(frame, audio_.length()));
        if (audioWaiting_) {
            // The recording's own time line is reached: it plays from here on.
            audioWaiting_ = false;
            // Set even while paused, so that Resume starts the recording.
            audioStarted_ = true;
            if (playing_ && !paused_) audio_.play();
        }
    }
    if (midiOpen_) midi_.seek(position + lead_);
}

std::chrono::milliseconds SyncPlayer::Position() const {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    if (audio_.is_open() && audioStarted_ && audio_.rate() > 0)
        return milliseconds(
            static_cast<std::int64_t>(audio_.position() * 1000 / static_cast<std::uint64_t>(audio_.rate())));
    // Negative during the lead: 200 ms into a lead of 500 gives -300.
    if (midiOpen_) return duration_cast<milliseconds>(midi_.position()) - lead_;
    return milliseconds(0);
}

bool SyncPlayer::Poll() {
    if (playing_ && !paused_ && audioWaiting_ && clock_.now() >= audioDue_) StartAudio();
    return playing_;
}

bool SyncPlayer::AudioFinished() const {
    // A paused recording is not playing either, so the position or a failure must confirm the end.
    return audio_.is_open() && audioStarted_ && !audio_.is_playing() &&
           (audio_.position() >= audio_.length() || audio_.failed());
}

std::string SyncPlayer::AudioFailure() const {
    return audio_.failed() ? audio_.last_error() : std::string();
}

std::chrono::milliseconds SyncPlayer::AudioLength() const {
    if (!audio_.is_open() || audio_.rate() <= 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(
        static_cast<std::int64_t>(audio_.length() * 1000 / static_cast<std::uint64_t>(audio_.rate())));
}

bool SyncPlayer::MidiFinished() const {
    return midiOpen_ && midi_.at_end();
}

// The clamp also keeps scaled samples within 16 bits in GainSink::write.
void SyncPlayer::SetAudioGain(double gain) {
    audioGain_->store(std::clamp(gain, 0.0, 1.0));
}

void SyncPlayer::SetMidiGain(double gain) {
    midi_.set_gain(std::clamp(gain, 0.0, 1.0));
}

} // namespace media
