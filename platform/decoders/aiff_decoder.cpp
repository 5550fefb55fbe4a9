#include "decoders/aiff_decoder.h"

#include "decoders/decoded_size.h"
#include "decoders/pcm_wav_writer.h"
#include "platform/input/input_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nw::decoders {
namespace {

// libsndfile gives up on a file whose text chunk (name, author, copyright,
// annotation, comments) does not fit its fixed buffer of about 8 KB, and
// loses its way after an application chunk of odd length (it skips no pad
// byte). Neither kind says anything about the audio: such chunks are left
// out of what the library is shown. Short text chunks and even application
// chunks stay, so a file that the library reads whole is shown to it byte for
// byte.
constexpr std::uint32_t kLongText = 4096;
// Chunk headers walked before the rest of the file is shown as it stands.
constexpr int kMostChunks = 1024;

bool left_out(const unsigned char* id, std::uint32_t length) {
    if (std::memcmp(id, "APPL", 4) == 0) return length >= kLongText || length % 2 != 0;
    for (const char* text : {"ANNO", "NAME", "AUTH", "(c) ", "COMT"})
        if (std::memcmp(id, text, 4) == 0) return length >= kLongText;
    return false;
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The file as libsndfile reads it, through its virtual I/O: the open
// descriptor (so the file's name, however long, is never handed to the
// library), with an AIFF's long text chunks and odd application chunks left
// out and its FORM size lessened by as much.
class AiffView {
  public:
    AiffView(int fd, std::uint64_t size) : fd_(fd) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> hidden; // [from, to) in the file
        std::uint64_t hidden_bytes = 0;
        unsigned char head[12];
        if (nw::input::read_at(fd, 0, head, sizeof head) == sizeof head &&
            std::memcmp(head, "FORM", 4) == 0 &&
            (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
            std::uint64_t at = sizeof head;
            for (int chunk = 0; chunk < kMostChunks && at + 8 <= size; ++chunk) {
                unsigned char header[8];
                if (nw::input::read_at(fd, static_cast<std::int64_t>(at), header, sizeof header) !=
                    sizeof header)
                    break;
                const std::uint32_t length = be32(header + 4);
                const std::uint64_t end = at + 8 + length + (length & 1);
                // A sound chunk of size 0 (as written to a pipe, which cannot
                // go back to fill in sizes) or one running past the file holds
                // the rest of the file: what follows its header is audio, not
                // chunk headers.
                if (std::memcmp(header, "SSND", 4) == 0 && (length == 0 || at + 8 + length > size)) break;
                // A chunk that runs past the file is damage, left for the library to judge.
                if (left_out(header, length) && at + 8 + length <= size) {
                    const std::uint64_t to = std::min(end, size); // a missing last pad byte
                    hidden.emplace_back(at, to);
                    hidden_bytes += to - at;
                }
                at = end;
            }
            const std::uint32_t form_size = be32(head + 4);
            if (hidden_bytes > 0 && hidden_bytes <= form_size) {
                const std::uint32_t shown = form_size - static_cast<std::uint32_t>(hidden_bytes);
                for (int i = 0; i < 4; ++i)
                    form_size_[i] = static_cast<unsigned char>(shown >> (24 - 8 * i));
                patch_form_size_ = true;
            }
        }
        std::uint64_t from = 0;
        for (const auto& [hide_from, hide_to] : hidden) {
            add_piece(from, hide_from);
            from = hide_to;
        }
        add_piece(from, size);
    }

    sf_count_t length() const { return length_; }
    sf_count_t tell() const { return at_; }

    sf_count_t seek(sf_count_t offset, int whence) {
        const sf_count_t base = whence == SEEK_CUR ? at_ : whence == SEEK_END ? length_ : 0;
        sf_count_t to = 0;
        if (__builtin_add_overflow(base, offset, &to) || to < 0) return -1;
        at_ = to;
        return at_;
    }

    sf_count_t read(void* to, sf_count_t count) {
        auto* out = static_cast<unsigned char*>(to);
        const sf_count_t start = at_;
        while (count > 0 && at_ < length_) {
            // The last piece that starts at or before the position holds it.
            const auto piece =
                std::prev(std::upper_bound(pieces_.begin(), pieces_.end(), at_,
                                           [](sf_count_t at, const Piece& p) { return at < p.view_at; }));
            const sf_count_t into = at_ - piece->view_at;
            const sf_count_t want = std::min(count, piece->length - into);
            const std::size_t got =
                nw::input::read_at(fd_, piece->file_at + into, out, static_cast<std::size_t>(want));
            if (patch_form_size_)
                for (sf_count_t i = std::max<sf_count_t>(at_, 4);
                     i < std::min<sf_count_t>(at_ + sf_count_t(got), 8); ++i)
                    out[i - at_] = form_size_[i - 4];
            at_ += sf_count_t(got);
            out += got;
            count -= sf_count_t(got);
            if (sf_count_t(got) < want) break;
        }
        return at_ - start;
    }

  private:
    struct Piece {
        sf_count_t view_at;
        sf_count_t file_at;
        sf_count_t length;
    };

    void add_piece(std::uint64_t from, std::uint64_t to) {
        if (to <= from) return;
        pieces_.push_back(Piece{length_, sf_count_t(from), sf_count_t(to - from)});
        length_ += sf_count_t(to - from);
    }

    int fd_;
    std::vector<Piece> pieces_;
    sf_count_t length_ = 0;
    sf_count_t at_ = 0;
    bool patch_form_size_ = false;
    unsigned char form_size_[4] = {};
};

SF_VIRTUAL_IO view_io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* view) { return static_cast<AiffView*>(view)->length(); };
    io.seek = [](sf_count_t offset, int whence, void* view) {
        return static_cast<AiffView*>(view)->seek(offset, whence);
    };
    io.read = [](void* to, sf_count_t count, void* view) {
        return static_cast<AiffView*>(view)->read(to, count);
    };
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
    io.tell = [](void* view) { return static_cast<AiffView*>(view)->tell(); };
    return io;
}

} // namespace

std::optional<std::uint64_t> aiff_wav_bytes(const std::string& source) {
    nw::input::Problem problem;
    const int fd = nw::input::open_regular(source, &problem);
    if (fd < 0) return std::nullopt;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } fd_closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    AiffView view(fd, static_cast<std::uint64_t>(st.st_size));
    SF_VIRTUAL_IO io = view_io();
    SF_INFO info{};
    SNDFILE* in = sf_open_virtual(&io, SFM_READ, &info, &view);
    if (!in) return std::nullopt;
    sf_close(in);
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF || info.channels < 1 || info.channels > 2 ||
        info.frames <= 0)
        return std::nullopt;
    // Past 4 GiB no WAV file is written anyway; the cap keeps the product
    // from overflowing whatever frame count the file states.
    const std::uint64_t frames = std::min<std::uint64_t>(static_cast<std::uint64_t>(info.frames), 1ull << 32);
    return 44 + frames * static_cast<std::uint64_t>(info.channels) * 2u;
}

int16_t decode_aiff(const std::string& source, const std::string& target, int* write_error) {
    // A FIFO or a device under the name is refused rather than waited on.
    nw::input::Problem problem;
    const int fd = nw::input::open_regular(source, &problem);
    if (fd < 0) return problem.failure == nw::input::Failure::not_regular ? kAiffNotValid : kAiffCannotRead;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } fd_closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return kAiffCannotRead;

    AiffView view(fd, static_cast<std::uint64_t>(st.st_size));
    SF_VIRTUAL_IO io = view_io();
    SF_INFO info{};
    SNDFILE* in = sf_open_virtual(&io, SFM_READ, &info, &view);
    if (!in) return kAiffNotValid;
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{in};

    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF || info.samplerate <= 0) return kAiffNotValid;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        break;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        // Their width is a valid one; what is refused is the sample kind.
        return kAiffFloatSamples;
    default:
        return kAiffUnsupportedBits;
    }
    if (info.channels < 1 || info.channels > 2) return kAiffUnsupportedChannels;

    PcmWavWriter wav;
    // Why the WAV file could not be written, for a caller that says more than the code.
    const auto cannot_write = [&] {
        if (write_error) *write_error = wav.error();
        return kAiffCannotCreateWave;
    };
    if (!wav.open(target, info.samplerate, info.channels)) return cannot_write();
    // libsndfile scales every width to the 16-bit range, signed 8-bit samples included.
    constexpr sf_count_t kFrames = 4096;
    std::vector<int16_t> buffer(static_cast<std::size_t>(kFrames) * static_cast<std::size_t>(info.channels));
    sf_count_t remaining = info.frames;
    while (remaining > 0) {
        const sf_count_t want = remaining < kFrames ? remaining : kFrames;
        const sf_count_t got = sf_readf_short(in, buffer.data(), want);
        if (got <= 0) break;
        if (!wav.write(buffer.data(), static_cast<std::size_t>(got))) return cannot_write();
        remaining -= got;
    }
    if (sf_error(in) != SF_ERR_NO_ERROR) return kAiffReadFailed;
    if (!wav.close()) return cannot_write();
    return kAiffOk;
}

} // namespace nw::decoders
