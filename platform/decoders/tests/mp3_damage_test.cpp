// The MP3 decoder program on files damaged the way downloads and old disks
// damage them: bytes overwritten in the middle, at the start or in several
// places, a file cut short, a tail that cannot be read, and a file of garbage;
// and on files with the tags that players write at a file's end. The tune is
// encoded in the test, each copy is decoded by mp3towav, and the engine
// converts the result: the notes must be the intact file's, less those under
// the damage. Where nothing after the damage can be read, the decode fails.
// Zero bytes and tags around the audio leave the WAV the intact file's byte
// for byte, and random bytes inside the file add nothing to it.
#include "engine_runner.h"
#include "midi_reader.h"
#include "request_writer.h"
#include "test_audio.h"
#include "wav_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = nw::testsupport;

constexpr int kRate = 44100;
constexpr int kBitRate = 128000;
constexpr double kNoteSeconds = 0.6;
constexpr double kFrameSeconds = 1152.0 / kRate;                // one MPEG-1 layer III frame
constexpr double kBytesPerSecond = kBitRate / 8.0;              // of the encoded stream
constexpr double kFrameBytes = kBytesPerSecond * kFrameSeconds; // about 418
const std::vector<int> kTune = {60, 64, 67, 72, 69, 65, 62, 59, 57, 60, 64, 67, 71, 72, 76, 74};

using Bytes = std::vector<std::uint8_t>;

// Sixteen decaying notes with harmonics, one after the other: 9.6 seconds.
ts::Signal tune() {
    ts::Signal signal;
    for (const int key : kTune)
        signal = ts::concat(signal, ts::instrument_tone({key}, kNoteSeconds, 0.01, kRate));
    return signal;
}

// Encodes a stereo MP3 file with LAME as ffmpeg writes one: an ID3 tag, an
// Info frame with the length, then constant bit rate frames.
bool write_mp3(const std::string& path, const ts::Signal& signal, int rate = kRate, int channels = 2) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) return false;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp3", path.c_str()) < 0) return false;
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = encoder && frame && packet;
    AVStream* stream = nullptr;
    if (ok) {
        encoder->sample_rate = rate;
        encoder->bit_rate = kBitRate;
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&encoder->ch_layout, channels);
        encoder->time_base = {1, rate};
        ok = avcodec_open2(encoder, codec, nullptr) >= 0 && (stream = avformat_new_stream(format, nullptr));
    }
    if (ok) {
        ok = avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
        stream->time_base = {1, rate};
        ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(format, nullptr) >= 0;
    }
    auto drain = [&] {
        while (ok && avcodec_receive_packet(encoder, packet) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = 0;
            ok = av_interleaved_write_frame(format, packet) >= 0;
        }
    };
    for (std::size_t at = 0; ok && at < signal.size();) {
        const int count = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(encoder->frame_size), signal.size() - at));
        frame->nb_samples = count;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = rate;
        ok = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) >= 0 &&
             av_frame_get_buffer(frame, 0) >= 0;
        for (int channel = 0; ok && channel < channels; ++channel) {
            auto* samples = reinterpret_cast<float*>(frame->data[channel]);
            for (int i = 0; i < count; ++i)
                samples[i] = static_cast<float>(signal[at + static_cast<std::size_t>(i)]);
        }
        frame->pts = static_cast<std::int64_t>(at);
        ok = ok && avcodec_send_frame(encoder, frame) >= 0;
        drain();
        av_frame_unref(frame);
        at += static_cast<std::size_t>(count);
    }
    ok = ok && avcodec_send_frame(encoder, nullptr) >= 0;
    drain();
    ok = ok && av_write_trailer(format) >= 0;
    if (format->pb) avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
    return ok;
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The same bytes every run: damage must not depend on chance.
void overwrite(Bytes& bytes, std::size_t at, std::size_t count, std::uint32_t seed) {
    for (std::size_t i = at; i < std::min(bytes.size(), at + count); ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = static_cast<std::uint8_t>(seed >> 24);
    }
}

struct Decoded {
    int exit_code = -1;
    std::string status;
    std::optional<double> seconds; // when a WAV file was left
};

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Runs mp3towav; checks that a WAV it leaves is whole: 16-bit in the layout
// expected, with sizes in its header that match the data.
Decoded decode(const std::string& mp3, const std::string& wav, int rate = kRate, int channels = 2) {
    const std::string status_path = wav + ".status";
    Decoded d;
    fs::remove(wav);
    d.exit_code = nw::decoders::testaudio::run_program(
        {nw::decoders::testaudio::mp3towav_path(), mp3, wav, status_path});
    std::ifstream in(status_path);
    std::getline(in, d.status);
    if (!fs::exists(wav)) return d;
    const Bytes b = read_bytes(wav);
    if (b.size() < 44) {
        ADD_FAILURE() << "a WAV file of " << b.size() << " bytes";
        return d;
    }
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(le32(b, 40), b.size() - 44);
    EXPECT_EQ(le32(b, 24), std::uint32_t(rate));
    EXPECT_EQ(b[22], channels);
    EXPECT_EQ(b[34], 16);
    d.seconds = static_cast<double>(b.size() - 44) / 2.0 / channels / rate;
    return d;
}

struct Note {
    int key;
    double at; // seconds
};

// The engine's notes for a WAV file, at the request's fixed tempo of 120.
std::vector<Note> notes_of(const ts::TempFolder& folder, const std::string& wav) {
    const std::string midi = folder.file("notes.mid");
    const std::string request = folder.file("request.npr");
    fs::remove(midi);
    ts::RequestWriter::basic(wav, midi).write(request);
    const ts::EngineRun run = ts::run_engine(folder, request);
    ts::StatusFields fields;
    EXPECT_TRUE(ts::parse_status_line(run.status_line, fields) && fields.progress == 100000.0)
        << run.status_line;
    const ts::MidiParse parsed = ts::read_midi_file(midi);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    std::vector<Note> notes;
    if (!parsed.ok) return notes;
    for (const auto& track : parsed.file.tracks)
        for (const ts::NoteEvent& e : ts::note_events(track))
            if (e.on) notes.push_back({e.note, e.tick * 0.5 / parsed.file.division});
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.at < b.at; });
    return notes;
}

std::string describe(const std::vector<Note>& notes) {
    std::string text;
    for (const Note& n : notes)
        text += " " + std::to_string(n.key) + "@" + std::to_string(n.at).substr(0, 4);
    return text;
}

// A stretch of the intact audio that the damage takes away.
struct Loss {
    double from;    // seconds into the intact audio
    double seconds; // how much of it is gone
};

struct Case {
    const char* name;
    // Damages the intact file's bytes; gives the stretches of audio it takes away.
    std::vector<Loss> (*damage)(Bytes&);
    bool done; // DONE with a WAV; otherwise an error and no WAV
    // For an error after audio was read: the "M:SS" that the message gives
    // as the end of what could be read.
    const char* nothing_after;
};

// Bytes before the first frame of audio: the ID3 tag and the Info frame.
std::size_t audio_start = 0;

// Where a byte of the file sits in the audio: the stream runs at its bit rate.
double time_at(std::size_t byte) {
    return static_cast<double>(std::max(byte, audio_start) - audio_start) / kBytesPerSecond;
}

// The size of an ID3v2 tag at the start of a file, and then of one frame.
std::size_t header_bytes(const Bytes& b) {
    std::size_t tag = 0;
    if (b.size() > 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
        tag = 10 + (std::size_t(b[6]) << 21 | std::size_t(b[7]) << 14 | std::size_t(b[8]) << 7 | b[9]);
    return tag + static_cast<std::size_t>(kFrameBytes);
}

std::vector<Loss> overwrite_spots(Bytes& bytes, std::vector<double> fractions, std::size_t count) {
    std::vector<Loss> losses;
    for (const double fraction : fractions) {
        const auto at = static_cast<std::size_t>(fraction * static_cast<double>(bytes.size()));
        overwrite(bytes, at, count, static_cast<std::uint32_t>(at));
        losses.push_back({time_at(at), time_at(at + count) - time_at(at)});
    }
    return losses;
}

void append(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

void put_le32(Bytes& b, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(Bytes& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
}

Bytes id3v1_tag() {
    Bytes tag(128, 0);
    const std::string start = "TAGA damaged tune";
    std::copy(start.begin(), start.end(), tag.begin());
    tag[127] = 255; // no genre
    return tag;
}

// An APEv2 header or footer: its size counts the items and the footer.
Bytes ape_frame(std::uint32_t size, std::uint32_t items, std::uint32_t flags) {
    Bytes b;
    put_text(b, "APETAGEX");
    put_le32(b, 2000);
    put_le32(b, size);
    put_le32(b, items);
    put_le32(b, flags);
    b.resize(32, 0);
    return b;
}

constexpr std::uint32_t kApeHasHeader = 1u << 31;
constexpr std::uint32_t kApeIsHeader = 1u << 29;

// An APEv2 tag with a title and 20 kB of cover art: more than the decoder's
// allowance for unread bytes, so the tag must be known to be one.
Bytes ape_tag(bool with_header) {
    Bytes items;
    auto item = [&](const std::string& key, const Bytes& value, std::uint32_t flags) {
        put_le32(items, static_cast<std::uint32_t>(value.size()));
        put_le32(items, flags);
        put_text(items, key);
        items.push_back(0);
        append(items, value);
    };
    item("Title", Bytes{'T', 'u', 'n', 'e'}, 0);
    Bytes art(20000);
    const std::string name = "cover.jpg";
    std::copy(name.begin(), name.end(), art.begin());
    overwrite(art, name.size() + 1, art.size(), 5);
    item("Cover Art (Front)", art, 1u << 1); // binary
    const auto size = static_cast<std::uint32_t>(items.size() + 32);
    const std::uint32_t flags = with_header ? kApeHasHeader : 0;
    Bytes tag = with_header ? ape_frame(size, 2, flags | kApeIsHeader) : Bytes{};
    append(tag, items);
    append(tag, ape_frame(size, 2, flags));
    return tag;
}

// A Lyrics3v2 block holding 20 kB of lyrics; it stands before an ID3v1 tag.
Bytes lyrics3v2_block() {
    std::string lyrics;
    while (lyrics.size() < 20000)
        lyrics += "[00:0" + std::to_string(lyrics.size() % 10) + ".00]la la la, a damaged tune\r\n";
    auto digits = [](std::size_t value, int width) {
        std::string text = std::to_string(value);
        return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
    };
    std::string block = "LYRICSBEGIN";
    block += "IND" + digits(2, 5) + "10";
    block += "LYR" + digits(lyrics.size(), 5) + lyrics;
    block += digits(block.size(), 6) + "LYRICS200";
    return Bytes(block.begin(), block.end());
}

// Overwrites the file's last `count` bytes with garbage.
std::vector<Loss> garbage_at_the_end(Bytes& b, std::size_t count) {
    const std::size_t at = b.size() - count;
    overwrite(b, at, count, 13);
    return {{time_at(at), 100.0}};
}

const Case kCases[] = {
    {"4000 bytes overwritten at a third", [](Bytes& b) { return overwrite_spots(b, {1.0 / 3}, 4000); }, true,
     nullptr},
    {"4000 bytes overwritten at the start", [](Bytes& b) { return overwrite_spots(b, {0.0}, 4000); }, true,
     nullptr},
    {"1500 bytes overwritten at three places",
     [](Bytes& b) {
         return overwrite_spots(b, {0.2, 0.5, 0.8}, 1500);
     },
     true, nullptr},
    {"zeros over 4000 bytes at a third",
     [](Bytes& b) {
         const std::size_t at = b.size() / 3;
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
                   b.begin() + static_cast<std::ptrdiff_t>(at + 4000), 0);
         return std::vector<Loss>{{time_at(at), time_at(at + 4000) - time_at(at)}};
     },
     true, nullptr},
    {"cut short at two thirds",
     [](Bytes& b) {
         const std::size_t keep = b.size() * 2 / 3;
         const double end = time_at(keep);
         b.resize(keep);
         return std::vector<Loss>{{end, 100.0}};
     },
     true, nullptr},
    {"cut short inside its last frame",
     [](Bytes& b) {
         b.resize(b.size() - 200);
         return std::vector<Loss>{{time_at(b.size()), 100.0}};
     },
     true, nullptr},
    {"garbage over the last 3000 bytes", [](Bytes& b) { return garbage_at_the_end(b, 3000); }, true, nullptr},
    {"garbage over the last 8000 bytes", [](Bytes& b) { return garbage_at_the_end(b, 8000); }, false, "0:09"},
    {"garbage from a third to the end",
     [](Bytes& b) {
         const std::size_t at = b.size() / 3;
         overwrite(b, at, b.size() - at, 11);
         return std::vector<Loss>{{time_at(at), 100.0}};
     },
     false, "0:03"},
    {"garbage from a third to the end, then an APEv2 and an ID3v1 tag",
     [](Bytes& b) {
         const std::size_t at = b.size() / 3;
         overwrite(b, at, b.size() - at, 11);
         append(b, ape_tag(true));
         append(b, id3v1_tag());
         return std::vector<Loss>{{time_at(at), 100.0}};
     },
     false, "0:03"},
    {"an ID3v1 tag at the end",
     [](Bytes& b) {
         append(b, id3v1_tag());
         return std::vector<Loss>{};
     },
     true, nullptr},
    {"an APEv2 tag with a header before an ID3v1 tag",
     [](Bytes& b) {
         append(b, ape_tag(true));
         append(b, id3v1_tag());
         return std::vector<Loss>{};
     },
     true, nullptr},
    {"an APEv2 tag without a header before an ID3v1 tag",
     [](Bytes& b) {
         append(b, ape_tag(false));
         append(b, id3v1_tag());
         return std::vector<Loss>{};
     },
     true, nullptr},
    {"an APEv2 tag at the end",
     [](Bytes& b) {
         append(b, ape_tag(true));
         return std::vector<Loss>{};
     },
     true, nullptr},
    {"a Lyrics3v2 block before an ID3v1 tag",
     [](Bytes& b) {
         append(b, lyrics3v2_block());
         append(b, id3v1_tag());
         return std::vector<Loss>{};
     },
     true, nullptr},
    {"an APEv2 tag and a Lyrics3v2 block before an ID3v1 tag",
     [](Bytes& b) {
         append(b, ape_tag(false));
         append(b, lyrics3v2_block());
         append(b, id3v1_tag());
         return std::vector<Loss>{};
     },
     true, nullptr},
    {"an APEv2 footer whose size reaches past the file's start",
     [](Bytes& b) {
         append(b, ape_frame(0xFFFFFFFFu, 1, kApeHasHeader));
         append(b, id3v1_tag());
         return std::vector<Loss>{};
     },
     true, nullptr},
    {"garbage throughout",
     [](Bytes& b) {
         overwrite(b, 0, b.size(), 7);
         return std::vector<Loss>{};
     },
     false, nullptr},
    {"frame headers throughout and nothing else",
     [](Bytes& b) {
         for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
             b[i] = 0xFF;
             b[i + 1] = 0xFB;
             b[i + 2] = 0x90;
             b[i + 3] = 0x64;
         }
         return std::vector<Loss>{};
     },
     false, nullptr},
};

TEST(DamagedMp3, TheDecodeGoesOnPastDamageAndTheNotesAreTheIntactFilesLessThoseUnderIt) {
    ts::TempFolder folder;
    const std::string intact_mp3 = folder.file("intact.mp3");
    ASSERT_TRUE(write_mp3(intact_mp3, tune())) << "this FFmpeg has no LAME encoder";
    const std::string intact_wav = folder.file("intact.wav");
    const Decoded intact = decode(intact_mp3, intact_wav);
    ASSERT_EQ(intact.status, "DONE");
    ASSERT_TRUE(intact.seconds.has_value());
    EXPECT_NEAR(*intact.seconds, kNoteSeconds * static_cast<double>(kTune.size()), 0.05);
    const std::vector<Note> intact_notes = notes_of(folder, intact_wav);
    // The tune comes through the encoder: a sanity check of the reference.
    ASSERT_GE(intact_notes.size(), kTune.size() - 2) << describe(intact_notes);

    const Bytes original = read_bytes(intact_mp3);
    audio_start = header_bytes(original);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = original;
        const std::vector<Loss> losses = c.damage(bytes);
        const std::string mp3 = folder.file("damaged.mp3");
        ts::write_bytes(mp3, bytes);
        const std::string wav = folder.file("damaged.wav");
        const Decoded d = decode(mp3, wav);

        if (!c.done) {
            EXPECT_EQ(d.exit_code, 1);
            EXPECT_EQ(d.status.rfind("ERROR: ", 0), 0u) << d.status;
            EXPECT_GT(d.status.size(), 12u) << "a reason follows";
            if (c.nothing_after) {
                EXPECT_EQ(d.status, "ERROR: The MP3 file is damaged: nothing after " +
                                        std::string(c.nothing_after) + " could be read.");
            }
            EXPECT_FALSE(d.seconds.has_value()) << "no WAV file is left";
            continue;
        }
        EXPECT_EQ(d.exit_code, 0);
        EXPECT_EQ(d.status, "DONE");
        if (!d.seconds) {
            ADD_FAILURE() << "no WAV file";
            continue;
        }
        // What is lost is the damaged bytes' worth of audio, give or take a
        // few frames at each damaged spot; with tags only, the whole audio.
        double lost = 0;
        for (const Loss& l : losses)
            lost += std::min(l.seconds, *intact.seconds - l.from);
        EXPECT_NEAR(*d.seconds, *intact.seconds - lost,
                    4 * kFrameSeconds * static_cast<double>(losses.size()));

        // Every note that starts clear of the damage is heard, moved earlier
        // by the audio lost before it; besides the notes around the damage,
        // which may be cut or split, there is no more than one stray note at
        // each damaged spot.
        const std::vector<Note> notes = notes_of(folder, wav);
        std::size_t expected = 0;
        std::size_t near_damage = 0;
        std::vector<Note> missing;
        for (const Note& n : intact_notes) {
            double shift = 0;
            bool clear = true;
            for (const Loss& l : losses) {
                if (n.at > l.from - kNoteSeconds - 0.1 && n.at < l.from + l.seconds + 0.1) clear = false;
                if (l.from < n.at) shift += l.seconds;
            }
            if (!clear) {
                ++near_damage;
                continue;
            }
            ++expected;
            const bool heard = std::any_of(notes.begin(), notes.end(), [&](const Note& m) {
                return m.key == n.key && std::abs(m.at - (n.at - shift)) <= 0.3;
            });
            if (!heard) missing.push_back(n);
        }
        EXPECT_TRUE(missing.empty()) << "not heard:" << describe(missing)
                                     << "\n intact:" << describe(intact_notes)
                                     << "\n damaged:" << describe(notes);
        EXPECT_GE(expected, intact_notes.size() / 4) << "the case leaves notes to compare";
        EXPECT_LE(notes.size(), expected + near_damage + losses.size())
            << "intact:" << describe(intact_notes) << "\n damaged:" << describe(notes);
    }
}

// Two streams in different layouts joined into one file, as a careless
// joiner makes them: the WAV keeps the first stream's layout and holds both.
TEST(DamagedMp3, AFileThatChangesItsLayoutMidwayKeepsTheFirstLayoutAndBothParts) {
    struct Part {
        int rate;
        int channels;
        int key;
    };
    const Part mono{22050, 1, 60};
    const Part stereo{44100, 2, 67};
    for (const auto& [first, second] : {std::pair{mono, stereo}, std::pair{stereo, mono}}) {
        SCOPED_TRACE(first.channels == 1 ? "mono, then stereo" : "stereo, then mono");
        ts::TempFolder folder;
        Bytes joined;
        for (const Part& part : {first, second}) {
            const std::string path = folder.file("part.mp3");
            ASSERT_TRUE(write_mp3(path, ts::instrument_tone({part.key}, 1.0, 0.01, part.rate), part.rate,
                                  part.channels));
            const Bytes bytes = read_bytes(path);
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        const std::string mp3 = folder.file("joined.mp3");
        ts::write_bytes(mp3, joined);
        const std::string wav = folder.file("joined.wav");
        const Decoded d = decode(mp3, wav, first.rate, first.channels);
        EXPECT_EQ(d.status, "DONE");
        ASSERT_TRUE(d.seconds.has_value());
        EXPECT_NEAR(*d.seconds, 2.0, 0.1);
        const std::vector<Note> notes = notes_of(folder, wav);
        ASSERT_EQ(notes.size(), 2u) << describe(notes);
        EXPECT_EQ(notes[0].key, first.key);
        EXPECT_EQ(notes[1].key, second.key);
        EXPECT_NEAR(notes[1].at, 1.0, 0.2);
    }
}

// The tune encoded as an MP3 file, and mp3towav's decode of it: what the
// decodes of changed copies are compared with, byte for byte.
struct Intact {
    Bytes mp3;
    Bytes wav;
};

Intact encode_intact(const ts::TempFolder& folder) {
    const std::string mp3 = folder.file("intact.mp3");
    if (!write_mp3(mp3, tune())) return {};
    const std::string wav = folder.file("intact.wav");
    if (decode(mp3, wav).status != "DONE") return {};
    return {read_bytes(mp3), read_bytes(wav)};
}

// Runs mp3towav on these bytes; gives its outcome and the WAV's bytes (empty
// when it left none).
std::pair<Decoded, Bytes> decode_bytes(const ts::TempFolder& folder, const Bytes& mp3_bytes) {
    const std::string mp3 = folder.file("changed.mp3");
    const std::string wav = folder.file("changed.wav");
    ts::write_bytes(mp3, mp3_bytes);
    const Decoded d = decode(mp3, wav);
    Bytes written = d.seconds ? read_bytes(wav) : Bytes{};
    fs::remove(mp3);
    fs::remove(wav);
    return {d, written};
}

void put_syncsafe(Bytes& b, std::uint32_t value) {
    for (int shift = 21; shift >= 0; shift -= 7)
        b.push_back(static_cast<std::uint8_t>((value >> shift) & 0x7F));
}

// An ID3v2.4 tag that closes with a footer, as a tag appended to a file
// must: 19 kB of lyrics in a USLT frame.
Bytes appended_id3v2_tag() {
    std::string lyrics = std::string("\x03") + "eng" + std::string(1, '\0');
    while (lyrics.size() < 19000)
        lyrics += "la la la, a whole tune\n";
    Bytes frames;
    put_text(frames, "USLT");
    put_syncsafe(frames, static_cast<std::uint32_t>(lyrics.size()));
    frames.push_back(0);
    frames.push_back(0);
    put_text(frames, lyrics);
    const std::uint8_t has_footer = 0x10;
    Bytes tag;
    for (const char* id : {"ID3", "3DI"}) {
        Bytes part;
        put_text(part, id);
        part.push_back(4); // version 2.4.0
        part.push_back(0);
        part.push_back(has_footer);
        put_syncsafe(part, static_cast<std::uint32_t>(frames.size()));
        append(tag, part);
        if (id[0] == 'I') append(tag, frames);
    }
    return tag;
}

template <typename... More> Bytes joined(Bytes first, const More&... more) {
    (append(first, more), ...);
    return first;
}

Bytes zeros(std::size_t count) {
    return Bytes(count, 0);
}

Bytes garbage(std::size_t count, std::uint32_t seed) {
    Bytes b(count);
    overwrite(b, 0, count, seed);
    return b;
}

// What the decode of a changed copy must give: the intact file's WAV byte
// for byte, or this status line and no WAV.
struct WholeCase {
    const char* name;
    Bytes (*change)(const Bytes& intact);
    const char* error; // nullptr: DONE with the whole audio
};

const WholeCase kWholeCases[] = {
    {"2 kB of zero bytes after the audio", [](const Bytes& b) { return joined(b, zeros(2048)); }, nullptr},
    {"6 kB of zero bytes after the audio", [](const Bytes& b) { return joined(b, zeros(6144)); }, nullptr},
    {"8 kB of zero bytes after the audio", [](const Bytes& b) { return joined(b, zeros(8192)); }, nullptr},
    {"64 kB of zero bytes after the audio", [](const Bytes& b) { return joined(b, zeros(65536)); }, nullptr},
    {"an ID3v2 tag appended", [](const Bytes& b) { return joined(b, appended_id3v2_tag()); }, nullptr},
    {"an ID3v2 tag appended, then an ID3v1 tag",
     [](const Bytes& b) { return joined(b, appended_id3v2_tag(), id3v1_tag()); }, nullptr},
    {"an ID3v1 tag, then 64 kB of zero bytes",
     [](const Bytes& b) { return joined(b, id3v1_tag(), zeros(65536)); }, nullptr},
    {"zero bytes before and after an APEv2 tag",
     [](const Bytes& b) { return joined(b, zeros(8192), ape_tag(false), zeros(8192)); }, nullptr},
    {"a leading ID3v2 tag whose size leads past the file",
     [](const Bytes& b) {
         Bytes changed = b;
         std::fill(changed.begin() + 6, changed.begin() + 10, 0x7F); // 0x0FFFFFFF bytes
         return changed;
     },
     nullptr},
    {"8 kB of garbage, then 64 kB of zero bytes",
     [](const Bytes& b) { return joined(b, garbage(8192, 3), zeros(65536)); },
     "ERROR: The MP3 file is damaged: nothing after 0:09 could be read."},
    {"garbage closed by an ID3v2 footer that no header matches",
     [](const Bytes& b) {
         Bytes tag = appended_id3v2_tag();
         overwrite(tag, 0, tag.size() - 10, 9);
         return joined(b, tag);
     },
     "ERROR: The MP3 file is damaged: nothing after 0:09 could be read."},
};

TEST(DamagedMp3, ZeroBytesAndTagsAroundTheAudioLeaveItWhole) {
    ts::TempFolder folder;
    const Intact intact = encode_intact(folder);
    ASSERT_FALSE(intact.wav.empty()) << "this FFmpeg has no LAME encoder";
    for (const WholeCase& c : kWholeCases) {
        SCOPED_TRACE(c.name);
        const auto [d, wav] = decode_bytes(folder, c.change(intact.mp3));
        if (c.error) {
            EXPECT_EQ(d.exit_code, 1);
            EXPECT_EQ(d.status, c.error);
            EXPECT_TRUE(wav.empty()) << "no WAV file is left";
        } else {
            EXPECT_EQ(d.exit_code, 0);
            EXPECT_EQ(d.status, "DONE");
            EXPECT_TRUE(wav == intact.wav)
                << "a WAV of " << wav.size() << " bytes, not the intact file's " << intact.wav.size();
        }
    }
}

std::vector<std::int16_t> samples_of(const Bytes& wav) {
    std::vector<std::int16_t> samples((wav.size() - std::min<std::size_t>(wav.size(), 44)) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
    return samples;
}

// Random bytes inserted in the middle of the file, 16 MB of them, as a
// download that went wrong inserts them: no frame the decoder may find in
// them is written, nor the frame they split. The WAV is the intact file's
// less that frame: the same up to the damage, then, after at most two frames
// that had their bit reservoir in the lost frame (no louder than the tune),
// the same samples to the end, give or take the least step (the decoder
// starts afresh after the damage and may round otherwise). The encoder's
// padding at the end may be left: the decoder counts frames to find it.
class RandomBytesInsideAnMp3 : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomBytesInsideAnMp3, DecodeToNothing) {
    ts::TempFolder folder;
    const Intact intact = encode_intact(folder);
    ASSERT_FALSE(intact.wav.empty()) << "this FFmpeg has no LAME encoder";
    audio_start = header_bytes(intact.mp3);
    const std::size_t at = intact.mp3.size() / 2;
    constexpr std::size_t kInserted = std::size_t{16} << 20;
    Bytes damaged(intact.mp3.size() + kInserted);
    std::copy(intact.mp3.begin(), intact.mp3.begin() + static_cast<std::ptrdiff_t>(at), damaged.begin());
    std::mt19937_64 random(GetParam());
    for (std::size_t i = 0; i < kInserted; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(damaged.data() + at + i, &word, 8);
    }
    std::copy(intact.mp3.begin() + static_cast<std::ptrdiff_t>(at), intact.mp3.end(),
              damaged.begin() + static_cast<std::ptrdiff_t>(at + kInserted));
    const auto [d, wav] = decode_bytes(folder, damaged);
    EXPECT_EQ(d.exit_code, 0);
    ASSERT_EQ(d.status, "DONE");

    // In sample frames (a left and a right sample).
    const std::vector<std::int16_t> ours = samples_of(wav);
    const std::vector<std::int16_t> theirs = samples_of(intact.wav);
    const std::size_t ours_length = ours.size() / 2;
    const std::size_t theirs_length = theirs.size() / 2;
    constexpr std::size_t kFrame = 1152;
    auto near = [&](std::size_t our, std::size_t their) {
        return std::abs(ours[2 * our] - theirs[2 * their]) <= 1 &&
               std::abs(ours[2 * our + 1] - theirs[2 * their + 1]) <= 1;
    };
    std::size_t same = 0;
    while (same < std::min(ours_length, theirs_length) && ours[2 * same] == theirs[2 * same] &&
           ours[2 * same + 1] == theirs[2 * same + 1])
        ++same;
    const auto damage = static_cast<std::size_t>(time_at(at) * kRate);
    EXPECT_GE(same + 3 * kFrame, damage) << "the audio before the damage is the intact file's";
    EXPECT_LE(same, damage) << "the frame the damage splits is left out";

    ASSERT_GE(ours_length + kFrame, theirs_length) << "no more than the split frame is lost";
    ASSERT_LE(ours_length, theirs_length)
        << "a WAV longer than the intact file's holds audio from the damage";
    // Where the two are the same again: from there on to the intact file's end.
    const std::size_t end = theirs_length - kFrame;
    std::size_t again = end;
    while (again > same && near(again - 1, again - 1 + kFrame))
        --again;
    EXPECT_LE(again, same + 2 * kFrame) << "the decode takes up the intact file's samples again";
    std::int16_t peak = 0;
    for (const std::int16_t v : theirs)
        peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(v)));
    for (std::size_t i = 2 * same; i < 2 * again; ++i)
        ASSERT_LE(std::abs(ours[i]), peak) << "a loud sample where the audio takes up again";
    for (std::size_t i = 2 * end; i < ours.size(); ++i)
        ASSERT_LE(std::abs(ours[i]), peak) << "a loud sample at the end";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomBytesInsideAnMp3,
                         ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u));

} // namespace
