// The Convert command with scripted windows: the replace questions, WAV and
// compressed files, skipped files, the merge over several files, the live
// window, and the results window with the step chosen there.
#include "testing/conversion_test_support.h"

#include "conversion/conversion_driver.h"
#include "core/global_state.h"
#include "core/procedures.h"
#include "core/startup.h"
#include "nw_edition.h"
#include "testing/fake_main_window.h"
#include "testing/stand_ins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Global;
using Outcome = frmStatus::Outcome;

namespace {

// The windows of the Convert command, scripted: stand-ins bound through the
// registry for the decoders, the live panel, the progress and results windows,
// and a stand-in main window. Each progress run reads the request that was
// written for it.
class ScriptedForms {
  public:
    // Each factory captures this object, so it has to outlive every window the registry makes from
    // it. Binding a second script points the same form types at that one, and later windows then
    // record there instead.
    void Bind() {
        main = &FakeMainWindow::BindAndLoad();
        BindDecoder<forms::frmMP3>();
        BindDecoder<forms::frmWMA>();
        BindDecoder<forms::frmAAC>();
        BindDecoder<forms::frmAIFF>();
        forms::Forms().Bind<forms::frmLive>([this](QWidget*) { return new Live(*this); });
        forms::Forms().Bind<forms::frmStatus>([this](QWidget*) { return new Progress(*this); });
        forms::Forms().Bind<forms::frmResults>([this](QWidget*) { return new Results(*this); });
    }

    // One answer is used up per decoder window, front first, and becomes AudioReady: 0 is a failed
    // decode, -1 a good one. An empty queue answers -1, so a test that says nothing gets
    // successful decodes.
    std::deque<Long> decoderAnswers;
    // One entry per progress window. The entry is called while the window is shown, not when the
    // test sets it up, so it can write the Detected globals at the moment a real run would.
    std::deque<std::function<ProgressRun()>> runs;
    // Copied into ResultsAction when the results window is shown; with the 0 it starts at, the
    // command goes on to neither a new conversion nor a new project.
    int resultsChoice = 0;
    bool resultsChosen = true;

    // Records in the order of the calls. `live` and `requests` hold the whole text of the request
    // file, because the next file of the run may write over it.
    QStringList decoded, live, requests;
    // CurrentFileIndex as each progress run saw it. Files count from 1, so {1, 2} means both files
    // of a two-file project ran, in project order.
    QList<Long> indexes;
    int resultsShown = 0;
    FakeMainWindow* main = nullptr;

  private:
    // Reads the request at the time of the call. A file that cannot be opened gives an empty
    // string, in which KeyOf finds no key and answers "<missing>".
    static QString Request() {
        QFile file(TempProfile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A form shown modally: loads, does its part, unloads.
    template <class I> class Shown : public I {
      public:
        explicit Shown(ScriptedForms& script) : script_(script) {}
        QWidget* Window() override { return nullptr; }
        // Keeps the load, run, unload order of a modal form. When Load refuses, neither Run nor
        // Unload is called, so nothing is recorded and no scripted answer is used up.
        void ShowModal() override {
            if (!this->Load()) return;
            Run();
            this->Unload();
        }

      protected:
        virtual void Run() = 0;
        ScriptedForms& script_;
    };

    template <class I> class Decoder final : public Shown<I> {
      public:
        using Shown<I>::Shown;

      private:
        void Run() override {
            // The base class depends on the template parameter, so its member is found only
            // through `this->`; a plain `script_` would not compile here.
            ScriptedForms& s = this->script_;
            // Recorded before the answer is looked at, so a decode that fails is listed too.
            // DecodedWaveFile must already be set by the driver when the window opens.
            s.decoded << SourceAudioFile + QStringLiteral(" -> ") + DecodedWaveFile;
            AudioReady = s.decoderAnswers.empty() ? -1 : s.decoderAnswers.front();
            if (!s.decoderAnswers.empty()) s.decoderAnswers.pop_front();
        }
    };
    template <class I> void BindDecoder() {
        forms::Forms().Bind<I>([this](QWidget*) { return new Decoder<I>(*this); });
    }

    class Live final : public Shown<forms::frmLive> {
      public:
        using Shown::Shown;
        QString LoadError() const override { return {}; }

      private:
        // Only notes the request. It leaves the progress and results records alone, which lets a
        // test show that live input went through neither of those windows.
        void Run() override { script_.live << Request(); }
    };

    class Progress final : public Shown<forms::frmStatus> {
      public:
        using Shown::Shown;
        Outcome Result() const override { return run_.outcome; }
        float LastReport() const override { return run_.report; }
        bool ProgramClosing() const override { return run_.programClosing; }

      private:
        // The outcome is set to Finished first, and a scripted run then replaces the whole of
        // `run_`, its report and closing flag included. Without a script the Detected globals keep
        // what they held before.
        void Run() override {
            script_.requests << Request();
            script_.indexes << CurrentFileIndex;
            run_.outcome = Outcome::Finished;
            if (!script_.runs.empty()) {
                run_ = script_.runs.front()();
                script_.runs.pop_front();
            }
        }
        ProgressRun run_;
    };

    class Results final : public Shown<forms::frmResults> {
      public:
        using Shown::Shown;
        // Tells a choice made in the window from a mere close. ResultsAction is set in both cases,
        // so the driver has to ask this before it acts on the number.
        bool ClosedByChoice() const override { return script_.resultsChosen; }

      private:
        void Run() override {
            ++script_.resultsShown;
            ResultsAction = script_.resultsChoice;
        }
    };
};

// A run that ends as `outcome`, leaving these detected values as the progress window does.
std::function<ProgressRun()> EndsAs(Outcome outcome, Long low = 128, Long high = -1, Single pitch = 440) {
    // Captures by value, since the lambda runs long after EndsAs has returned and its arguments
    // are gone.
    return [=] {
        // Only a finished run hands over a range, while the pitch below is written for any
        // outcome. A merge that failed to look at the outcome would therefore take in the pitch of
        // a failed run.
        if (outcome == Outcome::Finished) {
            DetectedKeyMin = low;
            DetectedKeyMax = high;
        }
        DetectedReferencePitch = pitch;
        ProgressRun run;
        run.outcome = outcome;
        return run;
    };
}

// Matches the key together with its "=", so "MidiFile" cannot match a longer key that begins the
// same way. The first matching line wins, and "<missing>" keeps an absent key apart from one with
// an empty value.
QString KeyOf(const QString& request, const QString& key) {
    for (const QString& line : request.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('='))) return line.mid(key.size() + 1);
    return QStringLiteral("<missing>");
}

class ConvertCommand : public ConversionTest {
  protected:
    // Opening for writing also empties a file that exists, so a touched file has size 0. The
    // folder must be there already. A failed ASSERT leaves only this helper, and the test itself
    // goes on.
    void Touch(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString File(const char* name) const { return Root() + QString::fromLatin1(name); }
    // The base sets up first, as the tests rely on its message recorder and project state; only
    // then do the scripted windows take their places in the registry.
    void SetUp() override {
        ConversionTest::SetUp();
        steps.Bind();
    }

    ScriptedForms steps;
};

TEST_F(ConvertCommand, SeveralExistingMidiFilesAskOnceAndNoConvertsNothing) {
    UseProject({File("a.wav"), File("b.wav"), File("c.wav")});
    for (const char* midi : {"a.mid", "b.mid", "c.mid"})
        Touch(File(midi));
    // The answer is queued before the command starts, because the question is asked and answered
    // inside ConvertProject.
    messages->Answer(nw::MsgAnswer::No);
    ConvertProject();
    // One box for all three files, with the count in its text, rather than one box per file.
    ASSERT_EQ(messages->Shown().size(), 1u);
    const nw::Message& asked = messages->Shown().front();
    EXPECT_EQ(asked.text,
              QStringLiteral("3 of the MIDI files already exist.  Do you want to replace existing files?"));
    EXPECT_EQ(asked.title, QStringLiteral("Converter"));
    EXPECT_EQ(asked.icon, nw::MsgIcon::Question);
    EXPECT_EQ(asked.buttons, nw::MsgButtons::YesNo);
    EXPECT_EQ(asked.DefaultAnswer(), nw::MsgAnswer::No) << "Enter must not replace the files";
    EXPECT_TRUE(steps.requests.isEmpty());
}

TEST_F(ConvertCommand, OneExistingMidiFileIsNamedAndAMasterFileAsksTheScoreBuilderQuestion) {
    UseProject({File("a.wav"), File("b.wav")});
    // Only the second of the two MIDI files exists. With a single clash the question names the
    // file instead of giving a count.
    Touch(File("b.mid"));
    messages->Answer(nw::MsgAnswer::Yes);
    ConvertProject();
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_EQ(messages->Shown().front().text, QStringLiteral("The file '") + File("b.mid") +
                                                  QStringLiteral("' already exists.  Do you want to replace "
                                                                 "existing file?"));
    EXPECT_EQ(messages->Shown().front().DefaultAnswer(), nw::MsgAnswer::No);
    EXPECT_EQ(steps.requests.size(), 2);

    messages->Clear();
    // Now a one-file project whose MIDI file, b.mid, still exists from the first half. Naming it
    // as the master too leads to the master's own question or refusal, and the plain replace
    // question is not asked.
    UseProject({File("b.wav")});
    MasterFile = File("b.mid");
    messages->Answer(nw::MsgAnswer::No);
    ConvertProject();
    ASSERT_EQ(messages->Shown().size(), 1u);
    if (!NW_EDITION_TUTTORA) {
        // A single-part build merges nothing into a master: it would only be written over.
        EXPECT_EQ(
            messages->Shown().front().text,
            QStringLiteral("The MIDI File '%1' cannot replace the master file: this edition adds no part "
                           "to a master file.")
                .arg(File("b.mid")));
        // The list was not cleared, so the 2 are the requests of the first command; a third entry
        // would mean that this one converted something.
        EXPECT_EQ(steps.requests.size(), 2);
        return;
    }
    EXPECT_EQ(messages->Shown().front().title, QStringLiteral("Score Builder"));
    EXPECT_EQ(
        messages->Shown().front().text,
        QStringLiteral("The Master file has the same name as the MIDI file.  This will cause the MIDI file "
                       "to be replaced with the merged file.  Do you want to proceed?"));
    // Here Enter means Yes, unlike the replace questions above, which default to No.
    EXPECT_EQ(messages->Shown().front().DefaultAnswer(), nw::MsgAnswer::Yes);
    EXPECT_EQ(steps.requests.size(), 2) << "No converts nothing";
}

TEST_F(ConvertCommand, AMidiFileThatIsItsAudioOrTheProjectIsRefusedAndNothingReplaced) {
    UseProject({File("song.mp3"), File("take.wav")});
    Touch(File("song.mp3"));
    Touch(File("take.wav"));
    ProjectFile = File("project.npr");
    Touch(ProjectFile);
    // The audio file spelt another way, and the project itself.
    QDir().mkpath(File("sub"));
    // MidiFiles counts from 1 like the audio files. The path leads through "sub" and back, so it
    // names song.mp3 while differing from it as text; a plain string comparison would miss the
    // clash.
    MidiFiles[1] = File("sub/../song.mp3");
    MidiFiles[2] = ProjectFile;
    messages->Answer(nw::MsgAnswer::Yes); // a replace question would be answered Yes
    ConvertProject();
    EXPECT_TRUE(steps.decoded.isEmpty());
    // Both files are refused, so neither the decoder for the MP3 nor the engine may have been
    // started.
    EXPECT_TRUE(steps.requests.isEmpty());
    // Refused before the replace question, which would offer to replace them.
    ASSERT_EQ(messages->Shown().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const nw::Message& refusal = messages->Shown()[i];
        EXPECT_EQ(refusal.title, QStringLiteral("Conversion error"));
        EXPECT_EQ(refusal.icon, nw::MsgIcon::Stop);
        EXPECT_EQ(refusal.buttons, nw::MsgButtons::OK);
        // The ending follows EngineErrorText: the message, two blanks, then the number. Code 3
        // with detail 62 is -(3 + 62 / 1000) = -3.062.
        EXPECT_TRUE(refusal.text.endsWith(QStringLiteral("  -3.062"))) << refusal.text.toStdString();
    }
}

// A MIDI file that is any other file of the run is refused before anything
// runs, so no run replaces what a later one reads; the other files convert.
TEST_F(ConvertCommand, AMidiFileThatIsAnotherFileOfTheRunIsRefusedBeforeAnythingRuns) {
    const QString inputText = QStringLiteral(
        "The MIDI File cannot replace the Audio File, the Project or the tap file it is made from.  -3.062");
    struct Case {
        const char* what;
        std::function<void()> set; // after a project of a.wav and b.wav, both existing
        // File numbers from 1, in the order they run. The files not listed are the ones expected
        // to be refused, and the loop works out the number of boxes from that.
        QList<Long> runs;          // the files converted
        // May keep a "%1", which the loop fills with each refused file's own MIDI name. Texts for
        // a single refusal have the name filled in already.
        QString refusal;           // the text of every refusal
    };
    const QString a = File("a.wav"), b = File("b.wav");
    const auto inTemp = [](const QString& midi) {
        return QStringLiteral("The MIDI File '") + midi +
               QStringLiteral("' cannot be written in the program's temporary folder '") + TempDir +
               QStringLiteral("', whose files the program replaces and removes.");
    };
    // "x/" 20,000 times is 40,000 characters, far beyond the 4095 bytes the message speaks of. The
    // same name serves twice: as a MIDI file it is refused, as the master file it stops neither
    // conversion.
    const QString deep = Root() + QStringLiteral("x/").repeated(20000) + QStringLiteral("m.mid");
    // Other names of folders: "here" for the project's own, "sub/up" for
    // the one above "sub", and "temp" for the program's temporary folder.
    QDir().mkpath(File("sub"));
    // The folder is made first so that the "temp" link below leads to something that exists and
    // can be resolved.
    QDir().mkpath(TempDir);
    ASSERT_EQ(::symlink(".", QFile::encodeName(File("here")).constData()), 0);
    // A relative link is read from the folder that holds it: "sub/up" is ".." seen from "sub",
    // which is the project's own folder. So "sub/up/x.mid" and "x.mid" are one file.
    ASSERT_EQ(::symlink("..", QFile::encodeName(File("sub/up")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(TempDir).constData(), QFile::encodeName(File("temp")).constData()),
              0);
    const Case cases[] = {
        {"another file's audio", [&] { MidiFiles[1] = b; }, {2}, inputText},
        {"the project's tap file",
         [&] {
             Touch(File("project.tt"));
             MidiFiles[2] = File("project.tt");
         },
         {1},
         inputText},
        {"the tap file not written yet", [&] { MidiFiles[2] = File("sub/../project.tt"); }, {1}, inputText},
        {"the log of an unattended run",
         [&] {
             // The log counts as a file of the run only in an unattended one, so the case turns
             // BatchMode on. The loop sets it back to 0 before the next case, and the test does so
             // once more at its end.
             BatchMode = -1;
             MidiFiles[2] = LogFile;
         },
         {1},
         QStringLiteral("The MIDI File '%1' cannot replace the log of this conversion.").arg(LogFile)},
        {"one MIDI file for two audio files, not written yet",
         [&] { MidiFiles[2] = File("sub/../a.mid"); },
         {},
         QStringLiteral("The MIDI File '%1' is also the MIDI File of another audio file of the project.")},
        {"one MIDI file for two audio files, through a link to its folder",
         [&] {
             MidiFiles[1] = File("x.mid");
             MidiFiles[2] = File("here/x.mid");
         },
         {},
         QStringLiteral("The MIDI File '%1' is also the MIDI File of another audio file of the project.")},
        {"one MIDI file for two audio files, through a link to the folder above",
         [&] {
             MidiFiles[1] = File("x.mid");
             MidiFiles[2] = File("sub/up/x.mid");
         },
         {},
         QStringLiteral("The MIDI File '%1' is also the MIDI File of another audio file of the project.")},
        {"the request's tap file in the program's temporary folder",
         [&] { MidiFiles[2] = TempDir + QStringLiteral("~temp.tt"); },
         {1},
         inTemp(TempDir + QStringLiteral("~temp.tt"))},
        {"the engine's status file, not written yet",
         [&] { MidiFiles[2] = TempDir + QStringLiteral("~qalstat.txt"); },
         {1},
         inTemp(TempDir + QStringLiteral("~qalstat.txt"))},
        {"the lock file, through a link to the temporary folder",
         [&] { MidiFiles[2] = File("temp/front-end.lock"); },
         {1},
         inTemp(File("temp/front-end.lock"))},
        {"the decoded audio's name in the folder for temporary audio",
         [&] { MidiFiles[2] = AudioDir + QStringLiteral("~temp.wav"); },
         {1},
         QStringLiteral("The MIDI File '%1' cannot be written in the program's folder for temporary audio "
                        "'%2', whose files the program replaces and removes.")
             .arg(AudioDir + QStringLiteral("~temp.wav"), AudioDir)},
        {"a file in the folder for temporary audio, through a link to it",
         [&] {
             QDir().mkpath(AudioDir);
             // The link is removed before it is made, since symlink fails when the name is already
             // taken.
             QFile::remove(File("audio temp"));
             ASSERT_EQ(::symlink(QFile::encodeName(AudioDir).constData(),
                                 QFile::encodeName(File("audio temp")).constData()),
                       0);
             MidiFiles[2] = File("audio temp/take.mid");
         },
         {1},
         QStringLiteral("The MIDI File '%1' cannot be written in the program's folder for temporary audio "
                        "'%2', whose files the program replaces and removes.")
             .arg(File("audio temp/take.mid"), AudioDir)},
        {"a name of 40,000 characters, folder under folder, none of them there",
         [&] { MidiFiles[2] = deep; },
         {1},
         QStringLiteral("The MIDI File '") + deep +
             QStringLiteral(
                 "' cannot be written: its name is longer than the 4095 bytes the system allows.")},
        {"the master file under a name of 40,000 characters", [&] { MasterFile = deep; }, {1, 2}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProject();
        // Files an earlier case may have made would otherwise still be there for the next one,
        // which expects no questions about existing files.
        for (const char* made : {"project.tt", "score.mid"})
            QFile::remove(File(made));
        QDir().mkpath(File("sub"));
        UseProject({a, b});
        Touch(a);
        Touch(b);
        BatchMode = 0;
        MasterFile.clear();
        // The case comes last, on top of a fresh two-file project with both audio files in place
        // and BatchMode and MasterFile cleared; set any earlier, its changes would be undone.
        c.set();
        messages->Clear();
        steps.requests.clear();
        steps.indexes.clear();
        ConvertProject();
        // As vectors: Qt's own comparison of two empty lists hands memcmp a null pointer.
        EXPECT_EQ(std::vector<int>(steps.indexes.begin(), steps.indexes.end()),
                  std::vector<int>(c.runs.begin(), c.runs.end()));
        // Every file either runs or gets one box. With two files, runs {2} leaves one refusal, {}
        // leaves two, and {1, 2} leaves none.
        const Long refused = NumFiles - static_cast<Long>(c.runs.size());
        ASSERT_EQ(static_cast<Long>(messages->Shown().size()), refused) << "no question is asked";
        for (Long i = 0; i < refused; ++i) {
            const nw::Message& box = messages->Shown()[static_cast<std::size_t>(i)];
            EXPECT_EQ(box.title, QStringLiteral("Conversion error"));
            EXPECT_EQ(box.icon, nw::MsgIcon::Stop);
            EXPECT_EQ(box.helpContext, 104);
            // Box i is matched with MIDI file i + 1, which holds because "%1" is left only in the
            // cases where both files are refused. With a.mid and sub/../a.mid, each box quotes its
            // own file's spelling.
            EXPECT_EQ(box.text, c.refusal.contains(QStringLiteral("%1"))
                                    ? c.refusal.arg(MidiFiles[static_cast<int>(i) + 1])
                                    : c.refusal);
        }
        // The audio files were made empty, so a size other than 0 would show that a run had
        // written over one of them.
        EXPECT_EQ(QFileInfo(a).size(), 0);
        EXPECT_EQ(QFileInfo(b).size(), 0);
    }
    BatchMode = 0;
}

// A MIDI file whose folder no file can be made in is refused before anything
// runs, with the system's reason in the window's box; a folder that may be
// written in but not listed is no reason, and the other file converts.
TEST_F(ConvertCommand, AMidiFileWhoseFolderCannotTakeItIsRefusedWithTheSystemsReason) {
    struct Case {
        const char* what;
        QString midi;     // the second file's MIDI file
        QList<Long> runs; // the files converted
        QString reason;   // "": none refused
    };
    const QString a = File("a.wav"), b = File("b.wav");
    QDir().mkpath(File("drop"));
    // Mode 0300 lets the owner enter the folder and make files in it but not list it, so a check
    // that tries to list the folder would wrongly refuse it. The mode goes back to 0700 at the
    // end, so that the folder can be listed again.
    ASSERT_EQ(::chmod(QFile::encodeName(File("drop")).constData(), 0300), 0);
    const Case cases[] = {
        {"a folder that does not exist",
         File("gone/b.mid"),
         {1},
         QStringLiteral("No such file or directory")},
        {"a file where its folder is named", File("a.wav/b.mid"), {1}, QStringLiteral("Not a directory")},
        {"a folder that may be written in but not listed", File("drop/b.mid"), {1, 2}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProject();
        UseProject({a, b});
        Touch(a);
        Touch(b);
        MidiFiles[2] = c.midi;
        messages->Clear();
        steps.requests.clear();
        steps.indexes.clear();
        ConvertProject();
        EXPECT_EQ(std::vector<int>(steps.indexes.begin(), steps.indexes.end()),
                  std::vector<int>(c.runs.begin(), c.runs.end()));
        // An empty reason marks the case where both files convert; no box is expected, so the
        // checks on its text are passed over.
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(messages->Shown().empty());
            continue;
        }
        ASSERT_EQ(messages->Shown().size(), 1u) << "no question is asked";
        const nw::Message& box = messages->Shown().front();
        EXPECT_EQ(box.title, QStringLiteral("Conversion error"));
        EXPECT_EQ(box.icon, nw::MsgIcon::Stop);
        EXPECT_EQ(box.text,
                  QStringLiteral("The MIDI File '%1' cannot be written: %2.").arg(c.midi, c.reason));
        // The check of the folder must leave nothing behind under the MIDI file's name.
        EXPECT_FALSE(QFileInfo::exists(c.midi));
    }
    ::chmod(QFile::encodeName(File("drop")).constData(), 0700);
}

// The Score Builder merges a run into the master file when the run's MIDI file
// is the master, in a project of any size and however the master is spelt:
// that file converts after every other, which merge with the master as it
// was. The single-part build merges nothing and says so.
TEST_F(ConvertCommand, TheFileWhoseMidiFileIsTheMasterConvertsLastInAProjectOfAnySize) {
    const QString chordaneText = QStringLiteral(
        "The MIDI File '%1' cannot replace the master file: this edition adds no part to a master file.");
    const QString twiceText =
        QStringLiteral("The MIDI File '%1' is also the MIDI File of another audio file of the project.");
    struct Case {
        const char* what;
        int files;
        // Entry numbers from 1. Where two entries name the master, they also share one MIDI file,
        // and both builds refuse them, each with a text of its own.
        std::vector<int> master;     // the entries whose MIDI file names the master
        QString spelling;            // how they name it
        std::vector<int> ensemble;   // the order the files convert in, ensemble build
        std::vector<int> singlePart; // the same, single-part build
    };
    const QString master = File("score.mid");
    // Second case: file 2 of 3 writes the master through the "here" link. The ensemble build moves
    // it to the end, giving 1, 3, 2; the single-part build refuses it and runs 1, 3.
    const Case cases[] = {
        {"two files, the first one's", 2, {1}, master, {2, 1}, {2}},
        {"three files, the middle one's through a link", 3, {2}, File("here/score.mid"), {1, 3, 2}, {1, 3}},
        {"one file, spelt with ./", 1, {1}, File("./score.mid"), {1}, {}},
        {"two files, both", 2, {1, 2}, master, {}, {}},
    };
    QDir().mkpath(Root());
    ASSERT_EQ(::symlink(".", QFile::encodeName(File("here")).constData()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList audio;
        for (int i = 1; i <= c.files; ++i) {
            audio << File("take") + QString::number(i) + QStringLiteral(".wav");
            Touch(audio.last());
        }
        UseProject(audio);
        MasterFile = master;
        // The master exists, yet the ensemble build is expected to show only the Score Builder
        // question and no separate replace question for the same file.
        Touch(MasterFile);
        for (int i : c.master)
            MidiFiles[i] = c.spelling;
        messages->Clear();
        steps.requests.clear();
        steps.indexes.clear();
        messages->Answer(nw::MsgAnswer::Yes);

        ConvertProject();

        const std::vector<int> order = NW_EDITION_TUTTORA ? c.ensemble : c.singlePart;
        EXPECT_EQ(std::vector<int>(steps.indexes.begin(), steps.indexes.end()), order);
        std::vector<nw::Message> shown(messages->Shown().begin(), messages->Shown().end());
        // An empty order in the ensemble build is the case of two files on one master, which is
        // refused rather than asked about, so it belongs in the other branch.
        if (NW_EDITION_TUTTORA && !order.empty()) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].title, QStringLiteral("Score Builder"));
            // The master's run names it as its output and as the file it merges with.
            ASSERT_EQ(steps.requests.size(), static_cast<qsizetype>(order.size()));
            // The request keeps the MIDI name as the user spelt it, link and all, while MasterFile
            // carries the master's own spelling; resolved paths serve for comparing only.
            EXPECT_EQ(KeyOf(steps.requests.last(), QStringLiteral("MidiFile")), c.spelling);
            EXPECT_EQ(KeyOf(steps.requests.last(), QStringLiteral("MasterFile")), master);
        } else {
            ASSERT_EQ(shown.size(), c.master.size()) << "a refusal for each, and no question";
            for (std::size_t i = 0; i < shown.size(); ++i) {
                EXPECT_EQ(shown[i].title, QStringLiteral("Conversion error"));
                EXPECT_EQ(shown[i].text, (NW_EDITION_TUTTORA ? twiceText : chordaneText).arg(c.spelling));
            }
        }
        for (const QString& file : audio)
            QFile::remove(file);
    }
}

// A FIFO as the audio would block the decoder or the engine forever.
TEST_F(ConvertCommand, AnAudioFileThatIsNotAFileIsRefusedWithItsName) {
    const QString fifo = File("live.wav");
    UseProject({fifo, File("b.wav")});
    Touch(File("b.wav"));
    // Made with mkfifo and not with Touch: opening a FIFO for writing waits until something reads
    // from it, so the test itself would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ConvertProject();
    EXPECT_EQ(steps.indexes, QList<Long>{2});
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_EQ(
        messages->Shown()[0].text,
        QStringLiteral("The Audio File '%1' cannot be read: it is not a regular file (a FIFO).").arg(fifo));
    EXPECT_EQ(messages->Shown()[0].title, QStringLiteral("Conversion error"));
}

TEST_F(ConvertCommand, AfterTheWizardItConvertsWithoutAsking) {
    UseProject({File("a.wav")});
    Touch(File("a.mid"));
    // a.mid exists, so without the wizard flag the replace question would come up. The command
    // sets the flag back to 0, so the next one asks again.
    WizardMode = -1;
    ConvertProject();
    EXPECT_TRUE(messages->Shown().empty());
    EXPECT_EQ(WizardMode, 0);
    EXPECT_EQ(steps.requests.size(), 1);
}

TEST_F(ConvertCommand, AWaveFileGoesToTheEngineAndACompressedOneThroughItsDecoder) {
    // The capital extension shows that the choice of a decoder does not depend on case.
    UseProject({File("one.wav"), File("two.MP3")});
    ConvertProject();

    const QString decodedWave = TempWaveFile();
    EXPECT_EQ(steps.decoded, QStringList{File("two.MP3") + QStringLiteral(" -> ") + decodedWave});
    ASSERT_EQ(steps.requests.size(), 2);
    EXPECT_EQ(KeyOf(steps.requests[0], QStringLiteral("AudioFile")), File("one.wav"));
    EXPECT_EQ(KeyOf(steps.requests[0], QStringLiteral("MidiFile")), File("one.mid"));
    // The engine is given the decoded wave file, while the MIDI name still comes from the
    // compressed file: two.MP3 gives two.mid, not a name taken from the temporary file.
    EXPECT_EQ(KeyOf(steps.requests[1], QStringLiteral("AudioFile")), decodedWave);
    EXPECT_EQ(KeyOf(steps.requests[1], QStringLiteral("MidiFile")), File("two.mid"));
    EXPECT_EQ(steps.indexes, (QList<Long>{1, 2}));
    EXPECT_EQ(steps.resultsShown, 0) << "a several-file run never shows the results window";
    // The main window is told of file 1 once, after both runs. Tests in which the command ends
    // early expect this list to be empty.
    EXPECT_EQ(steps.main->checkedFiles, QList<int>{1});
}

TEST_F(ConvertCommand, AOneFileProjectDecidesByItsFileNotByAnEarlierInspection) {
    UseProject({File("take.wav")});
    SourceAudioFile = File("older.mp3"); // left by another project
    ConvertProject();
    EXPECT_TRUE(steps.decoded.isEmpty());
    ASSERT_EQ(steps.requests.size(), 1);
    EXPECT_EQ(KeyOf(steps.requests[0], QStringLiteral("AudioFile")), File("take.wav"));
    // The driver clears the stale name. Had it gone by the name, the wave file would have been
    // sent to the MP3 decoder.
    EXPECT_EQ(SourceAudioFile, QString());
}

TEST_F(ConvertCommand, AFailedDecodeSkipsThatFileOrEndsAOneFileCommand) {
    UseProject({File("a.wma"), File("b.wav")});
    // Only the first decode fails. b.wav needs no decoder, so file 2 still runs and keeps its
    // number.
    steps.decoderAnswers = {0};
    ConvertProject();
    EXPECT_EQ(steps.indexes, QList<Long>{2});

    // A second script with empty records, so the counts below belong to the one-file command
    // alone. Its Bind also loads a new main window, hence `single.main`.
    ScriptedForms single;
    single.Bind();
    UseProject({File("a.aac")});
    single.decoderAnswers = {0};
    ConvertProject();
    EXPECT_EQ(single.decoded.size(), 1);
    EXPECT_TRUE(single.requests.isEmpty());
    EXPECT_EQ(single.resultsShown, 0);
    EXPECT_TRUE(single.main->checkedFiles.isEmpty()) << "the command ends at once";
}

TEST_F(ConvertCommand, ARequestThatCannotBeWrittenSkipsThatFileWithAMessage) {
    UseProject({File("a.wav"), File("b.wav")});
    // The request cannot be created in a folder that does not exist. The failure is met per file,
    // so two files give two boxes and the command carries on after the first.
    TempProfile = Root() + QStringLiteral("missing folder/~temp.npr");
    ConvertProject();
    EXPECT_TRUE(steps.requests.isEmpty());
    ASSERT_EQ(messages->Shown().size(), 2u);
    EXPECT_EQ(messages->Shown().front().title, QStringLiteral("Save Project"));
    EXPECT_TRUE(messages->Shown().front().text.startsWith(QStringLiteral("Error saving project: ")));
}

TEST_F(ConvertCommand, SeveralFilesMergeTheRangesAndPitchesOfTheRunsThatFinished) {
    UseProject({File("a.wav"), File("b.wav"), File("c.wav")});
    AutoDetectNote = 1;
    KeyMin = 28;
    KeyMax = 85;
    KeySignature = 8;
    // The finished runs span 40 to 70 and 35 to 60, which merge to 35 to 70; their pitches average
    // (442 + 438) / 2 = 440. The failed run's pitch of 0 must not count, as it would pull the mean
    // down to about 293.
    steps.runs = {EndsAs(Outcome::Finished, 40, 70, 442), EndsAs(Outcome::Error, 20, 100, 0),
                  EndsAs(Outcome::Finished, 35, 60, 438)};
    ConvertProject();
    EXPECT_EQ(KeyMin, 35);
    EXPECT_EQ(KeyMax, 70);
    EXPECT_FLOAT_EQ(ReferencePitch, 440);
    EXPECT_EQ(KeySignature, 8) << "the key is never adopted from several files";
    EXPECT_EQ(ProjectChanged, -1);
}

TEST_F(ConvertCommand, TheResultsWindowFollowsAOneFileRunThatFinishedOrWasStopped) {
    UseProject({File("a.wav")});
    // One outcome for each of the four commands below. Finished and UserAbort open the results
    // window; Error and NotStarted do not, which makes 2.
    steps.runs = {EndsAs(Outcome::Finished), EndsAs(Outcome::UserAbort), EndsAs(Outcome::Error),
                  EndsAs(Outcome::NotStarted)};
    for (int i = 0; i < 4; ++i)
        ConvertProject();
    EXPECT_EQ(steps.resultsShown, 2);
    EXPECT_EQ(steps.main->conversions + steps.main->newProjects, 0);
}

TEST_F(ConvertCommand, TheStepChosenInTheResultsWindowIsCarriedOut) {
    UseProject({File("a.wav")});
    steps.resultsChoice = 2;
    ConvertProject();
    EXPECT_EQ(steps.main->conversions, 1);
    // Choice 2 starts another conversion and 5 a new project. The main window's counters are never
    // reset, so the later checks for 1 show that nothing further was started.
    steps.resultsChoice = 5;
    ConvertProject();
    EXPECT_EQ(steps.main->newProjects, 1);
    // With 4 neither counter moves.
    steps.resultsChoice = 4;
    ConvertProject();
    steps.resultsChoice = 2;
    // The number is still 2, which converted above; only the missing choice keeps it from being
    // carried out.
    steps.resultsChosen = false; // closed without a choice
    ConvertProject();
    EXPECT_EQ(steps.main->conversions, 1);
    EXPECT_EQ(steps.main->newProjects, 1);
}

TEST_F(ConvertCommand, AFailedStartThatClosesTheProgramEndsTheCommand) {
    UseProject({File("a.wav"), File("b.wav")});
    steps.runs = {[] {
        ProgressRun run;
        // The flag ends the whole command and not just this file: b.wav gets no request, and the
        // main window is not told of a finished run.
        run.programClosing = true;
        return run;
    }};
    ConvertProject();
    EXPECT_EQ(steps.requests.size(), 1);
    EXPECT_TRUE(steps.main->checkedFiles.isEmpty());
}

TEST_F(ConvertCommand, AProjectWithoutAudioConvertsLiveInput) {
    UseProject({});
    ConvertProject();
    EXPECT_TRUE(messages->Shown().empty());
    ASSERT_EQ(steps.live.size(), 1);
    // Both keys are in the request with empty values; a key left out would read "<missing>" and
    // fail here. The device key below is checked only for being there, as its value depends on the
    // machine.
    EXPECT_EQ(KeyOf(steps.live[0], QStringLiteral("AudioFile")), QString());
    EXPECT_EQ(KeyOf(steps.live[0], QStringLiteral("MidiFile")), QString());
    EXPECT_NE(KeyOf(steps.live[0], QStringLiteral("AudioDevice")), QStringLiteral("<missing>"));
    EXPECT_TRUE(steps.requests.isEmpty());
    EXPECT_EQ(steps.resultsShown, 0);
}

TEST_F(ConvertCommand, WithoutItsDecoderWindowACompressedFileIsNotConvertibleYet) {
    forms::Forms().Unbind<forms::frmMP3>();
    SourceAudioFile = File("song.mp3");
    // Starts at "ready", so the 0 expected below must come from the refusal and not from the value
    // the variable happened to have.
    AudioReady = -1;
    EXPECT_EQ(RunDecoderWindow(nullptr), 0);
    EXPECT_EQ(AudioReady, 0);
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_EQ(messages->Shown().front().text,
              QStringLiteral("The audio file '") + File("song.mp3") +
                  QStringLiteral("' cannot be converted yet: this version has no "
                                 "decoder for MP3 files."));
}

TEST_F(ConvertCommand, TheDecoderWindowIsChosenByTheExtensionShownAndReleased) {
    QStringList shown;
    // The returned function keeps a reference to `shown` and a copy of the name pointer, which
    // stays good because the names are literals. It sets AudioReady itself, as no real decoder
    // does so here.
    const auto decodes = [&](const char* name) {
        return [&shown, name] {
            shown << QString::fromLatin1(name);
            AudioReady = -1;
        };
    };
    BindStandIn<forms::frmMP3>()->onShow = decodes("MP3");
    BindStandIn<forms::frmWMA>()->onShow = decodes("WMA");
    BindStandIn<forms::frmAAC>()->onShow = decodes("AAC");
    BindStandIn<forms::frmAIFF>()->onShow = decodes("AIFF");
    struct Case {
        const char* file;
        const char* window;
    };
    // Eight extensions share four windows, whatever their case: m4a and mp4 go to the AAC window,
    // aif and aifc to the AIFF one.
    const Case cases[] = {{"a.mp3", "MP3"},  {"b.WMA", "WMA"}, {"c.Aac", "AAC"}, {"d.aiff", "AIFF"},
                          {"e.aif", "AIFF"}, {"f.M4A", "AAC"}, {"g.mp4", "AAC"}, {"h.aifc", "AIFF"}};
    for (const Case& c : cases) {
        shown.clear();
        SourceAudioFile = File(c.file);
        EXPECT_EQ(RunDecoderWindow(nullptr), -1) << c.file;
        EXPECT_EQ(shown, QStringList{QString::fromLatin1(c.window)}) << c.file;
    }
    // Looks for a live window without making one, so a null pointer means the driver let go of it
    // after use.
    EXPECT_EQ(forms::Forms().Instance<forms::frmMP3>(), nullptr) << "released when it closes";
    EXPECT_EQ(forms::Forms().Instance<forms::frmAIFF>(), nullptr);
    EXPECT_TRUE(messages->Shown().empty());
}

TEST_F(ConvertCommand, ATypeNoDecoderReadsIsRefusedBeforeAnyDecoderWindow) {
    QStringList shown;
    // The decoders are bound only to prove that they stay closed: `shown` must be empty after each
    // refusal, so the type is judged before a window is opened.
    BindStandIn<forms::frmMP3>()->onShow = [&] { shown << QStringLiteral("MP3"); };
    BindStandIn<forms::frmWMA>()->onShow = [&] { shown << QStringLiteral("WMA"); };
    BindStandIn<forms::frmAAC>()->onShow = [&] { shown << QStringLiteral("AAC"); };
    BindStandIn<forms::frmAIFF>()->onShow = [&] { shown << QStringLiteral("AIFF"); };
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"a.flac",
         "Audio file format not supported.  The file 'a.flac' is of type FLAC, which cannot be read.  "
         "Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"b.opus",
         "Audio file format not supported.  The file 'b.opus' is of type OPUS, which cannot be read.  "
         "Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"c.ogg", "Audio file format not supported.  The file 'c.ogg' is of type OGG, which cannot be read.  "
                  "Select a wave, MP3, WMA, AAC, or AIFF file."},
        {"take",
         "Audio file format not supported.  The file 'take' has no type (an extension such as .wav), so "
         "it cannot be read.  Select a wave, MP3, WMA, AAC, or AIFF file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages->Clear();
        SourceAudioFile = File(c.file);
        // Set to success before each call, so that a refusal which forgot to clear it would be
        // caught.
        AudioReady = -1;
        EXPECT_EQ(RunDecoderWindow(nullptr), 0);
        EXPECT_EQ(AudioReady, 0);
        EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char(' ')).toStdString();
        ASSERT_EQ(messages->Shown().size(), 1u);
        EXPECT_EQ(messages->Shown().front().text, QString::fromLatin1(c.text));
        EXPECT_EQ(messages->Shown().front().title, QStringLiteral("Converter"));
    }

    // In a project the refused file is skipped and the others convert.
    messages->Clear();
    UseProject({File("a.flac"), File("b.wav")});
    ConvertProject();
    EXPECT_EQ(steps.indexes, QList<Long>{2});
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ConvertCommand, InconsistentFileListsAreReported) {
    UseProject({File("a.wav")});
    // Takes away the entry of the only audio file, leaving the MIDI list one shorter than the
    // audio list. The command has to report this and stop before it writes a request.
    MidiFiles.removeLast();
    ConvertProject();
    ASSERT_EQ(messages->Shown().size(), 1u);
    EXPECT_TRUE(
        messages->Shown().front().text.startsWith(QStringLiteral("Error accessing MIDI File information: ")));
    EXPECT_TRUE(steps.requests.isEmpty());
}

} // namespace
