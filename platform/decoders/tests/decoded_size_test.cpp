// The size of a decode's WAV file as the source tells it before decoding: the
// least the decode writes, close to it where the source states its length,
// and nothing for what is no audio file.
#include "decoders/aiff_decoder.h"
#include "decoders/decoded_size.h"
#include "decoders/stream_decoder.h"
#include "test_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace nw::decoders;

namespace {

const fs::path kData = NW_DECODER_TEST_DATA;

// Decaying harmonic tones, a note every half second.
std::vector<double> instrument_tones(double seconds, int rate) {
    std::vector<double> samples(static_cast<std::size_t>(seconds * rate));
    const double keys[] = {57, 60, 64, 67};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = std::fmod(static_cast<double>(i) / rate, 0.5);
        const double f = 440.0 * std::pow(2.0, (keys[(i / (rate / 2)) % 4] - 69) / 12.0);
        double v = 0;
        for (int h = 1; h <= 4; ++h)
            v += std::sin(2 * M_PI * f * h * t) / h;
        samples[i] = 0.3 * v * std::min(1.0, t / 0.01) * std::exp(-4.0 * t);
    }
    return samples;
}

class Folder {
  public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "nwsizeXXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

enum class Kind { Mp3, Stream, Aiff };

// The size of the WAV file the decoder of that kind writes.
std::optional<std::uintmax_t> decoded_bytes(Kind kind, const fs::path& source, const fs::path& target) {
    int result = -1;
    if (kind == Kind::Mp3) {
        result = testaudio::run_program(
            {testaudio::mp3towav_path(), source.string(), target.string(), target.string() + ".status"});
    } else if (kind == Kind::Stream) {
        StreamDecoder decoder;
        decoder.set_input_file(source.string());
        decoder.set_output_file(target.string());
        result = decoder.decode_now();
    } else {
        result = decode_aiff(source.string(), target.string());
    }
    if (result != 0 || !fs::exists(target)) return std::nullopt;
    return fs::file_size(target);
}

TEST(DecodedSize, IsTheLeastTheDecodeWritesAndCloseToItWhereTheLengthIsStated) {
    Folder folder;
    constexpr int kRate = 22050;
    const std::vector<double> tones = instrument_tones(20, kRate);
    ASSERT_EQ(testaudio::write_mp3((folder / "stated.mp3").string(), tones, kRate, 64000), "");
    ASSERT_EQ(testaudio::write_mp3((folder / "unstated.mp3").string(), tones, kRate, 32000, false), "");
    ASSERT_EQ(testaudio::write_aac_mp4((folder / "tones.m4a").string(), tones, kRate), "");
    ASSERT_EQ(testaudio::write_sndfile((folder / "tones.aiff").string(), tones, kRate,
                                       testaudio::SndFormat::Int32Aiff),
              "");
    struct Case {
        fs::path source;
        Kind kind;
        // The share of the decode's size the estimate reaches at least;
        // nothing where the file states no length its decoder can believe.
        std::optional<double> least;
    };
    const Case cases[] = {
        {folder / "stated.mp3", Kind::Mp3, 0.97},
        {folder / "unstated.mp3", Kind::Mp3, 0.0}, // only its size at the highest bit rate is sure
        {folder / "tones.m4a", Kind::Stream, 0.97},
        {folder / "tones.aiff", Kind::Aiff, 1.0},
        {kData / "tone440_22050_mono.mp3", Kind::Mp3, 0.0}, // no Info frame
        {kData / "tone660_44100_stereo.mp3", Kind::Mp3, 0.75},
        {kData / "tone440_22050_mono.wma", Kind::Stream, 0.75},
        {kData / "tone440_mono_then_660_stereo_22050.aac", Kind::Stream, std::nullopt}, // ADTS: no length
        {kData / "tone440_22050_mono_16.aiff", Kind::Aiff, 1.0},
        {kData / "tone660_44100_stereo_8.aiff", Kind::Aiff, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.string());
        const std::optional<std::uint64_t> estimate =
            c.kind == Kind::Aiff ? aiff_wav_bytes(c.source.string()) : stream_wav_bytes(c.source.string());
        const auto decoded = decoded_bytes(c.kind, c.source, folder / "decoded.wav");
        fs::remove(folder / "decoded.wav");
        ASSERT_TRUE(decoded.has_value());
        if (!c.least) {
            EXPECT_EQ(estimate, std::nullopt);
            continue;
        }
        ASSERT_TRUE(estimate.has_value());
        EXPECT_LE(*estimate, *decoded);
        EXPECT_GE(static_cast<double>(*estimate), *c.least * static_cast<double>(*decoded))
            << *estimate << " of " << *decoded;
    }
}

TEST(DecodedSize, IsUnknownForWhatIsNoAudioFile) {
    Folder folder;
    std::ofstream(folder / "notes.mp3") << "not audio at all\n";
    fs::create_directory(folder / "folder.aiff");
    ASSERT_EQ(mkfifo((folder / "fifo.mp3").c_str(), 0600), 0);
    for (const std::string name : {"notes.mp3", "folder.aiff", "fifo.mp3", "missing.mp3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(stream_wav_bytes((folder / name).string()), std::nullopt);
        EXPECT_EQ(aiff_wav_bytes((folder / name).string()), std::nullopt);
    }
    // An MP3 is no AIFF file, nor an AIFF file one for FFmpeg's decoders to size.
    EXPECT_EQ(aiff_wav_bytes((kData / "tone440_22050_mono.mp3").string()), std::nullopt);
}

} // namespace
