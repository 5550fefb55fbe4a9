/*
 * Keeps an INI document as a list of lines and replaces files on disk by renaming a finished
 * temporary file over them. Parsing stores the raw text of a line beside its section, key and
 * value; lookups use the parsed parts, while toText joins the raw text, so untouched lines come
 * out as they were read. Saving goes through PendingFile, whose write() must succeed before one of
 * its commits. Failures return false and fill the error string if the caller gave one.
 */
#include "platform/ini/ini_file.h"

#include "platform/input/input_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nw::ini {
namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Changes A to Z only and ignores the locale, so the bytes of UTF-8 letters beyond ASCII pass
// through unchanged and have to match exactly in sameName.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string errnoText(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Keeps the final slash, so a name can be appended directly: "a/b.ini" gives "a/", and "b.ini"
// gives an empty string.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a save of `path` replaces: the end of its chain of symbolic links
// (or `path` itself), so that a link shared with other places keeps pointing
// at the saved file. A link to nowhere names the file to create. False for a
// chain longer than the system follows, which a loop is.
bool linkTarget(const std::string& path, std::string& target) {
    std::string current = path;
    // The pass after the 40th link still checks where it leads, so 40 links are accepted and a
    // 41st gives false.
    for (int hops = 0; hops <= 40; ++hops) { // as many as the system follows
        struct stat st {};
        // A name that cannot be examined also ends the chain here; check() then finds out with
        // stat whether it is missing or out of reach.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (n <= 0) {
            target = current;
            return true;
        }
        // readlink adds no terminating zero, so the length has to come from its result.
        std::string next(buffer.data(), static_cast<std::size_t>(n));
        // A relative link counts from the folder that holds it: "x/a.ini" leading to "../b.ini"
        // becomes "x/../b.ini".
        current = next.front() == '/' ? next : folderOf(current) + next;
    }
    return false;
}

} // namespace

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

IniFile IniFile::parse(std::string_view text) {
    IniFile file;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // A last line without a line end is still taken, and a final line end adds no empty line
        // after it.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        Line line;
        line.raw = std::string(raw);
        std::string_view body = trimBlanks(raw);
        if (!body.empty() && body.front() == '[') {
            // A "[" line without "]" is neither header nor key and survives as raw text only. Text
            // after the "]" is likewise kept just in raw.
            std::size_t close = body.find(']');
            if (close != std::string_view::npos) {
                line.isSection = true;
                line.section = std::string(trimBlanks(body.substr(1, close - 1)));
            }
        } else if (!body.empty() && body.front() != ';') {
            // The first "=" divides the line, so "a = b=c" gives key "a" and value "b=c". A line
            // such as "=x" has an empty key, which findKey passes over.
            std::size_t eq = body.find('=');
            if (eq != std::string_view::npos) {
                line.key = std::string(trimBlanks(body.substr(0, eq)));
                line.value = std::string(trimBlanks(body.substr(eq + 1)));
            }
        }
        file.lines_.push_back(std::move(line));
    }
    return file;
}

bool IniFile::load(const std::string& path, std::string* error) {
    std::string bytes;
    struct stat st {};
    // stat follows links, so a link to nowhere also counts as a new file. Other stat errors fall
    // through to the read, which reports them.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        lines_.clear();
        return true;
    }
    // Reading comes before the assignment, so a failed load leaves the document as it was.
    if (!readWholeFile(path, bytes, error)) return false;
    *this = parse(bytes);
    return true;
}

bool IniFile::save(const std::string& path, std::string* error) const {
    return writeFileAtomically(path, toText(), error);
}

std::ptrdiff_t IniFile::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].isSection && sameName(lines_[i].section, section))
            return static_cast<std::ptrdiff_t>(i);
    return -2;
}

// Searches the first section of that name up to the next header. Keys above the first header, or
// in a later section of the same name, are not found.
std::ptrdiff_t IniFile::findKey(std::string_view section, std::string_view key) const {
    std::ptrdiff_t header = findSection(section);
    if (header < 0) return -1;
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size() && !lines_[i].isSection; ++i)
        if (!lines_[i].key.empty() && sameName(lines_[i].key, key)) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    std::ptrdiff_t i = findKey(section, key);
    if (i < 0) return std::nullopt;
    return lines_[static_cast<std::size_t>(i)].value;
}

std::optional<std::string> IniFile::untrimmedValue(std::string_view section, std::string_view key) const {
    std::ptrdiff_t i = findKey(section, key);
    if (i < 0) return std::nullopt;
    const std::string& raw = lines_[static_cast<std::size_t>(i)].raw;
    // A line found by its key has an "=" in raw, since parse() and set() both see to that.
    return raw.substr(raw.find('=') + 1);
}

std::string IniFile::text(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const {
    auto v = value(section, key);
    return v ? *v : std::string(defaultValue);
}

std::int32_t IniFile::integer(std::string_view section, std::string_view key,
                              std::int32_t defaultValue) const {
    auto v = value(section, key);
    if (!v) return defaultValue;
    std::string_view s = trimBlanks(*v);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        // Once n is past 2147483648 further digits are skipped, so long long cannot overflow.
        // "99999999999" stops at 9999999999 and is clamped to 2147483647, while "-12abc" gives
        // -12.
        if (n <= static_cast<long long>(INT32_MAX) + 1) n = n * 10 + (c - '0');
    }
    if (negative) n = -n;
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    return static_cast<std::int32_t>(n);
}

bool IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;
    // An "=" inside the key would move the place where the line is divided when it is read again.
    if (key.empty() || key.find_first_of("=\r\n") != std::string_view::npos) return false;
    Line line;
    line.key = std::string(key);
    line.value = std::string(trimBlanks(value));
    // raw takes the value with its blanks: after setting " Lead ", value() gives "Lead" and
    // untrimmedValue() gives " Lead ".
    line.raw = line.key + "=" + std::string(value);

    if (std::ptrdiff_t i = findKey(section, key); i >= 0) {
        line.key = lines_[static_cast<std::size_t>(i)].key; // the key keeps the spelling it has
        // The line is built anew, so "Name = x" set to "y" becomes "Name=y".
        line.raw = line.key + "=" + std::string(value);
        lines_[static_cast<std::size_t>(i)] = std::move(line);
        return true;
    }
    std::ptrdiff_t header = findSection(section);
    if (header < 0) {
        Line head;
        head.isSection = true;
        head.section = std::string(section);
        head.raw = "[" + head.section + "]";
        lines_.push_back(std::move(head));
        lines_.push_back(std::move(line));
        return true;
    }
    // After the section's last key, so blank lines and comments that close
    // the section stay before the next header.
    std::size_t insertAt = static_cast<std::size_t>(header) + 1;
    // With a header at 3, keys at 4 and 5 and a blank line at 6, the new line goes in at 6. A
    // section without keys gets it right below the header.
    for (std::size_t i = insertAt; i < lines_.size() && !lines_[i].isSection; ++i)
        if (!lines_[i].key.empty()) insertAt = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
    return true;
}

bool IniFile::remove(std::string_view section, std::string_view key) {
    std::ptrdiff_t i = findKey(section, key);
    if (i < 0) return false;
    lines_.erase(lines_.begin() + i);
    return true;
}

bool IniFile::hasSection(std::string_view section) const {
    return findSection(section) >= 0;
}

// Ends every line with LF, so a file whose last line had none gains one.
std::string IniFile::toText() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

// ---- Files --------------------------------------------------------------------

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {}

PendingFile::~PendingFile() {
    discard();
}

// Clearing the name makes a second call harmless and shows commit() that nothing is waiting.
void PendingFile::discard() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool PendingFile::check(std::string* error) {
    if (!linkTarget(path_, target_)) {
        setError(error, path_ + ": " + std::strerror(ELOOP));
        return false;
    }
    // A rename would put the file in place of a FIFO or a device, and the
    // reading of the old file that comes before it would wait on a FIFO.
    struct stat st {};
    // target_ already has its links resolved, so this looks at the very file that the rename would
    // replace.
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return true;
        const nw::input::Problem kind{nw::input::Failure::not_regular, static_cast<int>(st.st_mode & S_IFMT)};
        setError(error, path_ + ": " + kind.describe());
        return false;
    }
    if (errno == ENOENT) return true; // a new file; a missing folder fails on writing
    setError(error, errnoText(path_));
    return false;
}

// A second call drops the temporary file of the first. Messages name the path the caller gave, not
// the link's target or the temporary name.
bool PendingFile::write(std::string_view bytes, std::string* error) {
    discard();
    if (!check(error)) return false;
    const std::string folder = folderOf(target_);
    const std::string name = target_.substr(folder.size());
    // For "songs/a.ini" this is "songs/.a.ini.XXXXXX". Staying in the target's folder keeps both
    // names on one file system, which rename needs.
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        setError(error, errnoText(path_));
        return false;
    }
    temporary_ = buffer.data();
    // mkstemp makes the file 0600: a file that is replaced keeps its own mode
    // (and group, where the user may give it), a new document gets the usual mode.
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // The group goes first because a change of owner or group may clear the set-ID bits, which
        // the mode set afterwards brings back.
        if (old.st_gid != ::getegid() && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // not a member of the file's group: the file takes the user's own group
        }
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        // The mask can be read only by setting it, hence the pair of calls. A mask of 022 gives a
        // new file 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. Empty
        // content skips the loop and leaves an empty file.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The message is made before close and unlink, which may change errno.
            setError(error, errnoText(path_));
            ::close(fd);
            discard();
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The content has to reach the disk before the rename, or a crash could leave the target's
    // name on a file without its data.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        setError(error, errnoText(path_));
        discard();
        return false;
    }
    return true;
}

bool PendingFile::commit(std::string* error) {
    if (temporary_.empty()) {
        setError(error, path_ + ": nothing written");
        return false;
    }
    // A failed rename removes the temporary file too, so trying again needs a new write().
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        setError(error, errnoText(path_));
        discard();
        return false;
    }
    // The temporary name no longer exists, and forgetting it keeps the destructor from trying to
    // unlink it.
    temporary_.clear();
    return true;
}

bool PendingFile::commitKeepingOld(std::string* error) {
    if (temporary_.empty()) {
        setError(error, path_ + ": nothing written");
        return false;
    }
    // The old file is copied aside under a temporary name of its own, which
    // restore() renames back: a copy works on every file system.
    old_.reset();
    struct stat st {};
    // With no file at the target, old_ stays null, which tells restore() to remove the new file.
    if (::stat(target_.c_str(), &st) == 0) {
        std::string bytes;
        auto kept = std::make_unique<PendingFile>(target_);
        // The copy must be written while the old file still stands at the target, because write()
        // takes the mode and group from there.
        if (!readWholeFile(target_, bytes, error) || !kept->write(bytes, error)) {
            discard();
            return false;
        }
        old_ = std::move(kept);
    }
    if (!commit(error)) {
        old_.reset();
        return false;
    }
    restorable_ = true;
    return true;
}

bool PendingFile::restore(std::string* error) {
    if (!restorable_) {
        setError(error, path_ + ": nothing to restore");
        return false;
    }
    // Cleared before the attempt, so a restore can be tried once per commitKeepingOld(), even if
    // it fails.
    restorable_ = false;
    if (old_) {
        // The copy is a PendingFile for the same target, so its commit is a rename that brings
        // back the old content.
        const bool ok = old_->commit(error);
        old_.reset();
        return ok;
    }
    // A new file that is already gone counts as restored.
    if (::unlink(target_.c_str()) != 0 && errno != ENOENT) {
        setError(error, errnoText(path_));
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
    PendingFile file(path);
    // If either step fails, the temporary file is gone by the time `file` is destroyed.
    return file.write(bytes, error) && file.commit(error);
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string* error) {
    bytes.clear();
    nw::input::Problem problem;
    std::FILE* f = nw::input::fopen_regular(path, &problem);
    if (!f) {
        if (problem.failure == nw::input::Failure::not_regular)
            setError(error, path + ": " + problem.describe());
        else
            setError(error, path + ": " + std::strerror(problem.error_number));
        return false;
    }
    char chunk[65536];
    std::size_t n;
    // fread gives 0 both at the end and on an error, so ferror decides afterwards. After a failed
    // read, `bytes` may hold the part that arrived.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    bool ok = !std::ferror(f);
    if (!ok) setError(error, errnoText(path));
    std::fclose(f);
    return ok;
}

} // namespace nw::ini
