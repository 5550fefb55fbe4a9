// The copy of a WAV file that the players (the SyncPlayer and the Project
// Editor's Play) play from, in the folder for temporary audio. There is one
// copy at a time: a second Play of the same file, unchanged since it was
// copied, plays the copy that is there; another file, or one changed since,
// replaces it, the old copy removed before the new one is written. The space
// is checked before copying, and every refusal says what is missing.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace Global {

// What identifies one state of a file: it is the same file with the same
// contents while these stay the same.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // last modification, in nanoseconds of the epoch
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const QString& path);

// What a Play of `source` needs before it can play from `copy`.
struct PlayCopyPlan {
    bool reuse = false;     // the copy there is of this very file, unchanged
    std::int64_t bytes = 0; // to copy, when not reused
    QString problem;        // a sentence: why no copy can be made; empty when one can
};

// Decides without touching a file. `copy` empty means the folder for
// temporary audio was refused (AudioDirError says why).
PlayCopyPlan PlanPlayCopy(const QString& source, const QString& copy);

// Makes the copy the plan asks for: removes the old copy, checks the space
// the folder has left, copies, and remembers what it copied. Runs on any
// thread; `progress` hears the share done, 0 to 1. False with a sentence in
// `problem` (the copy begun is removed).
bool MakePlayCopy(const QString& source, const QString& copy, const PlayCopyPlan& plan,
                  const std::function<void(double)>& progress, QString& problem);

// Forgets the copy made (tests; the folder's files removed meanwhile).
void ForgetPlayCopy();

// "12.3 MB": a size for a message, in decimal units with one decimal (never
// "1000.0" of a unit), as file managers show sizes.
QString SizeText(std::uint64_t bytes);

// A failure text of the audio output as a sentence: a capital first, a full
// stop at the end.
QString AsSentence(const QString& text);

// The failure that ended playing a file, remembered so that a later Play of
// the same file, unchanged since, which again ends where the file ends, says
// why again.
class PlayFailureMemory {
  public:
    void Remember(const QString& played, const QString& failure);
    // The failure to say again at a later end of `played`; empty when the
    // file has changed since (or nothing failed).
    QString Again(const QString& played) const;
    void Forget();

  private:
    QString played_;
    FileStamp stamp_;
    QString failure_;
};

} // namespace Global
