#include "project_editor/level_check.h"

#include "audio/wav_reader.h"

#include <QFile>
#include <cstdlib>

namespace project_editor {

std::int16_t LevelChecker::CheckWave(const QString& path) {
    nw::audio::WavAudio audio;
    std::string error;
    if (!nw::audio::read_wav(QFile::encodeName(path).toStdString(), audio, error) || audio.samples.empty())
        return -1;

    const std::size_t channels = static_cast<std::size_t>(audio.channels);
    const std::size_t frames = audio.frames();
    int peak = 0;
    std::size_t clipped = 0;
    // Runs are counted per channel: a flat top is one channel held at full scale.
    for (std::size_t c = 0; c < channels; ++c) {
        std::size_t run = 0;
        for (std::size_t f = 0; f <= frames; ++f) {
            const int magnitude = f < frames ? std::abs(int(audio.samples[f * channels + c])) : 0;
            if (magnitude > peak) peak = magnitude;
            if (magnitude >= kFullScale) {
                ++run;
            } else {
                if (run >= 2) clipped += run;
                run = 0;
            }
        }
    }
    max_ = static_cast<Global::Single>(peak / 32768.0);
    distort_ =
        static_cast<Global::Single>(static_cast<double>(clipped) / static_cast<double>(frames * channels));
    return 0;
}

} // namespace project_editor
