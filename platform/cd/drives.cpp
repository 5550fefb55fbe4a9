/*
 * Finds CD drives and disc images, opens them through libcdio and turns a disc's table of contents
 * into a DiscInfo, with each failure expressed as a Problem that carries a sentence for the user.
 * A query runs through open_cdio, which settles what kind of node the path is and rules out bad
 * cases before libcdio sees it, and then through read_toc, which accepts the whole table or none
 * of it. Opening, closing and listing share one process-wide mutex, and libcdio is set up once, on
 * first use. The rest moves the tray and converts track times to and from fixed-width text.
 */
#include "cd/cd.h"
#include "cd/cd_internal.h"
#include "cd/cue_sheet.h"

#include <cdio/device.h>
#include <cdio/logging.h>
#include <cdio/track.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace nw::cd {

namespace {

// The longest track or disc a table of contents may claim: a little beyond
// the longest CD ever pressed. Longer claims come from a broken image.
constexpr std::int32_t kMaxSectors = 100 * 60 * sectors_per_second;

// Entry points that may be the first to touch libcdio call this; concurrent callers wait in
// call_once until the setup has finished.
void init_cdio() {
    static std::once_flag once;
    std::call_once(once, [] {
        // libcdio reports every oddity of an image on stderr; only real errors matter here.
        cdio_loglevel_default = CDIO_LOG_ERROR;
        cdio_init();
    });
}

// Changes only ASCII letters, whatever the locale, so the bytes of UTF-8 names pass through
// untouched.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// The size test must come first: without it the subtraction would wrap for a text shorter than the
// ending.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Goes by the ending alone, in either case: "DISC.CUE" gives DRIVER_BINCUE, while "disc.bin" gives
// DRIVER_UNKNOWN, which open_cdio refuses.
driver_id_t image_driver(const std::string& path) {
    const std::string name = lower(path);
    if (ends_with(name, ".cue")) return DRIVER_BINCUE;
    if (ends_with(name, ".toc")) return DRIVER_CDRDAO;
    if (ends_with(name, ".nrg")) return DRIVER_NRG;
    return DRIVER_UNKNOWN;
}

std::string file_title(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the error number before anything else can change it.
Problem open_failure(const std::string& device, int error_number) {
    return open_problem(device, error_number, node_facts(device));
}

Problem make_problem(Trouble trouble, const std::string& device, const std::string& detail = {}) {
    return Problem{trouble, problem_message(trouble, device, detail)};
}

// Sorts /dev/sr2 before /dev/sr10.
bool device_order(const std::string& a, const std::string& b) {
    // Cuts off the trailing digits and compares them as a number: "/dev/sr2" becomes ("/dev/sr",
    // 2) and "/dev/sr10" becomes ("/dev/sr", 10). A name without digits gets -1 and so sorts
    // before the same name with 0.
    auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9')
            --digits;
        const std::string number = s.substr(digits);
        return std::make_pair(s.substr(0, digits),
                              number.empty() ? -1L : std::strtol(number.c_str(), nullptr, 10));
    };
    return split(a) < split(b);
}

} // namespace

// What `detail` must hold depends on the trouble: a group name for no_permission, a track number
// for bad_track and read_error, the target for write_error, a number of seconds for stalled. The
// other cases ignore it, except not_audio, where an empty detail means the disc as a whole.
std::string problem_message(Trouble trouble, const std::string& device, const std::string& detail) {
    switch (trouble) {
    case Trouble::none:
        return {};
    case Trouble::no_device:
        return "The CD drive " + device + " cannot be found.";
    case Trouble::no_permission:
        return "You have no permission to read the CD drive " + device + ". Members of the group \"" +
               detail + "\" may read it: add your user to that group, then log out and log in again.";
    case Trouble::no_disc:
        return "There is no disc in the CD drive " + device + ", or the drive is not ready yet.";
    case Trouble::not_audio:
        if (!detail.empty())
            return "Track " + detail + " of the disc in the CD drive " + device + " is not an audio track.";
        return "The disc in the CD drive " + device + " is not an audio CD.";
    case Trouble::busy:
        return "The CD drive " + device + " is in use by another program. Close the other program.";
    case Trouble::incompatible:
        return std::string(incompatible_drive_text) + " The drive " + device +
               " gives no answer that can be used.";
    case Trouble::bad_track:
        return "The disc in the CD drive " + device + " has no track " + detail + ".";
    case Trouble::read_error:
        return "The CD drive " + device + " could not read track " + detail + ".";
    case Trouble::write_error:
        return "The transfer from the CD drive " + device + " cannot be written to " + detail + ".";
    case Trouble::stalled:
        return "The CD drive " + device + " has delivered no audio for " + detail +
               " seconds. The disc may be dirty or scratched, or the drive cannot read audio.";
    }
    return {};
}

// Follows symbolic links, so the facts are those of the node behind a name such as /dev/cdrom.
// When the node cannot be examined, the facts keep their defaults.
NodeFacts node_facts(const std::string& device) {
    NodeFacts facts;
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return facts;
    facts.group_readable = (st.st_mode & S_IRGRP) != 0;
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    // A return of 0 with `found` null means that the group id has no entry; then, as after an
    // error, the number stands in for the name. The name points into `buffer`, so it has to be
    // copied before the function returns.
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
        facts.group = found->gr_name;
    else
        facts.group = std::to_string(st.st_gid);
    return facts;
}

// Error 0 gives an empty Problem, and an error number without a case of its own counts as an
// incompatible drive. `facts` matters only for the permission errors, where it decides whether
// joining the group is worth suggesting.
Problem open_problem(const std::string& device, int error_number, const NodeFacts& facts) {
    switch (error_number) {
    case 0:
        return {};
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return make_problem(Trouble::no_device, device);
    case EACCES:
    case EPERM:
    case EROFS:
        if (facts.group_readable) return make_problem(Trouble::no_permission, device, facts.group);
        // Nobody but the owner may read the node: a group would not help.
        return Problem{Trouble::no_permission,
                       "You have no permission to read the CD drive " + device + ", and its group \"" +
                           facts.group + "\" may not read it either: its permissions must be changed."};
    case ENOMEDIUM:
        return make_problem(Trouble::no_disc, device);
    case EBUSY:
        return make_problem(Trouble::busy, device);
    default:
        return make_problem(Trouble::incompatible, device);
    }
}

// Expects a status that is not negative; open_cdio deals with a failed ioctl first. If the driver
// cannot tell and there is no disc, read_toc still reports no_disc when it gets no usable track
// numbers.
Problem drive_status_problem(const std::string& device, int drive_status) {
    switch (drive_status) {
    case CDS_NO_DISC:
    case CDS_TRAY_OPEN:
    case CDS_DRIVE_NOT_READY:
        return make_problem(Trouble::no_disc, device);
    default: // CDS_DISC_OK, or a driver that cannot tell: the table of contents decides
        return {};
    }
}

bool DiscInfo::has_audio() const {
    return std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.audio; });
}

// The pointer leads into `tracks` and is good only until that vector changes; null means that the
// disc has no track of this number.
const Track* DiscInfo::track(int number) const {
    for (const Track& t : tracks)
        if (t.number == number) return &t;
    return nullptr;
}

// Compares layout, not content: two discs with equal track tables on the same device count as the
// same. The trouble is compared but not its message text. Checking the sizes first keeps
// other.tracks[i] in range below.
bool DiscInfo::same_disc(const DiscInfo& other) const {
    if (device != other.device || problem.trouble != other.problem.trouble || leadout != other.leadout ||
        tracks.size() != other.tracks.size())
        return false;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& a = tracks[i];
        const Track& b = other.tracks[i];
        if (a.number != b.number || a.audio != b.audio || a.first_sector != b.first_sector ||
            a.sectors != b.sectors)
            return false;
    }
    return true;
}

std::vector<std::string> images_from_environment() {
    std::vector<std::string> images;
    const char* value = std::getenv(image_variable);
    if (!value) return images;
    std::string list = value;
    std::size_t start = 0;
    // Empty parts are skipped: "a.cue::b.toc" gives "a.cue" at 0, nothing at 6 and "b.toc" at 7.
    // The last part ends at the list's size, 12, so `start` becomes 13 and the loop stops. A path
    // that itself contains a colon cannot be given this way.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start) images.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return images;
}

// Images come first, in the order of the environment variable and without a check that they exist;
// open_cdio finds that out later. The real drives follow, without duplicates and in numeric order.
std::vector<Drive> list_drives() {
    init_cdio();
    std::vector<Drive> drives;
    for (const std::string& image : images_from_environment())
        drives.push_back({image, file_title(image), true});

    std::vector<std::string> devices;
    std::set<std::string> seen;
    std::unique_lock lock(detail::libcdio_mutex());
    char** list = cdio_get_devices(DRIVER_LINUX);
    lock.unlock();
    if (list) {
        for (char** p = list; *p; ++p) {
            // /dev/cdrom and /dev/sr0 are one drive: keep the node's own name.
            char* real = ::realpath(*p, nullptr);
            // When the link cannot be resolved, the name libcdio gave is kept, so the drive still
            // appears.
            std::string name = real ? real : *p;
            std::free(real);
            if (seen.insert(name).second) devices.push_back(name);
        }
        cdio_free_device_list(list);
    }
    std::sort(devices.begin(), devices.end(), device_order);
    for (const std::string& device : devices)
        drives.push_back({device, device, false});
    return drives;
}

namespace detail {

// The mutex is not recursive, and CdioCloser takes it too: a thread that holds it must not let a
// non-null CdioPtr be destroyed, or it would wait for itself.
std::mutex& libcdio_mutex() {
    static std::mutex mutex;
    return mutex;
}

// An empty result comes with `problem` set, and a successful one leaves it clear. The path's type
// picks the route: a regular file needs a known ending, a block device must answer as a CD drive,
// and anything else is refused.
CdioPtr open_cdio(const std::string& device, Problem& problem) {
    init_cdio();
    problem = {};
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        problem = open_failure(device, errno);
        return nullptr;
    }
    driver_id_t driver = DRIVER_UNKNOWN;
    if (S_ISREG(st.st_mode)) {
        // A trial open, closed again at once: it supplies the errno from which a precise message,
        // such as one about permissions, can be built.
        const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            problem = open_failure(device, errno);
            return nullptr;
        }
        ::close(fd);
        driver = image_driver(device);
        if (driver == DRIVER_UNKNOWN) {
            problem = make_problem(Trouble::incompatible, device);
            return nullptr;
        }
        // libcdio's CUE and TOC readers must not meet what they cannot survive or wait on forever.
        if (driver == DRIVER_BINCUE || driver == DRIVER_CDRDAO) {
            // The sheet check must pass before cdio_open below, because that call is where libcdio
            // reads the sheet. NRG images have no such sheet and skip this step.
            const CueCheck check = driver == DRIVER_BINCUE ? check_cue_sheet(device) : check_toc_file(device);
            if (!check.ok()) {
                problem = {Trouble::incompatible, std::string(incompatible_drive_text) + " The CD image " +
                                                      device + " cannot be used: " + check.refusal + "."};
                return nullptr;
            }
        }
    } else if (S_ISBLK(st.st_mode)) {
        driver = DRIVER_LINUX;
        // Without a disc a plain open fails or waits; O_NONBLOCK opens the drive itself.
        const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            problem = open_failure(device, errno);
            return nullptr;
        }
        const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
        // Saved before close, which may overwrite errno.
        const int ioctl_error = errno;
        ::close(fd);
        if (status < 0) {
            // The node is no CD drive (a disk, a partition...) or does not answer.
            problem = ioctl_error == EBUSY ? make_problem(Trouble::busy, device)
                                           : make_problem(Trouble::incompatible, device);
            return nullptr;
        }
        problem = drive_status_problem(device, status);
        if (problem) return nullptr;
    } else {
        problem = make_problem(Trouble::incompatible, device);
        return nullptr;
    }
    // Cleared so that an error left by an earlier call cannot be taken for the reason cdio_open
    // failed.
    errno = 0;
    std::unique_lock lock(libcdio_mutex());
    CdioPtr cdio(cdio_open(device.c_str(), driver));
    lock.unlock();
    if (!cdio) {
        const int error = errno;
        // Just these three errors are passed on as they are; any other value, 0 included, is
        // reported as an incompatible drive.
        problem = error == EBUSY || error == EACCES || error == ENOMEDIUM
                      ? open_failure(device, error)
                      : make_problem(Trouble::incompatible, device);
    }
    return cdio;
}

// The caller must have set info.device, since the messages name it; everything else in `info` is
// reset here.
void read_toc(CdIo_t* cdio, DiscInfo& info) {
    info.tracks.clear();
    info.leadout = 0;
    info.problem = {};
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (count == CDIO_INVALID_TRACK || first == CDIO_INVALID_TRACK || count == 0) {
        // A drive without a disc answers so when its status could not tell.
        info.problem = make_problem(Trouble::no_disc, info.device);
        return;
    }
    // The highest track number must stay within 99: first 1 with 99 tracks passes, first 2 with 99
    // tracks would reach 100 and is refused. The sum is computed as int, so it does not wrap at
    // track_t's width.
    if (first < 1 || first + count - 1 > 99) {
        info.problem = make_problem(Trouble::incompatible, info.device);
        return;
    }
    const lsn_t leadout = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    for (int number = first; number < first + count; ++number) {
        const auto t = static_cast<track_t>(number);
        const lsn_t start = cdio_get_track_lsn(cdio, t);
        const lsn_t last = cdio_get_track_last_lsn(cdio, t);
        const track_format_t format = cdio_get_track_format(cdio, t);
        if (start == CDIO_INVALID_LSN || last == CDIO_INVALID_LSN || start < 0 || last < start ||
            last - start + 1 > kMaxSectors || format == TRACK_FORMAT_ERROR) {
            // One unusable track discards those already collected, so callers never see half a
            // table.
            info.tracks.clear();
            info.problem = make_problem(Trouble::incompatible, info.device);
            return;
        }
        // Both ends are inclusive: a track from sector 0 to 299 has 300 sectors.
        info.tracks.push_back(Track{number, format == TRACK_FORMAT_AUDIO, start, last - start + 1});
    }
    // Without a leadout from libcdio, the end of the last track serves: a start of 15000 and 4500
    // sectors give 19500. back() is valid because count is at least 1 here.
    info.leadout =
        leadout == CDIO_INVALID_LSN ? info.tracks.back().first_sector + info.tracks.back().sectors : leadout;
    // The tracks stay in place along with this problem, so a data disc can still be listed.
    if (!info.has_audio()) info.problem = make_problem(Trouble::not_audio, info.device);
}

} // namespace detail

// The disc is open only for the length of this call; the CdioPtr closes it on return, taking the
// libcdio mutex to do so.
DiscInfo query_disc(const std::string& device) {
    DiscInfo info;
    info.device = device;
    Problem problem;
    detail::CdioPtr cdio = detail::open_cdio(device, problem);
    if (!cdio) {
        info.problem = problem;
        return info;
    }
    detail::read_toc(cdio.get(), info);
    return info;
}

namespace {
// Follows links, so /dev/cdrom counts as the drive it leads to. A path that cannot be examined
// gives false, and the access call in eject_disc and load_disc then decides their result.
bool is_drive_node(const std::string& device) {
    struct stat st {};
    return ::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}
} // namespace

bool eject_disc(const std::string& device) {
    init_cdio();
    if (!is_drive_node(device)) return ::access(device.c_str(), F_OK) == 0; // an image: no tray to move
    return cdio_eject_media_drive(device.c_str()) == DRIVER_OP_SUCCESS;
}

bool load_disc(const std::string& device) {
    init_cdio();
    if (!is_drive_node(device)) return ::access(device.c_str(), F_OK) == 0; // an image: no tray to move
    driver_id_t driver = DRIVER_LINUX;
    // The driver is passed by pointer, hence the local variable.
    return cdio_close_tray(device.c_str(), &driver) == DRIVER_OP_SUCCESS;
}

// Minutes are not carried into hours: 754 seconds give 12 and 34.
void split_seconds(int seconds, int& minutes, int& remainder) {
    minutes = seconds / 60;
    remainder = seconds % 60;
}

namespace {
// Pads but never cuts: 5 gives "05" and 100 gives "100".
std::string two_digits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}
} // namespace

// Track 5 with 205 seconds gives "Track05  03:25". seconds_of_entry reads the time back by column,
// so the word, the two blanks and the colon must keep their places, and track and minutes must
// stay below 100.
std::string track_list_entry(int track, int seconds) {
    int minutes = 0;
    int rest = 0;
    split_seconds(seconds, minutes, rest);
    return "Track" + two_digits(track) + "  " + two_digits(minutes) + ":" + two_digits(rest);
}

// Track 5 at 205 seconds gives "05-03:25".
std::string position_text(int track, int seconds) {
    int minutes = 0;
    int rest = 0;
    split_seconds(seconds, minutes, rest);
    return two_digits(track) + "-" + two_digits(minutes) + ":" + two_digits(rest);
}

// The reverse of track_list_entry: "Track05  03:25" has 03 at index 9 and 25 at index 12, which
// makes 3 * 60 + 25 = 205. An entry that is too short or lacks digits there gives 0, the same as a
// track of no length.
int seconds_of_entry(const std::string& entry) {
    // Characters 10-11 (minutes) and 13-14 (seconds), counted from 1.
    if (entry.size() < 14) return 0;
    // Returns -1 for anything but two digits, which no valid pair can produce. The size check
    // above keeps the furthest index read, 13, inside the entry.
    auto digits = [&](std::size_t at) {
        const char a = entry[at];
        const char b = entry[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
        return (a - '0') * 10 + (b - '0');
    };
    const int minutes = digits(9);
    const int seconds = digits(12);
    if (minutes < 0 || seconds < 0) return 0;
    return minutes * 60 + seconds;
}

} // namespace nw::cd
