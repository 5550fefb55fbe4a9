/*
 * Turns a file of spectral templates into a table in memory, then explains each analysis block as
 * a weighted sum of those templates. Loading fills the table per position in the active list;
 * matching adds the newest peaks to a three-block history, repeatedly subtracts the best fitting
 * template from a copy of it, and writes the collected weights to the spectrum cells as integers.
 * The two halves meet in the global table and a cache of template energies, so whoever changes the
 * table must reset the cache before the next match. Blocks have to be matched in playing order,
 * because the history shifts by one on each call.
 */
#include "instrument_templates.h"

#include "config.h"
#include "driver.h"
#include "end_of_pass.h"
#include "note_picker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

namespace nw::engine {

float instrument_template[template_tracks][template_notes][template_sections][template_sections]
                         [template_keys];

namespace {

constexpr int seek_failed_detail = 33;
constexpr int sections_per_note = template_sections * template_sections;
// A pursuit on an unlucky block converges ever more slowly; this many
// searches are far more than any block of music needs.
constexpr int max_pursuit_searches = 1000;

// ---- Matcher state ---------------------------------------------------------

// The last three blocks of the peak array x 127, oldest first, per side.
double history[kSideSlots][template_sections][template_keys];

// ||template||^2 over the nine sections and keys low_key .. high_key, cached
// for the key range it was computed for.
double template_energy[template_tracks][template_notes];
// The cache is keyed on the key range alone and can't notice a changed table;
// reset_instrument_templates() clears this flag for that case.
bool energy_ready = false;
int energy_low_key = -1;
int energy_high_key = -1;

// A (track ordinal, note) pair the current block may hold.
struct Candidate {
    // Position in cfg.active_list, not a track number; per-track settings such as Poly need the
    // lookup through that list.
    int ordinal;
    int note;
    double energy;
    // Kept current by arithmetic after each subtraction, not by a new product with y.
    double projection; // <template, y>
};

// The pursuit's lists, kept from block to block so that the block loop
// reuses their memory: the candidates, and the inner products of every
// candidate with each template chosen so far (empty for the others).
std::vector<Candidate> candidates;
// Row i stays empty until candidate i is first chosen, so only templates really used cost a full
// set of products.
std::vector<std::vector<double>> cross;

// Does no range check: the note must lie in 21..130 and the ordinal in 0..15.
NoteTemplate& note_template(int ordinal, int note) {
    return instrument_template[ordinal][note - template_first_note];
}

// An empty ExePath yields the bare name, which then resolves against the current directory.
std::string program_file(const char* name) {
    std::string folder = cfg.ExePath;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + name;
}

// Leading decimal number of a text, as the C library's atoi reads it (0 when none).
int leading_number(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Each byte is widened to unsigned before the shift; a plain byte would promote to signed int, and
// 128 or more shifted by 24 would not fit.
std::uint32_t read_u32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// unique_ptr skips its deleter for a null pointer, so fclose is not reached when the open failed.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads `size` bytes at `offset`; false on a failed seek or read.
bool read_at(std::FILE* file, std::int64_t offset, std::size_t size, std::vector<std::uint8_t>& bytes) {
    // The buffer gets its full size before the seek, so after a failure it holds zeros or a
    // partial read and its contents must not be used.
    bytes.assign(size, 0);
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return size == 0 || std::fread(bytes.data(), 1, size, file) == size;
}

// The keys of a template stream a drum conversion analyses: every key with a
// value in a note of the kit.
void widen_drum_range(int ordinal) {
    // Only notes enabled in key_mask count, so drums left out of the kit do not stretch the
    // analysed range.
    for (int place = 0; place < template_notes; ++place) {
        const int drum_note = template_first_note + place;
        if (drum_note < 0 || static_cast<std::size_t>(drum_note) >= cfg.key_mask.size() ||
            cfg.key_mask[static_cast<std::size_t>(drum_note)] == 0)
            continue;
        for (const auto& row : instrument_template[ordinal][place])
            for (const auto& section : row)
                for (int key = template_low_key; key <= template_high_key; ++key) {
                    if (section[key] == 0) continue;
                    // The range can only grow here. The loader sets KeyMax to 0 beforehand, so
                    // that the upper end comes from the templates.
                    cfg.KeyMax = std::max(cfg.KeyMax, key);
                    cfg.KeyMin = std::min(cfg.KeyMin, key);
                }
    }
}

// Checks the N offsets of a filter table against the stream area before it.
bool check_filter_table(const std::uint8_t* table, std::size_t count, std::uint64_t stream_area,
                        FilterFileIndex& index) {
    // Equal neighbouring offsets pass and describe an empty stream. On failure the index may hold
    // the offsets accepted so far, so callers must go by the return value.
    index = FilterFileIndex{};
    if (count < 1 || stream_area > std::numeric_limits<std::uint32_t>::max()) return false;
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t offset = read_u32(table + 4 * k);
        if (offset < previous || offset > stream_area) return false;
        index.offsets.push_back(offset);
        previous = offset;
    }
    // The last filter has no following offset, so its end is the start of the table.
    index.table_start = static_cast<std::uint32_t>(stream_area);
    return true;
}

} // namespace

// ---- File format ---------------------------------------------------------------

bool read_filter_file_index(const std::vector<std::uint8_t>& file, FilterFileIndex& index) {
    index = FilterFileIndex{};
    if (file.empty()) return false;
    // The count is the last byte, so the file is read backwards from its end: 15 bytes ending in 2
    // have 8 bytes of offsets before that byte and 15 - 1 - 8 = 6 bytes of streams.
    const std::size_t count = file.back();
    if (file.size() < 4 * count + 1) return false;
    const std::size_t stream_area = file.size() - 1 - 4 * count;
    return check_filter_table(file.data() + stream_area, count, stream_area, index);
}

// Walks a position through key, section and note, storing one value per record. Cells that no
// record names are left as they were, so the table should be zeroed first; an empty stream
// succeeds and changes nothing. On false, records before the bad one have already been written.
bool decode_filter_stream(const std::uint8_t* stream, std::size_t size, int first_note,
                          NoteTemplate* table_from_note_21) {
    if (size % 3 != 0) return false;
    int place = first_note - template_first_note;
    int section = 0; // a * 3 + b
    int key = template_low_key;
    for (std::size_t at = 0; at < size; at += 3) {
        // The step of the first record is ignored: that record belongs to key 21 of the first
        // section.
        if (at > 0) {
            key += stream[at];
            if (key > template_high_key) {
                // Carries a key past 127 into the next sections. From key 120 a step of 10 gives
                // 130, which is (130 - 128) / 107 + 1 = 1 section on, at key 2 + 21 = 23. The
                // largest step, 255 from key 127, crosses three sections, and nine sections make a
                // note.
                section += (key - (template_high_key + 1)) / template_span + 1;
                key = (key - (template_high_key + 1)) % template_span + template_low_key;
                place += section / sections_per_note;
                section %= sections_per_note;
            }
        }
        // Checked after the carry and before the write, since the step may have just left the
        // table.
        if (place < 0 || place >= template_notes) return false;
        table_from_note_21[place][section / 3][section % 3][key] =
            static_cast<float>(stream[at + 1]) + static_cast<float>(stream[at + 2]) / 256.0f;
    }
    return true;
}

// Writes records only for values that are nonzero after rounding, apart from the first record and
// the fillers for long gaps. Zeros after the last value are not stored, which is why decoding
// relies on a cleared table.
std::vector<std::uint8_t> encode_filter_stream(const NoteTemplate* notes, int note_count) {
    std::vector<std::uint8_t> out;
    // Positions are counted along the stream: note, then section, then key.
    const auto value_at = [&](std::int64_t place_in_stream, int& whole, int& fraction) {
        const auto note = static_cast<int>(place_in_stream / (sections_per_note * template_span));
        const auto section = static_cast<int>(place_in_stream / template_span % sections_per_note);
        const int key = static_cast<int>(place_in_stream % template_span) + template_low_key;
        const double value = notes[note][section / 3][section % 3][key];
        // Negative values and NaN fail the comparison and become 0. The upper limit keeps the
        // whole part within one byte: 65535 / 256 splits into 255 and 255.
        const double limited = value > 0 ? std::min(value, 65535.0 / 256.0) : 0.0;
        const long quantised = std::lround(limited * 256.0);
        whole = static_cast<int>(quantised >> 8);
        fraction = static_cast<int>(quantised & 0xFF);
        return quantised != 0;
    };
    const std::int64_t stream_length = std::int64_t{note_count} * sections_per_note * template_span;
    if (stream_length == 0) return out;
    int whole = 0;
    int fraction = 0;
    // The first cell is written even when it is zero, because the decoder takes the first record
    // as that cell whatever its step says.
    value_at(0, whole, fraction);
    out.insert(out.end(), {0, static_cast<std::uint8_t>(whole), static_cast<std::uint8_t>(fraction)});
    std::int64_t current = 0;
    for (std::int64_t place_in_stream = 1; place_in_stream < stream_length; ++place_in_stream) {
        if (!value_at(place_in_stream, whole, fraction)) continue;
        // A step moves along the stream by its size; long gaps take zero records.
        while (place_in_stream - current > 255) {
            // A gap of 600 becomes steps of 255, 255 and 90. The fillers store zeros, which is
            // harmless because each cell passed over was found to round to zero.
            current += 255;
            out.insert(out.end(), {255, 0, 0});
        }
        out.insert(out.end(), {static_cast<std::uint8_t>(place_in_stream - current),
                               static_cast<std::uint8_t>(whole), static_cast<std::uint8_t>(fraction)});
        current = place_in_stream;
    }
    return out;
}

std::vector<std::uint8_t> build_filter_file(const std::vector<std::vector<std::uint8_t>>& streams) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint32_t> offsets;
    for (const auto& stream : streams) {
        // Taken before the stream is appended, so it is the stream's start; an empty stream shares
        // its offset with the next one.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), stream.begin(), stream.end());
    }
    for (std::uint32_t offset : offsets)
        put_u32(out, offset);
    out.push_back(static_cast<std::uint8_t>(streams.size()));
    return out;
}

// Text between the program number and the first comma is skipped, so "40 - Violin,55,103,1" gives
// 40, 55, 103 and 1. A comma inside the name would shift the fields. Missing or non-numeric fields
// are 0, which the loader treats as not given.
InstrumentListEntry parse_instrument_list_line(const std::string& line) {
    InstrumentListEntry entry;
    entry.patch = leading_number(line);
    std::size_t comma = line.find(',');
    int* fields[] = {&entry.low, &entry.high, &entry.polyphony};
    for (int* field : fields) {
        if (comma == std::string::npos) break;
        *field = leading_number(line.substr(comma + 1));
        comma = line.find(',', comma + 1);
    }
    return entry;
}

// ---- Loading ---------------------------------------------------------------------

void load_instrument_filters() {
    // Settled before the loop below, which may fill in PitchMode from the list.
    const bool drums = cfg.PitchMode == 0;
    std::vector<std::string> list;
    if (!drums) {
        std::ifstream list_file(program_file("filter.txt"));
        if (!list_file) {
            // This exit comes before the reset, so the table and the matcher's state keep their
            // earlier contents.
            cfg.Filter = -1;
            return;
        }
        for (std::string line; std::getline(list_file, line);) {
            // getline leaves the carriage return of a CRLF line in place.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            list.push_back(line);
        }
    }
    const File file(std::fopen(program_file(drums ? "percussion.ifd" : "filter.ifd").c_str(), "rb"));
    if (!file) {
        cfg.Filter = -1;
        return;
    }
    if (drums) cfg.KeyMax = 0;
    // Goes together with zeroing the table: cached energies of the old templates would give wrong
    // weights for the new ones.
    reset_instrument_templates();
    std::memset(instrument_template, 0, sizeof instrument_template);

    // The filter table at the end of the file.
    if (fseeko(file.get(), 0, SEEK_END) != 0) return finish_pass(2, seek_failed_detail);
    const std::int64_t file_size = ftello(file.get());
    // ftello reports failure as -1, which this test catches together with the empty file.
    if (file_size < 1) return finish_pass(2, damaged_template_file_detail);
    std::vector<std::uint8_t> count_byte;
    if (!read_at(file.get(), file_size - 1, 1, count_byte)) return finish_pass(2, seek_failed_detail);
    // The table is measured from its own last byte: N filters take 4 * N + 1 bytes, 13 for three.
    // The size test after it keeps the next read from starting before the file.
    const std::int64_t table_bytes = 4 * std::int64_t{count_byte[0]} + 1;
    if (count_byte[0] == 0 || table_bytes > file_size) return finish_pass(2, damaged_template_file_detail);
    std::vector<std::uint8_t> table;
    if (!read_at(file.get(), file_size - table_bytes, static_cast<std::size_t>(table_bytes), table))
        return finish_pass(2, seek_failed_detail);
    FilterFileIndex index;
    if (!check_filter_table(table.data(), count_byte[0], static_cast<std::uint64_t>(file_size - table_bytes),
                            index))
        return finish_pass(2, damaged_template_file_detail);
    const int filter_count = count_byte[0];

    for (int ordinal = 0; ordinal < cfg.active_count && ordinal < template_tracks; ++ordinal) {
        const int track = cfg.active_list[static_cast<std::size_t>(ordinal)];
        // Drums keep this full range, so every ordinal decodes the whole stream area as one kit.
        std::size_t begin = 0;
        std::size_t end = index.table_start;
        if (!drums) {
            int line_number = 0;
            bool found = false;
            InstrumentListEntry entry;
            for (const std::string& line : list) {
                // The line number doubles as the filter number, so blank lines count too. The
                // first line with the patch wins.
                ++line_number;
                entry = parse_instrument_list_line(line);
                if (entry.patch == cfg.Patch[static_cast<std::size_t>(track)]) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                // Ordinals already loaded keep their templates; the change of Filter is what
                // reports the miss.
                cfg.Filter = -1;
                break;
            }
            // Values from the request win, and among tracks the first with a nonzero entry does,
            // since the field is then no longer unset.
            if (cfg.KeyMin == unset && entry.low != 0) cfg.KeyMin = entry.low;
            if (cfg.KeyMax == unset && entry.high != 0) cfg.KeyMax = entry.high;
            if (cfg.PitchMode == unset && entry.polyphony != 0) cfg.PitchMode = entry.polyphony;
            // A list line without a filter of its own means list and file do not belong together.
            if (line_number > filter_count) return finish_pass(2, damaged_template_file_detail);
            begin = index.begin(line_number);
            end = index.end(line_number);
        }
        // The list has already supplied the key range and polyphony by now; templates themselves
        // are decoded only when Filter is 0.
        if (cfg.Filter != 0) continue;
        std::vector<std::uint8_t> stream;
        // The ascending offsets checked earlier guarantee begin <= end, so the unsigned difference
        // cannot wrap.
        if (!read_at(file.get(), static_cast<std::int64_t>(begin), end - begin, stream))
            return finish_pass(2, seek_failed_detail);
        // The table pointer stands for note 21 in both cases; a drum stream starts at note 27 and
        // so fills from place 6.
        if (!decode_filter_stream(stream.data(), stream.size(),
                                  drums ? drum_template_first_note : template_first_note,
                                  instrument_template[ordinal]))
            return finish_pass(2, damaged_template_file_detail);
        if (drums) widen_drum_range(ordinal);
    }
}

// ---- Matching -------------------------------------------------------------------

void reset_instrument_templates() {
    std::memset(history, 0, sizeof history);
    energy_ready = false;
}

void match_instrument_templates() {
    const Config& c = cfg;
    // Clamped for indexing only; the candidate test below compares tracks with the unclamped
    // current_side.
    const int side = std::clamp(current_side, 0, kSideSlots - 1);
    const int block = block_index;
    if (block < 0 || block >= kBlockSlots) return;
    const int tracks = std::clamp(c.active_count, 0, template_tracks);
    // These bounds keep note - 21 within the 110 places, so the loops below can index without
    // further checks.
    const int low = std::max(c.low_key, template_first_note);
    const int top = std::min({c.note_top, template_first_note + template_notes - 1, kNoteSlots - 1});
    const int low_key = std::max(c.low_key, 0);
    const int high_key = std::min(c.high_key, template_keys - 1);
    const bool drums = c.PitchMode == 0;

    // 1. Clear the cells of the block and side.
    for (int ordinal = 0; ordinal < kTrackSlots; ++ordinal)
        for (int note = first_table_note(); note <= last_table_note(); ++note) {
            // Cleared before the early returns, so a block that is not matched reads as silent
            // instead of keeping old values.
            SpectrumCell& cell = spectrum_cell(ordinal, note, block, side);
            cell.amplitude = 0;
            cell.fine_pitch = 0;
        }

    const auto peak_at = [](int key) {
        return key >= 0 && static_cast<std::size_t>(key) < peak_array.size()
                   ? double{peak_array[static_cast<std::size_t>(key)]}
                   : 0.0;
    };

    // 2. The newest block joins the history.
    auto& past = history[side];
    // Source and destination overlap, hence memmove. Rows 1 and 2 become 0 and 1, freeing the last
    // row for the newest block.
    std::memmove(&past[0], &past[1], sizeof past[0] * (template_sections - 1));
    std::fill(std::begin(past[template_sections - 1]), std::end(past[template_sections - 1]), 0.0);
    for (int key = low_key; key <= high_key; ++key)
        past[template_sections - 1][key] = peak_at(key) * 127;

    // 3. A drum onset is matched once its three attack blocks are in.
    if (drums && attack_frame != 2) return;
    if (tracks == 0 || low > top || low_key > high_key) return;

    // 4. The observation: the history, the same in every row a (a live drum
    // hit has only its newest block).
    double y[template_sections][template_sections][template_keys] = {};
    for (int a = 0; a < template_sections; ++a)
        for (int b = 0; b < template_sections; ++b) {
            const int from = drums && c.live_mode ? template_sections - 1 : b;
            for (int key = low_key; key <= high_key; ++key)
                y[a][b][key] = past[from][key];
        }

    // Every product is limited to low_key..high_key. Energies, projections and cross terms must
    // share this range, or the error formula in the search no longer holds.
    const auto dot = [&](const NoteTemplate& t, const auto& other) {
        double sum = 0;
        for (int a = 0; a < template_sections; ++a)
            for (int b = 0; b < template_sections; ++b)
                for (int key = low_key; key <= high_key; ++key)
                    sum += double{t[a][b][key]} * double{other[a][b][key]};
        return sum;
    };

    if (!energy_ready || energy_low_key != low_key || energy_high_key != high_key) {
        for (int ordinal = 0; ordinal < template_tracks; ++ordinal)
            for (int place = 0; place < template_notes; ++place) {
                const NoteTemplate& t = instrument_template[ordinal][place];
                template_energy[ordinal][place] = dot(t, t);
            }
        energy_ready = true;
        energy_low_key = low_key;
        energy_high_key = high_key;
    }

    // 5. Matching pursuit over the (track ordinal, note) pairs this block allows.
    candidates.clear();
    for (int note = low; note <= top; ++note) {
        if (static_cast<std::size_t>(note) >= c.key_mask.size() ||
            c.key_mask[static_cast<std::size_t>(note)] == 0)
            continue;
        // A pitched note needs a peak at its own key, which keeps the candidate list short. Drums
        // are exempt. The negated test also rejects NaN.
        if (!drums && !(peak_at(note) > 0.5)) continue;
        for (int ordinal = 0; ordinal < tracks; ++ordinal) {
            const auto track = static_cast<std::size_t>(c.active_list[static_cast<std::size_t>(ordinal)]);
            if (c.Track[track] != current_side) continue;
            if (note < c.PartKeyMin[track] || note > c.PartKeyMax[track]) continue;
            const NoteTemplate& t = note_template(ordinal, note);
            // The only direct product with y; later searches update it from the cross terms.
            candidates.push_back(
                {ordinal, note, template_energy[ordinal][note - template_first_note], dot(t, y)});
        }
    }

    double amplitude[template_tracks][template_notes] = {};
    bool held[template_tracks][template_notes] = {};
    int chosen[template_tracks] = {};
    double threshold = 0;
    // Starts huge so that one small first step cannot end the pursuit; two small steps in a row
    // are needed.
    double previous_best = 2147483647.0;
    cross.resize(candidates.size());
    // Clearing the rows drops the last block's products but keeps their capacity. A stale row
    // would not be empty and would be taken as valid.
    for (auto& row : cross)
        row.clear();

    for (int search = 0; search < max_pursuit_searches; ++search) {
        double observation_energy = 0;
        for (const auto& row : y)
            for (const auto& section : row)
                for (int key = low_key; key <= high_key; ++key)
                    observation_energy += section[key] * section[key];

        std::size_t best = candidates.size();
        double best_error = std::numeric_limits<double>::infinity();
        double best_amplitude = 0;
        int counted = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const Candidate& k = candidates[i];
            const auto track = static_cast<std::size_t>(c.active_list[static_cast<std::size_t>(k.ordinal)]);
            const int place = k.note - template_first_note;
            // A track at its polyphony limit may still adjust notes it holds, but not take new
            // ones.
            if (chosen[k.ordinal] >= c.Poly[track] && !held[k.ordinal][place]) continue;
            ++counted;
            // The weight that minimises the remaining energy for this template. With observation
            // energy 9, projection 2 and template energy 4 it is 0.5, and the error is 9 - 2 + 1 =
            // 8. An all-zero template gets weight 0.
            const double a = k.energy > 0 ? k.projection / k.energy : 0;
            const double error = observation_energy - 2 * a * k.projection + a * a * k.energy;
            // A negative weight is allowed when it only takes back part of what the note already
            // has. Ties go to the earlier candidate, the lower note and then the lower ordinal.
            if (error < best_error && a + amplitude[k.ordinal][place] >= 0) {
                best = i;
                best_error = error;
                best_amplitude = a;
            }
        }
        if (search == 0) {
            if (counted == 0) break;
            // Tightens with the square of the candidates counted in the first search: 10
            // candidates and a gain of 100 give 1 / 20000.
            threshold = 1.0 / (static_cast<double>(counted) * counted * c.velocity_gain * 2);
        }
        if (best < candidates.size() && best_amplitude != 0) {
            const Candidate& k = candidates[best];
            const int place = k.note - template_first_note;
            // A note chosen again refines its weight and must not use up a second voice.
            if (!held[k.ordinal][place]) {
                held[k.ordinal][place] = true;
                ++chosen[k.ordinal];
            }
            amplitude[k.ordinal][place] += best_amplitude;
            const NoteTemplate& t = note_template(k.ordinal, k.note);
            for (int a = 0; a < template_sections; ++a)
                for (int b = 0; b < template_sections; ++b)
                    for (int key = low_key; key <= high_key; ++key)
                        y[a][b][key] -= best_amplitude * double{t[a][b][key]};
            // Filled on first choice and reused when the pursuit returns to the same template,
            // which it often does when templates overlap.
            if (cross[best].empty()) {
                cross[best].resize(candidates.size());
                for (std::size_t i = 0; i < candidates.size(); ++i)
                    cross[best][i] = dot(note_template(candidates[i].ordinal, candidates[i].note), t);
            }
            // Since y lost a * t, each projection loses a * <template, t>. This must use the same
            // weight as the subtraction above, or projections and y drift apart.
            for (std::size_t i = 0; i < candidates.size(); ++i)
                candidates[i].projection -= best_amplitude * cross[best][i];
        }
        // Written as a negation so that a NaN weight also ends the loop once both comparisons
        // fail.
        if (!(std::abs(best_amplitude) > threshold || std::abs(previous_best) > threshold)) break;
        previous_best = best_amplitude;
    }

    // 6. Drums: a hit explained by similar templates goes to the strongest of them.
    if (drums) {
        // A note is open until it has been picked as the strongest. Each round closes one, so the
        // loop ends after at most as many rounds as there are notes.
        bool open[template_notes];
        std::fill(std::begin(open), std::end(open), true);
        // Pearson correlation over the whole stored key range, not just low_key..high_key. It
        // ignores overall level, so a soft and a loud template of the same shape give 1; a
        // constant template has no spread and gives 0.
        const auto correlation = [](const NoteTemplate& x, const NoteTemplate& z) {
            double n = 0, sx = 0, sz = 0, sxx = 0, szz = 0, sxz = 0;
            for (int a = 0; a < template_sections; ++a)
                for (int b = 0; b < template_sections; ++b)
                    for (int key = template_low_key; key <= template_high_key; ++key) {
                        const double u = x[a][b][key];
                        const double v = z[a][b][key];
                        n += 1;
                        sx += u;
                        sz += v;
                        sxx += u * u;
                        szz += v * v;
                        sxz += u * v;
                    }
            const double spread = std::sqrt(n * sxx - sx * sx) * std::sqrt(n * szz - sz * sz);
            return spread == 0 ? 0.0 : (n * sxz - sx * sz) / spread;
        };
        for (;;) {
            int strongest = -1;
            for (int note = low; note <= top; ++note) {
                const int place = note - template_first_note;
                if (open[place] && amplitude[0][place] > 0 &&
                    (strongest < 0 || amplitude[0][place] > amplitude[0][strongest - template_first_note]))
                    strongest = note;
            }
            if (strongest < 0) break;
            const int star = strongest - template_first_note;
            open[star] = false;
            for (int note = low; note <= top; ++note) {
                const int place = note - template_first_note;
                if (!open[place] || !(amplitude[0][place] > 0)) continue;
                const double r = correlation(note_template(0, note), note_template(0, strongest));
                if (r > 0) {
                    // Moves the share r and keeps the total: with weights 1.0 and 0.5 and r = 0.8
                    // they become 1.4 and 0.1. The strongest must be credited first, as the next
                    // line overwrites the weight being shared. What remains can still be picked in
                    // a later round.
                    amplitude[0][star] += r * amplitude[0][place];
                    amplitude[0][place] = (1 - r) * amplitude[0][place];
                }
            }
        }
    }

    // 7. Output.
    for (int note = low; note <= top; ++note)
        for (int ordinal = 0; ordinal < tracks; ++ordinal) {
            // Adding 0.5 makes the cast round to nearest for positive values: gain 100 and weight
            // 0.757 give 76.2, stored as 76. Clamping comes first because converting an
            // out-of-range double to an integer is undefined.
            const double value = c.velocity_gain * amplitude[ordinal][note - template_first_note] + 0.5;
            const auto cell_amplitude =
                static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
            SpectrumCell& cell = spectrum_cell(ordinal, note, block, side);
            cell.amplitude = cell_amplitude;
            // Silent cells keep the fine pitch of 0 set in step 1.
            if (cell_amplitude != 0 && static_cast<std::size_t>(note) < fine_pitch_array.size())
                cell.fine_pitch =
                    static_cast<std::int32_t>(fine_pitch_array[static_cast<std::size_t>(note)] + 0.5f);
        }
}

} // namespace nw::engine
