// Help and outside tools: the help pages, the audio and MIDI editors, the
// sound settings, the recording mixer and web pages. Outside programs are
// started detached with their file as an argument, never waited for; an
// empty tool setting opens the file in the desktop's default application.
#pragma once

#include <QString>

namespace Global {

// The maker's web site; the update page is "version" + major + minor + ".html" there.
inline const QString WebSite = QStringLiteral("https://notewrighter.example.org/");

// The help page of a context number (help/<n>.html), or the index when the
// program folder has no page for it.
QString HelpPageFor(int Context);
void ShowHelpTopic(int Context);
// The help pages' table of contents.
void ShowHelpContents();

// Start MidiEditor with EditMidiFile, or AudioEditor with EditAudioFile.
void RunMidiEditor();
void RunAudioEditor();

// The recording page of the sound settings (pavucontrol's input devices).
void OpenSoundControlPanel();
// The recording controls of the mixer named in Mixer.
void OpenRecordingMixer();
// The playback controls of the mixer named in Mixer.
void OpenPlaybackMixer();

// Opens a web page in the user's browser; says so when it cannot.
void OpenWebPage(const QString& Address);

// Settles the four tool settings: a setting that names no existing program
// becomes "" (the desktop's default application), except the mixer, which
// becomes pavucontrol when it is installed.
void FindDefaultTools();

} // namespace Global
