// The front end's shared state: the open project, its committed and editing
// ensembles, the paths, the preferences and the run-time flags. Every form
// reads and writes these variables directly by name (Global::Tempo,
// Global::AudioFiles ...); there is no accessor layer. All of them live on
// the one user-interface thread.
//
// Types follow the settings they mirror: Long is a 32-bit integer, Single a
// 32-bit float, Flag a 16-bit integer holding -1 (true) or 0 (false).
// Settings that mirror project file keys hold the file's 1 and 0, not -1.
// Folders end in "/".
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace Global {

using Long = std::int32_t;
using Single = float;
using Flag = std::int16_t;

constexpr int kParts = 16; // ensemble parts 0..15; part 15 is the drum part
using PartArray = std::array<Long, kParts>;
using PartRangeArray = std::array<Long, kParts + 1>; // element 16 is scratch / master row
using ChannelFlags = std::array<Flag, 17>;           // indexed by MIDI channel 1..16
using ChannelLongs = std::array<Long, 17>;

// ---- Start-up values (set once by StartUp, startup.h) ---------------------
inline QString AppTitle; // "Notewrighter Tuttora" / "Notewrighter Chordane"
inline QString ExePath;  // program folder ("/dir=" replaces it)
inline QString HelpFile; // folder of the help pages, fixed before "/dir=" is read
inline QString MusicDir; // user's music folder; default audio and MIDI folder
inline QString DocsDir;  // ~/Documents/Notewrighter/ with Samples/, Ensembles/, Drum Kits/
inline QString TempDir;  // the private temporary folder
// The private folder on disk for temporary audio as large as a recording;
// empty, with AudioDirError saying why, when it cannot be used.
inline QString AudioDir;
inline QString AudioDirError;
inline QString TempProfile; // TempDir + "~temp.npr", the conversion request
inline QString TempTaps;    // TempDir + "~temp.tt", the request's tap file
inline QString LogFile;     // log of unattended runs
inline QString CommandFile; // project named on the command line ("" none)
inline QString Quote = QStringLiteral("\"");
inline Flag BatchMode = 0; // unattended run ("/prf=")

// ---- Remembered folders (settings section "Path") -------------------------
inline QString LastProjectDir; // relative project paths resolve against it
inline QString LastAudioDir;
inline QString LastMidiDir;
inline QString LastEnsembleDir;
inline QString LastDrumKitDir;

// ---- Outside tools ---------------------------------------------------------
inline QString AudioEditor;
inline QString MidiEditor;
inline QString CDPlayer;
inline QString Mixer;
inline QString EditAudioFile; // file RunAudioEditor opens ("" the editor alone)
inline QString EditMidiFile;  // file RunMidiEditor opens ("" the editor alone)

// ---- Preferences (settings section "Custom") ------------------------------
inline Long UserLevel = 0;     // 0 Basic, 1 Advanced
inline Long UsagePlayback = 0; // 1 = MIDI file meant for playback and editing
inline Long UsageNotate = 0;   // 1 = MIDI file meant for notation
inline Long AutoPlay = 0;
inline Long PreviewDuration = 0; // ms
inline Long PreviewVelocity = 0;
inline Long MetronomeVolume = 0;
inline Long AudioDevice = 0;  // live audio input device
inline Long MidiDevice = 0;   // MIDI output device
inline Long BritishNames = 0; // 1 British note-value names
inline QString Soundfont;     // the built-in synthesizer's soundfont ("" the default)

// ---- Project settings (one per project file key) --------------------------
inline QString ProjectFile; // "" while untitled
inline Long NumFiles = 0;
inline QStringList AudioFiles; // index 0 unused; NumFiles + 1 entries
inline QStringList MidiFiles;  // entry i is the output of audio entry i
inline QByteArray Taps;        // tap intervals, 16-bit little-endian ms, as in the tap file
inline QString TempoFile;      // path of the tap file
inline Single ExactEndPoint = 0;
inline Single StartPoint = 0;
inline Single EndPoint = 0;
inline Long EntireAudio = 0;
inline Long StereoMode = 0;
inline Long StereoPan = 0;
inline Single ReferencePitch = 0;
inline Long PitchMode = 0;
inline Long BeatDetect = 0;
inline Long AutoDetectNote = 0;
inline Long AutoDetectKey = 0;
inline Long Constrain = 0;
inline Long PitchBend = 0;
inline Long KeyMin = 0;
inline Long KeyMax = 0;
inline Long KeySignature = 0; // -7..7, 8 none
inline Long MajorMinor = 0;
inline Long Transpose = 0;
inline Long TempoDetect = 0;
inline Long TempoTrack = 0;
inline Long AutoTiming = 0;
inline Single Tempo = 0;
inline Single Resolution = 0; // -1 automatic
inline Long Speed = 0;
inline Long ChordRes = 0;
inline Long TimeSignatureNumerator = 0;
inline Long TimeSignatureDenominator = 0;
inline Long InputThreshold = 0;
inline Long OutputThreshold = 0;
inline Long Gain = 0;
inline Long VelocityOn = 0;
inline Long VelocityOff = 0;
inline Long Compress = 0;
inline Long Controller = 0;
inline Long Filter = 0; // 0 ensemble, -1 one channel and program
inline Long MidiChan = 0;
inline Long MidiPat = 0;
inline Long Brightness = 0;
inline QString Ensemble; // file title of the ensemble or drum kit ("" none)
inline QString MasterFile;

// ---- Ensembles ---------------------------------------------------------------

// One ensemble: sixteen instrument parts (part 15 the drum part on channel
// 10) and the drum kit. Plain data: copying one is one assignment.
struct EnsembleRecord {
    PartArray Active{};          // 1 in use, 0 not
    PartArray Channel{};         // MIDI channel 1..16, 0 muted, 10 drums
    PartArray Track{};           // stereo side: 0 left, 1 right
    PartArray Poly{};            // polyphony (part 15: of the drums)
    PartArray Patch{};           // program 0..127
    PartRangeArray PartKeyMin{}; // lowest note; element 16 is the ensemble editor's scratch
    PartRangeArray PartKeyMax{}; // highest note; element 16 likewise
    QString DrumList;            // the kit's drums, "35,38,42,47,57,"
    QString KitName;
    Long AutoEnsName = 0; // Auto Name of ensemble and kit on (1) or off (0)

    bool operator==(const EnsembleRecord&) const = default;
};

// The project's ensemble, as the project file stores it, and the working copy
// the project editor, the ensemble and drum kit editors and the wizard change.
// The project editor fills the working copy from the committed one when it
// opens (EditingEnsemble = CommittedEnsemble) and Apply copies it back.
inline EnsembleRecord CommittedEnsemble;
inline EnsembleRecord EditingEnsemble;

// The committed ensemble's fields under the names the forms use.
inline PartArray& Active = CommittedEnsemble.Active;
inline PartArray& Channel = CommittedEnsemble.Channel;
inline PartArray& Track = CommittedEnsemble.Track;
inline PartArray& Poly = CommittedEnsemble.Poly;
inline PartArray& Patch = CommittedEnsemble.Patch;
inline PartRangeArray& PartKeyMin = CommittedEnsemble.PartKeyMin;
inline PartRangeArray& PartKeyMax = CommittedEnsemble.PartKeyMax;
inline QString& DrumKit = CommittedEnsemble.DrumList;
inline QString& KitName = CommittedEnsemble.KitName;
inline Long& AutoEnsName = CommittedEnsemble.AutoEnsName;

// The editing ensemble's fields likewise.
inline PartArray& TempActive = EditingEnsemble.Active;
inline PartArray& TempChannel = EditingEnsemble.Channel;
inline PartArray& TempTrack = EditingEnsemble.Track;
inline PartArray& TempPoly = EditingEnsemble.Poly;
inline PartArray& TempPatch = EditingEnsemble.Patch;
inline PartRangeArray& TempPartKeyMin = EditingEnsemble.PartKeyMin;
inline PartRangeArray& TempPartKeyMax = EditingEnsemble.PartKeyMax;
inline QString& TempDrumKit = EditingEnsemble.DrumList;
inline QString& TempKitName = EditingEnsemble.KitName;
inline Long& TempAutoEnsName = EditingEnsemble.AutoEnsName;
inline QString TempMasterFile; // the working copy of MasterFile

// ---- Ensemble editor grid (rows 0..15 parts, 16 the master range) ---------
inline PartRangeArray GridKeyMin{};
inline PartRangeArray GridKeyMax{};

// ---- Score Builder ---------------------------------------------------------
inline QString NextMasterFile;
inline Long LastPatch = 0;
inline ChannelFlags MasterChannelUsed{};    // elements 1..16
inline ChannelLongs MasterChannelProgram{}; // elements 1..16, -1 none

// ---- Conversion hand-over --------------------------------------------------
inline QString SourceAudioFile;
inline QString DecodedWaveFile;
inline QString EngineMidiFile;
inline Long CurrentFileIndex = 0;
inline Long AudioReady = 0; // -1/0
inline Long AudioTracks = 0;
inline Long ResultsAction = 0; // 5 = build a score
inline Long DetectedKeyMin = 0;
inline Long DetectedKeyMax = 0;
inline Single DetectedReferencePitch = 0;

// ---- Flags -------------------------------------------------------------------
inline Flag ProjectChanged = 0;
inline Flag ShowingSplash = 0;
inline Flag AudioValid = 0;
inline Flag SettingsApplied = 0;
inline Flag WizardMode = 0;
inline Flag WizardClosing = 0;
inline Flag QuietMidi = 0;
inline Flag FromCD = 0;
inline Flag RecordingSaved = 0;
inline Flag EnsembleAccepted = 0;
inline Flag DrumKitFromEnsemble = 0;
inline QString RecordMode; // "-", "Y" or "N"

// ---- Devices -----------------------------------------------------------------
inline Long MidiOutHandle = 0;
inline Long MidiResult = 0;

// Gives every project setting, the committed ensemble, the file lists and the
// taps the values of a new project (the values a missing key gives when a
// project is read), with ProjectFile "". Touches nothing else.
void ResetProject();

// The committed ensemble of a new project: part 0 alone active, on channel 1
// with program 0 over the new project's master range 28..85.
EnsembleRecord NewProjectEnsemble();

} // namespace Global
