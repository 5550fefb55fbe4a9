// libFuzzer target: the players' WAV reader on any bytes.  Besides the
// sanitizers it checks that a stream refuses or opens without reading outside
// the file, that what it opens holds no more samples than the file has bytes
// for, and that reading it in stretches of two sizes gives the same samples.
#include "audio/wav_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("wav", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    nw::audio::WavStream stream;
    std::string error;
    if (stream.open(path, error)) {
        const auto channels = static_cast<std::size_t>(stream.channels());
        if (channels < 1 || channels > 2 || stream.rate() <= 0) std::abort();
        if (stream.frames() * channels > size) std::abort();
        std::vector<std::int16_t> whole(static_cast<std::size_t>(stream.frames()) * channels);
        std::vector<std::int16_t> pieces(whole.size());
        std::size_t done = 0;
        while (done < stream.frames()) {
            const std::size_t got = stream.read(done, 4096, whole.data() + done * channels, error);
            if (got == 0) std::abort();
            done += got;
        }
        for (done = 0; done < stream.frames();) {
            const std::size_t got = stream.read(done, 7, pieces.data() + done * channels, error);
            if (got == 0) std::abort();
            done += got;
        }
        if (whole != pieces) std::abort();
        if (stream.read(stream.frames(), 1, whole.data(), error) != 0) std::abort();
    }
    close(fd);
    return 0;
}
