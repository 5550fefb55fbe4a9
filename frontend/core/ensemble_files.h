// Ensemble files (".ens", and ".npm" of older versions, read alike) and drum
// kit files (".ndk"), read and written through the INI layer with the
// project's per-part keys (core/project_keys.h).
//
// An ensemble file holds, for each part n = 0..15, Channel<n>, Track<n> and
// Patch<n> in [midi], Poly<n>, KeyMin<n> and KeyMax<n> in [pitch] and
// Active<n> in [other], then DrumKit and KitName in [midi]. A drum kit file
// holds DrumKit in [midi] and the drum polyphony Poly in [pitch] (Poly0 in
// kits of an older layout). The name of an ensemble or kit is its file's
// title. These files are shared between users, so everything read from them
// is held to what the program can use: values into their ranges, names
// cleaned (CleanName), drum lists rebuilt from their notes (CleanDrumList).
#pragma once

#include "core/global_state.h"

#include <QString>

namespace Ensembles {

using Global::EnsembleRecord;
using Global::Long;

// The name of the ensemble or kit stored at `Path`: the file's title, cleaned.
QString NameOfFile(const QString& Path);

// ---- Ensemble files ----------------------------------------------------------------

struct EnsembleFileResult {
    bool read = false;         // false: the file exists but cannot be read (`error` says why)
    bool missing = false;      // no such file: every key took its default
    bool legacyLayout = false; // part 15 was not on channel 10: the legacy fix-up was applied
    QString error;
};

// Reads the ensemble file `Path` into the parts, DrumList and KitName of
// `Into`, which keeps its AutoEnsName and the scratch element 16 of its
// ranges. Missing keys take the defaults of an ensemble file (all parts
// inactive, channel n + 1, left, program 0, polyphony 10, range 21..108,
// "35,38,42,47,57,", "Basic Kit"). Values are held to channel 0..16, program
// 0..127, polyphony 1..128 and notes 0..127; Active and Track stay as read.
// Then the legacy fix-up: when part 15 is not on channel 10, parts 9..14 go
// to channels 11..16 and part 15 to channel 10 with polyphony 3. A file that
// cannot be read leaves `Into` as it was.
EnsembleFileResult ReadEnsembleFile(const QString& Path, EnsembleRecord& Into);

// Writes the parts, DrumList and KitName of `Ensemble` into the ensemble
// file `Path`: an existing file keeps the keys it holds that are not written
// here, where they stand, and a new one gets [midi], [pitch] and [other] in
// that order. The file is replaced in one rename, so a failure (false, with
// the reason in `*Error`) leaves the old file whole. A read-only file is not
// replaced, nor a name that is no regular file (a folder, a FIFO, links that
// lead round in a loop), which is refused before anything is read from it.
bool WriteEnsembleFile(const QString& Path, const EnsembleRecord& Ensemble, QString* Error = nullptr);

// ---- Drum kit files ----------------------------------------------------------------

struct DrumKitFile {
    QString DrumList = QStringLiteral("35,38,42,47,57,");
    Long Poly = 4; // the drum polyphony, 1..128
};

struct DrumKitFileResult {
    bool read = false; // false: the file exists but cannot be read (`error` says why)
    bool missing = false;
    QString error;
};

// Reads the drum kit file `Path`: DrumKit (any section), then Poly of
// [pitch], or when that is 0 or missing Poly0 of [pitch] (4 when missing),
// held to 1..128. An ensemble file read as a kit gives its drum list and part
// 0's polyphony. A file that cannot be read leaves `Into` as it was.
DrumKitFileResult ReadDrumKitFile(const QString& Path, DrumKitFile& Into);

// Writes DrumKit and Poly into the drum kit file `Path` as WriteEnsembleFile
// writes an ensemble.
bool WriteDrumKitFile(const QString& Path, const DrumKitFile& Kit, QString* Error = nullptr);

} // namespace Ensembles
