#include "midiout/midiout.h"
#include "midiout/recording.h"
#include "nw_clock.h"
#include "smf/player.h"
#include "smf_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace nw::smf;
using namespace nw::smf::testing;
using micros = std::chrono::microseconds;

namespace {

struct Sent {
    std::int64_t at; // microseconds on the fake clock since the test began
    std::uint32_t message;
    bool operator==(const Sent&) const = default;
};
void PrintTo(const Sent& s, std::ostream* os) {
    *os << s.at << "us:" << std::hex << (s.message & 0xFF) << ' ' << (s.message >> 8 & 0xFF) << ' '
        << (s.message >> 16 & 0xFF);
}

// Keeps every message with the fake clock's time when it came.
class RecordingSink final : public MidiSink {
  public:
    RecordingSink(nw::Clock& clock, nw::Clock::time_point origin) : clock_(clock), origin_(origin) {}
    void send(std::uint32_t message) override {
        std::lock_guard lock(mutex_);
        sent_.push_back({std::chrono::duration_cast<micros>(clock_.now() - origin_).count(), message});
        changed_.notify_all();
    }
    // Waits (in real time, generously) until `count` messages have come.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return sent_.size() >= count; });
    }
    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }

  private:
    nw::Clock& clock_;
    nw::Clock::time_point origin_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Sent> sent_;
};

// Notes still sounding after everything sent: note-ons without their note-offs.
std::map<std::pair<int, int>, int> hanging(const std::vector<Sent>& sent) {
    std::map<std::pair<int, int>, int> on;
    for (const Sent& s : sent) {
        const int status = static_cast<int>(s.message & 0xFF), key = static_cast<int>(s.message >> 8 & 0x7F);
        const int velocity = static_cast<int>(s.message >> 16 & 0x7F);
        const auto note = std::make_pair(status & 0x0F, key);
        if ((status & 0xF0) == 0x90 && velocity > 0)
            ++on[note];
        else if (((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) && on[note] > 0 && --on[note] == 0)
            on.erase(note);
    }
    return on;
}

class PlayerTest : public ::testing::Test {
  protected:
    // Moves the fake clock to `at` after the start and waits for the player to
    // have sent `total` messages by then.
    void step(std::int64_t at, std::size_t total) {
        clock_.set(origin_ + micros(at));
        ASSERT_TRUE(sink_.wait_for(total)) << "at " << at << "us: " << sink_.size() << " of " << total;
    }
    std::vector<Sent> since(std::size_t first) const {
        const auto all = sink_.sent();
        return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
    }

    nw::FakeClock clock_;
    nw::Clock::time_point origin_ = clock_.now();
    RecordingSink sink_{clock_, origin_};
    Player player_{sink_, clock_};
};

} // namespace

TEST_F(PlayerTest, SendsTheFileBytesAtTheirTimes) {
    player_.load(parsed(song()));
    EXPECT_EQ(player_.length(), 1500ms);
    player_.play();
    EXPECT_TRUE(player_.is_playing());
    step(0, 3);
    step(499999, 3);
    step(500000, 5);
    step(1000000, 10);
    step(1125000, 11);
    step(1250000, 12);
    step(1500000, 12);
    const std::vector<Sent> expected{
        {0, msg(0xC0, 0x05)},
        {0, msg(0xB0, 0x07, 0x50)},
        {0, msg(0x90, 0x3C, 0x64)},
        {500000, msg(0x90, 0x40, 0x64)},
        {500000, msg(0x99, 0x24, 0x64)},
        {1000000, msg(0x90, 0x3C, 0x00)},
        {1000000, msg(0x90, 0x40, 0x00)},
        {1000000, msg(0xB0, 0x0A, 0x20)},
        {1000000, msg(0xE0, 0x00, 0x50)},
        {1000000, msg(0x89, 0x24, 0x00)},
        {1125000, msg(0x90, 0x43, 0x64)},
        {1250000, msg(0x90, 0x43, 0x00)},
    };
    while (!player_.at_end())
        std::this_thread::yield();
    EXPECT_EQ(sink_.sent(), expected);
    EXPECT_FALSE(player_.is_playing());
    EXPECT_EQ(player_.position(), 1500ms);
}

TEST_F(PlayerTest, PauseSilencesAndResumeGoesOnWhereItStopped) {
    player_.load(parsed(song()));
    player_.play();
    step(600000, 5);
    player_.pause();
    // The three notes that sounded are ended at once, channel by channel.
    const std::vector<Sent> silenced{
        {600000, msg(0x80, 0x3C)}, {600000, msg(0x80, 0x40)}, {600000, msg(0x89, 0x24)}};
    EXPECT_EQ(since(5), silenced);
    EXPECT_EQ(player_.position(), 600ms);
    clock_.advance(10s); // time passes while paused: nothing is sent, the position stays
    EXPECT_EQ(player_.position(), 600ms);
    EXPECT_EQ(sink_.size(), 8u);

    player_.play(); // at 10.6 s: the channel's program and volume come first
    const std::vector<Sent> resumed{{10600000, msg(0xC0, 0x05)}, {10600000, msg(0xB0, 0x07, 0x50)}};
    EXPECT_EQ(since(8), resumed);
    step(10999999, 10);
    step(11000000, 12); // the events of 1 s in the file, 0.4 s after resuming,
    // without the note-offs of the notes the pause ended
    EXPECT_EQ(since(10),
              (std::vector<Sent>{{11000000, msg(0xB0, 0x0A, 0x20)}, {11000000, msg(0xE0, 0x00, 0x50)}}));
    step(11250000, 14);
    step(11500000, 14);
    while (!player_.at_end())
        std::this_thread::yield();
    EXPECT_TRUE(hanging(sink_.sent()).empty());
}

TEST_F(PlayerTest, SeekSendsEachChannelsStateAndLeavesNoNoteHanging) {
    player_.load(parsed(song()));
    player_.play();
    step(500000, 5);
    player_.seek(1100ms); // playing on from 1.1 s in the file
    const std::vector<Sent> seek{
        {500000, msg(0x80, 0x3C)},       {500000, msg(0x80, 0x40)},       {500000, msg(0x89, 0x24)},
        {500000, msg(0xC0, 0x05)},       {500000, msg(0xB0, 0x0A, 0x20)}, {500000, msg(0xB0, 0x07, 0x50)},
        {500000, msg(0xE0, 0x00, 0x50)},
    };
    EXPECT_EQ(since(5), seek);
    EXPECT_TRUE(player_.is_playing());
    step(525000, 13); // 1.125 s in the file
    EXPECT_EQ(since(12).front(), (Sent{525000, msg(0x90, 0x43, 0x64)}));

    // Seeking back while paused sends the state at that time and plays nothing yet.
    player_.pause();
    const std::size_t before = sink_.size(); // the paused note's note-off is in
    EXPECT_EQ(sink_.sent().back(), (Sent{525000, msg(0x80, 0x43)}));
    player_.seek(250ms);
    EXPECT_EQ(since(before), (std::vector<Sent>{{525000, msg(0xC0, 0x05)}, {525000, msg(0xB0, 0x07, 0x50)}}));
    EXPECT_FALSE(player_.is_playing());
    EXPECT_EQ(player_.position(), 250ms);
    player_.seek(99s);
    EXPECT_EQ(player_.position(), 1500ms); // at most the end
    player_.stop();
    EXPECT_EQ(player_.position(), 0ms);
    EXPECT_TRUE(hanging(sink_.sent()).empty());
}

TEST_F(PlayerTest, GainScalesChannelVolumesAndMuteSilencesAChannel) {
    player_.load(parsed(song()));
    player_.set_gain(0.5); // both used channels: the file's volume is not known yet, so 100
    EXPECT_EQ(sink_.sent(), (std::vector<Sent>{{0, msg(0xB0, 0x07, 50)}, {0, msg(0xB9, 0x07, 50)}}));
    player_.play();
    step(0, 5);
    EXPECT_EQ(sink_.sent()[3], (Sent{0, msg(0xB0, 0x07, 40)})); // the file's 80, halved
    player_.set_channel_muted(9, true);
    step(500000, 6); // the drum note is not sent
    EXPECT_EQ(sink_.sent().back(), (Sent{500000, msg(0x90, 0x40, 0x64)}));
    player_.set_channel_muted(0, true); // its two sounding notes end at once
    EXPECT_EQ(since(6), (std::vector<Sent>{{500000, msg(0x80, 0x3C)}, {500000, msg(0x80, 0x40)}}));
    player_.set_gain(2.0); // at most full
    EXPECT_EQ(since(8), (std::vector<Sent>{{500000, msg(0xB0, 0x07, 80)}, {500000, msg(0xB9, 0x07, 100)}}));
    EXPECT_TRUE(player_.channel_muted(0));
    EXPECT_FALSE(player_.channel_muted(1));
    player_.set_channel_muted(0, false);
    step(1125000, 13); // the controllers of 1 s, then the next note of the unmuted channel
    EXPECT_EQ(sink_.sent().back(), (Sent{1125000, msg(0x90, 0x43, 0x64)}));
    player_.stop();
    EXPECT_TRUE(hanging(sink_.sent()).empty());
}

TEST_F(PlayerTest, PlayAtTheEndStartsAgainAndAnEmptyFileEndsAtOnce) {
    player_.load(parsed(song()));
    player_.play();
    step(1500000, 12);
    while (!player_.at_end())
        std::this_thread::yield();
    player_.play(); // from the beginning
    step(1500000, 15);
    EXPECT_EQ(since(12).front(), (Sent{1500000, msg(0xC0, 0x05)}));
    player_.stop();

    player_.load(parsed(smf_file({Track().end()})));
    player_.play();
    EXPECT_TRUE(player_.at_end());
    EXPECT_FALSE(player_.is_playing());
}

// A hostile file that never ends plays silence that pause, seek and the
// destructor can always interrupt, even on a clock that never moves.
TEST_F(PlayerTest, AFileThatNeverEndsCanAlwaysBeStopped) {
    Track t;
    t.event(0, {0x90, 0x3C, 0x64});
    for (int i = 0; i < 100; ++i)
        t.event(0x0FFFFFFF, {0xB0, 0x01, i});
    const Sequence s = parsed(smf_file({t}, 1, 0));
    {
        Player player(sink_, clock_);
        player.load(s);
        EXPECT_GT(player.length(), std::chrono::hours(24 * 365));
        player.play();
        step(0, 1);
        player.seek(player.length() - 1s);
        EXPECT_TRUE(player.is_playing());
        // Destroyed while playing: the note it started is ended.
    }
    EXPECT_TRUE(hanging(sink_.sent()).empty());
}

// Channels whose sustain pedal the messages leave down.
std::vector<int> pedals_down(const std::vector<Sent>& sent) {
    std::array<bool, 16> down{};
    for (const Sent& s : sent)
        if ((s.message & 0xF0) == 0xB0 && ((s.message >> 8 & 0x7F) == 64 || (s.message >> 8 & 0x7F) == 121))
            down[s.message & 0x0F] = (s.message >> 8 & 0x7F) == 64 && (s.message >> 16 & 0x7F) >= 64;
    std::vector<int> channels;
    for (int c = 0; c < 16; ++c)
        if (down[static_cast<std::size_t>(c)]) channels.push_back(c);
    return channels;
}

// Channel 1 presses the sustain pedal at 0 s and keeps it down to the end (2 s).
Bytes pedal_song() {
    Track t;
    t.event(0, {0xB0, 0x40, 0x7F}).event(0, {0x90, 0x3C, 0x64}).event(96, {0x3C, 0x00}).end(288);
    return smf_file({t}, 96, 0);
}

// Stop, load, seek and the destructor leave no pedal down, playing or paused,
// and a seek while paused presses none; play presses it again where it belongs.
TEST_F(PlayerTest, NoActionLeavesTheSustainPedalDown) {
    enum class Before { playing, paused, paused_after_seek };
    enum class Action { stop, load, seek, destroy };
    for (Before before : {Before::playing, Before::paused, Before::paused_after_seek}) {
        for (Action action : {Action::stop, Action::load, Action::seek, Action::destroy}) {
            SCOPED_TRACE(::testing::Message()
                         << "before " << static_cast<int>(before) << ", action " << static_cast<int>(action));
            RecordingSink sink{clock_, origin_};
            {
                Player player(sink, clock_);
                player.load(parsed(pedal_song()));
                player.play();
                ASSERT_TRUE(sink.wait_for(2));
                ASSERT_EQ(pedals_down(sink.sent()), std::vector<int>{0});
                if (before != Before::playing) player.pause();
                if (before == Before::paused_after_seek) {
                    player.seek(1s);
                    EXPECT_TRUE(pedals_down(sink.sent()).empty()) << "a paused seek pressed the pedal";
                }
                switch (action) {
                case Action::stop:
                    player.stop();
                    break;
                case Action::load:
                    player.load(parsed(song()));
                    break;
                case Action::seek:
                    player.seek(1500ms); // still within the file, whose end is at 2 s
                    if (before == Before::playing) {
                        // Playing on: the pedal is down again at the new position.
                        EXPECT_EQ(pedals_down(sink.sent()), std::vector<int>{0});
                        player.pause();
                    }
                    break;
                case Action::destroy:
                    break;
                }
                if (action != Action::destroy) {
                    EXPECT_TRUE(pedals_down(sink.sent()).empty());
                    if (action != Action::load && before != Before::playing) {
                        const std::size_t sent = sink.size();
                        player.play(); // resuming presses it again
                        ASSERT_TRUE(sink.wait_for(sent + 1));
                        EXPECT_EQ(pedals_down(sink.sent()), std::vector<int>{0});
                    }
                }
            }
            EXPECT_TRUE(pedals_down(sink.sent()).empty());
            EXPECT_TRUE(hanging(sink.sent()).empty());
        }
    }
}

// The player over the MIDI output layer, on the real clock: the recording fake
// output gets the file's messages in order.
TEST(PlayerOutput, PlaysThroughAnOutputOnTheRealClock) {
    std::string pattern = (fs::temp_directory_path() / "nw-smf-play-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path recording = fs::path(pattern) / "midi.txt";
    nw::midiout::use_recording_fake(recording.string());
    {
        nw::midiout::Output output;
        ASSERT_EQ(output.open(nw::midiout::default_device), nw::midiout::ok);
        OutputSink sink(output);
        Player player(sink);
        Track t;
        t.tempo(0, 20000).event(0, {0xC1, 0x07}).event(1, {0x91, 0x3C, 0x64}).event(1, {0x3C, 0x00}).end();
        player.load(parsed(smf_file({t}, 1, 0))); // 20 ms a tick: 40 ms in all
        player.play();
        while (!player.at_end())
            std::this_thread::sleep_for(1ms);
    }
    nw::midiout::use_recording_fake("");
    std::vector<std::vector<std::uint8_t>> shorts;
    for (const auto& call : nw::midiout::read_recording(recording.string()))
        if (call.kind == "short") shorts.push_back(call.bytes);
    EXPECT_EQ(shorts,
              (std::vector<std::vector<std::uint8_t>>{{0xC1, 0x07}, {0x91, 0x3C, 0x64}, {0x91, 0x3C, 0x00}}));
    fs::remove_all(pattern);
}
