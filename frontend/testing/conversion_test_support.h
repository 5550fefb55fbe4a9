// Common ground of the conversion tests: a scripted bridge, a WAV writer for
// generated recordings, and a fixture that starts every test from a fresh
// project and no conversion state.
#pragma once

#include "outside/bridge_loader.h"
#include "testing/shell_test_support.h"

#include <chrono>
#include <deque>
#include <vector>

// A status record as the engine writes it at its start, with `progress`.
StatusRecord Status(float progress);

// The bridge, scripted: GetStatus answers from the queue, then "no status".
class FakeBridge final : public Global::EngineBridge {
  public:
    FakeBridge();
    ~FakeBridge() override;

    struct Answer {
        std::int32_t result;
        StatusRecord record;
    };
    void Then(const StatusRecord& record) { answers.push_back({NW_BRIDGE_OK, record}); }
    void Then(std::int32_t result) { answers.push_back({result, StatusRecord{}}); }

    bool Available() override { return available; }
    std::int32_t BeginConvert(const QString& request) override;
    std::int32_t CancelConvert() override;
    std::int32_t GetStatus(StatusRecord& record) override;
    std::int32_t SetPatch(std::int16_t) override { return NW_BRIDGE_OK; }
    std::int32_t SetThreshold() override { return NW_BRIDGE_OK; }

    bool available = true;
    std::int32_t beginResult = NW_BRIDGE_OK;
    std::deque<Answer> answers;
    QStringList begun; // requests started
    int cancels = 0;

  private:
    Global::EngineBridge* previous_;
};

// A mono 16-bit WAV of plucked notes (MIDI note numbers), each `seconds` long.
void WriteMelodyWav(const QString& path, const std::vector<int>& notes, double seconds,
                    int sampleRate = 22050);

class ConversionTest : public ShellTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the open project: these audio files, each with its MIDI file beside it.
    void UseProject(const QStringList& audioFiles);
    QString ReadText(const QString& path) const;
};
