/*
 * Gives a test its own folder, raw-byte file access and a switch to a comma-decimal locale and
 * back. The locale functions change process-wide state, the current locale and the LOCPATH
 * variable, so a test that calls use_comma_locale has to call use_c_locale before other code
 * formats numbers.
 */
#include "bridge_test_support.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace nw::bridge::testing {

TempFolder::TempFolder(const std::string& prefix) {
    // mkdtemp replaces the six X's in place, so after the call the same string holds the real
    // folder name.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // With an error code, remove_all reports a failure there instead of throwing from the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool use_comma_locale(const std::string& folder) {
    const std::string source = folder + "/comma.def";
    write_file(source, "LC_NUMERIC\n"
                       "decimal_point \"<U002C>\"\n"
                       "thousands_sep \"<U002E>\"\n"
                       "grouping 3;3\n"
                       "END LC_NUMERIC\n");
    // localedef warns about the categories left out and says so in its exit code.
    const std::string command = "localedef -c -i '" + source + "' '" + folder + "/nwcomma' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    // Must come before setlocale, which searches this folder for the name.
    setenv("LOCPATH", folder.c_str(), 1);
    if (std::setlocale(LC_ALL, "nwcomma") == nullptr) return false;
    // The exit code of localedef is ignored, so printing 1.5 is the real proof that the locale
    // works.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    return std::string(text) == "1,5";
}

void use_c_locale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

} // namespace nw::bridge::testing
