// The built-in software synthesizer behind MIDI output device 0: one
// synthesizer per process, its General MIDI soundfont loaded once.  It plays
// through ALSA when an audio output can be opened; otherwise (no sound card,
// or NOTEWRIGHTER_SYNTH_OUTPUT=offline) it still opens and renders on demand.
#pragma once

#include <string>

namespace nw::midiout {

// Debian's default General MIDI soundfont link.
inline constexpr const char* default_soundfont = "/usr/share/sounds/sf2/default-GM.sf2";

// Chooses the soundfont (empty = NOTEWRIGHTER_SOUNDFONT, else the default
// link).  A change takes effect when device 0 is next opened.
void set_soundfont(const std::string& path);
// The soundfont the synthesizer uses or will use.
std::string soundfont();

// True once the synthesizer exists and has no audio output of its own.
bool synth_renders_offline();
// Renders `frames` stereo frames at 44100 Hz into the two buffers.  Only in
// offline mode (returns false otherwise, or before device 0 was opened).
bool render_synth(float* left, float* right, int frames);

} // namespace nw::midiout
