// The end of every pass: flush, key detection, tempo correction, header,
// closing, final status; and for any code but 0 the end of the process.
#pragma once

#include <cstdint>

namespace nw::engine {

// code 0 normal end (returns), 1 stop, any other an error (code, detail).
void finish_pass(int code, int detail);

// What ends the process after a stop or an error.  Tests replace it with one
// that throws; it must not return.
using ProcessEnd = void (*)(int code, int detail);
extern ProcessEnd end_process;

struct DetectedKey {
    int key_signature;
    int minor;
};
// Key of a pitch-class histogram, transposed by the given semitones.
DetectedKey detect_key(const std::int64_t* histogram, int transpose); // 12 pitch classes

// The AutoTiming correction: tempo_scale for a requested and a measured tempo.
double tempo_correction(double requested_tempo, double measured_tempo);

} // namespace nw::engine
