// Helpers for tests that watch a folder's files or run a step in a process of
// its own (to drop privileges, set a resource limit or mount a file system
// in a mount namespace of its own without touching the test's process).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nw::testing {

// The files created in a folder and the most it held at once, read from the
// system's notes of the names that came and went.
class FolderWatch {
  public:
    explicit FolderWatch(const std::string& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool Valid() const { return fd_ >= 0; }
    // Since the last call: the most files held at once, and the files created.
    std::size_t Peak(int* created = nullptr);

  private:
    int fd_ = -1;
    std::vector<std::string> present_;
};

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit); the child never returns into the test.
int InChild(const std::function<int()>& body);

} // namespace nw::testing
