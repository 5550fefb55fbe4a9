// The engine over the committed corpus of hostile inputs (requests, WAV
// headers, master MIDI files, tap files) that fuzzing found or that stand for
// what it found, minimised.  Each case is a folder: its files are copied to a
// fresh folder, "@DIR@" in its request.npr becomes that folder and
// "@PROGRAM@" the program folder.  Every case must end within ten seconds
// with an end of its own in the status file, a normal exit and every input
// file as it was.  tools/fuzz/fuzz_engine.py makes new cases.
#include "engine_runner.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace ts = nw::testsupport;

constexpr int case_seconds = 10;

std::vector<std::string> corpus_cases() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(NW_ENGINE_CORPUS_DIR))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class FuzzCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpus, EndsInTimeWithAReportAndKeepsItsInputs) {
    ts::TempFolder folder;
    std::map<std::string, std::string> inputs;
    for (const auto& entry : fs::directory_iterator(fs::path(NW_ENGINE_CORPUS_DIR) / GetParam())) {
        const std::string name = entry.path().filename().string();
        std::string bytes = ts::read_text_file(entry.path().string());
        if (name == "request.npr") {
            const char* program_dir = std::getenv("NW_PROGRAM_DIR");
            bytes = replace_all(replace_all(bytes, "@DIR@", folder.path()), "@PROGRAM@",
                                program_dir ? program_dir : "");
        }
        ts::write_text_file(folder.file(name), bytes);
        inputs[name] = bytes;
    }
    ASSERT_EQ(inputs.count("request.npr"), 1u) << "a case needs its request";

    const auto start = std::chrono::steady_clock::now();
    const ts::EngineRun run = ts::run_engine(folder, folder.file("request.npr"), case_seconds);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_LT(elapsed, std::chrono::seconds(case_seconds)) << "the run did not end in time";
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ts::StatusFields status;
    ASSERT_TRUE(ts::parse_status_line(run.status_line, status)) << run.status_line;
    EXPECT_TRUE(status.progress == 100000 || status.progress < 0) << run.status_line;
    for (const auto& [name, bytes] : inputs)
        EXPECT_EQ(ts::read_text_file(folder.file(name)), bytes) << name << " was changed";
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FuzzCorpus, ::testing::ValuesIn(corpus_cases()), case_name);

} // namespace
