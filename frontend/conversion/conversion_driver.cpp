#include "conversion/conversion_driver.h"

#include "conversion/frm_results.h"
#include "conversion/progress_logic.h"
#include "conversion/unattended_run.h"
#include "core/audio_file_types.h"
#include "core/file_identity.h"
#include "core/input_file.h"
#include "core/procedures.h"
#include "core/project_file.h"
#include "core/startup.h"
#include "forms/main_window.h"
#include "forms/media_windows.h"
#include "forms/registry.h"
#include "nw_edition.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace Global {

namespace {

using forms::Forms;

const QString kConverter = QStringLiteral("Converter");

forms::frmMain* MainWindow() {
    return Forms().Get<forms::frmMain>();
}

nw::Message ConversionError(const QString& text) {
    constexpr float kOutputIsAnInput = -3.062f;
    nw::Message box;
    box.text = text;
    box.icon = nw::MsgIcon::Stop;
    box.buttons = nw::MsgButtons::OK;
    box.title = QStringLiteral("Conversion error");
    box.helpContext = DescribeEngineReport(kOutputIsAnInput).helpTopic;
    return box;
}

// The files of the run that a MIDI file may not be, each resolved once, so
// that the check costs one resolution per name however many files there are.
struct RunFiles {
    FileIdentity project, tapFile, master, log, temp, audioTemp;
    FileIdentitySet audio, midi;
    std::vector<FileIdentity> midiFiles; // by index in MidiFiles
};

RunFiles IdentifyRunFiles(int count) {
    RunFiles files;
    if (!ProjectFile.isEmpty()) {
        files.project = FileIdentity(ProjectFile);
        files.tapFile = FileIdentity(TapFilePathFor(ProjectFile));
    }
    files.master = FileIdentity(MasterFile);
    if (BatchMode) files.log = FileIdentity(LogFile);
    files.temp = FileIdentity(TempDir);
    if (!AudioDir.isEmpty()) files.audioTemp = FileIdentity(AudioDir);
    files.midiFiles.resize(static_cast<std::size_t>(count) + 1);
    for (int j = 1; j <= count; ++j) {
        files.audio.Add(FileIdentity(AudioFiles[j]));
        files.midiFiles[static_cast<std::size_t>(j)] = FileIdentity(MidiFiles[j]);
        files.midi.Add(files.midiFiles[static_cast<std::size_t>(j)]);
    }
    return files;
}

// Why MidiFiles[i] cannot be written in this run, or "".
QString MidiFileRefusal(int i, const RunFiles& files) {
    const QString& midi = MidiFiles[i];
    if (const QString why = NameLengthProblem(midi); !why.isEmpty())
        return QStringLiteral("The MIDI File '%1' cannot be written: %2.").arg(midi, why);
    const FileIdentity& file = files.midiFiles[static_cast<std::size_t>(i)];
    // The engine sees only a decoded copy of compressed audio, a temporary
    // request and a temporary copy of the taps, so it cannot know these.
    if (file.IsSame(files.project) || file.IsSame(files.tapFile) || files.audio.CountSame(file) > 0)
        return EngineErrorText(-3.062f);
    // The status, command and request files live there, and every run's
    // clean-up removes what stands at their names.
    if (file.IsInside(files.temp))
        return QStringLiteral("The MIDI File '%1' cannot be written in the program's temporary folder '%2', "
                              "whose files the program replaces and removes.")
            .arg(midi, TempDir);
    // Decoded audio and the players' copies are written and removed there.
    if (file.IsInside(files.audioTemp))
        return QStringLiteral("The MIDI File '%1' cannot be written in the program's folder for temporary "
                              "audio '%2', whose files the program replaces and removes.")
            .arg(midi, AudioDir);
    // A single-part build merges nothing into a master file: the run would
    // only write over it.
    if (!NW_EDITION_TUTTORA && file.IsSame(files.master))
        return QStringLiteral("The MIDI File '%1' cannot replace the master file: this edition adds no part "
                              "to a master file.")
            .arg(midi);
    if (BatchMode && file.IsSame(files.log))
        return QStringLiteral("The MIDI File '%1' cannot replace the log of this conversion.").arg(midi);
    // The file itself is one of the set: another name of it makes two.
    if (files.midi.CountSame(file) > 1)
        return QStringLiteral("The MIDI File '%1' is also the MIDI File of another audio file of the "
                              "project.")
            .arg(midi);
    // The engine can say only that it could not create the file: why is said
    // here, before the run.
    if (const QString why = FolderWriteProblem(midi); !why.isEmpty())
        return QStringLiteral("The MIDI File '%1' cannot be written: %2.").arg(midi, why);
    return {};
}

QWidget* MainWindowWidget() {
    forms::frmMain* main = MainWindow();
    return main ? main->Window() : nullptr;
}

// Shows decoder form I modally and releases it; false when this build has none.
template <class I> bool ShowDecoder(QWidget* owner) {
    if (!Forms().Bound<I>()) return false;
    Forms().Show<I>(owner);
    Forms().Release<I>();
    return true;
}

class TheProgramConversion final : public forms::Conversion {
  public:
    void ConvertProject() override { Global::ConvertProject(); }
    int RunUnattended() override { return RunUnattendedConversion(); }
    void LogUnattendedRefusal(const QStringList& arguments, const QString& message) override {
        Global::LogUnattendedRefusal(arguments, message);
    }
};

} // namespace

std::map<int, nw::Message> RefusedFiles() {
    std::map<int, nw::Message> refused;
    const int count = static_cast<int>(std::max<qsizetype>(
        0, std::min<qsizetype>(NumFiles, std::min(AudioFiles.size(), MidiFiles.size()) - 1)));
    const RunFiles files = IdentifyRunFiles(count);
    for (int i = 1; i <= count; ++i) {
        // A decoder or the engine would wait forever on a FIFO.
        if (const QString why = InputFileProblem(AudioFiles[i]); !why.isEmpty())
            refused[i] = ConversionError(
                QStringLiteral("The Audio File '%1' cannot be read: %2").arg(AudioFiles[i], why));
        else if (const QString text = MidiFileRefusal(i, files); !text.isEmpty())
            refused[i] = ConversionError(text);
    }
    return refused;
}

bool IsScoreBuilderOutput(const QString& midi) {
    return NW_EDITION_TUTTORA && IsSameFile(midi, MasterFile);
}

QList<int> ConversionOrder() {
    QList<int> order, last;
    const FileIdentity master(NW_EDITION_TUTTORA ? MasterFile : QString());
    for (int i = 1; i <= NumFiles && i < MidiFiles.size(); ++i)
        (FileIdentity(MidiFiles[i]).IsSame(master) ? last : order).append(i);
    return order + last;
}

std::optional<nw::Message> ReplaceQuestionFor(const std::map<int, nw::Message>& refused) {
    int found = 0;
    QString last;
    for (Long i = 1; i <= NumFiles && i < MidiFiles.size(); ++i) {
        if (refused.count(static_cast<int>(i))) continue;
        if (!MidiFiles[i].isEmpty() && QFileInfo::exists(MidiFiles[i])) {
            ++found;
            last = MidiFiles[i];
        }
    }
    if (found == 0) return std::nullopt;

    nw::Message question;
    question.icon = nw::MsgIcon::Question;
    question.buttons = nw::MsgButtons::YesNo;
    question.title = kConverter;
    // Enter must not overwrite the user's MIDI files; merging into the master file is asked with Yes preset.
    question.defaultButton = nw::MsgAnswer::No;
    if (found > 1) {
        question.text =
            QString::number(found) +
            QStringLiteral(" of the MIDI files already exist.  Do you want to replace existing files?");
    } else if (IsScoreBuilderOutput(last)) {
        question.title = QStringLiteral("Score Builder");
        question.defaultButton = nw::MsgAnswer::Yes;
        question.text =
            QStringLiteral("The Master file has the same name as the MIDI file.  This will cause the MIDI "
                           "file to be replaced with the merged file.  Do you want to proceed?");
    } else {
        question.text = QStringLiteral("The file '") + last +
                        QStringLiteral("' already exists.  Do you want to replace existing file?");
    }
    return question;
}

bool IsWaveFile(const QString& path) {
    return AudioFileTypeOf(path) == AudioFileType::Wave;
}

bool PrepareFile(int i, bool& decoderFailed) {
    decoderFailed = false;
    const QString audio = AudioFiles[i];
    // The file's own name decides, not what an earlier inspection left in
    // SourceAudioFile: a stale value would convert another file.
    if (IsWaveFile(audio)) {
        if (NumFiles == 1) SourceAudioFile.clear();
        DecodedWaveFile = audio;
    } else {
        SourceAudioFile = audio;
        DecodedWaveFile = TempWaveFile();
        const Long ready = RunDecoderWindow(MainWindowWidget());
        if (forms::frmMain* main = MainWindow()) main->BringToFront();
        if (!ready) {
            DecodedWaveFile.clear();
            decoderFailed = true;
            return false;
        }
    }
    EngineMidiFile = MidiFiles[i];
    // A request that cannot be written has been reported; this file's run is skipped.
    return SaveProfile(true);
}

void ConvertProject() {
    if (NumFiles < 0 || AudioFiles.size() <= NumFiles || MidiFiles.size() <= NumFiles) {
        nw::MsgBox(
            QStringLiteral("Error accessing MIDI File information: the project's lists of audio and MIDI "
                           "files do not match."),
            nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kConverter);
        return;
    }

    // Files whose run would replace another file of the project are refused
    // before anything runs, and before the question that would offer it.
    const std::map<int, nw::Message> refused = RefusedFiles();
    for (const auto& [index, box] : refused)
        nw::MsgBox(box);
    if (NumFiles > 0 && refused.size() == static_cast<std::size_t>(NumFiles)) {
        WizardMode = 0;
        return;
    }

    // 1. The replace question; the wizard has asked its own.
    if (WizardMode) {
        WizardMode = 0;
    } else if (NumFiles > 0) {
        if (const auto question = ReplaceQuestionFor(refused))
            if (nw::MsgBox(*question) != nw::MsgAnswer::Yes) return;
    }

    ProgressRun lastRun;
    bool ran = false;
    if (NumFiles == 0) {
        // 2. Live input: the request names no audio and no MIDI file.
        DecodedWaveFile.clear();
        EngineMidiFile.clear();
        if (SaveProfile(true)) RunLiveWindow(MainWindowWidget());
    } else {
        // 3 and 4. Every audio file in turn; a stop or an error ends only that file's run.
        MultiFileMerge merge;
        for (const int i : ConversionOrder()) {
            if (refused.count(i)) continue;
            bool decoderFailed = false;
            if (!PrepareFile(i, decoderFailed)) {
                if (NumFiles == 1 && decoderFailed) return;
                continue;
            }
            CurrentFileIndex = i;
            lastRun = RunProgressWindow(MainWindowWidget());
            ran = true;
            if (lastRun.programClosing) return;
            if (NumFiles > 1)
                merge.AddRun(lastRun.outcome == frmStatus::Outcome::Finished, DetectedKeyMin, DetectedKeyMax,
                             DetectedReferencePitch);
        }
        // 5. Several files: the widest range and the mean reference pitch.
        if (NumFiles > 1) {
            merge.ApplyToProject();
            if (forms::frmMain* main = MainWindow(); main && ProjectChanged) main->EnableSave(true);
        }
    }

    // 6.
    if (forms::frmMain* main = MainWindow()) {
        main->BringToFront();
        main->CheckEditFiles(1);
    }
    QCoreApplication::processEvents();

    // 7. The results of a one-file run that finished or was stopped.
    if (NumFiles != 1 || !ran) return;
    if (lastRun.outcome != frmStatus::Outcome::Finished && lastRun.outcome != frmStatus::Outcome::UserAbort)
        return;
    if (!RunResultsWindow(MainWindowWidget())) return;
    // The main window's commands: Convert again, or New for the score's next track.
    forms::frmMain* main = MainWindow();
    if (!main) return;
    if (ResultsAction == 2)
        main->mnuRecognize_Click();
    else if (ResultsAction == 5)
        main->mnuNew_Click();
}

Long RunDecoderWindow(QWidget* owner) {
    AudioReady = 0;
    bool shown = false;
    switch (AudioFileTypeOf(SourceAudioFile)) {
    case AudioFileType::MP3:
        shown = ShowDecoder<forms::frmMP3>(owner);
        break;
    case AudioFileType::WMA:
        shown = ShowDecoder<forms::frmWMA>(owner);
        break;
    case AudioFileType::AAC:
        shown = ShowDecoder<forms::frmAAC>(owner);
        break;
    case AudioFileType::AIFF:
        shown = ShowDecoder<forms::frmAIFF>(owner);
        break;
    case AudioFileType::Wave: // the engine's own input, never given to a decoder
    case AudioFileType::Unsupported:
        // No decoder reads it: refused by its type, before any decoder sees it.
        nw::MsgBox(UnsupportedAudioFileText(SourceAudioFile), nw::MsgIcon::Exclamation, nw::MsgButtons::OK,
                   kConverter, 0, owner);
        return 0;
    }
    if (shown) return AudioReady;
    nw::MsgBox(QStringLiteral("The audio file '") + SourceAudioFile +
                   QStringLiteral("' cannot be converted yet: this version has no decoder for ") +
                   QFileInfo(SourceAudioFile).suffix().toUpper() + QStringLiteral(" files."),
               nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kConverter, 0, owner);
    return 0;
}

ProgressRun RunProgressWindow(QWidget* owner) {
    ProgressRun run;
    forms::frmStatus* window = Forms().Show<forms::frmStatus>(owner);
    if (!window) return run;
    run = {window->Result(), window->LastReport(), window->ProgramClosing()};
    Forms().Release<forms::frmStatus>();
    return run;
}

forms::Conversion& ProgramConversion() {
    static TheProgramConversion conversion;
    return conversion;
}

void RunLiveWindow(QWidget* owner) {
    if (!Forms().Bound<forms::frmLive>()) {
        QFile::remove(TempProfile);
        QFile::remove(TempTaps);
        nw::MsgBox(QStringLiteral("Live conversion is not available in this version yet."),
                   nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kConverter, 0, owner);
        return;
    }
    forms::frmLive* live = Forms().Show<forms::frmLive>(owner);
    const QString loadError = live ? live->LoadError() : QString();
    Forms().Release<forms::frmLive>();
    if (!loadError.isEmpty())
        nw::MsgBox(QStringLiteral("Error accessing MIDI File information: ") + loadError,
                   nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kConverter, 0, owner);
}

bool RunResultsWindow(QWidget* owner) {
    forms::frmResults* results = Forms().Show<forms::frmResults>(owner);
    // A window that gave way to a newer conversion's results leaves no step:
    // the newer window has carried out its own.
    const bool chosen = results && !results->Replaced() && results->ClosedByChoice();
    Forms().Release<forms::frmResults>();
    return chosen;
}

} // namespace Global
