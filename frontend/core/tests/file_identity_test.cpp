// One file under several names: links to folders, "." and "..", a relative
// name, a link that leads to a file not made yet, and files inside a folder.
#include "core/file_identity.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <unistd.h>

using namespace Global;

namespace {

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

TEST_F(FileIdentity, OneFileIsKnownUnderEveryName) {
    struct Case {
        QString a, b;
        bool same;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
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

} // namespace
