// Reads the conversion request at the start of every pass and derives the
// pass's configuration (cfg).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nw::engine {

// Ends the pass through finish_pass on a request it cannot use.
void read_request_file(const std::string& request_path);

// Forgets the track channels remembered from earlier passes (start of a run; tests).
void reset_request_memory();

// ---- Reading the request's lines ----------------------------------------------

// The request's lines, each whole whatever its length, without its line end
// (LF or CR LF).
class RequestText {
  public:
    static std::optional<RequestText> load(const std::string& path);
    static RequestText from_string(std::string_view text);

    const std::vector<std::string>& lines() const { return lines_; }
    // The value of the last line that holds the key (empty values skipped).
    std::optional<std::string_view> last_value(std::string_view key) const;
    // The value of the first line that holds the key with a value.
    std::optional<std::string_view> first_value(std::string_view key) const;

  private:
    std::vector<std::string> lines_;
};

// The value after the line's first "=" when the text before it ends with the
// key ("MidiChannel=3" holds Channel); nothing otherwise.  A value that merely
// contains "Key=" (a folder named "Rate=" in a path) does not hold that key.
std::optional<std::string_view> value_of_key(std::string_view line, std::string_view key);

// "Active" and 3 give "Active3".
std::string indexed_key(std::string_view stem, int n);

// The leading decimal integer of a value (blanks and a sign allowed); 0 when
// there is none; saturated to the int range.
int read_integer(std::string_view value);

// The leading decimal real of a value, with "," read as "." (up to the first
// byte outside 7-bit ASCII); 0 when there is none or it is not finite.
double read_real(std::string_view value);

} // namespace nw::engine
