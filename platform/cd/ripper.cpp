/*
 * Copies one audio track into a WAV file on a worker thread. start() checks the request and
 * launches run(), which opens a TrackSource, writes its sectors to a partial file and renames that
 * over the target at the end. status() may be asked meanwhile; it shares state_, percent_ and
 * problem_ with the worker under mutex_. cancel() sets cancel_, which the worker looks at between
 * steps, and interrupts the active source. An ended worker is joined by the next start(), cancel()
 * or wait(). ParanoiaTrack is the source unless the constructor is given another opener.
 */
#include "cd/ripper.h"
#include "cd/cd_internal.h"
#include "cd/cue_sheet.h"

#include "decoders/pcm_wav_writer.h"

#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nw::cd {

namespace {

// Paranoia reads a sector again this often before it gives up on it.
constexpr int kRetries = 20;
// A drive that fails this many sectors in a row (one second of audio) has
// lost its disc or cannot read it at all.
constexpr int kMaxFailedSectors = sectors_per_second;

// Paranoia's callback has no user argument: each reading thread counts its own hard read errors.
thread_local int t_read_errors = 0;

void count_read_errors(long, paranoia_cb_mode_t mode) {
    if (mode == PARANOIA_CB_READERR) ++t_read_errors;
}

// stat() follows links, so a link to an image file counts as an image; a drive's device node is
// not a regular file.
bool is_image(const std::string& device) {
    struct stat st {};
    return ::stat(device.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class ParanoiaTrack final : public TrackSource {
  public:
    // The order matters: the paranoia state works on drive_, and drive_ on the libcdio handle. The
    // second call leaves that handle alone, and cdio_ releases it after this body. Either pointer
    // is still null when open() failed early.
    ~ParanoiaTrack() override {
        if (paranoia_) cdio_paranoia_free(paranoia_);
        if (drive_) cdio_cddap_close_no_free_cdio(drive_);
    }

    bool open(const std::string& device, int track, Problem& problem) {
        device_ = device;
        track_ = track;
        cdio_ = detail::open_cdio(device, problem);
        if (!cdio_) return false;
        DiscInfo disc;
        disc.device = device;
        detail::read_toc(cdio_.get(), disc);
        if (!disc.present()) {
            problem = disc.problem;
            return false;
        }
        const Track* t = disc.track(track);
        if (!t) {
            problem = {Trouble::bad_track,
                       problem_message(Trouble::bad_track, device, std::to_string(track))};
            return false;
        }
        if (!t->audio) {
            problem = {Trouble::not_audio,
                       problem_message(Trouble::not_audio, device, std::to_string(track))};
            return false;
        }
        first_ = t->first_sector;
        sectors_ = t->sectors;
        drive_ = cdio_cddap_identify_cdio(cdio_.get(), CDDA_MESSAGE_FORGETIT, nullptr);
        // An image holds its samples little-endian, as its cue sheet says; the
        // guess paranoia otherwise makes from the first sectors' sound could turn them over.
        const bool image = is_image(device);
        if (drive_ && image) drive_->bigendianp = 0;
        if (!drive_ || cdio_cddap_open(drive_) != 0) {
            problem = {Trouble::incompatible, problem_message(Trouble::incompatible, device)};
            return false;
        }
        // Set once more, so that little-endian holds whatever byte order the open has settled on.
        if (image) drive_->bigendianp = 0;
        paranoia_ = cdio_paranoia_init(drive_);
        if (!paranoia_) {
            problem = {Trouble::incompatible, problem_message(Trouble::incompatible, device)};
            return false;
        }
        // FULL contains the NEVERSKIP bit, so the XOR clears it: paranoia may then give up on a
        // sector after kRetries, where it would otherwise keep trying.
        cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        cdio_paranoia_seek(paranoia_, first_, SEEK_SET);
        return true;
    }

    std::int32_t sectors() const override { return sectors_; }

    bool read_next(std::int16_t* samples, Problem& problem) override {
        t_read_errors = 0;
        const std::int16_t* data = cdio_paranoia_read_limited(paranoia_, count_read_errors, kRetries);
        // However many errors one sector had, it counts once, and a sector without any sets the
        // count back to 0. So 74 bad sectors followed by a good one pass, with whatever data
        // paranoia returned for them, while the 75th in a row ends the track.
        failed_in_a_row_ = t_read_errors > 0 ? failed_in_a_row_ + 1 : 0;
        if (!data || failed_in_a_row_ >= kMaxFailedSectors) {
            problem = {Trouble::read_error,
                       problem_message(Trouble::read_error, device_, std::to_string(track_))};
            return false;
        }
        std::memcpy(samples, data, bytes_per_sector);
        return true;
    }

  private:
    std::string device_;
    int track_ = 0;
    detail::CdioPtr cdio_;
    cdrom_drive_t* drive_ = nullptr;
    cdrom_paranoia_t* paranoia_ = nullptr;
    std::int32_t first_ = 0;
    std::int32_t sectors_ = 0;
    int failed_in_a_row_ = 0;
};

std::string errno_text(int error) {
    return std::strerror(error);
}

// Makes a new, empty file beside `target` with a name no other file has, and
// the mode a new document gets. Empty when that fails (`error` set).
std::string make_partial_file(const std::string& target, int& error) {
    const auto slash = target.rfind('/');
    // The partial file goes into the target's own folder because rename() cannot cross file
    // systems. "/music/a.wav" gives "/music/.a.wav.XXXXXX", and a bare "a.wav" gives
    // ".a.wav.XXXXXX".
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    // mkstemp() writes the final name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        error = errno;
        return {};
    }
    // mkstemp() makes the file with mode 0600. umask() tells the current mask only by replacing
    // it, so the second call puts it back; a mask of 022 then gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return buffer.data();
}

} // namespace

Problem check_transfer_target(const std::string& device, const std::string& target) {
    auto refuse = [&](const char* reason) {
        return Problem{Trouble::write_error,
                       problem_message(Trouble::write_error, device, target + ": " + reason)};
    };
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        // Device and inode number identify the file itself, so a hard link or another path to an
        // image file is caught, and so is a symbolic link, which stat() follows.
        for (const std::string& file : image_files(device)) {
            struct stat other {};
            if (::stat(file.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
                return refuse("it is a file of the CD image that the track is read from");
        }
    }
    // lstat() looks at the name itself, so a link is refused below even when it leads to an
    // ordinary file. A target in a missing folder passes here and fails later in
    // make_partial_file().
    if (::lstat(target.c_str(), &st) != 0) return {}; // a new file
    if (!S_ISREG(st.st_mode))
        return refuse("the name belongs to a folder, a link or a device, not to a file");
    // A file the user made read-only is not replaced, whoever may write the folder.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
        return refuse("the file is read-only");
    return {};
}

std::unique_ptr<TrackSource> open_paranoia_track(const std::string& device, int track, Problem& problem) {
    auto source = std::make_unique<ParanoiaTrack>();
    if (!source->open(device, track, problem)) return nullptr;
    return source;
}

Ripper::Ripper(Clock& clock, Clock::duration stall_limit, TrackOpener opener)
    : opener_(std::move(opener)), watch_(clock, stall_limit) {}

Ripper::~Ripper() {
    cancel();
}

bool Ripper::start(const std::string& device, int track, const std::string& target,
                   ProgressCallback on_progress) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::running) return false;
    }
    // The previous worker may still be in its last callback. It is joined without mutex_, which
    // that callback may need for status(), and before worker_ is assigned, because assigning to a
    // joinable thread ends the program.
    join();
    std::lock_guard lock(mutex_);
    device_ = device;
    percent_ = 0;
    problem_ = {};
    if (track < 1) {
        // No disc or an empty list gives track 0: never a track to read.
        state_ = State::failed;
        problem_ = {Trouble::bad_track, problem_message(Trouble::bad_track, device, std::to_string(track))};
        return false;
    }
    // Refused before a sector is read, not after the whole track.
    if (Problem refusal = check_transfer_target(device, target)) {
        state_ = State::failed;
        problem_ = std::move(refusal);
        return false;
    }
    state_ = State::running;
    cancel_ = false;
    watch_.restart();
    worker_ =
        std::thread([this, device, track, target, on_progress] { run(device, track, target, on_progress); });
    return true;
}

void Ripper::join() {
    // Must not be reached from the worker, for instance by a progress callback that calls cancel()
    // or wait(): a thread cannot join itself.
    if (worker_.joinable()) worker_.join();
}

void Ripper::cancel() {
    {
        std::lock_guard lock(mutex_);
        // The flag stays set until a later start() clears it. A transfer that has already ended
        // keeps its state, as its finish() has run.
        cancel_ = true;
        // ParanoiaTrack keeps the empty interrupt(), so with it the join lasts until the current
        // read returns.
        if (active_source_) active_source_->interrupt();
    }
    join();
}

void Ripper::wait() {
    join();
}

Ripper::Status Ripper::status() const {
    std::lock_guard lock(mutex_);
    Status status{state_, percent_, false, problem_};
    // A stall is only laid over the returned copy: state_ and problem_ stay untouched and the
    // worker carries on.
    if (state_ == State::running && watch_.fired()) {
        status.stalled = true;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(watch_.limit()).count();
        status.problem = {Trouble::stalled,
                          problem_message(Trouble::stalled, device_, std::to_string(seconds))};
    }
    return status;
}

void Ripper::finish(State state, Problem problem) {
    std::lock_guard lock(mutex_);
    // A cancel outranks the worker's own verdict, since an interrupted read may come back looking
    // like a failure.
    state_ = cancel_ ? State::cancelled : state;
    problem_ = cancel_ ? Problem{} : std::move(problem);
}

void Ripper::run(std::string device, int track, std::string target, ProgressCallback on_progress) {
    Problem problem;
    std::unique_ptr<TrackSource> source = opener_(device, track, problem);
    if (!source) {
        finish(State::failed, problem);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        active_source_ = source.get();
        // A cancel that came while the source was opening finds it now.
        if (cancel_) source->interrupt();
    }
    // Once this has run, cancel() can no longer reach the source, so it has to come before the
    // source is destroyed.
    auto release_source = [&] {
        std::lock_guard lock(mutex_);
        active_source_ = nullptr;
    };
    auto write_problem = [&](const std::string& reason) {
        return Problem{Trouble::write_error,
                       problem_message(Trouble::write_error, device, target + ": " + reason)};
    };

    int error = 0;
    const std::string partial = make_partial_file(target, error);
    decoders::PcmWavWriter writer;
    if (partial.empty() || !writer.open(partial, sample_rate, 2)) {
        if (!partial.empty()) {
            // Saved first, because unlink() may overwrite errno.
            error = errno;
            ::unlink(partial.c_str());
        }
        release_source();
        finish(State::failed, write_problem(errno_text(error)));
        return;
    }

    const std::int32_t total = source->sectors();
    std::vector<std::int16_t> samples(samples_per_sector);
    int reported = 0;
    for (std::int32_t done = 0; done < total; ++done) {
        if (cancel_) break;
        if (!source->read_next(samples.data(), problem)) break;
        // A write that fails with errno still 0 met no system error and is reported as the size
        // limit.
        errno = 0;
        if (!writer.write(samples.data(), frames_per_sector)) {
            problem = write_problem(errno ? errno_text(errno) : "the file would pass 4 GiB");
            break;
        }
        watch_.note(static_cast<std::uint64_t>(done) + 1);
        // 100 is kept for the finished file.
        const int percent =
            std::min(99, static_cast<int>((static_cast<std::int64_t>(done) + 1) * 100 / total));
        // With 200 sectors the first gives 0 and is not reported, the second gives 1, and the last
        // is held at 99.
        if (percent > reported) {
            reported = percent;
            {
                // The lock is dropped before on_progress runs, so the callback may ask for
                // status().
                std::lock_guard lock(mutex_);
                percent_ = percent;
            }
            if (on_progress) on_progress(percent);
        }
    }
    release_source();
    const bool read_all = !cancel_ && problem.ok() &&
                          writer.frames_written() == static_cast<std::uint64_t>(total) * frames_per_sector;
    source.reset();
    if (!read_all) {
        writer.abandon();
        finish(State::failed, problem);
        return;
    }
    errno = 0;
    if (!writer.close()) {
        finish(State::failed, write_problem(errno ? errno_text(errno) : "the file cannot be completed"));
        return;
    }
    // On disk before it takes the target's name, so that a crash cannot leave a
    // complete-looking name over a file that was never written out.
    if (const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    // The last point at which a cancel can still keep the target as it was.
    if (cancel_) {
        ::unlink(partial.c_str());
        finish(State::cancelled, {});
        return;
    }
    if (::rename(partial.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(partial.c_str());
        finish(State::failed, write_problem(errno_text(error)));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        percent_ = 100;
        // Set here and not through finish(): the target has been replaced, so a cancel that
        // arrives this late must not turn the result into cancelled.
        state_ = State::completed;
    }
    if (on_progress) on_progress(100);
}

} // namespace nw::cd
