// One file under several names: links to folders, "." and "..", a relative
// name, a link that leads to a file not made yet, and files inside a folder;
// names deeper than any folder tree, links without end, and many names
// compared at once.
#include "core/file_identity.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <unistd.h>
#include <vector>

using Global::FileIdentitySet;
using Global::IsInsideFolder;
using Global::IsNameTooLong;
using Global::IsSameFile;
using Global::LongestFileName;

namespace {

struct SameCase {
    QString a, b;
    bool same;
};

class FileIdentity : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = folder_.path();
        ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("sub/deeper")));
        ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("other")));
        Link(QStringLiteral("."), QStringLiteral("here"));
        Link(QStringLiteral(".."), QStringLiteral("sub/up"));
        Link(root_ + QStringLiteral("sub"), QStringLiteral("to-sub"));
        Link(QStringLiteral("made-later.mid"), QStringLiteral("ahead.mid"));
        Touch(QStringLiteral("there.mid"));
        ASSERT_EQ(::link(QFile::encodeName(root_ + QStringLiteral("there.mid")).constData(),
                         QFile::encodeName(root_ + QStringLiteral("other/hard.mid")).constData()),
                  0);
        previous_ = QDir::currentPath();
        QDir::setCurrent(root_ + QStringLiteral("sub"));
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    void Link(const QString& target, const QString& name) {
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root_ + name).constData()), 0);
    }
    void Touch(const QString& name) {
        QFile file(root_ + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString At(const char* name) const { return root_ + QString::fromLatin1(name); }

    coretest::TestFolder folder_;
    QString root_;
    QString previous_;
};

// Pairs of names, and whether they name one file.
std::vector<SameCase> SameFileCases(const std::function<QString(const char*)>& At) {
    return {
        // Nothing exists yet at these names.
        {At("x.mid"), At("x.mid"), true},
        {At("x.mid"), At("./x.mid"), true},
        {At("x.mid"), At("here/x.mid"), true},
        {At("x.mid"), At("sub/up/x.mid"), true},
        {At("x.mid"), At("sub/../x.mid"), true},
        {At("sub/x.mid"), At("to-sub/x.mid"), true},
        {At("sub/x.mid"), QStringLiteral("x.mid"), true}, // relative to the current folder
        {At("sub/x.mid"), QStringLiteral("./deeper/../x.mid"), true},
        {At("made-later.mid"), At("ahead.mid"), true}, // writing the link makes its target
        {At("to-sub/up/x.mid"), At("x.mid"), true},    // ".." of the folder the link leads to
        {At("nowhere/x.mid"), At("nowhere/./x.mid"), true},
        {At("x.mid"), At("y.mid"), false},
        {At("x.mid"), At("sub/x.mid"), false},
        {At("x.mid"), At("X.mid"), false},
        {At("x.mid"), QString(), false},
        // Existing files.
        {At("there.mid"), At("here/there.mid"), true},
        {At("there.mid"), At("other/hard.mid"), true},
        {At("there.mid"), At("x.mid"), false},
    };
}

TEST_F(FileIdentity, OneFileIsKnownUnderEveryName) {
    for (const SameCase& c : SameFileCases([this](const char* name) { return At(name); })) {
        SCOPED_TRACE((c.a + QStringLiteral(" / ") + c.b).toStdString());
        EXPECT_EQ(IsSameFile(c.a, c.b), c.same);
        EXPECT_EQ(IsSameFile(c.b, c.a), c.same);
    }
}

TEST_F(FileIdentity, AFileInsideAFolderIsFoundThroughLinksToEither) {
    EXPECT_TRUE(IsInsideFolder(At("sub/x.mid"), At("sub/")));
    EXPECT_TRUE(IsInsideFolder(At("sub/deeper/x.mid"), At("sub")));
    EXPECT_TRUE(IsInsideFolder(At("to-sub/x.mid"), At("sub/")));
    EXPECT_TRUE(IsInsideFolder(At("sub/x.mid"), At("to-sub/")));
    EXPECT_TRUE(IsInsideFolder(At("here/sub/~temp.tt"), At("sub/")));
    EXPECT_FALSE(IsInsideFolder(At("sub/up/x.mid"), At("sub/")));
    EXPECT_FALSE(IsInsideFolder(At("sub-x.mid"), At("sub")));
    EXPECT_FALSE(IsInsideFolder(At("sub"), At("sub/")));
    EXPECT_FALSE(IsInsideFolder(At("x.mid"), QString()));
}

// Many names resolved once each and counted by file give the answers of
// comparing every pair of them.
TEST_F(FileIdentity, ASetOfNamesCountsTheNamesOfEachFileAsPairsWould) {
    const std::vector<SameCase> cases = SameFileCases([this](const char* name) { return At(name); });
    QStringList names;
    for (const SameCase& c : cases)
        names << c.a << c.b;
    FileIdentitySet set;
    for (const QString& name : names)
        set.Add(Global::FileIdentity(name));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        int pairs = 0;
        for (const QString& other : names)
            pairs += IsSameFile(name, other) ? 1 : 0;
        EXPECT_EQ(set.CountSame(Global::FileIdentity(name)), pairs);
    }
}

// A name deeper than any folder tree is walked part by part without
// recursion, in time that grows with its length; a link that leads back to
// itself, or more links than the system follows, is said to be so.
TEST_F(FileIdentity, ADeepNameIsWalkedAndEndlessLinksAreToldApart) {
    Link(QStringLiteral("loop-b"), QStringLiteral("loop-a"));
    Link(QStringLiteral("loop-a"), QStringLiteral("loop-b"));
    const QString deep = QStringLiteral("x/").repeated(20000) + QStringLiteral("m.mid");
    struct Case {
        const char* what;
        QString name;
        QString location;
        bool tooManyLinks;
    };
    const Case cases[] = {
        {"40,000 characters of folders not there", root_ + deep, root_ + deep, false},
        {"the same, relative to the current folder", deep, root_ + QStringLiteral("sub/") + deep, false},
        {"down and up again, 4,000 times",
         root_ + QStringLiteral("sub/x/../../").repeated(4000) + QStringLiteral("m.mid"),
         root_ + QStringLiteral("m.mid"), false},
        {"39 links to the folder itself",
         root_ + QStringLiteral("here/").repeated(39) + QStringLiteral("m.mid"),
         root_ + QStringLiteral("m.mid"), false},
        {"a link that leads back to itself", At("loop-a"), QString(), true},
        {"more links than the system follows",
         root_ + QStringLiteral("here/").repeated(41) + QStringLiteral("m.mid"), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Global::FileIdentity file(c.name);
        if (!c.location.isEmpty()) {
            EXPECT_EQ(file.Location(), c.location);
        }
        EXPECT_EQ(file.TooManyLinks(), c.tooManyLinks);
        EXPECT_FALSE(file.Exists());
        EXPECT_TRUE(IsSameFile(c.name, c.name));
    }
    EXPECT_FALSE(IsNameTooLong(root_ + QStringLiteral("m.mid")));
    EXPECT_TRUE(IsNameTooLong(root_ + deep));
    EXPECT_TRUE(IsNameTooLong(QString(LongestFileName() + 1, QLatin1Char('x'))));
    EXPECT_FALSE(IsNameTooLong(QString(LongestFileName(), QLatin1Char('x'))));
}

} // namespace
