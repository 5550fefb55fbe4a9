// mp3towav on valid MP3 files that are more than one plain stream: pieces
// joined one after the other (with their tags, zero bytes or nothing between
// them, in one layout or in several), streams that switch between mono and
// stereo from frame to frame, and frames padded with zero bytes. No frame of
// these is damaged, so none may be lost: each piece of a joined file gives
// its own decode, sample for sample, and a file of frames gives as many
// frames as FFmpeg's decoder finds in it. The pieces are encoded in the test
// with FFmpeg's LAME and TwoLAME encoders.
#include "test_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ta = nw::decoders::testaudio;

using Bytes = std::vector<std::uint8_t>;

constexpr double kPi = 3.14159265358979323846;

// A folder of its own for one test, removed with what it holds.
class Folder {
  public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "nw-mp3join-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// A plucked note: six harmonics, each decaying faster than the one below,
// on a short attack; the right channel a little softer and later in phase.
std::vector<std::vector<float>> note(int key, double seconds, int rate, int channels) {
    const double f0 = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<std::vector<float>> signal(static_cast<std::size_t>(channels), std::vector<float>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double attack = std::min(1.0, t / 0.005);
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin(2 * kPi * f0 * h * t + 0.3 * c * h) * std::exp(-t * (2.0 + h)) / h;
            signal[static_cast<std::size_t>(c)][i] =
                static_cast<float>(0.4 * attack * v * (c == 0 ? 1.0 : 0.8));
        }
    }
    return signal;
}

// How a piece is encoded, as an encoder's command line would ask.
struct Encoding {
    const char* codec = "libmp3lame"; // or "libtwolame" (layer II)
    int rate = 44100;
    int channels = 2;
    int bit_rate = 128000;
    bool reservoir = true;  // off: each frame holds all its own audio (lame --nores)
    bool info_frame = true; // the Xing/LAME frame with the stream's length first (off: lame -t)
    bool id3v2 = false;     // an ID3v2 tag at the start, as FFmpeg writes one
};

// Encodes `signal` (a vector per channel) as an MP3 file. "" or what failed.
std::string encode(const std::string& path, const std::vector<std::vector<float>>& signal,
                   const Encoding& e) {
    const AVCodec* codec = avcodec_find_encoder_by_name(e.codec);
    if (!codec) return std::string("this FFmpeg has no ") + e.codec + " encoder";
    AVFormatContext* format = nullptr;
    // Layer II goes into a file of plain frames; the MP3 muxer takes layer III only.
    const char* muxer = codec->id == AV_CODEC_ID_MP2 ? "mp2" : "mp3";
    if (avformat_alloc_output_context2(&format, nullptr, muxer, path.c_str()) < 0) return "no MP3 muxer";
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    AVDictionary* codec_options = nullptr;
    AVDictionary* muxer_options = nullptr;
    std::string error;
    AVStream* stream = nullptr;
    if (!encoder || !frame || !packet) error = "out of memory";
    if (error.empty()) {
        encoder->sample_rate = e.rate;
        encoder->bit_rate = e.bit_rate;
        encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&encoder->ch_layout, e.channels);
        encoder->time_base = {1, e.rate};
        if (!e.reservoir) av_dict_set(&codec_options, "reservoir", "0", 0);
        if (avcodec_open2(encoder, codec, &codec_options) < 0 ||
            !(stream = avformat_new_stream(format, nullptr)))
            error = std::string("the ") + e.codec + " encoder cannot be opened";
    }
    if (error.empty()) {
        if (avcodec_parameters_from_context(stream->codecpar, encoder) < 0) error = "no stream parameters";
        stream->time_base = {1, e.rate};
        av_dict_set(&format->metadata, "title", "A piece", 0);
        av_dict_set(&muxer_options, "write_xing", e.info_frame ? "1" : "0", 0);
        av_dict_set(&muxer_options, "id3v2_version", e.id3v2 ? "4" : "0", 0);
        if (error.empty() && (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
                              avformat_write_header(format, &muxer_options) < 0))
            error = "cannot write " + path;
    }
    auto drain = [&] {
        while (error.empty() && avcodec_receive_packet(encoder, packet) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = 0;
            if (av_interleaved_write_frame(format, packet) < 0) error = "cannot write a frame";
        }
    };
    const std::size_t length = signal[0].size();
    const auto frame_size =
        static_cast<std::size_t>(encoder && encoder->frame_size > 0 ? encoder->frame_size : 1152);
    for (std::size_t at = 0; error.empty() && at < length; at += frame_size) {
        const std::size_t count = std::min(frame_size, length - at);
        frame->nb_samples = static_cast<int>(count);
        frame->format = encoder->sample_fmt;
        frame->sample_rate = e.rate;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
            av_frame_get_buffer(frame, 0) < 0) {
            error = "out of memory";
            break;
        }
        const bool planar = av_sample_fmt_is_planar(encoder->sample_fmt) != 0;
        const bool floats = av_get_packed_sample_fmt(encoder->sample_fmt) == AV_SAMPLE_FMT_FLT;
        for (int c = 0; c < e.channels; ++c) {
            for (std::size_t i = 0; i < count; ++i) {
                const float v = signal[static_cast<std::size_t>(c)][at + i];
                const std::size_t slot =
                    planar ? i : i * static_cast<std::size_t>(e.channels) + static_cast<std::size_t>(c);
                std::uint8_t* plane = frame->data[planar ? c : 0];
                if (floats)
                    reinterpret_cast<float*>(plane)[slot] = v;
                else
                    reinterpret_cast<std::int16_t*>(plane)[slot] =
                        static_cast<std::int16_t>(std::lround(v * 32767.0f));
            }
        }
        frame->pts = static_cast<std::int64_t>(at);
        if (avcodec_send_frame(encoder, frame) < 0) error = "the encoder failed";
        drain();
        av_frame_unref(frame);
    }
    if (error.empty() && avcodec_send_frame(encoder, nullptr) < 0) error = "the encoder failed at the end";
    drain();
    if (error.empty() && av_write_trailer(format) < 0) error = "cannot finish " + path;
    if (format->pb) avio_closep(&format->pb);
    av_dict_free(&codec_options);
    av_dict_free(&muxer_options);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
    return error;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void append(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

void put_text(Bytes& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
}

void put_le32(Bytes& b, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_syncsafe(Bytes& b, std::uint32_t value) {
    for (int shift = 21; shift >= 0; shift -= 7)
        b.push_back(static_cast<std::uint8_t>((value >> shift) & 0x7F));
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// mp3towav's outcome: its exit status, status line and the WAV it left.
struct Decoded {
    int exit_code = -1;
    std::string status;
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples; // interleaved

    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

Decoded decode(const Folder& folder, const std::string& mp3) {
    const std::string wav = folder.file("out.wav");
    const std::string status = folder.file("out.status");
    fs::remove(wav);
    Decoded d;
    d.exit_code = ta::run_program({ta::mp3towav_path(), mp3, wav, status});
    std::ifstream in(status);
    std::getline(in, d.status);
    const Bytes b = read_bytes(wav);
    if (b.size() < 44) return d;
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(le32(b, 40), b.size() - 44);
    d.rate = static_cast<int>(le32(b, 24));
    d.channels = b[22];
    d.samples.resize((b.size() - 44) / 2);
    for (std::size_t i = 0; i < d.samples.size(); ++i)
        d.samples[i] = static_cast<std::int16_t>(b[44 + 2 * i] | b[45 + 2 * i] << 8);
    return d;
}

Decoded decode_bytes(const Folder& folder, const Bytes& mp3) {
    const std::string path = folder.file("in.mp3");
    write_bytes(path, mp3);
    return decode(folder, path);
}

// Tags as players and taggers write them.
Bytes id3v1_tag() {
    Bytes tag(128, 0);
    const std::string start = "TAGA joined piece";
    std::copy(start.begin(), start.end(), tag.begin());
    tag[127] = 255; // no genre
    return tag;
}

Bytes ape_tag() {
    Bytes items;
    put_le32(items, 9);
    put_le32(items, 0);
    put_text(items, "Title");
    items.push_back(0);
    put_text(items, "The piece");
    const auto size = static_cast<std::uint32_t>(items.size() + 32);
    auto frame = [&](std::uint32_t flags) {
        Bytes b;
        put_text(b, "APETAGEX");
        put_le32(b, 2000);
        put_le32(b, size);
        put_le32(b, 1);
        put_le32(b, flags);
        b.resize(32, 0);
        return b;
    };
    constexpr std::uint32_t kHasHeader = 1u << 31;
    constexpr std::uint32_t kIsHeader = 1u << 29;
    Bytes tag = frame(kHasHeader | kIsHeader);
    append(tag, items);
    append(tag, frame(kHasHeader));
    return tag;
}

// A Lyrics3v2 block; it stands before an ID3v1 tag.
Bytes lyrics3v2_block() {
    const std::string lyrics = "[00:00.00]la la la, one piece after another\r\n";
    auto digits = [](std::size_t value, int width) {
        const std::string text = std::to_string(value);
        return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
    };
    std::string block = "LYRICSBEGIN";
    block += "IND" + digits(2, 5) + "10";
    block += "LYR" + digits(lyrics.size(), 5) + lyrics;
    block += digits(block.size(), 6) + "LYRICS200";
    return Bytes(block.begin(), block.end());
}

// An ID3v2.3 tag as a stream starts with: a title in UTF-16 and padding.
Bytes id3v2_tag() {
    Bytes frames;
    put_text(frames, "TIT2");
    const Bytes title = {1, 0xFF, 0xFE, 'P', 0, 'i', 0, 'e', 0, 'c', 0, 'e', 0};
    put_syncsafe(frames, static_cast<std::uint32_t>(title.size()));
    frames.push_back(0);
    frames.push_back(0);
    append(frames, title);
    frames.resize(frames.size() + 200, 0);
    Bytes tag;
    put_text(tag, "ID3");
    tag.push_back(3);
    tag.push_back(0);
    tag.push_back(0);
    put_syncsafe(tag, static_cast<std::uint32_t>(frames.size()));
    append(tag, frames);
    return tag;
}

// One piece of a joined file.
struct Piece {
    int key;
    double seconds;
    Encoding encoding;
};

constexpr int kWavRate = 44100;
const Encoding kLame{};
const Encoding kLame22k{"libmp3lame", 22050, 2, 64000};
const Encoding kLame32k{"libmp3lame", 32000, 2, 96000};
const Encoding kLame32kHigh{"libmp3lame", 32000, 2, 320000};
const Encoding kLameMono{"libmp3lame", 44100, 1, 64000};
const Encoding kTwoLame{"libtwolame", 44100, 2, 192000};

// A file joined from pieces: each piece, then what `between` gives.
struct JoinCase {
    const char* name;
    std::vector<Piece> pieces;
    Bytes between; // after each piece but the last
};

std::vector<Piece> pieces(int count, double seconds, const Encoding& e) {
    std::vector<Piece> list;
    for (int i = 0; i < count; ++i)
        list.push_back({55 + i, seconds, e});
    return list;
}

Bytes zeros(std::size_t count) {
    return Bytes(count, 0);
}

Bytes joined(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    append(out, b);
    return out;
}

const Encoding kLameTagged{"libmp3lame", 44100, 2, 128000, true, true, true};

const std::vector<JoinCase>& join_cases() {
    static const std::vector<JoinCase> cases = {
        {"two pieces, nothing between", pieces(2, 0.7, kLame), {}},
        {"two pieces, an ID3v1 tag between", pieces(2, 0.7, kLame), id3v1_tag()},
        {"two pieces, an APEv2 tag between", pieces(2, 0.7, kLame), ape_tag()},
        {"two pieces, a Lyrics3v2 block and an ID3v1 tag between", pieces(2, 0.7, kLame),
         joined(lyrics3v2_block(), id3v1_tag())},
        {"two pieces, an ID3v2 tag between", pieces(2, 0.7, kLame), id3v2_tag()},
        {"two pieces, an ID3v1 tag and an ID3v2 tag between", pieces(2, 0.7, kLame),
         joined(id3v1_tag(), id3v2_tag())},
        {"two pieces, an ID3v1 tag, a zero byte and an ID3v2 tag between", pieces(2, 0.7, kLame),
         joined(joined(id3v1_tag(), zeros(1)), id3v2_tag())},
        {"two pieces, 1 zero byte between", pieces(2, 0.7, kLame), zeros(1)},
        {"two pieces, 2 zero bytes between", pieces(2, 0.7, kLame), zeros(2)},
        {"two pieces, 5 zero bytes between", pieces(2, 0.7, kLame), zeros(5)},
        {"two pieces, 418 zero bytes between", pieces(2, 0.7, kLame), zeros(418)},
        {"two pieces, 4 kB of zero bytes between", pieces(2, 0.7, kLame), zeros(4096)},
        {"two pieces, 64 kB of zero bytes between", pieces(2, 0.7, kLame), zeros(65536)},
        {"two pieces with their own ID3v2 tags, an ID3v1 tag between", pieces(2, 0.7, kLameTagged),
         id3v1_tag()},
        {"twenty 0.3 s pieces, an ID3v1 tag after each", pieces(20, 0.3, kLame), id3v1_tag()},
        {"ten 0.03 s pieces, an ID3v1 tag after each", pieces(10, 0.03, kLame), id3v1_tag()},
        {"44.1 kHz, then 22.05 kHz", {{57, 0.7, kLame}, {64, 0.7, kLame22k}}, {}},
        {"44.1 kHz, then 22.05 kHz, an ID3v1 tag between",
         {{57, 0.7, kLame}, {64, 0.7, kLame22k}},
         id3v1_tag()},
        {"a 0.05 s 22.05 kHz sting between two 44.1 kHz pieces",
         {{57, 0.7, kLame}, {72, 0.05, kLame22k}, {60, 0.7, kLame}},
         {}},
        {"a 32 kHz sting at the end", {{57, 0.7, kLame}, {72, 0.08, kLame32k}}, {}},
        {"a 32 kHz sting at 320 kbit/s at the end", {{57, 0.7, kLame}, {72, 0.1, kLame32kHigh}}, {}},
        {"stereo, then mono", {{57, 0.7, kLame}, {64, 0.7, kLameMono}}, {}},
        {"layer III, then layer II", {{57, 0.7, kLame}, {64, 0.7, kTwoLame}}, {}},
        {"layer III, then layer II, then layer III",
         {{57, 0.7, kLame}, {64, 0.3, kTwoLame}, {60, 0.7, kLame}},
         {}},
    };
    return cases;
}

constexpr std::size_t kNowhere = std::string::npos;

// Where `part` stands in `whole` at or after `from`, sample for sample give
// or take `slack`; kNowhere when it does not. An inexact match is found by
// stretches of `part` that match exactly.
std::size_t find(const std::vector<std::int16_t>& whole, const std::vector<std::int16_t>& part,
                 std::size_t from, int slack) {
    auto search = [&](std::vector<std::int16_t>::const_iterator begin,
                      std::vector<std::int16_t>::const_iterator end, std::size_t start) {
        if (start > whole.size()) return kNowhere;
        const auto at = std::search(whole.begin() + static_cast<std::ptrdiff_t>(start), whole.end(),
                                    std::boyer_moore_horspool_searcher(begin, end));
        return at == whole.end() ? kNowhere : static_cast<std::size_t>(at - whole.begin());
    };
    if (part.empty()) return kNowhere;
    const std::size_t exact = search(part.begin(), part.end(), from);
    if (exact != kNowhere || slack == 0) return exact;
    constexpr std::size_t kStretch = 128;
    for (const std::size_t quarter : {1u, 2u, 3u}) {
        const std::size_t anchor = part.size() * quarter / 4 / 2 * 2;
        if (anchor + kStretch > part.size()) continue;
        const auto begin = part.begin() + static_cast<std::ptrdiff_t>(anchor);
        const std::size_t found = search(begin, begin + kStretch, from + anchor);
        if (found == kNowhere || found < from + anchor || found - anchor + part.size() > whole.size())
            continue;
        const std::size_t start = found - anchor;
        bool near = true;
        for (std::size_t i = 0; near && i < part.size(); ++i)
            near = std::abs(whole[start + i] - part[i]) <= slack;
        if (near) return start;
    }
    return kNowhere;
}

// Each piece of the joined file decodes as it does on its own: a piece in
// the WAV's layout gives its own decode sample for sample, after no more
// than the previous piece's last frame, its Info frame and its encoder's
// delay; a piece in another layout fills the WAV up to the next piece with
// at least its own length, at the WAV's rate. The file decodes with DONE.
void check_join(const Folder& folder, const JoinCase& c) {
    // Once the file has changed its rate, the decoder rounds otherwise
    // (it resamples): by the least step at most.
    const int slack = std::any_of(c.pieces.begin(), c.pieces.end(),
                                  [](const Piece& p) { return p.encoding.rate != kWavRate; })
                          ? 1
                          : 0;
    Bytes file;
    std::vector<Decoded> own;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const Piece& p = c.pieces[i];
        const std::string path = folder.file("piece.mp3");
        const std::string error =
            encode(path, note(p.key, p.seconds, p.encoding.rate, p.encoding.channels), p.encoding);
        ASSERT_EQ(error, "");
        own.push_back(decode(folder, path));
        ASSERT_EQ(own.back().status, "DONE") << "piece " << i;
        append(file, read_bytes(path));
        if (i + 1 < c.pieces.size()) append(file, c.between);
    }
    const Decoded d = decode_bytes(folder, file);
    EXPECT_EQ(d.exit_code, 0);
    EXPECT_EQ(d.status, "DONE");
    ASSERT_EQ(d.rate, kWavRate);
    ASSERT_EQ(d.channels, 2);
    // The WAV holds the pieces one after the other, in sample frames.
    std::size_t end = 0; // where the last piece found ends in the WAV
    std::size_t other_start = kNowhere;
    std::size_t other_frames = 0; // of the pieces in another layout since
    constexpr std::size_t kJoinFrames = 3 * 1152;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const Encoding& e = c.pieces[i].encoding;
        const bool same_layout = e.rate == kWavRate && e.channels == 2 && std::string(e.codec) == kLame.codec;
        if (!same_layout) {
            if (other_start == kNowhere) other_start = end;
            other_frames += own[i].frames() * kWavRate / static_cast<std::size_t>(e.rate);
            continue;
        }
        // The decoder trims the encoder's delay at the file's start by a
        // count that depends on the layouts the file holds: the first
        // piece may start up to a frame into its own decode.
        const std::size_t lead = i == 0 ? std::min<std::size_t>(1152, own[i].frames() / 2) : 0;
        const std::vector<std::int16_t> rest(own[i].samples.begin() + static_cast<std::ptrdiff_t>(2 * lead),
                                             own[i].samples.end());
        const std::size_t found = find(d.samples, rest, 2 * end, slack);
        ASSERT_NE(found, kNowhere) << "piece " << i << " of " << c.pieces.size() << " is not whole (a WAV of "
                                   << d.frames() << " frames)";
        ASSERT_EQ(found % 2, 0u);
        const std::size_t at = found / 2;
        if (i == 0) {
            ASSERT_LE(at, lead) << "the first piece starts the WAV";
            EXPECT_TRUE(std::equal(d.samples.begin(), d.samples.begin() + static_cast<std::ptrdiff_t>(found),
                                   own[i].samples.begin() + static_cast<std::ptrdiff_t>(2 * (lead - at))))
                << "the first piece starts the WAV";
        }
        if (other_start != kNowhere) {
            EXPECT_GE(at - other_start, other_frames) << "the pieces before piece " << i << " are whole";
            other_start = kNowhere;
            other_frames = 0;
        } else {
            EXPECT_LE(at - end, kJoinFrames) << "piece " << i << " follows the one before";
        }
        end = at + own[i].frames() - lead;
    }
    if (other_start != kNowhere) {
        EXPECT_GE(d.frames() - other_start, other_frames) << "the last pieces are whole";
    }
    EXPECT_LE(d.frames() - end, other_start != kNowhere ? d.frames() : kJoinFrames);
}

TEST(JoinedMp3, EachPieceGivesItsOwnDecodeUpToTheNextJoin) {
    Folder folder;
    for (const JoinCase& c : join_cases()) {
        SCOPED_TRACE(c.name);
        check_join(folder, c);
    }
}

// The frames of an MPEG-1 layer III stream with neither tags nor an Info
// frame, each as it stands in the file.
std::vector<Bytes> split_frames(const Bytes& stream) {
    static constexpr int kBitRates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kRates[3] = {44100, 48000, 32000};
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        const std::uint8_t* h = stream.data() + at;
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA || (h[2] >> 4) == 0 || (h[2] >> 4) == 15 ||
            ((h[2] >> 2) & 3) == 3)
            break;
        const std::size_t size = static_cast<std::size_t>(
            144 * 1000 * kBitRates[h[2] >> 4] / kRates[(h[2] >> 2) & 3] + ((h[2] >> 1) & 1));
        if (at + size > stream.size()) break;
        frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return frames;
}

// How many frames of audio FFmpeg's demuxer and decoder find in the file.
int ffmpeg_frames(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
    int frames = -1;
    const AVCodec* codec = nullptr;
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)
                          : -1;
    AVCodecContext* decoder = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (decoder && packet && frame &&
        avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        frames = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                ++frames;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(decoder, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return frames;
}

// A file made of the frames of a stereo and a mono encoding of one source.
struct FramesCase {
    const char* name;
    Bytes (*make)(const std::vector<Bytes>& stereo, const std::vector<Bytes>& mono);
};

template <int Run> Bytes switching(const std::vector<Bytes>& stereo, const std::vector<Bytes>& mono) {
    Bytes out;
    for (std::size_t i = 0; i < std::min(stereo.size(), mono.size()); ++i)
        append(out, (i / Run) % 2 == 0 ? stereo[i] : mono[i]);
    return out;
}

template <std::size_t Zeros>
Bytes zeros_after_frame_40(const std::vector<Bytes>& stereo, const std::vector<Bytes>&) {
    Bytes out;
    for (std::size_t i = 0; i < stereo.size(); ++i) {
        append(out, stereo[i]);
        if (i == 39) out.resize(out.size() + Zeros, 0);
    }
    return out;
}

const FramesCase kFramesCases[] = {
    {"mono and stereo switching every 50 frames", switching<50>},
    {"mono and stereo switching every 10 frames", switching<10>},
    {"mono and stereo switching every 5 frames", switching<5>},
    {"mono and stereo switching every 3 frames", switching<3>},
    {"frames in 4,096-byte blocks filled with zero bytes",
     [](const std::vector<Bytes>& stereo, const std::vector<Bytes>&) {
         Bytes out;
         Bytes block;
         for (const Bytes& frame : stereo) {
             if (block.size() + frame.size() > 4096) {
                 block.resize(4096, 0);
                 append(out, block);
                 block.clear();
             }
             append(block, frame);
         }
         block.resize(4096, 0);
         append(out, block);
         return out;
     }},
    {"1 zero byte between two frames", zeros_after_frame_40<1>},
    {"2 zero bytes between two frames", zeros_after_frame_40<2>},
    {"3 zero bytes between two frames", zeros_after_frame_40<3>},
    {"4 zero bytes between two frames", zeros_after_frame_40<4>},
    {"5 zero bytes between two frames", zeros_after_frame_40<5>},
    {"3 zero bytes before the last 2 frames",
     [](const std::vector<Bytes>& stereo, const std::vector<Bytes>&) {
         Bytes out;
         for (std::size_t i = 0; i < stereo.size(); ++i) {
             if (i + 2 == stereo.size()) out.resize(out.size() + 3, 0);
             append(out, stereo[i]);
         }
         return out;
     }},
};

// Streams whose frames switch between mono and stereo, and frames padded
// with zero bytes: the WAV holds every frame FFmpeg decodes, 1,152 sample
// frames each (neither stream has an Info frame that would trim it).
TEST(JoinedMp3, SwitchingAndZeroPaddedStreamsGiveEveryFrameFFmpegDecodes) {
    Folder folder;
    const auto source = note(57, 2.0, 44100, 2);
    Encoding no_reservoir = kLame; // lame --nores -t
    no_reservoir.reservoir = false;
    no_reservoir.info_frame = false;
    const std::string stereo_path = folder.file("stereo.mp3");
    ASSERT_EQ(encode(stereo_path, source, no_reservoir), "");
    Encoding mono = no_reservoir;
    mono.channels = 1;
    const std::string mono_path = folder.file("mono.mp3");
    ASSERT_EQ(encode(mono_path, {source[0]}, mono), "");
    const std::vector<Bytes> stereo_frames = split_frames(read_bytes(stereo_path));
    const std::vector<Bytes> mono_frames = split_frames(read_bytes(mono_path));
    ASSERT_GE(stereo_frames.size(), 70u);
    ASSERT_EQ(stereo_frames.size(), mono_frames.size());
    for (const FramesCase& c : kFramesCases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("frames.mp3");
        write_bytes(path, c.make(stereo_frames, mono_frames));
        const int expected = ffmpeg_frames(path);
        ASSERT_GT(expected, 60);
        const Decoded d = decode(folder, path);
        EXPECT_EQ(d.exit_code, 0);
        EXPECT_EQ(d.status, "DONE");
        EXPECT_EQ(d.frames(), static_cast<std::size_t>(expected) * 1152u)
            << d.frames() << " sample frames; FFmpeg decodes " << expected << " frames";
    }
}

} // namespace
