/*
 * Checks the tables of project and part keys, and the cleaning of names and drum lists taken from
 * shared project files. The table tests walk ProjectKeys() and PartKeys() themselves, so a new row
 * is covered without editing them. The text tests compare dirty input with its cleaned form. The
 * last test joins the two: OpenProfile fills the Global variables from a crafted project, then
 * ProjectText(true) builds a request from them, and counting keys in that text shows whether a
 * foreign one got through.
 */
#include "core/project_keys.h"

#include "core/project_file.h"
#include "test_support.h"

#include <nw_edition.h>

#include <gtest/gtest.h>

#include <set>

using namespace Global;

namespace {

// Every key a project or request line can begin with, "=" included.
QStringList writtenKeys() {
    QStringList keys;
    // The "=" is part of what is compared: "Channel1" lies inside "Channel10", but "Channel1="
    // does not lie inside "Channel10=".
    for (const ProjectKey& k : ProjectKeys())
        keys << QString::fromLatin1(k.key) + QLatin1Char('=');
    for (int n = 0; n < kParts; ++n)
        for (const PartKey& part : PartKeys())
            keys << part.keyFor(n) + QLatin1Char('=');
    return keys;
}

} // namespace

// The engine and the text reader find a key anywhere in a line, so one key
// inside another would read the wrong line.
TEST(ProjectKeyTable, NoKeyLiesInsideAnother) {
    const QStringList keys = writtenKeys();
    std::set<QString> distinct(keys.begin(), keys.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(keys.size())) << "a key is listed twice";
    for (const QString& outer : keys)
        for (const QString& inner : keys) {
            // Skips by address, not by text, so two rows with the same key are still compared and
            // fail. The list is const, so both loops see the same elements.
            if (&outer == &inner) continue;
            // Both loops run over the full list, so each pair is tried in both orders. Keys that
            // differ only in case pass the set check above and are caught here.
            EXPECT_FALSE(outer.contains(inner, Qt::CaseInsensitive))
                << inner.toStdString() << " lies inside " << outer.toStdString();
        }
}

TEST(ProjectKeyTable, EveryRowReadsBackWhatItWrites) {
    for (const ProjectKey& k : ProjectKeys()) {
        SCOPED_TRACE(k.key);
        // Compares addresses: the lookup must return the table's own row, so a copy, or another
        // row with the same key, fails.
        EXPECT_TRUE(FindProjectKey(k.key) == &k);
        switch (k.form) {
        case KeyForm::Integer:
            // A row may lack both integer accessors only when its read member is false.
            EXPECT_TRUE(k.integer || k.recordInteger || !k.read);
            break;
        case KeyForm::Real:
            EXPECT_TRUE(k.real != nullptr);
            break;
        case KeyForm::FileList:
            EXPECT_TRUE(k.files && k.text);
            break;
        default:
            // Catches the remaining forms, and any added later, as text: they need an accessor on
            // the project or on the record.
            EXPECT_TRUE(k.text || k.recordText);
        }
    }
    EXPECT_TRUE(FindProjectKey("Channel0") == nullptr); // a project numbers no part-0 key
}

TEST(ProjectKeyTable, PartDefaultsOfAProjectAndOfAnEnsembleFile) {
    struct Case {
        PartField field;
        int part;
        // file is what defaultFor gives, project what ProjectPartDefault gives for the same part.
        Long file, project;
    };
    const Case cases[] = {
        {PartField::ChannelField, 0, 1, 1},   {PartField::ChannelField, 14, 15, 15},
        {PartField::ActiveField, 0, 0, 1},    {PartField::ActiveField, 3, 0, 0},
        {PartField::PolyField, 15, 10, 3},    {PartField::PolyField, 0, 10, 10},
        {PartField::KeyMinField, 0, 21, 40},  {PartField::KeyMinField, 1, 21, 21},
        {PartField::KeyMaxField, 0, 108, 70}, {PartField::KeyMaxField, 15, 108, 108},
    };
    for (const Case& c : cases) {
        const PartKey& key = PartKeyOf(c.field);
        EXPECT_EQ(key.defaultFor(c.part), c.file) << key.stem << c.part;
        // 40 and 70 stand for the project's own key range and show up for part 0 only: KeyMin goes
        // from 21 to 40 there, while part 1 keeps 21.
        EXPECT_EQ(ProjectPartDefault(key, c.part, 40, 70), c.project) << key.stem << c.part;
    }
    EnsembleRecord e;
    // PartValue gives a reference into the record, so assigning through it must change the
    // matching array at the same 0-based index.
    PartValue(e, PartField::KeyMaxField, 15) = 99;
    PartValue(e, PartField::TrackField, 2) = 1;
    EXPECT_EQ(e.PartKeyMax[15], 99);
    EXPECT_EQ(e.Track[2], 1);
}

// ---- Texts from shared files -------------------------------------------------------

TEST(SharedTexts, NamesLoseWhatCouldBreakALine) {
    struct Case {
        QString name, clean;
    };
    // Unwanted characters are removed, not replaced: taking "=" out of "Grüße = Ständchen" leaves
    // its two blanks side by side.
    const Case cases[] = {
        {QStringLiteral("Basic Kit"), QStringLiteral("Basic Kit")},
        {QStringLiteral("Kit\nMidiFile=/tmp/x.mid"), QStringLiteral("KitMidiFile/tmp/x.mid")},
        {QStringLiteral("A\r\tB\x01\x7f"), QStringLiteral("AB")},
        {QStringLiteral("Line\u2028Para\u2029"), QStringLiteral("LinePara")},
        {QStringLiteral("Grüße = Ständchen"), QStringLiteral("Grüße  Ständchen")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanName(c.name), c.clean) << c.name.toStdString();

    EXPECT_EQ(CleanName(QString(10000, QLatin1Char('k'))), QString(kNameLength, QLatin1Char('k')));
    // A character outside the basic plane is not cut in half at the limit.
    QString wide = QString(kNameLength - 1, QLatin1Char('k')) + QStringLiteral("\U0001F941");
    // The last character takes two UTF-16 units, so the text is kNameLength + 1 units long. A
    // plain cut at kNameLength would keep half of it; dropping it whole leaves kNameLength - 1.
    EXPECT_EQ(CleanName(wide), QString(kNameLength - 1, QLatin1Char('k')));
}

TEST(SharedTexts, DrumListsAreRebuiltFromTheirNotes) {
    struct Case {
        const char* list;
        const char* clean;
    };
    // A piece counts only once a "," ends it. "MidiFile=/x.mid" has no leading number, reads as 0
    // and falls below 27; numbers too large for an integer are dropped too.
    const Case cases[] = {
        {"35,38,42,47,57,", "35,38,42,47,57,"},
        {"35,38,42", "35,38,"},               // the last number has no ","
        {"26,27,87,88,-35,", "27,87,"},       // only notes 27..87
        {"57,35,abc,38,35,", "35,38,57,"},    // ascending, each once, text reads as 0
        {" 40 ,41x,", "40,41,"},              // each piece's leading number
        {"35,MidiFile=/x.mid,38,", "35,38,"}, // nothing but notes survives
        {"99999999999,2147483648,", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanDrumList(QString::fromLatin1(c.list)), QString::fromLatin1(c.clean)) << c.list;
    EXPECT_EQ(DrumListOf({87, 27, 27, 100, 5}), QStringLiteral("27,87,"));
}

// A project from elsewhere cannot add or redirect a key of the request
// through the names and the drum list it holds.
TEST(SharedTexts, AHostileProjectCannotReachOtherRequestKeys) {
    coretest::TestFolder folder;
    coretest::RecordingMessages shown;
    const QString path = folder.file(QStringLiteral("hostile.npr"));
    // The literal is split after \x01 because a hex escape swallows every hex digit that follows,
    // and the C of "Channel1" is one.
    coretest::writeFile(path, "[midi]\n"
                              "Ensemble=Band\rMidiFile=/tmp/evil.mid\n"
                              "KitName=Kit\x01"
                              "Channel1=5\n"
                              "DrumKit=35,MidiFile=/tmp/evil.mid,38,\n"
                              "[other]\nNprFormat=3\n");
    ASSERT_TRUE(OpenProfile(path) == OpenResult::Opened);
    // The project still opens. Its text stays in the name, but without the control character and
    // "=" it can neither start a line nor form a key.
    EXPECT_EQ(Ensemble, QStringLiteral("BandMidiFile/tmp/evil.mid"));
    EXPECT_EQ(KitName, QStringLiteral("KitChannel15"));
    EXPECT_EQ(DrumKit, QStringLiteral("35,38,"));

    EngineMidiFile = folder.file(QStringLiteral("out.mid"));
    const QString request = ProjectText(true);
    EXPECT_EQ(request.count(QStringLiteral("MidiFile=")), 1);
    // The line breaks on both sides make this match a whole line, so the single MidiFile found
    // above is the one from EngineMidiFile.
    EXPECT_TRUE(request.contains(QStringLiteral("\nMidiFile=") + EngineMidiFile + QLatin1Char('\n')));
    // With NW_EDITION_TUTTORA the writer puts out its own Channel1 line, otherwise none. A key
    // smuggled in through KitName would raise either count by one.
    EXPECT_EQ(request.count(QStringLiteral("Channel1=")), NW_EDITION_TUTTORA ? 1 : 0);
}
