// Synthetic audio for engine tests: signals as samples in -1..1 and a writer
// of PCM WAV files (and headerless sample files) of any layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::testsupport {

using Signal = std::vector<double>; // one channel, samples in -1..1

// Frequency of a MIDI note (69 = A at the reference pitch).
double note_frequency(int note, double reference_pitch = 440);

Signal silence(double seconds, int rate);
Signal sine(double frequency, double seconds, int rate, double amplitude = 0.5);
// Several sines at once, sharing the amplitude; a short fade at both ends.
Signal chord(const std::vector<double>& frequencies, double seconds, int rate, double amplitude = 0.5);
// A piano-like note: harmonics with a fast attack and an exponential decay.
Signal plucked_note(double frequency, double seconds, int rate, double amplitude = 0.5);
// The notes `keys` of an instrument at once: each a fundamental with
// harmonics 2, 3 and 4 at 0.6, 0.36 and 0.22 of it, rising linearly over
// `attack` seconds, decaying as exp(-1.5 t) and released over its last 10 ms.
// Full scale is never reached (a chord shares 0.5 of it).
Signal instrument_tone(const std::vector<int>& keys, double seconds, double attack, int rate);
// Short decaying noise bursts every `interval` seconds.
Signal clicks(double interval, double seconds, int rate, double amplitude = 0.8);

// The benchmark's recording: two bars a chord (C, Am, F, G) in 4/4, plucked
// on every beat, with a melody of eighth notes above it, at 120 beats per
// minute.
Signal benchmark_recording(double seconds, int rate);

// a followed by b.
Signal concat(const Signal& a, const Signal& b);
// The sum of both, as long as the longer one.
Signal mix(const Signal& a, const Signal& b);

struct WavFormat {
    int rate = 44100;
    int bits = 16; // 8, 16, 24 or 32 (integer PCM)
};

// The interleaved PCM bytes of one or two channels (the shorter padded with silence).
std::vector<std::uint8_t> pcm_bytes(const std::vector<Signal>& channels, int bits);
// A whole WAV file: RIFF header, "fmt " chunk (format tag 1) and "data" chunk.
std::vector<std::uint8_t> wav_bytes(const std::vector<Signal>& channels, WavFormat format);

void write_wav(const std::string& path, const std::vector<Signal>& channels, WavFormat format = {});
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace nw::testsupport
