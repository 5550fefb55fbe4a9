// The level and distortion check: its exact results on recordings whose
// loudest samples and full-scale runs are placed by hand (across the blocks
// the check reads), in every sample size and header layout it reads, the
// files it refuses, and a recording of gigabytes read under an address-space
// limit far below its size.
#include "project_editor/level_check.h"

#include "editor_test_support.h"

#include "platform/audio/tests/wav_header_cases.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using project_editor::LevelChecker;

namespace {

// Case positions are derived from the checker's own block size, so the runs stay on the block
// borders if that size changes.
constexpr std::size_t kBlock = LevelChecker::kBlockFrames;

// A plucked string: a tone with three harmonics that decays over each second
// and starts again, never above half of full scale.
std::int16_t Pluck(std::uint64_t frame, int channel) {
    // The time starts again at zero every 44100 frames, which restarts the decay.
    const double t = static_cast<double>(frame % 44100) / 44100.0;
    const double f = channel == 0 ? 220.0 : 330.0;
    const double w = 2 * 3.14159265358979 * f * t;
    // The three weights add up to 1, so the value stays within -1 and 1.
    const double v = std::exp(-3 * t) * (0.6 * std::sin(w) + 0.3 * std::sin(2 * w) + 0.1 * std::sin(3 * w));
    // Half of 32767 is about 16384, well below the 30000 of the quietest planted peak and the
    // 32512 that counts as full scale. The tone therefore never affects an expected result.
    return static_cast<std::int16_t>(std::lround(v * 0.5 * 32767));
}

// Interleaved 16-bit samples of the plucked tone.
std::vector<std::int16_t> Plucks(std::size_t frames, int channels) {
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = Pluck(f, c);
    return samples;
}

// The samples' bytes at `bits` per sample, holding each 16-bit value in
// their upper bits (the lower bits carry noise the check must ignore; 8-bit
// samples keep the upper 8 bits only).
nw::wavcases::Bytes Encode(const std::vector<std::int16_t>& samples, int bits) {
    // Bytes go out lowest first, as WAV stores them. The value 32767 (0x7FFF) becomes FF 7F at 16
    // bits, 5A FF 7F at 24 bits and 34 12 FF 7F at 32 bits.
    nw::wavcases::Bytes out;
    for (std::int16_t s : samples) {
        const auto v = static_cast<std::uint16_t>(s);
        if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 0x80, so the sign bit is flipped:
            // 32767 becomes 0xFF and -32768 becomes 0x00.
            out.push_back(static_cast<unsigned char>((v >> 8) ^ 0x80));
            continue;
        }
        if (bits == 24) out.push_back(0x5A);
        if (bits == 32) out.insert(out.end(), {0x34, 0x12});
        out.push_back(static_cast<unsigned char>(v & 0xff));
        out.push_back(static_cast<unsigned char>(v >> 8));
    }
    return out;
}

QString WriteBytes(const QString& path, const nw::wavcases::Bytes& bytes) {
    coretest::writeFile(
        path, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    return path;
}

// A full-scale stretch: `count` samples of channel `channel` from `frame` on.
struct Stretch {
    std::size_t frame;
    int channel;
    std::size_t count;
    // Written over the tone as it stands. It need not be full scale: cases also plant 30000 and
    // -32511 to show what is not counted.
    std::int16_t value;
};

// One recording and the results expected of it. Samples builds the sound from the stretches,
// Encode gives it its sample size, and ExpectedMax and ExpectedDistort turn the last two fields
// into the values the checker reports.
struct LevelCase {
    const char* what;
    int channels;
    int bits;
    std::size_t frames;
    std::vector<Stretch> stretches;
    // A magnitude, so -32768 gives 32768, one more than the largest positive sample can reach.
    int peak;              // the loudest magnitude the check reads
    // Runs are counted within one channel. Full-scale samples that alternate between left and
    // right in successive frames form no run and add nothing.
    std::uint64_t clipped; // samples in runs of two or more at full scale
};

std::vector<std::int16_t> Samples(const LevelCase& c) {
    std::vector<std::int16_t> samples = Plucks(c.frames, c.channels);
    // Stretches are applied in order, so a later one would overwrite an earlier one. Positions are
    // not checked against the length; a case must keep frame + count within its frames and its
    // channel below its channel count.
    for (const Stretch& s : c.stretches)
        for (std::size_t i = 0; i < s.count; ++i)
            samples[(s.frame + i) * static_cast<std::size_t>(c.channels) +
                    static_cast<std::size_t>(s.channel)] = s.value;
    return samples;
}

float ExpectedMax(int peak) {
    // Dividing by a power of two is exact for these peaks, so the tests can compare with
    // EXPECT_EQ: 30000 gives 0.91552734375 and 32768 gives 1.
    return static_cast<float>(peak / 32768.0);
}
float ExpectedDistort(std::uint64_t clipped, std::size_t frames, int channels) {
    // The share is of samples, not frames: a run of 3 in 4410 stereo frames gives 3 / 8820. The
    // division is done in double and narrowed once, and the exact comparison relies on the
    // checker's value rounding the same way.
    return static_cast<float>(static_cast<double>(clipped) /
                              static_cast<double>(frames * static_cast<std::size_t>(channels)));
}

// Two full blocks and a short third one. The case with flat tops up to frame 80000 needs this
// length to be at least that, so kBlock may not fall below 39500.
const std::size_t kThreeBlocks = 2 * kBlock + 1000;

// Entry 1 is also used by position in the tests below and must keep its place and its stretch on
// channel 0, which exists in mono too. It covers frames kBlock - 3 to kBlock + 1: three samples in
// one block and two in the next, so a checker that forgot runs between blocks would still count 5,
// but one that dropped single leftovers is caught by the entries starting at kBlock - 1. In 8-bit
// audio 32767 keeps only 0x7F00, which is 32512, the lowest value counted as full scale.
const LevelCase kLevelCases[] = {
    {"one loud sample, no run", 2, 16, kThreeBlocks, {{5000, 1, 1, 30000}}, 30000, 0},
    {"a run of five across the first block's end",
     2,
     16,
     kThreeBlocks,
     {{kBlock - 3, 0, 5, 32767}},
     32767,
     5},
    {"lone full-scale samples, also on the two channels in turn",
     2,
     16,
     kThreeBlocks,
     {{100, 0, 1, 32767}, {101, 1, 1, 32767}, {102, 0, 1, -32768}, {kBlock - 1, 1, 1, 32767}},
     32768,
     0},
    {"a run ending at a block's last frame and one starting at the next block's first",
     2,
     16,
     kThreeBlocks,
     {{kBlock - 2, 0, 2, 32767}, {kBlock, 1, 3, -32767}},
     32767,
     5},
    {"32512 counts as full scale, 32511 does not",
     2,
     16,
     kThreeBlocks,
     {{1000, 0, 2, 32512}, {2000, 1, 2, -32511}},
     32512,
     2},
    {"both channels flat for ten thousand frames",
     2,
     16,
     kThreeBlocks,
     {{70000, 0, 10000, 32767}, {70000, 1, 10000, -32768}},
     32768,
     20000},
    {"a run of two at the very end", 2, 16, kThreeBlocks, {{kThreeBlocks - 2, 1, 2, -32768}}, 32768, 2},
    {"a run through a whole block",
     1,
     16,
     kThreeBlocks,
     {{kBlock - 10, 0, kBlock + 20, 32700}},
     32700,
     kBlock + 20},
    {"mono, a run across the second block's end",
     1,
     16,
     kThreeBlocks,
     {{2 * kBlock - 1, 0, 2, -32600}},
     32600,
     2},
    {"8-bit: the top of 8-bit audio is full scale",
     2,
     8,
     kThreeBlocks,
     {{kBlock - 1, 0, 4, 32767}, {9000, 1, 3, -32768}},
     32768,
     7},
    {"24-bit, a run across the first block's end",
     2,
     24,
     kThreeBlocks,
     {{kBlock - 1, 1, 3, 32767}},
     32767,
     3},
    {"32-bit mono, a run across the first block's end",
     1,
     32,
     kThreeBlocks,
     {{kBlock - 2, 0, 6, -32768}},
     32768,
     6},
    {"shorter than a block", 2, 16, 4410, {{10, 0, 3, 32767}}, 32767, 3},
    {"one frame", 1, 16, 1, {{0, 0, 1, -32768}}, 32768, 0},
};

// The checker lives as long as one test, so a test can see whether results from one file remain
// after the next.
class LevelCheck : public ::testing::Test {
  protected:
    QString Write(const QString& name, const nw::wavcases::Bytes& bytes) {
        return WriteBytes(folder.file(name), bytes);
    }

    editortest::TestFolder folder;
    LevelChecker checker;
};

} // namespace

TEST_F(LevelCheck, MeasuresThePeakAndTheFullScaleRunsExactly) {
    // One checker goes through all cases, so nothing may carry over: a case with peak 32768 is
    // followed by one whose peak is 32767.
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.what);
        const nw::wavcases::Bytes samples = Encode(Samples(c), c.bits);
        const QString path =
            Write(QStringLiteral("level.wav"),
                  nw::wavcases::wav_file({"plain", {}, {}, {}, {}},
                                         nw::wavcases::pcm_format(c.channels, 44100, c.bits), samples));
        std::vector<double> shares;
        // The callback collects the progress reports. They may not go backwards and must end at
        // exactly 1.0, even for the file of a single frame.
        ASSERT_EQ(checker.CheckWave(path, [&shares](double share) { shares.push_back(share); }), 0);
        EXPECT_EQ(checker.GetMax(), ExpectedMax(c.peak));
        EXPECT_EQ(checker.GetDistort(), ExpectedDistort(c.clipped, c.frames, c.channels));
        ASSERT_FALSE(shares.empty());
        EXPECT_EQ(shares.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    }
}

TEST_F(LevelCheck, EveryHeaderLayoutGivesTheResultsOfTheCorrectHeader) {
    const LevelCase& c = kLevelCases[1];
    const nw::wavcases::Bytes samples = Encode(Samples(c), c.bits);
    const nw::wavcases::Bytes format = nw::wavcases::pcm_format(c.channels, 44100, c.bits);
    for (const auto& layout : nw::wavcases::header_cases(samples.size())) {
        SCOPED_TRACE(layout.what);
        // A new checker per layout, since a refused file leaves earlier results in place and those
        // would equal the expected ones.
        LevelChecker fresh;
        ASSERT_EQ(fresh.CheckWave(
                      Write(QStringLiteral("layout.wav"), nw::wavcases::wav_file(layout, format, samples))),
                  0);
        EXPECT_EQ(fresh.GetMax(), ExpectedMax(c.peak));
        EXPECT_EQ(fresh.GetDistort(), ExpectedDistort(c.clipped, c.frames, c.channels));
    }
    for (const auto& f : nw::wavcases::extensible_cases(44100)) {
        // Layouts not marked as PCM are passed over, as this test is about files the checker
        // accepts.
        if (!f.pcm) continue;
        SCOPED_TRACE(f.what);
        const LevelCase& run = kLevelCases[1];
        // A copy, because the table is constant. The same run is encoded anew with the layout's
        // channel count and sample size.
        LevelCase same = run;
        same.channels = f.channels;
        same.bits = f.bits;
        const nw::wavcases::Bytes bytes = Encode(Samples(same), f.bits);
        LevelChecker fresh;
        ASSERT_EQ(fresh.CheckWave(Write(QStringLiteral("extensible.wav"),
                                        nw::wavcases::wav_file({"plain", {}, {}, {}, {}}, f.body, bytes))),
                  0);
        // The peak of 32767 needs 16 bits or more; 8 bits would keep only 32512 of it.
        EXPECT_EQ(fresh.GetMax(), ExpectedMax(run.peak));
        // The run stays 5 samples long, but the total it is divided by follows the layout's
        // channel count.
        EXPECT_EQ(fresh.GetDistort(), ExpectedDistort(run.clipped, run.frames, f.channels));
    }
}

TEST_F(LevelCheck, FilesWithoutReadableSamplesLeaveTheResultsBefore) {
    const LevelCase& c = kLevelCases[1];
    const nw::wavcases::Bytes stereo = nw::wavcases::pcm_format(2, 44100, 16);
    const nw::wavcases::Bytes plain =
        nw::wavcases::wav_file({"plain", {}, {}, {}, {}}, stereo, Encode(Samples(c), 16));
    nw::wavcases::Bytes floats = plain;
    // The patches below reach fixed offsets of a header whose format chunk comes first. Format tag
    // 3 is floating point in WAV files.
    floats[20] = 3; // the format tag
    nw::wavcases::Bytes threeChannels = plain;
    // Low byte of the channel count. The other fields still describe stereo, so the count alone
    // must cause the refusal.
    threeChannels[22] = 3;
    nw::wavcases::Bytes twelveBits = plain;
    // Low byte of the bits per sample.
    twelveBits[34] = 12;
    nw::wavcases::Bytes notRiff = plain;
    notRiff[0] = 'X';
    // A frame of 16-bit stereo takes 4 bytes, so three bytes hold none. The first 12 bytes of a
    // WAV file are the RIFF id, the size and the WAVE id, which leaves no format chunk.
    const struct {
        const char* what;
        nw::wavcases::Bytes file;
    } cases[] = {
        {"four bytes", {'R', 'I', 'F', 'F'}},
        {"not RIFF", notRiff},
        {"floating point", floats},
        {"three channels", threeChannels},
        {"12 bits", twelveBits},
        {"no samples", nw::wavcases::wav_file({"plain", {}, {}, {}, {}}, stereo, {})},
        {"less than one frame", nw::wavcases::wav_file({"plain", {}, {}, {}, {}}, stereo, {1, 2, 3})},
        {"no format chunk", nw::wavcases::Bytes(plain.begin(), plain.begin() + 12)},
    };
    // A good file comes first, so that there are results for the refused ones to leave alone.
    ASSERT_EQ(checker.CheckWave(Write(QStringLiteral("good.wav"), plain)), 0);
    for (const auto& r : cases) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(checker.CheckWave(Write(QStringLiteral("refused.wav"), r.file)), -1);
        EXPECT_EQ(checker.GetMax(), ExpectedMax(c.peak));
        EXPECT_EQ(checker.GetDistort(), ExpectedDistort(c.clipped, c.frames, 2));
    }
    EXPECT_EQ(checker.CheckWave(folder.file(QStringLiteral("missing.wav"))), -1);
    EXPECT_EQ(checker.CheckWave(folder.path()), -1) << "a folder";
}

namespace {

// The address space the process holds now, in bytes.
std::uint64_t AddressSpaceInUse() {
    QFile status(QStringLiteral("/proc/self/status"));
    // Without this file the answer is 0, and the limit set from it is just the 256 MiB added to
    // it.
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // The line has the form "VmSize: 12345 kB". Cutting the 7 characters of the label and taking
    // the first word leaves 12345, and 1024 turns kilobytes into bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').front().toULongLong() * 1024;
    return 0;
}

// Travels through a pipe as raw bytes between a process and its fork, so it may hold plain values
// only, no pointers or owning members.
struct ChildResult {
    std::int16_t result = 0;
    float max = 0;
    float distort = 0;
};

} // namespace

// The parent builds the sparse file and forks. The child limits its own address space, runs the
// check and sends the results back, so the limit never touches the test runner.
TEST_F(LevelCheck, ARecordingOfGigabytesIsCheckedUnderAnAddressSpaceLimitFarBelowItsSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
#endif
    // 3 GiB of 16-bit stereo samples (five hours): a second of plucks at the
    // start, silence (a hole of the sparse file), and a flat top of three
    // samples of the right channel in the last frames.
    constexpr std::uint64_t kDataBytes = 3ull << 30;
    // Four bytes per stereo frame make 805306368 frames, about 18261 seconds at 44100 Hz.
    constexpr std::uint64_t kFrames = kDataBytes / 4;
    const nw::wavcases::Bytes start = Encode(Plucks(44100, 2), 16);
    // The header announces all 3 GiB although one second of sound follows it here. 3221225472 fits
    // an unsigned 32-bit size but not a signed one.
    nw::wavcases::Bytes file =
        nw::wavcases::wav_file({"plain", {}, {}, {}, static_cast<std::uint32_t>(kDataBytes)},
                               nw::wavcases::pcm_format(2, 44100, 16), start);
    // What is left after taking off the samples is the header, so this is the offset of the first
    // sample.
    const std::int64_t dataBegin = static_cast<std::int64_t>(file.size() - start.size());
    const QString path = folder.file(QStringLiteral("hours.wav"));
    const QByteArray name = QFile::encodeName(path);
    {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        // Three frames with 1000, 2000 and 3000 on the left and 32767 on the right: a run of three
        // in one channel, though its samples are not neighbours in the file.
        const nw::wavcases::Bytes end = Encode({1000, 32767, 2000, 32767, 3000, 32767}, 16);
        const auto endAt = static_cast<off_t>(dataBegin + static_cast<std::int64_t>(kDataBytes - end.size()));
        // Writing beyond the end extends the file. The gap reads as zeros, which is silence, and
        // takes no disk space where the file system supports holes.
        ASSERT_EQ(::pwrite(fd, end.data(), end.size(), endAt), static_cast<ssize_t>(end.size()));
        ASSERT_EQ(::close(fd), 0);
    }
    struct stat info {};
    ASSERT_EQ(::stat(name.constData(), &info), 0);
    // The length must match the header exactly, or the last frames would not lie where the check
    // looks for them.
    ASSERT_EQ(static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(dataBegin) + kDataBytes);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it runs neither the fixture's cleanup nor
    // the rest of the test program, which belong to the parent.
    if (child == 0) {
        ::close(pipeFds[0]);
        // Room for a quarter of a GiB more than the process holds: a tenth of the recording.
        const rlim_t limit = AddressSpaceInUse() + (256u << 20);
        const rlimit cap{limit, limit};
        // A limit of 768 MiB or more would prove too little, so the child gives up with its own
        // exit code.
        if (limit >= kDataBytes / 4 || ::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(3);
        LevelChecker limited;
        ChildResult r;
        try {
            r.result = limited.CheckWave(path);
        } catch (const std::bad_alloc&) {
            ::_exit(5);
        }
        r.max = limited.GetMax();
        r.distort = limited.GetDistort();
        const bool sent = ::write(pipeFds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        ::_exit(sent ? 0 : 4);
    }
    ::close(pipeFds[1]);
    ChildResult r;
    // The parent has closed its writing end, so if the child dies without sending, this read
    // returns 0 instead of waiting forever.
    const ssize_t got = ::read(pipeFds[0], &r, sizeof r);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // How the child ended is checked before the number of bytes read, so a failure names its cause
    // first.
    ASSERT_TRUE(WIFEXITED(status)) << "the check ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3: no limit far enough below the recording could be set; "
                                         "5: the check ran out of memory (std::bad_alloc)";
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof r));
    EXPECT_EQ(r.result, 0);
    // The tone at the start stays near 16384 at most, so this peak can only come from the last
    // three frames.
    EXPECT_EQ(r.max, ExpectedMax(32767));
    EXPECT_EQ(r.distort, ExpectedDistort(3, kFrames, 2));
}
