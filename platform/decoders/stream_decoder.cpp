#include "decoders/stream_decoder.h"

#include "decoders/pcm_wav_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace nw::decoders {
namespace {

// FFmpeg reports a protected stream only as a log message: watch for it on the
// decoding thread, and keep FFmpeg's chatter below errors off the console.
thread_local bool t_protected_seen = false;

void log_callback(void* avcl, int level, const char* fmt, va_list args) {
    char line[512];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, fmt, copy);
    va_end(copy);
    if (std::strstr(line, "DRM") != nullptr || std::strstr(line, "encrypted") != nullptr)
        t_protected_seen = true;
    if (level <= AV_LOG_FATAL) av_log_default_callback(avcl, level, fmt, args);
}

void install_log_callback() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(log_callback); });
}

struct Resources {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVChannelLayout swr_in_layout{}; // what the resampler is set up to take
    ~Resources() {
        av_channel_layout_uninit(&swr_in_layout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

} // namespace

// The decoder whose run() is on this thread's stack: its handlers are running
// here.  Kept per thread, so a handler's calls never read worker_, which the
// owner's thread may be writing.
namespace {
thread_local const StreamDecoder* t_running = nullptr;
} // namespace

StreamDecoder::~StreamDecoder() {
    stop();
}

void StreamDecoder::start() {
    // A handler cannot restart the decode it runs in.
    if (t_running == this) return;
    stop();
    stop_requested_ = false;
    worker_ = std::thread([this] {
        const int code = run();
        if (code != 0 && !stop_requested_ && on_error_) on_error_(code);
    });
}

void StreamDecoder::stop() {
    stop_requested_ = true;
    // From a handler the request is all that can be done: the decode ends
    // after the handler returns, and the owner's next stop() or the
    // destructor waits for the worker.
    if (t_running == this) return;
    if (worker_.joinable()) worker_.join();
}

int StreamDecoder::decode_now() {
    if (t_running == this) return kStreamErrorUnknown;
    stop();
    stop_requested_ = false;
    return run();
}

int StreamDecoder::run() {
    struct Running {
        const StreamDecoder* before;
        explicit Running(const StreamDecoder* decoder) : before(t_running) { t_running = decoder; }
        ~Running() { t_running = before; }
    } running(this);
    install_log_callback();
    t_protected_seen = false;
    Resources r;
    PcmWavWriter wav;

    // A first report at once tells the caller the decode has begun, however long the file takes to open.
    write_error_ = 0;
    if (on_progress_) on_progress_(0.0);
    if (avformat_open_input(&r.format, input_.c_str(), nullptr, nullptr) < 0) return kStreamErrorNotValid;
    if (avformat_find_stream_info(r.format, nullptr) < 0)
        return t_protected_seen ? kStreamErrorProtected : kStreamErrorNotValid;
    const AVCodec* codec = nullptr;
    const int stream_index = av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index == AVERROR_DECODER_NOT_FOUND) return kStreamErrorMissingCodec;
    if (stream_index < 0 || codec == nullptr) return kStreamErrorNotValid;
    AVStream* stream = r.format->streams[stream_index];

    r.codec = avcodec_alloc_context3(codec);
    if (!r.codec || avcodec_parameters_to_context(r.codec, stream->codecpar) < 0) return kStreamErrorUnknown;
    if (avcodec_open2(r.codec, codec, nullptr) < 0) return kStreamErrorMissingCodec;
    const int rate = r.codec->sample_rate;
    const int in_channels = r.codec->ch_layout.nb_channels;
    if (rate <= 0 || in_channels <= 0) return t_protected_seen ? kStreamErrorProtected : kStreamErrorNotValid;
    if (r.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&r.codec->ch_layout, in_channels);

    // Mono stays mono; stereo and anything wider becomes stereo.
    const int out_channels = in_channels >= 2 ? 2 : 1;
    AVChannelLayout out_layout;
    av_channel_layout_default(&out_layout, out_channels);
    AVSampleFormat swr_in_format = AV_SAMPLE_FMT_NONE;
    int swr_in_rate = 0;
    // The WAV keeps the channels and rate the stream began with; the resampler is
    // set up again whenever the decoded frames change layout, sample format or
    // rate (an AAC stream may switch from mono to stereo part way through).
    auto set_up_resampler = [&](const AVChannelLayout& layout, AVSampleFormat format, int in_rate) {
        swr_free(&r.swr);
        av_channel_layout_uninit(&r.swr_in_layout);
        if (av_channel_layout_copy(&r.swr_in_layout, &layout) < 0) return false;
        swr_in_format = format;
        swr_in_rate = in_rate;
        return swr_alloc_set_opts2(&r.swr, &out_layout, AV_SAMPLE_FMT_S16, rate, &r.swr_in_layout, format,
                                   in_rate, 0, nullptr) >= 0 &&
               swr_init(r.swr) >= 0;
    };
    if (!set_up_resampler(r.codec->ch_layout, r.codec->sample_fmt, rate)) return kStreamErrorUnknown;

    r.packet = av_packet_alloc();
    r.frame = av_frame_alloc();
    if (!r.packet || !r.frame) return kStreamErrorUnknown;
    if (!wav.open(output_, rate, out_channels)) {
        write_error_ = wav.error();
        return kStreamErrorWrite;
    }

    const int64_t file_size = r.format->pb ? avio_size(r.format->pb) : -1;
    std::vector<int16_t> out;
    int last_percent = 0;
    bool write_failed = false;
    bool format_failed = false;

    auto convert = [&](const uint8_t** data, int samples) {
        const int capacity = swr_get_out_samples(r.swr, samples);
        if (capacity <= 0) return;
        out.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(out_channels));
        uint8_t* out_planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const int got = swr_convert(r.swr, out_planes, capacity, data, samples);
        if (got > 0 && !write_failed && !wav.write(out.data(), static_cast<std::size_t>(got))) {
            write_failed = true;
            write_error_ = wav.error();
        }
    };
    // Takes one decoded frame, first setting the resampler up for its format when
    // that differs from the frames before it.
    auto take_frame = [&](AVFrame* frame) {
        if (frame->nb_samples <= 0 || frame->extended_data == nullptr) return;
        AVChannelLayout layout{};
        if (frame->ch_layout.nb_channels <= 0 || av_channel_layout_copy(&layout, &frame->ch_layout) < 0) {
            format_failed = true;
            return;
        }
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels = layout.nb_channels;
            av_channel_layout_uninit(&layout);
            av_channel_layout_default(&layout, channels);
        }
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const int in_rate = frame->sample_rate > 0 ? frame->sample_rate : rate;
        bool ready = true;
        if (av_channel_layout_compare(&layout, &r.swr_in_layout) != 0 || format != swr_in_format ||
            in_rate != swr_in_rate) {
            convert(nullptr, 0); // what the old set-up still holds
            ready = set_up_resampler(layout, format, in_rate);
        }
        av_channel_layout_uninit(&layout);
        if (!ready) {
            format_failed = true;
            return;
        }
        convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    };
    auto drain = [&] {
        while (avcodec_receive_frame(r.codec, r.frame) == 0) {
            if (!format_failed) take_frame(r.frame);
            av_frame_unref(r.frame);
        }
    };

    while (!stop_requested_ && !write_failed && !format_failed && av_read_frame(r.format, r.packet) >= 0) {
        if (r.packet->stream_index == stream_index) {
            // A damaged packet is skipped, as players do; the decode goes on.
            if (avcodec_send_packet(r.codec, r.packet) == 0) drain();
        }
        av_packet_unref(r.packet);
        if (file_size > 0 && on_progress_) {
            const auto percent = static_cast<int>(100.0 * static_cast<double>(avio_tell(r.format->pb)) /
                                                  static_cast<double>(file_size));
            if (percent > last_percent && percent < 100) {
                last_percent = percent;
                on_progress_(static_cast<double>(percent));
            }
        }
    }
    if (stop_requested_) return kStreamErrorUnknown;
    avcodec_send_packet(r.codec, nullptr);
    drain();
    if (format_failed) return kStreamErrorNotValid;
    convert(nullptr, 0);
    if (write_failed) return kStreamErrorWrite;
    if (wav.frames_written() == 0) return t_protected_seen ? kStreamErrorProtected : kStreamErrorUnknown;
    if (!wav.close()) {
        write_error_ = wav.error();
        return kStreamErrorWrite;
    }
    if (on_progress_) on_progress_(100.0);
    return 0;
}

} // namespace nw::decoders
