// Compressed and unusual audio files made by the tests themselves, from
// samples the tests generate: AAC in an MP4 container through FFmpeg's own
// encoder and muxer, and AIFF-C and other containers through libsndfile; and
// the MP3 decoder program run as the front end runs it.
#pragma once

#include <string>
#include <vector>

namespace nw::decoders::testaudio {

// Writes mono samples (-1..1) as AAC in the MP4 container that `path`'s
// extension names (".m4a" or ".mp4"). Returns "" or what failed.
std::string write_aac_mp4(const std::string& path, const std::vector<double>& mono, int rate);

// Writes mono samples (-1..1) as a constant bit rate MP3 file through FFmpeg's
// LAME encoder: an ID3 tag, then an Info frame stating its length unless
// `stated_length` is false, then the frames. Returns "" or what failed.
std::string write_mp3(const std::string& path, const std::vector<double>& mono, int rate, int bit_rate,
                      bool stated_length = true);

// Containers and sample kinds libsndfile writes.
enum class SndFormat {
    FloatAifc,  // AIFF-C with 32-bit floating-point samples ("FL32")
    DoubleAifc, // AIFF-C with 64-bit floating-point samples ("FL64")
    Int32Aiff,  // AIFF with 32-bit integer samples
    Flac,       // FLAC, 16-bit
    OggVorbis,  // Vorbis in Ogg
    OggOpus,    // Opus in Ogg
};

// Writes mono samples (-1..1) with libsndfile as `format`. Returns "" or what
// failed (a libsndfile built without that format says so).
std::string write_sndfile(const std::string& path, const std::vector<double>& mono, int rate,
                          SndFormat format);

// The mp3towav program of this build (NW_BIN_DIR, else the current folder).
std::string mp3towav_path();

// Runs a program with these arguments (the first is its path) and waits for
// it: its exit status, or -1 when it could not start or did not exit.
int run_program(const std::vector<std::string>& args);

} // namespace nw::decoders::testaudio
