// The rules of the examination list: the natural order of names, the order of
// an examination's files, the GDT key in local time (Europe/Berlin), the scroll
// place of a chosen row, the counts after a deletion and the poll's end.
#include "frontend/pages/examination/content/ExaminationsRules.h"

#include "helpers/Volumes.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// The GDT keys are local times; the cases are written for Berlin.
const bool berlin = [] {
    // Runs while the globals are initialised, before the tests, so each conversion to local time
    // below sees the Berlin zone whatever the machine is set to.
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the changed TZ variable.
    tzset();
    return true;
}();

// Varies only what the rules under test look at: id, name, time and visibility. The folder is 5001
// for each file.
ExaminationFile file(qint64 id, const QString& name, const QString& time, bool visible = true)
{
    return ExaminationFile(GraphQLNumber(id), GraphQLNumber(5001), time, name, QStringLiteral("png"),
                           QStringLiteral("\\\\h\\Pelvane3\\x"), QString(), QStringLiteral("Foto"), visible);
}

ExaminationFolder folder(qint64 id, const QString& time, int count = 1)
{
    return ExaminationFolder(GraphQLNumber(id), time, QStringLiteral("U"), QStringLiteral("null"), count, false);
}

QStringList names(const QList<ExaminationFile>& files)
{
    QStringList out;
    for (const ExaminationFile& f : files)
        out << f.fileName;
    return out;
}

// expected is the exact result of comparing a with b: -1, 0 or 1.
struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

class NaturalCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(NaturalCompare, OrdersRunsOfDigitsAsNumbers)
{
    const CompareCase& c = GetParam();
    EXPECT_EQ(ExaminationsRules::naturalCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
        << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign. Sorting relies on this, since a comparison that
    // disagrees with itself gives no defined order.
    EXPECT_EQ(ExaminationsRules::naturalCompare(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected);
}

// "img2" comes before "img10" because 2 < 10, although "1" sorts before "2" as text. "x007" equals
// "x7", as leading zeros do not count, and "Img1" precedes "img1", so case matters. In the last
// pair both numbers exceed 64 bits; as text "9" follows "1", which gives 1 although the first
// number is the smaller one.
INSTANTIATE_TEST_SUITE_P(
    Cases, NaturalCompare,
    ::testing::Values(CompareCase{"img2", "img10", -1}, CompareCase{"img1", "img2", -1}, CompareCase{"a", "a1", -1},
                      CompareCase{"img10", "img10", 0}, CompareCase{"Img1", "img1", -1},
                      CompareCase{"x007", "x7", 0}, CompareCase{"b", "a9", 1},
                      // Too long for 64 bits: compared as text.
                      CompareCase{"n99999999999999999999", "n100000000000000000000", 1}));

TEST(ExaminationsRules, SameTimeSortsByNameInBothDirections)
{
    const QString t = QStringLiteral("2025-04-01T10:00:00");
    const QList<ExaminationFile> files = {file(1, "img10", t), file(2, "img2", t), file(3, "img1", t)};
    // The last argument asks for ascending order. It turns only the times around: with equal times
    // the names run upwards both ways, as the next line shows.
    EXPECT_EQ(names(ExaminationsRules::resolveFiles(files, false, true)), (QStringList{"img1", "img2", "img10"}));
    EXPECT_EQ(names(ExaminationsRules::resolveFiles(files, false, false)), (QStringList{"img1", "img2", "img10"}));
}

TEST(ExaminationsRules, DescendingPutsTheNewestFirstAndDeletedFilesNeedShowInvisible)
{
    const QList<ExaminationFile> files = {file(1, "alt", "2025-01-01T08:00:00"), file(2, "neu", "2025-03-01T08:00:00"),
                                          file(3, "weg", "2025-02-01T08:00:00", false)};
    // The deleted "weg" from February is left out here; with showInvisible it takes its place by
    // time, between January and March.
    EXPECT_EQ(names(ExaminationsRules::resolveFiles(files, false, false)), (QStringList{"neu", "alt"}));
    EXPECT_EQ(names(ExaminationsRules::resolveFiles(files, true, true)), (QStringList{"alt", "weg", "neu"}));
    // No stored value counts as ascending, but an unknown text counts as descending.
    EXPECT_TRUE(ExaminationsRules::isAscending(QVariant()));
    EXPECT_TRUE(ExaminationsRules::isAscending(QStringLiteral("Aufsteigend sortieren")));
    EXPECT_FALSE(ExaminationsRules::isAscending(QStringLiteral("Absteigend sortieren")));
    EXPECT_FALSE(ExaminationsRules::isAscending(QStringLiteral("irgendwas")));
}

// Pairs a timestamp as it may arrive with the key expected in Berlin time.
struct KeyCase {
    const char* iso;
    const char* key;
};

class GdtKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(GdtKey, IsTheLocalTime)
{
    EXPECT_EQ(ExaminationsRules::gdtKey(QString::fromUtf8(GetParam().iso)), QString::fromUtf8(GetParam().key));
}

// A time without a zone is already local. 12:30 UTC in May is 14:30 in Berlin (two hours ahead),
// 07:05:09 UTC in January is 08:05:09 (one hour). Fractions of a second are dropped, and a text
// that is no date gives an empty key.
INSTANTIATE_TEST_SUITE_P(Berlin, GdtKey,
                         ::testing::Values(KeyCase{"2024-05-03T14:30:00", "20240503---143000"},
                                           KeyCase{"2024-05-03T12:30:00Z", "20240503---143000"},
                                           KeyCase{"2024-05-03T14:30:00+02:00", "20240503---143000"},
                                           KeyCase{"2024-05-03T14:30:00.250", "20240503---143000"},
                                           KeyCase{"2024-01-10T07:05:09Z", "20240110---080509"},
                                           KeyCase{"kein Datum", ""}));

TEST(ExaminationsRules, TheLaterOfTwoMatchesWinsAndNoneGivesMinusOne)
{
    // The first two are the same moment: 12:30 UTC is 14:30 in Berlin. Both match the key, and the
    // later position, index 1, is returned.
    const QList<ExaminationFolder> folders = {folder(1, "2024-05-03T14:30:00"), folder(2, "2024-05-03T12:30:00Z"),
                                              folder(3, "2023-01-01T00:00:00")};
    EXPECT_EQ(ExaminationsRules::indexForReference(QStringLiteral("20240503---143000"), folders), 1);
    // One second off is no match: the key has to agree in full.
    EXPECT_EQ(ExaminationsRules::indexForReference(QStringLiteral("20240503---143001"), folders), -1);
    EXPECT_EQ(ExaminationsRules::indexForReference(QString(), folders), -1);
}

TEST(ExaminationsRules, ScrollOffsetsOfChosenRows)
{
    // Rows 0 to 2 do not scroll. Rows 3 and 5 differ by 370 - 138 = 232, that is 116 for each row.
    // Carried back, this would give 22 for row 2, so the 0 there is a rule of its own and not the
    // end of the line.
    EXPECT_EQ(ExaminationsRules::scrollOffsetFor(0), 0);
    EXPECT_EQ(ExaminationsRules::scrollOffsetFor(2), 0);
    EXPECT_EQ(ExaminationsRules::scrollOffsetFor(3), 138);
    EXPECT_EQ(ExaminationsRules::scrollOffsetFor(5), 370);
}

TEST(ExaminationsRules, CountTexts)
{
    EXPECT_EQ(ExaminationsRules::filesCountString(1), QStringLiteral("1 Dokument"));
    // Only exactly 1 takes the singular; 0 has the plural like the larger counts.
    EXPECT_EQ(ExaminationsRules::filesCountString(0), QStringLiteral("0 Dokumente"));
    EXPECT_EQ(ExaminationsRules::filesCountString(12), QStringLiteral("12 Dokumente"));
    EXPECT_EQ(ExaminationsRules::progressText(2, 3), QStringLiteral("Fortschritt: 2 / 3"));
    // A total of 0 gives 0.0 instead of a division by zero, and 3 of 2 is held at 1.0.
    EXPECT_DOUBLE_EQ(ExaminationsRules::progressValue(2, 0), 0.0);
    EXPECT_DOUBLE_EQ(ExaminationsRules::progressValue(3, 2), 1.0);
}

TEST(ExaminationsRules, ADeletionLowersOnlyByTheShownExaminationsFiles)
{
    const QList<ExaminationFile> shown = {file(10, "a", "t"), file(11, "b", "t"), file(12, "c", "t")};
    // Two examinations named "Kontrolle": the map mixes their ids under one title.
    SelectedImageStorage::DeletedFiles deleted;
    deleted.insert(QStringLiteral("Kontrolle"), {GraphQLNumber(10), GraphQLNumber(11), GraphQLNumber(90)});
    // Of the three deleted ids only 10 and 11 are among the shown files; 90 belongs to the other
    // examination. So 3 - 2 = 1, and counting the map's entries would wrongly give 0.
    EXPECT_EQ(ExaminationsRules::countAfterDeletion(3, shown, deleted), 1);
    // Never below 0, even when the count was stale.
    EXPECT_EQ(ExaminationsRules::countAfterDeletion(1, shown, deleted), 0);
    EXPECT_EQ(ExaminationsRules::countAfterDeletion(3, shown, {}), 3);
}

TEST(ExaminationsRules, ChosenIndexStaysInsideAShorterList)
{
    // Index 4 in a list of 3 moves to the last row, 2, and a negative index to the first.
    EXPECT_EQ(ExaminationsRules::clampChosenIndex(4, 3), 2);
    EXPECT_EQ(ExaminationsRules::clampChosenIndex(-1, 3), 0);
    // An empty list gives 0 as well, so the result is no valid index until the caller knows that
    // the list has rows.
    EXPECT_EQ(ExaminationsRules::clampChosenIndex(2, 0), 0);
    EXPECT_EQ(ExaminationsRules::clampChosenIndex(1, 3), 1);
}

TEST(ExaminationsRules, ThePollLooksAtTheMountedFolderAndEndsAtTheCountOrMore)
{
    // The variable names the folder under which the shares are mounted, so the expected path does
    // not depend on the machine.
    qputenv(Volumes::environmentVariable, QByteArrayLiteral("/tmp/vol"));
    // The host is dropped, the share becomes the first folder below the mount, and backslashes
    // turn into slashes.
    EXPECT_EQ(ExaminationsRules::pollFolder(QStringLiteral("\\\\127.0.0.1\\Pelvane3\\ARCHIV\\1009\\5013")),
              QStringLiteral("/tmp/vol/Pelvane3/ARCHIV/1009/5013"));
    // The environment belongs to the whole process; unset, it cannot reach later tests.
    qunsetenv(Volumes::environmentVariable);
    EXPECT_FALSE(ExaminationsRules::pollFinished(2, 3));
    EXPECT_TRUE(ExaminationsRules::pollFinished(3, 3));
    EXPECT_TRUE(ExaminationsRules::pollFinished(4, 3)); // one extra entry ends it too
    // With nothing to wait for, the poll is finished from the start.
    EXPECT_TRUE(ExaminationsRules::pollFinished(0, 0));
}

TEST(ExaminationsRules, RedatedTimeIsLocalWithMillisecondsAndNoZone)
{
    // The 45 seconds are cut to 00: the new time is exact to the minute only.
    EXPECT_EQ(ExaminationsRules::redatedTimestamp(QDate(2024, 5, 3), QTime(14, 30, 45)),
              QStringLiteral("2024-05-03T14:30:00.000"));
    EXPECT_EQ(ExaminationsRules::redatedTimestamp(QDate(1900, 1, 1), QTime(0, 0)),
              QStringLiteral("1900-01-01T00:00:00.000"));
}

TEST(ExaminationsRules, FilesOfAReplyTakeTheListedFolderAndTheOverride)
{
    // The item names no folder, so the folder id checked below can only come from the argument.
    QJsonObject item{{"id", "70001"},          {"creationTimestamp", "2025-01-01T08:00:00"},
                     {"isVisible", true},      {"fileName", "Front"},
                     {"extension", "png"},     {"syslink", "\\\\h\\s\\f.png"},
                     {"comment", QJsonValue()}, {"category", QJsonObject{{"id", "1"}, {"name", "Foto"}}}};
    QString error;
    // Reads the "browseFile" array into files. The given timestamp replaces the one in the item,
    // here 2025 by 2026; std::nullopt asks for no replacement.
    auto files = ExaminationsRules::filesFromReply(
        GraphQLResult::success(QJsonObject{{"browseFile", QJsonArray{item}}}), GraphQLNumber(5009),
        QStringLiteral("2026-01-01T09:00:00.000"), &error);
    ASSERT_TRUE(files.has_value()) << error.toStdString();
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(files->first().folderId, GraphQLNumber(5009));
    EXPECT_EQ(files->first().creationTimestamp, QStringLiteral("2026-01-01T09:00:00.000"));
    // A JSON null is accepted as a comment and becomes an empty string.
    EXPECT_EQ(files->first().comment, QString());

    // An item of the wrong kind is an error naming its field.
    item.insert("isVisible", "ja");
    files = ExaminationsRules::filesFromReply(GraphQLResult::success(QJsonObject{{"browseFile", QJsonArray{item}}}),
                                              GraphQLNumber(5009), std::nullopt, &error);
    EXPECT_FALSE(files.has_value());
    EXPECT_TRUE(error.contains("isVisible")) << error.toStdString();
    // A successful reply without the "browseFile" array is an error too, not an empty list.
    files = ExaminationsRules::filesFromReply(GraphQLResult::success(QJsonObject{}), GraphQLNumber(1), std::nullopt,
                                              &error);
    EXPECT_FALSE(files.has_value());
}

} // namespace
