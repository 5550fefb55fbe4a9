/*
 * Builds small Standard MIDI Files in memory from byte lists and big-endian numbers. Each track
 * chunk gets its length from the events passed in, and MasterFixture joins a header with a
 * conductor track and a music track.
 */
#include "recorder_test_support.h"

namespace recordertest {

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

namespace {
// Emits the highest byte first: value 96 at width 2 uses shifts 8 and 0, giving bytes 0 and 96.
QByteArray BigEndian(std::uint32_t v, int width) {
    QByteArray b;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        b.append(static_cast<char>((v >> shift) & 0xFF));
    return b;
}
} // namespace

QByteArray SmfHeader(int format, int tracks, int division) {
    return QByteArray("MThd") + BigEndian(6, 4) + BigEndian(static_cast<std::uint32_t>(format), 2) +
           BigEndian(static_cast<std::uint32_t>(tracks), 2) +
           BigEndian(static_cast<std::uint32_t>(division), 2);
}

QByteArray SmfTrack(const QByteArray& events) {
    return QByteArray("MTrk") + BigEndian(static_cast<std::uint32_t>(events.size()), 4) + events;
}

QByteArray EndOfTrack() {
    return Bytes({0, 0xFF, 0x2F, 0});
}

QByteArray MasterFixture(std::uint32_t micros, int numerator, int denominatorPower, int key, int mode,
                         bool drumProgram) {
    // The key is masked to one byte, so -3 is stored as 253, its two's complement form.
    const QByteArray conductor =
        Bytes({0, 0xFF, 0x51, 3, int(micros >> 16 & 0xFF), int(micros >> 8 & 0xFF), int(micros & 0xFF)}) +
        Bytes({0, 0xFF, 0x58, 4, numerator, denominatorPower, 24, 8}) +
        Bytes({0, 0xFF, 0x59, 2, key & 0xFF, mode}) + EndOfTrack();
    QByteArray music = Bytes({0, 0xC0, 0, 0, 0x90, 60, 100});
    if (drumProgram) music += Bytes({0, 0xC9, 0});
    // Both notes end 96 ticks after they start, one quarter note at the default division.
    music += Bytes({0, 0x99, 36, 90, 96, 0x80, 60, 0, 0, 0x89, 36, 0}) + EndOfTrack();
    return SmfHeader(1, 2) + SmfTrack(conductor) + SmfTrack(music);
}

} // namespace recordertest
