// Reads a PCM WAV file (8, 16, 24 or 32-bit integer, any channel count) into
// 16-bit samples.  Whatever the file says, nothing is read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nw::audio {

struct WavAudio {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples; // interleaved
    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

// Returns false with a reason in `error` when the file cannot be read or is
// no PCM WAV file.
bool read_wav(const std::string& path, WavAudio& audio, std::string& error);

// Where the format and the samples of a WAV file lie.  Every reader of WAV
// headers outside the engine takes them from here, and the engine's own
// reader follows the same rule:
// - Chunks are walked from byte 12: an 8-byte header (tag, 32-bit size), the
//   body, and after an odd size one pad byte.  The first "fmt " chunk is the
//   format, the first "data" chunk after it holds the samples; any other
//   chunk (LIST, fact, ...) before or after them is skipped.
// - Where the walk breaks before it finds one of them, the first "fmt " found
//   byte by byte from byte 12, and the first "data" found byte by byte from
//   the format on, stand in.
// - The samples start 8 bytes after the "data" tag and run for the chunk's
//   size, never past the end of the file.  A size of 0 or 0xFFFFFFFF with
//   bytes after the chunk's header, as writers that stream or were
//   interrupted leave it, runs to the end of the file.  The RIFF size plays
//   no part: such writers leave it 0 or wrong too.
struct WavChunks {
    std::int64_t fmt_at = -1;    // offset of the "fmt " tag; -1 none
    std::int64_t data_at = -1;   // offset of the "data" tag; -1 none
    std::int64_t data_begin = 0; // the samples are the file's bytes [data_begin, data_end)
    std::int64_t data_end = 0;
    std::int64_t data_bytes() const { return data_end - data_begin; }
};

// `head` holds the first `head_bytes` bytes of a file of `file_length` bytes;
// tags count only where they lie within the first `tag_limit` of them.
WavChunks locate_wav_chunks(const unsigned char* head, std::size_t head_bytes, std::size_t tag_limit,
                            std::int64_t file_length);

} // namespace nw::audio
