#include "project_editor/level_check.h"

#include "audio/wav_reader.h"

#include <QFile>
#include <cstdlib>
#include <string>
#include <vector>

namespace project_editor {

std::int16_t LevelChecker::CheckWave(const QString& path, const Progress& progress) {
    nw::audio::WavStream stream;
    std::string error;
    if (!stream.open(QFile::encodeName(path).toStdString(), error) || stream.frames() == 0) return -1;

    const auto channels = static_cast<std::size_t>(stream.channels());
    std::vector<std::int16_t> block(kBlockFrames * channels);
    // Runs are counted per channel: a flat top is one channel held at full
    // scale. A run goes on from one block into the next.
    std::vector<std::uint64_t> runs(channels, 0);
    std::uint64_t clipped = 0;
    const auto endRun = [&clipped](std::uint64_t& run) {
        if (run >= 2) clipped += run;
        run = 0;
    };
    int peak = 0;
    std::uint64_t frames = 0;
    while (frames < stream.frames()) {
        // A file cut short meanwhile ends the check where it ends.
        const std::size_t got = stream.read(frames, kBlockFrames, block.data(), error);
        if (got == 0) break;
        for (std::size_t f = 0; f < got; ++f) {
            const std::int16_t* frame = block.data() + f * channels;
            for (std::size_t c = 0; c < channels; ++c) {
                const int magnitude = std::abs(int(frame[c]));
                if (magnitude > peak) peak = magnitude;
                if (magnitude >= kFullScale)
                    ++runs[c];
                else
                    endRun(runs[c]);
            }
        }
        frames += got;
        if (progress) progress(static_cast<double>(frames) / static_cast<double>(stream.frames()));
    }
    if (frames == 0) return -1;
    for (std::uint64_t& run : runs)
        endRun(run);
    max_ = static_cast<Global::Single>(peak / 32768.0);
    distort_ =
        static_cast<Global::Single>(static_cast<double>(clipped) / static_cast<double>(frames * channels));
    return 0;
}

} // namespace project_editor
