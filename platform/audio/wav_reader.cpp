/*
 * Finds the format and the samples in a WAV header and turns PCM of 8 to 32 bits into 16-bit
 * samples. WavStream::open() reads the head of the file, has locate_wav_chunks() place both chunks
 * and wav_format() decode the fields, and keeps the descriptor only once every check has passed.
 * WavStream::read() then works from the layout open() stored, so it gives nothing before a
 * successful open() or after close(). read_wav() drives a local stream block by block to hold a
 * whole file.
 */
#include "audio/wav_reader.h"

#include "platform/input/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace nw::audio {

namespace {

// The top byte is widened before the shift because p[3] << 24 as a signed int could reach the sign
// bit; FF FF FF FF gives 0xFFFFFFFF, not -1.
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The upper 16 bits of a sample of `bytes` bytes.
std::int16_t sample16(const unsigned char* p, int bytes) {
    switch (bytes) {
    case 1:
        // 8-bit samples are unsigned around 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
        return static_cast<std::int16_t>((p[0] - 128) * 256);
    case 2:
        return static_cast<std::int16_t>(le16(p));
    // Little-endian order puts the lowest byte first, so skipping it keeps the upper 16 bits; the
    // rest is cut off, not rounded.
    case 3:
        return static_cast<std::int16_t>(le16(p + 1));
    default:
        return static_cast<std::int16_t>(le16(p + 2));
    }
}

} // namespace

WavChunks locate_wav_chunks(const ReadAt& read_at, const unsigned char* head, std::size_t head_bytes,
                            std::size_t tag_limit, std::int64_t file_length) {
    // The byte search compares directly in `head`, so it must stop at the bytes held there even
    // when `tag_limit` is larger.
    const auto limit = static_cast<std::int64_t>(std::min(head_bytes, tag_limit));
    const auto bytes = static_cast<std::int64_t>(head_bytes);
    // Up to `count` bytes at `at`: from the head as far as it holds them, the rest from the file.
    const auto read = [&](std::int64_t at, unsigned char* out, std::size_t count) -> std::size_t {
        if (at < 0) return 0;
        std::size_t got = 0;
        if (at < bytes) {
            got = std::min(count, static_cast<std::size_t>(bytes - at));
            std::memcpy(out, head + at, got);
        }
        // An empty `read_at` is skipped, which leaves the count short; the callers take a short
        // count as the end of the file.
        if (got < count && read_at)
            got += read_at(at + static_cast<std::int64_t>(got), out + got, count - got);
        return got;
    };
    // The first chunk with the tag from `at` on, by the walk; -1 when the
    // walk leaves the file or passes wav_chunk_limit chunks first.
    const auto walk = [&](std::int64_t at, const char* tag) -> std::int64_t {
        for (int chunks = 0; chunks < wav_chunk_limit; ++chunks) {
            unsigned char header[8];
            if (read(at, header, 8) != 8) return -1;
            if (std::memcmp(header, tag, 4) == 0) return at;
            // Held in 64 bits so that sizes near 4 GiB add up without wrapping. A chunk at 12 with
            // size 5 leads to 12 + 8 + 5 + 1 = 26, the 1 being the pad byte.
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
    // The 32-bit size after the tag at `at`; nothing where the file ends before it.
    const auto size_at = [&](std::int64_t at) -> std::optional<std::int64_t> {
        unsigned char size[4];
        if (read(at + 4, size, 4) != 4) return std::nullopt;
        return std::int64_t{le32(size)};
    };
    WavChunks chunks;
    // The first 12 bytes are "RIFF", its size and "WAVE".
    chunks.fmt_at = walk(12, "fmt ");
    if (chunks.fmt_at < 0) chunks.fmt_at = scan(12, "fmt ");
    if (chunks.fmt_at < 0) return chunks;
    const std::optional<std::int64_t> format_size = size_at(chunks.fmt_at);
    chunks.format_size = static_cast<std::uint32_t>(format_size.value_or(0));
    // Up to 40 bytes are kept whatever the chunk's size says, so with a size of 16 the last 24
    // belong to what follows. format_size tells the two apart.
    chunks.format_bytes = read(chunks.fmt_at + 8, chunks.format, wav_format_kept);
    // With the format at 12 and a size of 16 the walk goes on at 36. Without a readable size there
    // is nowhere to go on from, and only the byte search is left.
    if (format_size) chunks.data_at = walk(chunks.fmt_at + 8 + *format_size + (*format_size & 1), "data");
    if (chunks.data_at < 0) chunks.data_at = scan(chunks.fmt_at, "data");
    if (chunks.data_at < 0) return chunks;
    chunks.data_begin = chunks.data_at + 8;
    // A size cut off by the end of the file reads as 0: the file ends before its samples would start.
    const std::int64_t size = size_at(chunks.data_at).value_or(0);
    if ((size == 0 || size == 0xFFFFFFFF) && file_length > chunks.data_begin)
        chunks.data_end = file_length;
    else
        chunks.data_end = std::max(chunks.data_begin, std::min(chunks.data_begin + size, file_length));
    return chunks;
}

WavChunks locate_wav_chunks(const unsigned char* head, std::size_t head_bytes, std::size_t tag_limit,
                            std::int64_t file_length) {
    return locate_wav_chunks(ReadAt{}, head, head_bytes, tag_limit, file_length);
}

WavFormat wav_format(const WavChunks& chunks) {
    WavFormat f;
    if (chunks.fmt_at < 0 || chunks.format_bytes < 16) return f;
    const unsigned char* body = chunks.format;
    f.complete = true;
    f.tag = le16(body);
    f.channels = le16(body + 2);
    f.rate = le32(body + 4);
    f.block_align = le16(body + 12);
    f.bits = le16(body + 14);
    // KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00aa00389b71, as stored.
    static const unsigned char pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // Both the size field and the bytes really read must reach 40, or the sub-format compared here
    // could come from the next chunk or from the zeros `format` starts with.
    if (f.tag == 0xFFFE && chunks.format_size >= 40 && chunks.format_bytes >= 40 && le16(body + 16) >= 22 &&
        std::memcmp(body + 24, pcm, sizeof pcm) == 0)
        f.tag = 1;
    return f;
}

WavStream::~WavStream() {
    close();
}

WavStream::WavStream(WavStream&& other) noexcept {
    *this = std::move(other);
}

WavStream& WavStream::operator=(WavStream&& other) noexcept {
    if (this != &other) {
        close();
        // Ownership moves with the descriptor: `other` is left with -1, so its destructor does not
        // close the file this stream now reads.
        fd_ = std::exchange(other.fd_, -1);
        rate_ = other.rate_;
        channels_ = other.channels_;
        sample_bytes_ = other.sample_bytes_;
        data_begin_ = other.data_begin_;
        frames_ = std::exchange(other.frames_, 0);
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

// Can be called repeatedly: the descriptor is set to -1 once closed.
void WavStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    rate_ = channels_ = sample_bytes_ = 0;
    data_begin_ = 0;
    frames_ = 0;
    bytes_.clear();
    bytes_.shrink_to_fit();
}

bool WavStream::open(const std::string& path, std::string& error) {
    // A stream that was open lets go of its file first, so a failed open() leaves it closed and
    // not on the earlier recording.
    close();
    nw::input::Problem problem;
    const int fd = nw::input::open_regular(path, &problem);
    if (fd < 0) {
        error = "cannot open " + path + ": " + problem.describe();
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // The text is made before ::close, which may change errno.
        error = "cannot open " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    const std::int64_t size = info.st_size;
    std::vector<unsigned char> head(
        static_cast<std::size_t>(std::min<std::int64_t>(size, static_cast<std::int64_t>(wav_stream_head))));
    head.resize(nw::input::read_at(fd, 0, head.data(), head.size()));
    // Until fd_ is set, close() knows nothing of this descriptor, so each refusal from here on has
    // to release it.
    const auto fail = [&](const std::string& why) {
        error = path + why;
        ::close(fd);
        return false;
    };
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return fail(" is no WAV file");
    const ReadAt read_at = [fd](std::int64_t offset, unsigned char* out, std::size_t count) {
        return nw::input::read_at(fd, offset, out, count);
    };
    const WavChunks chunks = locate_wav_chunks(read_at, head.data(), head.size(), head.size(), size);
    const WavFormat format = wav_format(chunks);
    if (!format.complete || chunks.format_size < 16) return fail(" has no format chunk");
    const int channels = format.channels;
    // Capped so that the cast to int cannot turn negative: a stored 0xFFFFFFFF becomes 1073741824.
    const int rate = static_cast<int>(std::min<std::uint32_t>(format.rate, 1u << 30));
    const int bits = format.bits;
    if (format.tag != 1 || channels < 1 || channels > 2 || rate <= 0 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return fail(" is not 8, 16, 24 or 32-bit PCM with one or two channels");
    if (chunks.data_at < 0) return fail(" has no audio data");
    fd_ = fd;
    rate_ = rate;
    channels_ = channels;
    sample_bytes_ = bits / 8;
    data_begin_ = chunks.data_begin;
    // The checks above make the divisor 1 to 8. A trailing part of a frame is dropped: 101 bytes
    // of 16-bit mono are 50 frames.
    frames_ = static_cast<std::uint64_t>(chunks.data_bytes()) /
              static_cast<std::uint64_t>(sample_bytes_ * channels_);
    return true;
}

std::size_t WavStream::read(std::uint64_t first, std::size_t count, std::int16_t* out, std::string& error) {
    // A start at or past the end is no error, and ruling it out here keeps frames_ - first from
    // wrapping below.
    if (fd_ < 0 || first >= frames_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, frames_ - first));
    const std::size_t frame_bytes = static_cast<std::size_t>(sample_bytes_ * channels_);
    // The buffer is a member reused by each call, so two reads on one stream must not overlap.
    bytes_.resize(count * frame_bytes);
    // For 16-bit stereo with samples from byte 44, frame 7777 lies at 44 + 7777 * 4 = 31152.
    const std::int64_t offset = data_begin_ + static_cast<std::int64_t>(first * frame_bytes);
    int failure = 0;
    const std::size_t got = nw::input::read_at(fd_, offset, bytes_.data(), bytes_.size(), &failure);
    const std::size_t frames = got / frame_bytes;
    // `error` is written only when frames within frames_ are missing; otherwise the caller's text
    // stays as it was.
    if (frames < count)
        error = std::string("The recording cannot be read to its end: ") +
                (failure != 0 ? std::strerror(failure) : "the file has become shorter") + ".";
    const std::size_t samples = frames * static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = sample16(bytes_.data() + i * static_cast<std::size_t>(sample_bytes_), sample_bytes_);
    return frames;
}

bool read_wav(const std::string& path, WavAudio& audio, std::string& error) {
    WavStream stream;
    if (!stream.open(path, error)) return false;
    audio.rate = stream.rate();
    audio.channels = stream.channels();
    const std::size_t channels = static_cast<std::size_t>(audio.channels);
    audio.samples.assign(static_cast<std::size_t>(stream.frames()) * channels, 0);
    // In frames: the stream's byte buffer stays at 512 KiB or less, 65536 frames of two 32-bit
    // samples.
    const std::size_t block = 1 << 16;
    std::size_t done = 0;
    const std::size_t total = static_cast<std::size_t>(stream.frames());
    while (done < total) {
        const std::size_t got =
            stream.read(done, std::min(block, total - done), audio.samples.data() + done * channels, error);
        // A file that became shorter gives 0 from here on, and without this the loop would not
        // end.
        if (got == 0) break;
        done += got;
    }
    // Drops the zeros set in advance for frames that were not read.
    audio.samples.resize(done * channels);
    return true;
}

} // namespace nw::audio
