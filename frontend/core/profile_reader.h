// The keys of one of the program's INI files (project, ensemble, drum kit)
// read the way the program has always read them: integers from their own
// section by the INI layer (names compared without regard to case, the
// value's leading number, clamped to 32 bits, the default when missing);
// texts and reals of projects without regard to sections, from the first
// line (not a comment) whose first "=" follows the key (ProfileStringFromText),
// as projects have always been read; the texts of ensembles and drum kits
// from their own section only (sectionText).
#pragma once

#include "core/global_state.h"
#include "core/project_keys.h"
#include "platform/ini/ini_file.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace Global {

class ProfileReader {
  public:
    ProfileReader() = default; // a file without keys
    // File text: UTF-8, or the Western code page of files written on Windows.
    explicit ProfileReader(const QByteArray& bytes);

    // The text of a file's bytes: UTF-8 when they are valid UTF-8 (`*utf8`
    // set), otherwise the Western code page (Latin-1) of files written on Windows.
    static QString decode(const QByteArray& bytes, bool* utf8 = nullptr);

    // Reads the file `path`. A missing file reads as one without keys, with
    // `*missing` set; a file that exists but cannot be read (a folder, no
    // permission) gives nullopt and the reason in `*error`.
    static std::optional<ProfileReader> load(const QString& path, bool* missing, QString* error);

    Long integer(const char* section, const QString& key, Long missing) const;
    Long integer(const char* section, const char* key, Long missing) const;
    std::optional<QString> text(const QString& key) const;
    QString text(const QString& key, const QString& missing) const;
    QString text(const char* key, const QString& missing) const;
    Single real(const char* key, Single missing) const;
    // The text after the "=" of `key` within `section` (comments never count),
    // blanks kept; nullopt when the section or the key is missing.
    std::optional<QString> sectionText(const char* section, const char* key) const;
    // A text row of the key table read from its own section, with its default
    // and cleaned as its form says.
    QString sectionText(const ProjectKey& key) const;

    // A row of the key table in a project of format `format` (legacy names
    // below 3) with its default; text rows cleaned as their form says.
    Long integer(const ProjectKey& key, Long format = 3) const;
    QString text(const ProjectKey& key, Long format = 3) const;

  private:
    static QString cleaned(const ProjectKey& key, QString value);

    QString text_;
    nw::ini::IniFile ini_;
};

} // namespace Global
