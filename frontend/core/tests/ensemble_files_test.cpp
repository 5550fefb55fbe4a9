/*
 * Tests reading and writing of ensemble and drum kit files on real files: the program's own
 * examples, fixtures, and bytes written into a temporary folder. The readers fill a record handed
 * to them, so several tests preset it to see what a read replaces and what it leaves. Saves are
 * judged by reading back, by comparing bytes, or by what stays in the folder. The rules checked
 * are that numbers are forced into range, foreign lines survive a save, and a failed read or save
 * changes nothing.
 */
#include "core/ensemble_files.h"

#include "core/project_keys.h"
#include "platform/input/tests/exit_of_child.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Ensembles;
using Global::kNameLength;
using Global::kParts;

namespace {

// The environment variable NW_PROGRAM_DIR must name the program folder for the tests that use its
// example files.
QString programFile(const char* relative) {
    return QString::fromLocal8Bit(qgetenv("NW_PROGRAM_DIR")) + QLatin1Char('/') + QString::fromUtf8(relative);
}

const char* const kExampleEnsemble = "Ensembles/Example - Piano and Organ.ens";
const char* const kBasicKit = "Drum Kits/Basic Kit.ndk";

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// It returns nothing because ASSERT_TRUE needs a void function; a failure leaves this helper but
// not the test that called it. The file is closed on return, so the bytes are on disk for the code
// under test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class EnsembleFiles : public ::testing::Test {
  protected:
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QString file(const char* name) const { return file(QString::fromUtf8(name)); }
    QString write(const char* name, const QByteArray& bytes) const {
        const QString path = file(name);
        writeFile(path, bytes);
        return path;
    }
    // GoogleTest builds the fixture anew for each test, so every test has its own empty folder,
    // deleted with its contents afterwards.
    QTemporaryDir dir;
};

// An ensemble that differs from the defaults in every field.
EnsembleRecord variedEnsemble() {
    EnsembleRecord e;
    for (int n = 0; n < kParts; ++n) {
        auto at = static_cast<std::size_t>(n);
        e.Active[at] = n % 3 == 0 ? 1 : 0;
        // Parts 0..14 get distinct channels from 0 to 16: 0, 5, 10, 15, 3 and so on. The drum part
        // must be on 10, because 16 would make the file read as the older layout and its channels
        // would be moved.
        e.Channel[at] = n == 15 ? 10 : (n * 5) % 17;
        e.Track[at] = n % 2;
        // The values stay inside the ranges the reader enforces (programs reach 120, keys run from
        // 20 to 120), so reading back does not alter them.
        e.Patch[at] = n * 8;
        e.Poly[at] = n + 1;
        e.PartKeyMin[at] = 20 + n;
        e.PartKeyMax[at] = 120 - n;
    }
    // 27 and 87 are the two ends of the range of drum notes that is kept.
    e.DrumList = QStringLiteral("27,36,87,");
    e.KitName = QStringLiteral("Jazz Kit");
    return e;
}

} // namespace

// ---- Ensemble files ----------------------------------------------------------------

TEST_F(EnsembleFiles, ReadsTheExampleEnsembleAndWritesItBackByteForByte) {
    EnsembleRecord e;
    // These two fields are preset as markers: the file stores neither the flag nor a key range for
    // entry 16, beyond parts 0..15, so both must survive the read.
    e.AutoEnsName = 1;
    e.PartKeyMin[16] = 50;
    const EnsembleFileResult read = ReadEnsembleFile(programFile(kExampleEnsemble), e);
    ASSERT_TRUE(read.read) << read.error.toStdString();
    // A missing file also counts as read and gives defaults, so this check shows that the example
    // was really found.
    EXPECT_FALSE(read.missing);
    EXPECT_FALSE(read.legacyLayout);
    EXPECT_EQ(e.Active[0], 1);
    EXPECT_EQ(e.Active[1], 1);
    EXPECT_EQ(e.Active[2], 0);
    EXPECT_EQ(e.Channel[1], 2);
    EXPECT_EQ(e.Patch[1], 19);
    EXPECT_EQ(e.Poly[0], 6);
    EXPECT_EQ(e.Poly[1], 4);
    EXPECT_EQ(e.PartKeyMin[1], 36);
    EXPECT_EQ(e.PartKeyMax[1], 96);
    EXPECT_EQ(e.Channel[15], 10);
    EXPECT_EQ(e.DrumList, QStringLiteral("35,38,42,47,57,"));
    EXPECT_EQ(e.KitName, QStringLiteral("Basic Kit"));
    EXPECT_EQ(e.AutoEnsName, 1); // not stored in the file
    EXPECT_EQ(e.PartKeyMin[16], 50);
    EXPECT_EQ(NameOfFile(programFile(kExampleEnsemble)), QStringLiteral("Example - Piano and Organ"));

    // A new file gets [midi], [pitch], [other] with the keys in writing order:
    // exactly the example file.
    const QString copy = file("Copy.ens");
    QString error;
    ASSERT_TRUE(WriteEnsembleFile(copy, e, &error)) << error.toStdString();
    // Comparing bytes also fixes the order of the keys, their spelling and the line ends.
    EXPECT_EQ(readFile(copy), readFile(programFile(kExampleEnsemble)));
}

TEST_F(EnsembleFiles, WhatIsWrittenReadsBackTheSame) {
    const EnsembleRecord written = variedEnsemble();
    const QString path = file("Varied.ens");
    ASSERT_TRUE(WriteEnsembleFile(path, written));
    EnsembleRecord back;
    ASSERT_TRUE(ReadEnsembleFile(path, back).read);
    // Whole records can be compared although AutoEnsName is not stored, because both records keep
    // its initial value.
    EXPECT_TRUE(back == written);
}

TEST_F(EnsembleFiles, SavingOverAFileKeepsTheKeysItDoesNotWrite) {
    // The old file spells channel0 in small letters, has a section of its own between the known
    // ones and lacks [pitch], so the save has to replace, keep and add.
    const QString path = write("Mine.ens", "; my notes\n[midi]\nComment=strings first\nchannel0=3\n"
                                           "[custom]\nColour=blue\n[other]\nActive0=0\n");
    ASSERT_TRUE(WriteEnsembleFile(path, variedEnsemble()));
    const QString text = QString::fromUtf8(readFile(path));
    EXPECT_TRUE(text.startsWith(QStringLiteral("; my notes\n[midi]\nComment=strings first\nchannel0=0\n")))
        << text.toStdString(); // replaced where it stands, in its own spelling
    EXPECT_TRUE(text.contains(QStringLiteral("\n[custom]\nColour=blue\n[other]\nActive0=1\n")));
    // Counting without regard to case finds a second key added in the standard spelling.
    // "Channel10=" does not match, since its 1 stands before the 0.
    EXPECT_EQ(text.count(QStringLiteral("Channel0="), Qt::CaseInsensitive), 1);
    EnsembleRecord back;
    ASSERT_TRUE(ReadEnsembleFile(path, back).read);
    EXPECT_TRUE(back == variedEnsemble());
}

TEST_F(EnsembleFiles, LegacyEnsemblesGetTheDrumsOnChannel10) {
    // An older ensemble: parts 9..14 on channels 10..15 and the drums on 16.
    QByteArray legacy = "[midi]\n";
    // This writes Channel0=1 up to Channel15=16; the drum part on 16 is what marks the older
    // layout.
    for (int n = 0; n < kParts; ++n)
        legacy += "Channel" + QByteArray::number(n) + "=" + QByteArray::number(n + 1) + "\n";
    legacy += "[pitch]\nPoly15=8\n[other]\nActive9=1\nActive15=1\n";
    EnsembleRecord e;
    const EnsembleFileResult read = ReadEnsembleFile(write("Old.npm", legacy), e);
    ASSERT_TRUE(read.read);
    EXPECT_TRUE(read.legacyLayout);
    for (int n = 0; n <= 8; ++n)
        EXPECT_EQ(e.Channel[static_cast<std::size_t>(n)], n + 1) << n;
    // Parts 9..14 move up one channel, from 10..15 to 11..16, which frees 10 for the drums.
    for (int n = 9; n <= 14; ++n)
        EXPECT_EQ(e.Channel[static_cast<std::size_t>(n)], n + 2) << n;
    EXPECT_EQ(e.Channel[15], 10);
    // The file says Poly15=8, but the older layout sets the drum part's polyphony to 3 whatever is
    // stored.
    EXPECT_EQ(e.Poly[15], 3);
    EXPECT_EQ(e.Active[15], 1); // the ensemble editor clears it; the project editor keeps it
    EXPECT_EQ(e.Active[9], 1);
}

TEST_F(EnsembleFiles, MissingKeysAndMissingFilesGiveTheDefaults) {
    for (bool exists : {true, false}) {
        // Starting from a record full of other values shows that each missing key is set to its
        // default and not just left alone.
        EnsembleRecord e = variedEnsemble();
        const QString path = exists ? write("Empty.ens", "; nothing here\n") : file("None.ens");
        const EnsembleFileResult read = ReadEnsembleFile(path, e);
        ASSERT_TRUE(read.read);
        EXPECT_EQ(read.missing, !exists);
        EXPECT_TRUE(read.legacyLayout); // part 15 defaults to channel 16
        for (int n = 0; n < kParts; ++n) {
            auto at = static_cast<std::size_t>(n);
            EXPECT_EQ(e.Active[at], 0);
            EXPECT_EQ(e.Track[at], 0);
            EXPECT_EQ(e.Patch[at], 0);
            EXPECT_EQ(e.PartKeyMin[at], 21);
            EXPECT_EQ(e.PartKeyMax[at], 108);
            EXPECT_EQ(e.Poly[at], n == 15 ? 3 : 10);
            // The defaults are first 1..16 and then pass through the move of the older layout:
            // part 9 goes from 10 to 11, part 14 from 15 to 16, and part 15 from 16 to 10.
            EXPECT_EQ(e.Channel[at], n == 15 ? 10 : n >= 9 ? n + 2 : n + 1);
        }
        EXPECT_EQ(e.DrumList, QStringLiteral("35,38,42,47,57,"));
        EXPECT_EQ(e.KitName, QStringLiteral("Basic Kit"));
    }
}

TEST_F(EnsembleFiles, HostileFilesOpenWithEveryValueInItsRange) {
    const QByteArray longName(10000, 'n');
    // Channel15=10 keeps the file out of the older layout, so the channels below show only the
    // limits. The long text sits under KitName2 in another section and must not disturb KitName.
    const QString path = write("Hostile.ens", "[midi]\nChannel0=99999999999999\nChannel1=-7\nPatch2=4000\n"
                                              "Patch3=-1\nTrack4=77\nChannel15=10\n"
                                              "KitName=Kit\r\nMidiFile=/tmp/evil.mid\n"
                                              "DrumKit=35,36,MidiFile=/tmp/x.mid,400,-3,27\n"
                                              "[pitch]\nKeyMin5=2147483648\nKeyMax5=-2147483649\n"
                                              "Poly6=0\nPoly7=100000\n[other]\nActive8=3\n"
                                              "[more]\nKitName2=" +
                                                  longName + "\n");
    EnsembleRecord e;
    const EnsembleFileResult read = ReadEnsembleFile(path, e);
    ASSERT_TRUE(read.read);
    EXPECT_FALSE(read.legacyLayout);
    // A number too large for the integer type has to stop at the limit and not wrap round.
    EXPECT_EQ(e.Channel[0], 16);
    EXPECT_EQ(e.Channel[1], 0);
    EXPECT_EQ(e.Patch[2], 127);
    EXPECT_EQ(e.Patch[3], 0);
    EXPECT_EQ(e.Track[4], 77); // any side but 0 is the right side
    // 2147483648 is one more than a signed 32-bit integer holds. Wrapped, it would turn negative
    // and end at 0, so 127 shows that the reader saturates; the next line checks the same at the
    // lower end, where wrapping would give 127.
    EXPECT_EQ(e.PartKeyMin[5], 127);
    EXPECT_EQ(e.PartKeyMax[5], 0);
    EXPECT_EQ(e.Poly[6], 1);
    EXPECT_EQ(e.Poly[7], 128);
    // The active flag is not cut to 0 or 1; the stored 3 comes back as 3.
    EXPECT_EQ(e.Active[8], 3);
    EXPECT_EQ(e.KitName, QStringLiteral("Kit")); // the line ends at its line break
    // The piece "MidiFile=/tmp/x.mid" has no leading number, 400 and -3 lie outside 27..87, and 27
    // has no comma after it, so only 35 and 36 remain.
    EXPECT_EQ(e.DrumList, QStringLiteral("35,36,"));

    // A 10 000-character name is cut; "=" and line breaks never survive.
    write("Long.ens", "[midi]\nKitName=" + longName + "MidiFile=/x\n");
    ASSERT_TRUE(ReadEnsembleFile(file("Long.ens"), e).read);
    // The cut at 128 characters falls within the run of n, so the "MidiFile=/x" behind it is gone
    // as well.
    EXPECT_EQ(e.KitName, QString(kNameLength, QLatin1Char('n')));
    // The tab and the "=" are dropped and the letters around them close up; the folder and the
    // ".ens" are not part of the name.
    EXPECT_EQ(NameOfFile(QStringLiteral("/e/Strings\tMidiFile=x.ens")), QStringLiteral("StringsMidiFilex"));
}

TEST_F(EnsembleFiles, AFileThatCannotBeReadChangesNothing) {
    // A folder under the file's name exists but cannot be read as a file. That is an error, unlike
    // a missing file, which gives defaults.
    QDir().mkpath(file("Folder.ens"));
    EnsembleRecord e = variedEnsemble();
    const EnsembleFileResult read = ReadEnsembleFile(file("Folder.ens"), e);
    EXPECT_FALSE(read.read);
    EXPECT_FALSE(read.error.isEmpty());
    EXPECT_TRUE(e == variedEnsemble());

    // Both values differ from the kit defaults, so a reader that reset the kit before failing
    // would be noticed.
    DrumKitFile kit{QStringLiteral("27,"), 9};
    EXPECT_FALSE(ReadDrumKitFile(file("Folder.ens"), kit).read);
    EXPECT_EQ(kit.DrumList, QStringLiteral("27,"));
    EXPECT_EQ(kit.Poly, 9);
}

TEST_F(EnsembleFiles, AFailedSaveIsReportedAndKeepsTheOldFile) {
    const QByteArray old = "[midi]\nChannel0=1\n";
    struct Case {
        const char* what;
        std::function<QString()> target;
    };
    const Case cases[] = {
        {"read-only",
         [&] {
             const QString path = write("ReadOnly.ens", old);
             // The folder stays writable, so replacing the file by a rename would be possible; the
             // save must be refused because of the file's own mode.
             QFile(path).setPermissions(QFile::ReadOwner | QFile::ReadGroup);
             return path;
         }},
        {"missing folder", [&] { return file("missing/Any.ens"); }},
        {"folder",
         [&] {
             QDir().mkpath(file("Taken.ens"));
             return file("Taken.ens");
         }},
    };
    for (const Case& c : cases) {
        const QString path = c.target();
        QString error;
        EXPECT_FALSE(WriteEnsembleFile(path, variedEnsemble(), &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_FALSE(WriteDrumKitFile(path, DrumKitFile{}, &error)) << c.what;
        // Only the read-only case leaves a regular file whose content can be compared.
        if (QFileInfo(path).isFile()) {
            EXPECT_EQ(readFile(path), old) << c.what;
        }
    }
    // Nothing is left behind beside the files.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed too, so a temporary file left by a failed save would show up.
    // "Taken.ens" is a folder and does not count.
    EXPECT_EQ(left, QStringList{QStringLiteral("ReadOnly.ens")});
}

// Saving onto a name that cannot take a saved file (a FIFO, which reading the
// old file would wait on, or a chain of links that leads round in a loop) is
// refused with the reason, and the name stays what it was. The saves run in a
// child process: one that waits on the FIFO ends there by the alarm.
TEST_F(EnsembleFiles, SavingOntoAFifoOrALinkLoopIsRefusedWithTheReason) {
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing here
    // does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("Pipe.ens")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("Pipe.ndk")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("Pipe.ndk"), file("ToPipe.ndk")));
    // The two links point at each other, so following either never reaches a file. Relative
    // targets count from the folder that holds the link.
    ASSERT_TRUE(QFile::link(QStringLiteral("g.ens"), file("f.ens")));
    ASSERT_TRUE(QFile::link(QStringLiteral("f.ens"), file("g.ens")));
    const QString fifo = QStringLiteral(": it is not a regular file (a FIFO).");
    const QString loop = QStringLiteral(": Too many levels of symbolic links");
    const struct {
        const char* name;
        QString reason;
    } cases[] = {
        {"Pipe.ens", fifo}, {"Pipe.ndk", fifo}, {"ToPipe.ndk", fifo}, {"f.ens", loop}, {"g.ens", loop}};
    // FIFOs and links that lead nowhere are listed only with QDir::System. Each entry carries its
    // link target, or 1 for a regular file and 0 otherwise, so a save that replaced a FIFO or a
    // link by a file would change the list even under the same name.
    const auto contents = [&] {
        QStringList entries;
        for (const QFileInfo& entry :
             QDir(dir.path())
                 .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            entries << entry.fileName() + QLatin1Char(' ') +
                           (entry.isSymLink() ? entry.symLinkTarget() : QString::number(entry.isFile()));
        return entries;
    };
    const QStringList before = contents();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.name);
        // The message starts with the path as it was asked for, so "ToPipe.ndk" is reported under
        // its own name and not as the FIFO it leads to.
        const QString expected = path + c.reason;
        // 0: both refused with the reason; 1: the ensemble saved; 2: another reason; 3 and 4: the kit.
        const int result = nw::testing::exit_of_child([&] {
            // Results travel back as numbers, because a check that failed inside the child process
            // would not be recorded in the parent. The text is cleared between the saves so that
            // the second cannot pass on the first one's message.
            QString error;
            if (WriteEnsembleFile(path, variedEnsemble(), &error)) return 1;
            if (error != expected) return 2;
            error.clear();
            if (WriteDrumKitFile(path, DrumKitFile{}, &error)) return 3;
            return error == expected ? 0 : 4;
        });
        // A result from 128 up is taken as a child ended by the alarm. FAIL() also leaves the
        // test, so the later cases do not wait in turn.
        if (result >= 128) FAIL() << "the save waited on the FIFO";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(contents().join(QLatin1Char('\n')).toStdString(),
                  before.join(QLatin1Char('\n')).toStdString());
    }
}

// ---- Drum kit files ----------------------------------------------------------------

TEST_F(EnsembleFiles, ReadsAndWritesDrumKits) {
    DrumKitFile kit;
    ASSERT_TRUE(ReadDrumKitFile(programFile(kBasicKit), kit).read);
    EXPECT_EQ(kit.DrumList, QStringLiteral("35,38,42,47,57,"));
    EXPECT_EQ(kit.Poly, 4);
    EXPECT_EQ(NameOfFile(programFile(kBasicKit)), QStringLiteral("Basic Kit"));

    const QString copy = file("Basic Kit.ndk");
    ASSERT_TRUE(WriteDrumKitFile(copy, kit));
    EXPECT_EQ(readFile(copy), readFile(programFile(kBasicKit)));

    DrumKitFile rock{QStringLiteral("36,38,46,49,"), 6};
    // This save goes over the existing copy, so the old drum list and polyphony must be replaced,
    // not doubled.
    ASSERT_TRUE(WriteDrumKitFile(copy, rock));
    DrumKitFile back;
    ASSERT_TRUE(ReadDrumKitFile(copy, back).read);
    EXPECT_EQ(back.DrumList, rock.DrumList);
    EXPECT_EQ(back.Poly, 6);
}

TEST_F(EnsembleFiles, DrumPolyphonyFallsBackToTheOlderKey) {
    struct Case {
        const char* pitch;
        Long poly;
    };
    // Only 0 or an absent Poly falls back to Poly0, and with neither key the result is 4. A
    // negative value counts as given and is raised to 1, and a huge one stops at 128.
    const Case cases[] = {
        {"Poly=7\nPoly0=6\n", 7}, {"Poly=0\nPoly0=6\n", 6},    {"Poly0=6\n", 6}, {"", 4},
        {"Poly=-3\n", 1},         {"Poly=99999999999\n", 128},
    };
    for (const Case& c : cases) {
        DrumKitFile kit;
        const QString path = write("Kit.ndk", QByteArray("[midi]\nDrumKit=36,\n[pitch]\n") + c.pitch);
        ASSERT_TRUE(ReadDrumKitFile(path, kit).read);
        EXPECT_EQ(kit.Poly, c.poly) << c.pitch;
        EXPECT_EQ(kit.DrumList, QStringLiteral("36,"));
    }
    // An ensemble read as a kit: its drum list and part 0's polyphony.
    DrumKitFile kit;
    ASSERT_TRUE(ReadDrumKitFile(programFile(kExampleEnsemble), kit).read);
    EXPECT_EQ(kit.DrumList, QStringLiteral("35,38,42,47,57,"));
    // The kit reader finds the ensemble's polyphony through the older key, Poly0, which holds 6
    // for part 0.
    EXPECT_EQ(kit.Poly, 6);
}

// ---- Text keys, encodings and links --------------------------------------------------

namespace {

// The macro must be a string literal, since it is joined to "/" by placing the two side by side.
QString fixture(const char* name) {
    return QStringLiteral(NW_CORE_ENSEMBLE_FIXTURES "/") + QString::fromUtf8(name);
}

} // namespace

// KitName and DrumKit come from [midi] only: never from a comment, another
// section or a key that merely ends in the same letters; and a saved edit reads back.
TEST_F(EnsembleFiles, TextKeysAreReadFromTheirSectionAndNeverFromComments) {
    const QString path = file("Jazz.ens");
    // The tests save over the file, so they work on a copy and leave the fixture as it is.
    ASSERT_TRUE(QFile::copy(fixture("comments-and-other-sections.ens"), path));
    EnsembleRecord e;
    ASSERT_TRUE(ReadEnsembleFile(path, e).read);
    EXPECT_EQ(e.KitName, QStringLiteral("Jazz Kit"));
    EXPECT_EQ(e.DrumList, QStringLiteral("36,38,"));
    DrumKitFile kit;
    ASSERT_TRUE(ReadDrumKitFile(path, kit).read);
    EXPECT_EQ(kit.DrumList, QStringLiteral("36,38,"));

    // Blanks at both ends must survive, and an empty name must come back empty instead of turning
    // into the default kit name.
    for (const QString& name : {QStringLiteral("Brush Kit"), QStringLiteral("  Spaced Kit  "), QString()}) {
        e.KitName = name;
        e.DrumList = QStringLiteral("40,41,");
        ASSERT_TRUE(WriteEnsembleFile(path, e));
        EnsembleRecord back;
        ASSERT_TRUE(ReadEnsembleFile(path, back).read);
        EXPECT_EQ(back.KitName, name);
        EXPECT_EQ(back.DrumList, QStringLiteral("40,41,"));
    }
    kit.DrumList = QStringLiteral("49,51,");
    // A kit saved into an ensemble file uses the same DrumKit key, so it replaces the "40,41,"
    // written by the loop.
    ASSERT_TRUE(WriteDrumKitFile(path, kit));
    DrumKitFile kitBack;
    ASSERT_TRUE(ReadDrumKitFile(path, kitBack).read);
    EXPECT_EQ(kitBack.DrumList, QStringLiteral("49,51,"));
    // The lines the writers do not own stay as they were.
    const QByteArray saved = readFile(path);
    EXPECT_TRUE(
        saved.startsWith("; KitName=Old kit (comment)\n; DrumKit=27,\n[other]\nKitName=Wrong section\n"));
    EXPECT_TRUE(saved.contains("MyKitName=Suffix\n"));
}

// A file written on Windows in the Western code page stays in it: its kit name
// reads back as saved after any number of saves, its other lines unchanged. A
// name that code page cannot hold turns the whole file to UTF-8.
TEST_F(EnsembleFiles, AWesternCodePageFileKeepsItsEncodingAcrossSaves) {
    const QString path = file("Strings.ens");
    ASSERT_TRUE(QFile::copy(fixture("latin1-kit-name.ens"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner); // the copy kept the source's mode
    EnsembleRecord e;
    ASSERT_TRUE(ReadEnsembleFile(path, e).read);
    EXPECT_EQ(e.KitName, QStringLiteral("Bässe"));

    // The order matters, because each save starts from the file the one before left. The sixth
    // name holds characters outside the code page and turns the file to UTF-8; the seventh would
    // fit the code page again but must not turn it back. The fourth is written in the code page as
    // the bytes C3 A4, which read as UTF-8 would give "ä" instead.
    const QString names[] = {
        QStringLiteral("Bässe"), QStringLiteral("Bässe"),        QStringLiteral("Größe Pauken"),
        QStringLiteral("Ã¤"), // the bytes of "ä" in UTF-8
        QStringLiteral("Bässe"), QStringLiteral("Bässe € 日本"), QStringLiteral("Bässe"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        e.KitName = name;
        ASSERT_TRUE(WriteEnsembleFile(path, e));
        EnsembleRecord back;
        ASSERT_TRUE(ReadEnsembleFile(path, back).read);
        EXPECT_EQ(back.KitName, name);
        // A key the test does not change must keep its value through each save.
        EXPECT_EQ(back.Patch[0], 43);
        if (name == QStringLiteral("Größe Pauken")) {
            // The literal is split after \xdf because a hexadecimal escape takes in every hex
            // digit that follows, and the "e" is one.
            EXPECT_TRUE(readFile(path).contains("KitName=Gr\xf6\xdf"
                                                "e Pauken\n"));
        }
        // The comment is in the file's one encoding, whichever that is now.
        const QByteArray bytes = readFile(path);
        EXPECT_TRUE(bytes.startsWith("; Besetzung f\xfcr tiefe Streicher\n") ||
                    bytes.startsWith("; Besetzung f\xc3\xbcr tiefe Streicher\n"));
    }
    // Until a name needed UTF-8 the file stayed in its code page; after that it is UTF-8.
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.contains("KitName=B\xc3\xa4sse\n"));
    EXPECT_TRUE(bytes.startsWith("; Besetzung f\xc3\xbcr tiefe Streicher\n"));
}

// Saves through a symbolic link replace the file it leads to, which keeps its mode.
TEST_F(EnsembleFiles, SavesWriteThroughLinksAndKeepTheFilesPermissions) {
    QDir().mkpath(file("shared"));
    const QString shared = file("shared/Band.ens");
    ASSERT_TRUE(WriteEnsembleFile(shared, variedEnsemble()));
    // The mode is narrowed to the owner alone, so that a replacement file made with ordinary
    // permissions would be noticed at the end.
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner);
    const QString link = file("Band.ens");
    ASSERT_TRUE(QFile::link(QStringLiteral("shared/Band.ens"), link));
    const QString kitLink = file("Band.ndk");
    // This link holds an absolute path and the other a relative one, so both kinds are followed.
    ASSERT_TRUE(QFile::link(shared, kitLink));

    EnsembleRecord e = variedEnsemble();
    e.KitName = QStringLiteral("Saved through the link");
    ASSERT_TRUE(WriteEnsembleFile(link, e));
    ASSERT_TRUE(WriteDrumKitFile(kitLink, DrumKitFile{QStringLiteral("27,28,"), 5}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(kitLink).isSymLink());
    EnsembleRecord back;
    ASSERT_TRUE(ReadEnsembleFile(shared, back).read);
    // The name comes from the first save and the drum list from the second, which shows that both
    // links reached the one file and that saving a kit leaves the ensemble's other keys alone.
    EXPECT_EQ(back.KitName, e.KitName);
    EXPECT_EQ(back.DrumList, QStringLiteral("27,28,"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
    // The mask drops the bits for the file type and leaves the permissions; 0600 is reading and
    // writing for the owner only.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
