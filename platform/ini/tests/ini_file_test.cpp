/*
 * Exercises INI text held in memory and the replacement of files on disk, against real files,
 * symbolic links and FIFOs. The text tests feed parse() or set() and compare what value(),
 * integer() and toText() give back. The disk tests each work in a temporary folder of their own
 * and count or list its entries to catch leftovers of a save. A pending file is driven in the
 * order write, commit, then possibly restore, with the target read back between the steps to show
 * which one changes it.
 */
#include "platform/ini/ini_file.h"
#include "platform/input/tests/exit_of_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nw::ini::IniFile;

namespace {

class TempFolder {
  public:
    TempFolder() {
        // mkdtemp() overwrites the X characters in place, so the pattern has to be a writable
        // string, not a literal.
        std::string pattern = (fs::temp_directory_path() / "nw-ini-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error_code a failed removal does not throw; an exception leaving a destructor
        // would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // An empty name gives the folder itself with a trailing slash, which some tests use to name
    // the folder.
    std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
    // Counts direct entries only, a subfolder being one. A temporary file left beside a target
    // therefore shows up as one too many.
    std::size_t entryCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(path_), fs::directory_iterator()));
    }

  private:
    std::string path_;
};

// A file that cannot be opened yields an empty string, just as an empty file does, so an empty
// result does not prove that the file exists.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(IniFile, FindsSectionsAndKeysWithoutRegardToCaseAndAcceptsCrLf) {
    IniFile ini = IniFile::parse("[Audio]\r\nAudioFile = /a b.wav \r\n[pitch]\r\nKeyMin=28\r\n");
    EXPECT_EQ(ini.value("audio", "audiofile"), "/a b.wav");
    EXPECT_EQ(ini.value("PITCH", "KEYMIN"), "28");
    EXPECT_FALSE(ini.value("audio", "KeyMin")); // keys belong to their section
    EXPECT_FALSE(ini.value("timing", "Tempo"));
    // Lookups trim the value, but the text keeps the blanks around it, here the one after .wav; of
    // the line ends only the CR goes.
    EXPECT_EQ(ini.toText(), "[Audio]\nAudioFile = /a b.wav \n[pitch]\nKeyMin=28\n");
}

TEST(IniFile, ReplacesAKeyWhereItStandsAndAppendsNewKeysToTheirSection) {
    IniFile ini = IniFile::parse("; made by hand\n[midi]\nChannel=1\nPatch=0\n\n[other]\nNprFormat=3\n");
    // The line is found without regard to case and keeps its own spelling: Channel=1 becomes
    // Channel=10, not channel=10.
    EXPECT_TRUE(ini.set("MIDI", "channel", "10"));
    // Track0 lands after Patch=0 and ahead of the blank line, so the gap before [other] survives.
    EXPECT_TRUE(ini.set("midi", "Track0", "1"));
    // There is no [pitch] yet, so the section is added at the end of the text.
    EXPECT_TRUE(ini.set("pitch", "Poly0", "4"));
    EXPECT_EQ(ini.toText(), "; made by hand\n[midi]\nChannel=10\nPatch=0\nTrack0=1\n\n[other]\nNprFormat=3\n"
                            "[pitch]\nPoly0=4\n");
}

TEST(IniFile, RefusesValuesThatWouldBreakTheLine) {
    IniFile ini;
    EXPECT_FALSE(ini.set("midi", "KitName", "Basic\nKit"));
    EXPECT_FALSE(ini.set("midi", "KitName", "Basic\rKit"));
    // A refused set() must not leave an empty [midi] behind, and with nothing there remove()
    // reports that it removed nothing.
    EXPECT_FALSE(ini.hasSection("midi"));
    EXPECT_FALSE(ini.remove("midi", "KitName"));
}

TEST(IniFile, IntegerReaderTakesTheLeadingInteger) {
    struct Case {
        const char* value;
        std::int32_t expected;
    };
    // Reading stops at the first character that cannot continue the number, so 12abc gives 12 and
    // 3.9 gives 3. An empty value or one without leading digits gives 0, and numbers beyond 32
    // bits are held at the nearest limit: 99999999999 becomes 2147483647.
    const Case cases[] = {{"42", 42},
                          {" -1", -1},
                          {"+7", 7},
                          {"12abc", 12},
                          {"abc", 0},
                          {"", 0},
                          {"3.9", 3},
                          {"99999999999", INT32_MAX},
                          {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) {
        IniFile ini = IniFile::parse(std::string("[s]\nk=") + c.value + "\n");
        // The default 555 differs from each expected value, so falling back to it by mistake would
        // show. A key that is present, even with an empty value, does not use it.
        EXPECT_EQ(ini.integer("s", "k", 555), c.expected) << "value '" << c.value << "'";
    }
    EXPECT_EQ(IniFile().integer("s", "k", 555), 555);
}

TEST(IniFile, SavesAtomicallyAndReadsBack) {
    TempFolder folder;
    const std::string path = folder.file("kit.ndk");
    IniFile ini;
    ini.set("midi", "DrumKit", "35,38,");
    ini.set("midi", "KitName", "Grüße");
    std::string error;
    ASSERT_TRUE(ini.save(path, &error)) << error;
    EXPECT_EQ(readAll(path), "[midi]\nDrumKit=35,38,\nKitName=Grüße\n");
    EXPECT_EQ(folder.entryCount(), 1u); // no temporary file left

    IniFile again;
    ASSERT_TRUE(again.load(path, &error)) << error;
    EXPECT_EQ(again.value("midi", "kitname"), "Grüße");
}

TEST(IniFile, MissingFileLoadsEmptyAndFailedWriteIsReported) {
    TempFolder folder;
    IniFile ini;
    // A file that does not exist counts as an empty one, so load() succeeds.
    EXPECT_TRUE(ini.load(folder.file("none.ini")));
    EXPECT_FALSE(ini.hasSection("midi"));

    std::string error;
    // The parent folder is absent, so nothing can be created there, and the message has to name
    // the path that failed.
    EXPECT_FALSE(ini.save(folder.file("no-such-folder/x.ini"), &error));
    EXPECT_NE(error.find("x.ini"), std::string::npos);

    // A folder cannot be read as a file.
    EXPECT_FALSE(ini.load(folder.file(""), &error));
}

TEST(PendingFile, ReplacesTheTargetOnlyOnCommit) {
    TempFolder folder;
    const std::string path = folder.file("song.npr");
    ASSERT_TRUE(nw::ini::writeFileAtomically(path, "old\n"));
    {
        nw::ini::PendingFile pending(path);
        ASSERT_TRUE(pending.write("new\n"));
        EXPECT_EQ(readAll(path), "old\n");
        // The second entry is the new text waiting in the target's own folder.
        EXPECT_EQ(folder.entryCount(), 2u);
    } // dropped without commit
    EXPECT_EQ(readAll(path), "old\n");
    EXPECT_EQ(folder.entryCount(), 1u);

    nw::ini::PendingFile pending(path);
    ASSERT_TRUE(pending.write("new\n"));
    ASSERT_TRUE(pending.commit());
    EXPECT_EQ(readAll(path), "new\n");
    // Counted while the pending file is still alive: the commit itself removes the extra entry,
    // not the destructor.
    EXPECT_EQ(folder.entryCount(), 1u);
}

// A save through a symbolic link replaces the file it leads to and leaves the
// link a link; the replaced file keeps its permissions.
TEST(PendingFile, WritesThroughLinksAndKeepsTheFilesMode) {
    TempFolder folder;
    fs::create_directory(folder.file("shared"));
    const std::string shared = folder.file("shared/kit.ndk");
    ASSERT_TRUE(nw::ini::writeFileAtomically(shared, "old\n"));
    // Sets the mode to 0600 explicitly, so the check after each save does not depend on the mode
    // the first save gave.
    fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        const char* link;
        std::string to; // what the link holds
    };
    // A relative target is resolved from the folder the link stands in, not from the working
    // directory.
    const Case cases[] = {
        {"absolute.ndk", shared},
        {"relative.ndk", "shared/kit.ndk"},
        {"chain.ndk", "relative.ndk"}, // a link to a link
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = folder.file(c.link);
        fs::create_symlink(c.to, link);
        // The text differs in each round, so a save that did nothing cannot pass on what the round
        // before left behind.
        const std::string text = "saved " + std::to_string(++round) + "\n";
        std::string error;
        ASSERT_TRUE(nw::ini::writeFileAtomically(link, text, &error)) << error;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), fs::path(c.to));
        EXPECT_EQ(readAll(shared), text);
        EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    // Only kit.ndk may be here: a temporary file left beside the real target, rather than beside
    // the link, would be counted.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.file("shared")), fs::directory_iterator()), 1);

    // A link to nowhere: the file it names is made, and the link stays.
    const std::string dangling = folder.file("new.ndk");
    fs::create_symlink("shared/new.ndk", dangling);
    ASSERT_TRUE(nw::ini::writeFileAtomically(dangling, "new\n"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(readAll(folder.file("shared/new.ndk")), "new\n");
}

// What stands at a save's target and cannot take a saved file is refused with
// the reason before anything is written, and everything stays as it was.
TEST(PendingFile, TargetsThatCannotTakeTheFileAreRefusedBeforeAnythingIsWritten) {
    TempFolder folder;
    fs::create_directory(folder.file("folder"));
    // These two lead to each other, so resolving either one never ends at a file.
    fs::create_symlink("g.ens", folder.file("f.ens"));
    fs::create_symlink("f.ens", folder.file("g.ens"));
    fs::create_symlink("folder", folder.file("to-folder.npr"));
    ASSERT_EQ(::mkfifo(folder.file("pipe.ens").c_str(), 0600), 0);
    fs::create_symlink("pipe.ens", folder.file("to-pipe.ndk"));
    // A chain longer than the system follows reads as a loop too.
    ASSERT_TRUE(nw::ini::writeFileAtomically(folder.file("end.ens"), "end\n"));
    fs::create_symlink("end.ens", folder.file("chain0.ens"));
    // chainN takes N + 1 links to reach end.ens. Linux follows at most 40, so chain39 with its 40
    // links still resolves and chain40 with 41 does not.
    for (int i = 1; i <= 40; ++i)
        fs::create_symlink("chain" + std::to_string(i - 1) + ".ens",
                           folder.file("chain" + std::to_string(i) + ".ens"));

    const std::string loop = ": Too many levels of symbolic links";
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {"f.ens", loop},
        {"g.ens", loop},
        {"chain40.ens", loop},
        {"folder", ": it is not a regular file (a folder)."},
        {"to-folder.npr", ": it is not a regular file (a folder)."},
        {"pipe.ens", ": it is not a regular file (a FIFO)."},
        {"to-pipe.ndk", ": it is not a regular file (a FIFO)."},
    };
    // Records the name, type and link target of each entry. symlink_status() looks at the entry
    // itself, so looping links can be listed without an error; sorting is needed because directory
    // iteration has no fixed order.
    const auto listing = [&] {
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(folder.file("")))
            entries.push_back(entry.path().filename().string() + " " +
                              std::to_string(static_cast<int>(entry.symlink_status().type())) + " " +
                              (entry.is_symlink() ? fs::read_symlink(entry.path()).string() : std::string()));
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto before = listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        nw::ini::PendingFile pending(path);
        std::string error;
        EXPECT_FALSE(pending.check(&error));
        EXPECT_EQ(error, path + c.reason);
        // Cleared so that the message compared next must come from the next call, not from
        // check().
        error.clear();
        EXPECT_FALSE(pending.write("saved\n", &error));
        EXPECT_EQ(error, path + c.reason);
        // The write was refused, so there is nothing to put in place and commit() has to fail too.
        EXPECT_FALSE(pending.commit());
        error.clear();
        EXPECT_FALSE(nw::ini::writeFileAtomically(path, "saved\n", &error));
        EXPECT_EQ(error, path + c.reason);
        EXPECT_EQ(listing(), before);
    }
    // A chain the system still follows is written through.
    ASSERT_TRUE(nw::ini::writeFileAtomically(folder.file("chain39.ens"), "saved\n"));
    EXPECT_EQ(readAll(folder.file("end.ens")), "saved\n");
}

// Reading the old file of a save never waits on a FIFO.
TEST(PendingFile, ReadingAFifoIsRefusedWithoutWaiting) {
    TempFolder folder;
    const std::string fifo = folder.file("kit.ndk");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 0: refused with the reason; 1: read; 2: another reason; 3: loaded as an empty file.
    EXPECT_EQ(nw::testing::exit_of_child([&] {
                  std::string bytes;
                  std::string error;
                  if (nw::ini::readWholeFile(fifo, bytes, &error)) return 1;
                  if (error != fifo + ": it is not a regular file (a FIFO).") return 2;
                  IniFile ini;
                  return ini.load(fifo) ? 3 : 0;
              }),
              0);
}

// A file put in place with commitKeepingOld() goes back to what it was on
// restore(): the old bytes and mode, or no file when there was none.
TEST(PendingFile, ACommittedFileCanBePutBack) {
    TempFolder folder;
    const std::string old = folder.file("song.tt");
    ASSERT_TRUE(nw::ini::writeFileAtomically(old, std::string("\xF4\x01\xFE\x01", 4)));
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("song.tt", folder.file("link.tt"));
    const std::string fresh = folder.file("new.tt");
    // Three starting points: an existing file, a link to it and a name with nothing there. Each
    // round restores what it replaced, so the next one finds the same state.
    for (const std::string& path : {old, folder.file("link.tt"), fresh}) {
        SCOPED_TRACE(path);
        const bool existed = fs::exists(path);
        nw::ini::PendingFile pending(path);
        ASSERT_TRUE(pending.write("new taps"));
        std::string error;
        ASSERT_TRUE(pending.commitKeepingOld(&error)) << error;
        EXPECT_EQ(readAll(path), "new taps");
        ASSERT_TRUE(pending.restore(&error)) << error;
        EXPECT_EQ(fs::exists(path), existed);
        if (existed) {
            // Reads the real file even in the link's round, to show that the old bytes went back
            // behind the link.
            EXPECT_EQ(readAll(old), std::string("\xF4\x01\xFE\x01", 4));
            EXPECT_EQ(fs::status(old).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            EXPECT_TRUE(fs::is_symlink(folder.file("link.tt")));
        }
        EXPECT_FALSE(pending.restore()); // once
    }
    // Kept or not, nothing of the save stays behind.
    {
        nw::ini::PendingFile pending(old);
        ASSERT_TRUE(pending.write("kept"));
        ASSERT_TRUE(pending.commitKeepingOld());
    }
    EXPECT_EQ(readAll(old), "kept");
    // Only song.tt and link.tt remain: new.tt went with its restore, and whatever held the old
    // version is gone as well.
    EXPECT_EQ(folder.entryCount(), 2u);
}
