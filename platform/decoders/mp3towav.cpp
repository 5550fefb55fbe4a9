// mp3towav SOURCE.mp3 TARGET.wav STATUS.txt
//
// Decodes an MP3 file into a 16-bit PCM WAV file and reports through a one-line
// status file that the front end polls: "Decoding NN%" while it runs, "DONE" once
// the WAV file is complete and closed, or "ERROR: <reason>" when it fails. Each
// status line replaces the file atomically, so a reader never sees half a line.
// The process stays alive until its final status is written.
//
// Damaged stretches inside the file are passed over and the decode goes on
// with the frames after them; frames found amid damage are written only when
// enough frames follow them in a row, so random bytes decode to nothing, and
// a frame that runs into damage is left out. What is no damage does not ask
// that: streams joined one after the other, with their tags or zero bytes
// between them and in layouts of their own, and frames padded with zero
// bytes decode whole. A file cut short ends with the audio read before. It
// fails when no audio can be read, and when the file goes on past the last
// frame read with more than its end tags and zero bytes: then the rest of
// the audio could not be read, and a shorter WAV file would lose it unsaid.
#include "decoders/pcm_wav_writer.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool write_status(const std::string& status_path, const std::string& line) {
    const std::string tmp = status_path + "." + std::to_string(::getpid()) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const std::string text = line + "\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), status_path.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

// True when both paths name one existing file, however they are spelt.
bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

struct Mpg123Handle {
    mpg123_handle* h = nullptr;
    ~Mpg123Handle() {
        if (h) {
            mpg123_close(h);
            mpg123_delete(h);
        }
    }
};

// The MP3 file as the decoder reads it, from `origin` on: the decoder sees
// the bytes before it as not there. Its search for a frame header reads one
// byte at a time and seeks back and forth around each candidate header, so
// reads and seeks are served from a window of the file held in memory:
// garbage costs no system call per byte.
class Source {
  public:
    Source(int fd, off_t origin) : fd_(fd), origin_(origin), window_(1u << 16) {}
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() { ::close(fd_); }

    mpg123_ssize_t read(unsigned char* out, std::size_t bytes) {
        std::size_t done = 0;
        while (done < bytes) {
            if (position_ < start_ || position_ >= start_ + static_cast<off_t>(filled_)) {
                const ssize_t got = ::pread(fd_, window_.data(), window_.size(), origin_ + position_);
                if (got < 0) return done > 0 ? static_cast<mpg123_ssize_t>(done) : -1;
                start_ = position_;
                filled_ = static_cast<std::size_t>(got);
                if (got == 0) break;
            }
            const std::size_t offset = static_cast<std::size_t>(position_ - start_);
            const std::size_t n = std::min(bytes - done, filled_ - offset);
            std::memcpy(out + done, window_.data() + offset, n);
            done += n;
            position_ += static_cast<off_t>(n);
        }
        return static_cast<mpg123_ssize_t>(done);
    }

    off_t seek(off_t offset, int whence) {
        off_t base = 0;
        if (whence == SEEK_CUR) {
            base = position_;
        } else if (whence == SEEK_END) {
            base = size();
            if (base < 0) return -1;
        } else if (whence != SEEK_SET) {
            return -1;
        }
        if (base + offset < 0) return -1;
        position_ = base + offset;
        return position_;
    }

    // The size in bytes from the origin on, or -1 when it cannot be told.
    off_t size() const {
        struct stat info {};
        return ::fstat(fd_, &info) == 0 ? std::max<off_t>(info.st_size - origin_, 0) : -1;
    }

    // Reads exactly `bytes` bytes at `offset` from the origin, apart from the
    // decoder's reads; false when the file does not hold them all.
    bool read_at(off_t offset, unsigned char* out, std::size_t bytes) const {
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t got =
                ::pread(fd_, out + done, bytes - done, origin_ + offset + static_cast<off_t>(done));
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

  private:
    int fd_;
    off_t origin_;
    std::vector<unsigned char> window_;
    off_t start_ = 0;        // offset of the window's first byte from the origin
    std::size_t filled_ = 0; // bytes of the window read from the file
    off_t position_ = 0;
};

mpg123_ssize_t read_source(void* handle, void* buffer, std::size_t bytes) {
    return static_cast<Source*>(handle)->read(static_cast<unsigned char*>(buffer), bytes);
}

off_t seek_source(void* handle, off_t offset, int whence) {
    return static_cast<Source*>(handle)->seek(offset, whence);
}

void close_source(void* handle) {
    delete static_cast<Source*>(handle);
}

// The largest MPEG audio frame: layer II of MPEG 2.5 at 160 kbit/s and 8 kHz,
// 144 * 160000 / 8000 bytes and a padding byte.
constexpr off_t kLargestFrame = 2881;

std::uint32_t little_endian32(const unsigned char* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
}

// The size field of an ID3v2 header or footer: four bytes of seven bits each,
// or -1 when a byte has its top bit set.
std::int64_t syncsafe32(const unsigned char* b) {
    std::int64_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (b[i] & 0x80) return -1;
        value = value << 7 | b[i];
    }
    return value;
}

constexpr unsigned char kId3v2HasFooter = 0x10;

// Where the decoder starts to read the file. An ID3v2 tag at its start is
// skipped by its size; when that size leads past the file's end, the size is
// damaged, and the search for audio starts after the tag's header instead,
// where the tag's own frames read as bytes to pass over.
off_t audio_origin(int fd) {
    unsigned char header[10];
    struct stat info {};
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "ID3", 3) != 0 || ::fstat(fd, &info) != 0)
        return 0;
    const std::int64_t size = syncsafe32(header + 6);
    if (size < 0) return 0; // not a size the decoder takes as one: it reads on from the start
    const std::int64_t footer = (header[5] & kId3v2HasFooter) != 0 ? 10 : 0;
    return 10 + size + footer > info.st_size ? static_cast<off_t>(sizeof header) : 0;
}

// Where the bytes from `audio_end` up to `to` stop being anything but what
// may end a stream of frames without holding audio, read back from `to`: the
// tags that players write at the end of a file (an ID3v1 tag, an APEv2 tag,
// a Lyrics3v2 block and an ID3v2 tag with a footer), and zero bytes, which
// recorders that reserve space and copies to media of a fixed size leave.
// `audio_end` when they are all such bytes. Tags are looked for only in
// these bytes, and a size that a tag gives is taken as at most the bytes
// between `audio_end` and the tag's end, so a size that lies can neither
// reach into the audio nor past the file's start.
off_t end_tags_start(const Source& file, off_t audio_end, off_t to) {
    if (audio_end >= to) return audio_end;
    off_t end = to; // the end of what is not yet known to be a tag
    // Reads the `length` bytes that end where what is not a tag ends.
    auto read_last = [&](unsigned char* out, off_t length) {
        return end - audio_end >= length && file.read_at(end - length, out, static_cast<std::size_t>(length));
    };
    auto drop = [&](std::uint64_t bytes) {
        end -=
            static_cast<off_t>(std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(end - audio_end)));
    };
    // Drops the zero bytes that end what is not yet known to be a tag.
    auto drop_zeros = [&] {
        unsigned char block[4096];
        while (end > audio_end) {
            const off_t length = std::min<off_t>(end - audio_end, static_cast<off_t>(sizeof block));
            if (!file.read_at(end - length, block, static_cast<std::size_t>(length))) break;
            off_t zeros = 0;
            while (zeros < length && block[length - 1 - zeros] == 0)
                ++zeros;
            end -= zeros;
            if (zeros < length) break;
        }
    };

    // Drops a tag that ends where `end` is; true when there is one. An ID3v1
    // tag ends the tags; the others stand before it in any order, each taken
    // once at most.
    bool id3v1_taken = false;
    bool ape_taken = false;
    bool lyrics_taken = false;
    bool id3v2_taken = false;
    auto drop_tag = [&] {
        unsigned char id3v1[128];
        if (!id3v1_taken && !ape_taken && !lyrics_taken && !id3v2_taken && read_last(id3v1, 128) &&
            std::memcmp(id3v1, "TAG", 3) == 0) {
            drop(128);
            id3v1_taken = true;
            return true;
        }
        unsigned char footer[32];
        if (!ape_taken && read_last(footer, 32) && std::memcmp(footer, "APETAGEX", 8) == 0) {
            // The size counts the items and the footer; a header, when the
            // flags say there is one, adds as many bytes as the footer.
            const std::uint64_t header = (little_endian32(footer + 20) & 0x80000000u) != 0 ? 32 : 0;
            drop(std::uint64_t{little_endian32(footer + 12)} + header);
            ape_taken = true;
            return true;
        }
        // Six digits give the size of the block from its "LYRICSBEGIN" up to
        // them; "LYRICS200" follows them. The block is only found before an
        // ID3v1 tag.
        unsigned char trailer[15];
        if (id3v1_taken && !lyrics_taken && read_last(trailer, 15) &&
            std::memcmp(trailer + 6, "LYRICS200", 9) == 0 &&
            std::all_of(trailer, trailer + 6, [](unsigned char c) { return c >= '0' && c <= '9'; })) {
            std::uint64_t block = 0;
            for (int i = 0; i < 6; ++i)
                block = block * 10 + static_cast<std::uint64_t>(trailer[i] - '0');
            drop(block + 15);
            lyrics_taken = true;
            return true;
        }
        // An ID3v2 tag at the end is found by its footer, "3DI" and the size
        // of the tag's frames; it is taken when its header, as far before the
        // footer as that size says, repeats the footer.
        unsigned char id3v2[10];
        if (!id3v2_taken && read_last(id3v2, 10) && std::memcmp(id3v2, "3DI", 3) == 0) {
            const std::int64_t frames = syncsafe32(id3v2 + 6);
            unsigned char header[10];
            if (frames >= 0 && end - audio_end >= frames + 20 &&
                file.read_at(end - frames - 20, header, sizeof header) &&
                std::memcmp(header, "ID3", 3) == 0 && std::memcmp(header + 3, id3v2 + 3, 7) == 0) {
                drop(static_cast<std::uint64_t>(frames) + 20);
                id3v2_taken = true;
                return true;
            }
        }
        return false;
    };
    // Zero bytes may stand before, between and after the tags. A tag's own
    // last bytes may be zeros too (an APEv2 footer ends in eight), so after
    // a run of zeros a tag is looked for ending anywhere in the run's first
    // bytes, as many as the longest tag that ends in zeros holds.
    constexpr off_t kTagLength = 128;
    for (;;) {
        const off_t zeros_end = end;
        drop_zeros();
        const off_t zeros_start = end;
        bool found = false;
        for (off_t tag_end = zeros_start; !found && tag_end <= std::min(zeros_end, zeros_start + kTagLength);
             ++tag_end) {
            end = tag_end;
            found = drop_tag();
        }
        if (!found) {
            end = zeros_start;
            break;
        }
    }
    return end;
}

// How many bytes of the file after `audio_end`, where the last frame of audio
// ends, are neither audio nor end tags and zero bytes (see end_tags_start).
off_t unread_tail(const Source& file, off_t audio_end) {
    const off_t size = file.size();
    if (size < 0 || audio_end < 0 || audio_end >= size) return 0;
    return end_tags_start(file, audio_end, size) - audio_end;
}

constexpr unsigned char kApeIsHeader = 0x20; // in the flags' top byte

// The size in bytes of the MPEG audio frame whose header is `h`, or 0 when
// the four bytes are no frame header (or one of a free-format frame, whose
// size the header does not give).
off_t frame_size(const unsigned char* h) {
    static constexpr int kBitRates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG 1, layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG 1, layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG 1, layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG 2 and 2.5, layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG 2 and 2.5, II and III
    };
    static constexpr long kRates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const int layer = 4 - ((h[1] >> 1) & 3);
    const int bit_rate_index = h[2] >> 4;
    const int rate_index = (h[2] >> 2) & 3;
    if (version == 1 || layer == 4 || bit_rate_index == 0 || bit_rate_index == 15 || rate_index == 3)
        return 0;
    const bool mpeg1 = version == 3;
    const long bit_rate = 1000L * kBitRates[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][bit_rate_index];
    const long rate = kRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const long padding = (h[2] >> 1) & 1;
    if (layer == 1) return (12 * bit_rate / rate + padding) * 4;
    return (layer == 3 && !mpeg1 ? 72 : 144) * bit_rate / rate + padding;
}

// What lies between the end of one frame and the start of the next frame
// the decoder gives.
enum class Between {
    kNothingButFramesTagsAndZeros, // so the next frame follows the one before
    kDamage,                       // bytes that are none of these
    kInside,                       // the next frame lies inside a tag or a frame passed over: it is none
};

// The length of the Lyrics3v2 block that starts at `at` and ends by `to`:
// up to its six digits, which give the length up to them, and "LYRICS200";
// 0 when there is none. Only the bytes up to `to` are read.
off_t lyrics3v2_length(const Source& file, off_t at, off_t to) {
    constexpr off_t kTrailer = 15; // six digits and "LYRICS200"
    unsigned char block[4096];
    // Blocks overlap by a trailer's length, so that one is found wherever it stands.
    for (off_t from = at + 11; to - from >= kTrailer;) {
        const off_t length = std::min<off_t>(to - from, static_cast<off_t>(sizeof block));
        if (!file.read_at(from, block, static_cast<std::size_t>(length))) return 0;
        for (off_t i = 0; i + kTrailer <= length; ++i) {
            const unsigned char* trailer = block + i;
            if (std::memcmp(trailer + 6, "LYRICS200", 9) != 0) continue;
            off_t size = 0;
            for (int d = 0; d < 6 && size >= 0; ++d)
                size = trailer[d] >= '0' && trailer[d] <= '9' ? size * 10 + (trailer[d] - '0') : -1;
            if (size == from + i - at) return size + kTrailer;
        }
        from += std::max<off_t>(length - kTrailer + 1, 1);
    }
    return 0;
}

// A walk from `from` up to `to` over zero bytes, frames and tags known by
// their start: an ID3v2 tag (which starts each stream that a file joined
// from several holds), an ID3v1 tag, an APEv2 tag with a header and a
// Lyrics3v2 block (which ends by `to`). The
// decoder may pass over a frame that follows a tag (it searches for the
// next header inside the tag, and a header it finds there can take in the
// frame's own); the walk takes it. Where it stops; `inside` tells whether a
// tag or a frame that takes in `to` stopped it, and then the walk ends where
// that tag or frame ends. A frame or tag counts only when it ends by the
// file's end.
off_t walk_from(const Source& file, off_t from, off_t to, off_t file_size, bool& inside) {
    inside = false;
    off_t at = from;
    unsigned char head[32]; // a tag's or a frame's header
    unsigned char zeros[4096];
    while (at < to) {
        const off_t length = std::min<off_t>(file_size - at, static_cast<off_t>(sizeof head));
        if (length <= 0 || !file.read_at(at, head, static_cast<std::size_t>(length))) break;
        if (head[0] == 0) {
            // A run of zero bytes, read a block at a time.
            for (;;) {
                const off_t block = std::min<off_t>(to - at, static_cast<off_t>(sizeof zeros));
                if (block <= 0 || !file.read_at(at, zeros, static_cast<std::size_t>(block))) break;
                off_t n = 0;
                while (n < block && zeros[n] == 0)
                    ++n;
                at += n;
                if (n < block) break;
            }
            continue;
        }
        off_t tag = 0;
        off_t frame = 0;
        if (length >= 10 && std::memcmp(head, "ID3", 3) == 0) {
            const std::int64_t size = syncsafe32(head + 6);
            if (size >= 0) tag = 10 + size + ((head[5] & kId3v2HasFooter) != 0 ? 10 : 0);
        } else if (length >= 32 && std::memcmp(head, "APETAGEX", 8) == 0 && (head[23] & kApeIsHeader) != 0) {
            // The size counts the items and the footer, not the header.
            tag = 32 + static_cast<off_t>(little_endian32(head + 12));
        } else if (length >= 3 && std::memcmp(head, "TAG", 3) == 0) {
            tag = 128;
        } else if (length >= 11 && std::memcmp(head, "LYRICSBEGIN", 11) == 0) {
            tag = lyrics3v2_length(file, at, to);
        } else if (length >= 4) {
            frame = frame_size(head);
        }
        const off_t step = std::max(tag, frame);
        if (step == 0 || step > file_size - at) break;
        if (at + step > to) {
            inside = true;
            return at + step;
        }
        at += step;
    }
    return at;
}

// The first ID3v2 tag that starts at or after `from`, before `to`, and ends
// at `tail` or later (where the bytes up to `to` are zeros and end tags) and
// by the file's end: where it starts, and `end`, where it ends; -1 when
// there is none. Read in one pass over the bytes.
off_t first_id3v2(const Source& file, off_t from, off_t to, off_t tail, off_t file_size, off_t& end) {
    std::vector<unsigned char> block(1u << 16);
    constexpr off_t kHeader = 10;
    for (off_t at = from; at < to && file_size - at >= kHeader;) {
        // Bytes for the headers that start before `to`.
        const off_t length =
            std::min({file_size - at, to - at + kHeader - 1, static_cast<off_t>(block.size())});
        if (!file.read_at(at, block.data(), static_cast<std::size_t>(length))) return -1;
        for (off_t i = 0; i + kHeader <= length && at + i < to; ++i) {
            const unsigned char* head = block.data() + i;
            if (head[0] != 'I' || head[1] != 'D' || head[2] != '3') continue;
            const std::int64_t size = syncsafe32(head + 6);
            const off_t footer = (head[5] & kId3v2HasFooter) != 0 ? 10 : 0;
            end = at + i + kHeader + size + footer;
            if (size >= 0 && end >= tail && end <= file_size) return at + i;
        }
        // The next block starts where a header could still begin.
        at += length - kHeader + 1;
    }
    return -1;
}

// What the bytes from `from`, where a frame ends, up to `to`, where the next
// frame the decoder gives starts, hold: frames, zero bytes and tags only (the
// end tags of one stream and the ID3v2 tag of the next, as files joined one
// after the other hold them, or tags and padding inside one stream), or
// damage; or whether the next frame lies inside a tag or a frame that the
// decoder passed over, in which case `reach` is where that tag or frame ends
// (else where the bytes after `from` stop being frames, zero bytes and tags
// known by their start). Each byte is read a bounded number of times.
Between between_frames(const Source& file, off_t from, off_t to, off_t& reach) {
    reach = from;
    const off_t file_size = file.size();
    if (to < from || file_size < to) return Between::kDamage;
    bool inside = false;
    const off_t head = walk_from(file, from, to, file_size, inside);
    if (inside) {
        reach = head;
        return Between::kInside;
    }
    reach = head;
    if (head >= to) return Between::kNothingButFramesTagsAndZeros;
    const off_t tail = end_tags_start(file, head, to);
    if (tail <= head) return Between::kNothingButFramesTagsAndZeros;
    // What is left may end in the ID3v2 tag of a stream joined on, which is
    // known by its start only; the decoder may have found the next frame
    // inside it. Only the first such tag is tried: each byte is read a
    // bounded number of times.
    off_t end = 0;
    const off_t tag = first_id3v2(file, head, to, tail, file_size, end);
    if (tag < 0 || end_tags_start(file, head, tag) > head) return Between::kDamage;
    if (end <= to) return Between::kNothingButFramesTagsAndZeros;
    reach = end;
    return Between::kInside;
}

// What frames of one stream share: MPEG version, layer, sampling rate and
// number of channels (a stream may switch between stereo and joint stereo
// from frame to frame).
struct Layout {
    int version = -1;
    int layer = 0;
    long rate = 0;
    int channels = 0;
    bool operator==(const Layout&) const = default;
};

Layout layout_of(const mpg123_frameinfo& info) {
    return {static_cast<int>(info.version), info.layer, info.rate, info.mode == MPG123_M_MONO ? 1 : 2};
}

// Frames decoded in a row whose audio waits to be written. A frame is
// written once the next frame follows it: starts where it ends, or after
// nothing but zero bytes and tags. A frame whose own bytes run into damage
// decodes to noise, and the damage shows where the next header is not. A
// chain found after damage must also prove itself before its first frame is
// written: as many frames as `proof` asks, each starting where the one
// before it ends and in the same layout. Once proven, it goes on in any
// layout: streams joined one after the other need not share one.
class FrameChain {
  public:
    // Starts a chain with no frames, which needs `proof` frames in a row.
    void restart(const Layout& layout, std::size_t proof) {
        layout_ = layout;
        proof_ = proof;
        length_ = 0;
        count_ = 0;
    }

    // Whether a frame of `layout` starting at `start` continues the chain;
    // `follows` tells whether it follows the chain's last frame.
    bool continued_by(const Layout& layout, off_t start, bool follows) const {
        if (length_ == 0) return false;
        return proven() ? follows : layout == layout_ && start == end_;
    }

    bool holds_frames() const { return length_ > 0; }

    // Adds a frame of `layout` that continues the chain (or its first).
    void add(const unsigned char* audio, std::size_t bytes, const Layout& layout, off_t start, off_t end) {
        layout_ = layout;
        if (count_ == frames_.size()) frames_.emplace_back();
        frames_[count_].audio.assign(audio, audio + bytes);
        frames_[count_].start = start;
        frames_[count_].end = end;
        ++count_;
        ++length_;
        end_ = end;
    }

    bool proven() const { return length_ >= proof_; }

    // Whether a proven chain holds a frame not yet written; where it ends.
    bool waiting() const { return proven() && count_ > 0; }
    off_t end() const { return end_; }
    // The size in bytes of the largest frame written.
    off_t largest_written() const { return largest_written_; }

    // Writes the frames of a proven chain, all but its last unless `all`;
    // `audio_end` becomes where the last frame written ends. False when
    // writing fails.
    template <typename Write> bool write(bool all, off_t& audio_end, Write&& write_audio) {
        if (!proven()) return true;
        const std::size_t n = all ? count_ : count_ - std::min<std::size_t>(count_, 1);
        for (std::size_t i = 0; i < n; ++i) {
            if (!write_audio(frames_[i].audio.data(), frames_[i].audio.size())) return false;
            audio_end = frames_[i].end;
            largest_written_ = std::max(largest_written_, frames_[i].end - frames_[i].start);
        }
        for (std::size_t i = n; i < count_; ++i)
            std::swap(frames_[i - n], frames_[i]);
        count_ -= n;
        return true;
    }

    // Sets the last frame of a proven chain aside, to be written or dropped
    // once what follows it is known; `reach` is where the bytes after it
    // stop being frames, zero bytes and tags known by their start.
    void set_aside(off_t reach) {
        if (!waiting()) return;
        std::swap(aside_, frames_[count_ - 1]);
        --count_;
        has_aside_ = true;
        aside_reach_ = std::max(reach, end_);
        aside_looks_ = kAsideLooks;
    }
    // Whether a frame is set aside and may still be looked for again: the
    // bytes after it are read back from the next few frames only, so that
    // they are read a bounded number of times.
    bool look_aside() {
        if (!has_aside_ || aside_looks_ == 0) return false;
        --aside_looks_;
        return true;
    }
    off_t aside_reach() const { return aside_reach_; }
    void drop_aside() { has_aside_ = false; }
    template <typename Write> bool write_aside(off_t& audio_end, Write&& write_audio) {
        if (!has_aside_) return true;
        has_aside_ = false;
        if (!write_audio(aside_.audio.data(), aside_.audio.size())) return false;
        audio_end = aside_.end;
        largest_written_ = std::max(largest_written_, aside_.end - aside_.start);
        return true;
    }

  private:
    struct Frame {
        std::vector<unsigned char> audio;
        off_t start = 0; // where the frame starts and ends in the file
        off_t end = 0;
    };
    std::vector<Frame> frames_; // frames_[0, count_) wait to be written
    std::size_t count_ = 0;
    std::size_t length_ = 0; // frames in the chain, written or not
    std::size_t proof_ = 1;
    Layout layout_;  // of the chain's last frame
    off_t end_ = -1; // where the chain's last frame ends in the file
    off_t largest_written_ = 0;
    static constexpr int kAsideLooks = 16;
    Frame aside_; // a frame that ran into what could be damage
    bool has_aside_ = false;
    off_t aside_reach_ = 0;
    int aside_looks_ = 0;
};

// Whether the bytes at `at` begin an ID3v2 tag: a second stream joined to
// the first starts with one.
bool id3v2_at(const Source& file, off_t at) {
    unsigned char head[3];
    return file.read_at(at, head, sizeof head) && std::memcmp(head, "ID3", 3) == 0;
}

// Frames in a row that prove a chain found after damage (skipped bytes that
// are neither zero bytes nor tags): in the stream's own layout, and in
// another.
// Random bytes hold a frame header of one layout about once in 150,000
// bytes, and the next at the right place as rarely again: three in a row
// turn up far less than once in a terabyte of garbage.
constexpr std::size_t kProofInLayout = 3;
constexpr std::size_t kProofInOtherLayout = 6;

// Bytes after the last frame of audio that a sound file may hold unread: a
// file cut short inside its last frame leaves part of that frame, and the
// last frames found after damage are left out when too few follow them to
// prove them; a few bytes of padding or a small tag of another kind also
// fit. More is audio that could not be read. `largest_frame` is the largest
// frame written.
off_t unread_slack(off_t largest_frame) {
    return std::max<off_t>(2 * kLargestFrame, static_cast<off_t>(kProofInLayout) * largest_frame);
}

// "M:SS" for a number of seconds.
std::string minutes_and_seconds(std::uint64_t seconds) {
    const std::uint64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

int fail(const std::string& status_path, nw::decoders::PcmWavWriter& wav, const std::string& reason) {
    wav.abandon();
    write_status(status_path, "ERROR: " + reason);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mp3towav SOURCE.mp3 TARGET.wav STATUS.txt\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    const std::string status = argv[3];
    nw::decoders::PcmWavWriter wav;

    // Neither the WAV file nor the status file may replace the MP3 file, and
    // the status must not replace the WAV file.
    if (same_file(source, target) || same_file(source, status)) {
        if (!same_file(source, status)) write_status(status, "ERROR: The WAV file is the MP3 file.");
        std::fprintf(stderr, "mp3towav: the source is also named as an output\n");
        return 1;
    }
    if (same_file(target, status)) {
        std::fprintf(stderr, "mp3towav: the WAV file is also named as the status file\n");
        return 1;
    }

    write_status(status, "Decoding 0%");
    Mpg123Handle mh;
    int err = MPG123_OK;
    mh.h = mpg123_new(nullptr, &err);
    if (!mh.h) return fail(status, wav, "Cannot start the MP3 decoder.");
    mpg123_param(mh.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Look for the next frame header as far as it takes, also at the start of
    // the file: the search moves forward through the file, so it ends in time
    // linear in the file's size.
    mpg123_param(mh.h, MPG123_RESYNC_LIMIT, -1, 0.0);
    // Ask for 16-bit signed output at the file's own rate and channel count.
    mpg123_format_none(mh.h);
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i)
        mpg123_format(mh.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(status, wav, "Cannot open the MP3 file.");
    auto* input = new Source(fd, audio_origin(fd));
    if (mpg123_replace_reader_handle(mh.h, read_source, seek_source, close_source) != MPG123_OK) {
        delete input;
        return fail(status, wav, "Cannot start the MP3 decoder.");
    }
    // From here on the decoder closes the source.
    if (mpg123_open_handle(mh.h, input) != MPG123_OK) return fail(status, wav, "Cannot open the MP3 file.");
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh.h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2))
        return fail(status, wav, "Not a valid MP3 file.");
    mpg123_format_none(mh.h);
    mpg123_format(mh.h, rate, channels, MPG123_ENC_SIGNED_16);
    mpg123_scan(mh.h);
    const off_t total = mpg123_length(mh.h);

    if (!wav.open(target, static_cast<int>(rate), channels))
        return fail(status, wav, "Cannot create the WAV file.");

    // Damage inside the file is passed over frame by frame: the decoder
    // searches past it for the next frame header, however far that is, and
    // the frames found form chains (see FrameChain). The first chain needs
    // no proof: the decoder has already checked the header after its first
    // frame; nor does a frame that follows the one before past nothing but
    // zero bytes and tags. The last frame of the file needs no frame after
    // it.
    FrameChain chain;
    bool first_frame = true;
    Layout stream_layout;
    off_t audio_end = -1; // where the last frame written to the WAV ends
    off_t file_end = -1;  // where the tags and zero bytes that end the file begin
    off_t passed_to = -1; // where a tag or frame after the last frame ends, when frames were found in it
    bool foreign_format = false; // output changed from the WAV's own format
    off_t last_error_at = -1;
    int last_percent = 0;
    auto write_audio = [&](const unsigned char* audio, std::size_t bytes) {
        const std::size_t frames = bytes / (2u * static_cast<std::size_t>(channels));
        return frames == 0 || wav.write(reinterpret_cast<const int16_t*>(audio), frames);
    };
    for (;;) {
        off_t frame_number = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int r = mpg123_decode_frame(mh.h, &frame_number, &audio, &bytes);
        if (r == MPG123_DONE) break;
        if (r == MPG123_NEW_FORMAT) {
            long new_rate = 0;
            int new_channels = 0;
            int new_encoding = 0;
            // Audio in another layout cannot go into this WAV: it is left out
            // until the output is back in the WAV's own format.
            foreign_format = mpg123_getformat(mh.h, &new_rate, &new_channels, &new_encoding) != MPG123_OK ||
                             new_rate != rate || new_channels != channels ||
                             new_encoding != MPG123_ENC_SIGNED_16;
            continue;
        }
        if (r != MPG123_OK) {
            // The decoder resumes after an error from further on in the file;
            // where it no longer moves on, the file holds nothing more to read.
            const off_t at = mpg123_tell_stream(mh.h);
            if (at < 0 || at <= last_error_at) break;
            last_error_at = at;
            continue;
        }
        mpg123_frameinfo info{};
        const bool known = mpg123_info(mh.h, &info) == MPG123_OK && info.framesize > 0;
        const Layout layout = known ? layout_of(info) : Layout{};
        const off_t start = mpg123_framepos(mh.h);
        // This frame follows the last one when nothing but frames, zero
        // bytes and tags lie between them. A frame the decoder finds inside
        // a tag after the last frame, or inside a frame after it that the
        // decoder passed over, is none: it is passed over, as are the others
        // inside that tag or frame. Each stretch between two frames is read
        // once: the decode reads the file in time linear in its size.
        bool follows = false;
        off_t reach = start;
        if (known && chain.holds_frames()) {
            if (passed_to > chain.end() && start < passed_to) continue;
            const off_t from = std::max(chain.end(), passed_to);
            const Between between = start < from    ? Between::kDamage
                                    : start == from ? Between::kNothingButFramesTagsAndZeros
                                                    : between_frames(*input, from, start, reach);
            if (between == Between::kInside) {
                passed_to = reach;
                continue;
            }
            follows = between == Between::kNothingButFramesTagsAndZeros;
        }
        // Frames found after what looked like damage, too few yet to prove
        // themselves, may have stood inside a tag known only by its end (an
        // APEv2 tag without a header): where the bytes from the frame set
        // aside before them up to this frame read back as nothing but tags
        // and zero bytes, that frame was whole, this one follows it, and
        // the frames between were none.
        if (known && !foreign_format && !chain.proven() && start >= chain.aside_reach() &&
            chain.look_aside() && end_tags_start(*input, chain.aside_reach(), start) <= chain.aside_reach()) {
            if (!chain.write_aside(audio_end, write_audio))
                return fail(status, wav, "Cannot write the WAV file.");
            chain.restart(layout, 1);
            chain.add(audio, bytes, layout, start, start + info.framesize);
            passed_to = -1;
            continue;
        }
        const bool breaks = foreign_format || !known || !chain.continued_by(layout, start, follows);
        // Where a chain ends, its last frame is whole when what follows it
        // is no damage: a frame that follows it, the end of the file (its
        // end tags, zero bytes), or the ID3v2 tag of a stream joined to this
        // one. The file's end is looked for once, from where the first chain
        // ends: later chains end further on, and reach it where they reach
        // what was found there.
        if (breaks && chain.waiting()) {
            if (file_end < 0) file_end = chain.end() + unread_tail(*input, chain.end());
            if (follows || chain.end() >= file_end || id3v2_at(*input, chain.end())) {
                if (!chain.write(true, audio_end, write_audio))
                    return fail(status, wav, "Cannot write the WAV file.");
            } else {
                chain.set_aside(reach);
            }
        }
        if (foreign_format || !known) {
            chain.restart(Layout{}, kProofInOtherLayout);
            continue;
        }
        if (first_frame) {
            stream_layout = layout;
            chain.restart(layout, 1);
            first_frame = false;
        } else if (breaks) {
            chain.restart(layout, layout == stream_layout ? kProofInLayout : kProofInOtherLayout);
        }
        chain.add(audio, bytes, layout, start, start + info.framesize);
        passed_to = -1;
        // A chain found after damage that proves itself leaves out the frame
        // before the damage.
        if (chain.proven()) chain.drop_aside();
        if (!chain.write(false, audio_end, write_audio))
            return fail(status, wav, "Cannot write the WAV file.");
        if (total > 0) {
            const auto percent =
                static_cast<int>(100.0 * static_cast<double>(mpg123_tell(mh.h)) / static_cast<double>(total));
            if (percent >= last_percent + 5 && percent < 100) {
                last_percent = percent;
                write_status(status, "Decoding " + std::to_string(percent) + "%");
            }
        }
    }
    if (!chain.write(true, audio_end, write_audio)) return fail(status, wav, "Cannot write the WAV file.");
    if (wav.frames_written() == 0) return fail(status, wav, "The MP3 file holds no audio.");
    // Where the file goes on well past the last frame read, with more than
    // its end tags, the rest of its audio is lost: that is an error, not a
    // shorter WAV file.
    const off_t unread = unread_tail(*input, audio_end);
    if (unread > unread_slack(chain.largest_written()))
        return fail(status, wav,
                    "The MP3 file is damaged: nothing after " +
                        minutes_and_seconds(wav.frames_written() / static_cast<std::uint64_t>(rate)) +
                        " could be read.");
    if (!wav.close()) {
        write_status(status, "ERROR: Cannot write the WAV file.");
        return 1;
    }
    return write_status(status, "DONE") ? 0 : 1;
}
