// Makes the three sample projects: each piece is written as a Standard MIDI
// File from the note tables below, rendered with FluidSynth to a mono 16-bit
// WAV, and given a project file written by the front end's project writer.
//
//   render_samples <output folder> [soundfont]

#include "core/global_state.h"
#include "core/project_file.h"

#include <fluidsynth.h>

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each piece passes through four steps: WriteMidi writes the score, Render plays that file into
// samples, WriteWave stores them, and WriteProject fills the Global project variables and saves
// them. The order matters, as Render reads the file WriteMidi has just written. File names are
// relative, so main must first enter the output folder. Notes are kept in quarter notes; WriteMidi
// turns them into ticks and Seconds into the length to render.
constexpr int kRate = 22050;
constexpr int kDivision = 480; // ticks per quarter note

// A piece may list its notes in any order and let them overlap, since WriteMidi sorts the events
// and Seconds looks at every note.
struct Note {
    double beat;   // start, in quarter notes
    double length; // in quarter notes
    int key;
    int velocity;
};

struct Piece {
    std::string name;
    double tempo; // quarter notes per minute
    int numerator;
    // The exponent of two that MIDI uses, so 2 stands for quarter notes and 2 with numerator 4 is
    // 4/4.
    int denominatorPower;
    int channel; // 0-based
    int program;
    std::vector<Note> notes;
};

// ---- The music -------------------------------------------------------------

// Celesta melody in E minor, eighth notes with the repeated-note descent.
Piece SugarplumFairy() {
    Piece p{"Sugarplum Fairy", 96, 2, 2, 0, 8, {}};
    const int E5 = 76, Fs5 = 78, G5 = 79, Ds5 = 75, D5 = 74, Cs5 = 73, C5 = 72, B4 = 71, Gs4 = 68, A4 = 69;
    struct Step {
        int key;
        double length;
    };
    const Step melody[] = {
        {G5, 0.25}, {E5, 0.25}, {G5, 0.5},  {Fs5, 0.5}, {Ds5, 0.5}, {E5, 1.0},  {-1, 0.0}, {D5, 0.5},
        {D5, 0.5},  {D5, 1.0},  {Cs5, 0.5}, {Cs5, 0.5}, {Cs5, 1.0}, {C5, 0.5},  {C5, 0.5}, {C5, 1.0},
        {B4, 0.5},  {E5, 0.5},  {B4, 0.5},  {C5, 0.5},  {B4, 0.5},  {Gs4, 0.5}, {A4, 0.5}, {B4, 1.0},
    };
    double beat = 0;
    for (const Step& s : melody) {
        // An entry with a negative key is dropped before the beat moves on, so its length does not
        // make a rest.
        if (s.key < 0) continue;
        // The note sounds for nine tenths of its step while the beat advances by all of it. An
        // eighth note lasts 216 of its 240 ticks, and the gap keeps repeated notes apart.
        p.notes.push_back({beat, s.length * 0.9, s.key, 92});
        beat += s.length;
    }
    return p;
}

// Piano in A-flat major: a cantabile melody over broken chords and a bass.
Piece PathetiqueSonata() {
    Piece p{"Pathetique Sonata", 66, 2, 2, 0, 0, {}};
    const int Ab4 = 68, Bb4 = 70, C5 = 72, Db5 = 73, Eb5 = 75, G4 = 67;
    const Note melody[] = {
        {0, 1.5, C5, 88}, {1.5, 0.5, Bb4, 80}, {2, 1, Eb5, 92},    {3, 1, Db5, 84},
        {4, 1, C5, 86},   {5, 0.5, Bb4, 78},   {5.5, 0.5, G4, 76}, {6, 2, Ab4, 82},
    };
    // Starts are given outright here, so shortening a note does not shift the ones after it.
    for (const Note& n : melody)
        p.notes.push_back({n.beat, n.length * 0.95, n.key, n.velocity});
    // Harmony per half bar: bass note and the two notes of the inner sixteenths.
    struct Harmony {
        int bass, low, high;
    };
    const int Ab2 = 44, Eb2 = 39, G2 = 43, C4 = 60, Eb4 = 63, Db4 = 61, G3 = 55, Bb3 = 58, Ab3 = 56;
    const Harmony chords[] = {
        {Ab2, Ab3, C4}, {Ab2, C4, Eb4}, {G2, G3, Db4},  {Eb2, Bb3, Db4},
        {Eb2, Ab3, C4}, {Eb2, G3, Db4}, {Ab2, Ab3, C4}, {Ab2, Ab3, Eb4},
    };
    // Half a 2/4 bar is one quarter note, so the index is also the beat. At half 2 the bass is G2,
    // and G3 and Db4 alternate at beats 2, 2.25, 2.5 and 2.75.
    for (int half = 0; half < 8; ++half) {
        const Harmony& h = chords[half];
        // All three layers share a channel but not their keys: the bass lies in 39 to 44, the
        // inner notes in 55 to 63 and the melody in 67 to 75. Were they to overlap, one layer's
        // note-off could end another's note.
        p.notes.push_back({double(half), 0.95, h.bass, 70});
        for (int k = 0; k < 4; ++k)
            p.notes.push_back({half + k * 0.25, 0.22, k % 2 ? h.high : h.low, 52});
    }
    return p;
}

// Two bars of a rock beat on the Basic Kit's notes.
Piece Percussion() {
    // Channel 9, counted from 0, is the General MIDI drum channel; WriteMidi sends no program
    // change there, so the 0 for the program goes unused.
    Piece p{"Percussion", 100, 4, 2, 9, 0, {}};
    const int Kick = 35, Snare = 38, HiHat = 42;
    for (int bar = 0; bar < 2; ++bar) {
        const double b = bar * 4.0;
        // Eighth notes, with those on the beat louder than those between.
        for (int e = 0; e < 8; ++e)
            p.notes.push_back({b + e * 0.5, 0.25, HiHat, e % 2 ? 70 : 96});
        for (double k : {0.0, 1.5, 2.0})
            p.notes.push_back({b + k, 0.25, Kick, 110});
        for (double s : {1.0, 3.0})
            p.notes.push_back({b + s, 0.25, Snare, 105});
    }
    return p;
}

// ---- MIDI file -------------------------------------------------------------

void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
    // Five groups of seven bits are enough for any 32-bit value.
    uint8_t bytes[5];
    int n = 0;
    // The test comes last so that 0 still gives one byte. The groups are collected lowest first
    // and written in reverse, all but the last with the top bit set: 240 becomes 81 70 in hex.
    do {
        bytes[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n > 1)
        out.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

// Writes the highest byte first, as MIDI files need: 480 in two bytes is 01 E0 in hex.
void PutBE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool WriteMidi(const Piece& p, const std::string& path) {
    struct Event {
        uint32_t tick;
        int order; // note-offs before note-ons at the same tick
        std::vector<uint8_t> bytes;
    };
    std::vector<Event> events;
    // At 96 quarter notes a minute this is 625000, stored in three bytes as 09 89 68 in hex.
    const uint32_t microsPerQuarter = static_cast<uint32_t>(std::lround(60000000.0 / p.tempo));
    events.push_back({0,
                      0,
                      {0xFF, 0x51, 3, uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                       uint8_t(microsPerQuarter)}});
    events.push_back({0, 0, {0xFF, 0x58, 4, uint8_t(p.numerator), uint8_t(p.denominatorPower), 24, 8}});
    const auto status = [&p](int kind) { return static_cast<uint8_t>(kind | p.channel); };
    // Order 1 puts the program change after the tempo and time signature but ahead of a first note
    // at tick 0.
    if (p.channel != 9) events.push_back({0, 1, {status(0xC0), uint8_t(p.program)}});
    for (const Note& n : p.notes) {
        const auto on = static_cast<uint32_t>(std::lround(n.beat * kDivision));
        // Rounded from the end position itself, not from a rounded start plus a rounded length, so
        // no second rounding error comes in. A start of 0.25 with length 0.225 gives ticks 120 and
        // 228.
        const auto off = static_cast<uint32_t>(std::lround((n.beat + n.length) * kDivision));
        events.push_back({on, 3, {status(0x90), uint8_t(n.key), uint8_t(n.velocity)}});
        events.push_back({off, 2, {status(0x80), uint8_t(n.key), 0}});
    }
    // Were a note-off to follow a note-on of the same key at the same tick, it would silence the
    // new note. The stable sort keeps the tempo ahead of the time signature, which share tick and
    // order.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> track;
    uint32_t last = 0;
    for (const Event& e : events) {
        // Times are stored as distances from the event before. The subtraction is unsigned, so it
        // relies on the sort above.
        PutVarLen(track, e.tick - last);
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    PutVarLen(track, kDivision / 4);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    // The header chunk holds six bytes: format 0, one track and the ticks per quarter note.
    PutBE(file, 6, 4);
    PutBE(file, 0, 2);
    PutBE(file, 1, 2);
    PutBE(file, kDivision, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The length precedes the data, which is why the track was built in a vector of its own.
    PutBE(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

// ---- Rendering -------------------------------------------------------------

// The piece's length in seconds, to its last note's end.
double Seconds(const Piece& p) {
    // The note listed last need not end last. The celesta piece ends at beat 13.4, which at tempo
    // 96 is 8.375 seconds.
    double end = 0;
    for (const Note& n : p.notes)
        end = std::max(end, n.beat + n.length);
    return end * 60 / p.tempo;
}

// Renders the piece's length and the last notes' release, whatever the
// player reports, so that every render has the same length.
bool Render(const std::string& midiPath, double seconds, const std::string& soundfont,
            std::vector<int16_t>& mono) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    // The player's time then follows the samples rendered, not the system clock, so rendering
    // faster than real time keeps the tempo.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_player_t* player = new_fluid_player(synth);
    // The chain stops at the first failure. The loop below is then skipped, but everything is
    // still deleted.
    bool ok = fluid_synth_sfload(synth, soundfont.c_str(), 1) != FLUID_FAILED &&
              fluid_player_add(player, midiPath.c_str()) == FLUID_OK && fluid_player_play(player) == FLUID_OK;
    std::vector<float> left(512), right(512), mix;
    auto block = [&] {
        fluid_synth_write_float(synth, 512, left.data(), 0, 1, right.data(), 0, 1);
        for (size_t i = 0; i < 512; ++i)
            mix.push_back((left[i] + right[i]) / 2);
    };
    // Adds 0.6 seconds for the release and rounds up to whole blocks: 8.375 seconds become 387
    // blocks, or 198144 samples.
    const auto blocks = static_cast<int>((seconds + 0.6) * kRate / 512) + 1;
    for (int i = 0; ok && i < blocks; ++i)
        block();
    // Deleted in the reverse order of creation, as the player uses the synth and the synth the
    // settings.
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    if (!ok || mix.empty()) return false;

    float peak = 0;
    for (float v : mix)
        peak = std::max(peak, std::fabs(v));
    // Brings the loudest sample to 0.8 of full scale, about 26214. A silent mix gets 0 and avoids
    // a division by zero.
    const float scale = peak > 0 ? 0.8f * 32767 / peak : 0;
    mono.clear();
    for (float v : mix)
        mono.push_back(static_cast<int16_t>(std::lround(v * scale)));
    return true;
}

bool WriteWave(const std::string& path, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> h;
    auto le = [&h](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own field and the tag before it, so 36 of the 44 header bytes
    // count.
    le(36 + dataBytes, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(16, 4);
    le(1, 2); // PCM
    le(1, 2); // mono
    le(kRate, 4);
    le(kRate * 2, 4);
    le(2, 2);
    le(16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    le(dataBytes, 4);
    for (int16_t s : samples)
        le(static_cast<uint16_t>(s), 2);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
    return static_cast<bool>(out);
}

// ---- Projects --------------------------------------------------------------

bool WriteProject(const Piece& p) {
    using namespace Global;
    // The project variables are global and outlive each call. Without the reset, values set for
    // one piece would stay for the next; the drum branch, for one, sets no key range.
    ResetProject();
    const QString name = QString::fromStdString(p.name);
    ProjectFile = name + QStringLiteral(".npr");
    NumFiles = 1;
    // Entry 0 is left empty and the single file sits at index 1, which is what NumFiles = 1
    // counts.
    AudioFiles = {QString(), name + QStringLiteral(".wav")};
    // This name differs from the score main writes, which ends in " - source.mid".
    MidiFiles = {QString(), name + QStringLiteral(".mid")};
    Tempo = static_cast<Single>(p.tempo);
    TimeSignatureNumerator = p.numerator;
    TimeSignatureDenominator = p.denominatorPower;
    if (p.channel == 9) {
        // Drums only, found with the Basic Kit.
        BeatDetect = 1;
        Filter = 0;
        Ensemble = KitName = QStringLiteral("Basic Kit");
        DrumKit = QStringLiteral("35,38,42,47,57,");
        // The project counts channels from 1, the piece from 0.
        MidiChan = Channel[0] = 10;
        Poly[15] = 4;
    } else {
        Filter = -1;
        MidiChan = Channel[0] = p.channel + 1;
        MidiPat = Patch[0] = p.program;
        // The piano piece has three layers sounding together, the celesta one note at a time. The
        // choice goes by program number and not by the notes, so check it when adding a piece.
        PitchMode = Poly[0] = p.program == 0 ? 4 : 1;
        // The range starts inside out so that the first note sets both ends. The piano piece spans
        // 39 to 75 and is given 37 to 77.
        int low = 127, high = 0;
        for (const Note& n : p.notes) {
            low = std::min(low, n.key);
            high = std::max(high, n.key);
        }
        KeyMin = PartKeyMin[0] = low - 2;
        KeyMax = PartKeyMax[0] = high + 2;
    }
    return SaveProfile(false);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_samples <output folder> [soundfont]\n");
        return 2;
    }
    const std::string soundfont = argc > 2 ? argv[2] : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    // The folder must exist already. A relative soundfont path is looked up from here too, not
    // from where the program was started.
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "render_samples: no folder %s\n", argv[1]);
        return 1;
    }
    Global::AppTitle = QStringLiteral("Notewrighter");
    Global::ExePath = QStringLiteral("/usr/share/notewrighter/");
    for (const Piece& piece : {SugarplumFairy(), PathetiqueSonata(), Percussion()}) {
        const std::string source = piece.name + " - source.mid";
        std::vector<int16_t> samples;
        // The first step to fail ends the run; files written up to then stay in the folder.
        if (!WriteMidi(piece, source) || !Render(source, Seconds(piece), soundfont, samples) ||
            !WriteWave(piece.name + ".wav", samples) || !WriteProject(piece)) {
            std::fprintf(stderr, "render_samples: %s failed\n", piece.name.c_str());
            return 1;
        }
        std::printf("%s: %.1f s\n", piece.name.c_str(), double(samples.size()) / kRate);
    }
    return 0;
}
