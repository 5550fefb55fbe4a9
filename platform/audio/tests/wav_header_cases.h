// The WAV headers that writers leave around the same samples (streaming and
// interrupted writers, odd chunk sizes, chunks before and after the data,
// long metadata before the audio, extensible formats): every reader of WAV
// headers must find in each the samples of the file with the correct header.
// The engine's, the player's and the project editor's tests all run these
// tables.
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
    // More chunks before the data than a walk follows, and the "data" tag
    // beyond the first 4132 bytes, where the engine and the project editor
    // search byte by byte: they refuse the file (the engine as 4.18), a
    // player, whose search covers the whole file, reads it; none hangs.
    bool refused = false;
    Bytes ahead = {}; // chunks between the RIFF header and "fmt "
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

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `count` empty chunks of the tag.
inline Bytes empty_chunks(const char* tag, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i)
        out = cat(out, chunk(tag, ""));
    return out;
}

// A broadcast recorder's metadata: a bext chunk (description, originator,
// dates, time reference, version, UMID, loudness, reserved, then a coding
// history), an iXML chunk and JUNK padding.
inline Bytes broadcast_chunks() {
    std::string bext(602, '\0');
    bext.replace(0, 19, "Take 12, scene data");
    bext.replace(256, 11, "FieldRec 64");
    bext.replace(320, 10, "2026-12-18");
    bext += "A=PCM,F=44100,W=16,M=mono,T=FieldRec\r\n";
    std::string ixml =
        "<?xml version=\"1.0\"?><BWFXML><IXML_VERSION>2.10</IXML_VERSION><PROJECT>data</PROJECT>";
    while (ixml.size() < 2900)
        ixml += "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>Boom</NAME></TRACK>";
    ixml += "</BWFXML>";
    return cat(cat(chunk("bext", bext), chunk("iXML", ixml)), chunk("JUNK", std::string(1001, '\0')));
}

// The cases for `sample_bytes` bytes of samples.
inline std::vector<HeaderCase> header_cases(std::size_t sample_bytes) {
    // An odd-sized LIST whose text holds the word "data".
    const Bytes info = chunk("LIST", std::string("INFOICMT\x0b\0\0\0stream data", 23));
    const Bytes fact = chunk("fact", std::string("\x10\x27\0\0", 4));
    const Bytes tags = chunk("LIST", "INFOISFT" + std::string(3000, 't'));
    const auto past_the_end = static_cast<std::uint32_t>(sample_bytes + 1000000);
    // 5 KB of tags whose text holds the tags "fmt " and "data".
    std::string comment = "INFOICMT";
    while (comment.size() < 5000)
        comment += "recorded to data, fmt is 24-bit; ";
    const Bytes long_tags = chunk("LIST", comment);
    // Chunks of 36 bytes, 8 KB of them.
    Bytes small;
    for (int i = 0; i < 230; ++i)
        small = cat(small, chunk("smpl", std::string(28, static_cast<char>('a' + i % 26))));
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
        {"data beyond the first 4132 bytes", chunk("JUNK", std::string(5000, '\0')), {}, {}, {}},
        {"LIST of 5 KB before the data", long_tags, {}, {}, {}},
        {"230 small chunks before the data", small, {}, {}, {}},
        {"bext, iXML and JUNK before the data", broadcast_chunks(), {}, {}, {}},
        {"bext, iXML and JUNK before the format, LIST after the data, RIFF size 0",
         {},
         tags,
         0u,
         {},
         false,
         false,
         broadcast_chunks()},
        {"data beyond 64 KB", chunk("JUNK", std::string(70000, '\0')), {}, {}, {}},
        {"1025 empty chunks before the data, more than a walk follows",
         empty_chunks("JUNK", 1025),
         {},
         {},
         {},
         false,
         true},
    };
}

// Offset of the "data" tag in the file of the case.
inline std::size_t data_tag_offset(const HeaderCase& c, const Bytes& fmt_body) {
    return 12 + c.ahead.size() + 8 + fmt_body.size() + c.before.size();
}

// The whole file of the case: RIFF header, the chunks ahead, "fmt " chunk, the chunks before,
// the "data" chunk with the samples, the chunks after.
inline Bytes wav_file(const HeaderCase& c, const Bytes& fmt_body, const Bytes& samples) {
    Bytes out{'R', 'I', 'F', 'F'};
    put32(out, 0);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), c.ahead.begin(), c.ahead.end());
    out.insert(out.end(), {'f', 'm', 't', ' '});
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

// The body of a PCM format chunk (format tag 1).
inline Bytes pcm_format(int channels, std::uint32_t rate, int bits) {
    Bytes out;
    const auto put16 = [&](std::uint32_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    const auto block = static_cast<std::uint32_t>(channels * bits / 8);
    put16(1);
    put16(static_cast<std::uint32_t>(channels));
    put32(out, rate);
    put32(out, rate * block);
    put16(block);
    put16(static_cast<std::uint32_t>(bits));
    return out;
}

// An extensible format (tag 0xFFFE) as ffmpeg and sox write it: the PCM
// fields, the extension size, the valid bits, the speaker mask and the
// sub-format GUID (its first two bytes the sub-format's tag, then
// 0000-0010-8000-00aa00389b71), the body cut or padded to `body_size`.
inline Bytes extensible_format(int channels, std::uint32_t rate, int bits, std::uint16_t sub_tag,
                               std::uint16_t extension_size, std::size_t body_size) {
    Bytes out = pcm_format(channels, rate, bits);
    out[0] = 0xFE;
    out[1] = 0xFF;
    Bytes extension(8, 0);
    extension[0] = static_cast<unsigned char>(extension_size);
    extension[1] = static_cast<unsigned char>(extension_size >> 8);
    extension[2] = static_cast<unsigned char>(bits); // valid bits
    extension[4] = channels == 1 ? 0x04 : 0x03;      // speakers: centre, or left and right
    extension.push_back(static_cast<unsigned char>(sub_tag));
    extension.push_back(static_cast<unsigned char>(sub_tag >> 8));
    const Bytes guid_rest = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    extension = cat(extension, guid_rest);
    out = cat(out, extension);
    out.resize(body_size, 0);
    return out;
}

struct FormatCase {
    const char* what;
    int channels, bits;
    Bytes body;       // the format chunk's body
    bool pcm = false; // read as the same samples with format tag 1; else refused as not PCM
};

// Extensible formats for `rate`: PCM of every size and channel count is
// read as format tag 1; other sub-formats and cut extensions are refused.
inline std::vector<FormatCase> extensible_cases(std::uint32_t rate) {
    std::vector<FormatCase> cases;
    const char* pcm_names[] = {"extensible PCM 16-bit mono", "extensible PCM 16-bit stereo",
                               "extensible PCM 24-bit mono", "extensible PCM 24-bit stereo",
                               "extensible PCM 32-bit mono", "extensible PCM 32-bit stereo"};
    int i = 0;
    for (int bits : {16, 24, 32})
        for (int channels : {1, 2})
            cases.push_back(
                {pcm_names[i++], channels, bits, extensible_format(channels, rate, bits, 1, 22, 40), true});
    cases.push_back({"extensible float, 32-bit", 1, 32, extensible_format(1, rate, 32, 3, 22, 40)});
    cases.push_back({"extensible A-law, 8-bit", 1, 8, extensible_format(1, rate, 8, 6, 22, 40)});
    cases.push_back(
        {"extensible without its extension (size 18)", 1, 16, extensible_format(1, rate, 16, 1, 0, 18)});
    cases.push_back(
        {"extensible cut inside the sub-format (size 30)", 1, 16, extensible_format(1, rate, 16, 1, 22, 30)});
    cases.push_back({"extensible with extension size 0", 1, 16, extensible_format(1, rate, 16, 1, 0, 40)});
    return cases;
}

} // namespace nw::wavcases
