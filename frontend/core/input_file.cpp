/*
 * Both functions hand the platform's input layer a path in the system's file name encoding and
 * translate the Problem it reports, keeping a file that does not exist apart from one that cannot
 * be read.
 */
#include "core/input_file.h"

#include "platform/input/input_file.h"

#include <QFile>
#include <unistd.h>

namespace Global {

InputRead ReadInputFile(const QString& path, QByteArray& bytes, QString* why) {
    bytes.clear();
    std::vector<std::uint8_t> data;
    const nw::input::Problem problem = nw::input::read_regular(QFile::encodeName(path).toStdString(), data);
    // Returns before `*why` is written, so for a missing file the caller's text stays as it was.
    if (problem.failure == nw::input::Failure::missing) return InputRead::Missing;
    if (problem) {
        if (why) *why = QString::fromStdString(problem.describe());
        return InputRead::Failed;
    }
    bytes = QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    return InputRead::Read;
}

QString InputFileProblem(const QString& path) {
    if (path.isEmpty()) return {};
    nw::input::Problem problem;
    const int fd = nw::input::open_regular(QFile::encodeName(path).toStdString(), &problem);
    // Only the outcome of the open matters here, so the descriptor is closed at once.
    if (fd >= 0) ::close(fd);
    if (problem.failure == nw::input::Failure::missing) return {};
    return QString::fromStdString(problem.describe());
}

} // namespace Global
