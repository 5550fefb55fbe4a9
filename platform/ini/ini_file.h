// The INI layer for project, ensemble and drum kit files.
//
// Unlike QSettings it keeps a file as the user's tools left it: sections and
// keys match without regard to letter case, a key that exists is replaced
// where it stands, a new key is appended at the end of its section and a new
// section at the end of the file. Lines it does not understand (comments,
// blank lines) are kept. Files are read with LF or CR LF line ends and written
// as UTF-8 with LF; writes go to a temporary name in the same folder that is
// then renamed over the target, so a reader never sees half a file and a
// failed write leaves the old file whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nw::ini {

class IniFile {
  public:
    IniFile() = default;

    // Builds a document from file text (UTF-8, LF or CR LF).
    static IniFile parse(std::string_view text);

    // Reads `path`. A missing file gives an empty document and true (a new
    // file); a file that exists but cannot be read gives false and `error`.
    bool load(const std::string& path, std::string* error = nullptr);

    // Writes the document to `path` atomically; false and `error` on failure.
    bool save(const std::string& path, std::string* error = nullptr) const;

    // The value of `key` in `section`, blanks around it removed; nullopt when
    // the section or key is missing. The first of duplicate keys counts.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // The value exactly as it stands after the line's first "=", blanks kept
    // (the way the program's line reader gives a name); nullopt when missing.
    std::optional<std::string> untrimmedValue(std::string_view section, std::string_view key) const;

    // The value as text, or `defaultValue` when the key is missing.
    std::string text(std::string_view section, std::string_view key, std::string_view defaultValue) const;

    // The integer reader of the profile functions: the value's leading
    // integer (blanks, an optional sign, decimal digits), 0 when the value
    // does not begin with one, `defaultValue` when the key is missing.
    // Values beyond 32 bits are clamped.
    std::int32_t integer(std::string_view section, std::string_view key, std::int32_t defaultValue) const;

    // Sets `key` in `section` to `value`: replaced where it stands, or
    // appended to its section (created at the end when missing). A value
    // must not hold a line break (one would be cut there on reading):
    // false is returned and nothing changes when it does.
    bool set(std::string_view section, std::string_view key, std::string_view value);

    // Removes `key` from `section`; false when it was not there.
    bool remove(std::string_view section, std::string_view key);

    bool hasSection(std::string_view section) const;

    // The document as file text: UTF-8, LF line ends.
    std::string toText() const;

  private:
    struct Line {
        std::string raw;     // the line as read or written, without its line end
        std::string key;     // non-empty for "key=value" lines
        std::string value;   // blanks around it removed
        std::string section; // non-empty for "[section]" headers
        bool isSection = false;
    };
    std::vector<Line> lines_;

    // Index of the header line of `section`, negative when it is missing.
    std::ptrdiff_t findSection(std::string_view section) const;
    std::ptrdiff_t findKey(std::string_view section, std::string_view key) const;
};

// Case-blind comparison of ASCII names, as sections and keys are compared.
bool sameName(std::string_view a, std::string_view b);

// A file written under a temporary name in its target's folder, put in place
// by commit() with one rename; destroyed without a commit, it leaves nothing
// behind. Lets a caller write several files and replace them only when every
// one of them could be written. A path that is a symbolic link is written
// through: the file the link leads to is replaced and the link stays. A file
// that is replaced keeps its permissions; a new one gets 0666 less the umask.
class PendingFile {
  public:
    explicit PendingFile(std::string path);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Whether the target may be replaced: false, with the reason, when its
    // links lead round in a loop (or too far), or when what stands there is
    // not a regular file (a folder, a FIFO, a device). Looks at the target
    // without opening it. write() checks first; a caller that replaces
    // several files has them all written before it commits any.
    bool check(std::string* error = nullptr);
    // Writes the whole content to a new temporary file.
    bool write(std::string_view bytes, std::string* error = nullptr);
    // Renames the temporary file over the target.
    bool commit(std::string* error = nullptr);
    // commit(), keeping a copy of the file it replaces until this object is
    // dropped, so that restore() can put the old file back when a file
    // replaced after it fails.
    bool commitKeepingOld(std::string* error = nullptr);
    // After commitKeepingOld(): the old file back under its name, or the new
    // one removed when there was none.
    bool restore(std::string* error = nullptr);
    // Removes the temporary file, if any.
    void discard();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string target_; // path_, or the file its links lead to
    std::string temporary_;
    std::unique_ptr<PendingFile> old_; // the replaced file, while it may be restored
    bool restorable_ = false;
};

// Writes `bytes` to `path` through a temporary file in the same folder that is
// renamed over `path`; the temporary file is removed on failure.
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Reads a whole file; false and `error` when it cannot be read. Only a
// regular file is read, and the open never waits on a FIFO.
bool readWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr);

} // namespace nw::ini
