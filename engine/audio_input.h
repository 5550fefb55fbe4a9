// Audio file input: finds the samples of a WAV file (or takes a headerless
// file as raw samples) and delivers one window per analysis block, decoded
// to 16-bit range, mixed from stereo as StereoMode asks, measured for its
// peak and scaled by the input gain.  In live mode the window comes from the
// live input instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace nw::engine {

// One sample of 1 .. 4 bytes on the 16-bit scale: the upper two bytes of
// wider samples, 8-bit samples (unsigned) moved to signed and scaled up.
inline int decode_sample(const std::uint8_t* p, int bytes_per_sample) {
    if (bytes_per_sample == 1) return (p[0] - 128) * 256;
    const std::uint8_t* top = p + bytes_per_sample - 2;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(top[0] | (top[1] << 8)));
}

// Bytes read from the start of an audio file at once; tags found byte by
// byte, where the walk of the chunks breaks, count only within them.
inline constexpr int wav_header_scan_bytes = 4132;
// Chunks a walk of a WAV file's chunks follows before it gives up.
inline constexpr int wav_chunk_limit = 1024;
// Body bytes of the "fmt " chunk that are read: an extensible format's
// sub-format ends 40 bytes in.
inline constexpr std::size_t wav_format_kept = 40;

// The open audio file of the pass (file mode).
extern std::FILE* audio_file;
// The gain the last window read was scaled by (1 when it was not).
extern double window_gain;

// Peaks of the last blocks above the input threshold, newest first; the
// adaptive gain (Compress) is derived from them.
inline constexpr int peak_history_length = 15;
extern std::array<std::int32_t, peak_history_length> peak_history;

// Opens cfg.AudioFile.  A WAV file fills cfg.Tracks, Rate, BitsPerSample,
// data_offset and data_bytes and returns 1; any other file is raw samples
// (data_offset 0, data_bytes the file's length) and returns 0.  Ends the
// pass on a file it cannot open or use (3.15, 2.16, 4.43, 4.17, 4.18).
int read_wav_header();

// Fills sample_window[1..] with the block at the byte position (file mode) or
// with the newest live samples (live mode); returns the block's peak before gain.
int read_audio_frame(std::int64_t position);

// The largest absolute sample of the window at the position over every
// channel, without touching the sample window (gain pre-scan).
int block_peak(std::int64_t position);

// The byte position of a drum attack within the hop that starts at the position.
std::int64_t find_attack_position(std::int64_t position);

// Fills the peak history with full scale (start of a pass).
void reset_peak_history();

// Closes the audio file when it is open (end of a pass).
void close_audio_file();

} // namespace nw::engine
