// The editor's two parallel lists: every audio file of the project and, at the
// same line, the MIDI file its conversion writes. Lines read "2. Blues" (the
// number and the file title) and are numbered in step in both lists.
#pragma once

#include "core/global_state.h"

#include <QString>
#include <QStringList>

namespace project_editor {

using Global::Long;

// The MIDI list's text in Real Time Mode (no audio file).
inline const QString kRealTimeModeText = QStringLiteral("[Real Time Mode]");

class FileLists {
  public:
    // The project's lists (entries 1..NumFiles; entry 0 unused). A MIDI entry
    // the project lacks reads "".
    static FileLists FromProject(const QStringList& AudioFiles, const QStringList& MidiFiles, Long NumFiles);

    int Count() const { return static_cast<int>(TempAudioFiles.size()); }
    // Line i (0-based) of a list of paths: "i+1. title".
    static QString LineText(int line, const QString& path);
    QStringList AudioLines() const;
    QStringList MidiLines() const;

    // The key two audio files share when they differ only in extension: folder and title.
    static QString FileKey(const QString& path);
    // The first line whose audio file has the key of `path`, else -1.
    int FindAudio(const QString& path) const;
    // The first line whose MIDI file is exactly `path`, else -1.
    int FindMidi(const QString& path) const;

    // The MIDI file of a new audio entry: in the ensemble build the recorder's
    // master MIDI file when one is set (the take is merged into it), else the
    // audio file's folder and title with ".mid".
    static QString MidiFileFor(const QString& audioPath, const QString& recorderMasterFile);

    // Appends a pair and returns its line.
    int Append(const QString& audioPath, const QString& midiPath);
    // Removes the pair at `line` (later lines move up and are renumbered);
    // false, with nothing changed, for a line outside the lists.
    bool RemoveAt(int line);
    // Gives the pair at `line` another MIDI file; false outside the lists.
    bool SetMidiFile(int line, const QString& midiPath);
    // MIDI entry i, 1-based as the wizard asks for it; "" outside the list.
    QString MidiFile(int i) const;

    QStringList TempAudioFiles; // line i holds entry i + 1
    QStringList TempMidiFiles;
};

// AddToFileList's choice: the line of the file when it is listed already
// (nothing is added), else the line of the pair appended for it.
struct AddedEntry {
    int line = -1;
    bool added = false;
    QString midiPath; // the MIDI file of that line
};
AddedEntry AddToFileList(FileLists& lists, const QString& txtWaveFile, const QString& recorderMasterFile);

// What a change of the audio list's text does.
enum class AudioListEdit {
    RestoreLine,    // the file was readable: the chosen line's text comes back
    AskThenRemove,  // the text was emptied: ask, then remove the chosen entry
    RemoveSilently, // an entry just added proved unusable: remove it
};
AudioListEdit AudioListChange(const QString& text, bool audioReady);
// The question before a removal (title "Project Editor", No the default).
QString RemovalQuestion(const QString& txtWaveFile);
inline const QString kRemovalTitle = QStringLiteral("Project Editor");

} // namespace project_editor
