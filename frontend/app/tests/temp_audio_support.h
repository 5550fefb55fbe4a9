// For the tests of where temporary audio goes: a recording of instrument-like
// tones, and a folder far smaller than it, a tmpfs mounted in a mount
// namespace of the calling thread's own, so that nothing outside the test
// sees it. The programs this thread starts (the front end, its decoder)
// inherit the namespace.
#pragma once

#include "test_mounts.h"

#include "wav_writer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <vector>

namespace apptest {

// A recording of decaying harmonic tones, `seconds` long.
inline nw::testsupport::Signal InstrumentRecording(double seconds, int rate) {
    std::vector<nw::testsupport::Signal> tones;
    for (int key : {57, 60, 64, 62, 65, 69, 67, 72})
        tones.push_back(nw::testsupport::instrument_tone({key}, 0.5, 0.01, rate));
    const auto length = static_cast<std::size_t>(seconds * rate);
    nw::testsupport::Signal signal;
    signal.reserve(length + tones[0].size());
    for (std::size_t i = 0; signal.size() < length; ++i)
        signal.insert(signal.end(), tones[i % tones.size()].begin(), tones[i % tones.size()].end());
    signal.resize(length);
    return signal;
}

// Mounts a tmpfs of `bytes` at `folder` (made when missing), mode 0700.
// Returns "" or why it cannot be done (no privilege for mounts).
inline QString MountSmallFolder(const QString& folder, qint64 bytes) {
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (!nw::testing::MountPrivateTmpfs(QFile::encodeName(folder).constData(), options.constData()))
        return QStringLiteral("no tmpfs can be mounted: ") + QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

// Unmounts what MountSmallFolder mounted at `folder`.
inline void UnmountSmallFolder(const QString& folder) {
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

} // namespace apptest
