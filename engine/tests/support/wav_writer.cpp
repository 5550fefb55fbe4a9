/*
 * Synthesizes test audio as vectors of doubles and turns them into PCM or WAV bytes. The
 * generators size their signals from seconds and rate, and concat() and mix() combine the results
 * without limiting them. Clipping happens only in pcm_bytes(), which quantizes and interleaves the
 * channels; wav_bytes() puts the header in front, and write_wav() passes the whole image to
 * write_bytes(). The noise is seeded, so equal arguments give equal signals.
 */
#include "wav_writer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>

namespace nw::testsupport {

namespace {

constexpr double pi = 3.14159265358979323846;

// Rounds to the nearest sample: 1.4 samples give 1 and 1.6 give 2. The max comes before the cast
// because converting a negative double to an unsigned type is undefined.
std::size_t sample_count(double seconds, int rate) {
    return static_cast<std::size_t>(std::max(0.0, seconds * rate + 0.5));
}

// Linear fade over the first and last few milliseconds, so a tone does not click.
void fade(Signal& s, int rate) {
    // A ramp lasts 5 ms, 220 samples at 44100 Hz, but at most half the signal, so the two ramps
    // never overlap. With n = 0 the loop is skipped and nothing is divided by zero.
    const std::size_t n = std::min(s.size() / 2, static_cast<std::size_t>(rate / 200));
    for (std::size_t i = 0; i < n; ++i) {
        const double g = static_cast<double>(i) / static_cast<double>(n);
        s[i] *= g;
        s[s.size() - 1 - i] *= g;
    }
}

// Low byte first, as RIFF requires: 44100 (0xAC44) in four bytes is 44 AC 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

} // namespace

// Twelve semitones double the frequency: at 440 Hz, note 81 gives 880 and note 60 about 261.63.
double note_frequency(int note, double reference_pitch) {
    return reference_pitch * std::pow(2.0, (note - 69) / 12.0);
}

Signal silence(double seconds, int rate) {
    return Signal(sample_count(seconds, rate), 0.0);
}

Signal sine(double frequency, double seconds, int rate, double amplitude) {
    Signal s(sample_count(seconds, rate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * std::sin(2 * pi * frequency * static_cast<double>(i) / rate);
    return s;
}

Signal chord(const std::vector<double>& frequencies, double seconds, int rate, double amplitude) {
    Signal s(sample_count(seconds, rate), 0.0);
    for (double f : frequencies) {
        // Dividing by the number of tones keeps the sum within the amplitude. An empty list never
        // gets here and yields silence.
        const Signal tone = sine(f, seconds, rate, amplitude / static_cast<double>(frequencies.size()));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] += tone[i];
    }
    fade(s, rate);
    return s;
}

Signal plucked_note(double frequency, double seconds, int rate, double amplitude) {
    Signal s(sample_count(seconds, rate), 0.0);
    const double harmonics[] = {1.0, 0.5, 0.25, 0.12};
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Rises over 5 ms, then decays to about 0.29 after half a second. fade() ramps the same
        // first 5 ms again, so the real attack is roughly quadratic.
        const double envelope = std::min(1.0, t / 0.005) * std::exp(-2.5 * t);
        double v = 0;
        for (int h = 0; h < 4; ++h)
            v += harmonics[h] * std::sin(2 * pi * frequency * (h + 1) * t);
        // 1.87 is the sum of the four harmonic weights, so the note stays within the amplitude.
        s[i] = amplitude * envelope * v / 1.87;
    }
    fade(s, rate);
    return s;
}

Signal instrument_tone(const std::vector<int>& keys, double seconds, double attack, int rate) {
    const double harmonics[] = {1.0, 0.6, 0.36, 0.22};
    Signal s(sample_count(seconds, rate), 0.0);
    // 2.18 is the sum of the harmonic weights. The max avoids a division by zero when there are no
    // keys, which gives silence.
    const double scale = 0.5 / 2.18 / static_cast<double>(std::max<std::size_t>(keys.size(), 1));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The smallest of the three ramps wins, so a note too short for both attack and release
        // peaks where they cross. The release brings the end close to zero, so fade() is not
        // needed.
        const double envelope = std::min({1.0, t / attack, (seconds - t) / 0.01}) * std::exp(-1.5 * t);
        double v = 0;
        for (const int key : keys)
            for (int h = 0; h < 4; ++h)
                v += harmonics[h] * std::sin(2 * pi * note_frequency(key) * (h + 1) * t);
        s[i] = scale * envelope * v;
    }
    return s;
}

Signal benchmark_recording(double seconds, int rate) {
    const std::vector<std::vector<int>> chords = {{48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}};
    const std::vector<int> melody = {72, 74, 76, 79, 76, 74, 72, 71, 69, 71, 72, 76, 77, 76, 74, 72};
    Signal out(static_cast<std::size_t>(seconds * rate), 0.0);
    const auto add = [&](const Signal& note, double at) {
        const auto start = static_cast<std::size_t>(at * rate);
        // Notes that run past the end of the recording are cut off there.
        for (std::size_t i = 0; i < note.size() && start + i < out.size(); ++i)
            out[start + i] += note[i];
    };
    int beat = 0;
    // A beat is 0.5 s, which a double holds exactly, so t gathers no rounding error. Three chord
    // notes at 0.2 and a melody note at 0.25 add up to 0.85 at most, below clipping.
    for (double t = 0.0; t < seconds; t += 0.5, ++beat) {
        // The chord changes every 8 beats, and the 16 melody notes, two a beat, also last 8 beats.
        // At beat 8 the second chord enters as the melody restarts.
        for (const int key : chords[static_cast<std::size_t>(beat / 8) % chords.size()])
            add(plucked_note(note_frequency(key), 0.5, rate, 0.2), t);
        for (int half = 0; half < 2; ++half) {
            const int key = melody[static_cast<std::size_t>(2 * beat + half) % melody.size()];
            add(plucked_note(note_frequency(key), 0.25, rate, 0.25), t + 0.25 * half);
        }
    }
    return out;
}

Signal clicks(double interval, double seconds, int rate, double amplitude) {
    Signal s(sample_count(seconds, rate), 0.0);
    std::mt19937 noise(12345); // fixed seed: the same file every time
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    // At least one sample, or an interval of zero would never advance the loop below.
    const auto step = static_cast<std::size_t>(std::max(1.0, interval * rate));
    const auto length = static_cast<std::size_t>(rate / 50);
    for (std::size_t start = 0; start < s.size(); start += step) {
        // A burst lasts 20 ms with a decay constant of 2.5 ms, so it has fallen to about exp(-8)
        // when it stops. Samples are assigned, not added: if bursts overlap, the later one
        // replaces the earlier one's tail.
        for (std::size_t i = 0; i < length && start + i < s.size(); ++i)
            s[start + i] = amplitude * uniform(noise) * std::exp(-static_cast<double>(i) / (rate / 400.0));
    }
    return s;
}

Signal concat(const Signal& a, const Signal& b) {
    Signal s = a;
    s.insert(s.end(), b.begin(), b.end());
    return s;
}

// An empty signal mixes as silence, so a sum can start from a default Signal.
Signal mix(const Signal& a, const Signal& b) {
    Signal s(std::max(a.size(), b.size()), 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        s[i] += a[i];
    for (std::size_t i = 0; i < b.size(); ++i)
        s[i] += b[i];
    return s;
}

std::vector<std::uint8_t> pcm_bytes(const std::vector<Signal>& channels, int bits) {
    if (channels.empty() || channels.size() > 2) throw std::invalid_argument("one or two channels");
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) throw std::invalid_argument("bits");
    std::size_t frames = 0;
    for (const Signal& c : channels)
        frames = std::max(frames, c.size());
    std::vector<std::uint8_t> out;
    out.reserve(frames * channels.size() * static_cast<std::size_t>(bits / 8));
    // The scale is symmetric: at 16 bits, 1.0 becomes 32767 and -1.0 becomes -32767, so -32768
    // never occurs.
    const double full_scale = std::ldexp(1.0, bits - 1) - 1;
    for (std::size_t i = 0; i < frames; ++i) {
        for (const Signal& c : channels) {
            const double v = std::clamp(i < c.size() ? c[i] : 0.0, -1.0, 1.0);
            const auto q = static_cast<std::int64_t>(std::lround(v * full_scale));
            if (bits == 8) {
                // 8-bit WAV samples are unsigned around 128: -1.0, 0 and 1.0 are stored as 1, 128
                // and 255.
                out.push_back(static_cast<std::uint8_t>(q + 128));
            } else {
                // The cast keeps the two's complement pattern and put_le() takes its low bytes: -1
                // at 24 bits is FF FF FF.
                put_le(out, static_cast<std::uint32_t>(q), bits / 8);
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> wav_bytes(const std::vector<Signal>& channels, WavFormat format) {
    // This runs first because it rejects a bad channel count or sample size, and both size fields
    // need its length.
    const std::vector<std::uint8_t> data = pcm_bytes(channels, format.bits);
    const auto count = static_cast<std::uint32_t>(channels.size());
    const auto block = count * static_cast<std::uint32_t>(format.bits / 8);
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte chunk header: 4 bytes for "WAVE", 24 for the "fmt "
    // chunk and 8 for the "data" header make 36.
    put_le(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, 16, 4);
    put_le(out, 1, 2); // PCM
    put_le(out, count, 2);
    put_le(out, static_cast<std::uint32_t>(format.rate), 4);
    // Bytes per second: 16-bit stereo at 44100 Hz has 4-byte frames, giving 176400.
    put_le(out, static_cast<std::uint32_t>(format.rate) * block, 4);
    put_le(out, block, 2);
    put_le(out, static_cast<std::uint32_t>(format.bits), 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, static_cast<std::uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void write_wav(const std::string& path, const std::vector<Signal>& channels, WavFormat format) {
    // The image is complete before the file is opened, so an invalid layout throws without
    // touching the path.
    write_bytes(path, wav_bytes(channels, format));
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Without binary mode, some platforms would expand each 0x0A byte among the samples into two
    // bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace nw::testsupport
