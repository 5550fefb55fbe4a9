/*
 * Plays a parsed sequence by sending its channel events to a sink as the clock reaches their
 * times. A worker thread sends what is due while callers start, pause or move the playback; both
 * work under one mutex, which the functions ending in _locked expect to be held. next_ marks the
 * first event not yet handled, and channels_ keeps the state that the earlier events left. From
 * that record a seek or a resume gives the output its programs and controllers again without
 * replaying notes.
 */
#include "smf/player.h"

#include "midiout/midiout.h"

#include <algorithm>
#include <cmath>

namespace nw::smf {

namespace {

// The worker waits for the next event on its own condition variable, at most
// this long at a time, reading the time from the clock after each wait: a fake
// clock that a test moves is noticed at once, and pause, stop and the
// destructor never wait for the clock.
constexpr std::chrono::milliseconds kSlice{5};
// The channel volume of a channel that never set one (General MIDI's default).
constexpr int kDefaultVolume = 100;

// The parts are not masked, so each must fit its byte: pack(0xB2, 7, 100) gives 0x6407B2.
std::uint32_t pack(int status, int data1, int data2 = 0) {
    return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(data1) << 8 |
           static_cast<std::uint32_t>(data2) << 16;
}

// Controllers a seek sends again: not bank select (sent before the program),
// the volume (sent scaled), the parameter-number and data-entry controllers
// (whose order matters and is not kept) and the channel mode messages.
bool chased_controller(int number) {
    return number != 0 && number != 32 && number != 7 && number != 6 && number != 38 &&
           !(number >= 96 && number <= 101) && number < 120;
}

} // namespace

void OutputSink::send(std::uint32_t message) {
    output_.send(message);
}

Player::Player(MidiSink& sink, Clock& clock) : sink_(sink), clock_(clock) {
    // The thread starts in the body because run() uses members declared after worker_, which are
    // initialised only by then.
    worker_ = std::thread([this] { run(); });
}

Player::~Player() {
    {
        std::lock_guard lock(mutex_);
        quiet_locked();
        // Set under the mutex, the flag cannot slip in between the worker's check and its wait, so
        // the wake-up is not lost.
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void Player::load(Sequence sequence) {
    std::lock_guard lock(mutex_);
    // The old sequence must still be in place here, because halting works out the position and
    // catches up on its events.
    quiet_locked();
    sequence_ = std::move(sequence);
    next_ = 0;
    paused_at_ = micros{0};
    at_end_ = false;
    resend_state_ = false;
    channels_ = {};
    sounding_ = {};
    used_ = {};
    for (const ChannelEvent& event : sequence_.events)
        used_[static_cast<std::size_t>(event.channel())] = true;
}

void Player::play() {
    {
        std::lock_guard lock(mutex_);
        if (playing_) return;
        if (at_end_ || paused_at_ >= length_locked()) {
            paused_at_ = micros{0};
            next_ = 0;
            channels_ = {};
            at_end_ = false;
        } else if (resend_state_) {
            // Pausing lifted the pedals on the output but channels_ still has them down, so they
            // are sent too.
            send_state_locked(true);
        }
        resend_state_ = false;
        start_locked();
    }
    wake_.notify_all();
}

void Player::pause() {
    std::lock_guard lock(mutex_);
    halt_locked();
}

void Player::stop() {
    std::lock_guard lock(mutex_);
    quiet_locked();
    paused_at_ = micros{0};
    next_ = 0;
    channels_ = {};
    at_end_ = false;
    resend_state_ = false;
}

void Player::seek(micros position) {
    {
        std::lock_guard lock(mutex_);
        const bool was_playing = playing_;
        quiet_locked();
        position = std::clamp(position, micros{0}, length_locked());
        channels_ = {};
        // Channel state cannot be worked backwards, so even a step back replays from the first
        // event. A seek to 2000 ms records an event at 1999 ms and leaves one at exactly 2000 ms
        // for the worker to play.
        next_ = 0;
        catch_up_locked(position);
        // Paused, nothing sounds: a pedal pressed now would hold whatever else
        // the output plays, so it waits for play.
        send_state_locked(was_playing);
        resend_state_ = !was_playing;
        paused_at_ = position;
        at_end_ = false;
        if (was_playing) start_locked();
    }
    wake_.notify_all();
}

bool Player::is_playing() const {
    std::lock_guard lock(mutex_);
    return playing_ && position_locked(clock_.now()) < length_locked();
}

bool Player::at_end() const {
    std::lock_guard lock(mutex_);
    // Before the worker has noted the end, the last events must have been sent too, so for a
    // moment both is_playing and at_end can be false.
    return at_end_ ||
           (playing_ && next_ >= sequence_.events.size() && position_locked(clock_.now()) >= length_locked());
}

Player::micros Player::position() const {
    std::lock_guard lock(mutex_);
    return position_locked(clock_.now());
}

Player::micros Player::length() const {
    std::lock_guard lock(mutex_);
    return length_locked();
}

void Player::set_gain(double gain) {
    if (!(gain >= 0.0)) gain = 0.0; // NaN too
    std::lock_guard lock(mutex_);
    gain_ = std::min(gain, 1.0);
    // Sent at once, playing or paused, and only on the sequence's channels, so others on the same
    // output keep their volume.
    for (int channel = 0; channel < 16; ++channel)
        if (used_[static_cast<std::size_t>(channel)]) send_volume_locked(channel);
}

double Player::gain() const {
    std::lock_guard lock(mutex_);
    return gain_;
}

void Player::set_channel_muted(int channel, bool muted) {
    if (channel < 0 || channel > 15) return;
    std::lock_guard lock(mutex_);
    // Notes skipped while muted were not counted in sounding_, so unmuting lets only later ones
    // sound.
    muted_[static_cast<std::size_t>(channel)] = muted;
    if (muted) silence_channel_locked(channel);
}

bool Player::channel_muted(int channel) const {
    if (channel < 0 || channel > 15) return false;
    std::lock_guard lock(mutex_);
    return muted_[static_cast<std::size_t>(channel)];
}

void Player::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!playing_) {
            wake_.wait(lock);
            continue;
        }
        const micros position = position_locked(clock_.now());
        while (next_ < sequence_.events.size() && micros(sequence_.events[next_].micros) <= position)
            apply_locked(sequence_.events[next_++], true);
        const micros length = length_locked();
        if (next_ >= sequence_.events.size() && position >= length) {
            paused_at_ = length;
            playing_ = false;
            at_end_ = true;
            silence_locked();
            // silence_locked asked for the state to be sent again, but from the end play starts
            // over with empty state.
            resend_state_ = false;
            continue;
        }
        // The next time is later than the position here, so the wait is positive. An event 12 ms
        // away is reached in waits of about 5, 5 and 2 ms.
        const micros due = next_ < sequence_.events.size() ? micros(sequence_.events[next_].micros) : length;
        wake_.wait_for(lock, std::min<Clock::duration>(due - position, kSlice));
    }
}

Player::micros Player::length_locked() const {
    return micros(sequence_.end_micros);
}

Player::micros Player::position_locked(Clock::time_point now) const {
    if (!playing_) return paused_at_;
    // A clock that reads earlier than the anchor counts as no time passed. Anchored at 3 s with 2
    // s elapsed and a length of 4 s, the position is 4 s.
    const auto elapsed = std::max(micros{0}, std::chrono::duration_cast<micros>(now - anchor_));
    return std::min(anchor_position_ + elapsed, length_locked());
}

void Player::start_locked() {
    anchor_ = clock_.now();
    anchor_position_ = paused_at_;
    playing_ = true;
}

void Player::halt_locked() {
    if (!playing_) return;
    // Taken before playing_ is cleared, since position_locked would then return the old
    // paused_at_.
    paused_at_ = position_locked(clock_.now());
    playing_ = false;
    // What fell due before the worker came to it changes programs and
    // controllers, but starts no note now.
    catch_up_locked(paused_at_);
    silence_locked();
}

void Player::quiet_locked() {
    halt_locked();
    release_pedals_locked();
}

// pedal_down_ follows what the output was told, channels_ what the sequence asks for; after a
// pause the two can differ.
void Player::send_locked(std::uint32_t message) {
    if ((message & 0xF0) == 0xB0) {
        const int number = static_cast<int>(message >> 8 & 0x7F);
        auto& down = pedal_down_[message & 0x0F];
        if (number == 64) down = (message >> 16 & 0x7F) >= 64;
        if (number == 121) down = false; // reset all controllers lifts it too
    }
    sink_.send(message);
}

void Player::release_pedals_locked() {
    for (int channel = 0; channel < 16; ++channel)
        if (pedal_down_[static_cast<std::size_t>(channel)]) send_locked(pack(0xB0 | channel, 64, 0));
}

void Player::catch_up_locked(micros position) {
    while (next_ < sequence_.events.size() && micros(sequence_.events[next_].micros) < position)
        apply_locked(sequence_.events[next_++], false);
}

// With send false the event only updates the channel's state, except that a note-off still ends a
// note that sounds.
void Player::apply_locked(const ChannelEvent& event, bool send) {
    const int channel = event.channel();
    const auto c = static_cast<std::size_t>(channel);
    ChannelState& state = channels_[c];
    switch (event.kind()) {
    case 0x90:
        if (event.data2 > 0) {
            if (send && !muted_[c]) {
                send_locked(event.message());
                // A key struck twice gets two note-offs, so strikes are counted; the cap keeps the
                // byte from wrapping to 0.
                auto& count = sounding_[c][event.data1];
                if (count < 255) ++count;
            }
            return;
        }
        [[fallthrough]]; // a note-on of velocity 0 ends the note
    case 0x80: {
        auto& count = sounding_[c][event.data1];
        // A note-off whose note was muted or skipped has nothing to end and is dropped.
        if (count > 0) {
            --count;
            send_locked(event.message());
        }
        return;
    }
    case 0xB0:
        state.controllers[event.data1] = event.data2;
        if (event.data1 == 121) { // reset all controllers
            state.controllers.fill(-1);
            state.pitch_bend = -1;
            state.pressure = -1;
        }
        if (!send) return;
        if (event.data1 == 7) {
            send_volume_locked(channel);
            return;
        }
        if (event.data1 == 120 || event.data1 == 123) sounding_[c].fill(0); // all sound / notes off
        break;
    case 0xC0:
        state.program = event.data1;
        break;
    case 0xD0:
        state.pressure = event.data1;
        break;
    case 0xE0:
        // The low seven bits come first: data bytes 0 and 64 give 8192, the centre.
        state.pitch_bend = event.data1 | event.data2 << 7;
        break;
    default: // polyphonic key pressure: only while playing
        break;
    }
    if (send) send_locked(event.message());
}

void Player::silence_channel_locked(int channel) {
    auto& notes = sounding_[static_cast<std::size_t>(channel)];
    for (int key = 0; key < 128; ++key) {
        if (notes[static_cast<std::size_t>(key)] == 0) continue;
        notes[static_cast<std::size_t>(key)] = 0;
        send_locked(pack(0x80 | channel, key));
    }
    // A held pedal would keep the released notes ringing; the channel's state
    // keeps it down, so resuming presses it again.
    if (pedal_down_[static_cast<std::size_t>(channel)]) send_locked(pack(0xB0 | channel, 64, 0));
}

void Player::silence_locked() {
    for (int channel = 0; channel < 16; ++channel)
        silence_channel_locked(channel);
    // Pedals lifted here are still down in channels_, so the next play must send the state again.
    resend_state_ = true;
}

void Player::send_volume_locked(int channel) {
    const int set = channels_[static_cast<std::size_t>(channel)].controllers[7];
    const int volume = static_cast<int>(std::lround((set >= 0 ? set : kDefaultVolume) * gain_));
    send_locked(pack(0xB0 | channel, 7, std::clamp(volume, 0, 127)));
}

void Player::send_state_locked(bool pedals) {
    for (int channel = 0; channel < 16; ++channel) {
        const auto c = static_cast<std::size_t>(channel);
        if (!used_[c]) continue;
        const ChannelState& state = channels_[c];
        // Bank select takes effect with the next program change, so it goes first.
        for (int bank : {0, 32})
            if (state.controllers[static_cast<std::size_t>(bank)] >= 0)
                send_locked(pack(0xB0 | channel, bank, state.controllers[static_cast<std::size_t>(bank)]));
        if (state.program >= 0) send_locked(pack(0xC0 | channel, state.program));
        for (int number = 1; number < 120; ++number) {
            const int value = state.controllers[static_cast<std::size_t>(number)];
            if (value >= 0 && chased_controller(number) && (pedals || number != 64))
                send_locked(pack(0xB0 | channel, number, value));
        }
        // At full gain an unset volume is not sent, so the output keeps the one it has.
        if (state.controllers[7] >= 0 || gain_ != 1.0) send_volume_locked(channel);
        if (state.pitch_bend >= 0)
            send_locked(pack(0xE0 | channel, state.pitch_bend & 0x7F, state.pitch_bend >> 7));
        if (state.pressure >= 0) send_locked(pack(0xD0 | channel, state.pressure));
    }
}

} // namespace nw::smf
