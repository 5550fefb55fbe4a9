#include "decoders/decoded_size.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace nw::decoders {
namespace {

constexpr std::uint64_t kWavHeader = 44;
// Beyond any WAV file a decoder writes (their sizes are 32-bit): a length
// stated larger than this is taken as this, so no product can overflow.
constexpr double kMostBytes = 8.0 * 1024 * 1024 * 1024;
// The highest bit rate of MPEG audio (layer I); a file of size S holds at
// least S * 8 / this seconds of it.
constexpr double kHighestMpegBitRate = 448000;
// Frames of delay and padding an encoder adds at most (a few MP3 frames of
// 1,152, an AAC or WMA frame of 1,024 to 2,048).
constexpr double kCodingFrames = 4096;

struct Opened {
    AVFormatContext* format = nullptr;
    ~Opened() { avformat_close_input(&format); }
};

} // namespace

std::optional<std::uint64_t> stream_wav_bytes(const std::string& source) {
    // A FIFO or a device would hold the caller, and says nothing of a length.
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Opened opened;
    if (avformat_open_input(&opened.format, source.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    if (avformat_find_stream_info(opened.format, nullptr) < 0) return std::nullopt;
    const int index = av_find_best_stream(opened.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    const AVStream* stream = opened.format->streams[index];
    const AVCodecParameters* codec = stream->codecpar;
    const int rate = codec->sample_rate;
    const int channels = std::min(codec->ch_layout.nb_channels, 2);
    if (rate <= 0 || channels <= 0) return std::nullopt;

    double seconds = 0;
    const bool mpeg_audio = codec->codec_id == AV_CODEC_ID_MP3 || codec->codec_id == AV_CODEC_ID_MP2 ||
                            codec->codec_id == AV_CODEC_ID_MP1;
    if (opened.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        // A length guessed from the first frames' bit rate may be far too
        // long for a variable rate: only the least the file can hold is sure.
        if (!mpeg_audio) return std::nullopt;
        seconds = static_cast<double>(st.st_size) * 8.0 / kHighestMpegBitRate;
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.den > 0) {
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (opened.format->duration != AV_NOPTS_VALUE && opened.format->duration > 0) {
        seconds = static_cast<double>(opened.format->duration) / AV_TIME_BASE;
    } else {
        return std::nullopt;
    }
    if (mpeg_audio) {
        // A stated length is believed only as far as the file's size can
        // hold it at the lowest bit rate (8 kbit/s): a cut file's Info frame
        // promises more than it has.
        seconds = std::min(seconds, static_cast<double>(st.st_size) * 8.0 / 8000.0);
    }
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    // A stated length counts the encoder's delay and padding, which the
    // decoders leave out: the least is a little less.
    const double frames = std::max(0.0, std::floor(seconds * rate * 0.99) - kCodingFrames);
    const double bytes = frames * channels * 2.0;
    return kWavHeader + static_cast<std::uint64_t>(std::min(bytes, kMostBytes));
}

} // namespace nw::decoders
