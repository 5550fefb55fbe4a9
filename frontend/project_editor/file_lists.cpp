/*
 * Keeps a project's audio files and their MIDI files as two string lists paired by position, and
 * decides which MIDI file a new audio file gets. Audio files are matched by folder and title, MIDI
 * files by their exact path. The audio list sets the count; the MIDI list may run short, so reads
 * past its end give an empty string and writes pad it first. AddToFileList joins the search, the
 * choice of MIDI file and the append.
 */
#include "project_editor/file_lists.h"

#include "core/procedures.h"
#include "nw_edition.h"

namespace project_editor {

FileLists FileLists::FromProject(const QStringList& AudioFiles, const QStringList& MidiFiles, Long NumFiles) {
    FileLists lists;
    for (Long i = 1; i <= NumFiles; ++i) {
        lists.TempAudioFiles.append(AudioFiles.value(i));
        lists.TempMidiFiles.append(MidiFiles.value(i));
    }
    return lists;
}

QString FileLists::LineText(int line, const QString& path) {
    return QString::number(line + 1) + QStringLiteral(". ") + Global::FileTitleOf(path);
}

QStringList FileLists::AudioLines() const {
    QStringList lines;
    for (int i = 0; i < Count(); ++i)
        lines.append(LineText(i, TempAudioFiles[i]));
    return lines;
}

QStringList FileLists::MidiLines() const {
    QStringList lines;
    for (int i = 0; i < Count(); ++i)
        lines.append(LineText(i, TempMidiFiles.value(i)));
    return lines;
}

QString FileLists::FileKey(const QString& path) {
    return Global::PathOf(path) + Global::FileTitleOf(path);
}

int FileLists::FindAudio(const QString& path) const {
    const QString key = FileKey(path);
    // The comparison is case-sensitive, and "Blues.wav" and "Blues.mp3" in one folder count as the
    // same file.
    for (int i = 0; i < Count(); ++i)
        if (FileKey(TempAudioFiles[i]) == key) return i;
    return -1;
}

int FileLists::FindMidi(const QString& path) const {
    for (int i = 0; i < Count(); ++i)
        if (TempMidiFiles.value(i) == path) return i;
    return -1;
}

QString FileLists::MidiFileFor(const QString& audioPath, const QString& recorderMasterFile) {
    // The single-part build merges no part into a master file: there the
    // master only sets the take's tempo, meter and key and plays along, and
    // the take keeps a MIDI file of its own.
    if (NW_EDITION_TUTTORA && !recorderMasterFile.isEmpty()) return recorderMasterFile;
    return FileKey(audioPath) + QStringLiteral(".mid");
}

int FileLists::Append(const QString& audioPath, const QString& midiPath) {
    // Without this padding, a MIDI list shorter than the audio list would take the new path on an
    // earlier line, pairing it with another file.
    while (TempMidiFiles.size() < TempAudioFiles.size())
        TempMidiFiles.append(QString());
    TempAudioFiles.append(audioPath);
    TempMidiFiles.append(midiPath);
    return Count() - 1;
}

bool FileLists::RemoveAt(int line) {
    if (line < 0 || line >= Count()) return false;
    TempAudioFiles.removeAt(line);
    // The line can exist in the audio list alone, when the MIDI list is the shorter one.
    if (line < TempMidiFiles.size()) TempMidiFiles.removeAt(line);
    return true;
}

bool FileLists::SetMidiFile(int line, const QString& midiPath) {
    if (line < 0 || line >= Count()) return false;
    while (TempMidiFiles.size() <= line)
        TempMidiFiles.append(QString());
    TempMidiFiles[line] = midiPath;
    return true;
}

QString FileLists::MidiFile(int i) const {
    return i >= 1 && i <= Count() ? TempMidiFiles.value(i - 1) : QString();
}

AddedEntry AddToFileList(FileLists& lists, const QString& txtWaveFile, const QString& recorderMasterFile) {
    const int listed = lists.FindAudio(txtWaveFile);
    // A file already listed keeps the MIDI file it has; recorderMasterFile is not looked at.
    if (listed >= 0) return {listed, false, lists.TempMidiFiles.value(listed)};
    const QString midi = FileLists::MidiFileFor(txtWaveFile, recorderMasterFile);
    return {lists.Append(txtWaveFile, midi), true, midi};
}

AudioListEdit AudioListChange(const QString& text, bool audioReady) {
    // Emptied text is tested first, so it leads to the question whether or not the audio was
    // readable.
    if (text.isEmpty()) return AudioListEdit::AskThenRemove;
    return audioReady ? AudioListEdit::RestoreLine : AudioListEdit::RemoveSilently;
}

QString RemovalQuestion(const QString& txtWaveFile) {
    return QStringLiteral("Are you sure you want to remove '") + txtWaveFile +
           QStringLiteral("' from the list?");
}

} // namespace project_editor
