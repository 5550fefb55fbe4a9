#include "audio/wav_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace nw::audio {

namespace {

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
        return static_cast<std::int16_t>((p[0] - 128) * 256);
    case 2:
        return static_cast<std::int16_t>(le16(p));
    case 3:
        return static_cast<std::int16_t>(le16(p + 1));
    default:
        return static_cast<std::int16_t>(le16(p + 2));
    }
}

} // namespace

WavChunks locate_wav_chunks(const unsigned char* head, std::size_t head_bytes, std::size_t tag_limit,
                            std::int64_t file_length) {
    const auto limit = static_cast<std::int64_t>(std::min(head_bytes, tag_limit));
    const auto bytes = static_cast<std::int64_t>(head_bytes);
    const auto is = [&](std::int64_t at, const char* tag) {
        return at + 4 <= limit && std::memcmp(head + at, tag, 4) == 0;
    };
    // The chunk after the one at `at`.
    const auto next = [&](std::int64_t at) {
        const std::int64_t size = le32(head + at + 4);
        return at + 8 + size + (size & 1);
    };
    // The first chunk with the tag from `at` on, by the walk; -1 when the
    // walk leaves the bytes first.
    const auto walk = [&](std::int64_t at, const char* tag) -> std::int64_t {
        for (; at + 4 <= limit && at + 8 <= bytes; at = next(at))
            if (is(at, tag)) return at;
        return -1;
    };
    const auto scan = [&](std::int64_t at, const char* tag) -> std::int64_t {
        for (; at + 4 <= limit; ++at)
            if (is(at, tag)) return at;
        return -1;
    };
    WavChunks chunks;
    chunks.fmt_at = walk(12, "fmt ");
    if (chunks.fmt_at < 0) chunks.fmt_at = scan(12, "fmt ");
    if (chunks.fmt_at < 0) return chunks;
    if (chunks.fmt_at + 8 <= bytes) chunks.data_at = walk(next(chunks.fmt_at), "data");
    if (chunks.data_at < 0) chunks.data_at = scan(chunks.fmt_at, "data");
    if (chunks.data_at < 0) return chunks;
    chunks.data_begin = chunks.data_at + 8;
    // A size cut off by the end of the file reads as 0: the file ends before its samples would start.
    const std::int64_t size = chunks.data_at + 8 <= bytes ? std::int64_t{le32(head + chunks.data_at + 4)} : 0;
    if ((size == 0 || size == 0xFFFFFFFF) && file_length > chunks.data_begin)
        chunks.data_end = file_length;
    else
        chunks.data_end = std::max(chunks.data_begin, std::min(chunks.data_begin + size, file_length));
    return chunks;
}

bool read_wav(const std::string& path, WavAudio& audio, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const std::size_t size = file.size();
    if (size < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        error = path + " is no WAV file";
        return false;
    }
    const WavChunks chunks = locate_wav_chunks(file.data(), size, size, static_cast<std::int64_t>(size));
    const auto fmt_at = static_cast<std::size_t>(chunks.fmt_at);
    // The fields of the format reach 16 bytes into its body.
    if (chunks.fmt_at < 0 || fmt_at + 8 + 16 > size || le32(file.data() + fmt_at + 4) < 16) {
        error = path + " has no format chunk";
        return false;
    }
    const std::size_t fmt_length = std::min<std::size_t>(le32(file.data() + fmt_at + 4), size - fmt_at - 8);
    const unsigned char* format = file.data() + fmt_at + 8;
    const int tag = le16(format);
    audio.channels = le16(format + 2);
    audio.rate = static_cast<int>(std::min<std::uint32_t>(le32(format + 4), 1u << 30));
    const int bits = le16(format + 14);
    // An extensible header is PCM when its sub-format starts with tag 1.
    const bool pcm = tag == 1 || (tag == 0xFFFE && fmt_length >= 26 && le16(format + 24) == 1);
    if (!pcm || audio.channels < 1 || audio.channels > 2 || audio.rate <= 0 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        error = path + " is not 8, 16, 24 or 32-bit PCM with one or two channels";
        return false;
    }
    if (chunks.data_at < 0) {
        error = path + " has no audio data";
        return false;
    }
    const int sample_bytes = bits / 8;
    const std::size_t count =
        static_cast<std::size_t>(chunks.data_bytes()) / static_cast<std::size_t>(sample_bytes);
    const std::size_t whole = count - count % static_cast<std::size_t>(audio.channels);
    audio.samples.resize(whole);
    for (std::size_t i = 0; i < whole; ++i)
        audio.samples[i] = sample16(
            file.data() + static_cast<std::size_t>(chunks.data_begin) + i * sample_bytes, sample_bytes);
    return true;
}

} // namespace nw::audio
