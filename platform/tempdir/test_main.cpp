// main() of every test program: each process gets a fresh TMPDIR of its own,
// so temporary audio and QTemporaryDir folders of tests that run side by side
// never meet, and the folder goes when the process ends.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv) {
    const char* outer = std::getenv("TMPDIR");
    std::string pattern = std::string(outer && outer[0] == '/' ? outer : "/tmp") + "/nw-test-XXXXXX";
    const bool own = mkdtemp(pattern.data()) != nullptr;
    if (own) {
        // Open to every user, as /tmp is: tests that drop to a plain user
        // still reach their folders in it.
        chmod(pattern.c_str(), 01777);
        setenv("TMPDIR", pattern.c_str(), 1);
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (own) {
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
    }
    return result;
}
