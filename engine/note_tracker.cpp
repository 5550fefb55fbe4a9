#include "note_tracker.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "chord_namer.h"
#include "config.h"
#include "driver.h"
#include "filter_bank.h"
#include "midi_writer.h"
#include "status_file.h"

namespace nw::engine {

NoteRecord note_records[kTrackSlots][kNoteSlots][kSideSlots];
std::int32_t last_brightness_sent[kTrackSlots][kNoteSlots][kSideSlots];
std::int32_t last_bend_sent[kTrackSlots][kNoteSlots][kSideSlots];
std::int32_t pending_steps = 0;
std::int32_t substep_count = 0;
std::int32_t nothing_yet = 1;
char last_chord_sent[kChordNameBytes] = "N/C";
std::int32_t last_tempo_tap = 0;
NoteEventSink note_event_sink = emit_midi_event;
bool date_note_onsets = true;

namespace {

constexpr int kNoteOff = 128;
constexpr int kNoteOn = 144;
constexpr int kControl = 176;
constexpr int kPitchBend = 224;
constexpr int kChordEvent = 255;
constexpr int kTempoEvent = 81;

int side_total() {
    return std::clamp(cfg.side_count, 1, kSideSlots);
}
int track_total() {
    return std::clamp(cfg.active_count, 0, kTrackSlots);
}
int track_of(int ordinal) {
    return cfg.active_list[ordinal];
}
int channel_of(int ordinal) {
    return cfg.Channel[track_of(ordinal)];
}
bool monophonic(int ordinal) {
    return cfg.Poly[track_of(ordinal)] < 2;
}

// ---- Dating notes where they start -----------------------------------------
//
// A key shows in the spectrum once its window holds enough of the note, and
// the detection turns the note on only when its hold count is reached, several
// blocks after the note began.  In file conversions each note-on is therefore
// dated back to the block where the key's level (its amplitude without the
// block's input gain) was largest while its window filled with the note: the
// first block whose window holds the whole start of the note.  The tracker's
// events go through a buffer that writes them in time order once no earlier
// event can come.  Live mode plays events at once and drum conversions time
// their hits from the attack: both send as before.

constexpr int kRiseBlocks = 48; // levels kept of a rise
// A rise is dated at its first block within this share of its largest level:
// the first block whose window holds (nearly) the whole start of the note, or
// the end of a slower attack's steep part.
constexpr double kOnsetShare = 0.9;

struct Onset {
    std::int64_t rise_block = -1; // block where the amplitude began to rise
    int peak = 0;                 // blocks from the rise to its largest level
    int kept = 0;                 // blocks of the rise followed
    double peak_level = 0;
    double levels[kRiseBlocks] = {};
};
Onset onsets[kTrackSlots][kNoteSlots][kSideSlots];

struct PendingEvent {
    std::int64_t step; // output step the event belongs to
    int status, data1, data2, channel;
    char chord[kChordNameBytes]; // the chord name of a chord event
};

bool dating_notes = false; // events are dated and buffered (file mode, pitched input)
// A dropout before a note sounds is bridged, except in the live analysis of a
// single pitched instrument: there blocks come every 10 ms and a hold spans
// the key's whole window, so the bridge joined the faint peak that a note's
// end leaves on a key to the brief one that the next note's attack brings to
// the semitone below that note (or below its octave) into one note.  A rise
// there lasts as long as the key shows in every block.
bool bridges_dropouts = true;
std::int64_t blocks_tracked = 0;            // blocks processed in this pass
std::int64_t output_step = 0;               // steps of output time passed
std::int64_t written_step = 0;              // step of the last event written
std::int64_t longest_dating = 0;            // blocks a note-on may be dated back at most
std::int64_t steps_held = 0;                // steps an event waits in the buffer
std::vector<std::int64_t> block_steps;      // output step of each recent block (a ring)
std::vector<PendingEvent> pending_events;   // in step order, equal steps in sending order
std::int64_t dated_step = -1;               // step of the events being sent, -1 the current one
std::int64_t last_key_step[16][kNoteSlots]; // step of the last note event of a channel's key

// The notes of a track ordinal and side as written, kept while a note-on may
// still be dated back over them: where each began and ended (kNoEnd while it
// sounds).  A place in the file is the event's step and then the order it was
// buffered in (an event goes after the events already at its step).  A dated
// note-on never goes before the end of a note whose place it takes, so the
// written track never holds more notes at once than its polyphony.
struct Place {
    std::int64_t step, order;
    friend bool operator<(const Place& a, const Place& b) {
        return a.step < b.step || (a.step == b.step && a.order < b.order);
    }
    friend bool operator<=(const Place& a, const Place& b) { return !(b < a); }
};
constexpr Place kNoEnd{INT64_MAX, INT64_MAX};
struct WrittenNote {
    int key;
    Place on, off;
};
std::int64_t notes_sent = 0; // the order of the note events buffered
std::vector<WrittenNote> written_notes[kTrackSlots][kSideSlots];

std::int64_t& step_of_block(std::int64_t block) {
    return block_steps[static_cast<std::size_t>(block % static_cast<std::int64_t>(block_steps.size()))];
}

// The steps since the last event the sink wrote, as pending_steps holds them
// when events are sent at once (a held or skipped event leaves them).
std::int32_t written_counter = 0;

void write_event(const PendingEvent& e) {
    const std::int64_t advance = std::max<std::int64_t>(e.step - written_step, 0);
    written_counter = static_cast<std::int32_t>(std::min<std::int64_t>(written_counter + advance, INT32_MAX));
    written_step = std::max(written_step, e.step);
    std::int32_t& counter = written_counter;
    if (e.status == 255) {
        char current[kChordNameBytes];
        std::memcpy(current, chord_name, sizeof current);
        std::memcpy(chord_name, e.chord, sizeof current);
        note_event_sink(counter, e.status, e.data1, e.data2, e.channel);
        std::memcpy(chord_name, current, sizeof current);
    } else {
        note_event_sink(counter, e.status, e.data1, e.data2, e.channel);
    }
}

// Writes the buffered events up to `step`.
void write_events_until(std::int64_t step) {
    std::size_t n = 0;
    while (n < pending_events.size() && pending_events[n].step <= step)
        write_event(pending_events[n++]);
    pending_events.erase(pending_events.begin(), pending_events.begin() + static_cast<std::ptrdiff_t>(n));
}

// Sends an event, or buffers it at its step when notes are dated; returns
// that step.
std::int64_t send(int status, int data1, int data2, int channel) {
    if (!dating_notes) {
        note_event_sink(pending_steps, status, data1, data2, channel);
        return output_step;
    }
    PendingEvent e{dated_step >= 0 ? dated_step : output_step, status, data1, data2, channel, {}};
    if ((status == 128 || status == 144) && channel >= 0 && channel < 16 && data1 >= 0 &&
        data1 < kNoteSlots) {
        // Events of one key never change their order.
        std::int64_t& last = last_key_step[channel][data1];
        e.step = std::max(e.step, last);
        last = e.step;
    }
    if (status == 255) std::memcpy(e.chord, chord_name, sizeof e.chord);
    const auto at = std::upper_bound(pending_events.begin(), pending_events.end(), e.step,
                                     [](std::int64_t step, const PendingEvent& p) { return step < p.step; });
    pending_events.insert(at, e);
    return e.step;
}

// Sends a note-on or note-off of a track and side and keeps its written
// notes; returns the event's step.
std::int64_t send_note(int status, int key, int velocity, int channel, int ordinal, int side) {
    const std::int64_t step = send(status, key, velocity, channel);
    if (dating_notes) {
        const Place at{step, ++notes_sent};
        std::vector<WrittenNote>& notes = written_notes[ordinal][side];
        for (WrittenNote& n : notes)
            if (n.key == key && n.off.step == kNoEnd.step)
                n.off = at; // a second note-on of a key ends the first
        if (status == kNoteOn) notes.push_back({key, at, kNoEnd});
    }
    return step;
}

void forget_all_written_notes() {
    for (auto& track : written_notes)
        for (std::vector<WrittenNote>& notes : track)
            notes.clear();
}

// Forgets the notes that ended before any note-on can still be dated.
void forget_written_notes() {
    const std::int64_t horizon = output_step - steps_held;
    for (int o = 0; o < track_total(); ++o)
        for (int side = 0; side < side_total(); ++side) {
            std::vector<WrittenNote>& notes = written_notes[o][side];
            notes.erase(std::remove_if(notes.begin(), notes.end(),
                                       [horizon](const WrittenNote& n) { return n.off.step < horizon; }),
                        notes.end());
        }
}

// The earliest step from `wanted` on where a new note of `key` fits the
// track's polyphony: placed after the events of that step, it never sounds
// with as many other written notes as the limit.  Where it fits nowhere
// earlier it starts at the current step, where the polyphony decision made
// room for it.
std::int64_t free_step(int ordinal, int side, int key, std::int64_t wanted) {
    if (!dating_notes || wanted < 0 || wanted >= output_step) return wanted;
    const int limit = std::max(cfg.Poly[track_of(ordinal)], 1);
    const std::vector<WrittenNote>& notes = written_notes[ordinal][side];
    const auto sounding_at = [&](const Place& x) {
        int n = 0;
        for (const WrittenNote& w : notes)
            if (w.key != key && w.on <= x && x < w.off) ++n;
        return n;
    };
    // From its place on, the count of other notes grows only where one begins.
    const auto crowded_from = [&](std::int64_t t) {
        const Place start{t, INT64_MAX};
        if (sounding_at(start) >= limit) return true;
        for (const WrittenNote& w : notes)
            if (start < w.on && sounding_at(w.on) >= limit) return true;
        return false;
    };
    std::int64_t t = wanted;
    while (t < output_step && crowded_from(t)) {
        std::int64_t next = output_step;
        for (const WrittenNote& w : notes)
            if (w.key != key && w.off.step > t && w.off.step < next) next = w.off.step;
        t = next;
    }
    return t;
}

// The step a note turned on in the current block is dated to, or -1 for the
// current one.  The first min_frames - 1 blocks of a pass make no output
// time, so block b is heard at the time of block b + min_frames - 1.
std::int64_t note_on_step(const Onset& onset) {
    if (onset.rise_block < 0 || onset.kept == 0) return -1;
    int first = 0;
    while (first < onset.peak && first < kRiseBlocks && onset.levels[first] < kOnsetShare * onset.peak_level)
        ++first;
    const std::int64_t block = onset.rise_block + first + std::max(cfg.min_frames - 1, 0);
    if (block >= blocks_tracked || blocks_tracked - block > longest_dating) return -1;
    return std::min(step_of_block(block), output_step);
}

void start_dating_notes() {
    const Config& c = cfg;
    dating_notes = date_note_onsets && !c.live_mode && c.PitchMode != 0 && !c.rhythm_mode && !c.AutoTiming;
    blocks_tracked = 0;
    output_step = 0;
    written_step = 0;
    written_counter = 0;
    dated_step = -1;
    pending_events.clear();
    forget_all_written_notes();
    std::fill(&onsets[0][0][0], &onsets[0][0][0] + sizeof onsets / sizeof(Onset), Onset{});
    std::fill(&last_key_step[0][0], &last_key_step[0][0] + sizeof last_key_step / sizeof(std::int64_t), 0);
    if (!dating_notes) return;
    // A note-on is dated back by its rise and hold at most: the longest hold
    // of the keys, the blocks a window takes to fill, and the blocks before
    // output time starts.
    std::int64_t longest = 0;
    for (int key = first_table_note(); key <= last_table_note(); ++key) {
        const double fill = c.hop_samples > 0 ? band_records[key].window_length[1] / c.hop_samples : 0.0;
        longest = std::max(longest, std::int64_t{hold_frames(key)} +
                                        static_cast<std::int64_t>(std::min(fill, 4096.0)));
    }
    longest_dating = std::min<std::int64_t>(longest + 2 + std::max(c.min_frames, 0), 1 << 16);
    steps_held = longest_dating / std::max(c.substeps, 1) + 2;
    block_steps.assign(static_cast<std::size_t>(longest_dating + 2), 0);
}

// The rise of a key: where it began and its levels while its window filled
// with the note.
void follow_rise(Onset& onset, const NoteRecord& r, std::int32_t amplitude, bool rise_started, int key,
                 int side) {
    if (!dating_notes) return;
    const double gain = block_gains[static_cast<std::size_t>(block_index)][static_cast<std::size_t>(side)];
    const double level = gain > 0 ? amplitude / gain : amplitude;
    if (rise_started) {
        onset.rise_block = blocks_tracked;
        onset.peak = 0;
        onset.kept = 1;
        onset.peak_level = level;
        onset.levels[0] = level;
        return;
    }
    if (onset.rise_block < 0 || (r.on && r.reattack != -1)) return;
    // Blocks the key's window takes to fill with the note, and one more.  A
    // window of little more than a block is full where the key first shows:
    // a later block that measures more only has the rest of the attack.
    const double fill = cfg.hop_samples > 0 ? band_records[key].window_length[1] / cfg.hop_samples : 0.0;
    if (fill < 1.2 || static_cast<double>(onset.kept) > fill + 1.0) return;
    if (onset.kept < kRiseBlocks) onset.levels[onset.kept] = level;
    if (level > onset.peak_level) {
        onset.peak = onset.kept;
        onset.peak_level = level;
    }
    ++onset.kept;
}

// Clears a note that lost its place (cases C and F of the output).
void drop_note(NoteRecord& r) {
    r.velocity = 0;
    r.off_velocity = 0;
    r.on_velocity = 0;
    r.previous_amplitude = 0;
    r.reattack = 0;
    r.strength = 0;
    r.on = 0;
}

// Detection: the record follows the key's amplitude block by block.
void detect(NoteRecord& r, const SpectrumCell& cell, int hold, Onset& onset, int key, int side) {
    const std::int32_t threshold = cfg.OutputThreshold;
    std::int32_t a = cell.amplitude;
    r.fine_pitch = cell.fine_pitch;
    r.brightness = cell.brightness;
    const std::int32_t p = r.previous_amplitude;
    bool rise_started = false;

    if (a != 0 && p == 0 && !r.on) {
        r.rising = 1;
        r.count = 1;
        r.strength = a;
        rise_started = true;
    } else if (p >= threshold && a < threshold && r.on) {
        r.count = 1;
        r.strength = p;
    } else if (a == 0 && p != 0 && !r.on) {
        if (r.count >= hold - 1 || !bridges_dropouts) {
            r.strength = 0;
            r.rising = 0;
        } else {
            r.count += 1;
            a = p; // a short dropout before the note sounds is bridged
        }
    } else if (p < threshold && a >= threshold && r.on) {
        r.strength = 0;
    } else if (a > p && !r.rising && !r.on) {
        r.rising = 1;
        r.count = 1;
        r.strength = a;
        rise_started = true;
    } else if (cfg.Filter == -1 && p >= threshold && a >= 256LL * p && r.reattack == 0 && r.on) {
        r.reattack = -1;
        r.count = 1;
        r.strength = a;
        r.off_velocity = p;
        rise_started = true;
    } else {
        r.count += 1;
        r.strength = std::max(r.strength, a);
    }
    follow_rise(onset, r, a, rise_started, key, side);
    r.amplitude = a;
    r.previous_amplitude = a;

    if (r.count >= cfg.min_frames && r.strength != 0 && a < threshold && r.on && nothing_yet == 0) {
        r.on = 0;
        if (r.velocity != 0) {
            if (r.on_velocity == 0) {
                r.off_velocity = r.strength;
                r.strength = 0;
                r.velocity = 0;
                r.reattack = 0;
            }
        } else {
            r.on_velocity = 0;
        }
    }
}

void turn_on(NoteRecord& r, int hold) {
    if (r.count < hold) return;
    if (r.strength >= cfg.note_threshold && !r.on) {
        r.on = 1;
        nothing_yet = 0;
        if (r.off_velocity == 0) {
            r.on_velocity = r.strength;
            r.rising = 0;
        }
    }
    if (r.reattack == -1) {
        r.reattack = 1;
        r.on_velocity = r.strength;
    }
}

// Keeps a track within its polyphony: notes touched in this step stay, the
// others, sounding or new, strongest first up to the limit.  A kept note's
// velocity and on velocity are negated.
void choose_polyphony(int side, int ordinal) {
    const int low = first_table_note();
    const int high = last_table_note();
    const int limit = cfg.Poly[track_of(ordinal)];
    int sent = 0;
    int other = 0;
    for (int key = low; key <= high; ++key) {
        NoteRecord& r = note_records[ordinal][key][side];
        if (r.event_sent) {
            ++sent;
            r.velocity = -r.velocity;
            r.on_velocity = -r.on_velocity;
        } else if (r.velocity != 0 || r.on_velocity != 0) {
            ++other;
        }
    }
    if (sent + other > limit) {
        for (int round = 0; round < limit - sent; ++round) {
            std::int32_t best = 0;
            int best_key = -1;
            for (int key = high; key >= low; --key) {
                const NoteRecord& r = note_records[ordinal][key][side];
                if (r.velocity > best) {
                    best = r.velocity;
                    best_key = key;
                }
                if (r.on_velocity > best) {
                    best = r.on_velocity;
                    best_key = key;
                }
            }
            if (best_key < 0) break;
            NoteRecord& r = note_records[ordinal][best_key][side];
            r.velocity = -r.velocity;
            r.on_velocity = -r.on_velocity;
        }
    } else {
        for (int key = low; key <= high; ++key) {
            NoteRecord& r = note_records[ordinal][key][side];
            if (r.event_sent) continue;
            r.velocity = -r.velocity;
            r.on_velocity = -r.on_velocity;
        }
    }
}

void send_brightness(NoteRecord& r, std::int32_t& last_brightness, int channel) {
    if (cfg.Brightness == 0 || r.brightness == 0 || r.brightness == last_brightness) return;
    send(kControl, cfg.Brightness, r.brightness, channel);
    last_brightness = r.brightness;
}

void send_bend(NoteRecord& r, std::int32_t& last_bend, int channel, bool mono) {
    if (!cfg.PitchBend || !mono || r.fine_pitch == last_bend || r.bend_sent) return;
    send(kPitchBend, 0, 64 + r.fine_pitch, channel);
    last_bend = r.fine_pitch;
    r.bend_sent = 1;
}

void send_full_controller(NoteRecord& r, int channel) {
    r.controller_value = 127;
    send(kControl, cfg.Controller, 127, channel);
    r.controller_sent = 1;
}

void note_range_includes(int key) {
    engine_status.lowest_note = std::min(engine_status.lowest_note, key);
    engine_status.highest_note = std::max(engine_status.highest_note, key);
}

// Whether the output of a record starts a note (a re-attack or an admitted
// new note: cases A and E below).
bool starts_note(const NoteRecord& r) {
    if (r.reattack == 1 && r.velocity < 0) return true;
    if ((r.off_velocity != 0 && r.reattack == 0) || r.velocity > 0 || (r.velocity < 0 && r.amplitude != 0))
        return false;
    return r.on_velocity < 0;
}

void output(int side, int ordinal, int key) {
    NoteRecord& r = note_records[ordinal][key][side];
    std::int32_t& last_brightness = last_brightness_sent[ordinal][key][side];
    std::int32_t& last_bend = last_bend_sent[ordinal][key][side];
    const int channel = channel_of(ordinal);
    const bool mono = monophonic(ordinal);
    const bool controllers = cfg.Controller != 0 && mono;

    if (r.reattack == 1 && r.velocity < 0) {
        r.velocity = -r.on_velocity;
        dated_step = free_step(ordinal, side, key, note_on_step(onsets[ordinal][key][side]));
        if (!r.event_sent) {
            send_note(kNoteOff, key, r.off_velocity, channel, ordinal, side);
            // The note's controllers and bend go where its note-on went.
            dated_step = send_note(kNoteOn, key, -r.on_velocity, channel, ordinal, side);
            r.event_sent = 1;
        } else {
            dated_step = -1;
        }
        if (controllers && !r.controller_sent) {
            r.strength = r.amplitude;
            send_full_controller(r, channel);
        }
        send_brightness(r, last_brightness, channel);
        send_bend(r, last_bend, channel, mono);
        dated_step = -1;
        r.reattack = 0;
        r.off_velocity = 0;
        r.on_velocity = 0;
    } else if (r.off_velocity != 0 && r.reattack == 0) {
        if (!r.event_sent)
            send_note(kNoteOff, key, r.off_velocity, channel, ordinal, side);
        else
            r.deferred_off = r.off_velocity;
        r.off_velocity = 0;
        if (side == 0) engine_status.current_note = 0;
    } else if (r.velocity > 0) {
        if (!r.event_sent) {
            send_note(kNoteOff, key, r.velocity, channel, ordinal, side);
            r.event_sent = 1;
        }
        drop_note(r);
    } else if (r.velocity < 0 && r.amplitude != 0) {
        r.velocity = r.amplitude;
        if (controllers) {
            // A strength of 0 (the amplitude has just risen back over the
            // threshold) counts as full level.
            const double level = r.strength > 0 ? 127.0 / r.strength * r.amplitude : 127.0;
            const std::int32_t v = level >= 127.0 ? 127 : static_cast<std::int32_t>(level);
            if (v != r.controller_value && !r.controller_sent) {
                send(kControl, cfg.Controller, v, channel);
                r.controller_value = v;
                r.controller_sent = 1;
            }
        }
        send_brightness(r, last_brightness, channel);
        send_bend(r, last_bend, channel, mono);
    } else if (r.on_velocity < 0) {
        r.velocity = -r.on_velocity;
        if (!r.event_sent) {
            if (side == 0) {
                engine_status.current_note = key;
                if (static_cast<std::size_t>(key) < fine_pitch_array.size())
                    engine_status.current_fine_pitch = fine_pitch_array[key];
            }
            dated_step = free_step(ordinal, side, key, note_on_step(onsets[ordinal][key][side]));
            dated_step = send_note(kNoteOn, key, r.velocity, channel, ordinal, side);
            r.event_sent = 1;
        } else {
            r.deferred_off = 0; // the note-off postponed in this step is dropped
        }
        if (controllers && !r.controller_sent) send_full_controller(r, channel);
        send_brightness(r, last_brightness, channel);
        send_bend(r, last_bend, channel, mono);
        dated_step = -1;
        r.on_velocity = 0;
        note_range_includes(key);
    } else if (r.on_velocity > 0) {
        drop_note(r);
    } else {
        r.velocity = -r.velocity;
        r.off_velocity = 0;
        r.on_velocity = 0;
    }
}

void end_of_step() {
    for (int side = 0; side < side_total(); ++side)
        for (int o = 0; o < track_total(); ++o)
            for (int key = first_table_note(); key <= last_table_note(); ++key) {
                NoteRecord& r = note_records[o][key][side];
                if (r.deferred_off != 0) send_note(kNoteOff, key, r.deferred_off, channel_of(o), o, side);
                r.bend_sent = 0;
                r.event_sent = 0;
                r.deferred_off = 0;
                r.controller_sent = 0;
            }
}

void reset_for_pass() {
    start_dating_notes();
    bridges_dropouts = !(cfg.live_mode && cfg.PitchMode != 0 && !cfg.rhythm_mode && cfg.Filter == -1);
    pending_steps = 1 - cfg.min_frames;
    substep_count = cfg.min_frames / 2;
    nothing_yet = 1;
    last_tempo_tap = 0;
    std::strcpy(last_chord_sent, "N/C");
    for (int side = 0; side < kSideSlots; ++side)
        for (int key = first_table_note(); key <= last_table_note(); ++key)
            for (int o = 0; o < kTrackSlots; ++o) {
                NoteRecord& r = note_records[o][key][side];
                const NoteRecord kept = r;
                r = NoteRecord{};
                r.strength = kept.strength;
                r.controller_value = kept.controller_value;
                r.fine_pitch = kept.fine_pitch;
                r.brightness = kept.brightness;
                r.count = hold_frames(key);
                last_brightness_sent[o][key][side] = 0;
                last_bend_sent[o][key][side] = 127;
            }
}

void place_marks() {
    if (cfg.PitchMode != 0 && block_index == cfg.min_frames - 1 &&
        std::strcmp(chord_name, last_chord_sent) != 0) {
        send(kChordEvent, 0, 0, 0);
        if (!cfg.CropSilence) nothing_yet = 0;
        std::memcpy(last_chord_sent, chord_name, kChordNameBytes);
        last_chord_sent[kChordNameBytes - 1] = '\0';
    }
    if (cfg.TempoTrack && pending_steps >= 0 && block_index >= 0 &&
        static_cast<std::size_t>(block_index) < block_taps.size()) {
        const std::int32_t tap = block_taps[block_index];
        if (tap != 0 && tap != last_tempo_tap) {
            send(kTempoEvent, tap, 0, 0);
            last_tempo_tap = tap;
        }
    }
}

} // namespace

void track_notes(int start) {
    if (start) {
        reset_for_pass();
        return;
    }
    if (block_index < 0 || block_index >= kBlockSlots) return;
    if (dating_notes) step_of_block(blocks_tracked) = output_step;
    if (!cfg.live_mode && !cfg.AutoTiming) place_marks();

    const int low = first_table_note();
    const int high = last_table_note();
    for (int side = 0; side < side_total(); ++side) {
        for (int o = 0; o < track_total(); ++o)
            for (int key = low; key <= high; ++key)
                detect(note_records[o][key][side], spectrum_cell(o, key, block_index, side), hold_frames(key),
                       onsets[o][key][side], key, side);
        for (int o = 0; o < track_total(); ++o)
            for (int key = low; key <= high; ++key)
                turn_on(note_records[o][key][side], hold_frames(key));
    }

    struct NextBlock {
        ~NextBlock() { ++blocks_tracked; }
    } next_block;
    if (pending_steps < 0) {
        ++pending_steps;
        return;
    }
    if (cfg.CropSilence && nothing_yet == 1) return;

    for (int side = 0; side < side_total(); ++side)
        for (int o = 0; o < track_total(); ++o)
            choose_polyphony(side, o);
    for (int side = 0; side < side_total(); ++side)
        for (int o = 0; o < track_total(); ++o) {
            if (!dating_notes) {
                for (int key = low; key <= high; ++key)
                    output(side, o, key);
                continue;
            }
            // Dated notes start after the notes that end in this step, so a
            // new note's events never come before the end of the note whose
            // place it takes.
            for (int key = low; key <= high; ++key)
                if (!starts_note(note_records[o][key][side])) output(side, o, key);
            for (int key = low; key <= high; ++key)
                if (starts_note(note_records[o][key][side])) output(side, o, key);
        }

    ++substep_count;
    if (cfg.substeps > 0 && substep_count % cfg.substeps == 0) {
        ++pending_steps;
        ++output_step;
        end_of_step();
        if (dating_notes) {
            write_events_until(output_step - steps_held);
            forget_written_notes();
        }
    }
}

void release_sounding_notes() {
    for (int side = 0; side < side_total(); ++side)
        for (int o = 0; o < track_total(); ++o)
            for (int key = first_table_note(); key <= last_table_note(); ++key) {
                NoteRecord& r = note_records[o][key][side];
                // Whatever still waits or sounds ends here, once.
                std::int32_t off = 0;
                if (r.deferred_off != 0)
                    off = r.deferred_off;
                else if (r.off_velocity != 0 && r.reattack == 0)
                    off = r.off_velocity;
                else if (r.velocity != 0)
                    off = r.velocity < 0 ? -r.velocity : r.velocity;
                if (off != 0) {
                    pending_steps = std::max(pending_steps, 0);
                    send_note(kNoteOff, key, off, channel_of(o), o, side);
                }
                drop_note(r);
                r.deferred_off = 0;
            }
    if (dating_notes) write_events_until(INT64_MAX);
}

void clear_note_tracker() {
    dating_notes = false;
    bridges_dropouts = true;
    pending_events.clear();
    forget_all_written_notes();
    std::memset(note_records, 0, sizeof note_records);
    std::memset(last_brightness_sent, 0, sizeof last_brightness_sent);
    std::memset(last_bend_sent, 0, sizeof last_bend_sent);
    pending_steps = 0;
    substep_count = 0;
    nothing_yet = 1;
    std::strcpy(last_chord_sent, "N/C");
    last_tempo_tap = 0;
}

} // namespace nw::engine
