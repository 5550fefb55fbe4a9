// What the recorder's tests share: the device fakes of every media window's
// tests, a project editor of plain fields, and small Standard MIDI File fixtures.
#pragma once

#include "core/tests/test_support.h"
#include "media/devices.h"
#include "media/recorder/recorder.h"
#include "media/tests/device_fakes.h"
#include "nw_clock.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace recordertest {

using media::recorder::Long;
using media::recorder::Single;

using mediatest::FakeLevelSource;
using mediatest::MidiCall;
using mediatest::TimedMidiSink;

class FakeEditor final : public media::recorder::RecorderEditor {
  public:
    Single TempTempo() const override { return tempTempo; }
    void SetTempTempo(Single tempo) override { tempTempo = tempo; }
    void SetTempoText(const QString& text) override { tempoText = text; }
    QString TimeNumText() const override { return timeNum; }
    void SetTimeNumText(const QString& text) override { timeNum = text; }
    int TimeDenomEntry() const override { return timeDenom; }
    void SetTimeDenomEntry(int entry) override { timeDenom = entry; }
    int KeyEntry() const override { return keyEntry; }
    void SetKeyEntry(int entry) override { keyEntry = entry; }
    int MajorMinor() const override { return majorMinor; }
    void SetMajorMinor(int mode) override { majorMinor = mode; }
    QString WaveFile() const override { return waveFile; }
    void SetWaveFile(const QString& path) override { waveFile = path; }
    int AudioFileCount() const override { return audioFiles; }
    QString MidiFile() const override { return midiFile; }
    void SetMidiFile(const QString& path) override { midiFile = path; }
    bool AutoName() const override { return autoName; }
    Long InputThreshold() const override { return threshold; }
    void SetInputThreshold(Long value) override { threshold = value; }
    void SetTempoDetect(bool checked) override { tempoDetect = checked ? 1 : 0; }
    // As the project editor does, inspecting a WAV file marks the audio readable.
    void InspectAudio(const QString& path) override {
        inspected.push_back(path);
        if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) Global::AudioReady = -1;
    }
    void AddToFileList() override { ++added; }

    Single tempTempo = 120;
    QString tempoText = QStringLiteral("120");
    QString timeNum = QStringLiteral("4");
    int timeDenom = 2;
    int keyEntry = 0;
    int majorMinor = 0;
    QString waveFile;
    int audioFiles = 0;
    QString midiFile;
    bool autoName = false;
    Long threshold = 384;
    int tempoDetect = -1;
    std::vector<QString> inspected;
    int added = 0;
};

// Standard MIDI File pieces.
QByteArray Bytes(std::initializer_list<int> values);
QByteArray SmfHeader(int format, int tracks, int division = 96);
QByteArray SmfTrack(const QByteArray& events);
QByteArray EndOfTrack();
// A format 1 file: a conductor track with tempo, meter and key, and a track
// with a program change on channel 1 and notes on channels 1 and 10.
QByteArray MasterFixture(std::uint32_t microsPerQuarter, int numerator, int denominatorPower, int key,
                         int mode, bool drumProgram = false);

} // namespace recordertest
