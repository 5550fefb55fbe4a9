/*
 * Writes a BIN file and its CUE sheet side by side from a list of track descriptions. An audio
 * track becomes two sine tones, one for each side, and a data track becomes zero bytes. A running
 * sector count gives both the index in the sheet and the start that the caller gets back, so the
 * two agree.
 */
#include "cd/tests/cd_image.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace nw::cd::fixtures {

namespace {

constexpr int kFramesPerSector = 588;
constexpr int kBytesPerSector = 2352;

// A second has 75 sectors: sector 375, where the third track of the audio image starts, gives
// "00:05:00".
std::string msf(std::int32_t sector) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sector / (75 * 60), (sector / 75) % 60, sector % 75);
    return text;
}

} // namespace

CdImage make_cd_image(const std::string& folder, const std::vector<ImageTrack>& tracks,
                      const std::string& name) {
    CdImage image;
    // An empty folder stays empty, so that the files land in the working directory and not in the
    // root.
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    image.bin = base + name + ".bin";
    image.cue = base + name + ".cue";
    std::ofstream bin(image.bin, std::ios::binary);
    std::ofstream cue(image.cue, std::ios::binary);
    if (!bin || !cue) throw std::runtime_error("cannot write the CD image in " + folder);
    cue << "FILE \"" << name << ".bin\" BINARY\n";
    std::int32_t sector = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const ImageTrack& track = tracks[i];
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        cue << "  TRACK " << number << (track.audio ? " AUDIO" : " MODE1/2352") << "\n";
        cue << "    INDEX 01 " << msf(sector) << "\n";
        image.first_sectors.push_back(sector);
        std::vector<std::int16_t> samples;
        if (track.audio) {
            const std::size_t frames = static_cast<std::size_t>(track.sectors) * kFramesPerSector;
            samples.resize(frames * 2);
            for (std::size_t f = 0; f < frames; ++f) {
                const double t = static_cast<double>(f) / 44100.0;
                // Left and right differ, so a swap of the sides shows.
                samples[2 * f] = static_cast<std::int16_t>(
                    std::lround(12000.0 * std::sin(2 * std::numbers::pi * track.frequency * t)));
                samples[2 * f + 1] = static_cast<std::int16_t>(
                    std::lround(8000.0 * std::sin(2 * std::numbers::pi * track.frequency * 1.5 * t)));
            }
            std::vector<unsigned char> bytes(samples.size() * 2);
            for (std::size_t s = 0; s < samples.size(); ++s) {
                const auto u = static_cast<std::uint16_t>(samples[s]);
                bytes[2 * s] = static_cast<unsigned char>(u & 0xFF); // little-endian, as BINARY says
                bytes[2 * s + 1] = static_cast<unsigned char>(u >> 8);
            }
            bin.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        } else {
            const std::vector<char> zeros(static_cast<std::size_t>(track.sectors) * kBytesPerSector, 0);
            bin.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        // A data track adds an empty entry, so that one index fits both lists.
        image.samples.push_back(std::move(samples));
        sector += track.sectors;
    }
    // The streams buffer what they are given, so a failed write may show only here.
    if (!bin.flush() || !cue.flush()) throw std::runtime_error("cannot write the CD image in " + folder);
    return image;
}

CdImage make_audio_cd_image(const std::string& folder, const std::string& name) {
    // 188 sectors are just over 2.5 seconds, so one length is no whole number of seconds.
    return make_cd_image(folder, {{150, true, 440.0}, {225, true, 660.0}, {188, true, 880.0}}, name);
}

} // namespace nw::cd::fixtures
