// Converts a generated three-minute polyphonic recording with the settings of
// a new project and prints how many seconds of audio the engine converts per
// second of its own CPU time, and its peak memory.
//
//   nw_recognition_bench [seconds [folder]]
//
// seconds defaults to 180; the recording, request and MIDI file are written to
// a temporary folder, or kept in `folder` when one is given (for profiling).
// The engine is the one beside this program (or in NW_BIN_DIR).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_runner.h"
#include "request_writer.h"
#include "wav_writer.h"

namespace ts = nw::testsupport;

namespace {

double cpu_seconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The engine lies beside this program unless NW_BIN_DIR says otherwise.
void find_engine() {
    if (std::getenv("NW_BIN_DIR")) return;
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return;
    self.resize(static_cast<std::size_t>(length));
    setenv("NW_BIN_DIR", self.substr(0, self.find_last_of('/')).c_str(), 1);
}

// Phase 2, in a fresh process image: the peak memory of the engine then
// cannot include the recording this program made (the engine starts as a
// copy of its parent).
int convert(double seconds, const std::string& folder, bool keep) {
    const auto file = [&](const char* name) { return folder + "/" + name; };
    const std::string request = file("bench.npr");
    const std::string status_file = file("status.txt");
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    const ts::EngineRun run =
        ts::run_engine_with({request, status_file, file("command.txt")}, status_file, folder, 3600);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    if (!keep) std::filesystem::remove_all(folder);

    ts::StatusFields status;
    if (run.exit_code != 0 || !ts::parse_status_line(run.status_line, status) ||
        status.progress != 100000.0) {
        std::fprintf(stderr, "the conversion failed: exit %d, status \"%s\"\n%s", run.exit_code,
                     run.status_line.c_str(), run.err.c_str());
        return 1;
    }
    const double cpu = cpu_seconds(after) - cpu_seconds(before);
    std::printf("audio: %.1f s polyphonic, 44100 Hz 16-bit mono\n", seconds);
    std::printf("engine CPU time: %.3f s\n", cpu);
    std::printf("speed: %.1f audio seconds per CPU second\n", seconds / cpu);
    std::printf("peak memory of the engine: %.1f MB\n", static_cast<double>(after.ru_maxrss) / 1024.0);
    std::printf("notes %d..%d, tempo %.2f, status: %s\n", status.lowest_note, status.highest_note,
                status.tempo, run.status_line.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--convert")
        return convert(std::atof(argv[2]), argv[3], std::string(argv[4]) == "keep");

    const double seconds = argc > 1 ? std::atof(argv[1]) : 180.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: %s [seconds [folder]]\n", argv[0]);
        return 2;
    }
    find_engine();
    std::string folder;
    if (argc > 2) {
        folder = argv[2];
        std::filesystem::create_directories(folder);
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "nw-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
    }
    const auto file = [&](const char* name) { return folder + "/" + name; };
    const int rate = 44100;
    const std::string wav = file("polyphonic.wav");
    ts::write_wav(wav, {ts::benchmark_recording(seconds, rate)}, ts::WavFormat{rate, 16});

    // A new project's settings: automatic tempo, resolution and chord
    // resolution, 30 voices, notes 28 to 85, dynamics controller, pitch bend.
    ts::RequestWriter::basic(wav, file("polyphonic.mid"))
        .set("EndPoint", 3600)
        .set("PitchMode", 30)
        .set("KeyMin", 28)
        .set("KeyMax", 85)
        .set("PitchBend", 1)
        .set("TempoDetect", 1)
        .set("Resolution", -1)
        .set("ChordRes", 0)
        .set("TimeSignatureNumerator", 0)
        .set("Controller", 11)
        .write(file("bench.npr"));

    const std::string seconds_text = std::to_string(seconds);
    const std::string keep = argc > 2 ? "keep" : "remove";
    std::vector<char*> arguments = {
        argv[0],       const_cast<char*>("--convert"),  const_cast<char*>(seconds_text.c_str()),
        folder.data(), const_cast<char*>(keep.c_str()), nullptr};
    execv("/proc/self/exe", arguments.data());
    std::perror("execv");
    return 1;
}
