#include "core/ensemble_files.h"

#include "core/procedures.h"
#include "core/profile_reader.h"
#include "core/project_file.h"
#include "core/project_keys.h"
#include "platform/ini/ini_file.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <string>

namespace Ensembles {
namespace {

using Global::kParts;
using Global::PartField;
using Global::PartKey;

// The order in which an ensemble file is written, part by part.
constexpr PartField kFileOrder[] = {PartField::ChannelField, PartField::PolyField,   PartField::TrackField,
                                    PartField::PatchField,   PartField::ActiveField, PartField::KeyMinField,
                                    PartField::KeyMaxField};

constexpr Long kMaxPoly = 128;

// A stored value held to what a part can hold.
Long heldToRange(PartField field, Long value) {
    switch (field) {
    case PartField::ChannelField:
        return std::clamp<Long>(value, 0, 16);
    case PartField::PatchField:
    case PartField::KeyMinField:
    case PartField::KeyMaxField:
        return std::clamp<Long>(value, 0, 127);
    case PartField::PolyField:
        return std::clamp<Long>(value, 1, kMaxPoly);
    case PartField::ActiveField:
    case PartField::TrackField:
        break;
    }
    return value;
}

const Global::ProjectKey& keyRow(const char* key) {
    return *Global::FindProjectKey(key);
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

// The bytes of a file's text in the file's own encoding: a file written on
// Windows in the Western code page stays in it, so that its other lines and
// the values written now read back alike. Text that code page cannot hold, or
// whose bytes in it would pass for UTF-8, turns the whole file to UTF-8.
std::string inEncoding(const std::string& utf8Text, bool fileIsUtf8) {
    if (fileIsUtf8) return utf8Text;
    const QString text = QString::fromStdString(utf8Text);
    for (QChar c : text)
        if (c.unicode() > 0xFF) return utf8Text;
    const QByteArray latin1 = text.toLatin1();
    bool passesForUtf8 = false;
    Global::ProfileReader::decode(latin1, &passesForUtf8);
    const bool ascii = std::all_of(latin1.begin(), latin1.end(), [](char c) { return (c & 0x80) == 0; });
    if (passesForUtf8 && !ascii) return utf8Text;
    return latin1.toStdString();
}

// Loads the file at `path` (an empty document when there is none), lets
// `fill` set its keys and puts it in place with one rename, in the file's encoding.
bool updateFile(const QString& path, const std::function<void(nw::ini::IniFile&)>& fill, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (Global::ReadOnlyFile(path)) return fail(path + QStringLiteral(": the file is read-only."));
    std::string bytes; // none for a new file
    std::string why;
    if (QFileInfo::exists(path) && !nw::ini::readWholeFile(utf8(path), bytes, &why))
        return fail(QString::fromStdString(why));
    bool fileIsUtf8 = true;
    const QString text = Global::ProfileReader::decode(QByteArray::fromStdString(bytes), &fileIsUtf8);
    nw::ini::IniFile document = nw::ini::IniFile::parse(text.toStdString());
    fill(document);
    if (!nw::ini::writeFileAtomically(utf8(path), inEncoding(document.toText(), fileIsUtf8), &why))
        return fail(QString::fromStdString(why));
    return true;
}

} // namespace

QString NameOfFile(const QString& Path) {
    return Global::CleanName(Global::FileTitleOf(Path));
}

EnsembleFileResult ReadEnsembleFile(const QString& Path, EnsembleRecord& Into) {
    EnsembleFileResult result;
    auto in = Global::ProfileReader::load(Path, &result.missing, &result.error);
    if (!in) return result;

    EnsembleRecord e = Into;
    for (int n = 0; n < kParts; ++n)
        for (const PartKey& key : Global::PartKeys())
            Global::PartValue(e, key.field, n) =
                heldToRange(key.field, in->integer(key.section, key.keyFor(n), key.defaultFor(n)));
    e.DrumList = in->sectionText(keyRow("DrumKit"));
    e.KitName = in->sectionText(keyRow("KitName"));

    // Older ensembles put the drums on channel 16 and parts 9..14 on 10..15.
    if (e.Channel[15] != 10) {
        for (std::size_t n = 9; n <= 14; ++n)
            e.Channel[n] = static_cast<Long>(n) + 2;
        e.Channel[15] = 10;
        e.Poly[15] = 3;
        result.legacyLayout = true;
    }
    Into = e;
    result.read = true;
    return result;
}

bool WriteEnsembleFile(const QString& Path, const EnsembleRecord& Ensemble, QString* Error) {
    return updateFile(
        Path,
        [&](nw::ini::IniFile& file) {
            for (int n = 0; n < kParts; ++n)
                for (PartField field : kFileOrder) {
                    const PartKey& key = Global::PartKeyOf(field);
                    file.set(key.section, utf8(key.keyFor(n)),
                             std::to_string(Global::PartValue(Ensemble, field, n)));
                }
            const auto& drumKit = keyRow("DrumKit");
            const auto& kitName = keyRow("KitName");
            file.set(drumKit.section, drumKit.key, utf8(Global::CleanDrumList(Ensemble.DrumList)));
            file.set(kitName.section, kitName.key, utf8(Global::CleanName(Ensemble.KitName)));
        },
        Error);
}

DrumKitFileResult ReadDrumKitFile(const QString& Path, DrumKitFile& Into) {
    DrumKitFileResult result;
    auto in = Global::ProfileReader::load(Path, &result.missing, &result.error);
    if (!in) return result;

    const PartKey& poly = Global::PartKeyOf(PartField::PolyField);
    Into.DrumList = in->sectionText(keyRow("DrumKit"));
    Long drums = in->integer(poly.section, poly.stem, 0);
    // Kits of an older layout keep the drum polyphony as part 0's.
    if (drums == 0) drums = in->integer(poly.section, poly.keyFor(0), 4);
    Into.Poly = std::clamp<Long>(drums, 1, kMaxPoly);
    result.read = true;
    return result;
}

bool WriteDrumKitFile(const QString& Path, const DrumKitFile& Kit, QString* Error) {
    return updateFile(
        Path,
        [&](nw::ini::IniFile& file) {
            const auto& drumKit = keyRow("DrumKit");
            const PartKey& poly = Global::PartKeyOf(PartField::PolyField);
            file.set(drumKit.section, drumKit.key, utf8(Global::CleanDrumList(Kit.DrumList)));
            file.set(poly.section, poly.stem, std::to_string(Kit.Poly));
        },
        Error);
}

} // namespace Ensembles
