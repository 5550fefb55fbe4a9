#include "status_file.h"

#include "driver.h"
#include "stages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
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

float error_report(int code, int detail) {
    return static_cast<float>(-(code + detail / 1000.0));
}

std::string status_line(const char* chord) {
    Status s = engine_status;
    // A progress of 100000 is the end of a successful run and nothing else.
    if (!s.run_complete && s.progress > 99999) s.progress = 99999;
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
    std::snprintf(line, sizeof line, "%.3f %d %d %d %d %f %f %f %d %d %d %f %f %.5s",
                  static_cast<double>(s.progress), s.lowest_note, s.highest_note, s.key_signature, s.minor,
                  s.tempo, s.resolution, s.first_beat_time, s.chord_resolution, s.numerator, note, fine,
                  s.reference_pitch, chord);
    return line;
}

namespace {

bool write_all(int fd, const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Written beside the target and renamed over it, so that a reader sees
// either the old line or the new one, never a partial one.
bool replace_status_file(const std::string& line) {
    std::string temporary = status_path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool written = write_all(fd, line);
    if (::close(fd) != 0) written = false;
    if (written && std::rename(temporary.c_str(), status_path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

// The line written over the file itself: truncating it frees the space the
// old line held, so a full disk still takes the new one.  A reader may meet
// a partial line; it polls again.
bool overwrite_status_file(const std::string& line) {
    const int fd =
        ::open(status_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    bool written = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && write_all(fd, line);
    if (::close(fd) != 0) written = false;
    return written;
}

} // namespace

bool write_status() {
    if (status_path.empty()) return false;
    const int note = engine_status.current_note;
    if (note > 0 && static_cast<std::size_t>(note) < fine_pitch_array.size())
        engine_status.current_fine_pitch = fine_pitch_array[static_cast<std::size_t>(note)];
    const std::string line = status_line(chord_name);
    return replace_status_file(line) || overwrite_status_file(line);
}

int report_end_of_run() {
    if (status_path.empty() || write_status()) return 0; // no status file asked for: nobody reads one
    // Nobody will read the end of this run in the status file: say it where
    // the caller can still see it.
    std::fprintf(stderr, "The status file %s cannot be written; the run ended with %.3f.\n",
                 status_path.c_str(), static_cast<double>(engine_status.progress));
    return exit_unreported;
}

} // namespace nw::engine
