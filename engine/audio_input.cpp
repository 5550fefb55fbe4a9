#include "audio_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "platform/input/input_file.h"
#include "stages.h"

namespace nw::engine {

std::FILE* audio_file = nullptr;
double window_gain = 1;
std::array<std::int32_t, peak_history_length> peak_history{};

namespace {

std::uint32_t le16(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return le16(p) | (le16(p + 2) << 16);
}

// Where the format and the samples of a WAV file lie.  Every reader of WAV
// headers in the program follows this rule (the front end's is
// platform/audio/wav_reader's locate_wav_chunks, with the same cases in its
// tests):
// - Chunks are walked from byte 12: an 8-byte header (tag, 32-bit size), the
//   body, and after an odd size one pad byte.  The first "fmt " chunk is the
//   format, the first "data" chunk after it holds the samples; any other
//   chunk (LIST, fact, bext, iXML, JUNK, ...) before or after them is
//   skipped, however long: the chunk headers are read wherever they lie in
//   the file.  Each walk gives up after wav_chunk_limit chunks, so that a
//   file of many tiny chunks costs bounded work.
// - Where the walk breaks before it finds one of them (a size that leads
//   past the file, or too many chunks), the first "fmt " found byte by byte
//   from byte 12, and the first "data" found byte by byte from the format on,
//   stand in.  Only tags in the first wav_header_scan_bytes bytes count for
//   that search.
// - The samples start 8 bytes after the "data" tag and run for the chunk's
//   size, never past the end of the file.  A size of 0 or 0xFFFFFFFF with
//   bytes after the chunk's header, as writers that stream or were
//   interrupted leave it, runs to the end of the file.  The RIFF size plays
//   no part: such writers leave it 0 or wrong too.
struct WavChunks {
    std::int64_t fmt_at = -1;  // offset of the "fmt " tag; -1 none
    std::int64_t data_at = -1; // offset of the "data" tag; -1 none
    std::int64_t data_end = 0; // one past the last byte of the samples
    // The size field of the "fmt " chunk and the first bytes of its body, as
    // far as the file holds them (the body's own size does not cut them).
    std::uint32_t format_size = 0;
    std::size_t format_bytes = 0;
    std::uint8_t format[wav_format_kept] = {};
};

// Up to `count` bytes of the audio file from `at` on; how many were read.
std::size_t read_file_at(std::int64_t at, std::uint8_t* out, std::size_t count) {
    if (!audio_file || at < 0 || fseeko(audio_file, static_cast<off_t>(at), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, count, audio_file);
}

// `head` holds the first `got` bytes of the audio file, of `file_length`
// bytes; the rest of the file is read where the walk leads.
WavChunks locate_wav_chunks(const std::uint8_t* head, std::size_t got, std::int64_t file_length) {
    const auto limit = static_cast<std::int64_t>(
        std::min<std::size_t>(got, static_cast<std::size_t>(wav_header_scan_bytes)));
    const auto bytes = static_cast<std::int64_t>(got);
    // Up to `count` bytes at `at`: from the head as far as it holds them, the rest from the file.
    const auto read = [&](std::int64_t at, std::uint8_t* out, std::size_t count) -> std::size_t {
        if (at < 0) return 0;
        std::size_t have = 0;
        if (at < bytes) {
            have = std::min(count, static_cast<std::size_t>(bytes - at));
            std::memcpy(out, head + at, have);
        }
        if (have < count && at + static_cast<std::int64_t>(have) < file_length)
            have += read_file_at(at + static_cast<std::int64_t>(have), out + have, count - have);
        return have;
    };
    // The first chunk with the tag from `at` on, by the walk; -1 when the
    // walk leaves the file or passes wav_chunk_limit chunks first.
    const auto walk = [&](std::int64_t at, const char* tag) -> std::int64_t {
        for (int chunks = 0; chunks < wav_chunk_limit; ++chunks) {
            std::uint8_t header[8];
            if (read(at, header, 8) != 8) return -1;
            if (std::memcmp(header, tag, 4) == 0) return at;
            const std::int64_t size = le32(header + 4);
            at += 8 + size + (size & 1);
        }
        return -1;
    };
    const auto scan = [&](std::int64_t at, const char* tag) -> std::int64_t {
        for (; at + 4 <= limit; ++at)
            if (std::memcmp(head + at, tag, 4) == 0) return at;
        return -1;
    };
    // The 32-bit size after the tag at `at`; -1 where the file ends before it.
    const auto size_at = [&](std::int64_t at) -> std::int64_t {
        std::uint8_t size[4];
        return read(at + 4, size, 4) == 4 ? std::int64_t{le32(size)} : -1;
    };
    WavChunks chunks;
    chunks.fmt_at = walk(12, "fmt ");
    if (chunks.fmt_at < 0) chunks.fmt_at = scan(12, "fmt ");
    if (chunks.fmt_at < 0) return chunks;
    const std::int64_t format_size = size_at(chunks.fmt_at);
    chunks.format_size = static_cast<std::uint32_t>(std::max<std::int64_t>(format_size, 0));
    chunks.format_bytes = read(chunks.fmt_at + 8, chunks.format, wav_format_kept);
    if (format_size >= 0) chunks.data_at = walk(chunks.fmt_at + 8 + format_size + (format_size & 1), "data");
    if (chunks.data_at < 0) chunks.data_at = scan(chunks.fmt_at, "data");
    if (chunks.data_at < 0) return chunks;
    const std::int64_t begin = chunks.data_at + 8;
    // A size cut off by the end of the file reads as 0: the file ends before its samples would start.
    const std::int64_t size = std::max<std::int64_t>(size_at(chunks.data_at), 0);
    if ((size == 0 || size == 0xFFFFFFFF) && file_length > begin)
        chunks.data_end = file_length;
    else
        chunks.data_end = std::max(begin, std::min(begin + size, file_length));
    return chunks;
}

// The format tag of the chunk: 1 for PCM, also for an extensible format
// (0xFFFE) whose sub-format is PCM and whose extension is whole (chunk size
// 40 or more, extension size 22 or more); its other fields are those of
// PCM, the bits the container's.  Any other extensible format stays 0xFFFE.
std::uint32_t format_tag(const WavChunks& chunks) {
    const std::uint8_t* body = chunks.format;
    const std::uint32_t tag = le16(body);
    // KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00aa00389b71, as stored.
    static const std::uint8_t pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (tag == 0xFFFE && chunks.format_size >= 40 && chunks.format_bytes >= 40 && le16(body + 16) >= 22 &&
        std::memcmp(body + 24, pcm, sizeof pcm) == 0)
        return 1;
    return tag;
}

// The working buffers are the driver's; a window longer than the driver
// planned for is given room rather than written past the end.
void ensure_room(std::size_t samples, std::size_t bytes) {
    try {
        if (sample_window.size() < samples) sample_window.resize(samples);
    } catch (const std::bad_alloc&) {
        finish_pass(6, 1);
    }
    try {
        if (read_buffer.size() < bytes) read_buffer.resize(bytes);
    } catch (const std::bad_alloc&) {
        finish_pass(6, 40);
    }
}

std::int64_t data_end() {
    return cfg.data_offset + cfg.data_bytes;
}

// Fills read_buffer[0, length) with the file's bytes from byte_pos on; bytes
// outside the audio data (before data_offset or from the data end on) are zeros.
void read_window_bytes(std::int64_t byte_pos, int length) {
    if (length <= 0) return;
    ensure_room(0, static_cast<std::size_t>(length) + 1);
    std::uint8_t* buffer = read_buffer.data();
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    const std::int64_t from = std::max(byte_pos, cfg.data_offset);
    const std::int64_t to = std::min(byte_pos + length, data_end());
    if (to <= from) return;
    if (!audio_file || fseeko(audio_file, static_cast<off_t>(from), SEEK_SET) != 0) finish_pass(2, 21);
    const auto count = static_cast<std::size_t>(to - from);
    if (std::fread(buffer + (from - byte_pos), 1, count, audio_file) != count) finish_pass(2, 39);
}

// Decodes `frames` frames from p into out[0, frames) as the stereo mode asks.
void decode_frames(const std::uint8_t* p, int frames, std::int32_t* out) {
    const int frame = cfg.frame_bytes;
    const int channels = cfg.Tracks;
    const int sample_bytes = frame / channels;
    const int pan = cfg.StereoPan;
    const bool split = cfg.StereoMode == 1;
    const bool difference = cfg.StereoMode == 3 || difference_reading != 0;
    if (sample_bytes == 2 && channels <= 2) {
        // The common 16-bit layouts, in loops the compiler can vectorise; the
        // values are those of the general loop below.
        if (channels == 1) {
            for (int i = 0; i < frames; ++i)
                out[i] = static_cast<std::int16_t>(le16(p + 2 * i));
        } else if (split) {
            const std::uint8_t* side = p + (current_side == 0 ? 0 : 2);
            for (int i = 0; i < frames; ++i)
                out[i] = static_cast<std::int16_t>(le16(side + 4 * i));
        } else {
            const int left_weight = 100 - pan;
            const int right_weight = difference ? -pan : pan;
            for (int i = 0; i < frames; ++i) {
                const int left = static_cast<std::int16_t>(le16(p + 4 * i));
                const int right = static_cast<std::int16_t>(le16(p + 4 * i + 2));
                out[i] = (left_weight * left + right_weight * right) / 100;
            }
        }
        return;
    }
    for (int i = 0; i < frames; ++i, p += frame) {
        int value = decode_sample(p, sample_bytes);
        if (channels == 2) {
            const int left = value;
            const int right = decode_sample(p + sample_bytes, sample_bytes);
            if (split)
                value = current_side == 0 ? left : right;
            else if (difference)
                value = ((100 - pan) * left - pan * right) / 100;
            else
                value = (pan * right + (100 - pan) * left) / 100;
        }
        out[i] = value;
    }
}

bool decodable() {
    const int frame = cfg.frame_bytes;
    const int channels = cfg.Tracks;
    if (frame <= 0 || channels <= 0) return false;
    const int sample_bytes = frame / channels;
    return sample_bytes >= 1 && sample_bytes <= 4;
}

// The peak of a decoded window: the samples whose byte offset lies below peak_bytes.
int window_peak(int frames) {
    const int frame = cfg.frame_bytes;
    const int peak_frames = cfg.peak_bytes > 0 ? std::min(frames, (cfg.peak_bytes + frame - 1) / frame) : 0;
    const std::int32_t* out = sample_window.data() + 1;
    int peak = 0;
    for (int i = 0; i < peak_frames; ++i)
        peak = std::max(peak, std::abs(out[i]));
    return peak;
}

// Decodes the frames of read_buffer[0, length) into sample_window[1..] as the
// stereo mode asks; returns the peak over the first peak_bytes bytes.
int decode_window(int length) {
    if (!decodable() || length <= 0) return 0;
    const int frames = length / cfg.frame_bytes;
    ensure_room(static_cast<std::size_t>(frames) + 2, 0);
    decode_frames(read_buffer.data(), frames, sample_window.data() + 1);
    return window_peak(frames);
}

// Decoded samples of the windows read so far, so that a window that overlaps
// the one before decodes (and reads from the file) only its new frames.  A
// frame's samples depend only on its bytes, which depend only on where it
// lies (bytes outside the audio data read as 0), and on how it is decoded
// (the side of split stereo, a difference reading): each way of decoding
// keeps a ring of its own.  Frame k of a ring starts at byte residue + k x
// frame_bytes and is kept at index k mod the ring's size.
struct DecodedRing {
    std::vector<std::int32_t> samples;
    std::int64_t layout = -1;  // the frame layout and stereo settings the samples were decoded with
    std::int64_t residue = -1; // byte position of frame 0 (0 .. frame_bytes - 1); -1 empty
    std::int64_t first = 0;    // first frame held
    std::int64_t count = 0;    // frames held
};
DecodedRing decoded_rings[4];

void forget_decoded_windows() {
    for (DecodedRing& ring : decoded_rings)
        ring = DecodedRing{};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The block loop's two passes over every window sample.  The compiler
// vectorises them for the processor at hand (the integer and double
// arithmetic is the same in every version, so are the results).
#if defined(__x86_64__) && defined(__GNUC__)
#define NW_SAMPLE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define NW_SAMPLE_LOOP
#endif

// Copies `count` samples to `out` and returns the largest magnitude among them.
NW_SAMPLE_LOOP int copy_with_peak(const std::int32_t* from, int count, std::int32_t* out) {
    int largest = 0;
    for (int i = 0; i < count; ++i) {
        const std::int32_t v = from[i];
        out[i] = v;
        const std::int32_t magnitude = v < 0 ? -v : v;
        largest = largest > magnitude ? largest : magnitude;
    }
    return largest;
}

NW_SAMPLE_LOOP void scale_samples(std::int32_t* samples, std::size_t count, double gain) {
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int32_t>(samples[i] * gain);
}

// The window at byte_pos through the ring of the current way of decoding;
// returns the peak as decode_window does.
int read_window_through_ring(std::int64_t byte_pos) {
    const int frame = cfg.frame_bytes;
    const int frames = cfg.window_bytes / frame;
    if (frames <= 0) return 0;
    ensure_room(static_cast<std::size_t>(frames) + 2, 0);
    const bool difference = cfg.StereoMode == 3 || difference_reading != 0;
    DecodedRing& ring =
        decoded_rings[(cfg.StereoMode == 1 && current_side == 1 ? 1 : 0) + (difference ? 2 : 0)];
    const std::int64_t k0 = floor_div(byte_pos, frame);
    const std::int64_t residue = byte_pos - k0 * frame;
    const auto size = static_cast<std::int64_t>(frames);
    const std::int64_t layout = std::int64_t{cfg.Tracks} | std::int64_t{frame} << 8 |
                                std::int64_t{cfg.StereoMode & 0xFF} << 24 | std::int64_t{cfg.StereoPan} << 32;
    if (ring.layout != layout || ring.residue != residue ||
        static_cast<std::int64_t>(ring.samples.size()) != size || k0 < ring.first ||
        k0 >= ring.first + ring.count) {
        try {
            ring.samples.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            finish_pass(6, 40);
        }
        ring.layout = layout;
        ring.residue = residue;
        ring.first = k0;
        ring.count = 0;
    }
    // Frames first + count .. k0 + frames - 1 are new: read and decode them
    // into their places, in at most two pieces where the ring wraps.
    std::int64_t next = ring.first + ring.count;
    const std::int64_t end = k0 + size;
    while (next < end) {
        const std::int64_t at = next % size < 0 ? next % size + size : next % size;
        const std::int64_t piece = std::min(end - next, size - at);
        read_window_bytes(residue + next * frame, static_cast<int>(piece * frame));
        decode_frames(read_buffer.data(), static_cast<int>(piece), ring.samples.data() + at);
        next += piece;
    }
    ring.first = k0;
    ring.count = size;
    const std::int64_t at = k0 % size < 0 ? k0 % size + size : k0 % size;
    const int peak_frames =
        cfg.peak_bytes > 0
            ? std::min(frames, static_cast<int>((std::int64_t{cfg.peak_bytes} + frame - 1) / frame))
            : 0;
    // The window is copied out of the ring and its peak taken in the same pass.
    std::int32_t* out = sample_window.data() + 1;
    int peak = 0;
    const auto copy = [&](const std::int32_t* from, int count, int first_index) {
        const int peaked = std::clamp(peak_frames - first_index, 0, count);
        peak = std::max(peak, copy_with_peak(from, peaked, out + first_index));
        std::copy(from + peaked, from + count, out + first_index + peaked);
    };
    copy(ring.samples.data() + at, static_cast<int>(size - at), 0);
    copy(ring.samples.data(), static_cast<int>(at), static_cast<int>(size - at));
    return peak;
}

// Scales the window by the input gain or the adaptive gain; quiet blocks stay
// as they are and do not enter the peak history.
void apply_gain(int peak) {
    window_gain = 1;
    if (peak <= cfg.InputThreshold) return;
    double gain;
    if (cfg.Compress == 1) {
        std::copy_backward(peak_history.begin(), peak_history.end() - 1, peak_history.end());
        peak_history[0] = peak;
        double weighted = 0;
        for (int i = 0; i < peak_history_length; ++i)
            weighted += std::ldexp(double(peak_history[i]), -i);
        gain = 32767.0 / (0.5 * weighted);
    } else {
        if (cfg.live_mode) return;
        gain = input_gain;
    }
    const auto count =
        std::min(static_cast<std::size_t>(std::max(cfg.window_samples, 0)) + 1, sample_window.size());
    window_gain = gain;
    if (count > 1) scale_samples(sample_window.data() + 1, count - 1, gain);
}

} // namespace

int read_wav_header() {
    close_audio_file();
    forget_decoded_windows();
    // A FIFO or a device would block a plain open; only a regular file is audio.
    audio_file = nw::input::fopen_regular(cfg.AudioFile);
    if (!audio_file) finish_pass(3, 15);
    // The first wav_header_scan_bytes bytes are read at once (a file shorter
    // than that is refused); the chunk walk reads on from the file where it
    // leads.  The 8 bytes after them hold the size of a "data" tag at the
    // very end of those.
    std::uint8_t head[wav_header_scan_bytes + 8] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, audio_file);
    if (got < static_cast<std::size_t>(wav_header_scan_bytes)) finish_pass(2, 16);
    std::int64_t file_length = 0;
    if (fseeko(audio_file, 0, SEEK_END) == 0) file_length = ftello(audio_file);

    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        cfg.data_offset = 0;
        cfg.data_bytes = file_length;
        return 0;
    }

    const WavChunks chunks = locate_wav_chunks(head, got, file_length);
    // The fields read from the chunk reach 16 bytes into its body; a chunk
    // that the file ends inside of is as good as missing.
    if (chunks.fmt_at < 0 || chunks.format_bytes < 16) finish_pass(4, 43);
    if (format_tag(chunks) != 1) finish_pass(4, 17);
    cfg.Tracks = static_cast<int>(le16(chunks.format + 2));
    cfg.Rate = static_cast<int>(std::min<std::uint32_t>(le32(chunks.format + 4), INT_MAX));
    cfg.BitsPerSample = static_cast<int>(le16(chunks.format + 14));
    if (chunks.data_at < 0) finish_pass(4, 18);

    // The first 24 bytes of the chunk's samples are skipped, and the data is
    // taken to end 82 bytes before the samples end.
    cfg.data_offset = chunks.data_at + 32;
    cfg.data_bytes = std::max<std::int64_t>(chunks.data_end - 82 - cfg.data_offset, 0);
    return 1;
}

int read_audio_frame(std::int64_t byte_pos) {
    int peak;
    if (cfg.live_mode) {
        peak = read_live_frame();
    } else if (decodable()) {
        peak = read_window_through_ring(byte_pos);
    } else {
        peak = 0;
    }
    apply_gain(peak);
    return peak;
}

int block_peak(std::int64_t byte_pos) {
    if (byte_pos < cfg.data_offset) return 0;
    const int length = cfg.window_bytes;
    read_window_bytes(byte_pos, length);
    const int channels = std::max(cfg.Tracks, 1);
    const int sample_bytes = cfg.frame_bytes / channels;
    if (sample_bytes < 1 || sample_bytes > 4) return 0;
    int peak = 0;
    const int usable = length - length % cfg.frame_bytes;
    for (int offset = 0; offset < usable; offset += sample_bytes)
        peak = std::max(peak, std::abs(decode_sample(read_buffer.data() + offset, sample_bytes)));
    return peak;
}

std::int64_t find_attack_position(std::int64_t byte_pos) {
    const double h = cfg.hop_samples;
    const int frame = cfg.frame_bytes;
    // Whole frames only: a hop of a fractional number of samples must not
    // start the window in the middle of a frame.
    const int hop_bytes = frame > 0 ? cfg.hop_bytes - cfg.hop_bytes % frame : 0;
    read_window_bytes(byte_pos - hop_bytes, 3 * hop_bytes);
    decode_window(3 * hop_bytes);
    if (h < 1) return byte_pos - frame;

    // The window holds the hop before the block, the block's first hop and
    // the hop after it.  Candidate J compares the loudest sample of the hop
    // ending before it with the loudest of the hop starting at it.
    const int hop = static_cast<int>(h);
    const int available = 3 * hop_bytes / std::max(frame, 1);
    std::vector<int> level(static_cast<std::size_t>(3 * hop) + 1, 0);
    for (int i = 1; i <= 3 * hop && i <= available; ++i)
        level[i] = std::abs(sample_window[i]);

    // Loudest sample of level[k .. k + hop - 1] for k = 1 .. 2 hop, by a
    // sliding maximum.
    std::vector<int> loudest(static_cast<std::size_t>(2 * hop) + 1, 0);
    std::deque<int> window;
    for (int i = 1; i <= 3 * hop - 1; ++i) {
        while (!window.empty() && level[window.back()] <= level[i])
            window.pop_back();
        window.push_back(i);
        const int k = i - hop + 1;
        if (k < 1) continue;
        while (window.front() < k)
            window.pop_front();
        if (k <= 2 * hop) loudest[k] = level[window.front()];
    }

    int result = 0;
    int best_rise = 0;
    for (int j = 1; j <= hop; ++j) {
        const int rise = loudest[j + hop] - loudest[j];
        if (rise >= best_rise) {
            best_rise = rise;
            result = j;
        }
    }
    return byte_pos + std::int64_t{result - 1} * frame;
}

void reset_peak_history() {
    peak_history.fill(32767);
}

void close_audio_file() {
    forget_decoded_windows();
    if (audio_file) std::fclose(audio_file);
    audio_file = nullptr;
}

} // namespace nw::engine
