// Instrument templates: one spectral template per instrument and note, read
// from the program folder's filter.txt and filter.ifd (pitched instruments) or
// percussion.ifd (drums), and the matcher that explains each analysis block as
// a sum of templates by matching pursuit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nw::engine {

inline constexpr int template_tracks = 16;          // track ordinals (positions in active_list)
inline constexpr int template_notes = 110;          // note places, from note 21
inline constexpr int template_first_note = 21;      // first note of filter.ifd
inline constexpr int drum_template_first_note = 27; // first note of percussion.ifd
inline constexpr int template_sections = 3;         // sections (a, b): a = 0..2, b = 0..2
inline constexpr int template_keys = 129;           // key slots 0..128
inline constexpr int template_low_key = 21;         // keys a template stream can name
inline constexpr int template_high_key = 127;
inline constexpr int template_span = template_high_key - template_low_key + 1; // 107

// One note's template: [a][b][key].
using NoteTemplate = float[template_sections][template_sections][template_keys];

// The template table, [track ordinal][note - 21][a][b][key]; zeroed by every load.
extern float instrument_template[template_tracks][template_notes][template_sections][template_sections]
                                [template_keys];

// Error detail (code 2) of a template file that fails its checks.
inline constexpr int damaged_template_file_detail = 34;

// Reads the templates of every active track (once per pass, from the request
// reader, when Filter is not -1 and PitchMode is not 1).  Sets Filter to -1
// when a file or a track's patch is missing; fills KeyMin, KeyMax and
// PitchMode where the request left them unset; in a drum conversion widens
// KeyMin and KeyMax to the keys the kit's templates cover.  Ends the pass with
// 2.033 on a failed seek and 2.034 on a damaged template file.
void load_instrument_filters();

// Explains the current block and side (block_index, current_side) as a sum of
// templates and writes the spectrum cells of every track ordinal and note;
// called by pick_notes when templates are in use.
void match_instrument_templates();

// Forgets the matcher's block history and cached template norms (start of a
// pass; tests).
void reset_instrument_templates();

// ---- The InstrumentFilterFile format -------------------------------------------
// Filter streams, then N little-endian 32-bit offsets (start of each filter),
// then one byte N.  A stream is a sequence of 3-byte records (key step, whole
// part, fraction in 1/256) filling, note after note, the nine sections of keys
// 21..127.

// The filter table of a whole file, checked: N >= 1, the offsets ascending and
// inside the streams.  False for a damaged file.
struct FilterFileIndex {
    std::vector<std::uint32_t> offsets; // start of filter 1..N
    std::uint32_t table_start = 0;      // end of the last filter
    // Byte range of filter k (1-based).
    std::size_t begin(int k) const { return offsets[static_cast<std::size_t>(k - 1)]; }
    std::size_t end(int k) const {
        return k < static_cast<int>(offsets.size()) ? offsets[static_cast<std::size_t>(k)] : table_start;
    }
};
bool read_filter_file_index(const std::vector<std::uint8_t>& file, FilterFileIndex& index);

// Decodes one filter stream into `notes`, whose first element is the note
// `first_note` (21 or 27) and which has room for notes up to 21 + 109.  False
// when the stream is not whole records or runs past the last note place.
bool decode_filter_stream(const std::uint8_t* stream, std::size_t size, int first_note,
                          NoteTemplate* table_from_note_21);

// Encodes templates of `note_count` notes from `first_note` on (the inverse of
// decode_filter_stream; values are rounded to 1/256 and limited to 0..255.996).
std::vector<std::uint8_t> encode_filter_stream(const NoteTemplate* notes, int note_count);

// A whole file from its filter streams (1..255 of them).
std::vector<std::uint8_t> build_filter_file(const std::vector<std::vector<std::uint8_t>>& streams);

// One InstrumentList line: "<program> - <name>,<low>,<high>,<polyphony>".
struct InstrumentListEntry {
    int patch = 0;
    int low = 0;
    int high = 0;
    int polyphony = 0;
};
InstrumentListEntry parse_instrument_list_line(const std::string& line);

} // namespace nw::engine
