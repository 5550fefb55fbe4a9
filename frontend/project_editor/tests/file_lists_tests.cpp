/*
 * Checks the paired lists of audio and MIDI files in which a project's entries are edited, and the
 * decisions taken when a line is added, emptied or retyped. FileLists keeps one MIDI file beside
 * each audio file and numbers the lines from 1, so adding, removing and renaming must keep both
 * lists in step. Entries are addressed by a line counted from 0, except in MidiFile, which counts
 * from 1 like a project's own arrays. AddToFileList and AudioListChange decide what a change
 * means, and everything runs without a window.
 */
#include "project_editor/file_lists.h"

#include "nw_edition.h"

#include <gtest/gtest.h>

using namespace project_editor;

namespace {

FileLists ThreeFiles() {
    FileLists lists;
    lists.Append(QStringLiteral("/music/One.wav"), QStringLiteral("/midi/One.mid"));
    lists.Append(QStringLiteral("/music/Two.mp3"), QStringLiteral("/midi/Two.mid"));
    lists.Append(QStringLiteral("/music/Three.wav"), QStringLiteral("/midi/Three.mid"));
    return lists;
}

} // namespace

TEST(FileLists, OpeningTakesEveryFileOfTheProjectAndNumbersTheLines) {
    // Entry 0 of a project's lists is unused, so the count 2 covers Blues and Rock. The missing
    // second MIDI file reads as empty, yet its line keeps the number, so that both lists stay
    // equally long.
    const QStringList audio = {QString(), QStringLiteral("/a/Blues.wav"), QStringLiteral("/a/Rock.aiff")};
    const QStringList midi = {QString(), QStringLiteral("/m/Blues.mid")}; // one entry short
    const FileLists lists = FileLists::FromProject(audio, midi, 2);
    EXPECT_EQ(lists.Count(), 2);
    EXPECT_EQ(lists.AudioLines(), (QStringList{QStringLiteral("1. Blues"), QStringLiteral("2. Rock")}));
    EXPECT_EQ(lists.MidiLines(), (QStringList{QStringLiteral("1. Blues"), QStringLiteral("2. ")}));
    EXPECT_EQ(lists.MidiFile(1), QStringLiteral("/m/Blues.mid"));
    EXPECT_EQ(lists.MidiFile(2), QString());
    EXPECT_EQ(lists.MidiFile(0), QString());
    EXPECT_EQ(lists.MidiFile(3), QString());

    // A count beyond the stored entries never reads outside them.
    EXPECT_EQ(FileLists::FromProject(audio, midi, 5).Count(), 5);
    EXPECT_EQ(FileLists::FromProject({}, {}, 0).Count(), 0);
}

TEST(FileLists, AFileIsFoundByFolderAndTitleWhateverItsExtension) {
    const FileLists lists = ThreeFiles();
    EXPECT_EQ(lists.FindAudio(QStringLiteral("/music/One.wav")), 0);
    EXPECT_EQ(lists.FindAudio(QStringLiteral("/music/Two.wav")), 1);
    EXPECT_EQ(lists.FindAudio(QStringLiteral("/music/three.wav")), -1); // exact case
    EXPECT_EQ(lists.FindAudio(QStringLiteral("/other/One.wav")), -1);
    EXPECT_EQ(lists.FindMidi(QStringLiteral("/midi/Two.mid")), 1);
    EXPECT_EQ(lists.FindMidi(QStringLiteral("/midi/two.mid")), -1);
}

TEST(FileLists, ANewEntryGetsTheMasterFileOrTheAudioNameWithMid) {
    EXPECT_EQ(FileLists::MidiFileFor(QStringLiteral("/music/Song.wav"), QString()),
              QStringLiteral("/music/Song.mid"));
    // Only the last extension is replaced, so the dot inside My.Song stays.
    EXPECT_EQ(FileLists::MidiFileFor(QStringLiteral("/music/My.Song.mp3"), QString()),
              QStringLiteral("/music/My.Song.mid"));
    // The single-part build merges nothing into the master: the take keeps its own MIDI file.
    EXPECT_EQ(FileLists::MidiFileFor(QStringLiteral("/music/Song.wav"), QStringLiteral("/scores/Master.mid")),
              NW_EDITION_TUTTORA ? QStringLiteral("/scores/Master.mid") : QStringLiteral("/music/Song.mid"));
}

TEST(FileLists, AddingAListedFileChoosesItsEntryInstead) {
    FileLists lists;
    const AddedEntry first = AddToFileList(lists, QStringLiteral("/music/Song.wav"), QString());
    EXPECT_EQ(first.line, 0);
    EXPECT_TRUE(first.added);
    EXPECT_EQ(first.midiPath, QStringLiteral("/music/Song.mid"));

    const AddedEntry again = AddToFileList(lists, QStringLiteral("/music/Song.wav"), QString());
    EXPECT_EQ(again.line, 0);
    EXPECT_FALSE(again.added);
    const AddedEntry mp3 =
        AddToFileList(lists, QStringLiteral("/music/Song.mp3"), QStringLiteral("/x/M.mid"));
    // Song.mp3 counts as the listed Song.wav, so the entry keeps Song.mid and the master file
    // offered with it is ignored.
    EXPECT_FALSE(mp3.added);
    EXPECT_EQ(mp3.midiPath, QStringLiteral("/music/Song.mid"));
    EXPECT_EQ(lists.Count(), 1);

    const AddedEntry take =
        AddToFileList(lists, QStringLiteral("/rec/Take.wav"), QStringLiteral("/scores/M.mid"));
    EXPECT_EQ(take.line, 1);
    EXPECT_EQ(take.midiPath,
              NW_EDITION_TUTTORA ? QStringLiteral("/scores/M.mid") : QStringLiteral("/rec/Take.mid"));
    EXPECT_EQ(lists.AudioLines(), (QStringList{QStringLiteral("1. Song"), QStringLiteral("2. Take")}));
}

TEST(FileLists, RemovingRenumbersTheLaterLinesInBothLists) {
    const struct {
        int line;
        QStringList audioLines;
        QStringList midiLines;
    } cases[] = {
        {1,
         {QStringLiteral("1. One"), QStringLiteral("2. Three")},
         {QStringLiteral("1. One"), QStringLiteral("2. Three")}},
        {0,
         {QStringLiteral("1. Two"), QStringLiteral("2. Three")},
         {QStringLiteral("1. Two"), QStringLiteral("2. Three")}},
        {2,
         {QStringLiteral("1. One"), QStringLiteral("2. Two")},
         {QStringLiteral("1. One"), QStringLiteral("2. Two")}},
    };
    for (const auto& c : cases) {
        FileLists lists = ThreeFiles();
        EXPECT_TRUE(lists.RemoveAt(c.line));
        EXPECT_EQ(lists.AudioLines(), c.audioLines) << c.line;
        EXPECT_EQ(lists.MidiLines(), c.midiLines) << c.line;
    }
}

TEST(FileLists, NothingOutsideTheListsIsTouched) {
    FileLists lists = ThreeFiles();
    EXPECT_FALSE(lists.RemoveAt(-1));
    // Valid lines run from 0 to 2 here, so 3, the count itself, is the first one refused at the
    // upper end.
    EXPECT_FALSE(lists.RemoveAt(3));
    EXPECT_FALSE(lists.SetMidiFile(3, QStringLiteral("/x.mid")));
    EXPECT_FALSE(lists.SetMidiFile(-1, QStringLiteral("/x.mid")));
    EXPECT_EQ(lists.Count(), 3);

    FileLists empty;
    EXPECT_FALSE(empty.RemoveAt(0));
    EXPECT_EQ(empty.MidiFile(1), QString());
}

TEST(FileLists, RemovingTheOnlyEntryLeavesEmptyLists) {
    FileLists lists;
    lists.Append(QStringLiteral("/music/One.wav"), QStringLiteral("/music/One.mid"));
    EXPECT_TRUE(lists.RemoveAt(0));
    EXPECT_EQ(lists.Count(), 0);
    EXPECT_TRUE(lists.TempMidiFiles.isEmpty());
}

TEST(FileLists, AnotherMidiFileRewritesItsLine) {
    FileLists lists = ThreeFiles();
    EXPECT_TRUE(lists.SetMidiFile(1, QStringLiteral("/out/Second Take.mid")));
    EXPECT_EQ(lists.MidiLines()[1], QStringLiteral("2. Second Take"));
    EXPECT_EQ(lists.MidiFile(2), QStringLiteral("/out/Second Take.mid"));
}

TEST(AudioListEdit, EmptyingAsksAndOtherEditsRestoreUnlessTheFileWasUnusable) {
    // The flag only matters while text remains: an emptied line asks first either way, and a
    // changed one is restored for true or dropped without a question for false.
    EXPECT_EQ(AudioListChange(QString(), true), AudioListEdit::AskThenRemove);
    EXPECT_EQ(AudioListChange(QString(), false), AudioListEdit::AskThenRemove);
    EXPECT_EQ(AudioListChange(QStringLiteral("1. One."), true), AudioListEdit::RestoreLine);
    EXPECT_EQ(AudioListChange(QStringLiteral("1. One"), false), AudioListEdit::RemoveSilently);
    EXPECT_EQ(RemovalQuestion(QStringLiteral("/music/One.wav")),
              QStringLiteral("Are you sure you want to remove '/music/One.wav' from the list?"));
}
