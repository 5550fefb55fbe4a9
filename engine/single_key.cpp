#include "single_key.h"

#include <cstddef>

#include "config.h"
#include "driver.h"

namespace nw::engine {

void detect_single_key(int block_peak) {
    // The pass set-up refuses a drum note outside 0..127; never index with one.
    const int key = cfg.single_key;
    if (key < 0 || key > 127) return;
    const auto at = static_cast<std::size_t>(key);
    if (at < amplitude_array.size()) amplitude_array[at] = block_peak >> 8;
    if (at < fine_pitch_array.size()) fine_pitch_array[at] = 0.0f;
}

} // namespace nw::engine
