/*
 * Checks the opening and reading of input files against real files, links, a FIFO, a folder and a
 * device. Each test gets a fresh folder from the fixture, fills it through write() or system
 * calls, and compares the failure kind and its wording. A Problem converts to true on failure, so
 * EXPECT_FALSE around read_regular() means that the read succeeded.
 */
#include "platform/input/input_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using nw::input::Failure;

class InputFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() replaces the X characters in place, so this has to be an array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/nw-input-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    std::string write(const char* name, const std::string& text) const {
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    std::string dir_;
};

// Every kind of name that is not a regular file is refused at once, without
// waiting for a writer, and says what it is.
TEST_F(InputFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        Failure failure;
        const char* words;
    };
    // The entries are built in order: the one with the trailing slash creates a.wav, which the
    // last entry needs to get "Not a directory." rather than a missing file.
    const Case cases[] = {
        {fifo, Failure::not_regular, "it is not a regular file (a FIFO)."},
        {dir_, Failure::not_regular, "it is not a regular file (a folder)."},
        {"/dev/null", Failure::not_regular, "it is not a regular file (a device)."},
        {path("missing"), Failure::missing, "it does not exist."},
        // A name that goes on past a file names nothing that can exist: the
        // system says why, which is not that nothing is there.
        {write("a.wav", "RIFF") + "/", Failure::cannot_open, "Not a directory."},
        {path("a.wav/b.wav"), Failure::cannot_open, "Not a directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        nw::input::Problem problem;
        EXPECT_EQ(nw::input::open_regular(c.path, &problem), -1);
        EXPECT_EQ(problem.failure, c.failure);
        EXPECT_EQ(problem.describe(), c.words);
        // The same Problem is passed again; open_regular() resets it first, so the failure seen
        // next is from this call.
        EXPECT_EQ(nw::input::fopen_regular(c.path, &problem), nullptr);
        EXPECT_EQ(problem.failure, c.failure);
        // Starts with two bytes in it, to show that a refused read empties the buffer rather than
        // leaving old content.
        std::vector<std::uint8_t> bytes{1, 2};
        EXPECT_EQ(nw::input::read_regular(c.path, bytes).failure, c.failure);
        EXPECT_TRUE(bytes.empty());
    }
}

TEST_F(InputFile, ReadsARegularFileAndALinkToOne) {
    const std::string file = write("a.txt", "abc");
    // The link is followed when opened, so the kind checked is that of a.txt.
    ASSERT_EQ(symlink(file.c_str(), path("link").c_str()), 0);
    for (const std::string& name : {file, path("link")}) {
        std::vector<std::uint8_t> bytes;
        EXPECT_FALSE(nw::input::read_regular(name, bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");

        std::FILE* stream = nw::input::fopen_regular(name);
        ASSERT_NE(stream, nullptr);
        // The stream blocks again like any other once the file is known to be regular.
        EXPECT_EQ(fcntl(fileno(stream), F_GETFL) & O_NONBLOCK, 0);
        // Four zeroed bytes for three read: the last stays 0 and ends the string for EXPECT_STREQ.
        char text[4] = {};
        EXPECT_EQ(std::fread(text, 1, 3, stream), 3u);
        EXPECT_STREQ(text, "abc");
        std::fclose(stream);
    }
}

TEST_F(InputFile, RefusesAFileAboveTheLimitBeforeReadingIt) {
    const std::string file = write("big", std::string(100, 'x'));
    std::vector<std::uint8_t> bytes;
    // The two limits sit on either side of the boundary: 99 is one byte too few for the 100 in the
    // file, and 100 just fits.
    EXPECT_EQ(nw::input::read_regular(file, bytes, 99).failure, Failure::too_large);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(nw::input::read_regular(file, bytes, 100));
    EXPECT_EQ(bytes.size(), 100u);
}

TEST_F(InputFile, AFileWithoutPermissionIsNamedAsSuch) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string file = write("secret", "x");
    // Mode 0 denies the owner too. The fixture can still delete the file, since removing a name
    // needs rights on the folder, not on the file.
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    nw::input::Problem problem;
    EXPECT_EQ(nw::input::open_regular(file, &problem), -1);
    EXPECT_EQ(problem.failure, Failure::cannot_open);
    EXPECT_EQ(problem.describe(), "Permission denied.");
}

} // namespace
