// Reads a PCM WAV file (8, 16, 24 or 32-bit integer, any channel count) into
// 16-bit samples.  Whatever the file says, nothing is read outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::audio {

struct WavAudio {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples; // interleaved
    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

// Returns false with a reason in `error` when the file cannot be read or is
// no PCM WAV file.
bool read_wav(const std::string& path, WavAudio& audio, std::string& error);

} // namespace nw::audio
