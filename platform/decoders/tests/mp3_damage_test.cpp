// The MP3 decoder program on files damaged the way downloads and old disks
// damage them: bytes overwritten in the middle, at the start or in several
// places, a file cut short, a tail that cannot be read, and a file of garbage;
// and on files with the tags that players write at a file's end. The tune is
// encoded in the test, each copy is decoded by mp3towav, and the engine
// converts the result: the notes must be the intact file's, less those under
// the damage. Where nothing after the damage can be read, the decode fails.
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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

} // namespace
