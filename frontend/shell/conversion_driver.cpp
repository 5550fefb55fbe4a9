#include "shell/conversion_driver.h"

#include "shell/conversion_hooks.h"
#include "core/procedures.h"
#include "core/project_file.h"
#include "core/startup.h"
#include "shell/frm_main.h"
#include "shell/frm_results.h"
#include "shell/progress_logic.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace Global {

namespace {

const QString kConverter = QStringLiteral("Converter");

// True when both paths name one existing file, however they are spelt.
bool IsSameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

ConversionHooks& ConversionWindows() {
    static ConversionHooks hooks;
    return hooks;
}

std::optional<nw::Message> ReplaceQuestionFor() {
    int found = 0;
    QString last;
    for (Long i = 1; i <= NumFiles && i < MidiFiles.size(); ++i) {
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
    if (found > 1) {
        question.text =
            QString::number(found) +
            QStringLiteral(" of the MIDI files already exist.  Do you want to replace existing files?");
    } else if (last == MasterFile) {
        question.title = QStringLiteral("Score Builder");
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
    return path.right(4).toUpper() == QLatin1String(".WAV");
}

bool PrepareFile(int i, ConversionSteps& steps, bool& decoderFailed) {
    decoderFailed = false;
    const QString audio = AudioFiles[i];
    // The engine sees only a decoded copy of compressed audio and a temporary
    // request, so it cannot know these two: the MIDI file must not replace
    // the audio it is made from or the project.
    if (IsSameFile(MidiFiles[i], audio) || IsSameFile(MidiFiles[i], ProjectFile)) {
        constexpr float kOutputIsAnInput = -3.062f;
        nw::MsgBox(EngineErrorText(kOutputIsAnInput), nw::MsgIcon::Stop, nw::MsgButtons::OK,
                   QStringLiteral("Conversion error"), DescribeEngineReport(kOutputIsAnInput).helpTopic);
        return false;
    }
    // The file's own name decides, not what an earlier inspection left in
    // SourceAudioFile: a stale value would convert another file.
    if (IsWaveFile(audio)) {
        if (NumFiles == 1) SourceAudioFile.clear();
        DecodedWaveFile = audio;
    } else {
        SourceAudioFile = audio;
        DecodedWaveFile = TempWaveFile();
        const Long ready = steps.RunDecoder();
        steps.BringMainToFront();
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

void ConvertProject(ConversionSteps& steps) {
    if (NumFiles < 0 || AudioFiles.size() <= NumFiles || MidiFiles.size() <= NumFiles) {
        nw::MsgBox(
            QStringLiteral("Error accessing MIDI File information: the project's lists of audio and MIDI "
                           "files do not match."),
            nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kConverter);
        return;
    }

    // 1. The replace question; the wizard has asked its own.
    if (WizardMode) {
        WizardMode = 0;
    } else if (NumFiles > 0) {
        if (const auto question = ReplaceQuestionFor())
            if (nw::MsgBox(*question) != nw::MsgAnswer::Yes) return;
    }

    ProgressRun lastRun;
    bool ran = false;
    if (NumFiles == 0) {
        // 2. Live input: the request names no audio and no MIDI file.
        DecodedWaveFile.clear();
        EngineMidiFile.clear();
        if (SaveProfile(true)) steps.RunLive();
    } else {
        // 3 and 4. Every audio file in turn; a stop or an error ends only that file's run.
        MultiFileMerge merge;
        for (int i = 1; i <= NumFiles; ++i) {
            bool decoderFailed = false;
            if (!PrepareFile(i, steps, decoderFailed)) {
                if (NumFiles == 1 && decoderFailed) return;
                continue;
            }
            CurrentFileIndex = i;
            lastRun = steps.RunProgress();
            ran = true;
            if (lastRun.programClosing) return;
            if (NumFiles > 1)
                merge.AddRun(lastRun.outcome == frmStatus::Outcome::Finished, DetectedKeyMin, DetectedKeyMax,
                             DetectedReferencePitch);
        }
        // 5. Several files: the widest range and the mean reference pitch.
        if (NumFiles > 1) {
            merge.ApplyToProject();
            steps.ShowUnsavedChanges();
        }
    }

    // 6.
    steps.BringMainToFront();
    steps.CheckEditFiles(1);
    steps.LetEventsRun();

    // 7. The results of a one-file run that finished or was stopped.
    if (NumFiles != 1 || !ran) return;
    if (lastRun.outcome != frmStatus::Outcome::Finished && lastRun.outcome != frmStatus::Outcome::UserAbort)
        return;
    if (!steps.ShowResults()) return;
    if (ResultsAction == 2)
        steps.ConvertAgain();
    else if (ResultsAction == 5)
        steps.BuildScore();
}

Long RunDecoderHook(QWidget* owner) {
    if (ConversionWindows().RunDecoderWindow) return ConversionWindows().RunDecoderWindow();
    AudioReady = 0;
    nw::MsgBox(QStringLiteral("The audio file '") + SourceAudioFile +
                   QStringLiteral("' cannot be converted yet: this version has no decoder for ") +
                   QFileInfo(SourceAudioFile).suffix().toUpper() + QStringLiteral(" files."),
               nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kConverter, 0, owner);
    return 0;
}

// ---- The program's steps ---------------------------------------------------------

Long MainWindowConversion::RunDecoder() {
    return RunDecoderHook(&main_);
}

void MainWindowConversion::RunLive() {
    if (ConversionWindows().ShowLiveWindow) {
        ConversionWindows().ShowLiveWindow();
        return;
    }
    QFile::remove(TempProfile);
    QFile::remove(TempTaps);
    nw::MsgBox(QStringLiteral("Live conversion is not available in this version yet."),
               nw::MsgIcon::Exclamation, nw::MsgButtons::OK, kConverter, 0, &main_);
}

ProgressRun MainWindowConversion::RunProgress() {
    return RunProgressWindow(&main_);
}
bool MainWindowConversion::ShowResults() {
    return RunResultsWindow(&main_);
}
void MainWindowConversion::ConvertAgain() {
    main_.mnuRecognize_Click();
}
void MainWindowConversion::BuildScore() {
    main_.mnuNew_Click();
}

void MainWindowConversion::BringMainToFront() {
    main_.raise();
    main_.activateWindow();
}

void MainWindowConversion::CheckEditFiles(int i) {
    main_.CheckEditFiles(i);
}

void MainWindowConversion::ShowUnsavedChanges() {
    if (ProjectChanged) main_.EnableSave(true);
}

void MainWindowConversion::LetEventsRun() {
    QCoreApplication::processEvents();
}

} // namespace Global
