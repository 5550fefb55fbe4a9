#include "midi_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "stages.h"
#include "status_file.h"

namespace nw::engine {

std::FILE* midi_file = nullptr;
std::int64_t event_bytes = 0;
int running_status = -1;
char held_first_chord[6] = {};
int first_event_pending = 1;
int first_note_pending = 1;
std::int64_t note_on_count = 0;
std::int64_t note_on_velocity_sum = 0;
std::int64_t beat_interval_sum = 0;
std::int64_t beat_weight_sum = 0;
LiveMidiSink live_midi_sink = send_live_midi;

namespace {

constexpr char creator_text[] = "Created by Notewrighter(R) MP3 to MIDI Converter";
static_assert(sizeof creator_text - 1 == 48);

// Detail of a failed move of a finished output to its name.
constexpr int move_failed_detail = 60;

// A file written under a temporary name in its target's folder, which is
// held open while the file is. `held` keeps the file's lock, from its
// creation until it has been moved to its target's name or removed, also
// after the stream that writes it is closed: no other run takes it for a
// stale one meanwhile.
struct PartialFile {
    int folder = -1;
    int held = -1;
    std::string name; // in `folder`; "" when there is none
};

// Removes the partial file, if any, and lets it and its folder go.
void discard_partial(PartialFile& partial) {
    if (partial.folder >= 0 && !partial.name.empty()) ::unlinkat(partial.folder, partial.name.c_str(), 0);
    if (partial.held >= 0) ::close(partial.held);
    if (partial.folder >= 0) ::close(partial.folder);
    partial = {};
}

// Why the last partial file could not be made (an errno value).
int create_error = 0;

std::string output_target; // real name of the open output
PartialFile output_temp;   // the temporary name it is written under

// AutoTiming accumulator of the pass: clocks in grid steps, cell indexes.
std::int64_t clock_steps = 0;
std::int64_t previous_clock_steps = 0;
std::int64_t current_cell = 0;
std::int64_t previous_cell = 0;

int clamp7(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 127));
}

// Ends the run after a failed write: the partial output is deleted first.
[[noreturn]] void fail_output(int code, int detail) {
    close_midi_output();
    finish_pass(code, detail);
    std::abort(); // finish_pass does not return for a code above 0
}

void put_text(const char* text, std::size_t length, int detail) {
    if (length && std::fwrite(text, 1, length, midi_file) != length) fail_output(5, detail);
    event_bytes += static_cast<std::int64_t>(length);
}

std::size_t name_length(const char* name) {
    return strnlen(name, 5);
}

// FF 06 len name, then 00 FF 7F (len + 3) 05 0F 16 name: the chord as a
// marker and as a sequencer-specific event.
void put_chord_events(const char* name) {
    const std::size_t length = name_length(name);
    put_midi_byte(0xFF);
    put_midi_byte(0x06);
    put_midi_byte(static_cast<int>(length));
    put_text(name, length, 29);
    for (int byte : {0x00, 0xFF, 0x7F, static_cast<int>(length) + 3, 0x05, 0x0F, 0x16})
        put_midi_byte(byte);
    put_text(name, length, 29);
}

// FF 51 03 and the microseconds per quarter note in three bytes.
void put_tempo_event(std::uint32_t micros) {
    for (int byte : {0xFF, 0x51, 0x03})
        put_midi_byte(byte);
    for (int shift : {16, 8, 0})
        put_midi_byte(static_cast<int>((micros >> shift) & 0xFF));
}

// Transposition, the drum-note map, octave folding, and the velocity rules;
// note-ons are counted for the normalisation.
void apply_note_rules(int status, int channel, std::int32_t& data1, std::int32_t& data2) {
    if (status != 0x80 && status != 0x90) return;
    std::int64_t note;
    if (cfg.PitchMode != 0)
        note = std::int64_t{data1} + cfg.Transpose;
    else if (channel == 9)
        note = (data1 >= 27 && data1 <= 87) ? data1 : 38;
    else
        note = 60 + cfg.Transpose;
    if (note > 127) note -= 12 * ((note - 127 + 11) / 12);
    if (note < 0) note += 12 * ((-note + 11) / 12);
    data1 = static_cast<std::int32_t>(note);

    std::int32_t velocity = data2;
    if (cfg.Compress == 0)
        velocity = static_cast<std::int32_t>(127 * std::sqrt(std::max(velocity, 0) / 127.0) + 0.5);
    if (status == 0x90 && cfg.VelocityOn == 0)
        velocity = cfg.fixed_velocity;
    else if (status == 0x80 && cfg.VelocityOff == 0)
        velocity = cfg.fixed_velocity;
    else
        velocity = std::clamp(velocity, 1, 127);
    data2 = velocity;
    if (status == 0x90) {
        ++note_on_count;
        note_on_velocity_sum += velocity;
    }
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? INT64_MAX : INT64_MIN) : sum;
}

std::int64_t saturating_product(std::int64_t a, std::int64_t b) {
    std::int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

// The onset histogram of AutoTiming: a ring of three seconds of blocks; each
// note-on adds its strength to the cell of its time, and the distances
// between the cells of successive onsets, weighted by their strengths,
// measure the beat.
void accumulate_autotiming(std::int32_t& counter, int status, std::int32_t data2) {
    previous_clock_steps = clock_steps;
    clock_steps += counter;
    if (first_note_pending) counter = 0; // everything before the first note goes at time 0
    if (status != 0x90) return;
    if (first_note_pending) {
        if (!(cfg.drum_track != -1 && cfg.stereo_pass_mode >= 2) && cfg.sample_rate > 0)
            engine_status.first_beat_time += double(clock_steps) * cfg.hop_samples / cfg.sample_rate;
        clock_steps = previous_clock_steps = 0;
        first_note_pending = 0;
    }
    std::vector<std::int32_t>& cells = cfg.autotiming_buffer;
    const auto n = static_cast<std::int64_t>(cells.size());
    const auto in_range = [n](std::int64_t i) { return i >= 0 && i < n; };
    const std::int64_t advance = clock_steps - previous_clock_steps;
    if (advance > 0 && n > 0) {
        std::int64_t distance = current_cell - previous_cell;
        if (distance <= 0) distance = n - previous_cell + current_cell;
        if (in_range(previous_cell) && in_range(current_cell)) {
            const std::int64_t weight = saturating_product(cells[previous_cell], cells[current_cell]);
            beat_interval_sum = saturating_add(beat_interval_sum, saturating_product(weight, distance));
            beat_weight_sum = saturating_add(beat_weight_sum, weight);
        }
        previous_cell = current_cell;
        const std::int64_t old_cell = current_cell;
        const std::int64_t new_cell = saturating_add(old_cell, advance);
        if (!in_range(old_cell)) {
            current_cell = new_cell; // already out of the ring: nothing more is counted this pass
        } else if (new_cell < n) {
            std::fill(cells.begin() + old_cell + 1, cells.begin() + new_cell + 1, 0);
            current_cell = new_cell;
        } else if (new_cell < 2 * n) {
            std::fill(cells.begin() + old_cell + 1, cells.end(), 0);
            std::fill(cells.begin(), cells.begin() + (new_cell - n) + 1, 0);
            current_cell = new_cell - n;
        } else {
            current_cell = new_cell;
        }
    }
    if (in_range(current_cell))
        cells[current_cell] = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{cells[current_cell]} + data2, INT32_MIN, INT32_MAX));
}

void emit_live_event(std::int32_t& counter, int status, std::int32_t data1, std::int32_t data2, int channel) {
    counter = 0;
    // Muted tracks stay silent; chord names and tempo marks belong to files.
    if (channel < 0 || status < 0x80 || status >= 0xF0) return;
    apply_note_rules(status, channel, data1, data2);
    std::uint32_t message = static_cast<std::uint32_t>(status + (channel & 0x0F)) |
                            (static_cast<std::uint32_t>(clamp7(data1)) << 8);
    if (data2 >= 0) message |= static_cast<std::uint32_t>(clamp7(data2)) << 16;
    if (live_midi_sink) live_midi_sink(message);
}

// The folder (with its final "/", or empty) and the name of a path.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Partial files of a target are ".<name>.~" and six characters.
constexpr char partial_infix[] = ".~";
constexpr std::size_t partial_suffix_length = 6;
// What a partial file's name adds to the part of the target's name it keeps.
constexpr std::size_t partial_extra_length = 1 + sizeof partial_infix - 1 + partial_suffix_length;
// What stands for the rest of a name that is cut: "~" and 16 hexadecimal digits.
constexpr std::size_t digest_length = 17;

// FNV-1a, 64 bits: names that share a start still differ here.
std::uint64_t name_digest(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : name) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The start of the names of title's partial files.  A partial file is no
// longer than the longest name a folder holds: of a target whose name is too
// long for ".<name>.~" and six characters it keeps a shorter start (cut
// between characters, not inside one) followed by "~" and a digest of the
// whole name, so that every name the system can create can be written and
// two long names with one start have partial files of their own.
std::string partial_prefix(const std::string& title) {
    if (title.size() <= std::size_t{NAME_MAX} - partial_extra_length) return "." + title + partial_infix;
    std::size_t kept = std::size_t{NAME_MAX} - partial_extra_length - digest_length;
    while (kept > 0 && (static_cast<unsigned char>(title[kept]) & 0xC0) == 0x80)
        --kept;
    char digest[digest_length + 1];
    std::snprintf(digest, sizeof digest, "~%016llx", static_cast<unsigned long long>(name_digest(title)));
    return "." + title.substr(0, kept) + digest + partial_infix;
}

// The target's folder, held open: partial files are made, removed and moved
// by their names in it alone, as the target's whole name may already be as
// long as the system takes.  It is opened as a place, not for reading, so
// that a folder the user may write in but not list (a drop folder) takes the
// file too.  -1 when the folder cannot be opened.
int open_folder_of(const std::string& target) {
    const std::string folder = split_path(target).first;
    return ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// True when `name` in `folder` is still the file open as `fd`.
bool still_named(int folder, const std::string& name, int fd) {
    struct stat named {};
    struct stat open {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Removes the partial files of target that an engine killed while writing
// left behind.  An engine holds a lock on its partial file until it has moved
// or removed it; a partial file nobody holds is stale.  Only regular files of
// this user are touched.  A folder that may not be listed is left as it is.
void remove_stale_partials(int folder, const std::string& target) {
    const std::string prefix = partial_prefix(split_path(target).second);
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + partial_suffix_length ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(folder, name, fd))
            ::unlinkat(folder, name.c_str(), 0);
        ::close(fd);
    }
    closedir(dir);
}

// A new partial file of target in `folder`, opened for reading and writing
// and locked while it is open; -1 when none can be made.  Its six last
// characters are drawn until a name is free, as mkstemp draws them.  A file
// that another run took for stale between its creation and its lock is
// left to that run (it holds the lock, or has removed the name), and another
// name drawn.
int create_partial(int folder, const std::string& target, std::string& name) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string prefix = partial_prefix(split_path(target).second);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned char drawn[partial_suffix_length] = {};
        if (getrandom(drawn, sizeof drawn, 0) != static_cast<ssize_t>(sizeof drawn)) return -1;
        name = prefix;
        for (const unsigned char byte : drawn)
            name += letters[byte % (sizeof letters - 1)];
        const int fd =
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        // Where the file system has no locks, the file is written unlocked.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            if (still_named(folder, name, fd)) return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// A partial file beside target, opened for reading and writing and locked
// until it is moved or discarded; nullptr when none can be made, with the
// reason in create_error.
std::FILE* create_beside(const std::string& target, PartialFile& partial) {
    discard_partial(partial);
    const auto fail = [&partial] {
        create_error = errno;
        discard_partial(partial);
        return nullptr;
    };
    partial.folder = open_folder_of(target);
    if (partial.folder < 0) return fail();
    remove_stale_partials(partial.folder, target);
    partial.held = create_partial(partial.folder, target, partial.name);
    if (partial.held < 0) {
        partial.name.clear(); // no file of this run stands at the name
        return fail();
    }
    // The finished file gets the permissions a newly created file would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(partial.held, 0666 & ~mask);
    const int fd = ::fcntl(partial.held, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail();
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return fail();
    }
    return file;
}

// Gives the partial file target's name, replacing what stood there, and
// forgets it (its lock goes with it); false (the partial file kept) when the
// system refuses.
bool move_partial(PartialFile& partial, const std::string& target) {
    if (::renameat(partial.folder, partial.name.c_str(), partial.folder, split_path(target).second.c_str()) !=
        0)
        return false;
    partial.name.clear();
    discard_partial(partial);
    return true;
}

// A test's hold on a run at its final move: when NOTEWRIGHTER_TEST_HOLD_BEFORE_MOVE
// names a FIFO, each output waits there, its partial file complete and still
// locked, until a writer has opened the FIFO and closed it again. Tests use it
// to let another run work while this one is at its move.
void hold_before_move() {
    const char* fifo = std::getenv("NOTEWRIGHTER_TEST_HOLD_BEFORE_MOVE");
    if (!fifo || !*fifo) return;
    const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char drained[64];
    while (::read(fd, drained, sizeof drained) > 0) {
    }
    ::close(fd);
}

bool copy_into(std::FILE* from, std::FILE* to) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        if (std::fwrite(buffer, 1, n, to) != n) return false;
    return !std::ferror(from);
}

} // namespace

void put_midi_byte(int byte) {
    if (!midi_file) fail_output(5, 22);
    if (std::fputc(byte & 0xFF, midi_file) == EOF) fail_output(5, 22);
    ++event_bytes;
}

void put_delta_time(std::uint32_t value) {
    encode_variable_length(value, put_midi_byte);
}

void emit_midi_event(std::int32_t& counter, int status, std::int32_t data1, std::int32_t data2, int channel) {
    if (cfg.live_mode) {
        emit_live_event(counter, status, data1, data2, channel);
        return;
    }
    if (cfg.AutoTiming) accumulate_autotiming(counter, status, data2);

    // The first chord name waits for the first real event, so that leading
    // empty measures can be dropped while that event keeps its place in its measure.
    if (first_event_pending) {
        if (status == 0xFF) {
            std::memset(held_first_chord, 0, sizeof held_first_chord);
            std::memcpy(held_first_chord, chord_name, name_length(chord_name));
            return;
        }
        if (status != 0xB0) {
            first_event_pending = 0;
            if (!cfg.AutoTiming && cfg.PitchMode != 0) {
                put_midi_byte(0);
                put_chord_events(held_first_chord);
                running_status = 0xFF;
                if (cfg.steps_per_measure > 0) counter %= cfg.steps_per_measure;
            }
        }
    }

    const bool meta_only = cfg.stereo_pass_mode >= 2 && pass_number == 1;
    if ((meta_only && status != 0xFF && status != 0x51) || channel < 0) return;

    put_delta_time(
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{counter} * 24, 0, 0x0FFFFFFF)));
    counter = 0;

    if (status == 0xFF) {
        put_chord_events(chord_name);
        running_status = 0xFF;
        return;
    }
    if (status == 0x51) {
        const float micros = static_cast<float>(data1) * 1000.0f * static_cast<float>(cfg.beats_per_quarter);
        const auto tempo = static_cast<std::uint32_t>(std::clamp(micros, 1.0f, float(0xFFFFFF)));
        put_tempo_event(tempo);
        running_status = 0x51;
        return;
    }
    apply_note_rules(status, channel, data1, data2);
    const int status_byte = (status & 0xF0) + (channel & 0x0F);
    // Note events always carry their status byte: the normalisation relies on it.
    if (status_byte != running_status || status == 0x80 || status == 0x90) put_midi_byte(status_byte);
    running_status = status_byte;
    put_midi_byte(clamp7(data1));
    put_midi_byte(clamp7(data2));
}

void write_midi_header() {
    if (!midi_file) return;
    const int slots = std::max(cfg.track_setup_bytes, 0) / 7;
    const std::int64_t track_length = event_bytes + 73 + 7 * slots;
    if (fseeko(midi_file, 0, SEEK_SET) != 0) fail_output(5, 22);

    // Ticks per quarter note: 24 per grid step, scaled by the speed and the
    // AutoTiming correction.  The tempo leaves the speed out, so a speed
    // other than 100 % changes how fast the file plays.
    const double exact = (cfg.sample_rate / (cfg.frame_bytes * cfg.hop_samples)) * cfg.Tracks *
                         (cfg.BitsPerSample / 8) / cfg.beats_per_second * cfg.speed_factor / cfg.substeps *
                         24 * cfg.beats_per_quarter * cfg.tempo_scale;
    const bool usable = std::isfinite(exact) && exact > 0;
    const int division = usable ? static_cast<int>(std::clamp(exact + 0.5, 1.0, 32767.0)) : 96;
    const double micros =
        usable ? division * 1000000.0 / exact / cfg.beats_per_second * cfg.beats_per_quarter * cfg.tempo_scale
               : 500000;
    const auto tempo = static_cast<std::uint32_t>(
        std::isfinite(micros) ? std::clamp(micros, 1.0, double(0xFFFFFF)) : 500000);

    const auto saved_count = event_bytes;
    put_text("MThd", 4, 19);
    for (int byte : {0, 0, 0, 6, 0, 0, 0, 1, (division >> 8) & 0x7F, division & 0xFF})
        put_midi_byte(byte);
    put_text("MTrk", 4, 20);
    for (int shift : {24, 16, 8, 0})
        put_midi_byte(static_cast<int>((track_length >> shift) & 0xFF));

    // A numerator of 0 (not detected) would make the time signature invalid;
    // the file then says 4.
    const int numerator = cfg.TimeSignatureNumerator > 0 ? cfg.TimeSignatureNumerator & 0xFF : 4;
    for (int byte : {0x00, 0xFF, 0x58, 0x04, numerator, cfg.TimeSignatureDenominator & 0xFF, 0x18, 0x08})
        put_midi_byte(byte);
    put_midi_byte(0x00);
    put_tempo_event(tempo);
    const int key = cfg.KeySignature == 8 ? 0 : std::clamp(cfg.KeySignature, -7, 7);
    for (int byte : {0x00, 0xFF, 0x59, 0x02, key & 0xFF, cfg.MajorMinor ? 1 : 0})
        put_midi_byte(byte);
    for (int byte : {0x00, 0xFF, 0x01, 0x30})
        put_midi_byte(byte);
    put_text(creator_text, 48, 35);

    // Program and pan of each track, where the space was reserved for them.
    int written = 0;
    if (pass_number == 1 || cfg.drum_track != -1) {
        for (int i = 0; i < cfg.active_count && written < slots; ++i) {
            const int track = cfg.active_list[i];
            const int channel = cfg.Channel[track];
            if (channel < 0) continue;
            const int program = channel == 9 ? 0 : clamp7(cfg.Patch[track]);
            const int pan = cfg.StereoMode == 1 ? clamp7(std::int64_t{cfg.Track[track]} * 127) : 64;
            for (int byte :
                 {0x00, 0xC0 + (channel & 0x0F), program, 0x00, 0xB0 + (channel & 0x0F), 0x0A, pan})
                put_midi_byte(byte);
            ++written;
        }
    }
    // Reserved entries left over (none when the reservation matches) stay
    // harmless: an empty text event of the same length.
    for (; written < slots; ++written)
        for (int byte : {0x00, 0xFF, 0x01, 0x03, 0x20, 0x20, 0x20})
            put_midi_byte(byte);
    event_bytes = saved_count;
    if (std::fflush(midi_file) != 0) fail_output(5, 22);
}

void normalise_velocities() {
    if (!midi_file) return;
    const float mean = note_on_count > 0 ? float(note_on_velocity_sum) / float(note_on_count) : 0.0f;
    const float factor = mean > 0 ? float(cfg.velocity_gain * 64) / mean : 0.0f;
    if (factor >= 1.0f) {
        // Walk the events, so that only real note velocities change: delta
        // times and other data bytes can look like note statuses.
        const std::int64_t start = midi_header_bytes + std::max(cfg.track_setup_bytes, 0);
        if (fseeko(midi_file, static_cast<off_t>(start), SEEK_SET) != 0) fail_output(5, 22);
        std::vector<std::uint8_t> events;
        std::uint8_t chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, midi_file)) > 0)
            events.insert(events.end(), chunk, chunk + n);
        std::vector<std::pair<std::size_t, std::uint8_t>> changes;
        std::size_t at = 0;
        const auto size = events.size();
        const auto skip_varlen = [&]() -> std::uint32_t {
            std::uint32_t value = 0;
            for (int i = 0; i < 4 && at < size; ++i) {
                const std::uint8_t byte = events[at++];
                value = (value << 7) | (byte & 0x7Fu);
                if (!(byte & 0x80)) break;
            }
            return value;
        };
        int status = 0;
        while (at < size) {
            skip_varlen();
            if (at >= size) break;
            if (events[at] & 0x80) status = events[at++];
            if (status == 0xFF) {
                if (at >= size) break;
                ++at; // meta type
                at += skip_varlen();
                status = 0;
            } else if (status == 0xF0 || status == 0xF7) {
                at += skip_varlen();
                status = 0;
            } else if (status >= 0x80 && status < 0xF0) {
                const int kind = status & 0xF0;
                const std::size_t length = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                if (at + length > size) break;
                if (kind == 0x80 || kind == 0x90) {
                    const int note = events[at];
                    const int velocity = events[at + 1];
                    if (note >= cfg.low_key && note <= cfg.note_top && velocity >= cfg.OutputThreshold &&
                        velocity < 128) {
                        const int raised = std::min(127, static_cast<int>(float(velocity) * factor + 0.5f));
                        if (raised != velocity)
                            changes.emplace_back(at + 1, static_cast<std::uint8_t>(raised));
                    }
                }
                at += length;
            } else {
                break; // not an event this writer makes
            }
        }
        for (const auto& [offset, value] : changes) {
            if (fseeko(midi_file, static_cast<off_t>(start + static_cast<std::int64_t>(offset)), SEEK_SET) !=
                    0 ||
                std::fputc(value, midi_file) == EOF)
                fail_output(5, 22);
        }
    }
    commit_midi_output();
}

bool create_midi_output(const std::string& path) {
    close_midi_output();
    midi_file = create_beside(path, output_temp);
    if (!midi_file) {
        // The report says the file cannot be created; the system says why.
        std::fprintf(stderr, "The MIDI file %s cannot be created: %s.\n", path.c_str(),
                     std::strerror(create_error));
        return false;
    }
    output_target = path;
    begin_midi_output();
    return true;
}

void open_midi_output(const std::string& path) {
    if (!create_midi_output(path)) finish_pass(3, 6);
    const int blanks = midi_header_bytes + std::max(cfg.track_setup_bytes, 0);
    for (int i = 0; i < blanks; ++i)
        if (std::fputc(' ', midi_file) == EOF) fail_output(5, 7);
    if (std::fflush(midi_file) != 0) fail_output(5, 7);
    begin_midi_output();
    clock_steps = previous_clock_steps = 0;
    current_cell = previous_cell = 0;
    beat_interval_sum = beat_weight_sum = 0;
}

void begin_midi_output() {
    event_bytes = 0;
    running_status = -1;
}

void commit_midi_output() {
    if (!midi_file) return;
    const bool flushed = std::fflush(midi_file) == 0;
    const bool closed = std::fclose(midi_file) == 0;
    midi_file = nullptr;
    if (!flushed || !closed) {
        discard_partial(output_temp);
        finish_pass(5, 22);
        return;
    }
    hold_before_move();
    if (!may_replace(output_target)) {
        discard_partial(output_temp);
        finish_pass(3, output_not_a_file);
    }
    if (!move_partial(output_temp, output_target)) {
        discard_partial(output_temp);
        finish_pass(5, move_failed_detail);
    }
    output_target.clear();
}

void close_midi_output() {
    if (midi_file) std::fclose(midi_file);
    midi_file = nullptr;
    discard_partial(output_temp);
}

bool may_replace(const std::string& path) {
    struct stat info {};
    // Where the name cannot be looked at (a folder without search
    // permission), nothing is known to stand there: making the file then
    // fails with the system's reason.
    if (lstat(path.c_str(), &info) != 0) return true;
    return S_ISREG(info.st_mode);
}

void check_user_output(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat target {};
    if (stat(output.c_str(), &target) == 0) {
        for (const std::string& input : inputs) {
            struct stat other {};
            if (!input.empty() && stat(input.c_str(), &other) == 0 && other.st_dev == target.st_dev &&
                other.st_ino == target.st_ino)
                finish_pass(3, output_is_an_input);
        }
    }
    if (!may_replace(output)) finish_pass(3, output_not_a_file);
    // A file the user made read-only is not replaced, whoever runs the engine.
    if (lstat(output.c_str(), &target) == 0 &&
        ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(output.c_str(), W_OK) != 0))
        finish_pass(3, output_read_only);
}

bool move_file(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    // Another file system: copy beside the target, then replace it in one step.
    std::FILE* source = std::fopen(from.c_str(), "rb");
    if (!source) return false;
    PartialFile temp;
    std::FILE* copy = create_beside(to, temp);
    bool ok = copy && copy_into(source, copy);
    std::fclose(source);
    if (copy) ok = (std::fflush(copy) == 0) & (std::fclose(copy) == 0) && ok;
    if (ok) ok = move_partial(temp, to);
    discard_partial(temp);
    if (!ok) return false;
    std::remove(from.c_str());
    return true;
}

void reset_midi_writer() {
    close_midi_output();
    event_bytes = 0;
    running_status = -1;
    std::memset(held_first_chord, 0, sizeof held_first_chord);
    first_event_pending = 1;
    first_note_pending = 1;
    note_on_count = 0;
    note_on_velocity_sum = 0;
    beat_interval_sum = beat_weight_sum = 0;
    clock_steps = previous_clock_steps = 0;
    current_cell = previous_cell = 0;
}

} // namespace nw::engine
