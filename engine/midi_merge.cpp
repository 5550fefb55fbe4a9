#include "midi_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "driver.h"
#include "end_of_pass.h"
#include "midi_writer.h"
#include "platform/input/input_file.h"

namespace nw::engine {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Set while a merge runs: a stop then has no pass output to complete.
bool merging = false;

struct MergeUnderWay {
    MergeUnderWay() { merging = true; }
    ~MergeUnderWay() { merging = false; }
    MergeUnderWay(const MergeUnderWay&) = delete;
    MergeUnderWay& operator=(const MergeUnderWay&) = delete;
};

[[noreturn]] void fail(int code, int detail) {
    close_midi_output();
    finish_pass(code, detail);
    std::abort(); // finish_pass does not return for a code above 0
}

// A merge of a large master takes a while: it looks for the stop command
// at the block loop's cadence, every so many events (a clock reading per
// event would cost more than the event).
constexpr int events_between_looks = 1024;
int events_since_look = 0;

void look_for_stop_now() {
    events_since_look = 0;
    if (status_cadence.due()) poll_command_file();
}

void look_for_stop() {
    if (++events_since_look >= events_between_looks) look_for_stop_now();
}

// Regular files only, opened without blocking: a master file that is a FIFO
// fails like a missing one instead of hanging the run.
bool read_whole_file(const std::string& path, Bytes& out) {
    return !nw::input::read_regular(path, out);
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}
int be16(const Bytes& b, std::size_t at) {
    return (b[at] << 8) | b[at + 1];
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

// The event bytes of every track chunk, in file order.  Chunk lengths are
// honoured: unknown chunks and bytes after a track's end are skipped; a chunk
// that claims more bytes than the file holds ends with the file.
std::vector<Span> track_chunks(const Bytes& b) {
    std::vector<Span> tracks;
    std::size_t at = 8 + std::size_t{be32(b, 4)};
    while (at + 8 <= b.size()) {
        const std::size_t begin = at + 8;
        const std::size_t end = begin + std::min<std::size_t>(be32(b, at + 4), b.size() - begin);
        if (std::memcmp(&b[at], "MTrk", 4) == 0) tracks.push_back({begin, end});
        at = end;
    }
    return tracks;
}

// A header the merge can read: "MThd", a header chunk of at least 6 bytes,
// format 0 or 1 (when asked), and a division in ticks per quarter note.
void check_header(const Bytes& b, bool check_format) {
    if (b.size() < 22) fail(2, 49);
    if (std::memcmp(b.data(), "MThd", 4) != 0 || be32(b, 4) < 6) fail(3, 55);
    if (check_format && be16(b, 8) > 1) fail(3, 56);
    const int division = be16(b, 12);
    if (division & 0x8000 || division == 0) fail(3, 57);
}

struct Event {
    std::size_t start = 0; // offset of the event's delta time
    std::int64_t time = 0;
    int status = 0; // channel status, 0xF0 / 0xF7, or 0xFF for a meta event
    int meta_type = 0;
    std::size_t data = 0; // offset of the data bytes
    std::uint32_t length = 0;
    bool end = false; // end of track
};

// Reads the events of one track.  A track that ends before its end-of-track
// event ends the run with a read failure, whatever its bytes say.
class EventReader {
  public:
    EventReader(const Bytes& bytes, Span track, bool meta_events, int read_detail)
        : b_(bytes), at_(track.begin), end_(track.end), meta_events_(meta_events), detail_(read_detail) {}

    const Event& event() const { return event_; }
    const Bytes& bytes() const { return b_; }
    void next() {
        for (;;) {
            read_one();
            if (event_.end || event_.status != 0xFF || meta_events_) return;
        }
    }

  private:
    std::uint8_t byte() {
        if (at_ >= end_) fail(2, detail_);
        return b_[at_++];
    }
    std::uint32_t varlen() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte();
            value = (value << 7) | (b & 0x7Fu);
            if (!(b & 0x80)) return value;
        }
        fail(2, detail_);
    }
    void skip(std::uint32_t length) {
        if (end_ - at_ < length) fail(2, detail_);
        at_ += length;
    }

    void read_one() {
        event_.start = at_;
        event_.time += varlen();
        int status = byte();
        if (status < 0x80) {
            // Running status: the last channel status stands for this event.
            if (running_ == 0) fail(2, detail_);
            status = running_;
            --at_;
        }
        event_.status = status;
        event_.meta_type = 0;
        if (status == 0xFF) {
            event_.meta_type = byte();
            if (event_.meta_type & 0x80) fail(2, detail_);
            event_.length = varlen();
        } else if (status == 0xF0 || status == 0xF7) {
            event_.length = varlen();
        } else if (status < 0xF0) {
            running_ = status;
            const int kind = status & 0xF0;
            event_.length = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        } else {
            fail(2, detail_); // a real-time or common status has no place in a file
        }
        event_.data = at_;
        skip(event_.length);
        if (status < 0xF0)
            for (std::uint32_t i = 0; i < event_.length; ++i)
                if (b_[event_.data + i] & 0x80) fail(2, detail_);
        event_.end = status == 0xFF && event_.meta_type == 0x2F;
    }

    const Bytes& b_;
    std::size_t at_;
    std::size_t end_;
    bool meta_events_;
    int detail_;
    int running_ = 0;
    Event event_;
};

// Output state of a merge: time and status of the last event written.
struct Written {
    std::int64_t time = 0;
    int status = -1;
};

// Where an encoded event goes: the open output file (through the writer,
// whose failures end the run) or a file image in memory.
struct FileSink {
    void byte(int value) { put_midi_byte(value); }
    void varlen(std::uint32_t value) { put_delta_time(value); }
    void bytes(const Bytes& b, std::size_t at, std::uint32_t length) {
        for (std::uint32_t i = 0; i < length; ++i)
            put_midi_byte(b[at + i]);
    }
};

struct MemorySink {
    Bytes& out;
    void byte(int value) { out.push_back(static_cast<std::uint8_t>(value)); }
    void varlen(std::uint32_t value) {
        encode_variable_length(value, [this](int b) { byte(b); });
    }
    void bytes(const Bytes& b, std::size_t at, std::uint32_t length) {
        out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                   b.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
};

template <typename Sink>
void put_event(Sink& sink, const EventReader& reader, std::int64_t time, Written& written) {
    const Event& e = reader.event();
    sink.varlen(static_cast<std::uint32_t>(std::clamp<std::int64_t>(time - written.time, 0, 0x0FFFFFFF)));
    if (e.status == 0xFF) {
        sink.byte(0xFF);
        sink.byte(e.meta_type);
        sink.varlen(e.length);
        written.status = e.meta_type;
    } else if (e.status == 0xF0 || e.status == 0xF7) {
        sink.byte(e.status);
        sink.varlen(e.length);
        written.status = e.status;
    } else {
        if (e.status != written.status) sink.byte(e.status);
        written.status = e.status;
    }
    sink.bytes(reader.bytes(), e.data, e.length);
    written.time = time;
}

// Merges the events of a and b into the output by time, b's times scaled by
// `scale`; at equal times a's events come first.  Stops before either end of
// track.
void merge_tracks(EventReader& a, EventReader& b, double scale) {
    FileSink output;
    Written written;
    a.next();
    b.next();
    for (;;) {
        const bool a_end = a.event().end;
        const bool b_end = b.event().end;
        if (a_end && b_end) break;
        const double b_time = double(b.event().time) * scale;
        if (!a_end && (b_end || b_time >= double(a.event().time))) {
            put_event(output, a, a.event().time, written);
            a.next();
        } else {
            put_event(output, b, static_cast<std::int64_t>(b_time), written);
            b.next();
        }
        look_for_stop();
    }
}

// Opens an output and writes its first 22 bytes: a header of one track with
// the source's division (and its format, unless one_track asks for format 0),
// and the track chunk's header.  The output holds one track whatever the
// source's header declares.
void start_output(const std::string& path, int create_detail, const Bytes& header_source, bool one_track) {
    if (!create_midi_output(path)) fail(3, create_detail);
    for (char c : {'M', 'T', 'h', 'd'})
        put_midi_byte(c);
    for (int byte : {0, 0, 0, 6})
        put_midi_byte(byte);
    put_midi_byte(one_track ? 0 : header_source[8]);
    put_midi_byte(one_track ? 0 : header_source[9]);
    put_midi_byte(0);
    put_midi_byte(1);
    put_midi_byte(header_source[12]);
    put_midi_byte(header_source[13]);
    for (char c : {'M', 'T', 'r', 'k'})
        put_midi_byte(c);
    for (int i = 0; i < 4; ++i)
        put_midi_byte(0);
    begin_midi_output();
}

// Ends the track, writes its length at offset 18 and puts the file in place.
void finish_output() {
    for (int byte : {0x00, 0xFF, 0x2F, 0x00})
        put_midi_byte(byte);
    const auto length = static_cast<std::uint32_t>(event_bytes);
    if (fseeko(midi_file, 18, SEEK_SET) != 0) fail(5, 22);
    for (int shift : {24, 16, 8, 0})
        put_midi_byte(static_cast<int>((length >> shift) & 0xFF));
    commit_midi_output();
}

Bytes read_input(const std::string& path, int open_detail) {
    Bytes b;
    if (!read_whole_file(path, b)) fail(3, open_detail);
    return b;
}

} // namespace

bool merge_under_way() {
    return merging;
}

Bytes flatten_tracks(const Bytes& source, int n) {
    if (source.size() < 22) fail(2, 52);
    const std::vector<Span> tracks = track_chunks(source);
    if (n < 1 || static_cast<int>(tracks.size()) < n) fail(2, 52);

    Bytes folded;
    folded.reserve(source.size() + 26);
    for (int byte : {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1}) // "MThd", format 0, one track
        folded.push_back(static_cast<std::uint8_t>(byte));
    folded.push_back(source[12]);
    folded.push_back(source[13]);
    for (int byte : {0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 0}) // "MTrk", its length comes last
        folded.push_back(static_cast<std::uint8_t>(byte));

    // One reader per track; the queue holds each unfinished track's next
    // event by (time, track), so the earliest event goes next and at equal
    // times the earlier track's.  Each event is read and written once.
    std::vector<EventReader> readers;
    readers.reserve(static_cast<std::size_t>(n));
    using Next = std::pair<std::int64_t, int>;
    std::priority_queue<Next, std::vector<Next>, std::greater<>> queue;
    for (int k = 0; k < n; ++k) {
        readers.emplace_back(source, tracks[static_cast<std::size_t>(k)], true, 52);
        readers.back().next();
        if (!readers.back().event().end) queue.emplace(readers.back().event().time, k);
        look_for_stop();
    }
    MemorySink sink{folded};
    Written written;
    while (!queue.empty()) {
        const int k = queue.top().second;
        queue.pop();
        EventReader& reader = readers[static_cast<std::size_t>(k)];
        put_event(sink, reader, reader.event().time, written);
        reader.next();
        if (!reader.event().end) queue.emplace(reader.event().time, k);
        look_for_stop();
    }
    for (int byte : {0x00, 0xFF, 0x2F, 0x00})
        sink.byte(byte);
    const auto length = static_cast<std::uint32_t>(folded.size() - 22);
    for (int i = 0; i < 4; ++i)
        folded[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return folded;
}

void merge_midi_files(const std::string& a_path, const std::string& b_path, const std::string& output_path) {
    const MergeUnderWay under_way;
    look_for_stop_now();
    Bytes a = read_input(a_path, 46);
    check_header(a, true);
    const int track_count = be16(a, 10);
    if (track_count > 1) {
        // Folded in memory: no copy of the master goes to the temporary folder.
        a = flatten_tracks(a, track_count);
        check_header(a, true);
    }
    const std::vector<Span> a_tracks = track_chunks(a);
    if (a_tracks.empty()) fail(2, 49);

    const Bytes b = read_input(b_path, 47);
    check_header(b, false);
    const std::vector<Span> b_tracks = track_chunks(b);
    if (b_tracks.empty()) fail(2, 49);

    start_output(output_path, 48, a, false);
    EventReader reader_a(a, a_tracks[0], true, 49);
    EventReader reader_b(b, b_tracks[0], false, 49);
    merge_tracks(reader_a, reader_b, double(be16(a, 12)) / double(be16(b, 12)));
    look_for_stop_now();
    finish_output();
}

void remove_temporary_midi_files() {
    close_midi_output();
    for (int n = 1; n <= 3; ++n)
        std::remove(pass_file_name(n).c_str());
}

} // namespace nw::engine
