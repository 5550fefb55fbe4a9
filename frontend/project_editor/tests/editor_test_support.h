// What the project editor logic tests share: WAV files made to order and the
// core's recording message service and test folders.
#pragma once

#include "core/tests/test_support.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdint>
#include <functional>

namespace editortest {

using coretest::RecordingMessages;
using coretest::TestFolder;
using coretest::writeFile;

inline void putLe16(QByteArray& b, std::uint32_t v) {
    b.append(static_cast<char>(v & 0xff));
    b.append(static_cast<char>((v >> 8) & 0xff));
}
inline void putLe32(QByteArray& b, std::uint32_t v) {
    putLe16(b, v & 0xffff);
    putLe16(b, v >> 16);
}

struct WavSpec {
    std::uint32_t rate = 44100;
    std::uint16_t channels = 2;
    std::uint16_t bits = 16;
    std::uint16_t formatTag = 1;
    std::uint32_t frames = 44100;
    // Sample value (as a fraction of full scale, may exceed 1 to clip) of a frame and channel.
    std::function<double(std::uint32_t frame, int channel)> signal = [](std::uint32_t, int) { return 0.0; };
};

// A canonical 44-byte-header WAV file.
inline QByteArray makeWav(const WavSpec& s) {
    const std::uint32_t blockAlign = s.channels * (s.bits / 8u);
    const std::uint32_t dataBytes = s.frames * blockAlign;
    QByteArray b("RIFF");
    putLe32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    putLe32(b, 16);
    putLe16(b, s.formatTag);
    putLe16(b, s.channels);
    putLe32(b, s.rate);
    putLe32(b, s.rate * blockAlign);
    putLe16(b, blockAlign);
    putLe16(b, s.bits);
    b.append("data");
    putLe32(b, dataBytes);
    for (std::uint32_t f = 0; f < s.frames; ++f) {
        for (int c = 0; c < s.channels; ++c) {
            const double v = std::clamp(s.signal(f, c), -1.0, 1.0);
            if (s.bits == 8) {
                b.append(static_cast<char>(std::lround(std::min(v * 128 + 128, 255.0))));
            } else {
                const auto full = static_cast<std::int64_t>(std::llround(std::min(v * 32768.0, 32767.0)));
                std::uint32_t word = static_cast<std::uint32_t>(full) << (s.bits - 16);
                for (int k = 0; k < s.bits / 8; ++k)
                    b.append(static_cast<char>((word >> (8 * k)) & 0xff));
            }
        }
    }
    return b;
}

// A sine of `amplitude` (1 = full scale) at 441 Hz.
inline std::function<double(std::uint32_t, int)> sine(double amplitude, double rate = 44100) {
    return [=](std::uint32_t f, int) { return amplitude * std::sin(2 * 3.14159265358979 * 441 * f / rate); };
}

} // namespace editortest
