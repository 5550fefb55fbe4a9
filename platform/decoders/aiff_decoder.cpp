#include "decoders/aiff_decoder.h"

#include "decoders/pcm_wav_writer.h"

#include <sndfile.h>

#include <cstdio>
#include <vector>

namespace nw::decoders {

int16_t decode_aiff(const std::string& source, const std::string& target) {
    if (std::FILE* probe = std::fopen(source.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        return kAiffCannotRead;
    }
    SF_INFO info{};
    SNDFILE* in = sf_open(source.c_str(), SFM_READ, &info);
    if (!in) return kAiffNotValid;
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{in};

    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF || info.samplerate <= 0) return kAiffNotValid;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        break;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        // Their width is a valid one; what is refused is the sample kind.
        return kAiffFloatSamples;
    default:
        return kAiffUnsupportedBits;
    }
    if (info.channels < 1 || info.channels > 2) return kAiffUnsupportedChannels;

    PcmWavWriter wav;
    if (!wav.open(target, info.samplerate, info.channels)) return kAiffCannotCreateWave;
    // libsndfile scales every width to the 16-bit range, signed 8-bit samples included.
    constexpr sf_count_t kFrames = 4096;
    std::vector<int16_t> buffer(static_cast<std::size_t>(kFrames) * static_cast<std::size_t>(info.channels));
    sf_count_t remaining = info.frames;
    while (remaining > 0) {
        const sf_count_t want = remaining < kFrames ? remaining : kFrames;
        const sf_count_t got = sf_readf_short(in, buffer.data(), want);
        if (got <= 0) break;
        if (!wav.write(buffer.data(), static_cast<std::size_t>(got))) return kAiffCannotCreateWave;
        remaining -= got;
    }
    if (sf_error(in) != SF_ERR_NO_ERROR) return kAiffReadFailed;
    if (!wav.close()) return kAiffCannotCreateWave;
    return kAiffOk;
}

} // namespace nw::decoders
