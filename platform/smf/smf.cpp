#include "smf/smf.h"

#include "platform/input/input_file.h"

#include <algorithm>
#include <limits>

namespace nw::smf {

namespace {

__extension__ typedef unsigned __int128 Wide;

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
int be16(const std::uint8_t* p) {
    return p[0] << 8 | p[1];
}

// Data bytes that follow a channel status byte.
int data_bytes(std::uint8_t status) {
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Microseconds for `ticks` at `tempo`, saturated at kMaxMicros.
std::int64_t span_micros(std::uint64_t ticks, std::uint32_t tempo, int division) {
    const Wide micros = static_cast<Wide>(ticks) * tempo / static_cast<Wide>(division);
    return micros >= static_cast<Wide>(kMaxMicros) ? kMaxMicros : static_cast<std::int64_t>(micros);
}

std::int64_t add_micros(std::int64_t a, std::int64_t b) {
    return std::min(kMaxMicros, a + b);
}

class TrackReader {
  public:
    TrackReader(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), end_(end) {}

    bool at_end() const { return p_ >= end_; }
    // A variable-length quantity: at most four bytes, as the format allows.
    bool quantity(std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ >= end_) return false;
            const std::uint8_t b = *p_++;
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool byte(std::uint8_t& value) {
        if (p_ >= end_) return false;
        value = *p_++;
        return true;
    }
    // The next `length` bytes, when the track holds them.
    const std::uint8_t* take(std::uint32_t length) {
        if (static_cast<std::size_t>(end_ - p_) < length) return nullptr;
        const std::uint8_t* start = p_;
        p_ += length;
        return start;
    }

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

struct Parser {
    Sequence& seq;
    // A counting pass stores nothing and only counts what a reading pass would
    // store, so that the reading pass can reserve the timeline exactly.
    bool counting = false;
    std::uint32_t order = 0;
    std::size_t events = 0;
    std::size_t tempos = 0;
    std::size_t time_signatures = 0;
    std::size_t key_signatures = 0;

    std::size_t entries() const { return events + tempos + time_signatures + key_signatures; }
    void reserve_for(const Parser& counted) {
        seq.events.reserve(counted.events);
        seq.tempos.reserve(counted.tempos);
        seq.time_signatures.reserve(counted.time_signatures);
        seq.key_signatures.reserve(counted.key_signatures);
    }
    template <class T> void store(std::vector<T>& into, std::size_t& count, const T& entry) {
        ++count;
        if (!counting) into.push_back(entry);
    }

    // Reads one track; false when it is malformed (what came before stays).
    bool track(TrackReader reader, std::uint16_t track) {
        std::uint64_t tick = 0;
        std::uint8_t running = 0;
        const bool whole = read_events(reader, track, tick, running);
        seq.end_tick = std::max(seq.end_tick, tick);
        return whole;
    }

    // The events up to the end-of-track event or the end of the chunk (true), or up
    // to the first malformed one (false).
    bool read_events(TrackReader& reader, std::uint16_t track, std::uint64_t& tick, std::uint8_t& running) {
        while (!reader.at_end()) {
            std::uint32_t delta = 0;
            if (!reader.quantity(delta)) return false;
            tick += delta;
            std::uint8_t status = 0;
            if (!reader.byte(status)) return false;
            if (status == 0xFF) {
                std::uint8_t type = 0;
                std::uint32_t length = 0;
                if (!reader.byte(type) || !reader.quantity(length)) return false;
                const std::uint8_t* body = reader.take(length);
                if (!body) return false;
                running = 0;
                meta(type, body, length, tick, track);
                if (type == 0x2F) return true;
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                // System exclusive: skipped.
                std::uint32_t length = 0;
                if (!reader.quantity(length) || !reader.take(length)) return false;
                running = 0;
                continue;
            }
            ChannelEvent event;
            if (status < 0x80) {
                if (running == 0) return false; // a data byte with no status to repeat
                event.status = running;
                event.data1 = status;
            } else if (status >= 0xF0) {
                return false; // system common and real-time messages have no place in a file
            } else {
                event.status = status;
                running = status;
                if (!reader.byte(event.data1)) return false;
            }
            if (event.data1 >= 0x80) return false;
            if (data_bytes(event.status) == 2 && (!reader.byte(event.data2) || event.data2 >= 0x80))
                return false;
            event.tick = tick;
            event.track = track;
            event.order = order++;
            store(seq.events, events, event);
        }
        return true; // a track may end with its chunk instead of an end-of-track event
    }

    void meta(std::uint8_t type, const std::uint8_t* body, std::uint32_t length, std::uint64_t tick,
              std::uint16_t track) {
        if (type == 0x51 && length == 3) {
            const std::uint32_t tempo = static_cast<std::uint32_t>(body[0]) << 16 |
                                        static_cast<std::uint32_t>(body[1]) << 8 | body[2];
            if (tempo == 0) return; // would stop time: ignored
            store(seq.tempos, tempos, Tempo{tick, 0, order++, tempo});
        } else if (type == 0x58 && length == 4) {
            if (body[0] == 0 || body[1] > 7) return;
            store(seq.time_signatures, time_signatures,
                  TimeSignature{tick, track, body[0], body[1], body[2], body[3]});
        } else if (type == 0x59 && length == 2) {
            const auto sharps = static_cast<std::int8_t>(body[0]);
            if (sharps < -7 || sharps > 7 || body[1] > 1) return;
            store(seq.key_signatures, key_signatures, KeySignature{tick, track, sharps, body[1]});
        }
    }
};

// Every track chunk the header announces, into the parser's sequence.
void read_tracks(const std::uint8_t* data, std::size_t size, std::uint32_t header_length, Parser& parser) {
    Sequence& out = parser.seq;
    std::size_t pos = 8 + static_cast<std::size_t>(header_length);
    while (out.tracks < out.declared_tracks && size - pos >= 8) {
        const std::uint8_t* chunk = data + pos;
        std::size_t length = be32(chunk + 4);
        const std::size_t body = pos + 8;
        if (length > size - body) {
            length = size - body;
            out.damaged = true;
        }
        if (std::equal(chunk, chunk + 4, "MTrk")) {
            const auto track = static_cast<std::uint16_t>(out.tracks);
            if (!parser.track(TrackReader(data + body, data + body + length), track)) out.damaged = true;
            ++out.tracks;
        }
        pos = body + length;
    }
}

} // namespace

std::uint32_t ChannelEvent::message() const {
    return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(data1) << 8 |
           (data_bytes(status) == 2 ? static_cast<std::uint32_t>(data2) << 16 : 0u);
}

std::int64_t Sequence::micros_at(std::uint64_t tick) const {
    if (division <= 0) return 0;
    std::uint64_t from_tick = 0;
    std::int64_t from_micros = 0;
    std::uint32_t tempo = kDefaultMicrosPerQuarter;
    // The last tempo at or before the tick.
    const auto after = std::upper_bound(tempos.begin(), tempos.end(), tick,
                                        [](std::uint64_t t, const Tempo& change) { return t < change.tick; });
    if (after != tempos.begin()) {
        const Tempo& change = *(after - 1);
        from_tick = change.tick;
        from_micros = change.micros;
        tempo = change.micros_per_quarter;
    }
    return add_micros(from_micros, span_micros(tick - from_tick, tempo, division));
}

ReadError parse(const std::uint8_t* data, std::size_t size, Sequence& out) {
    out = Sequence{};
    if (size > kMaxFileSize) return ReadError::too_large;
    if (size < 14 || !std::equal(data, data + 4, "MThd")) return ReadError::not_midi;
    const std::uint32_t header_length = be32(data + 4);
    if (header_length < 6 || header_length > size - 8) return ReadError::not_midi;
    const int format = be16(data + 8);
    const int division = be16(data + 12);
    if (format > 1) return ReadError::bad_format;
    if (division & 0x8000) return ReadError::smpte;
    if (division == 0) return ReadError::not_midi;
    out.format = format;
    out.division = division;
    out.declared_tracks = be16(data + 10);

    // Two passes over the tracks: the first counts, the second stores into a
    // timeline reserved to the entry, so memory stays a small multiple of the
    // file's size whatever its events are.
    Sequence probe = out;
    Parser counted{probe, true};
    read_tracks(data, size, header_length, counted);
    if (counted.entries() > kMaxTimelineEntries) {
        out = Sequence{};
        return ReadError::too_large;
    }
    Parser parser{out};
    parser.reserve_for(counted);
    read_tracks(data, size, header_length, parser);
    if (out.tracks < out.declared_tracks) out.damaged = true;

    // The timeline: tempo changes and events in time order, each given its time.
    auto earlier = [](const auto& a, const auto& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    };
    std::sort(out.tempos.begin(), out.tempos.end(), earlier);
    std::int64_t micros = 0;
    std::uint64_t tick = 0;
    std::uint32_t tempo = kDefaultMicrosPerQuarter;
    for (Tempo& change : out.tempos) {
        micros = add_micros(micros, span_micros(change.tick - tick, tempo, division));
        change.micros = micros;
        tick = change.tick;
        tempo = change.micros_per_quarter;
    }
    // `order` tells every two events apart, so the unstable sort keeps file
    // order at equal ticks and needs no buffer the size of the timeline.
    std::sort(out.events.begin(), out.events.end(), earlier);
    for (ChannelEvent& event : out.events)
        event.micros = out.micros_at(event.tick);
    out.end_micros = out.micros_at(out.end_tick);
    return ReadError::none;
}

ReadError read_file(const std::string& path, Sequence& out) {
    out = Sequence{};
    std::vector<std::uint8_t> bytes;
    // Not blocking: a FIFO or a device at the path must not hang the caller.
    const nw::input::Problem problem = nw::input::read_regular(path, bytes, kMaxFileSize);
    if (problem.failure == nw::input::Failure::too_large) return ReadError::too_large;
    if (problem) return ReadError::cannot_open;
    return parse(bytes.data(), bytes.size(), out);
}

Summary summarize(const Sequence& sequence) {
    Summary summary;
    summary.first_program.fill(-1);
    std::array<std::uint32_t, 16> program_order;
    program_order.fill(std::numeric_limits<std::uint32_t>::max());
    for (const ChannelEvent& event : sequence.events) {
        const auto channel = static_cast<std::size_t>(event.channel());
        summary.channel_used[channel] = true;
        if (event.kind() == 0xC0 && event.order < program_order[channel]) {
            program_order[channel] = event.order;
            summary.first_program[channel] = event.data1;
        }
    }
    const Tempo* first_tempo = nullptr;
    for (const Tempo& change : sequence.tempos)
        if (!first_tempo || change.order < first_tempo->order) first_tempo = &change;
    if (first_tempo) summary.micros_per_quarter = first_tempo->micros_per_quarter;
    if (!sequence.time_signatures.empty()) summary.time_signature = sequence.time_signatures.front();
    if (!sequence.key_signatures.empty()) summary.key_signature = sequence.key_signatures.front();
    return summary;
}

} // namespace nw::smf
