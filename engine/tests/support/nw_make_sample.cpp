// Writes the sample recording of the demo run: a short piano-like melody and
// a few chords in C major at 120 beats per minute, 44100 Hz, 16-bit mono.
#include "wav_writer.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace nw::testsupport;
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s output.wav\n", argv[0]);
        return 2;
    }
    constexpr int rate = 44100;
    Signal song;
    for (int note : {60, 64, 67, 72, 67, 64, 60, 62}) song = concat(song, plucked_note(note_frequency(note), 0.5, rate, 0.6));
    const int chords[][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {60, 64, 67}};
    for (const auto& c : chords) {
        Signal sound;
        for (int note : c) sound = mix(sound, plucked_note(note_frequency(note), 1.0, rate, 0.3));
        song = concat(song, sound);
    }
    song = concat(song, silence(0.5, rate));
    try {
        write_wav(argv[1], {song}, {rate, 16});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
