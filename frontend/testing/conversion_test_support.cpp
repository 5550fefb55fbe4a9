/*
 * Prepares the ground for conversion tests: it writes generated recordings, resets the conversion
 * state around each test and reads results back. A test typically names its recordings with
 * UseProject and calls LetProgressWindowsRun before converting, because the handler must be
 * registered when the progress window is shown.
 */
#include "testing/conversion_test_support.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "midi_reader.h"
#include "outside/window_services.h"
#include "wav_writer.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTimer>

void WriteMelodyWav(const QString& path, const std::vector<int>& notes, double seconds, int sampleRate) {
    using namespace nw::testsupport;
    Signal melody;
    for (int note : notes)
        melody = concat(melody, plucked_note(note_frequency(note), seconds, sampleRate));
    write_wav(path.toStdString(), {melody}, WavFormat{sampleRate, 16});
}

void ConversionTest::SetUp() {
    ShellTest::SetUp();
    // Reports and log lines print numbers in the user's locale: the tests fix it.
    QLocale::setDefault(QLocale::c());
    // The core's messages (saving a request) reach the scripted message boxes.
    Global::UseWindowServices();
    using namespace Global;
    // These variables are shared by the whole process, so values left by an earlier test would
    // otherwise carry over into this one.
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
    // Both lists count from 1, with an empty entry at index 0: for a.wav and b.wav, NumFiles is 2,
    // AudioFiles[2] is b.wav and MidiFiles[2] is b.mid in the same folder.
    AudioFiles = QStringList{QString()} + audioFiles;
    MidiFiles = QStringList{QString()};
    for (const QString& audio : audioFiles)
        MidiFiles << PathOf(audio) + FileTitleOf(audio) + QStringLiteral(".mid");
}

void ConversionTest::LetProgressWindowsRun(int limitMs) {
    // The limit is captured by value because the handler runs after this method has returned.
    modal->On(QStringLiteral("frmStatus"), [limitMs](QDialog& window) {
        QEventLoop loop;
        QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        // The loop is the timer's context object, so a window that finishes early destroys the
        // loop and the pending timeout with it.
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
        return window.result();
    });
}

QString ConversionTest::ReadText(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QString ConversionTest::UseOwnRuntimeFolder() {
    const QString runtime = Root() + QStringLiteral("runtime");
    QDir().mkpath(runtime);
    // A runtime folder is expected to be open to its owner alone.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qunsetenv("NOTEWRIGHTER_ENGINE");
    return runtime;
}

// A file that cannot be parsed counts as having no notes.
bool HoldsNotes(const QString& path) {
    const nw::testsupport::MidiParse parsed = nw::testsupport::read_midi_file(path.toStdString());
    if (!parsed.ok) return false;
    for (const nw::testsupport::MidiTrack& track : parsed.file.tracks)
        for (const nw::testsupport::MidiEvent& event : track.events)
            if (event.is_note_on()) return true;
    return false;
}
