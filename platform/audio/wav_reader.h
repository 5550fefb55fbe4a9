// Reads a PCM WAV file (8, 16, 24 or 32-bit integer, any channel count) into
// 16-bit samples.  Whatever the file says, nothing is read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// no PCM WAV file.  The whole file is held: for short files (tests, fakes);
// a recording of any length is read through WavStream.
bool read_wav(const std::string& path, WavAudio& audio, std::string& error);

// A PCM WAV file read a stretch at a time, so that a recording of hours costs
// no more memory than a second of it.  Only the header is read by open(); the
// samples are read from the file where they are asked for, as 16-bit samples.
// The byte search that stands in for a broken chunk walk looks at the first
// wav_stream_head bytes.
inline constexpr std::size_t wav_stream_head = 64 * 1024;

class WavStream {
  public:
    WavStream() = default;
    ~WavStream();
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;
    WavStream(WavStream&& other) noexcept;
    WavStream& operator=(WavStream&& other) noexcept;

    // Opens a regular file (never blocks on a FIFO or a device) and reads its
    // header.  False with the reason in `error` when it is no PCM WAV file of
    // 8, 16, 24 or 32 bits with one or two channels.
    bool open(const std::string& path, std::string& error);
    void close();
    bool is_open() const { return fd_ >= 0; }

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    std::uint64_t frames() const { return frames_; }

    // Reads up to `count` frames from frame `first` on into `out` (room for
    // count * channels() samples).  Returns the frames read: fewer at the end
    // of the samples, and where the file can no longer be read (it was cut
    // meanwhile), with the reason in `error`.
    std::size_t read(std::uint64_t first, std::size_t count, std::int16_t* out, std::string& error);

  private:
    int fd_ = -1;
    int rate_ = 0;
    int channels_ = 0;
    int sample_bytes_ = 0;
    std::int64_t data_begin_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<unsigned char> bytes_; // the raw bytes of one read
};

// Where the format and the samples of a WAV file lie.  Every reader of WAV
// headers outside the engine takes them from here, and the engine's own
// reader follows the same rule:
// - Chunks are walked from byte 12: an 8-byte header (tag, 32-bit size), the
//   body, and after an odd size one pad byte.  The first "fmt " chunk is the
//   format, the first "data" chunk after it holds the samples; any other
//   chunk (LIST, fact, bext, iXML, JUNK, ...) before or after them is
//   skipped, however long: the walk reads the chunk headers wherever they lie
//   in the file.  Each walk gives up after wav_chunk_limit chunks, so that a
//   file of many tiny chunks costs bounded work.
// - Where the walk breaks before it finds one of them (a size that leads
//   past the file, or too many chunks), the first "fmt " found byte by byte
//   from byte 12, and the first "data" found byte by byte from the format on,
//   stand in.  Only tags within the first `tag_limit` bytes count for that
//   search.
// - The samples start 8 bytes after the "data" tag and run for the chunk's
//   size, never past the end of the file.  A size of 0 or 0xFFFFFFFF with
//   bytes after the chunk's header, as writers that stream or were
//   interrupted leave it, runs to the end of the file.  The RIFF size plays
//   no part: such writers leave it 0 or wrong too.
inline constexpr int wav_chunk_limit = 1024;

// The body bytes of the "fmt " chunk that are kept: an extensible format's
// sub-format ends 40 bytes in.
inline constexpr std::size_t wav_format_kept = 40;

struct WavChunks {
    std::int64_t fmt_at = -1;    // offset of the "fmt " tag; -1 none
    std::int64_t data_at = -1;   // offset of the "data" tag; -1 none
    std::int64_t data_begin = 0; // the samples are the file's bytes [data_begin, data_end)
    std::int64_t data_end = 0;
    std::int64_t data_bytes() const { return data_end - data_begin; }
    // The size field of the "fmt " chunk and the first bytes of its body, as
    // far as the file holds them (the body's own size does not cut them).
    std::uint32_t format_size = 0;
    std::size_t format_bytes = 0;
    unsigned char format[wav_format_kept] = {};
};

// Reads up to `count` bytes of the file from `offset` on into `out`; returns
// how many it read (fewer at the end of the file or on an error).
using ReadAt = std::function<std::size_t(std::int64_t offset, unsigned char* out, std::size_t count)>;

// `head` holds the first `head_bytes` bytes of a file of `file_length`
// bytes; `read_at` reads the rest of it.  Tags count for the byte search
// only where they lie within the first `tag_limit` bytes.
WavChunks locate_wav_chunks(const ReadAt& read_at, const unsigned char* head, std::size_t head_bytes,
                            std::size_t tag_limit, std::int64_t file_length);
// The same where `head` is all that can be read.
WavChunks locate_wav_chunks(const unsigned char* head, std::size_t head_bytes, std::size_t tag_limit,
                            std::int64_t file_length);

// The fields of the format chunk.  An extensible format (tag 0xFFFE) whose
// sub-format is PCM, with the whole extension present (chunk size 40 or
// more, extension size 22 or more), is PCM: its tag reads as 1, its bits are
// the container's (wBitsPerSample).  Any other extensible format keeps the
// tag 0xFFFE.
struct WavFormat {
    bool complete = false; // the 16 bytes of the fields are in the file
    int tag = 0;
    int channels = 0;
    std::uint32_t rate = 0;
    int block_align = 0;
    int bits = 0;
};
WavFormat wav_format(const WavChunks& chunks);

} // namespace nw::audio
