// The rules of the patient card list: paging, the grid's gaps, the card's
// texts and marks, and when a card appears.
#include "frontend/pages/dashboard/list/CardAppearance.h"
#include "frontend/pages/dashboard/list/DashientsGeometry.h"
#include "frontend/pages/dashboard/list/DashientsPaging.h"
#include "frontend/pages/dashboard/list/PatientCardText.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Walks the pager through a list of 30. Each call returns how many entries it added, 0 when
// nothing changes, so 12, 12 and 6 add up to the full list.
TEST(DashientsPagingTest, ThirtyPatientsPageByTwelve)
{
    DashientsPaging paging(30);
    EXPECT_EQ(paging.shown(), 0);                 // blank for the first frame
    EXPECT_EQ(paging.onScroll(5000, 5000), 0);    // nothing before the first frame
    EXPECT_EQ(paging.start(), 12);
    // A second start adds nothing, so a repeated first frame does no harm.
    EXPECT_EQ(paging.start(), 0);
    EXPECT_EQ(paging.onScroll(0, 1000), 0);       // far from the end
    // The limit is 200 before the end and counts as reached: with a maximum of 1000, 799 still
    // waits and 800 pages.
    EXPECT_EQ(paging.onScroll(799, 1000), 0);
    EXPECT_EQ(paging.onScroll(800, 1000), 12);    // end minus 200
    EXPECT_EQ(paging.shown(), 24);
    // Only six remain after 24, so the last page is short.
    EXPECT_EQ(paging.onScroll(1900, 2000), 6);
    EXPECT_EQ(paging.shown(), 30);
    EXPECT_TRUE(paging.atEnd());
    EXPECT_EQ(paging.onScroll(3000, 3000), 0);
    EXPECT_EQ(paging.shown(), 30);
}

TEST(DashientsPagingTest, ATallViewportPagesAfterEachLayoutUntilAllAreShown)
{
    // No scroll range at all: only the test after the layout can page.
    DashientsPaging paging(30);
    paging.start();
    int layouts = 0;
    // Each pass stands for one layout that still leaves nothing to scroll. It goes from 12 to 24
    // to 30, and the third call returns 0 and ends the loop after two pages.
    while (paging.afterLayout(0) > 0)
        ++layouts;
    EXPECT_EQ(paging.shown(), 30);
    EXPECT_EQ(layouts, 2);
}

TEST(DashientsPagingTest, ALayoutWithScrollRangeLeftWaitsForTheScroll)
{
    DashientsPaging paging(30);
    paging.start();
    EXPECT_EQ(paging.afterLayout(1), 0);   // the user can scroll: the scroll pages
    // 150 is within the 200 that would page on a scroll, but a layout pages only when there is no
    // range at all.
    EXPECT_EQ(paging.afterLayout(150), 0);
    EXPECT_EQ(paging.shown(), 12);
    EXPECT_EQ(paging.afterLayout(0), 12);
}

TEST(DashientsPagingTest, TwelveThatFitAndShortLists)
{
    DashientsPaging twelve(12);
    twelve.start();
    // The list ends exactly with the first page, so a layout without scroll range must not add an
    // empty one.
    EXPECT_EQ(twelve.afterLayout(0), 0);
    EXPECT_EQ(twelve.shown(), 12);
    DashientsPaging three(3);
    EXPECT_EQ(three.start(), 3);
    DashientsPaging none(0);
    // An empty list is at its end from the start.
    EXPECT_EQ(none.start(), 0);
    EXPECT_TRUE(none.atEnd());
}

TEST(DashientsGeometryTest, GapsByWidth)
{
    // The widths lie on both sides of each step: the gaps change at exactly 1500 and 1650. The row
    // gap is 1.25 times the column gap, for example 62.5 for 50.
    const std::vector<std::tuple<double, double, double>> cases = {
        {1499, 25, 31.25}, {1500, 50, 62.5}, {1649, 50, 62.5}, {1650, 100, 125}, {800, 25, 31.25}, {3000, 100, 125}};
    for (const auto& [width, column, row] : cases) {
        EXPECT_DOUBLE_EQ(DashientsGeometry::columnGap(width), column) << width;
        EXPECT_DOUBLE_EQ(DashientsGeometry::rowGap(width), row) << width;
    }
}

// At 1600 wide the grid takes 1200 and leaves 200 on each side. Three gaps of 50 leave 1050 for
// four cards, so a card is 262.5 square.
TEST(DashientsGeometryTest, FourSquareColumnsAtThreeQuartersCentred)
{
    const DashientsGeometry g(1600, 1600);
    EXPECT_DOUBLE_EQ(g.gridWidth(), 1200);
    EXPECT_DOUBLE_EQ(g.left(), 200);
    EXPECT_DOUBLE_EQ(g.cellSize(), (1200 - 3 * 50) / 4.0);
    const QRectF first = g.cell(0);
    const QRectF fourth = g.cell(3);
    const QRectF fifth = g.cell(4);
    EXPECT_DOUBLE_EQ(first.top(), 50);
    EXPECT_DOUBLE_EQ(first.width(), first.height());
    EXPECT_DOUBLE_EQ(fourth.right(), 1400);
    EXPECT_DOUBLE_EQ(fifth.left(), 200);
    // The second row starts at 50 + 262.5 + 62.5 = 375.
    EXPECT_DOUBLE_EQ(fifth.top(), 50 + g.cellSize() + 62.5);
    // A started row counts in full: five cards need two rows, 637.5 high, while four need one,
    // 312.5. No gap follows the last row.
    EXPECT_DOUBLE_EQ(g.height(5), 50 + 2 * g.cellSize() + 62.5);
    EXPECT_DOUBLE_EQ(g.height(4), 50 + g.cellSize());
}

Patient patient(const QString& first, const QString& last, const QString& birthday, const QString& gender)
{
    return Patient(42, first, last, birthday, gender);
}

// Pins down each text and mark of a card. The gender is matched without regard to case. Another
// non-empty gender gives its first letter with the whole value as tooltip, and an empty one gives
// no mark. The last name "Anonym" alone does not make a patient anonymised: with a first name, the
// gender's mark stays.
TEST(PatientCardTextTest, CardTable)
{
    using Mark = PatientCardText::Mark;
    struct Case {
        Patient p;
        QString name;
        QString birthday;
        Mark mark;
        QString letter;
        QString tip;
    };
    const QString anonTip = QStringLiteral("Dieser Patient wurde anonymisiert importiert");
    // Dates that do not exist give an empty text: 30 February, and 29 February 1900, which was no
    // leap year, while 2000 was. The year is written without leading zeros, so 0999 becomes 999.
    const std::vector<Case> cases = {
        {patient("", "Anonym", "1900-01-01", "OTHER"), "Anonym", "", Mark::Anonymised, "", anonTip},
        {patient("Eva", "Anonym", "1980-05-03", "FEMALE"), "Anonym, Eva", "03.05.1980", Mark::Female, "", ""},
        {patient("Hans", "Müller", "1961-04-12", "male"), "Müller, Hans", "12.04.1961", Mark::Male, "", ""},
        {patient("A", "B", "2001-12-09", "Other"), "B, A", "09.12.2001", Mark::Other, "", ""},
        {patient("A", "B", "1980-02-30", "---"), "B, A", "", Mark::Letter, "-", "---"},
        {patient("A", "B", "", "divers"), "B, A", "", Mark::Letter, "d", "divers"},
        {patient("A", "B", "gestern", ""), "B, A", "", Mark::None, "", ""},
        {patient("A", "B", "0999-01-02", "MALE"), "B, A", "02.01.999", Mark::Male, "", ""},
        {patient("A", "B", "2000-02-29", "MALE"), "B, A", "29.02.2000", Mark::Male, "", ""},
        {patient("A", "B", "1900-02-29", "MALE"), "B, A", "", Mark::Male, "", ""},
        {patient("<b>Eva</b>", "O'Neil \"X\"", "1980-05-03", "FEMALE"), "O'Neil \"X\", <b>Eva</b>", "03.05.1980",
         Mark::Female, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.lastname.toStdString() + " " + c.p.birthday.toStdString() + " " + c.p.gender.toStdString());
        EXPECT_EQ(PatientCardText::name(c.p), c.name);
        EXPECT_EQ(PatientCardText::birthday(c.p), c.birthday);
        EXPECT_EQ(PatientCardText::mark(c.p), c.mark);
        EXPECT_EQ(PatientCardText::markLetter(c.p), c.letter);
        EXPECT_EQ(PatientCardText::markToolTip(c.p), c.tip);
    }
    EXPECT_EQ(PatientCardText::idText(patient("A", "B", "", "")), QStringLiteral("#42"));
    EXPECT_EQ(PatientCardText::markIconSize(Mark::Anonymised), 25);
    EXPECT_EQ(PatientCardText::markIconSize(Mark::Male), 27);
}

TEST(PatientCardTextTest, ATimePartIsTakenInLocalTime)
{
    // Half past eleven at night in UTC is already 4 May in zones east of it. The expected day is
    // therefore worked out in the zone of the machine that runs the test.
    const QDateTime utc(QDate(1980, 5, 3), QTime(23, 30), Qt::UTC);
    const QString expected = utc.toLocalTime().date().toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(PatientCardText::birthday(patient("A", "B", "1980-05-03T23:30:00Z", "MALE")), expected);
    // Without a zone the time is taken as local, so the day stays the same everywhere.
    EXPECT_EQ(PatientCardText::birthday(patient("A", "B", "1980-05-03T10:00:00", "MALE")), QStringLiteral("03.05.1980"));
    EXPECT_EQ(PatientCardText::birthday(patient("A", "B", "1980-02-30T10:00:00", "MALE")), QString());
}

TEST(CardAppearanceTest, VisibleShare)
{
    const QRectF card(0, 0, 100, 100);
    EXPECT_DOUBLE_EQ(CardAppearance::visibleShare(card, QRectF(0, 0, 500, 500)), 1.0);
    // The view starts at 97.5, so 2.5 of the card's 100 pixels are in it, a share of 0.025.
    EXPECT_NEAR(CardAppearance::visibleShare(card, QRectF(0, 97.5, 500, 500)), 0.025, 1e-9);
    // A share of exactly 2.5 % is enough; the next line, with 2.4 %, is not.
    EXPECT_TRUE(CardAppearance::startsToAppear(card, QRectF(0, 97.5, 500, 500)));
    EXPECT_FALSE(CardAppearance::startsToAppear(card, QRectF(0, 97.6, 500, 500)));
    EXPECT_FALSE(CardAppearance::startsToAppear(card, QRectF(0, 200, 500, 500)));
}

TEST(CardAppearanceTest, CardsStartFiftyMsApart)
{
    // The times passed in are the present moment in ms, and each answer is the wait until that
    // card starts. Three cards asked for at 1000 start at 1000, 1050 and 1100, which puts the
    // fourth at 1150 at the earliest.
    CardAppearance a(true);
    EXPECT_EQ(a.durationMs(), 150);
    EXPECT_EQ(a.delayFor(1000), 0);   // no initial delay
    EXPECT_EQ(a.delayFor(1000), 50);
    EXPECT_EQ(a.delayFor(1000), 100);
    EXPECT_EQ(a.delayFor(1120), 30);  // 1150: 50 after the card before
    EXPECT_EQ(a.delayFor(2000), 0);   // long after: at once
    // With animations off there is neither duration nor spacing, even for cards at the same
    // moment.
    CardAppearance off(false);
    EXPECT_EQ(off.durationMs(), 0);
    EXPECT_EQ(off.delayFor(0), 0);
    EXPECT_EQ(off.delayFor(0), 0);
}

} // namespace
