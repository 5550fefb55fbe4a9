/*
 * Tests the CD layer from its message texts up to transfers and playing, mostly on images written
 * into a temporary folder. Where timing matters, a fake track source holds the transfer at a
 * chosen sector and a fake clock moves when the test says so, while real time serves as an upper
 * bound for waiting on other threads. The fixture gives its tests a folder each and clears the
 * environment variables that choose images and the audio output. Queries that might crash or hang
 * run in a child process, and the parent judges how it ended.
 */
#include "cd/cd.h"
#include "cd/cue_sheet.h"
#include "cd/player.h"
#include "cd/queries.h"
#include "cd/ripper.h"
#include "cd/stall_watch.h"
#include "cd/tests/cd_image.h"

#include "audio/wav_reader.h"
#include "input/tests/exit_of_child.h"
#include "nw_clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/cdrom.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace nw::cd;
using namespace std::chrono_literals;

namespace {

// Waits in real time, generously, for something another thread does.
template <typename Condition> bool eventually(Condition condition, std::chrono::seconds limit = 60s) {
    // The steady clock does not jump when the system time is set, so the limit holds in either
    // case.
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the time, so one that already holds costs no sleep. It is
    // called without a lock and has to lock for itself whatever another thread changes.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A file that cannot be opened gives an empty vector and no error, because its iterator is at the
// end from the start. Callers have to check the size before they index into the result.
std::vector<unsigned char> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads little-endian whatever the host's order is: the bytes 44 AC 00 00 give 44100. The top byte
// is widened to unsigned before the shift, since as an int a byte of 128 or more would run into
// the sign bit. The caller makes sure that four bytes follow.
std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The samples of a complete 44100 Hz 16-bit stereo WAV, checked header and all.
std::vector<std::int16_t> wav_samples(const fs::path& path) {
    const auto b = file_bytes(path);
    EXPECT_GE(b.size(), 44u);
    // The expectation above records a failure but goes on, so this return is what keeps the reads
    // below inside the vector. An ASSERT cannot stand here, as the function returns a value.
    if (b.size() < 44) return {};
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out the 8 bytes up to its own end, and the data size leaves out the
    // whole 44-byte header. A track of 150 sectors has 352800 data bytes, so the file has 352844
    // and this field says 352836.
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(u16(b, 20), 1); // PCM
    EXPECT_EQ(u16(b, 22), 2); // stereo
    EXPECT_EQ(u32(b, 24), 44100u);
    EXPECT_EQ(u16(b, 34), 16);
    EXPECT_EQ(u32(b, 40), b.size() - 44);
    std::vector<std::int16_t> samples((b.size() - 44) / 2);
    std::memcpy(samples.data(), b.data() + 44, samples.size() * 2);
    return samples;
}

// Base of the tests that touch files. The variables are cleared both before and after a test, so
// that neither the user's shell nor an earlier test decides which drives are listed or where the
// sound goes.
class CdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X letters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/nw_cd_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        unsetenv(image_variable);
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
    }
    void TearDown() override {
        unsetenv(image_variable);
        unsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
        std::error_code ec;
        // Removing entries needs the owner's rights on the folder, so they are added back first in
        // case a test took them away. The error code keeps a failed clean-up from throwing.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // Ends a death test's child. Such a child runs the whole test again in a
    // new process, SetUp included, so it removes the folder it made itself:
    // _Exit skips TearDown.
    [[noreturn]] void end_death_test_child(bool passed) const {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        // Code 0 is what the parent's EXPECT_EXIT takes as a pass. No destructor and no exit
        // handler runs after this.
        std::_Exit(passed ? 0 : 1);
    }

    // Everything in the folder but the image's own files.
    std::vector<std::string> stray_files() const {
        // Leaves out the files of an image made under the default name; those of an image with
        // another name would be listed. The directory gives its entries in no fixed order, so
        // callers compare the list as a whole only where at most one name is expected.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name != "disc.bin" && name != "disc.cue") names.push_back(name);
        }
        return names;
    }

    // Empty until SetUp has made the folder.
    fs::path dir_;
};

// A track source that serves known samples and then waits, as a drive does
// that makes no progress, until the test lets it go on or the ripper interrupts it.
struct FakeTrack {
    // Read without the lock, so it has to be set before the transfer starts.
    std::int32_t sectors = 300;
    // Compared with the count of sectors served: with 100, sectors 0 to 99 are delivered and the
    // next read waits.
    std::int32_t hold_at = -1; // the sector it waits before; -1 never
    std::mutex mutex;
    std::condition_variable changed;
    // Stays set once it is set, so a release that comes before the reader has reached the hold is
    // not lost.
    bool released = false;
    // Never cleared either: after an interrupt each further read fails.
    bool interrupted = false;
    // The number of sectors delivered and so the index of the next one. It belongs to the track
    // and not to the source, so a second source on the same track would go on from here.
    std::int32_t served = 0;

    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Takes the lock because the reader raises the count while the test polls it.
    std::int32_t served_now() {
        std::lock_guard lock(mutex);
        return served;
    }
};

// Hands the sectors of a shared FakeTrack to the ripper. The test keeps its own pointer to that
// track, so it can watch the count and end the hold although the source itself belongs to the
// ripper.
class FakeSource final : public TrackSource {
  public:
    explicit FakeSource(std::shared_ptr<FakeTrack> track) : track_(std::move(track)) {}
    std::int32_t sectors() const override { return track_->sectors; }
    // Fills one sector and counts it, or returns false with a problem and leaves the count alone.
    // The interrupt is looked at after the wait, so it wins over a release that came at the same
    // time.
    bool read_next(std::int16_t* samples, Problem& problem) override {
        std::unique_lock lock(track_->mutex);
        if (track_->served == track_->hold_at)
            track_->changed.wait(lock, [&] { return track_->released || track_->interrupted; });
        if (track_->interrupted) {
            problem = {Trouble::read_error, "interrupted"};
            return false;
        }
        // The values start one higher in each sector: sector 100 holds 100, 101, 102 and so on.
        for (int i = 0; i < samples_per_sector; ++i)
            samples[i] = static_cast<std::int16_t>(track_->served + i);
        ++track_->served;
        return true;
    }
    // Comes from another thread than the one waiting in read_next. Setting the flag under the lock
    // matters: otherwise it could change between the reader's test and its sleep, and the wake-up
    // would be lost.
    void interrupt() override {
        std::lock_guard lock(track_->mutex);
        track_->interrupted = true;
        track_->changed.notify_all();
    }

  private:
    std::shared_ptr<FakeTrack> track_;
};

// Ignores the device and the track number, so tests may name a drive that does not exist. The
// returned function holds the track by shared pointer and keeps it alive as long as it may be
// called.
TrackOpener fake_opener(std::shared_ptr<FakeTrack> track) {
    return [track](const std::string&, int, Problem&) { return std::make_unique<FakeSource>(track); };
}

} // namespace

// ---- Texts of the track list and the position --------------------------------

TEST(CdTexts, TrackEntriesAndPositionsReadAsTheWindowShowsThem) {
    // 252 seconds are 4 times 60 and 12 more, which reads as 04:12. The other rows cover a length
    // of zero, one below a minute, and the largest track number with two digits.
    struct Case {
        int track;
        int seconds;
        const char* entry;
        const char* position;
    } cases[] = {
        {3, 252, "Track03  04:12", "03-04:12"},
        {1, 0, "Track01  00:00", "01-00:00"},
        {12, 59, "Track12  00:59", "12-00:59"},
        {99, 79 * 60 + 58, "Track99  79:58", "99-79:58"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(track_list_entry(c.track, c.seconds), c.entry);
        EXPECT_EQ(position_text(c.track, c.seconds), c.position);
        // The play position code reads the length back from the entry.
        EXPECT_EQ(seconds_of_entry(c.entry), c.seconds) << c.entry;
    }
    // A text without a length, such as the one shown while the list loads, counts as zero seconds
    // and not as an error.
    EXPECT_EQ(seconds_of_entry("Please wait..."), 0);
    EXPECT_EQ(seconds_of_entry("Track01"), 0);
    // Starting from -1 shows that both results are really written; 125 seconds split into 2
    // minutes and 5 seconds.
    int minutes = -1;
    int seconds = -1;
    split_seconds(125, minutes, seconds);
    EXPECT_EQ(minutes, 2);
    EXPECT_EQ(seconds, 5);
}

// ---- Drives and the table of contents ----------------------------------------

TEST_F(CdTest, ImagesNamedByTheEnvironmentComeFirstInTheDriveList) {
    const auto first = fixtures::make_audio_cd_image(dir_.string(), "first");
    const auto second = fixtures::make_audio_cd_image(dir_.string(), "second");
    EXPECT_TRUE(images_from_environment().empty());
    // Colons part the images in the variable, and their order there is the order in the drive
    // list.
    setenv(image_variable, (first.cue + ":" + second.cue).c_str(), 1);
    const auto drives = list_drives();
    // Two is the least and not the exact number, since the machine that runs the test may have
    // real drives, which come after the images.
    ASSERT_GE(drives.size(), 2u);
    EXPECT_EQ(drives[0].device, first.cue);
    EXPECT_EQ(drives[0].name, "first.cue");
    EXPECT_TRUE(drives[0].image);
    EXPECT_EQ(drives[1].device, second.cue);
    for (std::size_t i = 2; i < drives.size(); ++i)
        EXPECT_FALSE(drives[i].image);
}

TEST_F(CdTest, AnAudioImageListsItsTracksWithTheirLengths) {
    const auto image = fixtures::make_audio_cd_image(dir_.string());
    const DiscInfo disc = query_disc(image.cue);
    ASSERT_TRUE(disc.problem.ok()) << disc.problem.message;
    ASSERT_EQ(disc.tracks.size(), 3u);
    EXPECT_TRUE(disc.has_audio());
    // Lengths are cut to whole seconds: the third track has 188 sectors, a little over 2.5
    // seconds, and is listed with 00:02.
    const char* entries[] = {"Track01  00:02", "Track02  00:03", "Track03  00:02"};
    const std::int32_t sectors[] = {150, 225, 188};
    for (std::size_t i = 0; i < 3; ++i) {
        const Track& t = disc.tracks[i];
        EXPECT_EQ(t.number, static_cast<int>(i) + 1);
        EXPECT_TRUE(t.audio);
        EXPECT_EQ(t.first_sector, image.first_sectors[i]);
        EXPECT_EQ(t.sectors, sectors[i]);
        EXPECT_EQ(track_list_entry(t.number, t.seconds()), entries[i]);
    }
    // The leadout is the sector right after the last track, here 563.
    EXPECT_EQ(disc.leadout, 150 + 225 + 188);
    // Tracks count from 1, so 0 and 4 are the numbers just outside this disc, and both give a null
    // pointer.
    EXPECT_EQ(disc.track(0), nullptr);
    EXPECT_EQ(disc.track(4), nullptr);
    // An image has no tray: opening and closing it do nothing and succeed.
    EXPECT_TRUE(eject_disc(image.cue));
    EXPECT_TRUE(load_disc(image.cue));
    // A device that does not exist is different from an image without a tray: here ejecting has to
    // fail.
    EXPECT_FALSE(eject_disc((dir_ / "sr9").string()));
}

TEST_F(CdTest, DataTracksAreMarkedAndADataDiscIsNoAudioCd) {
    // One audio track is enough for a disc to be usable. The data track stays in the list with its
    // mark, so the numbers of the tracks do not shift.
    const auto mixed = fixtures::make_cd_image(dir_.string(), {{150, true, 440}, {150, false, 0}}, "mixed");
    const DiscInfo disc = query_disc(mixed.cue);
    ASSERT_TRUE(disc.problem.ok()) << disc.problem.message;
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_TRUE(disc.tracks[0].audio);
    EXPECT_FALSE(disc.tracks[1].audio);

    const auto data = fixtures::make_cd_image(dir_.string(), {{300, false, 0}}, "data");
    const DiscInfo data_disc = query_disc(data.cue);
    // A disc with nothing but data is reported as a problem and still counts as present, which
    // tells it apart from an empty or a missing drive.
    EXPECT_EQ(data_disc.problem.trouble, Trouble::not_audio);
    EXPECT_EQ(data_disc.problem.message, "The disc in the CD drive " + data.cue + " is not an audio CD.");
    EXPECT_TRUE(data_disc.present());
    EXPECT_FALSE(data_disc.has_audio());
}

TEST_F(CdTest, DrivesThatCannotBeUsedSayWhyAndNameTheDevice) {
    const std::string missing = (dir_ / "sr9").string();
    const DiscInfo gone = query_disc(missing);
    EXPECT_EQ(gone.problem.trouble, Trouble::no_device);
    EXPECT_EQ(gone.problem.message, "The CD drive " + missing + " cannot be found.");
    EXPECT_FALSE(gone.present());

    // A file that is no image, and an image whose BIN file is missing, answer nothing usable.
    const std::string text = (dir_ / "notes.txt").string();
    std::ofstream(text) << "not a disc";
    const auto image = fixtures::make_audio_cd_image(dir_.string(), "lost");
    // The CUE sheet stays readable and still names the file that is now gone.
    fs::remove(image.bin);
    // The third device exists and can be opened, but it is no drive.
    for (const std::string& device : std::vector<std::string>{text, image.cue, "/dev/null"}) {
        const DiscInfo disc = query_disc(device);
        EXPECT_EQ(disc.problem.trouble, Trouble::incompatible) << device;
        // Searching backwards from position 0 can match at the very start alone, so this tests
        // that the message begins with the fixed text.
        EXPECT_EQ(disc.problem.message.rfind(incompatible_drive_text, 0), 0u) << disc.problem.message;
        EXPECT_NE(disc.problem.message.find(device), std::string::npos) << disc.problem.message;
    }
}

TEST(CdProblems, OpenFailuresAndDriveStatesAreClassified) {
    const std::string device = "/dev/sr0";
    // The facts are the group of the device node and whether that group may read it. Passing them
    // in lets the test run without a drive.
    const NodeFacts cdrom{"cdrom", true};
    struct Case {
        int error;
        Trouble trouble;
    } cases[] = {
        {ENOENT, Trouble::no_device},    {ENXIO, Trouble::no_device}, {EACCES, Trouble::no_permission},
        {EPERM, Trouble::no_permission}, {EBUSY, Trouble::busy},      {ENOMEDIUM, Trouble::no_disc},
        {EIO, Trouble::incompatible},    {0, Trouble::none},
    };
    // An error such as EIO, which points to neither a missing, a busy, a closed nor an empty
    // drive, ends up as incompatible. Error 0 is no problem, so its message is not asked to name
    // the device.
    for (const Case& c : cases) {
        const Problem p = open_problem(device, c.error, cdrom);
        EXPECT_EQ(p.trouble, c.trouble) << std::strerror(c.error);
        if (c.trouble != Trouble::none) {
            EXPECT_NE(p.message.find(device), std::string::npos) << p.message;
        }
    }
    EXPECT_EQ(
        open_problem(device, EACCES, cdrom).message,
        "You have no permission to read the CD drive /dev/sr0. Members of the group \"cdrom\" may read it: "
        "add your user to that group, then log out and log in again.");
    EXPECT_EQ(open_problem(device, EBUSY, cdrom).message,
              "The CD drive /dev/sr0 is in use by another program. Close the other program.");
    // A node its group may not read either: joining the group would not help.
    const Problem closed = open_problem(device, EACCES, NodeFacts{"disk", false});
    EXPECT_EQ(closed.trouble, Trouble::no_permission);
    EXPECT_NE(closed.message.find("\"disk\" may not read it either"), std::string::npos) << closed.message;

    // Three different states of the drive share one message, as each means that there is no disc
    // to read at the moment.
    for (int status : {CDS_NO_DISC, CDS_TRAY_OPEN, CDS_DRIVE_NOT_READY}) {
        const Problem p = drive_status_problem(device, status);
        EXPECT_EQ(p.trouble, Trouble::no_disc);
        EXPECT_EQ(p.message, "There is no disc in the CD drive /dev/sr0, or the drive is not ready yet.");
    }
    EXPECT_TRUE(drive_status_problem(device, CDS_DISC_OK).ok());
    // CDS_NO_INFO means that the drive does not report its state. That is not taken as a refusal.
    EXPECT_TRUE(drive_status_problem(device, CDS_NO_INFO).ok());
}

// A node that its owner may not read but its group may: the message names the
// group that gives access. Root reads everything, so as root the query runs in
// a child process that has become the unprivileged user "nobody".
TEST_F(CdTest, ANodeWithoutReadPermissionNamesTheGroupThatGivesAccess) {
    const auto image = fixtures::make_audio_cd_image(dir_.string());
    // mkdtemp opens the folder to its owner alone. Without these rights the unprivileged child
    // could not get as far as the image, and the refusal would come from the folder and not from
    // the file.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const bool root = ::geteuid() == 0;
    if (root) {
        // A system without this group leaves the file with the group it has. For that reason the
        // name expected in the message is read back from the file below and not written out here.
        if (const struct group* g = ::getgrnam("cdrom")) {
            ASSERT_EQ(::chown(image.cue.c_str(), 0, g->gr_gid), 0);
        }
    }
    // Only the group may read. The kernel looks at the owner's bits first, so a user who owns the
    // file is refused even as a member of its group.
    ASSERT_EQ(::chmod(image.cue.c_str(), 0040), 0);
    const std::string group = node_facts(image.cue).group;
    ASSERT_FALSE(group.empty());

    Problem problem;
    if (!root) {
        problem = query_disc(image.cue).problem;
    } else {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            // The order counts: the extra groups and the group have to go while the process is
            // still root, since after setuid it may no longer change them. Leaving with _exit
            // keeps the child from running the fixture's TearDown, which would remove the folder
            // under the parent.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            const Problem p = query_disc(image.cue).problem;
            // The trouble as a number, a newline, then the message. The parent splits at the first
            // newline, so further ones in the message would do no harm.
            const std::string out = std::to_string(static_cast<int>(p.trouble)) + "\n" + p.message;
            if (::write(pipe_fds[1], out.data(), out.size()) < 0) ::_exit(3);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        std::string text;
        char buffer[512];
        ssize_t n;
        // The loop ends when the last write end of the pipe is closed. The parent therefore has to
        // close its own copy first, or it would wait here forever.
        while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Code 2 means that the child could not give up its rights, and 3 that it could not send
        // its answer; neither says anything about the query.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const auto newline = text.find('\n');
        ASSERT_NE(newline, std::string::npos);
        problem = {static_cast<Trouble>(std::stoi(text.substr(0, newline))), text.substr(newline + 1)};
    }
    EXPECT_EQ(problem.trouble, Trouble::no_permission);
    EXPECT_EQ(problem.message,
              "You have no permission to read the CD drive " + image.cue + ". Members of the group \"" +
                  group + "\" may read it: add your user to that group, then log out and log in again.");
}

// ---- Ripping -----------------------------------------------------------------

TEST_F(CdTest, RippingTrackTwoGivesItsSamplesBitForBit) {
    const auto image = fixtures::make_audio_cd_image(dir_.string());
    const fs::path target = dir_ / "Track02.wav";
    // The callback fills these variables and the test reads them after wait has returned, so they
    // need no lock.
    std::vector<int> reported;
    bool complete_when_100 = false;
    bool target_absent_before_100 = true;
    Ripper ripper;
    ASSERT_TRUE(ripper.start(image.cue, 2, target.string(), [&](int percent) {
        reported.push_back(percent);
        if (percent < 100) {
            // A single early sighting of the target makes this false for good, as later calls can
            // only keep it or clear it.
            target_absent_before_100 = target_absent_before_100 && !fs::exists(target);
        } else {
            // The file is closed and under its name: the header states every sample.
            const auto bytes = file_bytes(target);
            // The sizes are compared first, so u32 is not reached when the file is too short.
            // Track 2 has 225 sectors, which make 529200 data bytes and a file of 529244.
            complete_when_100 =
                bytes.size() == 44 + image.samples[1].size() * 2 && u32(bytes, 40) == bytes.size() - 44;
        }
    }));
    ripper.wait();
    const auto status = ripper.status();
    ASSERT_EQ(status.state, Ripper::State::completed) << status.problem.message;
    EXPECT_EQ(status.percent, 100);
    EXPECT_TRUE(status.problem.ok());
    EXPECT_EQ(wav_samples(target), image.samples[1]);

    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 100);
    // Exactly one report of 100: a listener may take it as the signal that the file is ready and
    // act on it once.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), 100), 1);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_TRUE(complete_when_100);
    EXPECT_TRUE(target_absent_before_100);
    // Any partial file has to be gone by now, so the finished track is the one new name in the
    // folder.
    EXPECT_EQ(stray_files(), std::vector<std::string>{"Track02.wav"});

    // The first and the last track too: reading may not run off either end of the disc.
    for (int track : {1, 3}) {
        const fs::path other = dir_ / ("Track0" + std::to_string(track) + ".wav");
        // The same ripper is started again, so a finished transfer does not use it up. The
        // progress callback may be left out.
        ASSERT_TRUE(ripper.start(image.cue, track, other.string()));
        ripper.wait();
        ASSERT_EQ(ripper.state(), Ripper::State::completed) << ripper.status().problem.message;
        EXPECT_EQ(wav_samples(other), image.samples[static_cast<std::size_t>(track) - 1]) << track;
    }
}

TEST_F(CdTest, ProgressStopsShortOf100UntilTheFileIsComplete) {
    auto track = std::make_shared<FakeTrack>();
    track->sectors = 200;
    track->hold_at = 199; // the last sector keeps it waiting
    const fs::path target = dir_ / "Track01.wav";
    std::ofstream(target) << "the user's old file";
    nw::FakeClock clock;
    // The fake clock is not moved in this test, so however long the wait at the last sector takes,
    // it does not count as a stall.
    Ripper ripper(clock, 4s, fake_opener(track));
    ASSERT_TRUE(ripper.start("/dev/fake", 1, target.string()));
    // 199 of 200 sectors are 99.5 percent, which has to show as 99: rounding up would announce a
    // complete file while a sector is still missing.
    ASSERT_TRUE(eventually([&] { return ripper.percent() == 99; }));
    EXPECT_EQ(ripper.state(), Ripper::State::running);
    // The old file stays whole until the new one replaces it.
    EXPECT_EQ(file_bytes(target).size(), std::string("the user's old file").size());
    track->release();
    ripper.wait();
    EXPECT_EQ(ripper.state(), Ripper::State::completed);
    EXPECT_EQ(ripper.percent(), 100);
    // wav_samples also checks the header, so this shows that the new file has replaced the old one
    // completely.
    EXPECT_EQ(wav_samples(target).size(), 200u * samples_per_sector);
    EXPECT_EQ(stray_files(), std::vector<std::string>{"Track01.wav"});
}

TEST_F(CdTest, CancelStopsTheWorkerAndLeavesNoFile) {
    // Both rounds cancel at the same sector. They differ in what must be left: nothing, or the old
    // file untouched.
    for (const bool old_file : {false, true}) {
        SCOPED_TRACE(old_file ? "over an old file" : "new file");
        auto track = std::make_shared<FakeTrack>();
        track->hold_at = 100;
        const fs::path target = dir_ / "Track05.wav";
        fs::remove(target);
        if (old_file) std::ofstream(target) << "keep me";
        nw::FakeClock clock;
        Ripper ripper(clock, 4s, fake_opener(track));
        ASSERT_TRUE(ripper.start("/dev/fake", 5, target.string()));
        // A third of the 300 sectors has been served and the next read waits, so the cancel falls
        // into the middle of the transfer.
        ASSERT_TRUE(eventually([&] { return track->served_now() == 100; }));
        // The partial file exists beside the target while the transfer runs.
        EXPECT_EQ(stray_files().size(), old_file ? 2u : 1u);
        // Nothing in the test releases the hold, so cancel has to interrupt the source to end the
        // read. The state is looked at straight after, without a call of wait.
        ripper.cancel();
        EXPECT_EQ(ripper.state(), Ripper::State::cancelled);
        // The interrupted source reports a read error, but after a cancel this must not come
        // through as a problem.
        EXPECT_TRUE(ripper.status().problem.ok());
        EXPECT_LT(ripper.percent(), 100);
        if (old_file) {
            EXPECT_EQ(stray_files(), std::vector<std::string>{"Track05.wav"});
            // The text "keep me" has 7 bytes.
            EXPECT_EQ(file_bytes(target).size(), 7u);
        } else {
            EXPECT_TRUE(stray_files().empty());
        }
    }
}

TEST_F(CdTest, ATransferThatCannotStartSaysWhy) {
    // One audio and one data track, so that a number past the end and a track of the wrong kind
    // can both be asked for.
    const auto image = fixtures::make_cd_image(dir_.string(), {{75, true, 440}, {75, false, 0}});
    struct Case {
        std::string device;
        int track;
        std::string target;
        Trouble trouble;
        std::string message;
    } cases[] = {
        {(dir_ / "sr7").string(), 1, (dir_ / "a.wav").string(), Trouble::no_device,
         "The CD drive " + (dir_ / "sr7").string() + " cannot be found."},
        {image.cue, 3, (dir_ / "a.wav").string(), Trouble::bad_track,
         "The disc in the CD drive " + image.cue + " has no track 3."},
        {image.cue, 2, (dir_ / "a.wav").string(), Trouble::not_audio,
         "Track 2 of the disc in the CD drive " + image.cue + " is not an audio track."},
        {image.cue, 1, (dir_ / "no such folder" / "a.wav").string(), Trouble::write_error,
         "The transfer from the CD drive " + image.cue + " cannot be written to " +
             (dir_ / "no such folder" / "a.wav").string() + ": No such file or directory."},
    };
    for (const Case& c : cases) {
        Ripper ripper;
        // In these cases start accepts the work and the failure shows in the status once wait has
        // returned. Code that uses the ripper therefore cannot rely on the result of start alone.
        ASSERT_TRUE(ripper.start(c.device, c.track, c.target));
        ripper.wait();
        const auto status = ripper.status();
        EXPECT_EQ(status.state, Ripper::State::failed) << c.message;
        EXPECT_EQ(status.problem.trouble, c.trouble) << c.message;
        EXPECT_EQ(status.problem.message, c.message);
        EXPECT_TRUE(stray_files().empty()) << c.message;
    }
    // Track 0 (no disc, an empty list) is never read.
    Ripper ripper;
    // Unlike the cases above, this one is refused by start itself, and the reason can be read from
    // the status without a wait.
    EXPECT_FALSE(ripper.start(image.cue, 0, (dir_ / "a.wav").string()));
    EXPECT_EQ(ripper.status().problem.trouble, Trouble::bad_track);
    EXPECT_TRUE(stray_files().empty());
}

TEST_F(CdTest, TheStallWatchFiresWhenNoSectorComesForTheLimit) {
    auto track = std::make_shared<FakeTrack>();
    track->hold_at = 10;
    nw::FakeClock clock;
    Ripper ripper(clock, 4s, fake_opener(track));
    ASSERT_TRUE(ripper.start("/dev/sr0", 1, (dir_ / "Track01.wav").string()));
    // The source now holds back sector 10, so from here on time passes without progress.
    ASSERT_TRUE(eventually([&] { return track->served_now() == 10; }));
    EXPECT_FALSE(ripper.status().stalled);
    // 3900 ms are short of the limit, and 100 ms more make exactly 4 seconds, which already counts
    // as stalled.
    clock.advance(3900ms);
    EXPECT_FALSE(ripper.status().stalled);
    clock.advance(100ms);
    const auto status = ripper.status();
    EXPECT_TRUE(status.stalled);
    // A stall is a warning and not an end: the transfer keeps running and can still complete,
    // while the status carries the problem to show.
    EXPECT_EQ(status.state, Ripper::State::running);
    EXPECT_EQ(status.problem.trouble, Trouble::stalled);
    EXPECT_EQ(status.problem.message,
              "The CD drive /dev/sr0 has delivered no audio for 4 seconds. The disc may be "
              "dirty or scratched, or the drive cannot read audio.");
    // Progress again ends the stall.
    track->hold_at = -1;
    track->release();
    ripper.wait();
    // The status does not keep an earlier stall once the transfer has gone on to its end.
    EXPECT_FALSE(ripper.status().stalled);
    EXPECT_EQ(ripper.state(), Ripper::State::completed);
}

TEST(CdStallWatch, OnlyNewProgressRestartsTheWait) {
    nw::FakeClock clock;
    StallWatch watch(clock, 4s);
    watch.note(5);
    clock.advance(3s);
    watch.note(5); // the same amount is no progress
    // Counted from the first note, 3 and 1 seconds make the limit of 4. If the repeated 5 had
    // restarted the wait, only 1 second would have passed.
    clock.advance(1s);
    EXPECT_TRUE(watch.fired());
    watch.note(6);
    EXPECT_FALSE(watch.fired());
    // One millisecond short of the limit, counted from the note of 6.
    clock.advance(3999ms);
    EXPECT_FALSE(watch.fired());
    // 3999 ms have gone by at this point, so without the restart the next second would make the
    // watch fire.
    watch.restart();
    clock.advance(1s);
    watch.note(1); // after a restart, counting begins again
    // 4.5 seconds have now passed since the restart but 3.5 since the note of 1. The watch stays
    // quiet only if that 1 counted as progress, although 6 had been reported before the restart.
    clock.advance(3500ms);
    EXPECT_FALSE(watch.fired());
}

// ---- Queries off the UI thread -------------------------------------------------

TEST(CdQueriesTest, ASlowDriveDoesNotHoldUpTheCaller) {
    // These variables are declared before the queries object and so are destroyed after it. The
    // functions given to that object hold references to them.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int calls = 0;
    auto slow = [&](const std::string& device) {
        std::unique_lock lock(mutex);
        // Counted before the wait, so that the test can see that a query has begun while its
        // answer is still held back.
        ++calls;
        changed.wait(lock, [&] { return open; });
        DiscInfo disc;
        disc.device = device;
        disc.tracks.push_back(Track{1, true, 0, 750});
        return disc;
    };
    int notified = 0;
    // The second function stands in for the search for drives, so that the result does not depend
    // on the machine.
    CdQueries queries(slow, [] { return std::vector<Drive>{{"/dev/sr0", "/dev/sr0", false}}; });
    queries.set_notify([&] {
        std::lock_guard lock(mutex);
        ++notified;
    });
    queries.request_disc("/dev/sr0");
    EXPECT_TRUE(queries.busy());
    // The first query has to be inside the slow function before more are made; otherwise the later
    // requests could replace it and one call would be missing below.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return calls == 1;
    }));
    // Taking an answer does not wait: while the drive is slow, there is simply none.
    EXPECT_FALSE(queries.take_disc());
    // Ticks that come while the drive answers slowly ask again; only the newest waits.
    queries.request_disc("/dev/sr0");
    // Takes the place of the waiting request for sr0, which is then never asked.
    queries.request_disc("/dev/sr1");
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    changed.notify_all();
    ASSERT_TRUE(eventually([&] { return !queries.busy(); }));
    std::optional<DiscAnswer> answer = queries.take_disc();
    ASSERT_TRUE(answer);
    // The first answer, for sr0, was not taken in time, and the newer one has replaced it.
    EXPECT_EQ(answer->disc.device, "/dev/sr1");
    // An answer is handed out once; a second call finds nothing.
    EXPECT_FALSE(queries.take_disc());
    {
        std::lock_guard lock(mutex);
        // Three requests led to two calls. Each of the two answers gave its notice, the first one
        // too, though nobody took it.
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(notified, 2);
    }
    // The list of drives takes the same way as a disc: request, wait until no longer busy, take.
    queries.request_drives();
    ASSERT_TRUE(eventually([&] { return !queries.busy(); }));
    const auto drives = queries.take_drives();
    ASSERT_TRUE(drives);
    ASSERT_EQ(drives->size(), 1u);
    EXPECT_EQ((*drives)[0].device, "/dev/sr0");
}

TEST(CdQueriesTest, EachAnswerSaysWhetherTheDiscChanged) {
    // The script of answers: no disc, a disc, the same disc, another disc, no disc.
    std::vector<DiscInfo> script(5);
    for (auto& d : script)
        d.device = "/dev/sr0";
    script[0].problem = {Trouble::no_disc, "none"};
    script[1].tracks = {Track{1, true, 0, 750}, Track{2, true, 750, 900}};
    script[2] = script[1];
    // One track in place of two, and a sector longer than the first track of the disc before.
    script[3].tracks = {Track{1, true, 0, 751}};
    script[4] = script[0];
    std::size_t next = 0;
    CdQueries queries([&](const std::string&) { return script[next++]; });
    // The first answer counts as a change even without a disc, since there is none before it to
    // compare with. Only the third, which equals the second, does not; a disc that goes away does.
    const bool expected[] = {true, true, false, true, true};
    for (bool changed : expected) {
        // One request at a time, each waited for: a request that replaced a waiting one would
        // leave a step of the script unused and shift the answers after it.
        queries.request_disc("/dev/sr0");
        ASSERT_TRUE(eventually([&] { return !queries.busy(); }));
        const auto answer = queries.take_disc();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->changed, changed) << next;
    }
}

// ---- Playing ---------------------------------------------------------------------

TEST_F(CdTest, PlayingATrackSoundsItsSamplesAndGoesOnToTheNext) {
    // Track 1 is long enough that the checks right after it starts find it playing.
    const auto image =
        fixtures::make_cd_image(dir_.string(), {{375, true, 440}, {40, true, 660}, {20, false, 0}});
    // The fake output writes what is played into this file, which is how the sound can be compared
    // with the image.
    const fs::path recording = dir_ / "out.wav";
    setenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", recording.c_str(), 1);
    Player player;
    ASSERT_TRUE(player.open(image.cue).ok());
    // 0 stands for no track, as the numbers start at 1; opening a disc does not select one.
    EXPECT_EQ(player.current_track(), 0);
    // A refused track leaves a reason and starts nothing, so the checks of track 1 below begin
    // from a player at rest.
    EXPECT_EQ(player.play_track(0).trouble, Trouble::bad_track);
    EXPECT_EQ(player.play_track(3).trouble, Trouble::not_audio);
    ASSERT_TRUE(player.play_track(1).ok());
    EXPECT_EQ(player.current_track(), 1);
    EXPECT_TRUE(player.is_playing());
    // The end of track 1 runs into track 2, and play ends there: track 3 holds data.
    player.seek(5);
    // Track 1 has 375 sectors, exactly 5 seconds, so the seek lands on its end and the test need
    // not wait for it to play through.
    ASSERT_TRUE(eventually([&] { return player.current_track() == 2; }));
    ASSERT_TRUE(eventually([&] { return !player.is_playing(); }));
    EXPECT_EQ(player.current_track(), 2);
    // Reaching the data track ends play without a problem, while asking for that track directly is
    // refused.
    EXPECT_TRUE(player.problem().ok());
    player.close();
    // Each track plays on an output of its own: the recording holds the last one.
    nw::audio::WavAudio sound;
    std::string error;
    ASSERT_TRUE(nw::audio::read_wav(recording.string(), sound, error)) << error;
    EXPECT_EQ(sound.channels, 2);
    // Index 1 is track 2, the last one that sounded.
    EXPECT_EQ(sound.samples, image.samples[1]);
}

TEST_F(CdTest, PauseSeekAndStopMoveThePosition) {
    // Track 2 lasts 5 seconds, so the seek to 3 below stays inside it.
    const auto image = fixtures::make_cd_image(dir_.string(), {{75, true, 440}, {5 * 75, true, 660}});
    setenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", (dir_ / "out.wav").c_str(), 1);
    Player player;
    // The tracks of an earlier query serve: the player need not read them again.
    ASSERT_TRUE(player.open(query_disc(image.cue)).ok());
    ASSERT_EQ(player.disc().tracks.size(), 2u);
    ASSERT_TRUE(player.play_track(2).ok());
    player.pause();
    EXPECT_FALSE(player.is_playing());
    player.seek(3);
    // While paused the position does not run on by itself, so a 3 can come only from the seek and
    // is still there when the poll looks.
    ASSERT_TRUE(eventually([&] { return player.position_seconds() == 3; }));
    EXPECT_FALSE(player.is_playing());
    player.stop();
    // Stop goes back to the start of the track but keeps it selected, so previous and next count
    // from track 2.
    EXPECT_EQ(player.position_seconds(), 0);
    EXPECT_EQ(player.current_track(), 2);
    EXPECT_TRUE(player.previous());
    EXPECT_EQ(player.current_track(), 1);
    EXPECT_TRUE(player.next());
    EXPECT_EQ(player.current_track(), 2);
    // There is no track after the second: next says so by returning false and does not wrap around
    // to the first.
    EXPECT_FALSE(player.next());
    player.close();
    EXPECT_EQ(player.current_track(), 0);
    // A failed open leaves the player without tracks, so track 1, which played before, is now
    // unknown.
    EXPECT_EQ(player.open((dir_ / "sr9").string()).trouble, Trouble::no_device);
    EXPECT_EQ(player.play_track(1).trouble, Trouble::bad_track);
}

TEST_F(CdTest, AnImageCutShortIsNeverTakenForAWholeDisc) {
    const auto image = fixtures::make_audio_cd_image(dir_.string());
    fs::resize_file(image.bin, 200 * 2352); // track 2 breaks off after 50 sectors; track 3 is gone
    const DiscInfo disc = query_disc(image.cue);
    EXPECT_EQ(disc.problem.trouble, Trouble::incompatible);
    EXPECT_FALSE(disc.present());
    // Track 1 lies whole within the 200 sectors that are left and is refused all the same: the
    // image is judged as a whole, and each transfer gives the same message as the query.
    for (int track : {1, 2, 3}) {
        Ripper ripper;
        ASSERT_TRUE(ripper.start(image.cue, track, (dir_ / "cut.wav").string()));
        ripper.wait();
        EXPECT_EQ(ripper.state(), Ripper::State::failed);
        EXPECT_EQ(ripper.status().problem.message, disc.problem.message);
    }
    EXPECT_TRUE(stray_files().empty());
}

// Each kept sheet, beside a BIN file that exists, is refused as an incompatible
// image before libcdio reads it; read by libcdio, the first two kill the program
// and the others write outside its track table or read files it should not.
// Each query runs in a child process, so that a crash fails only this test.
TEST_F(CdTest, CueSheetsThatLibcdioCannotSurviveAreRefusedUnread) {
    // In this style the child is the test program started afresh and not a mere fork, which could
    // inherit locks from threads that do not exist in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int sheets = 0;
    for (const auto& entry : fs::directory_iterator(NW_CD_CUE_DIR)) {
        ++sheets;
        SCOPED_TRACE(entry.path().filename().string());
        // Each round writes the image anew, so that the BIN file is in order and the sheet copied
        // over the CUE file is the one thing that can be refused.
        const auto image = fixtures::make_audio_cd_image(dir_.string());
        fs::copy_file(entry.path(), image.cue, fs::copy_options::overwrite_existing);
        // The child runs the test from its beginning and goes through the loop up to this same
        // round, so it queries files in a folder that it made itself. It prints the message to
        // help when the check fails.
        EXPECT_EXIT(
            {
                const DiscInfo disc = query_disc(image.cue);
                const bool refused = disc.problem.trouble == Trouble::incompatible && !disc.present() &&
                                     disc.problem.message.rfind(incompatible_drive_text, 0) == 0 &&
                                     disc.problem.message.find(image.cue) != std::string::npos;
                std::fprintf(stderr, "%s\n", disc.problem.message.c_str());
                end_death_test_child(refused);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // Without this the test would pass on an empty folder, having checked nothing.
    EXPECT_GE(sheets, 8);
}

// A BIN file that is a FIFO (or a folder) is refused before anything opens it:
// libcdio's open of a FIFO waits for a writer forever, holding the layer's lock.
TEST_F(CdTest, AnImageWhoseBinIsNoRegularFileIsRefusedWithoutWaiting) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto image = fixtures::make_audio_cd_image(dir_.string());
    for (const bool fifo : {true, false}) {
        // Takes away whatever stands under the name: the BIN file in the first round, the FIFO in
        // the second.
        fs::remove_all(image.bin);
        if (fifo)
            ASSERT_EQ(::mkfifo(image.bin.c_str(), 0600), 0);
        else
            fs::create_directory(image.bin);
        // If the query waits, the alarm ends the child by a signal. That is not a normal exit with
        // code 0, so the expectation fails and the run goes on.
        EXPECT_EXIT(
            {
                ::alarm(120); // only ever reached by an open that waits for a writer
                const DiscInfo disc = query_disc(image.cue);
                std::fprintf(stderr, "%s\n", disc.problem.message.c_str());
                end_death_test_child(disc.problem.trouble == Trouble::incompatible &&
                                     disc.problem.message.find(image.bin) != std::string::npos);
            },
            ::testing::ExitedWithCode(0), "");
        // The transfer refuses to read it as well, and leaves no file.
        Ripper ripper;
        ASSERT_TRUE(ripper.start(image.cue, 1, (dir_ / "a.wav").string()));
        ripper.wait();
        // The transfer gives the same kind of trouble as the query, although it is started on its
        // own and not from the query's answer.
        EXPECT_EQ(ripper.status().problem.trouble, Trouble::incompatible);
        EXPECT_FALSE(fs::exists(dir_ / "a.wav"));
    }
}

TEST(CueSheet, FileNamesResolveAsLibcdioResolvesThemAndTracksRunFromOne) {
    struct Case {
        std::string text;
        std::vector<std::string> files; // empty: refused
    } cases[] = {
        {"FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {"/cd/disc.bin"}},
        {"REM x\r\nFILE \"/other/my disc.bin\" BINARY\r\n  TRACK 1 AUDIO\r\nTRACK 2 MODE1/2352\r\n",
         {"/other/my disc.bin"}},
        {"FILE my disc.bin BINARY\nTRACK 01 AUDIO\n",
         {"/cd/my disc.bin BINARY"}}, // unquoted: to the line's end
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nFILE \"b.bin\" BINARY\nTRACK 02 AUDIO\n", {}}, // one FILE
        {"FILE \"disc.bin\" BINARY\nTRACK 00 AUDIO\n", {}},
        {"FILE \"disc.bin\" BINARY\nTRACK 01\n", {}},         // no mode
        {"FILE \"disc.bin\" BINARY\nTRACK +1 AUDIO\n", {}},   // not plain digits
        {"FILE \"disc.bin\" BINARY\nTRACK 0001 AUDIO\n", {}}, // too long
        {"FILE\nTRACK 01 AUDIO\n", {}},
        {"FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\n" + std::string(5000, 'x') + "\n", {}},
        {"FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\n" + std::string(1, '\0') + "\n", {}},
        {"FILE \"disc.bin\" BINARY\n", {}}, // no track
        {"", {}},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters, because one of the texts has a line of 5000.
        SCOPED_TRACE(c.text.substr(0, 80));
        // The text and the path of the sheet are passed in, so none of these files has to exist. A
        // relative name is joined to the folder of the sheet: disc.bin beside /cd/disc.cue gives
        // /cd/disc.bin.
        const CueCheck check = check_cue_text(c.text, "/cd/disc.cue");
        EXPECT_EQ(check.ok(), !c.files.empty()) << check.refusal;
        // A refused sheet lists no files, even where a proper FILE line came before the line that
        // was refused.
        EXPECT_EQ(check.files, c.files);
    }
    // 99 is the highest track number a CD can have. The numbers 1 to 9 are written here with one
    // digit, which is accepted as well.
    std::string ninety_nine = "FILE \"disc.bin\" BINARY\n";
    for (int track = 1; track <= 99; ++track)
        ninety_nine += "TRACK " + std::to_string(track) + " AUDIO\n";
    EXPECT_TRUE(check_cue_text(ninety_nine, "disc.cue").ok());
    // A sheet given without a folder lies in the working directory, hence the "./" before the
    // name.
    EXPECT_EQ(check_cue_text(ninety_nine, "disc.cue").files, std::vector<std::string>{"./disc.bin"});
    // The text differs from the accepted one by its last line alone, so track 100 has to be the
    // reason for the refusal.
    EXPECT_FALSE(check_cue_text(ninety_nine + "TRACK 100 AUDIO\n", "disc.cue").ok());
}

TEST(TocFile, NamesTheFilesLibcdioOpensAndRefusesWhatItCannotSurvive) {
    struct Case {
        std::string text;
        std::vector<std::string> files; // empty: refused
    } cases[] = {
        {"CD_DA\nTRACK AUDIO\nFILE \"/cd/disc.bin\" 0\n", {"/cd/disc.bin"}},
        // The names as written: libcdio opens a relative one from the working folder.
        {"CD_DA\r\nTRACK AUDIO\r\nAUDIOFILE \"disc.bin\" 0\r\nTRACK MODE1\r\nDATAFILE \"data.bin\"\r\n",
         {"disc.bin", "data.bin"}},
        {"// FILE \"/x.bin\" 0\nCD_DA\nTRACK AUDIO // FILE \"/y.bin\"\nFILE \"/cd/a.bin\" 0 // comment\n",
         {"/cd/a.bin"}},
        {"CD_DA\nFILE \"/before.bin\" 0\nTRACK AUDIO\nFILE \"/cd/a.bin\" 0\n", {"/cd/a.bin"}}, // ignored
        {"CD_DA\nISRC \"DEABC0000001\"\nTRACK AUDIO\nFILE \"/cd/a.bin\" 0\n", {}}, // before the first track
        {"CD_DA\nSILENCE 00:01:00\nTRACK AUDIO\nFILE \"/cd/a.bin\" 0\n", {}},
        {"CD_DA\nNO COPY\nTRACK AUDIO\nFILE \"/cd/a.bin\" 0\n", {}},
        {"CD_DA\nTRACK AUDIO\nFILE \"/cd/a.bin\" 0\n" + std::string(600, ' ') + "\n", {}}, // too long
        // Modes without a sector size, which libcdio divides by.
        {"TRACK MODE1_RAW\nFILE \"/cd/a.bin\" 0\nTRACK MODE2_RAW\nFILE \"/cd/a.bin\" 0\nTRACK "
         "MODE2_FORM_MIX\n",
         {"/cd/a.bin", "/cd/a.bin"}},
        {"CD_DA\nTRACK MODE2\nDATAFILE \"/cd/a.bin\"\n", {}},
        {"CD_DA\nTRACK MODE2_FORM1\nDATAFILE \"/cd/a.bin\"\n", {}},
        {"CD_DA\nTRACK MODE2_FORM2\nDATAFILE \"/cd/a.bin\"\n", {}},
        {"CD_DA\nTRACK\nFILE \"/cd/a.bin\" 0\n", {}},
        {"CD_DA\nTRACK AUDIO\nFILE \"/cd/a.bin\" 0\n" + std::string(1, '\0') + "\n", {}},
        {"CD_DA\n", {}}, // no track
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        // Takes no path, unlike the check of a CUE sheet, because the names are returned as
        // written and not joined to a folder.
        const CueCheck check = check_toc_text(c.text);
        EXPECT_EQ(check.ok(), !c.files.empty()) << check.refusal;
        // The files come in the order of their lines, and one that is named twice is listed twice.
        EXPECT_EQ(check.files, c.files);
    }
    // Tracks in this format carry no number, so the limit of 99 can be kept only by counting the
    // TRACK lines.
    std::string ninety_nine = "CD_DA\n";
    for (int track = 1; track <= 99; ++track)
        ninety_nine += "TRACK AUDIO\nFILE \"/cd/a.bin\" 0\n";
    EXPECT_TRUE(check_toc_text(ninety_nine).ok());
    EXPECT_FALSE(check_toc_text(ninety_nine + "TRACK AUDIO\n").ok());
}

// A TOC image whose FILE or DATAFILE is a FIFO (or a folder) is refused before
// libcdio opens it: its open of a FIFO waits for a writer forever, holding the
// layer's lock. The query runs in a child process, where an open that waits
// ends by the alarm instead of hanging the tests.
TEST_F(CdTest, ATocImageWhoseFileIsNoRegularFileIsRefusedWithoutWaiting) {
    const auto image = fixtures::make_audio_cd_image(dir_.string());
    const std::string fifo = (dir_ / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir_ / "folder.bin").string();
    fs::create_directory(folder);
    // Writes a sheet into the test folder and returns its path. The stream is a temporary that
    // closes at the end of its statement, so the sheet is complete when the path is handed back.
    // The lines passed in belong to the first track, which is already opened here.
    const auto toc = [&](const std::string& name, const std::string& lines) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << "CD_DA\nTRACK AUDIO\n" << lines;
        return path;
    };
    const std::string good = toc("good.toc", "FILE \"" + image.bin + "\" 0\n");
    const struct {
        std::string toc;
        std::string refused; // the file named in the refusal
    } cases[] = {
        {toc("fifo.toc", "FILE \"" + fifo + "\" 0\n"), fifo},
        {toc("audio.toc", "AUDIOFILE \"" + image.bin + "\" 0\nTRACK AUDIO\nAUDIOFILE \"" + fifo + "\" 0\n"),
         fifo},
        // A relative name, which libcdio opens from the working folder (the sheet's folder here).
        {toc("data.toc", "DATAFILE \"" + image.bin + "\"\nTRACK AUDIO\nDATAFILE \"pipe.bin\"\n"), "pipe.bin"},
        {toc("folder.toc", "FILE \"" + folder + "\" 0\n"), folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toc);
        // The refusal names the file as the sheet writes it, so the relative case expects plain
        // "pipe.bin" without a folder.
        const std::string expected = "Incompatible CD drive. The CD image " + c.toc +
                                     " cannot be used: " + c.refused + " is not a regular file.";
        // 0: refused with the reason; 1: another answer.
        const int result = nw::testing::exit_of_child([&] {
            // Changed in the child, so the working directory of the other tests stays as it is.
            // Code 2 tells a failure here apart from a wrong answer.
            if (::chdir(dir_.c_str()) != 0) return 2;
            const DiscInfo disc = query_disc(c.toc);
            if (disc.problem.trouble == Trouble::incompatible && disc.problem.message == expected) return 0;
            std::fprintf(stderr, "%s\n", disc.problem.message.c_str());
            return 1;
        });
        // A code of 128 or more is taken as an end by a signal, here the alarm.
        if (result >= 128) FAIL() << "the query waited on the FIFO";
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    // A TOC image of regular files is read.
    const DiscInfo disc = query_disc(good);
    // Shows that the refusals above come from the kind of file and not from the format of the
    // sheet.
    EXPECT_TRUE(disc.present()) << disc.problem.message;
}

// A target the engine would not write is refused before a sector is read:
// a read-only file, a symbolic link, a folder, a FIFO, and the image's own
// files under any spelling of their path. What stands there stays as it was.
TEST_F(CdTest, ATargetThatMayNotBeWrittenIsRefusedBeforeReading) {
    const auto image = fixtures::make_audio_cd_image(dir_.string());
    const std::string kept = (dir_ / "kept.wav").string();
    std::ofstream(kept) << "kept";
    const std::string read_only = (dir_ / "read-only.wav").string();
    std::ofstream(read_only) << "kept";
    fs::permissions(read_only, fs::perms::owner_read);
    const std::string link = (dir_ / "link.wav").string();
    // The link leads to an ordinary file that passes the check at the end of this test, so being a
    // link is the one reason to refuse it.
    fs::create_symlink(kept, link);
    const std::string folder = (dir_ / "folder.wav").string();
    fs::create_directory(folder);
    const std::string fifo = (dir_ / "fifo.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::string not_a_file = ": the name belongs to a folder, a link or a device, not to a file.";
    // One case spells the path of the BIN file with an extra dot in it, which a comparison of the
    // two strings would miss.
    const std::string image_file = ": it is a file of the CD image that the track is read from.";
    const struct {
        std::string target;
        std::string reason;
    } cases[] = {
        {read_only, ": the file is read-only."},
        {link, not_a_file},
        {folder, not_a_file},
        {fifo, not_a_file},
        {image.bin, image_file},
        {(dir_ / "." / "disc.bin").string(), image_file},
        {image.cue, image_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Looks at the name itself and does not follow a link, so a link replaced by a file would
        // show.
        const auto before = fs::symlink_status(c.target).type();
        int opened = 0;
        // Counts its calls in place of opening anything: the count stays 0 only if the target is
        // checked before the track is opened.
        Ripper ripper(nw::system_clock(), 4s, [&](const std::string&, int, Problem&) {
            ++opened;
            return std::unique_ptr<TrackSource>();
        });
        EXPECT_FALSE(ripper.start(image.cue, 1, c.target));
        EXPECT_EQ(ripper.state(), Ripper::State::failed);
        EXPECT_EQ(ripper.status().problem.trouble, Trouble::write_error);
        EXPECT_EQ(ripper.status().problem.message, "The transfer from the CD drive " + image.cue +
                                                       " cannot be written to " + c.target + c.reason);
        // With the wait before the count is read, a worker started in spite of the refusal would
        // have had its chance to open the source.
        ripper.wait();
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(fs::symlink_status(c.target).type(), before);
    }
    // Also reached through the link above: its 4 bytes show that nothing was written that way.
    EXPECT_EQ(file_bytes(kept).size(), 4u);
    // A writable file of the name and a new name are fine.
    EXPECT_TRUE(check_transfer_target(image.cue, kept).ok());
    EXPECT_TRUE(check_transfer_target(image.cue, (dir_ / "new.wav").string()).ok());
}
