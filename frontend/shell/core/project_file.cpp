/*
 * Reports failure for saving, opening and reading taps without touching a file, and passes stored
 * values and paths back unchanged. On Failed, frmMain::OpenProfile leaves its window as it was.
 */
#include "shell/core/project_file.h"

namespace Global {

bool SaveProfile(bool) { return false; }
QString ProjectText(bool) { return {}; }
OpenResult OpenProfile(const QString&) { return OpenResult::Failed; }
QString CheckSamplesPath(const QString& FileName) { return FileName; }
Long ChordResRule(Long StoredChordRes, Long) { return StoredChordRes; }
Long GainRule(Long StoredGain) { return StoredGain; }
QString TapFilePathFor(const QString& ProjectPath) { return ProjectPath; }
bool ReadTapFile(const QString&, QByteArray&) { return false; }

} // namespace Global
