#include "status_line.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace nw::bridge {

namespace {

// The blanks that a scanf conversion skips in the C locale.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One field at a time, like the successive conversions of a scanf format:
// each skips leading blanks, and the first failure stops the reading.
class FieldReader {
  public:
    explicit FieldReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    template <typename Number> bool number(Number& out) {
        skip_blanks();
        Number value{};
        // from_chars never looks at the locale, whatever the front end has set.
        const auto [next, error] = std::from_chars(at_, end_, value);
        if (error != std::errc() || next == at_) return false;
        at_ = next;
        out = value;
        return true;
    }

    bool word(char* out, std::size_t capacity) {
        skip_blanks();
        std::size_t length = 0;
        while (at_ != end_ && !is_blank(*at_) && length + 1 < capacity)
            out[length++] = *at_++;
        if (length == 0) return false;
        std::memset(out + length, 0, capacity - length);
        return true;
    }

  private:
    void skip_blanks() {
        while (at_ != end_ && is_blank(*at_))
            ++at_;
    }
    const char* at_;
    const char* end_;
};

} // namespace

int read_status_line(std::string_view line, StatusRecord& record) {
    FieldReader fields(line);
    const bool complete =
        fields.number(record.progress) && fields.number(record.lowest_note) &&
        fields.number(record.highest_note) && fields.number(record.key_signature) &&
        fields.number(record.mode) && fields.number(record.tempo) && fields.number(record.resolution) &&
        fields.number(record.first_beat_time) && fields.number(record.chord_resolution) &&
        fields.number(record.time_signature_numerator) && fields.number(record.current_note) &&
        fields.number(record.fine_pitch) && fields.number(record.reference_pitch) &&
        fields.word(record.chord_name, sizeof record.chord_name);
    return complete ? NW_BRIDGE_OK : NW_BRIDGE_NO_STATUS;
}

StatusRecord start_status() {
    StatusRecord record{};
    record.progress = 0.0f;
    record.lowest_note = 128;
    record.highest_note = -1;
    record.key_signature = 8;
    record.mode = 0;
    record.tempo = 120.0f;
    record.resolution = -1.0f;
    record.first_beat_time = 0.0f;
    record.fine_pitch = 64.0f;
    record.reference_pitch = 440.0f;
    std::memcpy(record.chord_name, "N/C", 4);
    return record;
}

bool is_end_of_run(float progress) {
    return progress < 0.0f || (std::isfinite(progress) && std::trunc(progress) == 100000.0f);
}

} // namespace nw::bridge
