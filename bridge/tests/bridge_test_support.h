// Helpers shared by the bridge's tests: fresh folders, small files, a comma locale.
#pragma once

#include <string>

namespace nw::bridge::testing {

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// Builds a locale whose decimal separator is "," in `folder` and makes it the
// process's locale (LC_ALL), as the front end does with the user's locale.
// Returns false when the locale could not be made or did not take effect.
bool use_comma_locale(const std::string& folder);
// Back to the C locale.
void use_c_locale();

} // namespace nw::bridge::testing
