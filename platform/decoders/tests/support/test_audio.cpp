/*
 * Makes audio files from mono samples and runs other programs for the tests. The two FFmpeg
 * writers pick an encoder and hand over to encode_mono, which opens the muxer and the encoder,
 * feeds frames of one fixed size through encode, then flushes the encoder before it writes the
 * trailer. The libsndfile writer goes its own way with one open, write and close. Writers report
 * failure as text, and an empty string means success.
 */
#include "test_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace nw::decoders::testaudio {

namespace {

// Owns the FFmpeg objects of one encode_mono call, so an early return there frees whatever has
// been made so far. The free calls accept members that are still null.
struct Muxing {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool opened = false;
    ~Muxing() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            // The output is closed before the context is freed, because pb is a field of that
            // context.
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Sends one frame (or the end, for nullptr) and writes every packet it gives.
bool encode(Muxing& m, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(m.codec, frame) < 0) return false;
    for (;;) {
        const int got = avcodec_receive_packet(m.codec, m.packet);
        // EAGAIN means the encoder wants another frame before it gives a packet, and EOF that a
        // flush has drained it, so both are normal ends.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // Packets come out stamped in units of 1/rate second, but avformat_write_header may have
        // given the stream another time base.
        av_packet_rescale_ts(m.packet, m.codec->time_base, stream->time_base);
        m.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(m.format, m.packet) < 0) return false;
    }
}

} // namespace

namespace {

// Encodes mono samples with `encoder` into the container `format` (nullptr:
// the one path's extension names), with the muxer's `options`.
std::string encode_mono(const std::string& path, const std::vector<double>& mono, int rate,
                        const AVCodec* encoder, const char* format, int bit_rate, AVDictionary** options) {
    Muxing m;
    if (avformat_alloc_output_context2(&m.format, nullptr, format, path.c_str()) < 0 || !m.format)
        return "no muxer for " + path;
    AVStream* stream = avformat_new_stream(m.format, nullptr);
    m.codec = avcodec_alloc_context3(encoder);
    if (!stream || !m.codec) return "out of memory";
    m.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.codec->sample_rate = rate;
    m.codec->bit_rate = bit_rate;
    av_channel_layout_default(&m.codec->ch_layout, 1);
    m.codec->time_base = AVRational{1, rate};
    // Containers with this flag keep the codec's setup data in their own header. The encoder must
    // be told before it is opened.
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m.codec, encoder, nullptr) < 0) return "the encoder cannot be opened";
    // Must follow avcodec_open2, which completes the context with values such as the setup data
    // that the muxer's header needs.
    if (avcodec_parameters_from_context(stream->codecpar, m.codec) < 0) return "no stream parameters";
    stream->time_base = m.codec->time_base;
    if (avio_open(&m.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return "cannot write " + path;
    m.opened = true;
    if (avformat_write_header(m.format, options) < 0) return "cannot write the file's header";

    m.frame = av_frame_alloc();
    m.packet = av_packet_alloc();
    if (!m.frame || !m.packet) return "out of memory";
    // Zero is left by encoders that take frames of any size, and 1024 then serves as the step.
    const int frame_size = m.codec->frame_size > 0 ? m.codec->frame_size : 1024;
    m.frame->format = m.codec->sample_fmt;
    m.frame->sample_rate = rate;
    m.frame->nb_samples = frame_size;
    av_channel_layout_copy(&m.frame->ch_layout, &m.codec->ch_layout);
    if (av_frame_get_buffer(m.frame, 0) < 0) return "out of memory";
    // With 2500 samples and a frame size of 1024, frames start at 0, 1024 and 2048; the last holds
    // 452 samples and 572 zeros. Empty input sends no frame and goes straight to the flush.
    for (std::size_t at = 0; at < mono.size(); at += static_cast<std::size_t>(frame_size)) {
        // The encoder may still hold a reference to the buffer of the frame sent before, and
        // refilling it in place would change those samples.
        if (av_frame_make_writable(m.frame) < 0) return "out of memory";
        const std::size_t count = std::min(mono.size() - at, static_cast<std::size_t>(frame_size));
        auto* samples = reinterpret_cast<float*>(m.frame->data[0]);
        std::fill(samples, samples + frame_size, 0.0f);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<float>(mono[at + i]);
        // The time base is 1/rate, so the index of the frame's first sample is its timestamp.
        m.frame->pts = static_cast<int64_t>(at);
        if (!encode(m, stream, m.frame)) return "the encoder failed";
    }
    // Encoders hold samples back, so without this flush the end of the sound would be missing from
    // the file.
    if (!encode(m, stream, nullptr)) return "the encoder failed at the end";
    if (av_write_trailer(m.format) < 0) return "cannot finish the file";
    return {};
}

} // namespace

std::string write_aac_mp4(const std::string& path, const std::vector<double>& mono, int rate) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return "FFmpeg has no AAC encoder";
    return encode_mono(path, mono, rate, aac, nullptr, 128000, nullptr);
}

std::string write_mp3(const std::string& path, const std::vector<double>& mono, int rate, int bit_rate,
                      bool stated_length) {
    const AVCodec* lame = avcodec_find_encoder_by_name("libmp3lame");
    if (!lame) return "FFmpeg has no LAME encoder";
    AVDictionary* options = nullptr;
    if (!stated_length) av_dict_set(&options, "write_xing", "0", 0);
    // avformat_write_header swaps the dictionary for one with the entries it did not use, so the
    // pointer is passed by address and freed here whether or not the encoding worked.
    std::string result = encode_mono(path, mono, rate, lame, "mp3", bit_rate, &options);
    av_dict_free(&options);
    return result;
}

namespace {

int sndfile_format(SndFormat format) {
    switch (format) {
    case SndFormat::FloatAifc:
        return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    case SndFormat::DoubleAifc:
        return SF_FORMAT_AIFF | SF_FORMAT_DOUBLE;
    case SndFormat::Int32Aiff:
        return SF_FORMAT_AIFF | SF_FORMAT_PCM_32;
    case SndFormat::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SndFormat::OggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SndFormat::OggOpus:
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    }
    // Reached only by a value outside the enumerators; sf_format_check then refuses the 0.
    return 0;
}

} // namespace

std::string write_sndfile(const std::string& path, const std::vector<double>& mono, int rate,
                          SndFormat format) {
    if (format == SndFormat::OggOpus && rate != 48000) return "Opus is coded at 48 kHz only";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = sndfile_format(format);
    if (!sf_format_check(&info)) return "libsndfile cannot write this format";
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    // Without a handle to ask, sf_strerror(nullptr) gives the reason the last open failed.
    if (!out) return sf_strerror(nullptr);
    const sf_count_t written = sf_write_double(out, mono.data(), static_cast<sf_count_t>(mono.size()));
    const bool complete = written == static_cast<sf_count_t>(mono.size());
    sf_close(out);
    return complete ? std::string() : "libsndfile wrote a short file";
}

std::string mp3towav_path() {
    const char* bin = std::getenv("NW_BIN_DIR");
    return std::string(bin ? bin : ".") + "/mp3towav";
}

// Needs at least one argument, the path. No shell and no PATH search is involved, so arguments
// with blanks arrive unchanged.
int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from `args`, which outlives the spawn; the list must end with a null
    // pointer.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace nw::decoders::testaudio
