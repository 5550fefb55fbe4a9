// The project file (".npr"), the conversion request ("~temp.npr") written in
// the same form, and the tap interval file (".tt") beside them.
//
// These are the window-free halves of the main window's SaveProfile and
// OpenProfile: they read and write the shared state and show their own
// messages through the message service; the main window then updates its
// caption, menus and buttons from the result. Both go by the key table of
// project_keys.h.
#pragma once

#include "core/global_state.h"

#include <QByteArray>
#include <QString>

namespace Global {

// Writes the project at ProjectFile, or with `SaveToTemp` the conversion
// request at TempProfile (the one WAV DecodedWaveFile, the one MIDI file
// EngineMidiFile, AudioDevice and MidiDevice), with its tap file. The two are
// replaced as a pair: a project or tap file that is read-only, or whose name
// is no regular file (a folder, a FIFO, links that lead round in a loop), is
// refused before either is written; both are written under temporary names
// and renamed over the old ones, and should the second rename fail the old
// tap file is put back. So a failure ("Save Project": "Error saving project:
// ...") leaves both whole. A save without taps removes the old tap file
// unless it is read-only.
// On success of a project save ProjectChanged is cleared; ProjectFile is the
// same afterwards in both modes. Returns whether the files were written:
// callers must not convert a request that could not be written.
bool SaveProfile(bool SaveToTemp = false);

// The project file text SaveProfile writes for the current state.
QString ProjectText(bool SaveToTemp);

enum class OpenResult {
    Opened,     // a project file was read
    NewProject, // ProfileName was "": the values of a new project
    Failed      // message shown; the open project is unchanged
};

// Reads the project `ProfileName` (formats 1 to 3), or a new project for "".
// On success: ProjectFile, LastProjectDir (the project's folder), every
// project setting, the committed ensemble, TempoFile and Taps are set (names
// and the drum list cleaned as CleanName and CleanDrumList say);
// ProjectChanged and AudioReady are cleared; AudioValid is set for a named
// project without audio files. The caller then sets its caption (AppTitle +
// " - " + FileTitleOf(ProjectFile)), its recent-file menu, runs
// CheckEditFiles(1) when NumFiles > 0 and CheckRecognize, and disables Save.
OpenResult OpenProfile(const QString& ProfileName);

// Whether `Path` names a file the user made read-only, which a save must not
// replace (a rename over it would succeed).
bool ReadOnlyFile(const QString& Path);

// A file name from a project as a full path: absolute paths stay, others
// are put after LastProjectDir.
QString CheckSamplesPath(const QString& FileName);

// ChordRes above 24 becomes the largest multiple of the numerator not above
// 24 (0, automatic, when there is none or the meter is automatic).
Long ChordResRule(Long StoredChordRes, Long Numerator);

// A stored Gain of 268 reads as 100.
Long GainRule(Long StoredGain);

// ---- Tap interval file ------------------------------------------------------

// The tap file of a project or request: ".npr" (exact case) replaced by
// ".tt", otherwise ".tt" appended.
QString TapFilePathFor(const QString& ProjectPath);

// The taps in a file: whole 16-bit pairs in file order, an odd last byte
// dropped; empty for a missing file. False (with the taps read so far) when
// the file cannot be read.
bool ReadTapFile(const QString& Path, QByteArray& Into);

} // namespace Global
