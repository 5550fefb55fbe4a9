/*
 * Streams 16-bit samples to disk behind a 44-byte header whose lengths are known only at the end.
 * open() writes that header with a data length of zero to hold its place, write() appends samples
 * and counts them in data_bytes_, and close() seeks back to overwrite the header with the final
 * count. A non-null file_ marks a file in progress, and abandon(), which open() and the destructor
 * also run, deletes one that was never closed.
 */
#include "decoders/pcm_wav_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace nw::decoders {
namespace {

constexpr std::size_t kHeaderSize = 44;
// RIFF sizes are 32-bit: the data may not grow past what the header can state.
constexpr std::uint64_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - (kHeaderSize - 8);

void put_u32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    p[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
    p[3] = static_cast<unsigned char>((v >> 24) & 0xFF);
}

void put_u16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

std::array<unsigned char, kHeaderSize> make_header(std::uint32_t rate, std::uint16_t channels,
                                                   std::uint32_t data_bytes) {
    std::array<unsigned char, kHeaderSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own tag and size field, 8 bytes: 400 data bytes give 436.
    put_u32(&h[4], data_bytes + static_cast<std::uint32_t>(kHeaderSize - 8));
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put_u32(&h[16], 16);
    put_u16(&h[20], 1); // plain PCM
    put_u16(&h[22], channels);
    put_u32(&h[24], rate);
    // Bytes per second: 44100 Hz stereo gives 176400.
    put_u32(&h[28], rate * channels * 2u);
    put_u16(&h[32], static_cast<std::uint16_t>(channels * 2u));
    put_u16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], data_bytes);
    return h;
}

} // namespace

PcmWavWriter::~PcmWavWriter() {
    abandon();
}

bool PcmWavWriter::open(const std::string& path, int sample_rate, int channels) {
    // Must come before path_ is replaced below, since abandon() removes the file path_ names.
    abandon();
    error_ = 0;
    if (sample_rate <= 0 || channels < 1 || channels > 2) return false;
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = errno;
        return false;
    }
    path_ = path;
    block_align_ = static_cast<std::uint32_t>(channels) * 2u;
    rate_ = static_cast<std::uint32_t>(sample_rate);
    data_bytes_ = 0;
    const auto header =
        make_header(static_cast<std::uint32_t>(sample_rate), static_cast<std::uint16_t>(channels), 0);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        // Saved first, because the calls in abandon() may change errno.
        error_ = errno;
        abandon();
        return false;
    }
    return true;
}

bool PcmWavWriter::write(const int16_t* interleaved, std::size_t frames) {
    if (!file_) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * block_align_;
    // Checked before anything is written, so a refused block leaves the earlier data intact for
    // close().
    if (data_bytes_ + bytes > kMaxDataBytes) {
        error_ = 0;
        return false;
    }
    // WAV samples are little-endian; so is every machine this builds for, but say it once here.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PCM output assumes a little-endian host");
    // Samples, not frames: 100 stereo frames with block_align_ 4 make 200.
    const std::size_t count = frames * (block_align_ / 2);
    errno = 0;
    if (std::fwrite(interleaved, sizeof(int16_t), count, file_) != count) {
        error_ = errno;
        return false;
    }
    data_bytes_ += bytes;
    return true;
}

bool PcmWavWriter::close() {
    if (!file_) return false;
    // The cast to 32 bits loses nothing, as write() keeps data_bytes_ within kMaxDataBytes.
    const auto header = make_header(rate_, static_cast<std::uint16_t>(block_align_ / 2),
                                    static_cast<std::uint32_t>(data_bytes_));
    errno = 0;
    // What is still buffered goes first: a full disk shows here, not after the header.
    bool ok = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
              std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    if (!ok) error_ = errno;
    if (std::fclose(file_) != 0) {
        // The first failure's error is kept over a later one from fclose.
        if (ok) error_ = errno;
        ok = false;
    }
    // Cleared so that the destructor's abandon() does not delete the finished WAV.
    file_ = nullptr;
    if (!ok) std::remove(path_.c_str());
    return ok;
}

void PcmWavWriter::abandon() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
}

} // namespace nw::decoders
