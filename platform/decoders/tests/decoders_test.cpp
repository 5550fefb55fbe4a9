/*
 * Runs the decoders end to end and judges them by the files they leave behind. Sources are
 * fixtures under kData or are generated on the spot. They go through the mp3towav program, through
 * StreamDecoder (directly or on its worker thread) or through decode_aiff, and the target lies in
 * a TempFolder. A good result is read back with read_wav and measured for layout, length and
 * pitch, or compared byte for byte with a reference WAV. A refused input must give its code and
 * leave no target. Handler tests share flags with the worker, so the worker has to be ended before
 * those locals are read or destroyed.
 */
#include "decoders/aiff_decoder.h"
#include "decoders/pcm_wav_writer.h"
#include "decoders/stream_decoder.h"
#include "test_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace nw::decoders;
using testaudio::mp3towav_path;
using testaudio::run_program;

namespace {

// The build has to define this macro as the fixture folder; file names in the tests are joined to
// it.
const fs::path kData = NW_DECODER_TEST_DATA;

// Header fields plus samples of a decoded file. samples counts single values, not frames, so
// seconds() divides by channels as well as by rate: one second of 44100 Hz stereo is 88200
// entries.
struct Wav {
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<int16_t> samples; // interleaved
    double seconds() const { return rate ? double(samples.size()) / channels / rate : 0; }
};

// A file that cannot be opened gives an empty vector, not an exception, so callers check the size
// before they index.
std::vector<unsigned char> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Little-endian, as WAV stores it: bytes 44 AC 00 00 give 172 * 256 + 68 = 44100. The top byte is
// cast first because it would otherwise be shifted as a signed int, and a value of 128 or more
// would reach the sign bit.
uint32_t u32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Reads the plain 44-byte header our writer makes; anything else fails the test.
Wav read_wav(const fs::path& p) {
    Wav w;
    const auto b = read_bytes(p);
    // The size is tested first and the || stops there, so a short file is never indexed. With 44
    // bytes present, the fixed offsets up to 43 used below all exist.
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
        std::string(b.begin() + 36, b.begin() + 40) != "data") {
        ADD_FAILURE() << p << " is not a plain WAV file";
        return w;
    }
    w.format = u16(&b[20]);
    w.channels = u16(&b[22]);
    w.rate = int(u32(&b[24]));
    w.bits = u16(&b[34]);
    const uint32_t data = u32(&b[40]);
    // The RIFF size leaves out its own 8 leading bytes, hence 36 header bytes plus the data. One
    // second of 22050 Hz mono has 44100 data bytes, a RIFF size of 44136 and a file of 44144
    // bytes.
    EXPECT_EQ(u32(&b[4]), data + 36);
    EXPECT_EQ(size_t(data), b.size() - 44);
    w.samples.resize(data / 2);
    for (size_t i = 0; i < w.samples.size(); ++i)
        w.samples[i] = int16_t(u16(&b[44 + 2 * i]));
    return w;
}

// Frequency of channel 0 from its zero crossings over the middle half.
double tone_frequency(const Wav& w) {
    // The outer quarters are skipped so that silence or padding an encoder adds at the ends does
    // not thin out the count. A tone crosses zero twice per cycle: 22050 mono frames at 440 Hz
    // leave 11025 frames, or 0.5 s, with about 440 crossings, and 440 / 2 / 0.5 gives 440 Hz.
    const size_t frames = w.samples.size() / w.channels;
    const size_t from = frames / 4, to = frames * 3 / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const int a = w.samples[(i - 1) * w.channels], b = w.samples[i * w.channels];
        // Zero counts as positive, so a run such as -5, 0, 5 is one crossing and not two.
        if ((a < 0) != (b < 0)) ++crossings;
    }
    return crossings / 2.0 / (double(to - from) / w.rate);
}

// One channel of a sine, samples in -1..1.
std::vector<double> sine_wave(double frequency, double seconds, int rate) {
    // A fractional sample is cut off: 0.5 s at 44100 Hz gives 22050 values. The peak is 0.5, half
    // of full scale.
    std::vector<double> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5 * std::sin(2 * M_PI * frequency * double(i) / rate);
    return samples;
}

// A fresh folder for one test, removed with its contents when the object goes out of scope, also
// when an ASSERT leaves the test early. Declare it before a decoder that writes into it, since the
// later object is destroyed first. Pass it by reference: a copy would delete the same folder when
// it dies.
class TempFolder {
  public:
    TempFolder() {
        std::string templ = (fs::temp_directory_path() / "nwdecXXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the folder, so it needs the
        // string's own writable buffer.
        path_ = mkdtemp(templ.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A missing or empty file gives an empty string, which then fails the checks for "DONE" and
// "ERROR: ".
std::string first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// A sound and what its WAV should measure. expect_tone does not look at file, so for generated
// sounds it is just a label.
struct Fixture {
    const char* file;
    int rate;
    int channels;
    double seconds;
    double frequency;
};

void expect_tone(const Wav& w, const Fixture& f) {
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.rate, f.rate);
    EXPECT_EQ(w.channels, f.channels);
    // Encoders add a little padding at the ends.
    EXPECT_NEAR(w.seconds(), f.seconds, 0.1 * f.seconds);
    // Two percent is 8.8 Hz at 440 and 13.2 Hz at 660. The shortest clip measured, 0.25 s, is
    // counted over its middle 0.125 s, where one crossing more or less moves the result by 4 Hz,
    // so the rounding of the count stays inside the limit.
    EXPECT_NEAR(tone_frequency(w), f.frequency, 0.02 * f.frequency);
}

} // namespace

TEST(Mp3ToWav, DecodesFixturesAndReportsDone) {
    for (const Fixture f : {Fixture{"tone440_22050_mono.mp3", 22050, 1, 1.0, 440},
                            Fixture{"tone660_44100_stereo.mp3", 44100, 2, 0.5, 660}}) {
        SCOPED_TRACE(f.file);
        // The folder is made anew for each fixture, because the count of its entries at the end of
        // the loop must not include files of the round before.
        TempFolder tmp;
        // The blanks and the tilde have to reach the program as part of one argument and be taken
        // literally.
        const auto out = tmp / "dir with blanks ~temp.wav";
        const auto status = tmp / "~stat.txt";
        ASSERT_EQ(run_program({mp3towav_path(), (kData / f.file).string(), out.string(), status.string()}),
                  0);
        EXPECT_EQ(first_line(status), "DONE");
        expect_tone(read_wav(out), f);
        // Only the target and the status file remain: no temporary status names.
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);
    }
}

TEST(Mp3ToWav, FailureWritesErrorLineAndNoTarget) {
    TempFolder tmp;
    const auto bogus = tmp / "not an mp3.mp3";
    std::ofstream(bogus) << "this is text, not audio\n";
    // Both sources take the same way out: one exists but holds no audio, the other cannot be
    // opened at all.
    for (const fs::path& source : {bogus, tmp / "missing.mp3"}) {
        SCOPED_TRACE(source);
        const auto out = tmp / "~temp.wav";
        const auto status = tmp / "~stat.txt";
        EXPECT_NE(run_program({mp3towav_path(), source.string(), out.string(), status.string()}), 0);
        // rfind with position 0 can match at the very start and nowhere else, which makes it a
        // "starts with" test. The line itself is printed on failure because its wording after the
        // prefix is left open.
        EXPECT_EQ(first_line(status).rfind("ERROR: ", 0), 0u) << first_line(status);
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(Mp3ToWav, WrongArgumentCountIsAUsageError) {
    // Wrong use has an exit code of its own, 2, apart from the 0 and 1 that a decode may end with.
    EXPECT_EQ(run_program({mp3towav_path(), "only-one"}), 2);
}

TEST(Mp3ToWav, OneFileAsTwoOfTheArgumentsIsRefusedAndKept) {
    TempFolder tmp;
    const auto mp3 = tmp / "song.mp3";
    // The test works on a copy, since a program that failed it would overwrite its source.
    fs::copy_file(kData / "tone440_22050_mono.mp3", mp3);
    // The folder must exist for "sub/.." to resolve; the second target then names the same file
    // with a different string, so comparing the path texts would not catch it.
    fs::create_directory(tmp / "sub");
    const auto status = tmp / "~stat.txt";
    // Opening the source for writing would cut it short, so its size is enough to tell that it was
    // left alone.
    const auto before = fs::file_size(mp3);
    // The same file, also when its path is spelt another way.
    for (const fs::path& target : {mp3, tmp / "sub" / ".." / "song.mp3"}) {
        SCOPED_TRACE(target);
        EXPECT_NE(run_program({mp3towav_path(), mp3.string(), target.string(), status.string()}), 0);
        EXPECT_EQ(first_line(status).rfind("ERROR: ", 0), 0u) << first_line(status);
        EXPECT_EQ(fs::file_size(mp3), before);
    }
    // The status file must not replace the source either.
    EXPECT_NE(run_program({mp3towav_path(), mp3.string(), (tmp / "out.wav").string(), mp3.string()}), 0);
    // No status line is looked for in this run: the status path is the song itself, and writing
    // "ERROR: " there would destroy what has to be kept.
    EXPECT_EQ(fs::file_size(mp3), before);
    EXPECT_FALSE(fs::exists(tmp / "out.wav"));
}

// Damaged copies of the MP3 and AIFF fixtures, made the way a fuzzer makes
// them (bytes and 32-bit words overwritten, mostly in the headers, and
// truncation), from a fixed sequence: each decode ends with its verdict.
TEST(DamagedInput, MutatedMp3AndAiffFilesAreDecodedOrRefused) {
    TempFolder tmp;
    unsigned state = 2024;
    // A linear congruential generator: unsigned arithmetic wraps at 32 bits by definition, so the
    // sequence is the same on each run. The low 8 bits are dropped because they repeat after short
    // periods. below must not be 0.
    auto next = [&state](std::size_t below) {
        state = state * 1103515245u + 12345u;
        return static_cast<std::size_t>((state >> 8) % below);
    };
    // Takes its bytes by value, so the original stays whole for the next round.
    auto mutate = [&](std::vector<char> bytes) {
        // One to four changes are made. The size test is repeated before each one because an
        // earlier cut may have left too little to change.
        for (std::size_t change = 0, changes = 1 + next(4); change < changes && bytes.size() > 8; ++change) {
            // Three picks in four fall within the first 128 bytes, the rest anywhere. Keeping at
            // below size - 4 means a whole word fits behind it: with 100 bytes, at is 95 at most
            // and the word covers 95 to 98.
            const std::size_t at =
                next(4) ? next(std::min<std::size_t>(bytes.size() - 4, 128)) : next(bytes.size() - 4);
            switch (next(3)) {
            case 0:
                bytes[at] = static_cast<char>(next(256));
                break;
            case 1:
                // Each byte becomes FF or 00 by its own draw, so a length field hit by this can
                // turn into 0, the largest value or a negative one.
                for (int i = 0; i < 4; ++i)
                    bytes[at + static_cast<std::size_t>(i)] = next(2) ? '\xff' : '\0';
                break;
            default:
                // This always shortens the file, since at + 4 is at most size - 1. It can leave as
                // few as 4 bytes, and then the loop ends.
                bytes.resize(at + 4);
                break;
            }
        }
        return bytes;
    };
    // Hides the function of the same name inside this test: mutate and ofstream::write work on
    // char, not unsigned char.
    auto read_bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto status = tmp / "~stat.txt";
    for (const char* fixture : {"tone440_22050_mono.mp3", "tone660_44100_stereo.mp3",
                                "tone440_22050_mono_16.aiff", "tone660_44100_stereo_8.aiff"}) {
        const std::vector<char> original = read_bytes(kData / fixture);
        const bool mp3 = std::string(fixture).find(".mp3") != std::string::npos;
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE(std::string(fixture) + " round " + std::to_string(round));
            const auto source = tmp / (mp3 ? "damaged.mp3" : "damaged.aiff");
            // The generator runs on through all rounds and fixtures, so no round starts from the
            // same state by design. Adding a fixture or a draw changes the damage of everything
            // after it.
            const std::vector<char> damaged = mutate(original);
            // The stream is a temporary and closes at the end of this statement, so all bytes are
            // in the file before the decoder opens it.
            std::ofstream(source, std::ios::binary)
                .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
            const auto out = tmp / "~temp.wav";
            if (mp3) {
                const int exit_code =
                    run_program({mp3towav_path(), source.string(), out.string(), status.string()});
                // Damage may or may not spoil the sound, so success and failure both pass; a usage
                // error or any other ending does not.
                EXPECT_TRUE(exit_code == 0 || exit_code == 1) << exit_code;
                const std::string line = first_line(status);
                EXPECT_TRUE(line == "DONE" || line.rfind("ERROR: ", 0) == 0) << line;
            } else {
                // The result is not examined, because either verdict can be right for random
                // damage. What counts is that the call returns.
                decode_aiff(source.string(), out.string());
            }
            // Removing a file that is not there is no error, so this serves both outcomes.
            fs::remove(out);
        }
    }
}

TEST(StreamDecoder, DecodesWmaAndAacFixtures) {
    for (const Fixture f : {Fixture{"tone440_22050_mono.wma", 22050, 1, 1.0, 440},
                            Fixture{"tone440_22050_mono.aac", 22050, 1, 1.0, 440}}) {
        SCOPED_TRACE(f.file);
        TempFolder tmp;
        StreamDecoder d;
        d.set_input_file((kData / f.file).string());
        d.set_output_file((tmp / "~temp.wav").string());
        // decode_now gives its result as a return value, so no handler or waiting is needed here;
        // ASSERT keeps a failed decode from being measured.
        ASSERT_EQ(d.decode_now(), 0);
        expect_tone(read_wav(tmp / "~temp.wav"), f);
    }
}

TEST(StreamDecoder, DecodesAacInTheMp4ContainersFfmpegWrites) {
    // AAC usually lives in an MP4 container (.m4a, .mp4), not in a bare ADTS stream.
    for (const char* name : {"tone.m4a", "tone.mp4"}) {
        SCOPED_TRACE(name);
        TempFolder tmp;
        const fs::path source = tmp / name;
        ASSERT_EQ(testaudio::write_aac_mp4(source.string(), sine_wave(440, 1.0, 44100), 44100), "");
        const auto bytes = read_bytes(source);
        // The slice below reads bytes 4 to 7, where an MP4 file has the type of its first box
        // after a 4-byte size. Checking it shows that the decoder is really given a container and
        // not a bare stream.
        ASSERT_GT(bytes.size(), 12u);
        ASSERT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "ftyp") << "an MP4 container";
        StreamDecoder d;
        d.set_input_file(source.string());
        d.set_output_file((tmp / "~temp.wav").string());
        ASSERT_EQ(d.decode_now(), 0);
        expect_tone(read_wav(tmp / "~temp.wav"), Fixture{name, 44100, 1, 1.0, 440});
    }
}

TEST(StreamDecoder, WorkerReportsProgressEndingAtExactly100) {
    TempFolder tmp;
    StreamDecoder d;
    // The handlers run on the worker while the test thread waits, hence the lock around the vector
    // and the atomic flags.
    std::mutex m;
    std::vector<double> reports;
    std::atomic<int> errors{0};
    std::atomic<bool> finished{false};
    d.set_input_file((kData / "tone440_22050_mono.wma").string());
    d.set_output_file((tmp / "~temp.wav").string());
    d.set_progress_handler([&](double p) {
        std::lock_guard lock(m);
        reports.push_back(p);
        // An exact comparison on purpose: a last report of 99.99 would leave finished unset and
        // fail the test.
        if (p == 100.0) finished = true;
    });
    // An error also ends the wait, so a failed decode is reported at once and not after the full
    // time limit; errors tells the two endings apart.
    d.set_error_handler([&](int) {
        ++errors;
        finished = true;
    });
    d.start();
    // Waits at most 500 times 10 ms, or 5 seconds, so a worker that never finishes becomes a
    // failure and not a hang.
    for (int i = 0; i < 500 && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The worker must be over before the reports are read without the lock. It must also be over
    // before an ASSERT can leave the test, because the captured locals were declared after d and
    // are destroyed before it.
    d.stop();
    ASSERT_TRUE(finished);
    EXPECT_EQ(errors, 0);
    ASSERT_FALSE(reports.empty());
    // Reports start at 0, end at 100 and may repeat a value but not go back. The file is checked
    // last, to show that stop() after the end keeps a finished WAV.
    EXPECT_EQ(reports.front(), 0.0);
    EXPECT_EQ(reports.back(), 100.0);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1], reports[i]);
    EXPECT_TRUE(fs::exists(tmp / "~temp.wav"));
}

TEST(StreamDecoder, InvalidInputsGiveTheirErrorCodes) {
    TempFolder tmp;
    const auto text = tmp / "text.wma";
    std::ofstream(text) << "definitely not audio";
    struct Case {
        fs::path input;
        int code;
    };
    // A missing file gets the same code as one that is not audio, unlike decode_aiff, which has a
    // separate code for a file it cannot read.
    for (const auto& c :
         {Case{text, kStreamErrorNotValid}, Case{tmp / "missing.aac", kStreamErrorNotValid}}) {
        SCOPED_TRACE(c.input);
        StreamDecoder d;
        // 0 stands for "no error yet" and ends the wait once it changes; a decode that reports
        // nothing for 3 seconds fails the comparison below.
        std::atomic<int> code{0};
        d.set_input_file(c.input.string());
        d.set_output_file((tmp / "~temp.wav").string());
        d.set_error_handler([&](int e) { code = e; });
        d.start();
        for (int i = 0; i < 300 && code == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Ending the worker first makes the check for a leftover target final: nothing can create
        // or remove the file after it.
        d.stop();
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(fs::exists(tmp / "~temp.wav"));
    }
}

TEST(StreamDecoder, StopRemovesUnfinishedOutputAndIsSafeToRepeat) {
    TempFolder tmp;
    StreamDecoder d;
    d.stop(); // nothing running
    d.set_input_file((kData / "tone440_22050_mono.aac").string());
    d.set_output_file((tmp / "~temp.wav").string());
    // Declared after d, so it is destroyed first; the handler must not run by then, which the
    // stop() calls below see to.
    std::atomic<bool> done{false};
    d.set_progress_handler([&](double p) {
        if (p == 100.0) done = true;
    });
    // stop() follows at once, so how far the decode gets differs from run to run. The checks
    // accept both endings and use done to choose which one to expect.
    d.start();
    d.stop();
    d.stop();
    // Either it was stopped before finishing (no file) or it had finished (whole file).
    if (!done)
        EXPECT_FALSE(fs::exists(tmp / "~temp.wav"));
    else
        EXPECT_EQ(read_wav(tmp / "~temp.wav").rate, 22050);
}

TEST(StreamDecoder, ChannelCountChangingMidStreamKeepsTheFirstLayout) {
    struct Case {
        const char* file;
        int channels;
        double first_frequency; // of the first part, which sets the WAV's layout
    };
    for (const Case c : {Case{"tone440_mono_then_660_stereo_22050.aac", 1, 440},
                         Case{"tone660_stereo_then_440_mono_22050.aac", 2, 660}}) {
        SCOPED_TRACE(c.file);
        TempFolder tmp;
        StreamDecoder d;
        d.set_input_file((kData / c.file).string());
        d.set_output_file((tmp / "~temp.wav").string());
        ASSERT_EQ(d.decode_now(), 0);
        Wav w = read_wav(tmp / "~temp.wav");
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.rate, 22050);
        // Fatal, because the channel count is used below to cut the samples and to split them into
        // frames.
        ASSERT_EQ(w.channels, c.channels);
        // Both parts are there: one second of the mono tone and half a second of the stereo one.
        EXPECT_NEAR(w.seconds(), 1.5, 0.15);
        // Keeps the first 90 percent of the first part: 19845 mono frames, or 9922 stereo frames
        // which are 19844 samples. Without the cut, the middle half of the 1.5 s would run from
        // about 0.375 to 1.125 s and mix both tones.
        const double first_seconds = c.channels == 1 ? 1.0 : 0.5;
        w.samples.resize(static_cast<size_t>(first_seconds * 22050 * 0.9) * size_t(w.channels));
        EXPECT_NEAR(tone_frequency(w), c.first_frequency, 0.02 * c.first_frequency);
    }
}

// Damaged compressed files: every outcome is a whole WAV or an error code with no
// WAV left behind, never a crash (the sanitizer build runs this too).
TEST(StreamDecoder, SurvivesTruncatedAndCorruptedFiles) {
    TempFolder tmp;
    std::uint32_t seed = 12345;
    // The same kind of fixed sequence as in the MP3 and AIFF test. It runs on across files, so
    // every variant depends on the number of draws made before it.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int cases = 0;
    for (const char* file :
         {"tone440_22050_mono.aac", "tone440_22050_mono.wma", "tone440_mono_then_660_stereo_22050.aac",
          "tone660_stereo_then_440_mono_22050.aac"}) {
        const auto original = read_bytes(kData / file);
        ASSERT_FALSE(original.empty());
        for (int variant = 0; variant < 24; ++variant) {
            auto bytes = original;
            // Variants 0 to 5 keep one eighth to six eighths of the file, so the cut falls at
            // different depths in the stream.
            if (variant < 6) {
                bytes.resize(bytes.size() * size_t(variant + 1) / 8); // cut short
            } else {
                // Flip a few bytes, more of them in later variants, sparing the first
                // bytes in half of them so that the file is still taken for audio.
                const size_t from = variant % 2 ? 0 : std::min<size_t>(64, bytes.size());
                // Variant 6 gets 2 flips and variant 23 gets 7. The odd variants may also hit the
                // header; the even ones start behind the first 64 bytes.
                for (int k = 0; k < variant / 3; ++k) {
                    const size_t at = from + next() % (bytes.size() - from);
                    // The mask lies between 1 and 255 and is never 0, so each flip really alters
                    // its byte.
                    bytes[at] = static_cast<unsigned char>(bytes[at] ^ (1u + next() % 255u));
                }
            }
            const auto input = tmp / (std::to_string(variant) + "-" + file);
            std::ofstream(input, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            const auto output = tmp / "~temp.wav";
            SCOPED_TRACE(input);
            StreamDecoder d;
            d.set_input_file(input.string());
            d.set_output_file(output.string());
            const int code = d.decode_now();
            if (code == 0) {
                const Wav w = read_wav(output);
                EXPECT_EQ(w.format, 1);
                // Damage can alter the layout that the stream announces, so either channel count
                // is accepted; read_wav still insists that the header agrees with the file's
                // length.
                EXPECT_TRUE(w.channels == 1 || w.channels == 2);
            } else {
                EXPECT_TRUE(code == kStreamErrorUnknown || code == kStreamErrorNotValid ||
                            code == kStreamErrorMissingCodec || code == kStreamErrorProtected)
                    << code;
                EXPECT_FALSE(fs::exists(output));
            }
            // A leftover WAV would make the next failing variant look as if it had written one.
            fs::remove(output);
            fs::remove(input);
            ++cases;
        }
    }
    // 4 files with 24 variants each; the count shows that no file was skipped.
    EXPECT_EQ(cases, 96);
}

// A handler that stops the decode asks for the end; the owner still waits for
// the worker, so nothing runs on after the decoder is gone.
TEST(StreamDecoder, StopFromAHandlerLeavesTheWorkerForTheOwnerToEnd) {
    TempFolder tmp;
    std::atomic<bool> worker_ended{false};
    // Tells when a thread is really over. An object with thread storage is destroyed as its thread
    // exits, so the destructor sets the flag then and not when the handler returns.
    struct EndMark {
        std::atomic<bool>* flag = nullptr;
        ~EndMark() {
            if (flag) *flag = true;
        }
    };
    std::atomic<bool> stopped_in_handler{false};
    std::atomic<int> errors{0};
    auto d = std::make_unique<StreamDecoder>();
    // The handler uses this plain pointer because reset() empties the unique_ptr before it deletes
    // the decoder, while the handler may still be running.
    StreamDecoder* raw = d.get();
    d->set_input_file((kData / "tone440_22050_mono.wma").string());
    d->set_output_file((tmp / "~temp.wav").string());
    d->set_progress_handler([&, raw](double) {
        // One mark for each thread, created on the first report. It starts without a flag and is
        // pointed at worker_ended here.
        static thread_local EndMark mark;
        mark.flag = &worker_ended;
        // exchange lets the first report through and turns later ones away, so the stop is asked
        // for once.
        if (stopped_in_handler.exchange(true)) return;
        raw->stop();
        raw->start(); // refused on the worker: the decode just ends
        // Give a decoder that let its worker go time to be destroyed meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    d->set_error_handler([&](int) { ++errors; });
    d->start();
    // Once this flag is seen, the handler is about to stop the decode or is in its 50 ms sleep, so
    // the reset() below destroys the decoder while its worker is still busy.
    while (!stopped_in_handler)
        std::this_thread::yield();
    d.reset();
    // Holds if destroying the decoder waited for the thread's exit. A worker that was merely let
    // go would still be asleep here and the flag unset.
    EXPECT_TRUE(worker_ended);
    EXPECT_EQ(errors, 0); // a stopped decode reports nothing
    EXPECT_FALSE(fs::exists(tmp / "~temp.wav"));
}

TEST(AiffDecoder, DecodesSixteenAndSignedEightBitFiles) {
    TempFolder tmp;
    const Fixture f16{"tone440_22050_mono_16.aiff", 22050, 1, 0.5, 440};
    ASSERT_EQ(decode_aiff((kData / f16.file).string(), (tmp / "a.wav").string()), kAiffOk);
    expect_tone(read_wav(tmp / "a.wav"), f16);

    const Fixture f8{"tone660_44100_stereo_8.aiff", 44100, 2, 0.25, 660};
    ASSERT_EQ(decode_aiff((kData / f8.file).string(), (tmp / "b.wav").string()), kAiffOk);
    const Wav w = read_wav(tmp / "b.wav");
    expect_tone(w, f8);
    // Signed 8-bit samples keep their sign: a half-scale sine centred on zero, not shifted by 128.
    double sum = 0;
    // The largest distance from zero in either direction, since a wrong sign or offset shows on
    // one side first.
    int peak = 0;
    for (int16_t s : w.samples) {
        sum += s;
        peak = std::max(peak, std::abs(int(s)));
    }
    // Taking signed bytes for unsigned ones would move the mean by 128 * 256 = 32768, far beyond
    // this limit of 200.
    EXPECT_NEAR(sum / double(w.samples.size()), 0.0, 200.0);
    // Half scale in 8 bits is 64, which becomes 64 * 256 = 16384 in 16 bits. The tolerance of 1024
    // is four 8-bit steps.
    EXPECT_NEAR(peak, 16384, 1024);
}

TEST(AiffDecoder, FailuresGiveTheirCodesAndLeaveNoTarget) {
    TempFolder tmp;
    const auto text = tmp / "text.aiff";
    std::ofstream(text) << "not an aiff file at all";
    // Names of things that are not files: a FIFO is refused, not waited on.
    fs::create_directory(tmp / "folder.aiff");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a decoder that simply opened its source would hang the test.
    ASSERT_EQ(mkfifo((tmp / "fifo.aiff").c_str(), 0600), 0);
    struct Case {
        fs::path source;
        fs::path target;
        int16_t code;
    };
    // Three kinds of failure: a source that cannot be found, a source that exists but is no AIFF
    // file, and a good source whose target folder is missing. In the last one the source is valid,
    // so the code must come from the target.
    const Case cases[] = {
        {tmp / "missing.aiff", tmp / "t.wav", kAiffCannotRead},
        {text, tmp / "t.wav", kAiffNotValid},
        {kData / "tone440_22050_mono.wma", tmp / "t.wav", kAiffNotValid},
        {kData / "tone440_22050_mono_16.aiff", tmp / "no such folder" / "t.wav", kAiffCannotCreateWave},
        {tmp / "folder.aiff", tmp / "t.wav", kAiffNotValid},
        {tmp / "fifo.aiff", tmp / "t.wav", kAiffNotValid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(decode_aiff(c.source.string(), c.target.string()), c.code);
        EXPECT_FALSE(fs::exists(c.target));
    }
}

TEST(AiffDecoder, FloatingPointAifcIsRefusedForItsSampleKindNotItsWidth) {
    struct Case {
        const char* name;
        testaudio::SndFormat format;
        const char* compression; // the AIFF-C compression type libsndfile writes
    };
    const Case cases[] = {{"float32.aifc", testaudio::SndFormat::FloatAifc, "FL32"},
                          {"float64.aifc", testaudio::SndFormat::DoubleAifc, "FL64"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const fs::path source = tmp / c.name;
        ASSERT_EQ(testaudio::write_sndfile(source.string(), sine_wave(440, 0.5, 44100), 44100, c.format), "");
        const auto bytes = read_bytes(source);
        const std::string text(bytes.begin(), bytes.end());
        // These two checks are about the test's own input: if the library wrote another form or
        // compression type, the refusal below would prove nothing about floating point.
        ASSERT_EQ(text.substr(8, 4), "AIFC");
        ASSERT_NE(text.find(c.compression), std::string::npos) << "compression type " << c.compression;
        EXPECT_EQ(decode_aiff(source.string(), (tmp / "t.wav").string()), kAiffFloatSamples);
        EXPECT_FALSE(fs::exists(tmp / "t.wav"));
    }
    // 32-bit integer samples of the same file are still read.
    TempFolder tmp;
    // As wide as the refused float32 file and made from the same sine, so its success shows that
    // the refusal was not about 32 bits.
    ASSERT_EQ(testaudio::write_sndfile((tmp / "int32.aiff").string(), sine_wave(440, 0.5, 44100), 44100,
                                       testaudio::SndFormat::Int32Aiff),
              "");
    ASSERT_EQ(decode_aiff((tmp / "int32.aiff").string(), (tmp / "t.wav").string()), kAiffOk);
    expect_tone(read_wav(tmp / "t.wav"), Fixture{"int32.aiff", 44100, 1, 0.5, 440});
}

namespace {

// AIFF and AIFF-C files built chunk by chunk, so that a test says exactly what
// each file holds and where.
std::string big_endian(std::uint64_t value, int bytes) {
    // Highest byte first: 22050 in 2 bytes gives 56 22. Bits above the asked width are dropped,
    // which also suits negative samples: -2 cast to 64 bits gives FF FE in 2 bytes.
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string iff_chunk(const std::string& id, const std::string& data) {
    // id must be 4 characters long. The length field counts the data without the pad byte that
    // brings an odd chunk to an even size: "odd" is stored with length 3 and takes 12 bytes in
    // all.
    std::string out = id + big_endian(data.size(), 4) + data;
    if (data.size() % 2) out += '\0';
    return out;
}

std::string form(const std::string& type, const std::vector<std::string>& chunks) {
    std::string body = type;
    for (const std::string& chunk : chunks)
        body += chunk;
    // The FORM size counts the type and the chunks but not the 8 bytes before them.
    return "FORM" + big_endian(body.size(), 4) + body;
}

// A chunk that says nothing about the sound, holding `length` bytes of text: a
// COMT chunk holds them as comments of at most 60,000 bytes each.
std::string text_chunk(const std::string& id, std::size_t length) {
    if (id != "COMT") return iff_chunk(id, std::string(length, 'a'));
    std::string comments;
    std::uint64_t count = 0;
    // Each comment has 8 bytes of its own header and a 16-bit text length, so long text has to be
    // split. 70001 bytes become two comments, 60000 and 10001 plus a pad byte, and a chunk of
    // 70020 data bytes. The count == 0 test gives one empty comment when length is 0.
    for (std::size_t left = length; left > 0 || count == 0; ++count) {
        const std::size_t text = std::min<std::size_t>(left, 60000);
        comments += big_endian(0, 4) + big_endian(0, 2) + big_endian(text, 2) + std::string(text, 'a');
        if (text % 2) comments += '\0';
        left -= text;
    }
    return iff_chunk(id, big_endian(count, 2) + comments);
}

// bits must be a multiple of 8 and at most 32, because samples are written as bits / 8 whole bytes
// cut from a 32-bit value.
struct AiffKind {
    const char* name;
    int channels;
    int bits;
    const char* compression; // "" for plain AIFF, else the AIFF-C compression type
};

constexpr int kAiffRate = 22050;
constexpr int kAiffFrames = 5000;

// The sound chunks of a short plucked note (a decaying tone with harmonics) of this kind.
std::vector<std::string> aiff_sound_chunks(const AiffKind& kind) {
    // The compression type decides how samples are written: "sowt" reverses their bytes, "fl32"
    // stores the float itself, and the others are big-endian integers.
    const bool aifc = kind.compression[0] != '\0';
    const bool little_endian = std::string(kind.compression) == "sowt";
    const bool floating = std::string(kind.compression) == "fl32";
    // The rate as an 80-bit extended float: a whole number below 2^31.
    int exponent = 0;
    // Finds the highest set bit. 22050 lies between 2^14 and 2^15, so exponent is 14, stored with
    // its bias as 16397. Shifting the rate left by 63 - 14 = 49 puts that bit at the top of the
    // mantissa, where this format keeps it explicitly.
    while ((kAiffRate >> (exponent + 1)) != 0)
        ++exponent;
    // Channels, frame count, sample width and rate, 18 bytes together. The frame count is thus 10
    // bytes into the finished chunk, an offset the streamed-file test relies on when it clears it.
    std::string comm = big_endian(std::uint64_t(kind.channels), 2) + big_endian(kAiffFrames, 4) +
                       big_endian(std::uint64_t(kind.bits), 2) +
                       big_endian(16383u + std::uint64_t(exponent), 2) +
                       big_endian(std::uint64_t(kAiffRate) << (63 - exponent), 8);
    if (aifc) comm += std::string(kind.compression) + std::string("\0\0", 2); // an empty compression name
    std::string sound = big_endian(0, 4) + big_endian(0, 4);                  // offset, block size
    for (int frame = 0; frame < kAiffFrames; ++frame) {
        const double t = double(frame) / kAiffRate;
        for (int channel = 0; channel < kind.channels; ++channel) {
            // Four harmonics of 330 Hz. Their weights add up to about 0.95, so the sum cannot pass
            // full scale. Adding the channel number to the phase makes the channels differ, so a
            // swap or a mix of them would change the WAV.
            double v = 0;
            for (int harmonic = 1; harmonic <= 4; ++harmonic)
                v += std::sin(2 * M_PI * 330 * harmonic * t + channel) / (harmonic * 2.2);
            v *= std::exp(-4 * t);
            if (floating) {
                const float f = static_cast<float>(v);
                std::uint32_t word;
                // Copies the float's bit pattern into an integer, so that it can be written byte
                // by byte in a fixed order on any machine.
                std::memcpy(&word, &f, 4);
                sound += big_endian(word, 4);
                continue;
            }
            // Scaled to just under 2^31 and then shifted down to the wanted width, keeping the
            // sign. For 0.5 in 16 bits, 1073741500 >> 16 gives 16383.
            const auto full = static_cast<std::int64_t>(std::lround(v * 2147483000.0));
            const auto sample = static_cast<std::uint64_t>(full >> (32 - kind.bits));
            std::string bytes = big_endian(sample, kind.bits / 8);
            if (little_endian) bytes.assign(bytes.rbegin(), bytes.rend());
            sound += bytes;
        }
    }
    // Callers depend on this order: COMM and SSND are the last two entries, and a third entry in
    // front of them is present for AIFF-C alone.
    std::vector<std::string> chunks;
    if (aifc) chunks.push_back(iff_chunk("FVER", big_endian(0xA2805140u, 4)));
    chunks.push_back(iff_chunk("COMM", comm));
    chunks.push_back(iff_chunk("SSND", sound));
    return chunks;
}

std::string aiff_form_type(const AiffKind& kind) {
    return kind.compression[0] ? "AIFC" : "AIFF";
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The WAV decode_aiff makes of a file, or its result code when it fails.
struct Decoded {
    // wav stays empty unless the code is kAiffOk, so two refused files compare equal in it and the
    // code has to be compared as well.
    int16_t code;
    std::vector<unsigned char> wav;
};

Decoded decode_to_bytes(const fs::path& source, const TempFolder& tmp) {
    const fs::path target = tmp / "decoded.wav";
    // The name is used again by each call; an old WAV left here could pass for the result of this
    // decode.
    fs::remove(target);
    Decoded d{decode_aiff(source.string(), target.string()), {}};
    if (d.code == kAiffOk) d.wav = read_bytes(target);
    EXPECT_TRUE(d.code == kAiffOk || !fs::exists(target)) << "a failed decode leaves its target";
    fs::remove(target);
    return d;
}

} // namespace

// Text and application chunks say nothing about the sound: whatever their
// length and place, a file decodes to the WAV of the same file without them.
TEST(AiffDecoder, TextChunksOfAnyLengthGiveTheWaveOfTheFileWithoutThem) {
    TempFolder tmp;
    // The last kind is one the decoder refuses, to show that added text does not change a refusal
    // either.
    const AiffKind kinds[] = {
        {"16-bit stereo AIFF", 2, 16, ""},
        {"8-bit mono AIFF", 1, 8, ""},
        {"24-bit mono AIFF", 1, 24, ""},
        {"32-bit stereo AIFF", 2, 32, ""},
        {"16-bit mono AIFF-C NONE", 1, 16, "NONE"},
        {"16-bit stereo AIFF-C sowt", 2, 16, "sowt"},
        {"32-bit float AIFF-C", 1, 32, "fl32"},
    };
    // Before COMM still means after FVER in an AIFF-C file; the mixed file further down puts
    // chunks in front of FVER too.
    enum Place { kBeforeComm, kAfterComm, kAfterSound };
    for (const AiffKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::vector<std::string> sound = aiff_sound_chunks(kind);
        write_file(tmp / "plain.aiff", form(aiff_form_type(kind), sound));
        const Decoded plain = decode_to_bytes(tmp / "plain.aiff", tmp);
        const bool floating = std::string(kind.compression) == "fl32";
        ASSERT_EQ(plain.code, floating ? kAiffFloatSamples : kAiffOk);
        if (!floating) {
            // The WAV has 2 bytes per sample whatever the source width: 20044 bytes for stereo and
            // 10044 for mono. Fatal, since the header fields are read next.
            ASSERT_EQ(plain.wav.size(), 44u + std::size_t(kAiffFrames) * std::size_t(kind.channels) * 2u);
            EXPECT_EQ(u16(&plain.wav[22]), kind.channels);
            EXPECT_EQ(u32(&plain.wav[24]), std::uint32_t(kAiffRate));
        }
        // Text chunks, comments and application data.
        for (const char* marker : {"ANNO", "NAME", "AUTH", "(c) ", "COMT", "APPL"}) {
            // 5 and 8191 are odd and bring a pad byte with them, and 8191 and 8192 lie on the two
            // sides of a round size. The megabyte makes a COMT chunk of 18 comments.
            for (const std::size_t length : {std::size_t{5}, std::size_t{8191}, std::size_t{8192},
                                             std::size_t{9000}, std::size_t{1} << 20}) {
                for (const Place place : {kBeforeComm, kAfterComm, kAfterSound}) {
                    SCOPED_TRACE(std::string(marker) + " of " + std::to_string(length) + " bytes at place " +
                                 std::to_string(place));
                    std::vector<std::string> chunks = sound;
                    // Counted from the end, so it finds COMM with or without an FVER chunk in
                    // front. Both iterators belong to this round's copy and must not be used after
                    // the insert.
                    const auto comm = chunks.end() - 2;
                    const auto at = place == kBeforeComm  ? comm
                                    : place == kAfterComm ? comm + 1
                                                          : chunks.end();
                    chunks.insert(at, text_chunk(marker, length));
                    write_file(tmp / "text.aiff", form(aiff_form_type(kind), chunks));
                    const Decoded with_text = decode_to_bytes(tmp / "text.aiff", tmp);
                    EXPECT_EQ(with_text.code, plain.code);
                    EXPECT_TRUE(with_text.wav == plain.wav) << "not the plain file's WAV";
                }
            }
        }
        // Every kind at once, long and short, around the sound chunks.
        std::vector<std::string> chunks = sound;
        // Odd and even lengths are mixed here, so a walk that lost count of a pad byte would miss
        // the chunks that follow.
        chunks.insert(chunks.begin(), {iff_chunk("NAME", std::string(9000, 'n')), iff_chunk("AUTH", "me"),
                                       iff_chunk("APPL", "odd"), text_chunk("COMT", 70001),
                                       iff_chunk("ANNO", std::string(20001, 'a'))});
        chunks.push_back(iff_chunk("(c) ", std::string(100000, 'c')));
        chunks.push_back(iff_chunk("ANNO", std::string(8191, 'a')));
        write_file(tmp / "texts.aiff", form(aiff_form_type(kind), chunks));
        const Decoded with_texts = decode_to_bytes(tmp / "texts.aiff", tmp);
        EXPECT_EQ(with_texts.code, plain.code);
        EXPECT_TRUE(with_texts.wav == plain.wav) << "not the plain file's WAV";
    }
}

// What is not a whole AIFF file stays "Not a valid AIFF file.", long text or not.
TEST(AiffDecoder, FilesThatAreNotAiffStayRefusedWithOrWithoutLongText) {
    TempFolder tmp;
    const AiffKind kind{"16-bit mono AIFF", 1, 16, ""};
    const std::vector<std::string> sound = aiff_sound_chunks(kind);
    const std::string long_text = iff_chunk("ANNO", std::string(9000, 'a'));
    std::vector<std::string> many_chunks;
    // Small whole chunks of 12 bytes each, harmless by themselves; their number is what matters.
    for (int i = 0; i < 1100; ++i)
        many_chunks.push_back(iff_chunk("APPL", "abcd"));
    many_chunks.push_back(long_text);
    many_chunks.insert(many_chunks.end(), sound.begin(), sound.end());
    // Built whole and then cut, so its FORM size still promises the full length. What stays is the
    // 12-byte start, the 8-byte chunk header and 3992 bytes of text.
    std::string cut = form("AIFF", {long_text, sound[0], sound[1]});
    cut.resize(12 + 4000); // inside the text chunk
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A plain AIFF has no FVER, so sound[0] is COMM and sound[1] is SSND. Most entries lack one
    // thing or have one thing wrong. The last holds whole COMM and SSND chunks, so its refusal
    // comes from what stands before them.
    const Case cases[] = {
        {"only a long text chunk", form("AIFF", {long_text})},
        {"no sound chunk", form("AIFF", {long_text, sound[0]})},
        {"no COMM chunk", form("AIFF", {long_text, sound[1]})},
        {"cut inside its text chunk", cut},
        {"a text chunk longer than the file", form("AIFF", {"ANNO" + big_endian(0xFFFFFFF0u, 4), sound[0]})},
        {"another IFF form", form("8SVX", {long_text, sound[0], sound[1]})},
        {"a RIFF form", "RIFF" + form("WAVE", {long_text}).substr(4)},
        {"text", std::string(20000, 't')},
        {"empty", ""},
        // The chunk walk is bounded: past it, the file is shown as it stands.
        {"a long text chunk after 1100 others", form("AIFF", many_chunks)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(tmp / "bad.aiff", c.bytes);
        EXPECT_EQ(decode_to_bytes(tmp / "bad.aiff", tmp).code, kAiffNotValid);
    }
}

// A file written to a pipe cannot go back to fill in its sizes: ffmpeg leaves
// the FORM size, the sound chunk's size and the frame count at 0, and other
// writers give the sound chunk a size past the file's end. Everything after
// the sound chunk's header is its audio, whatever its bytes spell: such a
// file decodes to the WAV of the same audio in a file with true sizes, also
// where 8 bytes of the audio read as the header of a chunk the decoder leaves
// out (a long text chunk, an odd application chunk).
TEST(AiffDecoder, AStreamedFileDecodesWholeWhateverItsAudioSpells) {
    TempFolder tmp;
    // Kinds that decode successfully, since each result is compared with the WAV of a file with
    // true sizes.
    const AiffKind kinds[] = {
        {"16-bit stereo AIFF", 2, 16, ""},
        {"8-bit mono AIFF", 1, 8, ""},
        {"24-bit mono AIFF", 1, 24, ""},
        {"16-bit stereo AIFF-C sowt", 2, 16, "sowt"},
    };
    // 8 bytes of audio that read as a chunk header.
    struct Pattern {
        const char* id;
        std::uint32_t length;
    };
    // Lengths are odd and even, short and long, so that a walk misled by them would land at
    // different places in the audio.
    const Pattern patterns[] = {{"ANNO", 4096}, {"ANNO", 4700}, {"COMT", 4100}, {"NAME", 8192},
                                {"APPL", 4097}, {"APPL", 3},    {"APPL", 4501}};
    enum Sizes { kAsFfmpegPipes, kFormAndSoundZero, kSoundZero, kSoundPastTheEnd, kAllOnes };
    const std::pair<Sizes, const char*> sizes[] = {
        {kAsFfmpegPipes, "FORM, frame count and SSND sizes 0"},
        {kFormAndSoundZero, "FORM and SSND sizes 0"},
        {kSoundZero, "SSND size 0"},
        {kSoundPastTheEnd, "SSND size past the end"},
        {kAllOnes, "FORM and SSND sizes 0xFFFFFFFF"},
    };
    for (const AiffKind& kind : kinds) {
        const std::vector<std::string> sound = aiff_sound_chunks(kind);
        // The first 12 bytes are FORM, its size and its type; FVER follows if there are three
        // chunks. In a plain AIFF, COMM is at 12 and takes 26 bytes, so SSND is at 38 and the
        // audio starts at 54.
        const std::size_t comm_at = 12 + (sound.size() == 3 ? sound[0].size() : 0);
        const std::size_t sound_at = comm_at + sound[sound.size() - 2].size();
        for (const Pattern& pattern : patterns) {
            // Where the chunk walk would read a header in the audio: its first
            // bytes, or after a first "chunk" of 998 bytes that the audio spells.
            for (const std::size_t into : {std::size_t{0}, std::size_t{1006}}) {
                std::string file = form(aiff_form_type(kind), sound);
                const std::size_t audio_at = sound_at + 16; // after the header, offset and block size
                // Keeps both replacements inside the audio, so the file's length and its true
                // sizes do not change.
                ASSERT_GT(file.size(), audio_at + into + 8);
                // Makes the first 8 audio bytes read as a chunk of 998 bytes. A walk that took
                // audio for chunks would step over 8 + 998 = 1006 bytes and meet the pattern
                // exactly there.
                if (into > 0)
                    file.replace(audio_at, 8, std::string("\x01\x02\x03\x04", 4) + big_endian(998, 4));
                file.replace(audio_at + into, 8, std::string(pattern.id, 4) + big_endian(pattern.length, 4));
                write_file(tmp / "whole.aiff", file);
                // The reference has the pattern in its audio too, so the streamed copies differ
                // from it in their size fields alone.
                const Decoded whole = decode_to_bytes(tmp / "whole.aiff", tmp);
                ASSERT_EQ(whole.code, kAiffOk);
                ASSERT_EQ(whole.wav.size(), 44u + std::size_t(kAiffFrames) * std::size_t(kind.channels) * 2u);
                for (const auto& [size, what] : sizes) {
                    SCOPED_TRACE(std::string(kind.name) + ", " + what + ", \"" + pattern.id + "\" of " +
                                 std::to_string(pattern.length) + " bytes " + std::to_string(into) +
                                 " bytes into the audio");
                    // Each variant starts from a new copy, so the values set for one do not carry
                    // over to the next.
                    std::string streamed = file;
                    // The SSND size without its own 8-byte header: 20008 for 16-bit stereo, that
                    // is 20000 audio bytes plus the offset and block size.
                    const std::size_t true_sound = file.size() - sound_at - 8;
                    const auto set = [&streamed](std::size_t at, std::uint32_t value) {
                        streamed.replace(at, 4, big_endian(value, 4));
                    };
                    // The first three cases build on each other by falling through: the piped form
                    // clears the frame count, the FORM size and the SSND size, the second form the
                    // last two, and the third the SSND size alone.
                    switch (size) {
                    case kAsFfmpegPipes:
                        set(comm_at + 10, 0); // the frame count
                        [[fallthrough]];
                    case kFormAndSoundZero:
                        set(4, 0);
                        [[fallthrough]];
                    case kSoundZero:
                        set(sound_at + 4, 0);
                        break;
                    // Both sizes go 100000 bytes too far, so FORM and SSND still agree with each
                    // other and just the file's real end contradicts them.
                    case kSoundPastTheEnd:
                        set(sound_at + 4, std::uint32_t(true_sound + 100000));
                        set(4, std::uint32_t(file.size() - 8 + 100000));
                        break;
                    case kAllOnes:
                        set(sound_at + 4, 0xFFFFFFFFu);
                        set(4, 0xFFFFFFFFu);
                        break;
                    }
                    write_file(tmp / "streamed.aiff", streamed);
                    const Decoded decoded = decode_to_bytes(tmp / "streamed.aiff", tmp);
                    EXPECT_EQ(decoded.code, kAiffOk);
                    EXPECT_EQ(decoded.wav.size(), whole.wav.size());
                    EXPECT_TRUE(decoded.wav == whole.wav) << "not the WAV of the file with true sizes";
                }
            }
        }
    }
}

// A file's full name, however long the system lets it be, reads as a short one does.
TEST(AiffDecoder, FullNamesUpToTheSystemsLimitAreRead) {
    TempFolder tmp;
    const AiffKind kind{"16-bit stereo AIFF", 2, 16, ""};
    const std::string bytes = form("AIFF", aiff_sound_chunks(kind));
    write_file(tmp / "short.aiff", bytes);
    const Decoded reference = decode_to_bytes(tmp / "short.aiff", tmp);
    ASSERT_EQ(reference.code, kAiffOk);
    // Lengths on both sides of 1024, and up to 4095, the longest path Linux takes, as its limit of
    // 4096 includes the closing null.
    for (const std::size_t length :
         {std::size_t{1023}, std::size_t{1024}, std::size_t{2000}, std::size_t{4095}}) {
        SCOPED_TRACE(length);
        std::string folder = (tmp / "long").string();
        // Each step adds 201 characters, as one file name may not exceed 255 bytes on common file
        // systems. The loop leaves between 50 and 250 characters for the slash and the last name,
        // so that name fits as well.
        while (length - folder.size() > 250)
            folder += "/" + std::string(200, 'd');
        fs::create_directories(folder);
        // The 1 is the slash and the 5 is ".aiff"; the rest is filled up so that the full name has
        // exactly the wanted length.
        const fs::path source = folder + "/" + std::string(length - folder.size() - 1 - 5, 'f') + ".aiff";
        ASSERT_EQ(source.string().size(), length);
        write_file(source, bytes);
        // The target keeps its short name, so the length of the source's name is the one thing
        // under test.
        const Decoded decoded = decode_to_bytes(source, tmp);
        EXPECT_EQ(decoded.code, kAiffOk);
        EXPECT_TRUE(decoded.wav == reference.wav) << "not the short name's WAV";
        // The next length builds its folders under the same name again.
        fs::remove_all(tmp / "long");
    }
}

TEST(PcmWavWriter, UnclosedFileIsRemoved) {
    TempFolder tmp;
    {
        // The inner block ends the writer's life before the file is looked for: its destructor has
        // to remove the file, because close was not called.
        PcmWavWriter w;
        ASSERT_TRUE(w.open((tmp / "x.wav").string(), 8000, 1));
        const int16_t s[4] = {1, 2, 3, 4};
        ASSERT_TRUE(w.write(s, 4));
    }
    EXPECT_FALSE(fs::exists(tmp / "x.wav"));
    PcmWavWriter w;
    // Three channels are refused at open, while the same rate with one channel was accepted above.
    EXPECT_FALSE(w.open((tmp / "x.wav").string(), 8000, 3));
}
