#include "cd/cue_sheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nw::cd {

namespace {

// A sheet of 99 tracks with every CD-Text line fills a few kilobytes.
constexpr std::size_t kMaxSheetBytes = 256 * 1024;
// libcdio reads a line in pieces of 4095 bytes and takes each piece for a line.
constexpr std::size_t kMaxLineBytes = 4000;
constexpr int kMaxTracks = 99;
// libcdio reads a TOC file's lines in pieces of 511 bytes.
constexpr std::size_t kMaxTocLineBytes = 500;

constexpr std::string_view kBlanks = " \t\n\r";    // what libcdio splits a line's words at
constexpr std::string_view kFileEnds = "\"\t\n\r"; // what ends a FILE name (a blank does not)

// The next word of `line` from `at` up to one of `ends`, leading ends skipped;
// `at` moves past the end that closed the word, as strtok leaves it.
std::string_view next_word(std::string_view line, std::size_t& at, std::string_view ends) {
    std::size_t start = line.find_first_not_of(ends, at);
    if (start == std::string_view::npos) {
        at = line.size();
        return {};
    }
    std::size_t end = line.find_first_of(ends, start);
    if (end == std::string_view::npos) end = line.size();
    at = end < line.size() ? end + 1 : end;
    return line.substr(start, end - start);
}

std::string sheet_folder(const std::string& cue_path) {
    const auto slash = cue_path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : cue_path.substr(0, slash);
}

// Opens `path` for reading without blocking on a FIFO or a device, and only a regular file.
int open_regular(const std::string& path, std::string& refusal) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refusal = path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refusal = path + " is not a regular file";
        return -1;
    }
    return fd;
}

// The data file libcdio reads for the sheet `cue_path`: the sheet's own name
// with "cue" turned into "bin" (or "CUE" into "BIN"); the sheet's FILE names
// only label its tracks. Empty for another ending, which libcdio refuses.
std::string data_file_of(const std::string& cue_path) {
    if (cue_path.size() <= 3) return {};
    const std::string end = cue_path.substr(cue_path.size() - 3);
    const std::string stem = cue_path.substr(0, cue_path.size() - 3);
    if (end == "cue") return stem + "bin";
    if (end == "CUE") return stem + "BIN";
    return {};
}

// Reads the sheet at `path` (a regular file, opened without blocking) into
// `text`; false with the refusal when it cannot be read or is too large.
bool read_sheet(const std::string& path, const char* what, std::string& text, std::string& refusal) {
    const int fd = open_regular(path, refusal);
    if (fd < 0) return false;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            refusal = path + ": " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > kMaxSheetBytes) {
            refusal = std::string(what) + " is too large";
            break;
        }
    }
    ::close(fd);
    return refusal.empty();
}

// Refuses the check unless every file it lists is a regular file that can be read.
void refuse_unless_regular(CueCheck& check) {
    for (const std::string& file : check.files) {
        std::string refusal;
        const int data = open_regular(file, refusal);
        if (data < 0) {
            check.refusal = std::move(refusal);
            check.files.clear();
            return;
        }
        ::close(data);
    }
}

} // namespace

CueCheck check_cue_text(std::string_view text, const std::string& cue_path) {
    CueCheck check;
    auto refuse = [&](std::string why) {
        check.refusal = std::move(why);
        check.files.clear();
        return check;
    };
    if (text.find('\0') != std::string_view::npos) return refuse("its CUE sheet holds a zero byte");
    const std::string folder = sheet_folder(cue_path);
    int tracks = 0;
    int line_number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_number;
        const std::string where = "line " + std::to_string(line_number) + " of its CUE sheet";
        if (line.size() > kMaxLineBytes) return refuse(where + " is too long");
        std::size_t at = 0;
        const std::string_view keyword = next_word(line, at, kBlanks);
        if (keyword == "FILE") {
            const std::string_view name = next_word(line, at, kFileEnds);
            if (name.empty()) return refuse(where + " names no file");
            // libcdio reads one data file for the whole sheet (and loses memory on a second FILE).
            if (!check.files.empty()) return refuse(where + " names a second file");
            check.files.push_back(name.front() == '/' ? std::string(name) : folder + "/" + std::string(name));
        } else if (keyword == "TRACK") {
            if (check.files.empty()) return refuse(where + " has a track before any FILE");
            const std::string_view number = next_word(line, at, kBlanks);
            const std::string_view mode = next_word(line, at, kBlanks);
            int value = 0;
            bool digits = !number.empty() && number.size() <= 3;
            for (std::size_t i = 0; digits && i < number.size(); ++i) {
                digits = number[i] >= '0' && number[i] <= '9';
                value = value * 10 + (number[i] - '0');
            }
            if (!digits || mode.empty()) return refuse(where + " is not a track");
            if (value != tracks + 1 || tracks == kMaxTracks)
                return refuse(where + " numbers a track " + std::string(number) + " where track " +
                              std::to_string(tracks + 1) + " must come (tracks run from 1 to at most 99)");
            ++tracks;
        } else if (keyword == "CDTEXTFILE") {
            return refuse(where + " names a CD-Text file, which is not read");
        }
    }
    if (tracks == 0) return refuse("its CUE sheet lists no track");
    return check;
}

CueCheck check_cue_sheet(const std::string& cue_path) {
    CueCheck check;
    std::string text;
    if (!read_sheet(cue_path, "its CUE sheet", text, check.refusal)) return check;
    check = check_cue_text(text, cue_path);
    if (!check.ok()) return check;
    if (const std::string data = data_file_of(cue_path); !data.empty()) check.files.push_back(data);
    refuse_unless_regular(check);
    return check;
}

CueCheck check_toc_text(std::string_view text) {
    CueCheck check;
    auto refuse = [&](std::string why) {
        check.refusal = std::move(why);
        check.files.clear();
        return check;
    };
    if (text.find('\0') != std::string_view::npos) return refuse("its TOC file holds a zero byte");
    int tracks = 0;
    int line_number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_number;
        const std::string where = "line " + std::to_string(line_number) + " of its TOC file";
        if (line.size() > kMaxTocLineBytes) return refuse(where + " is too long");
        line = line.substr(0, line.find("//")); // a comment, wherever it begins
        std::size_t at = 0;
        const std::string_view keyword = next_word(line, at, kBlanks);
        if (keyword == "TRACK") {
            if (++tracks > kMaxTracks) return refuse(where + " starts a track after track 99");
            // libcdio gives the other modes no sector size, and then divides by it.
            const std::string_view mode = next_word(line, at, kBlanks);
            if (mode != "AUDIO" && mode != "MODE1" && mode != "MODE1_RAW" && mode != "MODE2_RAW" &&
                mode != "MODE2_FORM_MIX")
                return refuse(where + " is not a track of a mode that can be read");
        } else if (keyword == "FILE" || keyword == "AUDIOFILE" || keyword == "DATAFILE") {
            const std::string_view name = next_word(line, at, kFileEnds);
            if (tracks == 0 || name.empty()) continue; // libcdio opens nothing for it
            // libcdio opens the name as it stands: a relative one from the
            // program's working folder, not from the sheet's.
            check.files.emplace_back(name);
        } else if (tracks == 0 && (keyword == "ISRC" || keyword == "SILENCE" || keyword == "NO")) {
            // libcdio writes these into the track before the first.
            return refuse(where + " sets a track before any TRACK");
        }
    }
    if (tracks == 0) return refuse("its TOC file lists no track");
    return check;
}

CueCheck check_toc_file(const std::string& toc_path) {
    CueCheck check;
    std::string text;
    if (!read_sheet(toc_path, "its TOC file", text, check.refusal)) return check;
    check = check_toc_text(text);
    if (check.ok()) refuse_unless_regular(check);
    return check;
}

std::vector<std::string> image_files(const std::string& image) {
    std::vector<std::string> files{image};
    std::string end = image.size() >= 4 ? image.substr(image.size() - 4) : std::string();
    for (char& c : end)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (end == ".cue") {
        const CueCheck check = check_cue_sheet(image);
        files.insert(files.end(), check.files.begin(), check.files.end());
    }
    return files;
}

} // namespace nw::cd
