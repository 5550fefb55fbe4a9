/*
 * Checks how the private folders are chosen, made and refused, using real folders, links and
 * modes. The fixtures work through the environment: TempDirTest points XDG_RUNTIME_DIR at a fresh
 * folder, and AudioDirTest adds the three variables that decide the audio folder; both put the old
 * values back afterwards. The environment and the umask belong to the whole process, so these
 * tests must not run in parallel threads.
 */
#include "nw_tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using nw::platform::private_temp_dir;
using nw::platform::private_temp_dir_name;

namespace {

// Every test points XDG_RUNTIME_DIR at a fresh folder of its own.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nw-tempdir-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        // The value is copied into old_ before setenv, which may invalidate the pointer getenv
        // returned. had_old_ tells an unset variable from an empty one.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        had_old_ = old != nullptr;
        if (had_old_) old_ = old;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
    }
    void TearDown() override {
        if (had_old_)
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    std::string expected() const { return base_ + "/notewrighter/"; }
    // Uses lstat so that a link is not followed when the path names one. The mask drops the file
    // type but keeps the set-id and sticky bits, so a stray one would fail the comparison.
    static unsigned mode_of(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }

    std::string base_;
    std::string old_;
    bool had_old_ = false;
};

TEST_F(TempDirTest, CreatesPrivateFolderUnderRuntimeDir) {
    const mode_t old_mask = umask(0); // a lax umask must not open the folder to others
    const auto result = private_temp_dir();
    // Restored before the first ASSERT, which would leave the test on failure and pass the lax
    // umask on to later tests.
    umask(old_mask);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.path, expected());
    EXPECT_TRUE(fs::is_directory(result.path));
    EXPECT_EQ(mode_of(result.path), 0700u);
    EXPECT_EQ(private_temp_dir_name(), expected());

    // A second call finds the same folder and accepts it.
    const auto again = private_temp_dir();
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_EQ(again.path, result.path);
}

TEST_F(TempDirTest, TrailingSlashesOfRuntimeDirAreIgnored) {
    setenv("XDG_RUNTIME_DIR", (base_ + "//").c_str(), 1);
    const auto result = private_temp_dir();
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.path, expected());
}

TEST_F(TempDirTest, WiderModeOfOwnFolderIsNarrowed) {
    ASSERT_EQ(mkdir((base_ + "/notewrighter").c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, for example to 0755 under 022, so chmod is needed to make
    // the folder really 0777.
    ASSERT_EQ(chmod((base_ + "/notewrighter").c_str(), 0777), 0);
    const auto result = private_temp_dir();
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(mode_of(result.path), 0700u);
}

TEST_F(TempDirTest, LinkOrFileInItsPlaceIsRefused) {
    const std::string target = base_ + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    // mkdir reports that the name exists, so the refusal has to come from opening the folder
    // without following links.
    ASSERT_EQ(symlink(target.c_str(), (base_ + "/notewrighter").c_str()), 0);
    auto result = private_temp_dir();
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.path.empty());
    EXPECT_NE(result.error.find(base_ + "/notewrighter/"), std::string::npos) << result.error;
    // Had the link been followed, the narrowing would have turned the target's mode into 0700.
    EXPECT_EQ(mode_of(target), 0755u); // the link's target is left alone

    // Removes the link itself and not its target, which frees the name for the plain file.
    ASSERT_EQ(unlink((base_ + "/notewrighter").c_str()), 0);
    std::ofstream(base_ + "/notewrighter") << "x";
    result = private_temp_dir();
    EXPECT_FALSE(result.ok());
}

TEST_F(TempDirTest, FolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const std::string folder = base_ + "/notewrighter";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The folder is real and its mode is already 0700, which leaves the owner as the one reason to
    // refuse it.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    const auto result = private_temp_dir();
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("another user"), std::string::npos) << result.error;
}

TEST_F(TempDirTest, MissingRuntimeDirIsAnErrorNotAFallback) {
    // An absolute path is accepted as the base without a look at the disk. Making the folder then
    // fails, because mkdir creates one level and its parent is missing.
    setenv("XDG_RUNTIME_DIR", (base_ + "/missing").c_str(), 1);
    const auto result = private_temp_dir();
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(fs::exists(base_ + "/missing"));
}

TEST_F(TempDirTest, WithoutUsableRuntimeDirTheUserFolderInTmpIsNamed) {
    // Only the name is asked for here, so the user's real folder in /tmp is neither made nor
    // changed.
    const std::string per_user = "/tmp/notewrighter-" + std::to_string(geteuid()) + "/";
    for (const char* value : {"", "relative/path"}) {
        setenv("XDG_RUNTIME_DIR", value, 1);
        EXPECT_EQ(private_temp_dir_name(), per_user) << "XDG_RUNTIME_DIR=" << value;
    }
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(private_temp_dir_name(), per_user);
}

// The audio folder's choice, with the runtime folder set: large temporary
// audio never goes to the runtime folder, which is memory on a desktop.
class AudioDirTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* name : {"TMPDIR", "XDG_CACHE_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // nullopt records that the variable was unset, so that TearDown removes it instead of
            // leaving it empty.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // TMPDIR must be put back because the next test's SetUp finds its base folder through
    // temp_directory_path(), which reads it.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        TempDirTest::TearDown();
    }
    // The names can be kept as bare pointers because they are string literals, which outlive the
    // fixture.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(AudioDirTest, LiesOnDiskAndNeverInTheRuntimeFolder) {
    const std::string uid = std::to_string(geteuid());
    struct Case {
        const char* tmpdir;
        const char* cache;
        const char* home;
        std::string expected;
    };
    // Null means unset and "" means set but empty; both fall through to the next choice, as a
    // relative path does. "/TMP//" loses both slashes and becomes "/TMP/notewrighter-<uid>/". The
    // folders need not exist, since only names are compared.
    const std::vector<Case> cases = {
        {"/TMP", "/CACHE", "/HOME", "/TMP/notewrighter-" + uid + "/"},
        {"/TMP//", nullptr, nullptr, "/TMP/notewrighter-" + uid + "/"},
        {"relative", "/CACHE/", "/HOME", "/CACHE/notewrighter/"},
        {nullptr, nullptr, "/HOME", "/HOME/.cache/notewrighter/"},
        {"", "", "", "/var/tmp/notewrighter-" + uid + "/"},
        {nullptr, nullptr, nullptr, "/var/tmp/notewrighter-" + uid + "/"},
    };
    for (const Case& c : cases) {
        const auto set = [](const char* name, const char* value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("TMPDIR", c.tmpdir);
        set("XDG_CACHE_HOME", c.cache);
        set("HOME", c.home);
        EXPECT_EQ(nw::platform::private_audio_dir_name(), c.expected)
            << (c.tmpdir ? c.tmpdir : "-") << " " << (c.cache ? c.cache : "-") << " "
            << (c.home ? c.home : "-");
    }
}

TEST_F(AudioDirTest, IsMadeInANewAccountsCacheFolderAndCheckedLikeTheRuntimeOne) {
    unsetenv("TMPDIR");
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", (base_ + "/home").c_str(), 1);
    // Only the home folder is made. Its .cache is left out on purpose, so success shows that the
    // missing parent was created.
    ASSERT_EQ(mkdir((base_ + "/home").c_str(), 0700), 0);
    auto result = nw::platform::private_audio_dir();
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.path, base_ + "/home/.cache/notewrighter/");
    EXPECT_EQ(mode_of(result.path), 0700u);
    EXPECT_TRUE(nw::platform::free_space(result.path).has_value());

    // A link in its place is refused, as it is for the runtime folder.
    setenv("TMPDIR", base_.c_str(), 1);
    // TMPDIR comes before HOME, so the per-user name under base_ is now the one used. The link
    // points to a real folder of this user, so only its being a link can cause the refusal.
    ASSERT_EQ(
        symlink((base_ + "/home").c_str(), (base_ + "/notewrighter-" + std::to_string(geteuid())).c_str()),
        0);
    result = nw::platform::private_audio_dir();
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("link"), std::string::npos) << result.error;
    // A path that does not exist has no file system to ask, which must give nullopt and not 0
    // bytes.
    EXPECT_FALSE(nw::platform::free_space(base_ + "/missing").has_value());
}

} // namespace
