// Audio file input: finding the samples of a WAV file, decoding every sample
// layout and stereo mode, windows at the edges of the data, the gains, the
// block peak and the attack search.
#include "audio_input.h"

#include "config.h"
#include "driver.h"
#include "engine_runner.h"
#include "engine_state.h"
#include "midi_reader.h"
#include "request_writer.h"
#include "wav_writer.h"

#include "platform/audio/tests/wav_header_cases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nw::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using nw::testsupport::PassEnded;
using nw::testsupport::TempFolder;
using nw::testsupport::write_bytes;

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
Bytes tag(const char* t) {
    return Bytes(t, t + 4);
}
Bytes le32(std::uint32_t v) {
    Bytes b(4);
    put32(b, 0, v);
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes chunk(const char* t, const Bytes& body) {
    return cat({tag(t), le32(static_cast<std::uint32_t>(body.size())), body});
}
Bytes fmt_body(int format_tag, int channels, int rate, int bits) {
    Bytes b(16, 0);
    put16(b, 0, format_tag);
    put16(b, 2, channels);
    put32(b, 4, rate);
    put32(b, 8, rate * channels * bits / 8);
    put16(b, 12, channels * bits / 8);
    put16(b, 14, bits);
    return b;
}
// RIFF/WAVE around the chunks, with the RIFF size the chunks give.
Bytes riff(const Bytes& chunks) {
    return cat({tag("RIFF"), le32(static_cast<std::uint32_t>(chunks.size() + 4)), tag("WAVE"), chunks});
}

class AudioInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nw::testsupport::prepare_engine_run(folder.file("status.txt"));
        cfg.AudioFile = folder.file("audio.wav");
        cfg.InputThreshold = 32767; // no gain unless a test asks for it
        input_gain = 1;
        reset_peak_history();
    }
    void TearDown() override { close_audio_file(); }

    std::pair<int, int> header_ending(int& result) {
        try {
            result = read_wav_header();
        } catch (const PassEnded& e) {
            return {e.code, e.detail};
        }
        return {0, 0};
    }

    // Describes the audio for reading windows of `window` frames.
    void layout(int channels, int bits, int window) {
        cfg.Tracks = channels;
        cfg.BitsPerSample = bits;
        cfg.frame_bytes = channels * bits / 8;
        cfg.window_samples = window;
        cfg.window_bytes = window * cfg.frame_bytes;
        cfg.peak_bytes = cfg.window_bytes;
    }

    TempFolder folder;
};

TEST_F(AudioInputTest, HeaderFindsTheSamples) {
    const Bytes samples(6000, 0);
    const Bytes canonical = riff(cat({chunk("fmt ", fmt_body(1, 2, 22050, 16)), chunk("data", samples)}));
    Bytes long_riff = canonical;
    put32(long_riff, 4, 1000000); // a size larger than the file
    Bytes short_riff = canonical;
    put32(short_riff, 4, 100);
    const Bytes listed = riff(cat(
        {chunk("LIST", Bytes(30, 'l')), chunk("fmt ", fmt_body(1, 1, 8000, 24)), chunk("data", samples)}));
    // "fmt " at 4110: its fields lie beyond the first bytes read, the walk reads them from the file.
    const Bytes fmt_late = riff(cat(
        {chunk("JUNK", Bytes(4090, 0)), chunk("fmt ", fmt_body(1, 1, 8000, 16)), chunk("data", samples)}));
    // "fmt " at 4108, "data" at 4132, just past the first bytes read.
    const Bytes data_late = riff(cat(
        {chunk("JUNK", Bytes(4088, 0)), chunk("fmt ", fmt_body(1, 1, 8000, 16)), chunk("data", samples)}));
    // Three stray bytes break the walk at once, and the search finds no "fmt " in the first bytes.
    Bytes stray_then_late = riff(cat(
        {chunk("JUNK", Bytes(5000, 0)), chunk("fmt ", fmt_body(1, 1, 8000, 16)), chunk("data", samples)}));
    stray_then_late.insert(stray_then_late.begin() + 12, {'x', 'y', 'z'});
    // The walk breaks, and the search finds a "fmt " the file ends inside of.
    Bytes fmt_cut(4132, 0);
    std::memcpy(fmt_cut.data(), "RIFF\0\0\0\0WAVExyz", 15);
    std::memcpy(fmt_cut.data() + 4120, "fmt \x10\0\0\0\x01\0\x01\0", 12);

    struct Case {
        const char* what;
        Bytes file;
        std::pair<int, int> report;
        int result;
        int channels = 0, rate = 0, bits = 0;
        std::int64_t data_offset = 0, data_bytes = 0;
    };
    const std::int64_t n = static_cast<std::int64_t>(canonical.size());
    const Case cases[] = {
        // The first 24 bytes of samples are skipped and the data ends 82 bytes before the file.
        {"canonical header", canonical, {0, 0}, 1, 2, 22050, 16, 68, n - 82 - 68},
        // The RIFF size plays no part: the data chunk's size bounds the samples.
        {"RIFF size beyond the file", long_riff, {0, 0}, 1, 2, 22050, 16, 68, n - 82 - 68},
        {"RIFF size before the data", short_riff, {0, 0}, 1, 2, 22050, 16, 68, n - 82 - 68},
        {"chunk before fmt", listed, {0, 0}, 1, 1, 8000, 24, 74 + 32, n + 38 - 82 - 106},
        {"raw samples", Bytes(5000, 7), {0, 0}, 0, 0, 0, 0, 0, 5000},
        {"short WAV", riff(chunk("data", Bytes(100, 0))), {2, 16}, -1},
        {"short raw file", Bytes(4131, 7), {2, 16}, -1},
        {"no fmt chunk", riff(chunk("data", samples)), {4, 43}, -1},
        {"fmt after 4 KB of JUNK", fmt_late, {0, 0}, 1, 1, 8000, 16, 4134 + 32, 4142 + 6000 - 82 - 4166},
        {"data just past the first bytes read",
         data_late,
         {0, 0},
         1,
         1,
         8000,
         16,
         4164,
         4140 + 6000 - 82 - 4164},
        {"walk broken, no fmt in the first bytes", stray_then_late, {4, 43}, -1},
        {"walk broken, the file ends inside the fmt found", fmt_cut, {4, 43}, -1},
        {"floating-point samples",
         riff(cat({chunk("fmt ", fmt_body(3, 1, 8000, 32)), chunk("data", samples)})),
         {4, 17},
         -1},
        {"no data chunk",
         riff(cat({chunk("fmt ", fmt_body(1, 1, 8000, 16)), chunk("junk", samples)})),
         {4, 18},
         -1},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Extensible formats: PCM ones read as format tag 1, the others refused as not PCM.
    for (const auto& f : nw::wavcases::extensible_cases(48000)) {
        const Bytes file = riff(cat({chunk("fmt ", f.body), chunk("data", samples)}));
        const auto size = static_cast<std::int64_t>(file.size());
        if (f.pcm)
            all.push_back({f.what, file, {0, 0}, 1, f.channels, 48000, f.bits, 12 + 48 + 32, size - 82 - 92});
        else
            all.push_back({f.what, file, {4, 17}, -1});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.what);
        nw::testsupport::prepare_engine_run(folder.file("status.txt"));
        cfg.AudioFile = folder.file("audio.wav");
        write_bytes(cfg.AudioFile, c.file);
        int result = -1;
        EXPECT_EQ(header_ending(result), c.report);
        EXPECT_EQ(result, c.result);
        if (c.report.first != 0) continue;
        EXPECT_EQ(cfg.data_offset, c.data_offset);
        EXPECT_EQ(cfg.data_bytes, c.data_bytes);
        if (c.result == 1) {
            EXPECT_EQ(cfg.Tracks, c.channels);
            EXPECT_EQ(cfg.Rate, c.rate);
            EXPECT_EQ(cfg.BitsPerSample, c.bits);
        }
        close_audio_file();
    }
    cfg.AudioFile = folder.file("none.wav");
    int result = -1;
    EXPECT_EQ(header_ending(result), std::make_pair(3, 15));
}

// Headers as streaming, interrupted and tagging writers leave them: the
// samples found are those of the file with the correct header.
TEST_F(AudioInputTest, EveryHeaderGivesTheSamplesOfTheCorrectFile) {
    Bytes samples(6000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Bytes format = fmt_body(1, 1, 8000, 16);
    for (const auto& c : nw::wavcases::header_cases(samples.size())) {
        SCOPED_TRACE(c.what);
        nw::testsupport::prepare_engine_run(folder.file("status.txt"));
        cfg.AudioFile = folder.file("audio.wav");
        write_bytes(cfg.AudioFile, nw::wavcases::wav_file(c, format, samples));
        int result = -1;
        if (c.refused) {
            EXPECT_EQ(header_ending(result), std::make_pair(4, 18));
            continue;
        }
        const std::pair<int, int> ending = header_ending(result);
        EXPECT_EQ(ending, std::make_pair(0, 0));
        if (ending.first != 0) continue;
        EXPECT_EQ(result, 1);
        // The first 24 bytes of the samples are skipped and the last 82 left out.
        const auto data = static_cast<std::int64_t>(nw::wavcases::data_tag_offset(c, format));
        EXPECT_EQ(cfg.data_offset, data + 32);
        EXPECT_EQ(cfg.data_bytes, static_cast<std::int64_t>(samples.size()) + (c.odd ? 1 : 0) - 24 - 82);
        close_audio_file();
    }
}

// A short scale of tones with harmonics under every header, converted by the
// engine program: the notes of the correct file, or a clear refusal, never
// an empty file reported as a success.
TEST(WavHeaderConversion, EveryHeaderGivesTheNotesOfTheCorrectFile) {
    namespace ts = nw::testsupport;
    constexpr int rate = 44100;
    const std::vector<int> scale = {60, 62, 64, 65, 67, 69, 71, 72};
    ts::Signal signal = ts::silence(0.25 + 0.5 * static_cast<double>(scale.size()) + 0.5, rate);
    // Each note 0.45 s with harmonics 2, 3 and 4, a 5 ms attack and a decay.
    for (std::size_t i = 0; i < scale.size(); ++i) {
        const double f = ts::note_frequency(scale[i]);
        const auto start = static_cast<std::size_t>((0.25 + 0.5 * static_cast<double>(i)) * rate);
        for (std::size_t j = 0; j < static_cast<std::size_t>(0.45 * rate); ++j) {
            const double t = static_cast<double>(j) / rate;
            const double envelope = std::min(1.0, t / 0.005) * std::exp(-1.5 * t);
            double v = 0;
            const double weights[] = {1.0, 0.6, 0.36, 0.22};
            for (int h = 0; h < 4; ++h)
                v += weights[h] * std::sin(2 * M_PI * f * (h + 1) * t);
            signal[start + j] += 0.25 * envelope * v;
        }
    }
    const Bytes samples = ts::pcm_bytes({signal}, 16);
    const Bytes format = fmt_body(1, 1, rate, 16);

    ts::TempFolder folder;
    const std::string wav = folder.file("take.wav");
    const std::string midi = folder.file("take.mid");
    // Converts the file; the final progress, the notes switched on and the MIDI file's bytes.
    struct Converted {
        double progress = 0;
        std::vector<int> notes;
        Bytes midi;
    };
    const auto convert = [&](const Bytes& file) {
        Converted out;
        write_bytes(wav, file);
        std::remove(midi.c_str());
        const std::string request = folder.file("request.npr");
        // Tempo detection on: an empty take would end the run with a timing error.
        ts::RequestWriter::basic(wav, midi).set("PitchMode", 1).set("TempoDetect", 1).write(request);
        const ts::EngineRun run = ts::run_engine(folder, request);
        ts::StatusFields status;
        EXPECT_TRUE(ts::parse_status_line(run.status_line, status)) << run.status_line;
        out.progress = status.progress;
        if (out.progress != 100000.0) return out;
        const ts::MidiParse parsed = ts::read_midi_file(midi);
        EXPECT_TRUE(parsed.ok) << parsed.error;
        if (!parsed.ok || parsed.file.tracks.empty()) return out;
        for (const ts::NoteEvent& e : ts::note_events(parsed.file.tracks[0]))
            if (e.on) out.notes.push_back(e.note);
        out.midi = ts::read_file_bytes(midi);
        return out;
    };
    std::vector<int> correct_notes;
    Bytes correct_midi;
    for (const auto& c : nw::wavcases::header_cases(samples.size())) {
        SCOPED_TRACE(c.what);
        const Converted run = convert(nw::wavcases::wav_file(c, format, samples));
        if (c.refused) {
            EXPECT_DOUBLE_EQ(run.progress, -4.018);
            continue;
        }
        EXPECT_EQ(run.progress, 100000.0);
        if (run.progress != 100000.0) continue;
        if (correct_notes.empty()) {
            ASSERT_EQ(run.notes, scale) << "the correct file";
            correct_notes = run.notes;
            correct_midi = run.midi;
            continue;
        }
        EXPECT_EQ(run.notes, correct_notes);
        // The same samples give the same file; an odd size adds half a sample.
        if (!c.odd) {
            EXPECT_EQ(run.midi, correct_midi);
        }
    }

    // Extensible formats: PCM gives the MIDI bytes of the same samples under
    // format tag 1, in every size and channel count; other sub-formats and
    // cut extensions are refused as not PCM.
    const nw::wavcases::HeaderCase plain{"plain", {}, {}, {}, {}};
    ts::Signal right = signal;
    for (double& v : right)
        v *= 0.5;
    for (const auto& f : nw::wavcases::extensible_cases(rate)) {
        SCOPED_TRACE(f.what);
        const Bytes pcm =
            f.channels == 1 ? ts::pcm_bytes({signal}, f.bits) : ts::pcm_bytes({signal, right}, f.bits);
        const Converted extensible = convert(nw::wavcases::wav_file(plain, f.body, pcm));
        if (!f.pcm) {
            EXPECT_DOUBLE_EQ(extensible.progress, -4.017);
            continue;
        }
        const Converted tag1 =
            convert(nw::wavcases::wav_file(plain, nw::wavcases::pcm_format(f.channels, rate, f.bits), pcm));
        ASSERT_EQ(tag1.progress, 100000.0);
        EXPECT_EQ(tag1.notes, scale);
        EXPECT_EQ(extensible.progress, 100000.0);
        EXPECT_EQ(extensible.midi, tag1.midi);
    }
}

TEST_F(AudioInputTest, EverySampleLayoutAndStereoMode) {
    struct Case {
        const char* what;
        int channels, bits;
        Bytes frame;
        int stereo_mode, pan, side, difference;
        int sample;
    };
    const Case cases[] = {
        {"8-bit 0", 1, 8, {0x00}, 0, 50, 0, 0, -32768},
        {"8-bit 255", 1, 8, {0xFF}, 0, 50, 0, 0, 32512},
        {"8-bit middle", 1, 8, {0x80}, 0, 50, 0, 0, 0},
        {"16-bit", 1, 16, {0x34, 0x12}, 0, 50, 0, 0, 0x1234},
        {"16-bit negative", 1, 16, {0xFF, 0xFF}, 0, 50, 0, 0, -1},
        {"24-bit upper bytes", 1, 24, {0x11, 0x22, 0x33}, 0, 50, 0, 0, 0x3322},
        {"24-bit negative", 1, 24, {0xFF, 0x00, 0x80}, 0, 50, 0, 0, -32768},
        {"32-bit upper bytes", 1, 32, {0x11, 0x22, 0x33, 0x44}, 0, 50, 0, 0, 0x4433},
        // L = 1000, R = -1000.
        {"mix centred", 2, 16, {0xE8, 0x03, 0x18, 0xFC}, 0, 50, 0, 0, 0},
        {"remove centred", 2, 16, {0xE8, 0x03, 0x18, 0xFC}, 3, 50, 0, 0, 1000},
        {"isolate, first reading", 2, 16, {0xE8, 0x03, 0x18, 0xFC}, 2, 50, 0, 0, 0},
        {"isolate, difference reading", 2, 16, {0xE8, 0x03, 0x18, 0xFC}, 2, 50, 0, 1, 1000},
        {"mix panned left", 2, 16, {0xE8, 0x03, 0x18, 0xFC}, 0, 0, 0, 0, 1000},
        {"remove panned left", 2, 16, {0xE8, 0x03, 0x18, 0xFC}, 3, 0, 0, 0, 1000},
        {"mix panned right", 2, 16, {0xE8, 0x03, 0x18, 0xFC}, 0, 100, 0, 0, -1000},
        {"split left", 2, 16, {0xE8, 0x03, 0x18, 0xFC}, 1, 50, 0, 0, 1000},
        {"split right", 2, 16, {0xE8, 0x03, 0x18, 0xFC}, 1, 50, 1, 0, -1000},
        // Divisions truncate toward zero: (50 x 0 + 50 x -3) / 100.
        {"8-bit stereo mix truncates", 2, 8, {0x7F, 0x80}, 0, 50, 0, 0, -128},
        {"24-bit stereo mix truncates", 2, 24, {0x00, 0xFD, 0xFF, 0x00, 0x00, 0x00}, 0, 50, 0, 0, -1},
        {"32-bit stereo quarter pan", 2, 32, {0, 0, 0x64, 0, 0, 0, 0xC8, 0}, 0, 25, 0, 0, 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes raw;
        while (raw.size() < 4800)
            raw.insert(raw.end(), c.frame.begin(), c.frame.end());
        write_bytes(cfg.AudioFile, raw);
        ASSERT_EQ(read_wav_header(), 0);
        layout(c.channels, c.bits, 4);
        cfg.StereoMode = c.stereo_mode;
        cfg.StereoPan = c.pan;
        current_side = c.side;
        difference_reading = c.difference;
        const int peak = read_audio_frame(0);
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(sample_window[i], c.sample) << i;
        EXPECT_EQ(peak, std::abs(c.sample));
        close_audio_file();
    }
    current_side = 0;
    difference_reading = 0;
}

// A 16-bit mono WAV whose sample n (counted from the first sample of the
// data chunk) has the value n + 1; the reader's data starts 12 samples in.
class RampTest : public AudioInputTest {
  protected:
    void SetUp() override {
        AudioInputTest::SetUp();
        Bytes samples;
        for (int n = 0; n < 3000; ++n) {
            samples.push_back(static_cast<std::uint8_t>((n + 1) & 0xFF));
            samples.push_back(static_cast<std::uint8_t>((n + 1) >> 8));
        }
        write_bytes(cfg.AudioFile,
                    riff(cat({chunk("fmt ", fmt_body(1, 1, 8000, 16)), chunk("data", samples)})));
        ASSERT_EQ(read_wav_header(), 1);
        layout(1, 16, 8);
    }
    // Value of the sample at a file offset.
    static int at(std::int64_t offset) { return static_cast<int>((offset - 44) / 2 + 1); }
    std::vector<int> window() const { return {sample_window.begin() + 1, sample_window.begin() + 9}; }
};

TEST_F(RampTest, WindowsAtTheEdgesOfTheData) {
    const std::int64_t start = cfg.data_offset;
    const std::int64_t end = cfg.data_offset + cfg.data_bytes;
    ASSERT_EQ(start, 68);
    read_audio_frame(start);
    EXPECT_EQ(window(), (std::vector<int>{13, 14, 15, 16, 17, 18, 19, 20}));
    read_audio_frame(start - 6); // zeros before the data
    EXPECT_EQ(window(), (std::vector<int>{0, 0, 0, at(68), at(70), at(72), at(74), at(76)}));
    read_audio_frame(start - 400);
    EXPECT_EQ(window(), std::vector<int>(8, 0));
    read_audio_frame(end - 6); // zeros after the data end
    EXPECT_EQ(window(), (std::vector<int>{at(end - 6), at(end - 4), at(end - 2), 0, 0, 0, 0, 0}));
    read_audio_frame(end);
    EXPECT_EQ(window(), std::vector<int>(8, 0));

    cfg.peak_bytes = 4; // only the first two samples count for the peak
    EXPECT_EQ(read_audio_frame(start), 14);
}

// Overlapping windows decode only their new frames; every window must equal
// the one a fresh reader gives, wherever it lies and however it is decoded.
TEST_F(AudioInputTest, OverlappingWindowsEqualFreshReads) {
    Bytes samples;
    for (int n = 0; n < 5001; ++n) // 8-bit stereo, an odd byte at the end
        samples.push_back(static_cast<std::uint8_t>((n * 37 + n / 7) & 0xFF));
    write_bytes(cfg.AudioFile, riff(cat({chunk("fmt ", fmt_body(1, 2, 8000, 8)), chunk("data", samples)})));
    struct Read {
        std::int64_t from_data; // byte position relative to data_offset
        int side, difference;
    };
    const Read reads[] = {{-90, 0, 0},  {-50, 0, 0},  {-50, 1, 0},  {0, 0, 0},    {6, 0, 0},    {6, 1, 0},
                          {6, 0, 1},    {40, 0, 0},   {41, 0, 0},   {44, 0, 1},   {20, 0, 0},   {60, 1, 0},
                          {4900, 0, 0}, {4930, 0, 0}, {4990, 0, 0}, {5100, 0, 0}, {5200, 0, 0}, {70, 0, 0}};
    for (const int stereo_mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(stereo_mode);
        std::vector<std::vector<int>> through_ring;
        for (const bool fresh : {false, true}) {
            ASSERT_EQ(read_wav_header(), 1);
            layout(2, 8, 30);
            cfg.StereoMode = stereo_mode;
            cfg.StereoPan = 30;
            for (std::size_t r = 0; r < std::size(reads); ++r) {
                if (fresh) {
                    close_audio_file();
                    ASSERT_EQ(read_wav_header(), 1);
                }
                current_side = reads[r].side;
                difference_reading = reads[r].difference;
                const int peak = read_audio_frame(cfg.data_offset + reads[r].from_data);
                std::vector<int> window(sample_window.begin() + 1, sample_window.begin() + 31);
                window.push_back(peak);
                if (!fresh)
                    through_ring.push_back(window);
                else
                    EXPECT_EQ(through_ring[r], window) << "read " << r;
            }
            close_audio_file();
        }
    }
    current_side = 0;
    difference_reading = 0;
}

TEST_F(RampTest, GainScalesLoudBlocksOnly) {
    cfg.InputThreshold = 20;
    input_gain = 2.5;
    cfg.Compress = 0;
    EXPECT_EQ(read_audio_frame(cfg.data_offset), 20); // at the threshold: unscaled
    EXPECT_EQ(window(), (std::vector<int>{13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(read_audio_frame(cfg.data_offset + 2), 21); // the peak before gain
    EXPECT_EQ(window(), (std::vector<int>{35, 37, 40, 42, 45, 47, 50, 52}));

    // Adaptive gain from the history of loud peaks, newest first.
    cfg.Compress = 1;
    reset_peak_history();
    cfg.InputThreshold = 20;
    read_audio_frame(cfg.data_offset); // quiet: leaves the history alone
    EXPECT_EQ(peak_history[0], 32767);
    const std::int64_t loud = cfg.data_offset + 2 * 2000; // samples 2013..2020
    for (int i = 0; i < 15; ++i)
        read_audio_frame(loud);
    EXPECT_EQ(peak_history, (std::array<std::int32_t, 15>{2020, 2020, 2020, 2020, 2020, 2020, 2020, 2020,
                                                          2020, 2020, 2020, 2020, 2020, 2020, 2020}));
    const double gain = 32767.0 / (0.5 * 2020 * (2 - std::ldexp(1.0, -14)));
    EXPECT_EQ(sample_window[1], static_cast<int>(2013 * gain));
    EXPECT_EQ(sample_window[8], static_cast<int>(2020 * gain));
}

TEST_F(RampTest, BlockPeakLeavesTheWindowAlone) {
    read_audio_frame(cfg.data_offset);
    EXPECT_EQ(block_peak(cfg.data_offset + 200), at(cfg.data_offset + 200 + 14));
    EXPECT_EQ(block_peak(cfg.data_offset - 2), 0);
    EXPECT_EQ(window(), (std::vector<int>{13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST_F(AudioInputTest, BlockPeakCoversBothChannels) {
    Bytes raw;
    for (int i = 0; i < 2000; ++i) {
        const int left = 100, right = i == 3 ? -30000 : 200;
        raw.insert(raw.end(),
                   {static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(left >> 8),
                    static_cast<std::uint8_t>(right & 0xFF), static_cast<std::uint8_t>((right >> 8) & 0xFF)});
    }
    write_bytes(cfg.AudioFile, raw);
    ASSERT_EQ(read_wav_header(), 0);
    layout(2, 16, 8);
    cfg.StereoMode = 1;
    EXPECT_EQ(block_peak(0), 30000);
    EXPECT_EQ(block_peak(16), 200);
}

// Silence, then a steady loud tone from one sample on: the attack search
// finds that sample within the block.
class AttackTest : public AudioInputTest {
  protected:
    void write(int loud_from) {
        Bytes samples;
        for (int n = 0; n < 4000; ++n) {
            const int v = n >= loud_from ? ((n % 2) ? 10000 : -10000) : 0;
            samples.push_back(static_cast<std::uint8_t>(v & 0xFF));
            samples.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
        write_bytes(cfg.AudioFile,
                    riff(cat({chunk("fmt ", fmt_body(1, 1, 8000, 16)), chunk("data", samples)})));
        ASSERT_EQ(read_wav_header(), 1);
        layout(1, 16, 300);
    }
    // File offset of data sample n.
    static std::int64_t offset(int n) { return 44 + 2 * std::int64_t{n}; }
};

TEST_F(AttackTest, FindsTheRiseWithinTheBlock) {
    write(1037);
    struct Case {
        double hop;
        std::int64_t block;
        std::int64_t attack;
    };
    const Case cases[] = {
        {100, offset(1000), offset(1037)},
        {100.5, offset(1000), offset(1037)}, // 201 bytes a hop: the window still starts on a sample
        {100, offset(1037), offset(1037)},
        {100, offset(1100), offset(1199)}, // loud throughout: no rise, and ties go to the later sample
    };
    for (const auto& c : cases) {
        cfg.hop_samples = c.hop;
        cfg.hop_bytes = static_cast<int>(cfg.frame_bytes * c.hop);
        EXPECT_EQ(find_attack_position(c.block), c.attack) << c.hop << " " << c.block;
    }
    cfg.hop_samples = 0.5;
    cfg.hop_bytes = 1;
    EXPECT_EQ(find_attack_position(offset(1000)), offset(1000) - 2);
}

TEST_F(AttackTest, AttackAtTheVeryStartReadsZerosBeforeTheData) {
    write(12); // loud from the reader's first sample
    cfg.hop_samples = 100;
    cfg.hop_bytes = 200;
    EXPECT_EQ(find_attack_position(cfg.data_offset), cfg.data_offset);
}

} // namespace
} // namespace nw::engine
