// The front end's input files (projects, tap files, ensembles, drum kits,
// master files) read through the platform's input layer: regular files only,
// and never an open that waits for a FIFO's writer.
#pragma once

#include <QByteArray>
#include <QString>

namespace Global {

enum class InputRead { Read, Missing, Failed };

// Reads the whole file at `path` into `bytes`.  On Failed, `*why` says why
// in words that follow "cannot be read: " (e.g. "it is not a regular file (a FIFO).").
InputRead ReadInputFile(const QString& path, QByteArray& bytes, QString* why = nullptr);

// Why `path` cannot be read as an input file when something stands there
// that is not a readable regular file; "" for a regular file or nothing.
QString InputFileProblem(const QString& path);

} // namespace Global
