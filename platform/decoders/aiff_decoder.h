// Decodes an AIFF or AIFF-C file into a 16-bit PCM WAV file.
#pragma once

#include <cstdint>
#include <string>

namespace nw::decoders {

// Result codes of decode_aiff; the front end's AIFF dialog turns them into messages.
enum AiffResult : int16_t {
    kAiffOk = 0,
    kAiffCannotCreateWave = -93,
    kAiffUnsupportedBits = -92,
    kAiffUnsupportedChannels = -91,
    kAiffFloatSamples = -89, // AIFF-C with 32 or 64-bit floating-point samples
    kAiffNotValid = -99,
    kAiffCannotRead = -39,
    kAiffReadFailed = -16,
};

// Decodes source into target and returns when done: 0 on success, a negative code on
// failure (no partial target is left behind). Any sample rate is kept as it is; 8, 16,
// 24 and 32-bit integer samples become 16-bit; floating-point samples are refused.
// When the WAV file cannot be written (kAiffCannotCreateWave), *write_error
// (when given) receives the system's error number, or 0 when there was none.
int16_t decode_aiff(const std::string& source, const std::string& target, int* write_error = nullptr);

} // namespace nw::decoders
