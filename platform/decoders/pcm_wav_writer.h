// Writes a plain 16-bit PCM WAV file (format tag 1) with a header of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace nw::decoders {

class PcmWavWriter {
  public:
    PcmWavWriter() = default;
    PcmWavWriter(const PcmWavWriter&) = delete;
    PcmWavWriter& operator=(const PcmWavWriter&) = delete;
    // An unfinished file is removed: a failed or cancelled decode leaves no half WAV behind.
    ~PcmWavWriter();

    // Creates the file and writes a header with zero lengths; false when it cannot be created.
    bool open(const std::string& path, int sample_rate, int channels);
    // Appends interleaved frames; false on a write failure or when the file would pass 4 GiB.
    bool write(const int16_t* interleaved, std::size_t frames);
    // Patches the lengths and closes; false when that fails (the file is then removed).
    bool close();
    // Closes and removes the file.
    void abandon();

    bool is_open() const { return file_ != nullptr; }
    // The system's error number of the last failed open, write or close (ENOSPC
    // on a full disk); 0 when the failure had none (the 4 GiB limit).
    int error() const { return error_; }
    std::uint64_t frames_written() const { return data_bytes_ / block_align_; }

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::uint32_t block_align_ = 2;
    std::uint32_t rate_ = 0;
    std::uint64_t data_bytes_ = 0;
    int error_ = 0;
};

} // namespace nw::decoders
