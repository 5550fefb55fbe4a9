// The built-in software synthesizer behind MIDI output device 0: one
// synthesizer per process, its General MIDI soundfont loaded once.  It plays
// through ALSA when an audio output can be opened; otherwise (no sound card,
// or NOTEWRIGHTER_SYNTH_OUTPUT=offline) it still opens and renders on demand.
#pragma once

#include <string>

namespace nw::midiout {

// Debian's default General MIDI soundfont link.
inline constexpr const char* default_soundfont = "/usr/share/sounds/sf2/default-GM.sf2";

// The variable that hands the chosen soundfont to the programs this process
// starts (the engine's live mode plays through its own synthesizer).
inline constexpr const char* chosen_soundfont_variable = "NOTEWRIGHTER_CHOSEN_SOUNDFONT";

// Chooses the soundfont (empty = NOTEWRIGHTER_SOUNDFONT, else the default
// link) and puts it in chosen_soundfont_variable, so that programs started
// later use it too; call it from one thread while no other reads the
// environment.  A change takes effect when device 0 is next opened.  A chosen
// soundfont that cannot be loaded gives way to that default: device 0 still
// opens, and take_soundfont_notice() says what happened.
void set_soundfont(const std::string& path);
// The soundfont chosen for the synthesizer, or the default when none is.
std::string soundfont();
// The soundfont device 0 has loaded ("" before it was first opened).
std::string loaded_soundfont();
// The words for a chosen soundfont that could not be loaded and gave way to
// the default, once ("" when there is nothing new to tell).
std::string take_soundfont_notice();
// True when `path` is a regular file with a SoundFont header (.sf2 or .sf3);
// a damaged one may still fail to load, and then gives way to the default.
bool is_soundfont(const std::string& path);

// True once the synthesizer exists and has no audio output of its own.
bool synth_renders_offline();
// Renders `frames` stereo frames at 44100 Hz into the two buffers.  Only in
// offline mode (returns false otherwise, or before device 0 was opened).
bool render_synth(float* left, float* right, int frames);

} // namespace nw::midiout
