/*
 * Answers lookups in one INI text from two forms built from the same bytes: the constructor parses
 * them into ini_, which serves the integers, and decodes them into text_, which serves the texts
 * and reals. Loading hands a file's bytes to that constructor, or gives a reader without keys when
 * there is no file. Lookups by table row pick section, key name and default for the project
 * format, then end in the plain lookups.
 */
#include "core/profile_reader.h"

#include "core/input_file.h"
#include "core/procedures.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace Global {

ProfileReader::ProfileReader(const QByteArray& bytes) : ini_(nw::ini::IniFile::parse(bytes.toStdString())) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    text_ = decoder.decode(bytes);
    if (decoder.hasError()) text_ = QString::fromLatin1(bytes);
}

std::optional<ProfileReader> ProfileReader::load(const QString& path, bool* missing, QString* error) {
    if (missing) *missing = false;
    QFileInfo info(path);
    // A link whose target is gone also fails exists(), so isSymLink() keeps it from counting as
    // missing and sends it on to ReadInputFile.
    if (!info.exists() && !info.isSymLink()) {
        if (missing) *missing = true;
        return ProfileReader();
    }
    QByteArray bytes;
    QString why;
    if (info.isDir() || ReadInputFile(path, bytes, &why) != InputRead::Read) {
        if (error) *error = info.isDir() ? QStringLiteral("it is a folder.") : why;
        return std::nullopt;
    }
    return ProfileReader(bytes);
}

Long ProfileReader::integer(const char* section, const QString& key, Long missing) const {
    return ini_.integer(section, key.toStdString(), missing);
}

Long ProfileReader::integer(const char* section, const char* key, Long missing) const {
    return ini_.integer(section, key, missing);
}

std::optional<QString> ProfileReader::text(const QString& key) const {
    const QString none = QStringLiteral("\n"); // a value never holds a line break
    QString value = ProfileStringFromText(text_, key, none);
    if (value == none) return std::nullopt;
    return value;
}

QString ProfileReader::text(const QString& key, const QString& missing) const {
    return text(key).value_or(missing);
}

QString ProfileReader::text(const char* key, const QString& missing) const {
    return text(QString::fromLatin1(key), missing);
}

Single ProfileReader::real(const char* key, Single missing) const {
    auto value = text(QString::fromLatin1(key));
    // The default stands in only for a missing key; a value that is present goes to ReadReal
    // whatever it holds.
    return value ? static_cast<Single>(ReadReal(*value)) : missing;
}

Long ProfileReader::integer(const ProjectKey& key, Long format) const {
    // The file is not consulted here: Filter in a format 2 project is 0 whatever the file says,
    // while format 3 falls back to -1.
    if (format < 3 && key.legacyAbsent) return static_cast<Long>(key.legacyNumber);
    return integer(key.sectionIn(format), key.keyIn(format), static_cast<Long>(key.number));
}

QString ProfileReader::text(const ProjectKey& key, Long format) const {
    QString value = text(key.keyIn(format), QString::fromLatin1(key.defaultText));
    if (key.form == KeyForm::Name) return CleanName(value);
    if (key.form == KeyForm::DrumList) return CleanDrumList(value);
    return value;
}

} // namespace Global
