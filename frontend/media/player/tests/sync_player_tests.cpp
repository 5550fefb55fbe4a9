#include "media/player/sync_player.h"
#include "player_test_support.h"

#include "audio/tests/sparse_wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace player_testing;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 8000;

class SyncPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the run's seed and the test's name, so two tests of one run do not
        // write over each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("nw_sync_player_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        wav_ = (dir_ / "take.wav").string();
        mid_ = (dir_ / "take.mid").string();
        // Three seconds at 8000 frames a second make 24000 frames. There is one sample to a frame,
        // so an index into samples_ is also a frame number.
        samples_ = WriteRampWav(wav_, kRate, 3 * kRate);
        WriteSmallMidi(mid_);
    }
    void TearDown() override {
        // The player lets go of its files before the folder is removed; some systems refuse to
        // delete an open file.
        player_.Close();
        std::filesystem::remove_all(dir_);
    }
    // Sounds everything the device gets until the recording has played out.
    void SoundToTheEnd() {
        // Sound returns 0 when nothing is ready, and the short sleep gives the player time to
        // refill. The limit of 10000 turns makes a stuck player fail the assertion below instead
        // of hanging the run.
        for (int i = 0; i < 10000 && !player_.AudioFinished(); ++i) {
            if (audio_.Device().Sound(512) == 0) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(player_.AudioFinished());
    }
    std::vector<SentMidi> Since(std::size_t first) const {
        // One copy of the list supplies both iterators, and min keeps a start beyond its end from
        // running past it: the result is then empty.
        const auto all = midi_.Sent();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }

    std::filesystem::path dir_;
    std::string wav_, mid_;
    std::vector<std::int16_t> samples_;
    // Members are destroyed in reverse order, so the player must stay last: it goes before the
    // clock and the outputs it was built on.
    nw::FakeClock clock_;
    RecordingMidi midi_{clock_};
    RecordingAudio audio_{clock_};
    media::SyncPlayer player_{midi_, clock_, audio_.Opener()};
};

TEST_F(SyncPlayerTest, BothSidesStartWithinOneBlockOfEachOther) {
    std::string error;
    ASSERT_TRUE(player_.OpenAudio(wav_, 0, 0, error)) << error;
    ASSERT_TRUE(player_.OpenMidi(mid_, error)) << error;
    player_.Play();
    // firstWrite means something only once a frame has arrived, so both sides are waited for
    // before their times are compared.
    ASSERT_TRUE(audio_.Device().WaitBuffered(1));
    ASSERT_TRUE(midi_.WaitFor(4));
    const Ms audio = audio_.Device().firstWrite;
    const Ms midi = midi_.FirstNoteOn();
    ASSERT_GE(midi.count(), 0);
    EXPECT_LE(std::chrono::abs(audio - midi), 10ms);
}

TEST_F(SyncPlayerTest, ALeadingMidiFileStartsTheRecordingWhenTheLeadHasPassed) {
    std::string error;
    ASSERT_TRUE(player_.OpenAudio(wav_, 0, 0, error)) << error;
    ASSERT_TRUE(player_.OpenMidi(mid_, error)) << error;
    player_.Play(1500ms);
    ASSERT_TRUE(midi_.WaitFor(4));
    EXPECT_EQ(midi_.FirstNoteOn(), 0ms);
    // The window polls every few milliseconds; here in blocks of 10 ms.
    for (int block = 0; block < 200 && audio_.Device().firstWrite.count() < 0; ++block) {
        // The clock moves only while the recording is still waiting. Once it is released the clock
        // stands still until a frame arrives, so a slow thread cannot make the first write look
        // late. 200 blocks of 10 ms cover 2 s, more than the lead.
        EXPECT_TRUE(player_.Poll());
        if (player_.AudioWaiting()) {
            clock_.advance(10ms);
        } else {
            ASSERT_TRUE(audio_.Device().WaitBuffered(1));
        }
    }
    // Steps of 10 ms land on 1500 exactly; a start one step late would read 1510 and fail.
    EXPECT_GE(audio_.Device().firstWrite, 1500ms);
    EXPECT_LT(audio_.Device().firstWrite, 1510ms);
    // The recording begins at its start, whatever the MIDI file did meanwhile.
    audio_.Device().Sound(4);
    EXPECT_EQ(audio_.Device().sounded, std::vector<std::int16_t>(samples_.begin(), samples_.begin() + 4));
}

TEST_F(SyncPlayerTest, PauseAndResumeNeitherRepeatNorSkipAudio) {
    std::string error;
    ASSERT_TRUE(player_.OpenAudio(wav_, 0, 0, error)) << error;
    player_.Play();
    ASSERT_TRUE(audio_.Device().WaitBuffered(4096));
    // The pauses fall after 3000, 3001 and 8001 frames, none of them a multiple of 512, and the
    // middle stretch is a single frame.
    for (std::size_t played : {3000u, 1u, 5000u}) {
        std::size_t sounded = 0;
        while (sounded < played) {
            sounded += audio_.Device().Sound(played - sounded);
            if (sounded < played) std::this_thread::sleep_for(1ms);
        }
        player_.Pause(); // the device still holds frames it has not sounded
        EXPECT_TRUE(player_.Paused());
        // Asking for more frames than the whole recording holds must still give none while paused.
        EXPECT_EQ(audio_.Device().Sound(100000), 0u);
        player_.Resume();
    }
    SoundToTheEnd();
    EXPECT_EQ(audio_.Device().sounded, samples_);
}

TEST_F(SyncPlayerTest, TheRangePlaysFromTheStartPointAndAnEndBeyondTheRecordingIsCut) {
    std::string error;
    // Both times are in milliseconds: 2000 is frame 16000, and 9000 lies beyond the 3000 ms there
    // are, so the last 8000 frames are expected.
    ASSERT_TRUE(player_.OpenAudio(wav_, 2000, 9000, error)) << error;
    player_.Play();
    SoundToTheEnd();
    EXPECT_EQ(audio_.Device().sounded,
              std::vector<std::int16_t>(samples_.begin() + 2 * kRate, samples_.end()));
}

TEST_F(SyncPlayerTest, SeekSendsTheProgramsAndLeavesNoNoteHanging) {
    std::string error;
    ASSERT_TRUE(player_.OpenAudio(wav_, 0, 0, error)) << error;
    ASSERT_TRUE(player_.OpenMidi(mid_, error)) << error;
    player_.Play();
    ASSERT_TRUE(midi_.WaitFor(4)); // two programs, two notes at 0
    clock_.advance(700ms);         // the second quarter note sounds from 500 ms
    ASSERT_TRUE(midi_.WaitFor(6));
    // Counted before the seek, so that Since returns just what the seek itself caused.
    const std::size_t before = midi_.Sent().size();
    player_.Seek(1200ms);
    const auto seek = Since(before);
    // The whole status byte is compared, channel included: 0xC0 is a program change on the first
    // channel, 0xC1 on the second.
    auto has = [&](int status, int data1) {
        return std::any_of(seek.begin(), seek.end(),
                           [&](const SentMidi& s) { return s.status() == status && s.data1() == data1; });
    };
    EXPECT_TRUE(has(0xC0, 5));
    EXPECT_TRUE(has(0xC1, 40));
    // The notes that sounded at 700 ms were ended.
    EXPECT_TRUE(has(0x80, 62) || has(0x90, 62));
    // The recording moved to the same time.
    EXPECT_EQ(player_.Position(), 1200ms);
    player_.Stop();
    EXPECT_EQ(midi_.Hanging(), 0);
}

TEST_F(SyncPlayerTest, VolumesChangeOnlyThisPlayersOutputs) {
    std::string error;
    ASSERT_TRUE(player_.OpenAudio(wav_, 0, 0, error)) << error;
    ASSERT_TRUE(player_.OpenMidi(mid_, error)) << error;
    // Taken after both files are open, so messages sent while opening do not count as the gain's.
    const std::size_t before = midi_.Sent().size();
    player_.SetMidiGain(0.5);
    player_.SetAudioGain(0.25);
    // The MIDI file's channels get half the usual channel volume; nothing else is sent.
    const auto sent = Since(before);
    ASSERT_EQ(sent.size(), 2u);
    for (const SentMidi& s : sent) {
        // The mask drops the channel and leaves the message kind, a controller change; controller
        // 7 is the channel volume.
        EXPECT_EQ(s.status() & 0xF0, 0xB0);
        EXPECT_EQ(s.data1(), 7);
        EXPECT_EQ(s.data2(), 50);
    }
    player_.Play();
    SoundToTheEnd();
    ASSERT_EQ(audio_.Device().sounded.size(), samples_.size());
    // A stride of 997 checks 25 samples spread over the 24000. The tolerance of 1 allows for
    // rounding: 1001 at a quarter is 250.25.
    for (std::size_t i = 0; i < samples_.size(); i += 997)
        EXPECT_NEAR(audio_.Device().sounded[i], samples_[i] * 0.25, 1.0) << i;
}

TEST_F(SyncPlayerTest, FilesThatCannotBePlayedAreRefused) {
    const std::string junk = (dir_ / "junk.mid").string();
    std::ofstream(junk, std::ios::binary) << "MThd\x00\x00\x00\x06 not really";
    std::string error;
    EXPECT_FALSE(player_.OpenMidi(junk, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(player_.OpenMidi((dir_ / "missing.mid").string(), error));
    // A MIDI file is offered as a recording here, so the file exists but has the wrong format.
    EXPECT_FALSE(player_.OpenAudio(mid_, 0, 0, error));
    EXPECT_FALSE(player_.MidiOpen());
    EXPECT_FALSE(player_.AudioOpen());
    player_.Play(); // nothing open: nothing plays
    EXPECT_FALSE(player_.Playing());
}

// A recording of gigabytes opens and plays in a process that may map only
// 1 GB more than it has, and a seek reaches its end: the player reads it a
// window at a time, never whole.
TEST_F(SyncPlayerTest, ARecordingOfGigabytesPlaysUnderAnAddressSpaceLimitFarBelowIt) {
    constexpr int kLongRate = 44100;
    constexpr std::uint64_t kBytes = 3'900'000'000; // 16-bit stereo: 6 h 8 min
    constexpr std::uint64_t kFrames = kBytes / 4;
    // This is frame 974,950,000, about 1.1 s before the end. Seek takes whole milliseconds, and
    // the division rounds down to 22,107,709 ms, some 33 frames ahead of the mark, so the whole
    // mark follows the seek point.
    const std::uint64_t markAt = kFrames - 50000;
    std::vector<std::int16_t> mark(2 * 3000);
    // The values run from 1 to 6000, all different and none zero, so the run cannot be mistaken
    // for silence.
    for (std::size_t i = 0; i < mark.size(); ++i)
        mark[i] = static_cast<std::int16_t>(i + 1);
    const std::string path = (dir_ / "long.wav").string();
    ASSERT_TRUE(nw::wavcases::write_sparse_wav(path, 2, 16, kLongRate, kBytes, {}, {{markAt, mark}}));
    // The body runs in a child process, so the address space limit does not touch the other tests.
    // Each failing step leaves with its own exit code, from 10 to 15, which tells where it
    // stopped; only a full pass exits with 0.
    EXPECT_EXIT(
        {
            if (!nw::wavcases::limit_address_space(std::uint64_t{1} << 30)) std::_Exit(10);
            std::string error;
            if (!player_.OpenAudio(path, 0, 0, error)) std::_Exit(11);
            if (player_.AudioLength() != Ms(kFrames * 1000 / kLongRate)) std::_Exit(12);
            player_.Play();
            AudioDeviceState& device = audio_.Device();
            // Three windows and more, sounded as the player hands them over.
            for (int i = 0; i < 100000 && player_.Position() < Ms(1200); ++i)
                if (device.Sound(4096) == 0) std::this_thread::sleep_for(1ms);
            if (player_.Position() < Ms(1200)) std::_Exit(13);
            const auto markMs = static_cast<std::int64_t>(markAt * 1000 / kLongRate);
            player_.Seek(Ms(markMs));
            const std::size_t before = device.sounded.size();
            for (int i = 0; i < 100000 && !player_.AudioFinished(); ++i)
                if (device.Sound(4096) == 0) std::this_thread::sleep_for(1ms);
            if (!player_.AudioFinished()) std::_Exit(14);
            // The marked frames sounded as the file holds them.
            const auto heard = std::search(device.sounded.begin() + static_cast<std::ptrdiff_t>(before),
                                           device.sounded.end(), mark.begin(), mark.end());
            if (heard == device.sounded.end()) std::_Exit(15);
            player_.Close();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
