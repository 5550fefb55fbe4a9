// Common ground of the conversion tests: the scripted bridge, a WAV writer for
// generated recordings, and a fixture that starts every test from a fresh
// project and no conversion state.
#pragma once

#include "testing/scripted_bridge.h"
#include "testing/shell_test_support.h"

#include <chrono>
#include <deque>
#include <vector>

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
    // The bridge and the engine exchange their files in this test's own
    // private temporary folder, and the engine beside the bridge runs.
    // Returns the folder; TearDown does not unset it.
    QString UseOwnRuntimeFolder();
    // The progress window, shown modally by Convert, runs in its own event
    // loop until the engine has ended, or for `limitMs` at the most.
    void LetProgressWindowsRun(int limitMs = 60000);
};

// A well-formed Standard MIDI File with at least one note.
bool HoldsNotes(const QString& path);
