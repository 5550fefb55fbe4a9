// Our own level and distortion checker of WAV recordings: it reads the samples
// of a PCM WAV file and measures the peak level and how much of the recording
// is flattened at full scale (clipped). CheckWave analyses a file; GetDistort
// and GetMax give the results of the file analysed last.
#pragma once

#include "core/global_state.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace project_editor {

class LevelChecker {
  public:
    // Told the share of the recording read so far (0..1), from the thread
    // that runs CheckWave.
    using Progress = std::function<void(double share)>;

    virtual ~LevelChecker() = default;
    // 0 when the file was analysed, -1 when it could not be (no readable PCM
    // WAV, or no samples): the results then stay those of the file before.
    // The file is read a block at a time, so a recording of hours costs no
    // more memory than a block; where even that cannot be had, std::bad_alloc.
    virtual std::int16_t CheckWave(const QString& path, const Progress& progress = {});
    // Share of the samples that lie in runs of two or more at full scale (0..1).
    virtual Global::Single GetDistort() const { return distort_; }
    // Highest sample magnitude as a share of full scale (0..1).
    virtual Global::Single GetMax() const { return max_; }

    // A sample this loud or louder counts as full scale: the top of 8-bit audio,
    // and where the level meters turn red.
    static constexpr int kFullScale = 32512;
    // The frames read at once.
    static constexpr std::size_t kBlockFrames = 64 * 1024;

  private:
    Global::Single distort_ = 0;
    Global::Single max_ = 0;
};

} // namespace project_editor
