// The rules both image grids share: the column count kept in 2..7 and
// stored for both, the wheel zoom, the cell geometry, the time text and
// putting restored records back.
#include "frontend/pages/examination/content/ArchiveGridRule.h"

#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Checks the grid rules shared by both image grids by calling ArchiveGridRule directly with fixed
// inputs and comparing exact results. Only the stored column count needs storage, so the fixture
// opens a box in a temporary directory for that one test, while the others run without a box.
// Steps that would leave the allowed column range are expected to return no value, and callers
// then keep the count they have.
class ArchiveGridRuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is one shared instance, so whatever is still open gets closed before the
        // directory changes and the box is opened from the new place.
        BoxStore::instance().closeAll();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        BoxStore::instance().openBox(QStringLiteral("application"));
    }
    void TearDown() override { BoxStore::instance().closeAll(); }
    TempWorkDir work;
};

TEST_F(ArchiveGridRuleTest, StoredColumnsDefaultToFourAndSurviveReopening)
{
    EXPECT_EQ(ArchiveGridRule::storedColumns(), 4);
    ArchiveGridRule::storeColumns(6);
    // Closing and reopening the box means the 6 has to come back from what was stored, not from
    // the box that was open when it was written.
    BoxStore::instance().closeAll();
    BoxStore::instance().openBox(QStringLiteral("application"));
    EXPECT_EQ(ArchiveGridRule::storedColumns(), 6);
    // Written past storeColumns, 11 lies outside 2..7. Reading falls back to the default 4 instead
    // of clamping to 7.
    BoxStore::application()->put(QStringLiteral("archive_crossAxisCount"), 11);
    EXPECT_EQ(ArchiveGridRule::storedColumns(), 4);
}

TEST(ArchiveGridRule, ZoomStaysBetweenTwoAndSeven)
{
    int columns = 4;
    QList<int> seen;
    for (int i = 0; i < 5; ++i) {
        // At 7 there is no next value and columns stays as it is, so five steps from 4 give 5, 6,
        // 7 and then 7 twice more.
        if (auto next = ArchiveGridRule::bigger(columns))
            columns = *next;
        seen << columns;
    }
    EXPECT_EQ(seen, (QList<int>{5, 6, 7, 7, 7}));
    EXPECT_EQ(ArchiveGridRule::smaller(3), 2);
    EXPECT_FALSE(ArchiveGridRule::smaller(2).has_value());
}

TEST(ArchiveGridRule, WheelUpMeansFewerColumns)
{
    EXPECT_EQ(ArchiveGridRule::wheelStep(4, 120), 3);  // up: larger images
    EXPECT_EQ(ArchiveGridRule::wheelStep(4, -120), 5); // down: smaller images
    // A delta of zero counts as down, because only a positive delta leads to fewer columns.
    EXPECT_EQ(ArchiveGridRule::wheelStep(4, 0), 5);
    EXPECT_FALSE(ArchiveGridRule::wheelStep(2, 120).has_value());
    EXPECT_FALSE(ArchiveGridRule::wheelStep(7, -120).has_value());
}

TEST(ArchiveGridRule, ZoomKeyIsTheLeftControlKey)
{
    EXPECT_TRUE(ArchiveGridRule::isZoomKey(Qt::Key_Control, 0xffe3));
    // Qt reports both Control keys as Key_Control, so the native key symbol in the second argument
    // has to tell left from right.
    EXPECT_FALSE(ArchiveGridRule::isZoomKey(Qt::Key_Control, 0xffe4)); // XK_Control_R
    EXPECT_TRUE(ArchiveGridRule::isZoomKey(Qt::Key_Control, 0));       // no native key given
    EXPECT_FALSE(ArchiveGridRule::isZoomKey(Qt::Key_Escape, 0));
}

TEST(ArchiveGridRule, CellsKeepTheRatioAndTheSpacing)
{
    // 1000 wide, 4 columns, margin 50: (1000 - 100 - 75) / 4 = 206 wide, 242 high.
    EXPECT_EQ(ArchiveGridRule::cellSize(1000, 4, 50), QSize(206, 242));
    EXPECT_EQ(ArchiveGridRule::cellRect(0, 1000, 4, 50).topLeft(), QPoint(50, 50));
    // Index 5 with four columns is row 1, column 1, so it moves by one cell plus one gap: 206 + 25
    // = 231 across and 242 + 25 = 267 down.
    EXPECT_EQ(ArchiveGridRule::cellRect(5, 1000, 4, 50).topLeft(), QPoint(50 + 231, 50 + 267));
    // Five cells need two rows: two margins, two cell heights and one gap make 609. Without cells
    // just the two margins remain.
    EXPECT_EQ(ArchiveGridRule::contentHeight(5, 1000, 4, 50), 100 + 2 * 242 + 25);
    EXPECT_EQ(ArchiveGridRule::contentHeight(0, 1000, 4, 25), 50);
}

TEST(ArchiveGridRule, TimeTextIsLocalAndPadded)
{
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the changed TZ, which the local times below depend on.
    tzset();
    EXPECT_EQ(ArchiveGridRule::timeStampString(QStringLiteral("2024-05-03T14:30:00")), QStringLiteral("03.05.2024 - 14:30"));
    // The Z marks UTC, and Berlin is two hours ahead in May, so 12:30 becomes 14:30. A text
    // without a zone is taken as local and keeps its hour.
    EXPECT_EQ(ArchiveGridRule::timeStampString(QStringLiteral("2024-05-03T12:30:00Z")), QStringLiteral("03.05.2024 - 14:30"));
    EXPECT_EQ(ArchiveGridRule::timeStampString(QStringLiteral("2024-01-09T07:05:00.000")), QStringLiteral("09.01.2024 - 07:05"));
    // Text that is no date comes back unchanged instead of empty.
    EXPECT_EQ(ArchiveGridRule::timeStampString(QStringLiteral("kaputt")), QStringLiteral("kaputt"));
}

TEST(ArchiveGridRule, Elevations)
{
    EXPECT_EQ(ArchiveGridRule::examinationElevation(false, true, true), 2);
    // With the first two flags set the result is 10 although the third is set too; once the second
    // is off, the third decides between 35 and 20.
    EXPECT_EQ(ArchiveGridRule::examinationElevation(true, true, true), 10);
    EXPECT_EQ(ArchiveGridRule::examinationElevation(true, false, true), 35);
    EXPECT_EQ(ArchiveGridRule::examinationElevation(true, false, false), 20);
    EXPECT_EQ(ArchiveGridRule::categoryElevation(true), 10);
    EXPECT_EQ(ArchiveGridRule::categoryElevation(false), 20);
}

ExaminationFile file(qint64 id, qint64 folder, bool visible)
{
    return ExaminationFile(GraphQLNumber(id), GraphQLNumber(folder), QStringLiteral("2024-05-03T14:30:00"),
                           QStringLiteral("F%1").arg(id), QStringLiteral("png"), QStringLiteral("/s"), QString(),
                           QStringLiteral("Foto"), visible);
}

TEST(ArchiveGridRule, RestoredRecordsReplaceTheirEntriesOnly)
{
    QList<ExaminationFile> files{file(1, 10, false), file(2, 10, true), file(3, 10, false)};
    // 3 comes back, 99 belongs to another examination.
    const int put = ArchiveGridRule::putRestored(files, {file(3, 10, true), file(99, 20, true)});
    // Records are matched by id, so 99 is neither counted nor appended and the list keeps its
    // three entries.
    EXPECT_EQ(put, 1);
    EXPECT_FALSE(files[0].isVisible);
    EXPECT_TRUE(files[2].isVisible);
    EXPECT_EQ(files.size(), 3);
    EXPECT_EQ(ArchiveGridRule::putRestored(files, {}), 0);
}

} // namespace
