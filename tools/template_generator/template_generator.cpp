// Makes the instrument templates of the program folder, filter.ifd and
// percussion.ifd, from tones rendered with FluidSynth and analysed by the
// engine's own filter bank, so a template holds exactly what the engine sees
// when that instrument plays that note.
//
//   template_generator <data folder> [soundfont]
//
// filter.ifd gets one filter per line of <data folder>/filter.txt, in the
// same order (the line's leading number is the General MIDI program), each
// with notes 21..108.  percussion.ifd gets one filter with the drum notes
// 27..87 of the General MIDI drum kit.
//
// A template's nine sections (a, b): a is the velocity layer (soft, medium,
// loud); b is the block: for instruments three blocks one hop apart, each
// averaged over several moments of the held note; for drums the three attack
// frames the engine analyses after an onset (0, 42.69 ms and 250 ms).  Each
// tone is scaled to full scale first, as the engine's input gain scales a
// recording, so a full-scale note matches its template with amplitude 127.

#include "config.h"
#include "driver.h"
#include "filter_bank.h"
#include "instrument_templates.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nw::engine::cfg;
using nw::engine::NoteTemplate;

constexpr int rate = 44100;
constexpr int velocities[3] = {50, 80, 110};
constexpr int first_note = 21;
constexpr int last_note = 108;
constexpr int first_drum = 27;
constexpr int last_drum = 87;
constexpr double held_seconds = 1.0;   // note-on to note-off
constexpr double render_seconds = 2.2; // room for the longest window after the last moment
// Moments of a held note whose spectra make a template block, in seconds after note-on.
constexpr double note_moments[] = {0.05, 0.1, 0.2, 0.3, 0.45, 0.6};
constexpr int block_hop = 512; // samples between the three blocks of an instrument template
// Values below this share of a template's largest value are left out.
constexpr double smallest_share = 0.02;
// The drum attack frames, as the engine reads them after an onset.
constexpr double attack_offsets[3] = {0.0, 0.04269, 0.25};

// A silent FluidSynth with fixed settings: no reverb, chorus or dither, one
// thread, so the same soundfont always gives the same samples.
class Synth {
  public:
    explicit Synth(const std::string& soundfont) {
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.sample-rate", rate);
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        fluid_settings_setint(settings_, "synth.cpu-cores", 1);
        fluid_settings_setnum(settings_, "synth.gain", 0.5);
        synth_ = new_fluid_synth(settings_);
        if (!synth_ || fluid_synth_sfload(synth_, soundfont.c_str(), 1) == FLUID_FAILED)
            throw std::runtime_error("cannot load the soundfont " + soundfont);
    }
    ~Synth() {
        delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
    }
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // One note alone, from silence: note-on at sample 0.
    std::vector<float> render(int channel, int program, int note, int velocity) {
        fluid_synth_system_reset(synth_);
        if (channel != 9) fluid_synth_program_change(synth_, channel, program);
        fluid_synth_noteon(synth_, channel, note, velocity);
        std::vector<float> samples;
        write(samples, static_cast<int>(held_seconds * rate));
        fluid_synth_noteoff(synth_, channel, note);
        write(samples, static_cast<int>((render_seconds - held_seconds) * rate));
        return samples;
    }

  private:
    void write(std::vector<float>& samples, int count) {
        std::vector<float> left(static_cast<std::size_t>(count)), right(static_cast<std::size_t>(count));
        fluid_synth_write_float(synth_, count, left.data(), 0, 1, right.data(), 0, 1);
        for (int i = 0; i < count; ++i)
            samples.push_back((left[static_cast<std::size_t>(i)] + right[static_cast<std::size_t>(i)]) / 2);
    }

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
};

// The engine's analysis set up for the whole keyboard at 44100 Hz.
void prepare_analysis(int pitch_mode) {
    cfg = nw::engine::Config{};
    cfg.Rate = rate;
    cfg.sample_rate = rate;
    cfg.ReferencePitch = 440;
    cfg.PitchMode = pitch_mode;
    cfg.window_key = first_note;
    cfg.low_key = first_note;
    cfg.note_top = last_note;
    cfg.high_key = nw::engine::template_high_key;
    cfg.hop_samples = block_hop;
    cfg.min_frames = 2;
    cfg.window_samples =
        static_cast<int>(rate / (std::pow(2.0, (cfg.window_key - 4.0 / 3 - 69) / 12) * 440) * 17);
    nw::engine::sample_window.assign(static_cast<std::size_t>(cfg.window_samples) + 2, 0);
    nw::engine::peak_array.assign(nw::engine::kKeySlots + 2, 0.0f);
    nw::engine::fine_pitch_array.assign(nw::engine::kKeySlots + 2, 0.0f);
    nw::engine::amplitude_array.assign(nw::engine::kKeySlots + 2, 0);
    nw::engine::build_filter_bank();
    nw::engine::build_harmonic_table();
}

// 16-bit samples of a tone scaled by `gain`.
std::vector<std::int32_t> scaled(const std::vector<float>& tone, double gain) {
    std::vector<std::int32_t> samples(tone.size(), 0);
    for (std::size_t i = 0; i < tone.size(); ++i)
        samples[i] = static_cast<std::int32_t>(std::clamp(tone[i] * gain, -32768.0, 32767.0));
    return samples;
}

// The peak array of the block that starts at `start`.
std::vector<float> peaks_at(const std::vector<std::int32_t>& samples, std::size_t start) {
    auto& window = nw::engine::sample_window;
    std::fill(window.begin(), window.end(), 0);
    for (std::size_t j = 1; j < window.size() && start + j - 1 < samples.size(); ++j)
        window[j] = samples[start + j - 1];
    nw::engine::analyse_spectrum();
    return {nw::engine::peak_array.begin(), nw::engine::peak_array.end()};
}

void add_peaks(float* section, const std::vector<float>& peaks, double weight) {
    for (int key = nw::engine::template_low_key; key <= nw::engine::template_high_key; ++key)
        section[key] += static_cast<float>(weight * peaks[static_cast<std::size_t>(key)]);
}

// Drops the values too small to matter to a match (they would only fill the
// file): below `share` of the template's largest value.
void drop_small_values(NoteTemplate& t, double share) {
    float largest = 0;
    for (const auto& row : t)
        for (const auto& section : row)
            for (float v : section)
                largest = std::max(largest, v);
    for (auto& row : t)
        for (auto& section : row)
            for (float& v : section)
                if (v < share * largest) v = 0;
}

void instrument_template(Synth& synth, int program, int note, double gain, NoteTemplate& result) {
    std::memset(result, 0, sizeof(NoteTemplate));
    constexpr double share = 1.0 / std::size(note_moments);
    for (int a = 0; a < 3; ++a) {
        const auto samples = scaled(synth.render(0, program, note, velocities[a]), gain);
        for (double moment : note_moments)
            for (int b = 0; b < 3; ++b) {
                const auto start =
                    static_cast<std::size_t>(moment * rate) + static_cast<std::size_t>(b * block_hop);
                add_peaks(result[a][b], peaks_at(samples, start), share);
            }
    }
    drop_small_values(result, smallest_share);
}

// The first sample of a hit: where it first reaches 1% of its largest value.
std::size_t attack_of(const std::vector<std::int32_t>& samples) {
    std::int32_t largest = 0;
    for (std::int32_t s : samples)
        largest = std::max(largest, std::abs(s));
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) * 100 >= largest && largest > 0) return i;
    return 0;
}

void drum_template(Synth& synth, int note, double gain, NoteTemplate& result) {
    std::memset(result, 0, sizeof(NoteTemplate));
    for (int a = 0; a < 3; ++a) {
        const auto samples = scaled(synth.render(9, 0, note, velocities[a]), gain);
        const std::size_t attack = attack_of(samples);
        for (int b = 0; b < 3; ++b) {
            const auto start = attack + static_cast<std::size_t>(rate * attack_offsets[b] + 0.5);
            add_peaks(result[a][b], peaks_at(samples, start), 1.0);
        }
    }
    drop_small_values(result, smallest_share);
}

// One gain for all notes of an instrument (or all drums of the kit), so that
// its notes keep their natural loudness against each other: the loudest note
// at the loudest velocity reaches full scale.
double common_gain(Synth& synth, int channel, int program, int first, int last) {
    float largest = 0;
    for (int note = first; note <= last; ++note)
        for (float s : synth.render(channel, program, note, velocities[2]))
            largest = std::max(largest, std::abs(s));
    return largest > 0 ? 32767.0 / largest : 1;
}

std::vector<int> programs_of_list(const std::string& path) {
    std::ifstream list(path);
    if (!list) throw std::runtime_error("cannot read " + path);
    std::vector<int> programs;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        programs.push_back(nw::engine::parse_instrument_list_line(line).patch);
    }
    if (programs.empty() || programs.size() > 255)
        throw std::runtime_error(path + " must have 1 to 255 lines");
    return programs;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string partial = path + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + partial);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw std::runtime_error("cannot write " + path);
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <data folder> [soundfont]\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const std::string soundfont = argc > 2 ? argv[2] : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    try {
        Synth synth(soundfont);
        const std::vector<int> programs = programs_of_list(folder + "filter.txt");

        constexpr int notes = last_note - first_note + 1;
        auto table = std::make_unique<NoteTemplate[]>(notes);
        prepare_analysis(8);
        std::vector<std::vector<std::uint8_t>> streams;
        for (int program : programs) {
            const double gain = common_gain(synth, 0, program, first_note, last_note);
            for (int note = first_note; note <= last_note; ++note)
                instrument_template(synth, program, note, gain,
                                    table[static_cast<std::size_t>(note - first_note)]);
            streams.push_back(nw::engine::encode_filter_stream(table.get(), notes));
            std::printf("program %d: %zu bytes\n", program, streams.back().size());
            std::fflush(stdout);
        }
        write_file(folder + "filter.ifd", nw::engine::build_filter_file(streams));

        constexpr int drums = last_drum - first_drum + 1;
        auto kit = std::make_unique<NoteTemplate[]>(drums);
        prepare_analysis(0);
        const double gain = common_gain(synth, 9, 0, first_drum, last_drum);
        for (int note = first_drum; note <= last_drum; ++note)
            drum_template(synth, note, gain, kit[static_cast<std::size_t>(note - first_drum)]);
        write_file(folder + "percussion.ifd",
                   nw::engine::build_filter_file({nw::engine::encode_filter_stream(kit.get(), drums)}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "template_generator: %s\n", e.what());
        return 1;
    }
    return 0;
}
