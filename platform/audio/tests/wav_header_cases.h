// The WAV headers that writers leave around the same samples (streaming and
// interrupted writers, odd chunk sizes, chunks before and after the data):
// every reader of WAV headers must find in each the samples of the file with
// the correct header.  The engine's, the player's and the project editor's
// tests all run this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nw::wavcases {

using Bytes = std::vector<unsigned char>;

struct HeaderCase {
    const char* what;
    Bytes before;                           // chunks between "fmt " and "data"
    Bytes after;                            // chunks after the data
    std::optional<std::uint32_t> riff_size; // the file's own when not given
    std::optional<std::uint32_t> data_size; // the samples' own when not given
    bool odd = false;                       // a byte after the samples, then the pad byte
    // The "data" chunk lies beyond the first 4132 bytes, which the engine and
    // the project editor scan for it: they refuse the file, a player reads it.
    bool beyond_scan = false;
};

inline void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline Bytes chunk(const char* tag, const std::string& body) {
    Bytes out(tag, tag + 4);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) out.push_back(0); // the pad byte
    return out;
}

inline Bytes cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The cases for `sample_bytes` bytes of samples.
inline std::vector<HeaderCase> header_cases(std::size_t sample_bytes) {
    // An odd-sized LIST whose text holds the word "data".
    const Bytes info = chunk("LIST", std::string("INFOICMT\x0b\0\0\0stream data", 23));
    const Bytes fact = chunk("fact", std::string("\x10\x27\0\0", 4));
    const Bytes tags = chunk("LIST", "INFOISFT" + std::string(3000, 't'));
    const auto past_the_end = static_cast<std::uint32_t>(sample_bytes + 1000000);
    return {
        {"correct header", {}, {}, {}, {}},
        {"RIFF size 0", {}, {}, 0u, {}},
        {"RIFF size ending inside the header", {}, {}, 28u, {}},
        {"RIFF size 0xFFFFFFFF", {}, {}, 0xFFFFFFFFu, {}},
        {"data size 0xFFFFFFFF", {}, {}, {}, 0xFFFFFFFFu},
        {"data size 0 with the samples after it", {}, {}, {}, 0u},
        {"RIFF and data sizes 0, as a writer to a pipe leaves them", {}, {}, 0u, 0u},
        {"data size past the end of the file", {}, {}, {}, past_the_end},
        {"odd data size, its pad byte and a LIST after", {}, tags, {}, {}, true},
        {"odd-sized LIST holding the word data before the data", info, {}, {}, {}},
        {"fact before the data", fact, {}, {}, {}},
        {"LIST after the data", {}, tags, {}, {}},
        {"LIST and fact before, LIST after, RIFF size 0", cat(info, fact), tags, 0u, {}},
        {"LIST after the data, RIFF size past the file", {}, tags, 0x7FFFFFF0u, {}},
        {"data beyond the scanned bytes", chunk("JUNK", std::string(5000, '\0')), {}, {}, {}, false, true},
    };
}

// Offset of the "data" tag in the file of the case.
inline std::size_t data_tag_offset(const HeaderCase& c, const Bytes& fmt_body) {
    return 12 + 8 + fmt_body.size() + c.before.size();
}

// The whole file of the case: RIFF header, "fmt " chunk, the chunks before,
// the "data" chunk with the samples, the chunks after.
inline Bytes wav_file(const HeaderCase& c, const Bytes& fmt_body, const Bytes& samples) {
    Bytes out{'R', 'I', 'F', 'F'};
    put32(out, 0);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, static_cast<std::uint32_t>(fmt_body.size()));
    out.insert(out.end(), fmt_body.begin(), fmt_body.end());
    out.insert(out.end(), c.before.begin(), c.before.end());
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, c.data_size.value_or(static_cast<std::uint32_t>(samples.size() + (c.odd ? 1 : 0))));
    out.insert(out.end(), samples.begin(), samples.end());
    if (c.odd) out.insert(out.end(), {0x55, 0});
    out.insert(out.end(), c.after.begin(), c.after.end());
    const std::uint32_t riff = c.riff_size.value_or(static_cast<std::uint32_t>(out.size() - 8));
    for (int i = 0; i < 4; ++i)
        out[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(riff >> (8 * i));
    return out;
}

} // namespace nw::wavcases
