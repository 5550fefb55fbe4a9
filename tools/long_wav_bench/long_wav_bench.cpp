// What long recordings cost the windows: peak memory and wall time of the
// project editor's level check and of opening the SyncPlayer's recording,
// for generated 44.1 kHz stereo 16-bit WAV files of any length. Each
// measurement runs in a process of its own (this program started again), so
// its peak (ru_maxrss) is its own; each WAV is removed after its
// measurements. See README.md.
//
//   long_wav_bench [--folder DIR] [--as-limit-mb N] [--minutes M]... [--seconds S]...
//
// Without lengths it measures 1, 60 and 180 minutes.
#include "media/player/sync_player.h"
#include "project_editor/level_check.h"

#include "audio/backend.h"
#include "nw_clock.h"
#include "smf/player.h"

#include <QString>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The parent process writes each recording, starts itself again once per measurement and prints a
// table row from what came back. main tells the two roles apart by its arguments: with --measure
// it hands over to Measure, otherwise it reads the options and calls RunMeasurement for each
// length. The two sides talk through a pipe in one line of text, seconds, a space and the outcome,
// so both ends must change together. main also compares the outcome text to choose the exit code,
// which ties it to the wording in Measure.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

// ---- The recordings ----------------------------------------------------------

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    // Lowest byte first, as RIFF wants it: 44100 is 0xAC44 and goes out in four bytes as 44 AC 00
    // 00.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Eight seconds of plucked notes (a tone with harmonics that decays over its
// second), left and right a fifth apart; the recording repeats them.
std::vector<std::int16_t> Phrase() {
    const double notes[] = {220.0, 246.9, 261.6, 293.7, 329.6, 293.7, 261.6, 246.9};
    std::vector<std::int16_t> samples;
    // Eight notes of one second make 705600 samples, or 1411200 bytes.
    samples.reserve(8u * kRate * kChannels);
    for (double note : notes)
        for (int f = 0; f < kRate; ++f)
            for (int c = 0; c < kChannels; ++c) {
                // Time restarts at zero with each note, so every note begins at a zero crossing,
                // and exp(-4) has brought the one before down to about 2 percent.
                const double t = static_cast<double>(f) / kRate;
                const double w = 2 * 3.14159265358979 * note * (c == 0 ? 1.0 : 1.5) * t;
                const double v =
                    std::exp(-4 * t) * (0.6 * std::sin(w) + 0.25 * std::sin(2 * w) + 0.15 * std::sin(3 * w));
                // The three weights add up to 1, so v stays within -1 and 1 and the sample within
                // about 22937 either way, which fits 16 bits.
                samples.push_back(static_cast<std::int16_t>(std::lround(v * 0.7 * 32767)));
            }
    return samples;
}

// Writes a WAV of `seconds`, a phrase at a time; false when it cannot.
bool WriteRecording(const std::string& path, std::uint64_t seconds) {
    const std::uint64_t dataBytes = seconds * kRate * kChannels * 2;
    // The RIFF size field has 32 bits and counts 36 header bytes besides the samples. At 176400
    // bytes a second, 24347 seconds is the longest recording that fits.
    if (dataBytes > 0xFFFFFFFFull - 36) return false;
    std::string header = "RIFF";
    PutLe(header, static_cast<std::uint32_t>(36 + dataBytes), 4);
    header += "WAVEfmt ";
    PutLe(header, 16, 4);
    PutLe(header, 1, 2);
    PutLe(header, kChannels, 2);
    PutLe(header, kRate, 4);
    PutLe(header, kRate * kChannels * 2, 4);
    PutLe(header, kChannels * 2, 2);
    PutLe(header, 16, 2);
    header += "data";
    PutLe(header, static_cast<std::uint32_t>(dataBytes), 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    const std::vector<std::int16_t> phrase = Phrase();
    const std::uint64_t phraseBytes = phrase.size() * 2;
    // The last write may be part of a phrase: 60 seconds take seven whole phrases and half of the
    // eighth. A failed stream ends the loop early.
    for (std::uint64_t written = 0; written < dataBytes && out;) {
        const std::uint64_t now = std::min(phraseBytes, dataBytes - written);
        out.write(reinterpret_cast<const char*>(phrase.data()), static_cast<std::streamsize>(now));
        written += now;
    }
    // Closing first flushes the buffer, so a disk that fills up at the very end still shows in the
    // state returned below.
    out.close();
    return static_cast<bool>(out);
}

// ---- One measurement, in its own process ---------------------------------------

class NoMidi final : public nw::smf::MidiSink {
  public:
    void send(std::uint32_t) override {}
};

// A device that takes every frame at once and sounds none.
class DiscardingDevice final : public nw::audio::PlaybackSink {
  public:
    // Claiming the full count means a caller never sees a short write and has nothing to send
    // again.
    long write(const std::int16_t*, std::size_t count, std::string&) override {
        return static_cast<long>(count);
    }
    std::uint64_t delay() override { return 0; }
    void drop() override {}
};

// Prints "<seconds> <outcome>" on standard output.
int Measure(const std::string& what, const std::string& path) {
    // The clock also covers building and destroying the checker or the player, since both live
    // inside the branches below.
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    // Under an address-space limit a failed allocation is an expected result, so it becomes an
    // outcome instead of ending the process by a signal.
    try {
        if (what == "level") {
            project_editor::LevelChecker checker;
            const int result = checker.CheckWave(QString::fromLocal8Bit(path.c_str()));
            char text[96];
            std::snprintf(text, sizeof text, "CheckWave=%d max=%.4f distort=%.4f", result,
                          double(checker.GetMax()), double(checker.GetDistort()));
            outcome = text;
        } else if (what == "player") {
            NoMidi midi;
            media::SyncPlayer player(
                midi, nw::system_clock(),
                [](int, int, int& result, std::string&) -> std::unique_ptr<nw::audio::PlaybackSink> {
                    result = 0;
                    return std::make_unique<DiscardingDevice>();
                });
            std::string error;
            outcome = player.OpenAudio(path, 0, 0, error) ? "opened" : "refused: " + error;
        } else {
            // This gives the cost of the bare process; the path is not opened, so main can pass a
            // dash.
            outcome = "nothing done";
        }
    } catch (const std::bad_alloc&) {
        outcome = "out of memory (std::bad_alloc)";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %s\n", seconds, outcome.c_str());
    std::fflush(stdout);
    return 0;
}

// A measurement that never started keeps both zeros; one killed by a signal has its peak but no
// seconds.
struct Measured {
    double seconds = 0;
    double peakKb = 0;
    std::string outcome;
};

// Runs this program again to measure `what` on `path`, under an address-space
// limit of `limitMb` when above 0.
Measured RunMeasurement(const std::string& self, const std::string& what, const std::string& path,
                        long limitMb) {
    Measured m;
    int out[2];
    if (::pipe(out) != 0) {
        m.outcome = "no pipe";
        return m;
    }
    const pid_t child = ::fork();
    // The child goes straight to exec. If that fails, _exit leaves without flushing, so table rows
    // still buffered from the parent are not printed twice.
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // Set between fork and exec, the limit carries over into the new program and leaves the
        // parent unlimited. The shift turns megabytes into bytes: 512 becomes 536870912.
        if (limitMb > 0) {
            const rlim_t bytes = static_cast<rlim_t>(limitMb) << 20;
            const rlimit cap{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &cap);
        }
        ::execl(self.c_str(), self.c_str(), "--measure", what.c_str(), path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its writing end, without which the read loop would never meet the end
    // of the pipe. Reading to the end before waiting also keeps the child from blocking on a full
    // pipe.
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage would give the largest of all
    // children so far. A failed fork also arrives here, with empty text.
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        m.outcome = "not started";
        return m;
    }
    m.peakKb = static_cast<double>(usage.ru_maxrss);
    if (WIFSIGNALED(status)) {
        m.outcome = std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                    strsignal(WTERMSIG(status)) + ")";
        return m;
    }
    // From "0.412 opened" strtod takes 0.412 and leaves rest at the space, so the outcome starts
    // one character later. When exec failed the text is empty, and so is the outcome.
    char* rest = nullptr;
    m.seconds = std::strtod(text.c_str(), &rest);
    m.outcome = rest && *rest ? std::string(rest + 1) : text;
    while (!m.outcome.empty() && m.outcome.back() == '\n')
        m.outcome.pop_back();
    return m;
}

std::string SelfPath(const char* argv0) {
    char link[4096];
    // readlink adds no terminating zero, hence the string built from the length. The link gives a
    // full path, which execl needs as it does not search PATH.
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string(argv0);
}

} // namespace

int main(int argc, char** argv) {
    // Options come in pairs, which makes argc odd, so four arguments cannot be a valid option
    // line.
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) return Measure(argv[2], argv[3]);
    std::string folder = "/tmp";
    long limitMb = 0;
    std::vector<std::uint64_t> lengths; // in seconds
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--folder")
            folder = value;
        else if (option == "--as-limit-mb")
            limitMb = std::atol(value);
        else if (option == "--minutes")
            lengths.push_back(std::strtoull(value, nullptr, 10) * 60);
        else if (option == "--seconds")
            lengths.push_back(std::strtoull(value, nullptr, 10));
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // An even argc means an option without its value, which the loop above left unread.
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [--folder DIR] [--as-limit-mb N] [--minutes M]... [--seconds S]...\n",
                     argv[0]);
        return 2;
    }
    if (lengths.empty()) lengths = {60, 3600, 10800};
    const std::string self = SelfPath(argv[0]);
    bool allRan = true;

    std::printf("%-9s %10s  %-12s %9s %11s  %s\n", "length", "file MB", "measured", "wall s", "peak MB",
                "outcome");
    // Measured under the same limit, this is the baseline to subtract from the rows below.
    const Measured floor = RunMeasurement(self, "nothing", "-", limitMb);
    std::printf("%-9s %10s  %-12s %9.3f %11.1f  %s\n", "-", "-", "process", floor.seconds,
                floor.peakKb / 1024.0, "the program started, doing nothing");
    for (const std::uint64_t seconds : lengths) {
        const std::string path = folder + "/long_wav_bench-" + std::to_string(seconds) + "s.wav";
        if (!WriteRecording(path, seconds)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            // Takes away what a full disk may have left half written.
            std::remove(path.c_str());
            return 1;
        }
        const double fileMb = static_cast<double>(seconds * kRate * kChannels * 2 + 44) / (1 << 20);
        const std::string length =
            seconds % 60 == 0 ? std::to_string(seconds / 60) + " min" : std::to_string(seconds) + " s";
        for (const char* what : {"level", "player"}) {
            const Measured m = RunMeasurement(self, what, path, limitMb);
            const char* name = std::strcmp(what, "level") == 0 ? "level check" : "SyncPlayer";
            std::printf("%-9s %10.1f  %-12s %9.3f %11.1f  %s\n", length.c_str(), fileMb, name, m.seconds,
                        m.peakKb / 1024.0, m.outcome.c_str());
            std::fflush(stdout);
            // A failed measurement does not stop the others; it shows in the exit code at the end.
            allRan = allRan && (m.outcome.rfind("CheckWave=0", 0) == 0 || m.outcome == "opened");
        }
        std::remove(path.c_str());
    }
    return allRan ? 0 : 1;
}
