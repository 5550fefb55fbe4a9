// The recorder as the Project Editor's record button opens it: a take from the
// fake audio input (a WAV file of known notes played in real time) is saved
// into the project and converted on the real bridge and engine; a saved take
// with a master MIDI file hands its tempo, meter, key and master file over to
// the editor's controls, and is played back through the recording output.
#include "testing/conversion_test_support.h"

#include "app/bind_forms.h"
#include "audio/wav_reader.h"
#include "core/global_state.h"
#include "media/recorder/frm_record.h"
#include "media/recorder/tests/recorder_test_support.h"
#include "midi_reader.h"
#include "midiout/recording.h"
#include "nw_edition.h"
#include "project_editor/frm_properties.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"
#include "toolkit/sliders.h"
#include "toolkit/transport_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

using namespace Global;
using nw::TransportButton;

namespace {

// Generous: the take runs in real time and the engine may share the machine.
constexpr int kWaitMs = 60000;
constexpr int kRate = 44100;
// The notes the fake input plays, each for kNoteSeconds, then silence.
const std::vector<int> kInputNotes{60, 64, 67, 72};
constexpr double kNoteSeconds = 0.6;

class RecordRun : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        runtime_ = UseOwnRuntimeFolder();
        input_ = Root() + QStringLiteral("input.wav");
        WriteMelodyWav(input_, kInputNotes, kNoteSeconds, kRate);
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT", input_.toUtf8());
        played_ = Root() + QStringLiteral("played.wav");
        qputenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT", played_.toUtf8());
        // The metronome and the master file play into a file, not a synthesizer.
        nw::midiout::use_recording_fake((Root() + QStringLiteral("midi.txt")).toStdString());
        app::BindProgramForms();
    }
    void TearDown() override {
        nw::midiout::use_recording_fake("");
        qunsetenv("NOTEWRIGHTER_FAKE_AUDIO_INPUT");
        qunsetenv("NOTEWRIGHTER_FAKE_AUDIO_OUTPUT");
        qunsetenv("XDG_RUNTIME_DIR");
        ConversionTest::TearDown();
    }

    // Records from the fake input until the take holds `seconds`, then stops;
    // the window's own timer moves the take on while the test waits.
    static bool RecordFor(media::frmRecord& window, double seconds) {
        if (!window.MMControl->Press(TransportButton::Record)) return false;
        const auto frames = static_cast<std::uint64_t>(seconds * kRate);
        const bool recorded =
            QTest::qWaitFor([&] { return window.Logic().FramesRecorded() >= frames; }, kWaitMs);
        return window.MMControl->Press(TransportButton::Stop) && recorded;
    }

    // The editor opens the recorder with its record button; `script` runs the
    // recorder, then the editor closes with OK.
    void RecordFromTheEditor(std::function<void(media::frmRecord&)> script,
                             std::function<void(project_editor::frmProperties&)> afterwards) {
        modal->On(QStringLiteral("frmRecord"), [script](QDialog& dialog) {
            script(dynamic_cast<media::frmRecord&>(dialog));
            return int(QDialog::Accepted);
        });
        modal->On(QStringLiteral("frmProperties"), [afterwards](QDialog& dialog) {
            auto& editor = dynamic_cast<project_editor::frmProperties&>(dialog);
            editor.cmdRecord->click();
            afterwards(editor);
            editor.cmdOK->click();
            return int(QDialog::Accepted);
        });
    }

    QString runtime_;
    QString input_;
    QString played_;
};

// The channels of a MIDI file's note-ons, each with its notes.
std::map<int, std::set<int>> NotesByChannel(const QString& path) {
    std::map<int, std::set<int>> notes;
    const nw::testsupport::MidiParse parsed = nw::testsupport::read_midi_file(path.toStdString());
    for (const nw::testsupport::MidiTrack& track : parsed.file.tracks)
        for (const nw::testsupport::MidiEvent& event : track.events)
            if (event.is_note_on()) notes[event.channel() + 1].insert(event.data[0]);
    return notes;
}

// The MIDI note numbers of a MIDI file's note-ons, on any channel.
std::set<int> NotesOf(const QString& path) {
    std::set<int> notes;
    for (const auto& [channel, onChannel] : NotesByChannel(path))
        notes.insert(onChannel.begin(), onChannel.end());
    return notes;
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Said(const nw::ScriptedMessages& messages) {
    QString said;
    for (const auto& message : messages.Shown())
        said += message.text + QLatin1Char('|');
    return said;
}

TEST_F(RecordRun, ATakeRecordedThroughTheEditorsRecordButtonIsConvertedToItsNotes) {
    const QString binDir = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
    ASSERT_FALSE(binDir.isEmpty());
    LoadedEngineBridge bridge({binDir});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    main->mnuNew_Click();
    ASSERT_EQ(NumFiles, 0);

    const QString target = Root() + QStringLiteral("music/take.wav");
    bool saved = false;
    RecordFromTheEditor(
        [&](media::frmRecord& window) {
            EXPECT_TRUE(RecordFor(window, 3.0));
            EXPECT_EQ(window.statusText->text(), QStringLiteral("Wave File Recorded"));
            files->Choose(target);
            window.cmdSave->click();
            saved = window.Logic().TakeSaved() != 0;
            EXPECT_EQ(window.lblFileName->text(), QStringLiteral("take"));
            window.cmdOK->click();
        },
        [&](project_editor::frmProperties& editor) {
            EXPECT_EQ(editor.txtWaveFile, target);
            EXPECT_EQ(editor.cboAudioFile->count(), 1);
            EXPECT_TRUE(editor.chkTempoDetect->isChecked()) << "recorded without the metronome";
        });
    messages->Answer(nw::MsgAnswer::No); // "Convert now?": Convert is run below
    LetProgressWindowsRun(kWaitMs);

    main->mnuProject_Click();
    ASSERT_TRUE(saved);
    ASSERT_EQ(NumFiles, 1);
    EXPECT_EQ(AudioFiles[1], target);
    // The saved take is what the input played, in 44100 Hz 16-bit stereo.
    nw::audio::WavAudio take, input;
    std::string error;
    ASSERT_TRUE(nw::audio::read_wav(target.toStdString(), take, error)) << error;
    ASSERT_TRUE(nw::audio::read_wav(input_.toStdString(), input, error)) << error;
    EXPECT_EQ(take.rate, kRate);
    EXPECT_EQ(take.channels, 2);
    ASSERT_GE(take.frames(), static_cast<std::size_t>(3 * kRate));
    for (std::size_t frame = 0; frame < input.frames(); frame += 997) {
        ASSERT_EQ(take.samples[2 * frame], input.samples[frame]) << "frame " << frame;
        ASSERT_EQ(take.samples[2 * frame + 1], input.samples[frame]) << "frame " << frame;
    }
    ASSERT_TRUE(main->mnuRecognize->isEnabled());

    main->mnuRecognize_Click();

    const QString midi = Root() + QStringLiteral("music/take.mid");
    EXPECT_EQ(MidiFiles[1], midi);
    const std::set<int> notes = NotesOf(midi);
    for (int note : kInputNotes)
        EXPECT_TRUE(notes.count(note))
            << "note " << note << " of the input is missing; "
            << modal->Shown().join(QLatin1Char(' ')).toStdString() << " / " << Said(*messages).toStdString();
    EXPECT_TRUE(modal->Shown().contains(QStringLiteral("frmStatus")));
    InstallBridge(previous);
}

TEST_F(RecordRun, ASavedTakeHandsTheMasterFilesTempoMeterKeyAndFileToTheEditorAndPlaysBack) {
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    main->mnuNew_Click();
    // 100 beats a minute, 3/8, C minor.
    const QString master = Root() + QStringLiteral("music/score.mid");
    coretest::writeFile(master, recordertest::MasterFixture(600000, 3, 3, -3, 1));
    const QString target = Root() + QStringLiteral("music/part.wav");
    QString takeFile;
    RecordFromTheEditor(
        [&](media::frmRecord& window) {
            window.cmdMetronome->click();
            files->Choose(master);
            window.cmdMasterBrowse->click();
            EXPECT_EQ(window.txtMasterFile->text(), QStringLiteral("score"));
            EXPECT_EQ(window.txtTempo->text(), QStringLiteral("100"));
            EXPECT_EQ(window.txtTimeNum->text(), QStringLiteral("3"));
            EXPECT_EQ(window.lblKey1->text(), QStringLiteral("C minor (3 flats)"));
            ASSERT_EQ(window.lstChannels->count(), 16);
            EXPECT_EQ(window.lstChannels->item(0)->text(), QStringLiteral("1: Acoustic Grand Piano"));
            EXPECT_EQ(window.lstChannels->item(9)->text(), QStringLiteral("10: <USED - instrument unknown>"));
            // "Auto" was replaced by the master's beats: a count-in of one
            // measure comes first, so the take waits for it.
            ASSERT_TRUE(RecordFor(window, 1.0));
            takeFile = window.Logic().TempWaveFile();

            // Played back through the recording output until the counter's last second.
            ASSERT_TRUE(window.MMControl->Press(TransportButton::Play));
            EXPECT_EQ(window.statusText->text(), QStringLiteral("Playing Audio File..."));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return window.Logic().State() == media::recorder::RecState::Idle; }, kWaitMs));
            EXPECT_EQ(window.statusText->text(), QStringLiteral("Wave File Recorded"));
            nw::audio::WavAudio take, played;
            std::string error;
            ASSERT_TRUE(nw::audio::read_wav(takeFile.toStdString(), take, error)) << error;
            ASSERT_TRUE(nw::audio::read_wav(played_.toStdString(), played, error)) << error;
            EXPECT_EQ(played.rate, kRate);
            EXPECT_EQ(played.channels, 2);
            // Stop may cut the last moments off a starved output: a tenth of a second will do.
            ASSERT_GE(played.frames(), static_cast<std::size_t>(kRate / 10));
            const std::size_t compared = std::min(played.samples.size(), take.samples.size());
            EXPECT_TRUE(std::any_of(played.samples.begin(),
                                    played.samples.begin() + static_cast<std::ptrdiff_t>(compared),
                                    [](std::int16_t sample) { return sample != 0; }))
                << "the take holds the input's notes, not silence";
            EXPECT_TRUE(std::equal(played.samples.begin(),
                                   played.samples.begin() + static_cast<std::ptrdiff_t>(compared),
                                   take.samples.begin()))
                << "the output plays the take";

            files->Choose(target);
            window.cmdSave->click();
            EXPECT_EQ(window.Logic().TakeSaved(), -1);
            window.cmdOK->click();
        },
        [&](project_editor::frmProperties& editor) {
            EXPECT_EQ(editor.txtWaveFile, target);
            EXPECT_FLOAT_EQ(editor.TempTempo, 100);
            EXPECT_EQ(editor.txtTempo->text(), QStringLiteral("100"));
            EXPECT_EQ(editor.txtTimeNum->text(), QStringLiteral("3"));
            EXPECT_EQ(editor.cboTimeDenom->currentIndex(), 3);
            EXPECT_EQ(editor.cboKey->currentIndex(), 11);
            EXPECT_TRUE(editor.optMajorMinor[1]->isChecked());
            EXPECT_EQ(TempMasterFile, master);
            EXPECT_FALSE(editor.chkTempoDetect->isChecked()) << "recorded with the metronome";
        });

    main->mnuProject_Click();
    EXPECT_FALSE(QFile::exists(takeFile)) << "the temporary take goes with the window";
    ASSERT_EQ(NumFiles, 1);
    EXPECT_EQ(AudioFiles[1], target);
    EXPECT_EQ(MasterFile, master);
    // The master file played along on the MIDI output: its note on channel 1.
    const auto calls = nw::midiout::read_recording((Root() + QStringLiteral("midi.txt")).toStdString());
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const nw::midiout::RecordedCall& call) {
        return call.kind == "short" && call.bytes == std::vector<std::uint8_t>{0x90, 60, 100};
    }));
}

// The ensemble build merges the take into the master; the single-part build
// merges nothing, so there the take keeps a MIDI file of its own.
TEST_F(RecordRun, ATakeSavedWithAMasterFileConvertsIntoTheMasterFile) {
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    main->mnuNew_Click();
    const QString master = Root() + QStringLiteral("music/score.mid");
    coretest::writeFile(master, recordertest::MasterFixture(500000, 4, 2, 0, 0));
    const QString target = Root() + QStringLiteral("music/part.wav");
    const QString output = NW_EDITION_TUTTORA ? master : Root() + QStringLiteral("music/part.mid");
    RecordFromTheEditor(
        [&](media::frmRecord& window) {
            window.cmdMetronome->click();
            files->Choose(master);
            window.cmdMasterBrowse->click();
            ASSERT_EQ(window.txtMasterFile->text(), QStringLiteral("score"));
            ASSERT_TRUE(RecordFor(window, 0.5));
            files->Choose(target);
            window.cmdSave->click();
            window.cmdOK->click();
        },
        [&](project_editor::frmProperties& editor) {
            EXPECT_FALSE(forms::Forms().Get<forms::frmRecord>()) << "the recorder is gone";
            EXPECT_EQ(editor.txtWaveFile, target);
            EXPECT_EQ(editor.txtMidiFile, output);
            EXPECT_EQ(editor.cboMidiFile->currentText(),
                      NW_EDITION_TUTTORA ? QStringLiteral("1. score") : QStringLiteral("1. part"));
        });

    main->mnuProject_Click();
    ASSERT_EQ(NumFiles, 1);
    EXPECT_EQ(AudioFiles[1], target);
    EXPECT_EQ(MidiFiles[1], output);
    EXPECT_EQ(MasterFile, master) << "the master still gives the tempo, meter and key";
}

// The master chosen after the take was saved: the take's MIDI file is the
// master, so the project must name it as its master and the conversion merges
// the take into it rather than writing over it.
TEST_F(RecordRun, AMasterFileChosenAfterTheTakeIsSavedIsMergedIntoNotReplaced) {
    const QString binDir = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
    ASSERT_FALSE(binDir.isEmpty());
    LoadedEngineBridge bridge({binDir});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    main->mnuNew_Click();
    const QString master = Root() + QStringLiteral("music/score.mid");
    coretest::writeFile(master, recordertest::MasterFixture(500000, 4, 2, 0, 0));
    const std::map<int, std::set<int>> before = NotesByChannel(master);
    ASSERT_EQ(before, (std::map<int, std::set<int>>{{1, {60}}, {10, {36}}}));
    const QByteArray masterBytes = ReadBytes(master);
    const QString target = Root() + QStringLiteral("music/part.wav");
    const QString output = NW_EDITION_TUTTORA ? master : Root() + QStringLiteral("music/part.mid");
    RecordFromTheEditor(
        [&](media::frmRecord& window) {
            ASSERT_TRUE(RecordFor(window, 3.0));
            files->Choose(target);
            window.cmdSave->click();
            // Only now the master file.
            window.cmdMetronome->click();
            files->Choose(master);
            window.cmdMasterBrowse->click();
            ASSERT_EQ(window.txtMasterFile->text(), QStringLiteral("score"));
            window.cmdOK->click();
        },
        [&](project_editor::frmProperties& editor) {
            EXPECT_EQ(editor.txtWaveFile, target);
            EXPECT_EQ(editor.txtMidiFile, output);
            EXPECT_EQ(TempMasterFile, master);
        });
    messages->Answer(nw::MsgAnswer::No); // "Convert now?": Convert is run below
    LetProgressWindowsRun(kWaitMs);
    main->mnuProject_Click();
    ASSERT_EQ(NumFiles, 1);
    EXPECT_EQ(MidiFiles[1], output);
    EXPECT_EQ(MasterFile, master) << "the project keeps its master file";

    if (NW_EDITION_TUTTORA) messages->Answer(nw::MsgAnswer::Yes); // the Score Builder's question
    main->mnuRecognize_Click();

    if (!NW_EDITION_TUTTORA) {
        // A single-part project merges nothing: the take has its own MIDI
        // file, and the master stays as it was, byte for byte.
        EXPECT_EQ(ReadBytes(master), masterBytes);
        const std::set<int> taken = NotesOf(output);
        for (int note : kInputNotes)
            EXPECT_TRUE(taken.count(note))
                << "note " << note << " of the take is missing; " << Said(*messages).toStdString();
        InstallBridge(previous);
        return;
    }
    // The master's own notes are still there, beside the take's.
    const std::map<int, std::set<int>> after = NotesByChannel(master);
    ASSERT_TRUE(after.count(10)) << Said(*messages).toStdString();
    EXPECT_TRUE(after.at(10).count(36));
    ASSERT_TRUE(after.count(1));
    EXPECT_TRUE(after.at(1).count(60));
    const std::set<int> taken = NotesOf(master);
    for (int note : kInputNotes)
        EXPECT_TRUE(taken.count(note)) << "note " << note << " of the take is missing";
    InstallBridge(previous);
}

// A project that already has an audio file: the take recorded over a master
// file converts too. The ensemble build converts the other file first, merged
// with the master as it was, then merges the take into the master; the
// single-part build merges nothing, writes the take's own MIDI file and
// leaves the master byte for byte.
TEST_F(RecordRun, InAProjectWithAnotherFileTheTakeMergesIntoTheMasterAfterIt) {
    const QString binDir = QString::fromLocal8Bit(qgetenv("NW_BIN_DIR"));
    ASSERT_FALSE(binDir.isEmpty());
    LoadedEngineBridge bridge({binDir});
    EngineBridge* previous = InstallBridge(&bridge);
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    main->mnuNew_Click();
    QDir().mkpath(Root() + QStringLiteral("music"));
    const QString first = Root() + QStringLiteral("music/first.wav");
    const std::vector<int> firstNotes{55, 59, 62};
    WriteMelodyWav(first, firstNotes, 0.5);
    const QString master = Root() + QStringLiteral("music/score.mid");
    coretest::writeFile(master, recordertest::MasterFixture(500000, 4, 2, 0, 0));
    const QByteArray masterBytes = ReadBytes(master);
    const QString target = Root() + QStringLiteral("music/part.wav");
    const QString output = NW_EDITION_TUTTORA ? master : Root() + QStringLiteral("music/part.mid");

    modal->On(QStringLiteral("frmRecord"), [&](QDialog& dialog) {
        auto& window = dynamic_cast<media::frmRecord&>(dialog);
        window.cmdMetronome->click();
        files->Choose(master);
        window.cmdMasterBrowse->click();
        EXPECT_EQ(window.txtMasterFile->text(), QStringLiteral("score"));
        EXPECT_TRUE(RecordFor(window, 3.0));
        files->Choose(target);
        window.cmdSave->click();
        window.cmdOK->click();
        return int(QDialog::Accepted);
    });
    modal->On(QStringLiteral("frmProperties"), [&](QDialog& dialog) {
        auto& editor = dynamic_cast<project_editor::frmProperties&>(dialog);
        files->Choose(first);
        editor.cmdWaveBrowse_Click();
        EXPECT_EQ(editor.cboAudioFile->count(), 1);
        editor.cmdRecord->click();
        EXPECT_EQ(editor.cboAudioFile->count(), 2);
        EXPECT_EQ(editor.txtMidiFile, output);
        editor.cmdOK->click();
        return int(QDialog::Accepted);
    });
    messages->Answer(nw::MsgAnswer::No); // "Convert now?": Convert is run below
    LetProgressWindowsRun(kWaitMs);
    main->mnuProject_Click();
    ASSERT_EQ(NumFiles, 2);
    EXPECT_EQ(AudioFiles[1], first);
    EXPECT_EQ(AudioFiles[2], target);
    EXPECT_EQ(MidiFiles[2], output);
    EXPECT_EQ(MasterFile, master);

    messages->Clear();
    if (NW_EDITION_TUTTORA) messages->Answer(nw::MsgAnswer::Yes); // the Score Builder's question
    main->mnuRecognize_Click();

    EXPECT_EQ(modal->Shown().count(QStringLiteral("frmStatus")), 2) << "both files convert";
    EXPECT_FALSE(Said(*messages).contains(QStringLiteral("cannot"))) << Said(*messages).toStdString();
    const std::set<int> firstMidi = NotesOf(Root() + QStringLiteral("music/first.mid"));
    for (int note : firstNotes)
        EXPECT_TRUE(firstMidi.count(note)) << "note " << note << " of the first file is missing";
    EXPECT_FALSE(firstMidi.count(64) || firstMidi.count(72))
        << "the take's notes are not in the first file's";
    const std::set<int> taken = NotesOf(output);
    for (int note : kInputNotes)
        EXPECT_TRUE(taken.count(note)) << "note " << note << " of the take is missing";
    EXPECT_FALSE(taken.count(55) || taken.count(59)) << "the first file's notes are not in the take's";
    if (NW_EDITION_TUTTORA) {
        // Merged with the master as it was, before the take went into it.
        EXPECT_TRUE(firstMidi.count(36)) << "the master's drum note";
        EXPECT_TRUE(taken.count(36)) << "the master's own notes stay";
        EXPECT_TRUE(Said(*messages).contains(QStringLiteral("The Master file has the same name")))
            << Said(*messages).toStdString();
    } else {
        EXPECT_FALSE(firstMidi.count(36));
        EXPECT_EQ(ReadBytes(master), masterBytes) << "the master is not the output";
    }
    InstallBridge(previous);
}

TEST_F(RecordRun, KeepSettingsHandsTheTempoAndBeatsToTheEditorWithoutATake) {
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    main->mnuNew_Click();
    int keyBefore = -1, denomBefore = -1;
    RecordFromTheEditor(
        [&](media::frmRecord& window) {
            auto* editor =
                dynamic_cast<project_editor::frmProperties*>(forms::Forms().Get<forms::frmProperties>());
            ASSERT_TRUE(editor);
            keyBefore = editor->cboKey->currentIndex();
            denomBefore = editor->cboTimeDenom->currentIndex();
            window.cmdMetronome->click();
            window.spnTempo_UpClick();
            window.txtTimeNum->selectAll();
            QTest::keyClicks(window.txtTimeNum, QStringLiteral("6"));
            window.sldVolume->SetSetting(90);
            ASSERT_TRUE(window.cmdKeep->isEnabled());
            window.cmdKeep->click();
            EXPECT_FALSE(window.cmdKeep->isEnabled());
            // Written into the open editor at once.
            EXPECT_EQ(editor->txtTempo->text(), window.txtTempo->text());
            window.cmdOK->click();
        },
        [&](project_editor::frmProperties& editor) {
            EXPECT_EQ(editor.txtTempo->text(), QStringLiteral("125"));
            EXPECT_FLOAT_EQ(editor.TempTempo, 125);
            EXPECT_EQ(editor.txtTimeNum->text(), QStringLiteral("6"));
            EXPECT_EQ(editor.cboKey->currentIndex(), keyBefore);
            EXPECT_EQ(editor.cboTimeDenom->currentIndex(), denomBefore);
            EXPECT_EQ(editor.cboAudioFile->count(), 0) << "no take, nothing added";
            EXPECT_TRUE(editor.txtWaveFile.isEmpty());
        });

    main->mnuProject_Click();
    EXPECT_EQ(MetronomeVolume, 90);
    EXPECT_EQ(NumFiles, 0);
}

// Pictures of the recorder, collapsed and expanded with a master file, for a
// look at them: written only when NW_SCREENSHOT_DIR names a folder (run under
// a real display server).
TEST_F(RecordRun, Screenshots) {
    const QString folder = QString::fromLocal8Bit(qgetenv("NW_SCREENSHOT_DIR"));
    if (folder.isEmpty()) GTEST_SKIP() << "NW_SCREENSHOT_DIR not set";
    auto main = LoadMainWindow(SettingsPath());
    ASSERT_TRUE(main);
    const QString master = Root() + QStringLiteral("music/score.mid");
    coretest::writeFile(master, recordertest::MasterFixture(500000, 4, 2, 1, 0, true));
    auto* window = dynamic_cast<media::frmRecord*>(forms::Forms().Load<forms::frmRecord>());
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(RecordFor(*window, 1.5));
    QTest::qWait(300); // the level meter shows the input again
    window->grab().save(folder + QStringLiteral("/recorder_collapsed.png"));
    window->cmdMetronome->click();
    files->Choose(master);
    window->cmdMasterBrowse->click();
    QTest::qWait(300);
    window->grab().save(folder + QStringLiteral("/recorder_expanded.png"));
    forms::Forms().Release<forms::frmRecord>();
}

} // namespace
