#include "status_file.h"

#include "driver.h"
#include "stages.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace nw::engine {

Status engine_status;

namespace {

// Fields 2 to 6 and 13 as the first pass left them: a run reports the note
// range, key, tempo and tuning of its first pass.
struct FirstPassValues {
    int lowest_note = 128;
    int highest_note = -1;
    int key_signature = 8;
    int minor = 0;
    double tempo = 120;
    double reference_pitch = 440;
};
FirstPassValues first_pass;

} // namespace

void reset_status() {
    engine_status = Status{};
    first_pass = FirstPassValues{};
}

float error_report(int code, int detail) { return static_cast<float>(-(code + detail / 1000.0)); }

std::string status_line(const char* chord) {
    Status s = engine_status;
    if (pass_number == 1) {
        first_pass = {s.lowest_note, s.highest_note, s.key_signature, s.minor, s.tempo, s.reference_pitch};
    } else {
        s.lowest_note = first_pass.lowest_note;
        s.highest_note = first_pass.highest_note;
        s.key_signature = first_pass.key_signature;
        s.minor = first_pass.minor;
        s.tempo = first_pass.tempo;
        s.reference_pitch = first_pass.reference_pitch;
    }
    // A fine pitch beyond half a semitone belongs to the neighbouring note.
    int note = s.current_note;
    double fine = 64;
    if (note != 0) {
        double offset = s.current_fine_pitch;
        if (offset > 16) {
            ++note;
            offset -= 32;
        } else if (offset < -16) {
            --note;
            offset += 32;
        }
        fine = offset + 64;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%.3f %d %d %d %d %f %f %f %d %d %d %f %f %.5s", static_cast<double>(s.progress),
                  s.lowest_note, s.highest_note, s.key_signature, s.minor, s.tempo, s.resolution, s.first_beat_time,
                  s.chord_resolution, s.numerator, note, fine, s.reference_pitch, chord);
    return line;
}

void write_status() {
    if (status_path.empty()) return;
    const int note = engine_status.current_note;
    if (note > 0 && static_cast<std::size_t>(note) < fine_pitch_array.size())
        engine_status.current_fine_pitch = fine_pitch_array[static_cast<std::size_t>(note)];
    const std::string line = status_line(chord_name);

    // Written beside the target and renamed over it, so that a reader sees
    // either the old line or the new one, never a partial one.
    std::string temporary = status_path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return;
    bool written = true;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) written = false;
    if (!written || std::rename(temporary.c_str(), status_path.c_str()) != 0) ::unlink(temporary.c_str());
}

} // namespace nw::engine
