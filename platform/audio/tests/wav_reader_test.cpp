// The WAV reader of the players, the recorder and the project editor: the
// same samples under every header that writers leave.
#include "audio/wav_reader.h"

#include "wav_header_cases.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace nw::audio;
using nw::wavcases::Bytes;

namespace {

Bytes fmt_body(int channels, int rate, int bits) {
    Bytes b;
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const int block = channels * bits / 8;
    put(1, 2);
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate * block), 4);
    put(static_cast<std::uint32_t>(block), 2);
    put(static_cast<std::uint32_t>(bits), 2);
    return b;
}

// A decaying tone with harmonics, as PCM bytes of the layout.
Bytes tone_bytes(std::size_t frames, int channels, int bits) {
    Bytes out;
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / 8000;
        const double v =
            std::exp(-2 * t) * (std::sin(2 * M_PI * 262 * t) + 0.5 * std::sin(2 * M_PI * 524 * t));
        const auto s = static_cast<std::int16_t>(std::lround(15000 * v));
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                out.push_back(static_cast<unsigned char>((static_cast<std::uint16_t>(s) >> 8) ^ 0x80));
            } else {
                out.push_back(static_cast<unsigned char>(s & 0xFF));
                out.push_back(static_cast<unsigned char>((static_cast<std::uint16_t>(s) >> 8) & 0xFF));
            }
        }
    }
    return out;
}

class WavReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nw-wav-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const Bytes& bytes) {
        const fs::path path = dir_ / "take.wav";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path dir_;
};

} // namespace

TEST_F(WavReaderTest, EveryHeaderGivesTheSamplesOfTheCorrectFile) {
    const struct {
        int channels, bits;
        std::size_t frames;
    } layouts[] = {{2, 16, 9001}, {1, 8, 12345}};
    for (const auto& layout : layouts) {
        const Bytes format = fmt_body(layout.channels, 8000, layout.bits);
        const Bytes samples = tone_bytes(layout.frames, layout.channels, layout.bits);
        WavAudio correct;
        std::string error;
        for (const auto& c : nw::wavcases::header_cases(samples.size())) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(layout.bits) + " bits");
            const Bytes file = nw::wavcases::wav_file(c, format, samples);
            const std::string path = write(file);
            WavAudio audio;
            ASSERT_TRUE(read_wav(path, audio, error)) << error;
            if (correct.samples.empty()) {
                correct = audio;
                ASSERT_EQ(correct.frames(), layout.frames);
            }
            EXPECT_EQ(audio.rate, 8000);
            EXPECT_EQ(audio.channels, layout.channels);
            // The odd byte of an 8-bit mono file is one more frame.
            const std::size_t extra = c.odd && layout.bits == 8 && layout.channels == 1 ? 1 : 0;
            ASSERT_EQ(audio.frames(), correct.frames() + extra);
            EXPECT_TRUE(std::equal(correct.samples.begin(), correct.samples.end(), audio.samples.begin()));
            // The same duration, frames over the rate, as the correct file.
            EXPECT_DOUBLE_EQ(double(audio.frames() - extra) / audio.rate,
                             double(correct.frames()) / correct.rate);

            // The first 4132 bytes and the file read on from where the walk
            // leads (as the project editor reads it) place the same samples.
            const std::size_t scanned = 4132;
            std::size_t reads = 0;
            const ReadAt read_at = [&](std::int64_t offset, unsigned char* out, std::size_t count) {
                ++reads;
                if (offset < 0 || static_cast<std::size_t>(offset) >= file.size()) return std::size_t{0};
                const std::size_t n = std::min(count, file.size() - static_cast<std::size_t>(offset));
                std::copy_n(file.begin() + offset, n, out);
                return n;
            };
            const WavChunks head = locate_wav_chunks(read_at, file.data(), std::min(file.size(), scanned + 8),
                                                     scanned, static_cast<std::int64_t>(file.size()));
            const auto data = static_cast<std::int64_t>(nw::wavcases::data_tag_offset(c, format));
            EXPECT_EQ(head.fmt_at, static_cast<std::int64_t>(12 + c.ahead.size()));
            if (c.refused) {
                EXPECT_EQ(head.data_at, -1);
                continue;
            }
            EXPECT_EQ(head.data_at, data);
            EXPECT_EQ(head.data_begin, data + 8);
            EXPECT_EQ(head.data_bytes(), static_cast<std::int64_t>(samples.size() + (c.odd ? 1 : 0)));
            // At most a read for each chunk header past the first bytes, one for
            // the format and one for the data size.
            EXPECT_LE(reads, 2u + 2u * static_cast<std::size_t>(wav_chunk_limit));
        }
    }
}

// An extensible header whose sub-format is PCM holds the samples of format
// tag 1; any other sub-format, or an extension cut short, is no PCM.
TEST_F(WavReaderTest, ExtensiblePcmIsReadAsPcm) {
    const nw::wavcases::HeaderCase plain{"plain", {}, {}, {}, {}};
    std::string error;
    for (const auto& c : nw::wavcases::extensible_cases(8000)) {
        SCOPED_TRACE(c.what);
        // The tone in 16 bits, widened to the case's bits by zero low bytes.
        const Bytes tone = tone_bytes(3001, c.channels, 16);
        Bytes samples;
        for (std::size_t i = 0; i + 1 < tone.size(); i += 2) {
            if (c.bits == 8) {
                samples.push_back(static_cast<unsigned char>(tone[i + 1] ^ 0x80));
                continue;
            }
            samples.insert(samples.end(), static_cast<std::size_t>(c.bits / 8 - 2), 0);
            samples.insert(samples.end(), {tone[i], tone[i + 1]});
        }
        WavAudio pcm;
        ASSERT_TRUE(read_wav(
            write(nw::wavcases::wav_file(plain, fmt_body(c.channels, 8000, c.bits), samples)), pcm, error))
            << error;
        WavAudio extensible;
        const bool read = read_wav(write(nw::wavcases::wav_file(plain, c.body, samples)), extensible, error);
        if (!c.pcm) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(extensible.rate, 8000);
        EXPECT_EQ(extensible.channels, c.channels);
        EXPECT_EQ(extensible.samples, pcm.samples);
        EXPECT_EQ(pcm.frames(), 3001u);
    }
}

TEST_F(WavReaderTest, WhereTheWalkBreaksTheFirstTagsStandIn) {
    const Bytes format = fmt_body(1, 8000, 16);
    const Bytes samples = tone_bytes(500, 1, 16);
    const nw::wavcases::HeaderCase plain{"plain", {}, {}, {}, {}};
    // A format chunk whose size points far beyond the file: the walk stops
    // there and the "data" tag after it is found byte by byte.
    Bytes huge_format = nw::wavcases::wav_file(plain, format, samples);
    huge_format[16] = 0xF0;
    huge_format[17] = huge_format[18] = huge_format[19] = 0xFF;
    // Bytes that are no chunk ahead of "fmt ": the tag is found byte by byte,
    // and the walk goes on from its chunk.
    nw::wavcases::HeaderCase listed{"listed", nw::wavcases::chunk("LIST", "INFO"), {}, {}, 0u};
    Bytes stray = nw::wavcases::wav_file(listed, format, samples);
    stray.insert(stray.begin() + 12, {'x', 'y', 'z'});
    for (const Bytes& file : {huge_format, stray}) {
        WavAudio audio;
        std::string error;
        ASSERT_TRUE(read_wav(write(file), audio, error)) << error;
        ASSERT_EQ(audio.frames(), 500u);
        EXPECT_EQ(audio.samples[100], static_cast<std::int16_t>(samples[200] | samples[201] << 8));
    }
}

TEST_F(WavReaderTest, NothingIsReadOutsideTheFile) {
    const Bytes format = fmt_body(1, 8000, 16);
    const nw::wavcases::HeaderCase plain{"plain", {}, {}, {}, {}};
    const Bytes whole = nw::wavcases::wav_file(plain, format, tone_bytes(100, 1, 16));
    // Cut inside the data chunk's header, right after it and inside the samples.
    for (std::size_t length : {38u, 42u, 44u, 45u, 143u}) {
        SCOPED_TRACE(length);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        const WavChunks chunks =
            locate_wav_chunks(cut.data(), cut.size(), cut.size(), static_cast<std::int64_t>(cut.size()));
        EXPECT_LE(chunks.data_end, static_cast<std::int64_t>(std::max<std::size_t>(cut.size(), 44)));
        EXPECT_GE(chunks.data_bytes(), 0);
        WavAudio audio;
        std::string error;
        if (read_wav(write(cut), audio, error)) {
            EXPECT_EQ(audio.frames(), length > 44 ? (length - 44) / 2 : 0);
        }
    }
}

// The players read a recording a stretch at a time: any window of frames
// gives the samples the whole file holds there, and a file cut after it was
// opened gives what is left, with a reason.
TEST_F(WavReaderTest, AStreamReadsAnyStretchAsTheWholeFileHoldsIt) {
    const nw::wavcases::HeaderCase plain{"plain", {}, {}, {}, {}};
    for (const int bits : {8, 16}) {
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
            const std::size_t frames = 20011;
            const std::string path = write(nw::wavcases::wav_file(plain, fmt_body(channels, 8000, bits),
                                                                  tone_bytes(frames, channels, bits)));
            WavAudio whole;
            std::string error;
            ASSERT_TRUE(read_wav(path, whole, error)) << error;
            WavStream stream;
            ASSERT_TRUE(stream.open(path, error)) << error;
            EXPECT_EQ(stream.rate(), 8000);
            EXPECT_EQ(stream.channels(), channels);
            ASSERT_EQ(stream.frames(), frames);
            const struct {
                std::uint64_t first;
                std::size_t count, expected;
            } windows[] = {{0, 1, 1},       {0, 4096, 4096},       {7777, 333, 333}, {frames - 5, 100, 5},
                           {frames, 10, 0}, {frames + 1000, 10, 0}};
            for (const auto& w : windows) {
                std::vector<std::int16_t> out(w.count * static_cast<std::size_t>(channels), 12345);
                error.clear();
                ASSERT_EQ(stream.read(w.first, w.count, out.data(), error), w.expected) << w.first;
                EXPECT_TRUE(error.empty()) << error;
                const auto begin =
                    whole.samples.begin() +
                    static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(w.first, frames) * channels);
                EXPECT_TRUE(std::equal(begin, begin + static_cast<std::ptrdiff_t>(w.expected * channels),
                                       out.begin()));
            }
            fs::resize_file(path, 44 + 1000 * static_cast<std::size_t>(channels * bits / 8));
            std::vector<std::int16_t> out(3000 * static_cast<std::size_t>(channels));
            EXPECT_EQ(stream.read(0, 3000, out.data(), error), 1000u);
            EXPECT_FALSE(error.empty());
        }
    }
    WavStream stream;
    std::string error;
    EXPECT_FALSE(stream.open((dir_ / "missing.wav").string(), error));
    EXPECT_FALSE(stream.open(dir_.string(), error));
    EXPECT_FALSE(stream.is_open());
}
