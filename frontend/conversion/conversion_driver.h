// The Convert command (the main window's mnuRecognize_Click): every audio
// file of the open project in turn, compressed files decoded first, one
// engine run per file through the progress window; the live window for a
// project without audio; the merged results of several files; the results
// window after a one-file run and the step chosen there.
#pragma once

#include "conversion/frm_status.h"
#include "core/global_state.h"
#include "forms/conversion_windows.h"
#include "toolkit/services.h"

#include <QList>
#include <QString>
#include <map>
#include <optional>

class QWidget;

namespace Global {

// The files of the open project that cannot be converted, by their index in
// AudioFiles, each with the box that says why: a MIDI file that would replace
// another file of the run (an audio file, the project, its tap file, the
// log of an unattended run, another audio file's MIDI file, a file of the
// program's temporary folder, or, in the single-part build, the master file)
// or an audio file that is not a file.
// Found before anything runs, so no run replaces what a later one reads.
std::map<int, nw::Message> RefusedFiles();

// True when `midi` is the master file (however the two names are spelt) and
// the Score Builder merges the run into it: in the ensemble build only.
bool IsScoreBuilderOutput(const QString& midi);

// The indexes of the audio files (1..NumFiles) in the order they convert: a
// file whose MIDI file is the master goes last, so that every other file is
// merged with the master as it was, not with what that run makes of it.
QList<int> ConversionOrder();

// The question asked before existing MIDI files are replaced, or none when
// no MIDI file of the project exists yet; the files in `refused` do not count.
std::optional<nw::Message> ReplaceQuestionFor(const std::map<int, nw::Message>& refused = {});

// True for a file the engine reads itself: its name ends in ".wav" in any
// case (AudioFileTypeOf).
bool IsWaveFile(const QString& path);

// Gets audio file i ready (a WAV as it is, a compressed file through its
// decoder window) and writes its request. False when the file cannot be
// converted; `decoderFailed` tells a failed or cancelled decode apart from
// a request that could not be written (whose message has been shown).
bool PrepareFile(int i, bool& decoderFailed);

// The Convert command. The windows it opens and the main window's commands it
// runs are the forms of the registry.
void ConvertProject();

// The decoder window of SourceAudioFile, chosen by AudioFileTypeOf, shown
// modally and released; returns AudioReady. A file of a type no decoder reads
// is refused with UnsupportedAudioFileText and no window. Without that window
// in this build the file is reported as not yet convertible. AudioReady stays 0
// in both cases.
Long RunDecoderWindow(QWidget* owner);

// The progress window on the request at TempProfile, shown modally and released.
ProgressRun RunProgressWindow(QWidget* owner);

// The live panel on the request at TempProfile, shown modally and released; a
// panel that cannot load is reported ("Error accessing MIDI File information: ...").
void RunLiveWindow(QWidget* owner);

// The results window, shown modally and released; true when a next step was
// chosen in it (ResultsAction).
bool RunResultsWindow(QWidget* owner);

// The Convert command and the unattended run, for the registry.
forms::Conversion& ProgramConversion();

} // namespace Global
