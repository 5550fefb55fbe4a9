/*
 * Tests WAV reading, capture and playback against fake devices chosen through environment
 * variables, ALSA's null device, and sinks scripted by the test. The helpers build WAV files byte
 * by byte, so a test knows each sample and can compare what was captured or sounded with what was
 * written. The fixture gives each test an empty directory and clears the variables that choose
 * devices. The playback tests share the state of a scripted sink with the playing thread, which
 * lets them hold a write, limit the room or decide when frames sound. The last test plays sparse
 * files of gigabytes in a child process with limited address space.
 */
#include "audio/audio.h"
#include "audio/backend.h"
#include "audio/capture.h"
#include "audio/playback.h"
#include "audio/wav_reader.h"
#include "sparse_wav.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace nw::audio;
using Clock = std::chrono::steady_clock;

namespace {

// WAV numbers are little-endian: 0x1234 is stored as 0x34, 0x12.
void put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
// The low half goes first, which keeps the four bytes little-endian as a whole.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Copies exactly four characters and no terminator, so a short name has to be padded, as "fmt " is
// with its space.
void put_tag(std::vector<unsigned char>& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(tag[i]));
}

// The defaults describe a plain mono PCM file, and a test changes only what it is about. Some
// tests fill it by position, as in WavSpec{44100, 2}, so rate and channels have to stay the first
// two fields.
struct WavSpec {
    int rate = sample_rate;
    int channels = 1;
    int bits = 16;
    int tag = 1;
    bool junk_before_format = false;  // an odd-sized chunk ahead of "fmt "
    std::int64_t data_size_delta = 0; // what the data chunk claims beyond its bytes
};

// A WAV whose samples are given at 16 bits and stored at spec.bits: the upper
// 16 bits of every stored sample are the given value.
std::vector<unsigned char> wav_bytes(const WavSpec& spec, const std::vector<std::int16_t>& samples) {
    // Whole bytes only: 12 bits gives 1, so the 12-bit case stores 8-bit data under a header that
    // says 12.
    const int sample_bytes = spec.bits / 8;
    std::vector<unsigned char> data;
    for (std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        if (sample_bytes == 1) {
            // WAV keeps 8-bit samples unsigned with silence at 0x80, so the sign bit is flipped:
            // 0x1234 is stored as 0x92.
            data.push_back(static_cast<unsigned char>((u >> 8) ^ 0x80));
            continue;
        }
        // The bytes below the upper 16 bits come first, one for 24 bits and two for 32. They are
        // not zero, so a reader that takes the wrong bytes gives wrong samples.
        for (int i = 2; i < sample_bytes; ++i)
            data.push_back(0x5A);
        put16(data, u);
    }
    std::vector<unsigned char> out;
    put_tag(out, "RIFF");
    put32(out, 0); // patched below
    put_tag(out, "WAVE");
    if (spec.junk_before_format) {
        put_tag(out, "LIST");
        // The size says 3 while four bytes follow: RIFF pads a chunk to an even length without
        // counting the pad. A reader that forgets the pad looks for "fmt " one byte too early.
        put32(out, 3);
        out.insert(out.end(), {'a', 'b', 'c', 0});
    }
    put_tag(out, "fmt ");
    put32(out, 16);
    put16(out, static_cast<unsigned>(spec.tag));
    put16(out, static_cast<unsigned>(spec.channels));
    put32(out, static_cast<std::uint32_t>(spec.rate));
    // Bytes per second, then bytes per frame: 16-bit stereo at 44100 gives 176400 and 4.
    put32(out, static_cast<std::uint32_t>(spec.rate * spec.channels * sample_bytes));
    put16(out, static_cast<unsigned>(spec.channels * sample_bytes));
    put16(out, static_cast<unsigned>(spec.bits));
    put_tag(out, "data");
    // Added as signed 64-bit numbers so that a negative delta works: 404 bytes with a delta of -3
    // claim 401.
    put32(out, static_cast<std::uint32_t>(static_cast<std::int64_t>(data.size()) + spec.data_size_delta));
    out.insert(out.end(), data.begin(), data.end());
    // The RIFF size leaves out its own tag and size field, the first 8 bytes. It is known only
    // now, so it is written over the zero put at offset 4.
    const auto riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(riff >> (8 * i));
    return out;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a reader opens it.
void write_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A recognisable signal: a sine of the given amplitude, the right side inverted.
std::vector<std::int16_t> tone(std::size_t frames, int channels, double amplitude = 12000) {
    std::vector<std::int16_t> out;
    for (std::size_t f = 0; f < frames; ++f) {
        // A step of 0.05 radians repeats about every 126 frames, so a copy shifted by a few frames
        // does not match.
        const auto v =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(0.05 * static_cast<double>(f))));
        out.push_back(v);
        // The right side is also halved: 12000 on the left goes with -6000 on the right. Swapped
        // sides therefore differ, and a mix of the two does not cancel to silence.
        if (channels == 2) out.push_back(static_cast<std::int16_t>(-v / 2));
    }
    return out;
}

// Tests reach the devices through process-wide environment variables, so each one starts by
// clearing them and sets only those it needs. Files go to a directory made for the test and
// removed after it.
class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() replaces the X characters in place, so it needs a writable string, which then
        // holds the real path.
        std::string pattern = (fs::temp_directory_path() / "nw-audio-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Cleared before a test and not after it, which also covers values inherited from the
        // environment the tests run in.
        for (const char* name : {"NOTEWRIGHTER_FAKE_AUDIO_INPUT", "NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL",
                                 "NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", "NOTEWRIGHTER_FAKE_AUDIO_OUTPUT_FAIL",
                                 "NOTEWRIGHTER_ALSA_INPUT_PCM", "NOTEWRIGHTER_ALSA_OUTPUT_PCM"})
            unsetenv(name);
    }
    // Runs after the locals of the test body are gone, so captures and playbacks have been closed
    // before their files are removed.
    void TearDown() override { fs::remove_all(dir_); }

    // A second call with the same name replaces the file, which the loops over several formats
    // rely on.
    std::string make_wav(const std::string& name, const WavSpec& spec,
                         const std::vector<std::int16_t>& samples) {
        const fs::path path = dir_ / name;
        write_file(path, wav_bytes(spec, samples));
        return path.string();
    }
    // The last argument replaces a value already set, so a test can change its input between two
    // opens.
    void fake_input(const std::string& path) { setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", path.c_str(), 1); }

    fs::path dir_;
};

} // namespace

// ---- WAV reading --------------------------------------------------------------

TEST_F(AudioTest, WavReaderTakesEveryPcmLayout) {
    const auto samples = tone(300, 2);
    for (int bits : {8, 16, 24, 32}) {
        for (int channels : {1, 2}) {
            WavSpec spec;
            spec.bits = bits;
            spec.channels = channels;
            // One sample size is enough to cover the skipped chunk; it runs for both channel
            // counts.
            spec.junk_before_format = bits == 24;
            // The mono cases take the first 300 values of the stereo signal as they come. Only
            // their order matters here, not how they would sound.
            const std::vector<std::int16_t> given(samples.begin(), samples.begin() + 300 * channels);
            WavAudio audio;
            std::string error;
            ASSERT_TRUE(read_wav(make_wav("t.wav", spec, given), audio, error)) << bits << " " << error;
            EXPECT_EQ(audio.rate, sample_rate);
            EXPECT_EQ(audio.channels, channels);
            ASSERT_EQ(audio.frames(), 300u);
            // At 8 bits the low byte is gone: -6000 is 0xE890 and comes back as 0xE800, which is
            // -6144. The other sizes return the given value exactly.
            for (std::size_t i = 0; i < given.size(); ++i) {
                // 8-bit keeps only the upper byte.
                const int expected = bits == 8 ? (given[i] & ~0xFF) : given[i];
                ASSERT_EQ(audio.samples[i], expected) << bits << "-bit sample " << i;
            }
        }
    }
}

TEST_F(AudioTest, WavReaderStopsAtTheEndOfTheFile) {
    WavSpec spec;
    spec.channels = 2;
    // The chunk really holds 101 frames of 4 bytes, 404 in all, and claims 1000404.
    spec.data_size_delta = 1000000; // a chunk that claims far more than the file holds
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(read_wav(make_wav("long.wav", spec, tone(101, 2)), audio, error)) << error;
    EXPECT_EQ(audio.frames(), 101u);

    // 401 bytes hold 100 whole frames of 4 bytes and one byte over, which is dropped.
    spec.data_size_delta = -3; // a chunk cut inside a frame keeps whole frames only
    ASSERT_TRUE(read_wav(make_wav("cut.wav", spec, tone(101, 2)), audio, error)) << error;
    EXPECT_EQ(audio.frames(), 100u);
}

TEST_F(AudioTest, WavReaderRefusesWhatIsNotPcm) {
    // Tag 3 is floating-point data in the WAV format. Each of the three specs departs from a
    // readable file in one field, so a refusal can come only from that field.
    WavSpec float_wav;
    float_wav.tag = 3;
    WavSpec three_channels;
    three_channels.channels = 3;
    WavSpec twelve_bits;
    twelve_bits.bits = 12;
    WavAudio audio;
    std::string error;
    for (const auto& spec : {float_wav, three_channels, twelve_bits}) {
        EXPECT_FALSE(read_wav(make_wav("bad.wav", spec, tone(30, 1)), audio, error));
        EXPECT_FALSE(error.empty());
    }
    write_file(dir_ / "text.wav", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(read_wav((dir_ / "text.wav").string(), audio, error));
    EXPECT_FALSE(read_wav((dir_ / "missing.wav").string(), audio, error));
    auto header_only = wav_bytes(WavSpec{}, {});
    // 12 bytes of RIFF header and 24 of the format chunk make 36, so the format is complete and
    // only the data is absent.
    header_only.resize(36); // ends before the data chunk
    write_file(dir_ / "short.wav", header_only);
    EXPECT_FALSE(read_wav((dir_ / "short.wav").string(), audio, error));
}

// ---- Capture ------------------------------------------------------------------

TEST_F(AudioTest, FakeInputPlaysTheWavInRealTime) {
    // 8820 frames last 200 ms at 44100 a second, long enough to read half and still have the end
    // of the file ahead.
    const auto samples = tone(8820, 1);
    fake_input(make_wav("melody.wav", WavSpec{}, samples));
    ASSERT_EQ(input_device_count(), 1);
    EXPECT_NE(input_device_name(0).find("melody.wav"), std::string::npos);
    EXPECT_EQ(input_device_name(-1), input_device_name(0));

    Capture capture;
    const auto start = Clock::now();
    ASSERT_EQ(capture.open(default_device, 1), ok) << capture.last_error();
    // 4410 frames last 100 ms. The time check below asks for 95, which leaves a little slack for
    // how the device counts its start.
    EXPECT_GE(capture.wait_for_frames(4410, 5000), 4410u);
    // Never faster than the audio itself lasts.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));

    std::vector<std::int16_t> copy(4410);
    ASSERT_EQ(capture.copy_frames(0, copy.data(), copy.size()), copy.size());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), samples.begin()));

    // After the end of the file the input is silent.
    capture.wait_for_frames(9261, 5000);
    std::uint64_t first = 0;
    // The wait went to 9261, which is 8820 + 441, so the newest 441 frames lie wholly past the end
    // of the file.
    std::vector<std::int16_t> newest(441);
    ASSERT_EQ(capture.copy_newest(newest.data(), newest.size(), &first), newest.size());
    EXPECT_GE(first, 8820u);
    EXPECT_TRUE(std::all_of(newest.begin(), newest.end(), [](std::int16_t s) { return s == 0; }));
    capture.close();
    // Closing twice must do no harm.
    capture.close();
    EXPECT_FALSE(capture.is_open());
}

TEST_F(AudioTest, FakeInputKeepsOrMixesTheSides) {
    const auto samples = tone(2205, 2);
    fake_input(make_wav("stereo.wav", WavSpec{44100, 2}, samples));
    Capture capture;
    ASSERT_EQ(capture.open(0, 2), ok);
    capture.wait_for_frames(2205, 5000);
    std::vector<std::int16_t> frames(2 * 2205);
    ASSERT_EQ(capture.copy_frames(0, frames.data(), 2205), 2205u);
    EXPECT_EQ(frames, samples);

    // Opens again without a close in between. The position starts over, so frame 0 is the start of
    // the file once more.
    ASSERT_EQ(capture.open(0, 1), ok);
    capture.wait_for_frames(2205, 5000);
    std::vector<std::int16_t> mono(2205);
    // One channel from a stereo file is the mean of the two sides: 12000 and -6000 give 3000.
    ASSERT_EQ(capture.copy_frames(0, mono.data(), mono.size()), mono.size());
    for (std::size_t f = 0; f < mono.size(); ++f)
        ASSERT_EQ(mono[f], (samples[2 * f] + samples[2 * f + 1]) / 2) << f;
}

TEST_F(AudioTest, RingKeepsOnlyTheNewestFrames) {
    const auto samples = tone(44100, 1);
    fake_input(make_wav("long.wav", WavSpec{}, samples));
    Capture capture;
    // A ring of 0.1 seconds holds 4410 frames at 44100 a second.
    ASSERT_EQ(capture.open(0, 1, 0.1), ok);
    EXPECT_EQ(capture.ring_frames(), 4410u);
    // Three times the length of the ring, so the frames at the start have been written over.
    const std::uint64_t captured = capture.wait_for_frames(13230, 5000);
    ASSERT_GE(captured, 13230u);
    std::vector<std::int16_t> copy(441);
    EXPECT_EQ(capture.copy_frames(0, copy.data(), copy.size()), 0u); // overwritten long ago
    std::uint64_t first = 0;
    ASSERT_EQ(capture.copy_newest(copy.data(), copy.size(), &first), copy.size());
    // Checked before the comparison: past the end of the file the input is silent and there would
    // be no samples to compare with.
    ASSERT_LT(first + copy.size(), samples.size());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), samples.begin() + static_cast<std::ptrdiff_t>(first)));
    EXPECT_EQ(capture.copy_frames(capture.frames_captured() + 10, copy.data(), 1), 0u); // not yet captured
}

TEST_F(AudioTest, LevelIsThePeakOfTheNewestInput) {
    // Half a second of quiet input with a loud sample every 10 ms, then silence.
    std::vector<std::int16_t> samples(22050, 100);
    // 441 frames are 10 ms, so a level taken over at least that long meets a loud sample. They are
    // negative, so the level has to be a magnitude: -20000 must read as 20000.
    for (std::size_t i = 0; i < samples.size(); i += 441)
        samples[i] = -20000;
    fake_input(make_wav("clicks.wav", WavSpec{}, samples));
    Capture capture;
    // Before an open there is no input, and the level is 0.
    EXPECT_EQ(capture.level(), 0);
    ASSERT_EQ(capture.open(0, 1), ok);
    capture.wait_for_frames(4410, 5000);
    EXPECT_EQ(capture.level(), 20000);
    // The last loud sample lies at 21609, so by 26460 it is 4851 frames back, about 110 ms, and
    // must have left the level.
    capture.wait_for_frames(22050 + 4410, 5000); // 100 ms into the silence
    EXPECT_EQ(capture.level(), 0);
}

TEST_F(AudioTest, CaptureOpenFailuresCarryTheirCodes) {
    Capture capture;
    fake_input(make_wav("in.wav", WavSpec{}, tone(100, 1)));
    // The fake input is the only device, so its one valid index is 0.
    EXPECT_EQ(capture.open(1, 1), bad_device_id);
    EXPECT_EQ(capture.open(0, 3), invalid_parameter);
    // A bare number makes the open itself fail with that code; 4 is expected back as `allocated`.
    // The forms with a colon, tested further down, let the open succeed and break the input later.
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "4", 1);
    EXPECT_EQ(capture.open(0, 1), allocated);
    unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL");

    fake_input((dir_ / "missing.wav").string());
    EXPECT_EQ(capture.open(0, 1), no_driver);
    EXPECT_NE(capture.last_error().find("missing.wav"), std::string::npos);
    // The file is readable, but its rate is not the 44100 the capture runs at, so the refusal
    // concerns the format and not the driver.
    fake_input(make_wav("slow.wav", WavSpec{22050}, tone(100, 1)));
    EXPECT_EQ(capture.open(0, 1), bad_format);
    // None of the failed opens may leave the capture open.
    EXPECT_FALSE(capture.is_open());
}

// ---- An input lost while open -----------------------------------------------------

TEST_F(AudioTest, FakeInputBreakIsReadFromItsVariable) {
    using Kind = FakeInputBreak::Kind;
    // The seconds after the colon become frames at 44100 a second: 0.5 gives 22050. Text that is
    // negative, not a number, incomplete or followed by a unit counts as no break at all.
    const struct {
        const char* value;
        Kind kind;
        std::uint64_t after_frames;
    } cases[] = {
        {"fail:4", Kind::fail, 4 * 44100}, {"stall:0.5", Kind::stall, 22050},
        {"stall:0", Kind::stall, 0},       {"4", Kind::none, 0}, // a code refuses the open instead
        {"fail:", Kind::none, 0},          {"fail:-1", Kind::none, 0},
        {"fail:2s", Kind::none, 0},        {"fail:nan", Kind::none, 0},
        {"pause:3", Kind::none, 0},        {"", Kind::none, 0},
    };
    for (const auto& c : cases) {
        setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", c.value, 1);
        const FakeInputBreak stop = fake_input_break();
        EXPECT_EQ(stop.kind, c.kind) << c.value;
        EXPECT_EQ(stop.after_frames, c.after_frames) << c.value;
    }
}

TEST_F(AudioTest, InputThatFailsKeepsWhatItDeliveredAndSaysWhy) {
    const auto samples = tone(44100, 2);
    fake_input(make_wav("in.wav", WavSpec{44100, 2}, samples));
    // 0.1 seconds are 4410 frames; the input delivers those and then fails.
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "fail:0.1", 1);
    // The test never advances this clock, so no time passes on it and a stall cannot be what ends
    // the wait.
    nw::FakeClock clock;
    Capture capture;
    ASSERT_EQ(capture.open(0, 2, 4.0, clock), ok) << capture.last_error();
    // The wait ends with the failure, not with its time limit.
    EXPECT_EQ(capture.wait_for_frames(44100, 20000), 4410u);
    EXPECT_TRUE(capture.failed());
    EXPECT_TRUE(capture.lost());
    EXPECT_FALSE(capture.stalled());
    EXPECT_EQ(capture.loss_result(), no_driver);
    EXPECT_NE(capture.last_error().find("No such device"), std::string::npos) << capture.last_error();
    // The frames that came before the failure must still be readable, both sides of them.
    std::vector<std::int16_t> kept(2 * 4410);
    ASSERT_EQ(capture.copy_frames(0, kept.data(), 4410), 4410u);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), samples.begin()));

    // Failing at once: open succeeds, the first read fails.
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "fail:0", 1);
    // The same capture opens again, so the loss recorded for the first input must not carry over
    // into the result of this open.
    ASSERT_EQ(capture.open(0, 2, 4.0, clock), ok);
    EXPECT_EQ(capture.wait_for_frames(1, 20000), 0u);
    EXPECT_TRUE(capture.lost());
    EXPECT_EQ(capture.loss_result(), no_driver);
}

TEST_F(AudioTest, InputThatDeliversNothingForTwoSecondsOfItsClockIsLost) {
    const auto samples = tone(44100, 1);
    fake_input(make_wav("in.wav", WavSpec{}, samples));
    // The input falls silent after 4410 frames without reporting an error, so only elapsed time
    // can reveal the loss.
    setenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL", "stall:0.1", 1);
    nw::FakeClock clock;
    Capture capture;
    ASSERT_EQ(capture.open(0, 1, 4.0, clock), ok);
    ASSERT_EQ(capture.wait_for_frames(4410, 20000), 4410u);
    // Nothing more comes; only the capture's clock decides when that counts.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(capture.stalled());
    EXPECT_FALSE(capture.lost());
    EXPECT_EQ(capture.loss_result(), ok);
    // The limit is reached at exactly 2000 ms; 1999 was not enough.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(capture.stalled());
    EXPECT_TRUE(capture.lost());
    // A stall and a failure stay apart, although both count as lost and give the same result code.
    EXPECT_FALSE(capture.failed());
    EXPECT_EQ(capture.loss_result(), no_driver);
    EXPECT_NE(capture.last_error().find("nothing for 2 seconds"), std::string::npos) << capture.last_error();
    EXPECT_EQ(capture.frames_captured(), 4410u);
    std::vector<std::int16_t> kept(4410);
    ASSERT_EQ(capture.copy_frames(0, kept.data(), kept.size()), kept.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), samples.begin()));

    // An input that goes on delivering is never lost, however the clock jumps
    // between its frames; nor is one that opened and has had no time yet.
    unsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT_FAIL");
    ASSERT_EQ(capture.open(0, 1, 4.0, clock), ok);
    EXPECT_FALSE(capture.lost());
    clock.advance(std::chrono::seconds(5));
    // The jump of five seconds is followed by new frames before the question is asked, so the time
    // without input starts again from them.
    const std::uint64_t before = capture.frames_captured();
    capture.wait_for_frames(before + 2048, 20000);
    EXPECT_FALSE(capture.lost());
    capture.close();
    // A closed capture has no input that could be stalled.
    EXPECT_FALSE(capture.stalled());
}

TEST_F(AudioTest, AlsaInputsAreNumberedFromTheDefault) {
    // The fake input variable is not set here, so the devices counted are those of ALSA.
    ASSERT_GE(input_device_count(), 1);
    EXPECT_EQ(input_device_names().size(), static_cast<std::size_t>(input_device_count()));
    Capture capture;
    EXPECT_EQ(capture.open(input_device_count() + 3, 1), bad_device_id);
    // A negative index is not a default in general; the default is -1, and -7 is refused.
    EXPECT_EQ(capture.open(-7, 1), bad_device_id);

    // An index that exists can still lead to a PCM that does not open, which is a different code
    // from a bad index.
    setenv("NOTEWRIGHTER_ALSA_INPUT_PCM", "nw_no_such_pcm", 1);
    EXPECT_EQ(capture.open(0, 1), no_driver);
    EXPECT_FALSE(capture.last_error().empty());

    // ALSA's null device delivers silence.
    setenv("NOTEWRIGHTER_ALSA_INPUT_PCM", "null", 1);
    ASSERT_EQ(capture.open(0, 2), ok) << capture.last_error();
    EXPECT_GT(capture.wait_for_frames(1, 2000), 0u);
    EXPECT_EQ(capture.level(), 0);
    capture.close();
}

// ---- Playback -------------------------------------------------------------------

TEST_F(AudioTest, FakeOutputRecordsEverythingPlayedOnce) {
    // One second of stereo, long enough for a pause to fall in the middle.
    const auto samples = tone(44100, 2);
    const std::string in = make_wav("take.wav", WavSpec{44100, 2}, samples);
    const std::string out = (dir_ / "played.wav").string();
    setenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", out.c_str(), 1);
    ASSERT_EQ(output_device_count(), 1);

    Playback playback;
    ASSERT_EQ(playback.open_wav(default_device, in), ok) << playback.last_error();
    EXPECT_EQ(playback.length(), 44100u);
    // Opening leaves the playback paused; nothing sounds before play().
    EXPECT_FALSE(playback.is_playing());
    ASSERT_EQ(playback.play(), ok);
    const auto started = Clock::now() + std::chrono::seconds(5);
    // Waits until something has sounded, so that the pause interrupts a running playback. The
    // deadline keeps a silent device from hanging the test.
    while (playback.position() == 0 && Clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(playback.pause(), ok);
    const std::uint64_t paused_at = playback.position();
    EXPECT_GT(paused_at, 0u);
    EXPECT_LT(paused_at, 44100u);
    // Twice the 20 ms that the playing thread sleeps at most, so a thread that went on feeding
    // after the pause would show in the position.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(playback.position(), paused_at);
    ASSERT_EQ(playback.play(), ok);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (playback.is_playing() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(playback.position(), 44100u);
    // The playback lets go of its output before the file is read back.
    playback.close();

    WavAudio played;
    std::string error;
    ASSERT_TRUE(read_wav(out, played, error)) << error;
    EXPECT_EQ(played.channels, 2);
    EXPECT_EQ(played.samples, samples); // nothing lost or doubled around the pause
}

// A device that sounds each frame as it takes it.  Its next write can be held
// inside the device until the test lets it go; after that it takes a given
// number of writes more and then has no room until the test makes some.
class GatedSink final : public PlaybackSink {
  public:
    // Owned jointly by the test and the sink, because closing the playback destroys the sink and
    // the test reads `sounded` afterwards.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::int16_t> sounded;
        bool hold_next = false;
        bool held = false;
        int room = -1; // writes the device takes (after a held one), -1 without end
    };
    explicit GatedSink(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

    long write(const std::int16_t* frames, std::size_t count, std::string&) override {
        std::unique_lock lock(s_->mutex);
        // The request to hold is used up by one write. `held` tells the test that the playing
        // thread is now inside the device, and the wait frees the mutex so that the test can clear
        // it.
        if (s_->hold_next) {
            s_->hold_next = false;
            s_->held = true;
            s_->changed.notify_all();
            s_->changed.wait(lock, [&] { return !s_->held; });
        } else if (s_->room == 0) {
            return 0;
        } else if (s_->room > 0) {
            --s_->room;
        }
        // A held write still takes its frames and does not use up `room`, so room for 4 lets five
        // chunks through in all.
        s_->sounded.insert(s_->sounded.end(), frames, frames + count);
        return static_cast<long>(count);
    }
    // Nothing is ever waiting in this device, so the position of the playback equals the frames it
    // has handed over.
    std::uint64_t delay() override { return 0; }
    void drop() override {}

  private:
    std::shared_ptr<Shared> s_;
};

TEST_F(AudioTest, PauseWhileTheDeviceWaitsNeitherRepeatsNorSkips) {
    auto shared = std::make_shared<GatedSink::Shared>();
    Playback playback;
    ASSERT_EQ(playback.open(std::make_unique<GatedSink>(shared), 44100, 1), ok);
    constexpr int kCycles = 400;
    // A cycle takes at most five chunks, the held one and four more. 400 cycles need 2000, and
    // four spare ones keep the queue from running dry before the last hold: 2004 chunks, 2052096
    // samples.
    std::vector<std::int16_t> samples(1024 * (5 * kCycles + 4));
    // The values repeat every 30000 samples, which is not a multiple of 1024, so a chunk written
    // twice or left out shifts the sequence visibly.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i % 30000);
    ASSERT_EQ(playback.queue(samples.data(), samples.size()), ok);

    // Each cycle pauses while a write is held inside the device, then resumes.
    // The pause comes as the playback goes on to its next chunk: that chunk is
    // either written before the pause and counted in the position, or not
    // written at all; never written after the pause, to be written again.
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        {
            // Set before play(), while the playback is paused, so the first write after it is the
            // one that is held.
            std::lock_guard lock(shared->mutex);
            shared->hold_next = true;
            shared->room = 4;
        }
        ASSERT_EQ(playback.play(), ok);
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->held; });
        }
        // pause() needs the device lock, which the playing thread keeps while its write is held.
        // It therefore runs on a thread of its own; called from here it would wait for a write
        // that only this thread can release.
        std::thread pauser([&] { playback.pause(); });
        {
            std::lock_guard lock(shared->mutex);
            shared->held = false;
            shared->changed.notify_all();
        }
        pauser.join();
        std::lock_guard lock(shared->mutex);
        // In mono a sample is a frame, so the two counts compare directly. A chunk written but not
        // counted, or counted but not written, makes them differ.
        ASSERT_EQ(playback.position(), shared->sounded.size()) << "cycle " << cycle;
    }
    {
        std::lock_guard lock(shared->mutex);
        // From here on the device has room without end, and the rest of the queue plays out.
        shared->room = -1;
    }
    ASSERT_EQ(playback.play(), ok);
    while (playback.is_playing())
        std::this_thread::yield();
    EXPECT_EQ(playback.position(), samples.size());
    playback.close();
    EXPECT_EQ(shared->sounded, samples);
}

TEST_F(AudioTest, StopAndSeekMoveThePosition) {
    const std::string out = (dir_ / "played.wav").string();
    setenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", out.c_str(), 1);
    Playback playback;
    // Nothing has been opened yet, so there is no sink to play on.
    EXPECT_EQ(playback.play(), invalid_handle);
    ASSERT_EQ(playback.open(0, 22050, 1), ok);
    const auto samples = tone(2205, 1);
    ASSERT_EQ(playback.queue(samples.data(), 2205), ok);
    // Seeking while paused moves the position and does not start the playback.
    ASSERT_EQ(playback.seek(2000), ok);
    EXPECT_EQ(playback.position(), 2000u);
    ASSERT_EQ(playback.play(), ok);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (playback.is_playing() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(playback.position(), 2205u);
    // The position is at the end here; stop() takes it back to the start without closing the
    // device.
    ASSERT_EQ(playback.stop(), ok);
    EXPECT_EQ(playback.position(), 0u);
    EXPECT_EQ(playback.seek(99999), ok);
    EXPECT_EQ(playback.position(), 2205u); // at most the end
    playback.close();

    WavAudio played;
    std::string error;
    ASSERT_TRUE(read_wav(out, played, error)) << error;
    EXPECT_EQ(played.rate, 22050);
    // Only what follows the seek may have sounded: frames 2000 to 2204, 205 of them.
    EXPECT_TRUE(std::equal(played.samples.begin(), played.samples.end(), samples.begin() + 2000));
    EXPECT_EQ(played.samples.size(), 205u);
}

TEST_F(AudioTest, PlaybackOpenFailuresCarryTheirCodes) {
    Playback playback;
    setenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", (dir_ / "o.wav").c_str(), 1);
    // The fake output is the only device, so index 1 does not exist.
    EXPECT_EQ(playback.open(1, 44100, 2), bad_device_id);
    EXPECT_EQ(playback.open(0, 44100, 5), invalid_parameter);
    setenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT_FAIL", "4", 1);
    EXPECT_EQ(playback.open(0, 44100, 2), allocated);
    unsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT_FAIL");
    // The file is opened before a device is chosen, so a missing file gives the code for a bad
    // parameter and not one about the device.
    EXPECT_EQ(playback.open_wav(0, (dir_ / "missing.wav").string()), invalid_parameter);
    EXPECT_FALSE(playback.is_open());

    // Without the fake output the choice falls to ALSA, where the PCM named next cannot be opened.
    unsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
    setenv("NOTEWRIGHTER_ALSA_OUTPUT_PCM", "nw_no_such_pcm", 1);
    EXPECT_EQ(playback.open(0, 44100, 2), no_driver);
}

TEST_F(AudioTest, AlsaNullOutputPlaysToTheEnd) {
    setenv("NOTEWRIGHTER_ALSA_OUTPUT_PCM", "null", 1);
    Playback playback;
    ASSERT_EQ(playback.open_wav(0, make_wav("n.wav", WavSpec{}, tone(4410, 1))), ok) << playback.last_error();
    ASSERT_EQ(playback.play(), ok);
    // The null device does not have to keep real time, so only the end is checked and not how long
    // it took.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (playback.is_playing() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Tells a playback that ended from a loop that ran into its deadline.
    EXPECT_FALSE(playback.is_playing());
    EXPECT_EQ(playback.position(), 4410u);
}

// ---- Playing a file a window at a time ------------------------------------------

namespace {

// A device that holds up to `capacity` frames and sounds them only when the
// test says: pause, stop and seek take back what it holds.
struct HeldDevice {
    std::mutex mutex;
    std::condition_variable changed;
    int channels = 1;
    // Less than three chunks of 1024 frames: after two whole ones only 952 fit, so the playback
    // also meets writes that are taken in part.
    std::size_t capacity = 3000;
    std::vector<std::int16_t> held;
    std::vector<std::int16_t> sounded;

    // The caller holds the mutex. `held` stores samples, so stereo counts two for each frame.
    std::size_t held_frames() const { return held.size() / static_cast<std::size_t>(channels); }
    // Sounds `frames` frames as the playback hands them over; false when it
    // hands over none for 30 s.
    bool sound(std::size_t frames) {
        std::unique_lock lock(mutex);
        while (frames > 0) {
            if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return !held.empty(); }))
                return false;
            // Takes no more than was asked for. What remains in the device is what a following
            // pause, stop or seek has to take back.
            const std::size_t n = std::min(frames, held_frames());
            const auto samples = static_cast<std::ptrdiff_t>(n * static_cast<std::size_t>(channels));
            sounded.insert(sounded.end(), held.begin(), held.begin() + samples);
            held.erase(held.begin(), held.begin() + samples);
            frames -= n;
            // Wakes a write that is waiting for room.
            changed.notify_all();
        }
        return true;
    }
    // Sounds everything until the playback has played out; false when it
    // does not within 30 s.
    bool sound_to_end(const Playback& playback) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                sounded.insert(sounded.end(), held.begin(), held.end());
                held.clear();
                changed.notify_all();
            }
            // Asked with the device mutex free. pause() takes that mutex while it holds the
            // playback's own, and asking from inside the block above would take the two in the
            // opposite order.
            if (!playback.is_playing()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

class HeldSink final : public PlaybackSink {
  public:
    explicit HeldSink(std::shared_ptr<HeldDevice> device) : d_(std::move(device)) {}
    long write(const std::int16_t* frames, std::size_t count, std::string&) override {
        std::unique_lock lock(d_->mutex);
        // The minimum keeps the subtraction from wrapping, should more be held than the capacity.
        const std::size_t room = d_->capacity - std::min(d_->capacity, d_->held_frames());
        if (room == 0) {
            // A full device waits only briefly and then reports no frames taken. The playing
            // thread thus returns to its loop and gives up the device lock, which lets a pause or
            // a seek in.
            d_->changed.wait_for(lock, std::chrono::milliseconds(20));
            return 0;
        }
        const std::size_t take = std::min(count, room);
        d_->held.insert(d_->held.end(), frames, frames + take * static_cast<std::size_t>(d_->channels));
        d_->changed.notify_all();
        return static_cast<long>(take);
    }
    // Counted in frames, the unit in which the playback subtracts it from its position.
    std::uint64_t delay() override {
        std::lock_guard lock(d_->mutex);
        return d_->held_frames();
    }
    void drop() override {
        std::lock_guard lock(d_->mutex);
        d_->held.clear();
    }

  private:
    std::shared_ptr<HeldDevice> d_;
};

// What the test does while the file plays; frames count from the range's start.
struct Step {
    // `frames` is the number to sound for `sound` and the target position for `seek`; the other
    // kinds ignore it.
    enum Kind { sound, pause, play, seek, stop, to_end } kind;
    std::size_t frames = 0;
};

constexpr std::size_t W = Playback::file_window;

struct FilePlayCase {
    const char* what;
    int channels;
    int bits;
    std::size_t frames;                  // of the file
    // An end at or before `first` stands for the end of the file, so 0, 0 asks for all of it.
    std::uint64_t first, end;            // the range asked for
    std::vector<Step> steps;             // after play()
    std::optional<std::size_t> cut = {}; // the file is cut to this many frames before playing
};

} // namespace

TEST_F(AudioTest, PlayingAFileGivesItsFramesInOrderAcrossWindows) {
    using S = Step;
    // With windows of 16384 frames, the pause case stops at 16284 and again at 16484, either side
    // of the first boundary. The range case runs from 8195 to 49152, a length of 40957, so its
    // seek to 32768 leaves 8189 frames to play.
    const std::vector<FilePlayCase> cases = {
        {"straight through three and a half windows", 1, 16, 3 * W + W / 2, 0, 0, {{S::to_end}}},
        {"pauses on either side of window boundaries",
         1,
         16,
         3 * W + W / 2,
         0,
         0,
         {{S::sound, W - 100},
          {S::pause},
          {S::play},
          {S::sound, 200},
          {S::pause},
          {S::play},
          {S::sound, W},
          {S::pause},
          {S::play},
          {S::to_end}}},
        {"seeks forward and back across windows while playing",
         2,
         16,
         3 * W + W / 2,
         0,
         0,
         {{S::sound, 1000},
          {S::seek, 3 * W + 5},
          {S::sound, 300},
          {S::seek, 10},
          {S::sound, W + 7},
          {S::seek, 2 * W - 1},
          {S::to_end}}},
        {"stop goes back to the first window",
         2,
         24,
         2 * W + 300,
         0,
         0,
         {{S::sound, W + 50}, {S::stop}, {S::play}, {S::sound, 100}, {S::stop}, {S::play}, {S::to_end}}},
        {"a range, its positions from its start",
         1,
         32,
         4 * W,
         W / 2 + 3,
         3 * W,
         {{S::sound, W}, {S::pause}, {S::seek, 5}, {S::play}, {S::sound, 10}, {S::seek, 2 * W}, {S::to_end}}},
        {"a range whose end lies past the file plays to the file's end",
         1,
         8,
         2 * W,
         W + 1,
         9 * W,
         {{S::to_end}}},
        {"a file cut before it plays ends where it was cut", 2, 16, 3 * W, 0, 0, {{S::to_end}}, 2 * W + 123},
    };
    for (const FilePlayCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> samples(c.frames * static_cast<std::size_t>(c.channels));
        // 8-bit files keep only the upper byte, so their values are multiples of 256, from -32000
        // to 31744, and survive unchanged. The other sizes use 1 to 30000 and never 0, so silence
        // cannot pass for a sample.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(c.bits == 8 ? (static_cast<int>(i % 250) - 125) * 256
                                                               : static_cast<int>(i % 30000) + 1);
        WavSpec spec;
        spec.channels = c.channels;
        spec.bits = c.bits;
        const std::string path = make_wav("window.wav", spec, samples);
        WavStream file;
        std::string error;
        ASSERT_TRUE(file.open(path, error)) << error;
        auto device = std::make_shared<HeldDevice>();
        device->channels = c.channels;
        Playback playback;
        ASSERT_EQ(playback.open_wav(std::make_unique<HeldSink>(device), std::move(file), c.first, c.end), ok)
            << playback.last_error();
        const std::size_t first = static_cast<std::size_t>(c.first);
        // The same cut as the playback makes: 16385 to 9 windows in a file of two windows ends at
        // 32768 and leaves 16383 frames.
        const std::size_t end = c.end <= c.first ? c.frames : std::min<std::size_t>(c.end, c.frames);
        ASSERT_EQ(playback.length(), end - first);
        std::size_t readable = end;
        if (c.cut) {
            // The file is already open and its length known when it is cut, so the playback finds
            // out only as it reads. 44 is the size of the header that wav_bytes() writes: 12 for
            // RIFF, 24 for the format and 8 for the data chunk. `readable` counts from the start
            // of the file, as `end` does.
            fs::resize_file(path, 44 + *c.cut * static_cast<std::size_t>(c.channels * c.bits / 8));
            readable = *c.cut;
        }

        // What should sound: the range's frames from each position on.
        const auto ch = static_cast<std::size_t>(c.channels);
        std::vector<std::int16_t> expected;
        std::size_t at = 0;
        // Follows the script with a position of its own: each stretch that sounds is added from
        // `at`, which then moves past it. Positions count from the start of the range, so `first`
        // is added to reach the file's samples.
        const auto expect = [&](std::size_t frames) {
            expected.insert(expected.end(), samples.begin() + static_cast<std::ptrdiff_t>((first + at) * ch),
                            samples.begin() + static_cast<std::ptrdiff_t>((first + at + frames) * ch));
            at += frames;
        };
        ASSERT_EQ(playback.play(), ok);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::sound:
                ASSERT_TRUE(device->sound(step.frames));
                expect(step.frames);
                break;
            case Step::pause:
                ASSERT_EQ(playback.pause(), ok);
                // Only sounded frames count, although the device may have held up to 3000 more;
                // the pause has to give those back.
                EXPECT_EQ(playback.position(), at);
                break;
            case Step::play:
                ASSERT_EQ(playback.play(), ok);
                break;
            case Step::seek:
                ASSERT_EQ(playback.seek(step.frames), ok);
                // The target lies inside the range in each case, so it is not cut and the expected
                // position is the target itself.
                at = step.frames;
                EXPECT_EQ(playback.position(), at);
                break;
            case Step::stop:
                ASSERT_EQ(playback.stop(), ok);
                at = 0;
                EXPECT_EQ(playback.position(), 0u);
                break;
            case Step::to_end:
                ASSERT_TRUE(device->sound_to_end(playback));
                // What is left from the last position to the end of the range, or to the place
                // where the file was cut.
                expect(readable - first - at);
                break;
            }
        }
        EXPECT_EQ(playback.position(), readable - first);
        // After a cut the length shrinks to what could be read, and the playback counts as failed
        // although it played out.
        EXPECT_EQ(playback.length(), readable - first);
        EXPECT_EQ(playback.failed(), c.cut.has_value());
        if (c.cut) {
            EXPECT_NE(playback.last_error().find("cannot be read"), std::string::npos);
        }
        playback.close();
        std::lock_guard lock(device->mutex);
        ASSERT_EQ(device->sounded.size(), expected.size());
        // Compares content as well as size: a window read at the wrong place gives the right
        // number of frames with the wrong values.
        EXPECT_TRUE(device->sounded == expected);
    }
}

// A recording of gigabytes opens and plays, seeks included, in a process
// that may map only 1 GB more than it has: the file is read a window at a
// time as it plays, never held whole.
TEST_F(AudioTest, AFileOfGigabytesPlaysUnderAnAddressSpaceLimitFarBelowIt) {
    struct Case {
        const char* what;
        int channels;
        int bits;
        std::uint64_t data_bytes;
        std::optional<std::uint32_t> data_size; // the header's, else the true size
    };
    // The first file has 975000000 frames of 4 bytes, and its size still fits the 32-bit field of
    // the header. The second is too large for that field; its 4500000002 bytes make 1500000000
    // frames of 3 bytes with 2 bytes over, which must not count as a frame.
    const Case cases[] = {
        {"16-bit stereo, 3.9 GB, its size in the header", 2, 16, 3'900'000'000, {}},
        {"24-bit mono, 4.5 GB, data size 0xFFFFFFFF running to the end", 1, 24, 4'500'000'002, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t frame_bytes = static_cast<std::uint64_t>(c.channels * c.bits / 8);
        const std::uint64_t frames = c.data_bytes / frame_bytes;
        // A stretch of marked frames near the end of the file.
        const std::uint64_t mark_at = frames - 100000;
        std::vector<std::int16_t> mark(4000 * static_cast<std::size_t>(c.channels));
        // The values run from 1 and are never 0, so the marked stretch cannot be mistaken for
        // silence.
        for (std::size_t i = 0; i < mark.size(); ++i)
            mark[i] = static_cast<std::int16_t>(i % 20000 + 1);
        const std::string in = (dir_ / "long.wav").string();
        ASSERT_TRUE(nw::wavcases::write_sparse_wav(in, c.channels, c.bits, 44100, c.data_bytes, c.data_size,
                                                   {{mark_at, mark}}));
        const std::string out = (dir_ / "played.wav").string();
        // Set before the child process starts, which inherits it. The memory limit is set inside
        // the child, so it does not bind the tests that follow. The child leaves through _Exit(),
        // which runs no destructors, so it closes the playback itself first.
        setenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", out.c_str(), 1);
        // The child's exit status says which step failed.
        EXPECT_EXIT(
            {
                if (!nw::wavcases::limit_address_space(std::uint64_t{1} << 30)) std::_Exit(10);
                Playback playback;
                if (playback.open_wav(default_device, in) != ok) std::_Exit(11);
                if (playback.length() != frames) std::_Exit(12);
                const auto reaches = [&](std::uint64_t frame) {
                    // The first target, frame 32778, lies in the third window, so the file has
                    // been read at least three times before the seek. The deadline turns a
                    // playback that stands still into an exit code.
                    const auto deadline = Clock::now() + std::chrono::seconds(60);
                    while (playback.position() < frame && Clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    return playback.position() >= frame;
                };
                playback.play();
                if (!reaches(2 * Playback::file_window + 10)) std::_Exit(13);
                playback.seek(mark_at - 100);
                if (!reaches(mark_at + 2000)) std::_Exit(14);
                playback.close();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        // The marked frames sounded after the seek, as the file holds them.
        WavAudio played;
        std::string error;
        ASSERT_TRUE(read_wav(out, played, error)) << error;
        // The child waited for 2000 marked frames to sound; 1900 are looked for, which leaves a
        // margin. They are searched for because how much sounded before the seek differs from run
        // to run.
        const std::vector<std::int16_t> heard(mark.begin(), mark.begin() + 1900 * c.channels);
        EXPECT_NE(std::search(played.samples.begin(), played.samples.end(), heard.begin(), heard.end()),
                  played.samples.end());
        // Removed at once, so the two large files do not exist side by side.
        fs::remove(in);
    }
}
