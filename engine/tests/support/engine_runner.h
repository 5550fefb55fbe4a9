// Runs the built engine program in a fresh folder and reads its status file.
#pragma once

#include <string>
#include <vector>

namespace nw::testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // A path inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The status line's fields.
struct StatusFields {
    double progress = 0;
    int lowest_note = 0;
    int highest_note = 0;
    int key_signature = 0;
    int minor = 0;
    double tempo = 0;
    double resolution = 0;
    double first_beat_time = 0;
    int chord_resolution = 0;
    int numerator = 0;
    int current_note = 0;
    double fine_pitch = 0;
    double reference_pitch = 0;
    std::string chord;
};

// Reads a status line as the engine bridge does; false when a field is missing.
bool parse_status_line(const std::string& line, StatusFields& fields);

struct EngineRun {
    int exit_code = -1;      // the process's exit code; -1 when it did not end normally
    std::string status_line; // the status file's content afterwards ("" when none)
    std::string out;         // standard output
    std::string err;         // standard error
};

// The engine program of this build (NW_BIN_DIR and the edition's program name).
std::string engine_path();

// Runs the engine with exactly these arguments; gives up after timeout seconds.
EngineRun run_engine_with(const std::vector<std::string>& arguments, const std::string& status_path,
                          const std::string& output_folder, int timeout_seconds = 120);

// Runs the engine on a request in `folder`: status file "status.txt" and
// command file "command.txt" there.
EngineRun run_engine(const TempFolder& folder, const std::string& request_path, int timeout_seconds = 120);

std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& text);

} // namespace nw::testsupport
