#include "audio/wav_reader.h"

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
    int bits = 0;
    bool have_format = false;
    std::size_t at = 12;
    while (at + 8 <= size) {
        const unsigned char* chunk = file.data() + at;
        // A chunk that claims more than the file holds ends where the file ends.
        const std::size_t length = std::min<std::size_t>(le32(chunk + 4), size - at - 8);
        const unsigned char* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
            const int tag = le16(body);
            audio.channels = le16(body + 2);
            audio.rate = static_cast<int>(std::min<std::uint32_t>(le32(body + 4), 1u << 30));
            bits = le16(body + 14);
            // An extensible header is PCM when its sub-format starts with tag 1.
            const bool pcm = tag == 1 || (tag == 0xFFFE && length >= 26 && le16(body + 24) == 1);
            if (!pcm || audio.channels < 1 || audio.channels > 2 || audio.rate <= 0 ||
                (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
                error = path + " is not 8, 16, 24 or 32-bit PCM with one or two channels";
                return false;
            }
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) break;
            const int sample_bytes = bits / 8;
            const std::size_t count = length / static_cast<std::size_t>(sample_bytes);
            const std::size_t whole = count - count % static_cast<std::size_t>(audio.channels);
            audio.samples.resize(whole);
            for (std::size_t i = 0; i < whole; ++i)
                audio.samples[i] = sample16(body + i * sample_bytes, sample_bytes);
            return true;
        }
        at += 8 + length + (length & 1);
    }
    error = path + (have_format ? " has no audio data" : " has no format chunk");
    return false;
}

} // namespace nw::audio
