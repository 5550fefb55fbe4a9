// A WAV file of gigabytes that takes almost no room on the disk: its header,
// a few marked stretches of samples, and a hole that reads as silence.  The
// players' tests open such files under an address-space limit far below
// their size.
#pragma once

#include "wav_header_cases.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace nw::wavcases {

struct SparseMark {
    std::uint64_t frame;               // where the samples start
    std::vector<std::int16_t> samples; // interleaved; stored with these as their upper 16 bits
};

// A PCM WAV of `data_bytes` bytes of samples; the data chunk's size field
// holds `data_size` where given, else the true size.  False when the file
// cannot be made.
inline bool write_sparse_wav(const std::string& path, int channels, int bits, std::uint32_t rate,
                             std::uint64_t data_bytes, std::optional<std::uint32_t> data_size,
                             const std::vector<SparseMark>& marks) {
    Bytes header{'R', 'I', 'F', 'F'};
    put32(header, 0xFFFFFFFF);
    header.insert(header.end(), {'W', 'A', 'V', 'E'});
    header.insert(header.end(), {'f', 'm', 't', ' '});
    put32(header, 16);
    header = cat(header, pcm_format(channels, rate, bits));
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    put32(header, data_size.value_or(static_cast<std::uint32_t>(data_bytes)));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool written = ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    const std::size_t sample_bytes = static_cast<std::size_t>(bits / 8);
    for (const SparseMark& mark : marks) {
        Bytes bytes;
        for (std::int16_t s : mark.samples) {
            bytes.insert(bytes.end(), sample_bytes - 2, 0);
            bytes.push_back(static_cast<unsigned char>(s & 0xFF));
            bytes.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
        }
        const auto at = static_cast<off_t>(header.size() +
                                           mark.frame * sample_bytes * static_cast<std::size_t>(channels));
        written =
            written && ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
    }
    written = written && ::ftruncate(fd, static_cast<off_t>(header.size() + data_bytes)) == 0;
    return ::close(fd) == 0 && written;
}

// The process's address space now, in bytes (VmSize), 0 where unknown.
inline std::uint64_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Lets the process map at most `more` bytes beyond what it has mapped now:
// a sanitizer's runtime has reserved terabytes of shadow before the test
// starts, so the limit counts from there.
inline bool limit_address_space(std::uint64_t more) {
    const std::uint64_t now = address_space_in_use();
    if (now == 0) return false;
    const rlimit limit{now + more, now + more};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace nw::wavcases
