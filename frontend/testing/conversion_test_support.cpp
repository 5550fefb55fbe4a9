#include "testing/conversion_test_support.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "outside/window_services.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <numbers>

void WriteMelodyWav(const QString& path, const std::vector<int>& notes, double seconds, int sampleRate) {
    const auto perNote = static_cast<std::size_t>(seconds * sampleRate);
    QByteArray samples;
    for (int note : notes) {
        const double frequency = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        for (std::size_t n = 0; n < perNote; ++n) {
            const double t = static_cast<double>(n) / sampleRate;
            double value = 0;
            for (int harmonic = 1; harmonic <= 4; ++harmonic)
                value += std::sin(2 * std::numbers::pi * frequency * harmonic * t) / harmonic;
            value *= 0.4 * std::exp(-3.0 * t);
            const auto sample = static_cast<qint16>(std::lround(value * 32767 / 2));
            samples.append(static_cast<char>(sample & 0xff));
            samples.append(static_cast<char>((sample >> 8) & 0xff));
        }
    }
    auto u32 = [](QByteArray& out, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [](QByteArray& out, quint16 v) {
        out.append(static_cast<char>(v & 0xff));
        out.append(static_cast<char>(v >> 8));
    };
    QByteArray wav("RIFF");
    u32(wav, static_cast<quint32>(36 + samples.size()));
    wav.append("WAVEfmt ");
    u32(wav, 16);
    u16(wav, 1);
    u16(wav, 1);
    u32(wav, static_cast<quint32>(sampleRate));
    u32(wav, static_cast<quint32>(sampleRate * 2));
    u16(wav, 2);
    u16(wav, 16);
    wav.append("data");
    u32(wav, static_cast<quint32>(samples.size()));
    wav.append(samples);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(wav);
}

void ConversionTest::SetUp() {
    ShellTest::SetUp();
    // Reports and log lines print numbers in the user's locale: the tests fix it.
    QLocale::setDefault(QLocale::c());
    // The core's messages (saving a request) reach the scripted message boxes.
    Global::UseWindowServices();
    using namespace Global;
    BatchMode = 0;
    LogFile = Root() + QStringLiteral("log.txt");
    CurrentFileIndex = 0;
    ResultsAction = 0;
    DetectedKeyMin = 0;
    DetectedKeyMax = 0;
    DetectedReferencePitch = 0;
    SourceAudioFile.clear();
    DecodedWaveFile.clear();
    EngineMidiFile.clear();
    NextMasterFile.clear();
    LastPatch = 0;
    AudioReady = 0;
}

void ConversionTest::TearDown() {
    Global::BatchMode = 0;
    QLocale::setDefault(QLocale::system());
    ShellTest::TearDown();
}

void ConversionTest::UseProject(const QStringList& audioFiles) {
    using namespace Global;
    ResetProject();
    ProjectFile = Root() + QStringLiteral("project.npr");
    NumFiles = static_cast<Long>(audioFiles.size());
    AudioFiles = QStringList{QString()} + audioFiles;
    MidiFiles = QStringList{QString()};
    for (const QString& audio : audioFiles)
        MidiFiles << PathOf(audio) + FileTitleOf(audio) + QStringLiteral(".mid");
}

QString ConversionTest::ReadText(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}
