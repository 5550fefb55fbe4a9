// The players' copy of a WAV file: when a Play reuses the copy there and when
// it makes a new one, what a refusal says, and the failure said again.
#include "core/global_state.h"
#include "core/player_copy.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <sys/stat.h>
#include <utility>
#include <utime.h>
#include <vector>

using namespace Global;
using coretest::readFile;
using coretest::TestFolder;
using coretest::writeFile;

namespace {

// Sets a file's modification time, keeping its bytes.
void Touch(const QString& path, time_t when) {
    // One value fills both fields, so the access time moves together with the modification time.
    const utimbuf times{when, when};
    utime(QFile::encodeName(path).constData(), &times);
}

TEST(PlayCopy, IsReusedOnlyWhileTheFileAndTheCopyAreUnchanged) {
    TestFolder folder;
    const QString song = folder.file(QStringLiteral("song.wav"));
    const QString other = folder.file(QStringLiteral("other.wav"));
    const QString copy = folder.file(QStringLiteral("~temp.wav"));
    writeFile(song, QByteArray(5000, 'a'));
    writeFile(other, QByteArray(3000, 'b'));
    // PlanPlayCopy is given two names and no memory object, so what it knows of the last copy is
    // kept outside the call. Dropping it here keeps a copy made by an earlier test from counting
    // in the first step.
    ForgetPlayCopy();

    struct Step {
        const char* what;
        std::function<void()> before;
        QString source;
        bool reuse;
    };
    // The steps are one story and their order matters: each starts from the copy the one before
    // left. The rewritten copy has 5000 bytes like the song, so a check of sizes alone would
    // wrongly reuse it. "The first file again" expects a new copy because other.wav has taken the
    // place of song.wav; one copy is remembered, not one for each source.
    const std::vector<Step> steps = {
        {"first Play", [] {}, song, false},
        {"second Play, nothing changed", [] {}, song, true},
        {"the file's time changed, its bytes not", [&] { Touch(song, 1000000); }, song, false},
        {"after the new copy", [] {}, song, true},
        {"the copy rewritten by another writer", [&] { writeFile(copy, QByteArray(5000, 'd')); }, song,
         false},
        {"the copy removed", [&] { QFile::remove(copy); }, song, false},
        {"another file", [] {}, other, false},
        {"the first file again", [] {}, song, false},
        {"the file played is the copy itself", [] {}, copy, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        // The plan is made after the step's change and handed on to MakePlayCopy, which is called
        // for a reuse too and has to succeed then as well.
        const PlayCopyPlan plan = PlanPlayCopy(step.source, copy);
        EXPECT_TRUE(plan.problem.isEmpty()) << plan.problem.toStdString();
        EXPECT_EQ(plan.reuse, step.reuse);
        std::vector<double> shares;
        QString problem;
        ASSERT_TRUE(MakePlayCopy(
            step.source, copy, plan, [&](double share) { shares.push_back(share); }, problem))
            << problem.toStdString();
        // Comparing bytes after each step catches a reuse that was planned for the wrong content.
        // In the last step source and copy are one file, so this only shows it can still be read.
        EXPECT_EQ(readFile(copy), readFile(step.source));
        // Progress is demanded of a new copy only, and its last report has to be the full share,
        // 1.0. Whether a reuse reports anything is left open.
        if (!step.reuse) {
            ASSERT_FALSE(shares.empty());
            EXPECT_DOUBLE_EQ(shares.back(), 1.0);
        }
    }
    ForgetPlayCopy();
}

TEST(PlayCopy, ARefusalSaysWhatIsMissing) {
    TestFolder folder;
    const QString song = folder.file(QStringLiteral("song.wav"));
    writeFile(song, QByteArray(100, 'a'));
    // The text is set without a full stop and expected back with one. The empty copy name in the
    // call below stands for a temporary folder that could not be had.
    AudioDirError =
        QStringLiteral("The temporary folder /nowhere/notewrighter-0/ cannot be used: No such file or "
                       "directory");
    EXPECT_EQ(PlanPlayCopy(song, QString()).problem,
              QStringLiteral("The temporary folder /nowhere/notewrighter-0/ cannot be used: No such file or "
                             "directory."));
    // AudioDirError is a global, so it is emptied before the second half, which must fail for its
    // own reason.
    AudioDirError.clear();

    // A copy into a folder that is gone: the system's reason, nothing left behind.
    const QString copy = folder.file(QStringLiteral("gone/~temp.wav"));
    // Planning finds no problem although the folder is missing; the failure comes only when the
    // copy is made.
    const PlayCopyPlan plan = PlanPlayCopy(song, copy);
    ASSERT_TRUE(plan.problem.isEmpty());
    QString problem;
    EXPECT_FALSE(MakePlayCopy(song, copy, plan, {}, problem));
    EXPECT_TRUE(problem.startsWith(QStringLiteral("The ")) && problem.endsWith(QLatin1Char('.')))
        << problem.toStdString();
    EXPECT_FALSE(QFile::exists(copy));
}

// 999949 bytes are 999.949 KB and round to 999.9, but 999950 would round to 1000.0 KB and so move
// up to 1.0 MB. TB is the largest unit, which is why 2000.0 TB stays as it is.
TEST(PlayCopy, SizesAndSentences) {
    // Decimal units, one decimal, never "1000.0" of a unit.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "1.0 KB"},
        {16384, "16.4 KB"},
        {999949, "999.9 KB"},
        {999950, "1.0 MB"},
        {1048576, "1.0 MB"},
        {635048236, "635.0 MB"},
        {5000000000ull, "5.0 GB"},
        {2000000000000000ull, "2000.0 TB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(SizeText(bytes), QString::fromLatin1(text)) << bytes;
    struct Text {
        const char* raw;
        const char* sentence;
    };
    // Blanks at both ends go, the first letter becomes a capital, and a full stop is added only
    // where none stands. An empty text stays empty instead of turning into a lone full stop.
    for (const Text t :
         {Text{"the recording cannot be read to its end", "The recording cannot be read to its end."},
          Text{"The file has become shorter.", "The file has become shorter."},
          Text{"  there is not enough memory ", "There is not enough memory."}, Text{"", ""}})
        EXPECT_EQ(AsSentence(QString::fromLatin1(t.raw)), QString::fromLatin1(t.sentence)) << t.raw;
}

TEST(PlayCopy, AFailureIsSaidAgainOnlyWhileTheFileIsUnchanged) {
    TestFolder folder;
    const QString played = folder.file(QStringLiteral("~temp.wav"));
    writeFile(played, QByteArray(1000, 'a'));
    PlayFailureMemory memory;
    EXPECT_TRUE(memory.Again(played).isEmpty());
    memory.Remember(played, QStringLiteral("Cut."));
    EXPECT_EQ(memory.Again(played), QStringLiteral("Cut."));
    EXPECT_TRUE(memory.Again(folder.file(QStringLiteral("other.wav"))).isEmpty());
    // The new content also differs in length, so the change shows even when both writes fall
    // within the same tick of the file clock.
    writeFile(played, QByteArray(2000, 'b'));
    EXPECT_TRUE(memory.Again(played).isEmpty());
}

} // namespace
