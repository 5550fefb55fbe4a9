// The size of the WAV file a decode will write, as far as the source tells it
// before anything is decoded, so that a caller can check the room for it first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nw::decoders {

// Bytes of the 16-bit PCM WAV file (header included) that decoding `source`
// through FFmpeg's libraries (MP3, WMA, AAC) will write at the least: from the
// length the file states (an MP3's Info frame, a container's duration), less
// what an encoder adds at its ends. An MP3 without a stated length gives what
// its size holds at the highest bit rate.
// nullopt when the file tells nothing usable (not a regular file, no audio
// stream, no length).
std::optional<std::uint64_t> stream_wav_bytes(const std::string& source);

// The same for an AIFF or AIFF-C file, from its frame count.
std::optional<std::uint64_t> aiff_wav_bytes(const std::string& source);

} // namespace nw::decoders
