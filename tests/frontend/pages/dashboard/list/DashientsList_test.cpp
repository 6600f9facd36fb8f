// The card list as a widget: paging in a scroll view, gaps, the cards'
// appearance, hover, the tooltip and the click; and screenshots.
#include "frontend/pages/dashboard/list/CardAppearance.h"
#include "frontend/pages/dashboard/list/DashientsList.h"
#include "frontend/pages/dashboard/list/PatientCard.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PlainToolTip.h"
#include "support/ScreenshotTest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Makes n patients with ids from 1001. The first name and gender change with each entry, the last
// name every fourth, so i = 5 gives Käthe Groß, FEMALE, born 1980-05-06. Equal n gives equal
// lists, which lets tests compare a shown list with a fresh one. Every fourth entry, from index 3
// on, has the gender "divers", which has no icon of its own.
QList<Patient> patients(int n)
{
    const QStringList first = {QStringLiteral("Jürgen"), QStringLiteral("Käthe"), QStringLiteral("Björn"),
                               QStringLiteral("Änne")};
    const QStringList last = {QStringLiteral("Müller"), QStringLiteral("Groß"), QStringLiteral("Schäfer"),
                              QStringLiteral("Düsterhöft-Straßburger")};
    const QStringList genders = {QStringLiteral("MALE"), QStringLiteral("FEMALE"), QStringLiteral("OTHER"),
                                 QStringLiteral("divers")};
    QList<Patient> out;
    // The day is padded to two digits and wraps after 28, so each date exists: i = 8 gives "09", i
    // = 28 gives "01" again.
    for (int i = 0; i < n; ++i)
        out << Patient(1001 + i, first.at(i % 4), last.at((i / 4) % 4), QStringLiteral("1980-05-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                       genders.at(i % 4));
    return out;
}

// A page as the dashboard holds the grid: a scroll view over a column with
// the grid and a stretch below it.
struct Page {
    // Both pointers are borrowed: the widgets belong to the host by parentage and die with it.
    QScrollArea* scroll = nullptr;
    DashientsList* list = nullptr;
};

Page makePage(QWidget* host, const QRect& area, QList<Patient> list, DashientsList::Opener open = {})
{
    Page page;
    page.scroll = new QScrollArea(host);
    page.scroll->setGeometry(area);
    page.scroll->setFrameShape(QFrame::NoFrame);
    // The content has to follow the viewport's width, since the grid derives its columns and gaps
    // from the width it gets.
    page.scroll->setWidgetResizable(true);
    page.scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 25);
    page.list = new DashientsList(std::move(list), page.scroll, std::move(open), content);
    column->addWidget(page.list);
    // The stretch takes the height left over in a tall viewport, so the grid keeps its own height.
    column->addStretch(1);
    page.scroll->setWidget(content);
    page.scroll->show();
    return page;
}

// Gives layouts, paging and timers several turns, at least 120 ms with the default eight rounds.
// One turn is not enough where a page of cards must be laid out before the next can follow.
void settle(int rounds = 8)
{
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        QTest::qWait(15);
    }
}

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
template <typename Done>
bool waitUntil(Done done, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents();
        QTest::qWait(5);
    }
    return done();
}

void scrollToEnd(const Page& page)
{
    QScrollBar* bar = page.scroll->verticalScrollBar();
    // This is the end as known now. Cards added in response move the end further down, so each
    // call brings one page at most in these tests.
    bar->setValue(bar->maximum());
    settle();
}

void mouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button = Qt::NoButton)
{
    // `buttons` is the state after the event, as Qt defines it: the button is held on a press and
    // no longer on its release.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    // sendEvent delivers directly, so the widget's handlers have run when this returns.
    QApplication::sendEvent(target, &e);
}

// Opens the list in a window of a chosen size with animations off, so that cards stand finished at
// once. Config is shared by the process, hence the reset on both sides of a test.
class DashientsListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fonts::load();
        Config::instance().resetToDefaults();
        Config::instance().animations_activated = false;
    }
    void TearDown() override
    {
        // The window owns the list and its cards; it goes first, so none of them is alive when the
        // configuration changes back.
        window.reset();
        Config::instance().resetToDefaults();
        QApplication::processEvents();
    }
    Page open(int width, int height, QList<Patient> list, DashientsList::Opener opener = {})
    {
        // A second open() in the same test destroys the earlier window, and with it the widgets an
        // earlier Page points to.
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        Page page = makePage(window.get(), QRect(0, 0, width, height), std::move(list), std::move(opener));
        window->show();
        settle();
        return page;
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(DashientsListTest, ThirtyPatientsPageTwelveTwentyFourThirty)
{
    const Page page = open(1420, 720, patients(30));
    // At 1420 wide a card is about 247 high. Three rows with gaps and margins need about 880, more
    // than the 720 in view, so a scroll range remains and paging waits for the scroll.
    EXPECT_EQ(page.list->shownCount(), 12);
    EXPECT_GT(page.scroll->verticalScrollBar()->maximum(), 0);
    scrollToEnd(page);
    EXPECT_EQ(page.list->shownCount(), 24);
    scrollToEnd(page);
    EXPECT_EQ(page.list->shownCount(), 30);
    scrollToEnd(page);
    EXPECT_EQ(page.list->shownCount(), 30);
    // Comparing the whole list shows that paging neither repeats, skips nor reorders a patient.
    EXPECT_EQ(page.list->shownPatients(), patients(30));
    EXPECT_EQ(page.list->findChildren<PatientCard*>().size(), 30);
}

TEST_F(DashientsListTest, ATallViewportShowsAllThirty)
{
    // Thirty cards fill eight rows, about 2274 high with the margins. That fits into 2400, so no
    // scroll could ever load the rest and the layout has to.
    const Page page = open(1420, 2400, patients(30));
    EXPECT_EQ(page.scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(page.list->shownCount(), 30);
}

TEST_F(DashientsListTest, TwelveThatFitStayTwelve)
{
    const Page page = open(1420, 2400, patients(12));
    EXPECT_EQ(page.list->shownCount(), 12);
}

TEST_F(DashientsListTest, OnlyShownCardsAreBuilt)
{
    // The cost of opening follows the cards shown, not the length of the list.
    const Page page = open(1420, 720, patients(10000));
    EXPECT_EQ(page.list->shownCount(), 12);
    EXPECT_EQ(page.list->findChildren<PatientCard*>().size(), 12);
}

TEST_F(DashientsListTest, GapsFollowTheWindowsWidth)
{
    const std::vector<std::tuple<int, double, double>> cases = {
        {1499, 25, 31.25}, {1500, 50, 62.5}, {1649, 50, 62.5}, {1650, 100, 125}};
    for (const auto& [width, column, row] : cases) {
        SCOPED_TRACE(width);
        // Two rows fit easily into 1600, so no scroll bar takes away width and the viewport is as
        // wide as the window.
        const Page page = open(width, 1600, patients(8));
        ASSERT_EQ(page.list->shownCount(), 8);
        const QRect a = page.list->card(0)->square();
        const QRect b = page.list->card(1)->square();
        // With four columns, card 4 is the first of the second row, directly below card 0.
        const QRect c = page.list->card(4)->square();
        // left() + width() is used because QRect::right() lies one pixel short of it. The
        // tolerance of 1 covers rounding to whole pixels, such as for a gap of 31.25.
        EXPECT_NEAR(b.left() - (a.left() + a.width()), column, 1.0);
        EXPECT_NEAR(c.top() - (a.top() + a.height()), row, 1.0);
        EXPECT_NEAR(a.width(), a.height(), 1.0);
        const QRect d = page.list->card(3)->square();
        // From the first card's left edge to the fourth's right edge the row spans three quarters
        // of the width.
        EXPECT_NEAR(d.left() + d.width() - a.left(), 0.75 * width, 1.0);
        EXPECT_EQ(a.top(), 50);
    }
}

TEST_F(DashientsListTest, ACardAppearsOnceWhenItShowsAndAllAtOnceWithoutAnimations)
{
    {
        const Page page = open(1420, 720, patients(12));
        for (int i = 0; i < 12; ++i)
            EXPECT_DOUBLE_EQ(page.list->card(i)->appearance(), 1.0) << i; // animations off: at once
    }
    Config::instance().animations_activated = true;
    // In a view 400 high, row 1 starts near 329 and shows about 71 of its 247 pixels, while row 2
    // starts near 607.
    const Page page = open(1420, 400, patients(30));
    ASSERT_GE(page.list->shownCount(), 12);
    // Rows 0 and 1 show (row 1 by more than 2.5 %), row 2 lies below the view.
    EXPECT_TRUE(waitUntil([&] { return page.list->card(7)->appearance() == 1.0; }));
    EXPECT_DOUBLE_EQ(page.list->card(0)->appearance(), 1.0);
    EXPECT_FALSE(page.list->card(8)->hasAppeared());
    EXPECT_DOUBLE_EQ(page.list->card(8)->appearance(), 0.0);
    // The view now covers 300 to 700, so about 92 pixels of row 2 come in, far more than the share
    // needed.
    page.scroll->verticalScrollBar()->setValue(300);
    EXPECT_TRUE(waitUntil([&] { return page.list->card(8)->appearance() == 1.0; }));
    // Back up and down again: the card stays, it does not appear anew.
    page.scroll->verticalScrollBar()->setValue(0);
    settle();
    page.scroll->verticalScrollBar()->setValue(300);
    // Two rounds take about 30 ms, less than the 150 ms of a run: a card that started anew would
    // still be below 1.0 here.
    settle(2);
    EXPECT_DOUBLE_EQ(page.list->card(8)->appearance(), 1.0);
}

TEST_F(DashientsListTest, ACardThatStartsToAppearShowsInTheNextFrame)
{
    // Its first frame would draw nothing: the run starts a frame in, and
    // still ends opaque in its place.
    PatientCard card(patients(1).first(), {});
    card.setSquare(QRect(0, 100, 300, 300));
    // The widget is larger than the square by the margin on each side, so at rest its top lies
    // that much above the square's.
    const int restingTop = 100 - PatientCard::kMargin;
    card.appear(CardAppearance::kDurationMs);
    EXPECT_GT(card.appearance(), 0.0);
    EXPECT_LT(card.appearance(), 0.5);
    EXPECT_LT(card.y(), restingTop); // still sliding down into its place
    EXPECT_TRUE(waitUntil([&] { return card.appearance() == 1.0; }));
    EXPECT_EQ(card.y(), restingTop);
}

TEST_F(DashientsListTest, HoverFollowsThePointerAndAClickOpensOnce)
{
    QList<Patient> opened;
    const Page page = open(1420, 720, patients(12), [&](const Patient& p) { opened << p; });
    PatientCard* card = page.list->card(5);
    ASSERT_TRUE(card);
    // The body is the visible card; the widget around it also holds the shadow margin, which does
    // not count for hover.
    const QPoint centre = card->bodyArea().center();
    mouse(card, QEvent::MouseMove, centre);
    EXPECT_EQ(page.list->hoveredIndex(), 5);
    EXPECT_TRUE(card->isHovered());
    EXPECT_EQ(card->cursor().shape(), Qt::PointingHandCursor);
    mouse(card, QEvent::MouseMove, QPoint(2, 2)); // on the shadow margin: off the card
    EXPECT_EQ(page.list->hoveredIndex(), -1);
    EXPECT_FALSE(card->isHovered());

    // Two clicks on card 5 and one on card 2 come before the event loop runs. Only the first may
    // open a patient, so the opener must run once and with card 5's patient.
    for (int i = 0; i < 2; ++i) {
        mouse(card, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        mouse(card, QEvent::MouseButtonRelease, centre, Qt::LeftButton);
    }
    PatientCard* other = page.list->card(2);
    mouse(other, QEvent::MouseButtonPress, other->bodyArea().center(), Qt::LeftButton);
    mouse(other, QEvent::MouseButtonRelease, other->bodyArea().center(), Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty()); // after the click's handler, never inside it
    settle();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0), patients(12).at(5));
}

TEST_F(DashientsListTest, ALetterMarkShowsTheGenderAsToolTipAfter400Ms)
{
    const Page page = open(1420, 720, patients(4));
    // "divers" is none of the genders with an icon, so the card shows its first letter, and the
    // tooltip gives the whole word.
    PatientCard* card = page.list->card(3); // "divers"
    ASSERT_TRUE(card);
    mouse(card, QEvent::MouseMove, card->markArea().center());
    // Halfway through the delay the tooltip must not be there yet; the wait below then allows for
    // a slow machine.
    QTest::qWait(200);
    EXPECT_NE(PlainToolTip::currentText(), QStringLiteral("divers"));
    EXPECT_TRUE(waitUntil([] { return PlainToolTip::currentText() == QStringLiteral("divers"); }));
    // The tooltip is shared state and would otherwise stay for the next test.
    PlainToolTip::hide();
}

// Takes pictures of the list in the screenshot window, with animations off so that no card is
// caught halfway through appearing.
class DashientsListScreens : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        Config::instance().resetToDefaults();
        Config::instance().animations_activated = false;
    }
    void TearDown() override
    {
        Config::instance().resetToDefaults();
        ScreenshotTest::TearDown();
    }
    Page shoot(int width, QList<Patient> list)
    {
        window->resize(width, 720);
        // The list starts 100 below the window's top edge and fills the rest of the 720.
        Page page = makePage(window.get(), QRect(0, 100, width, 620), std::move(list));
        settle();
        return page;
    }
    // Ten patients, fewer than a page, with the awkward cases among them: no first name, a date
    // that does not exist, an empty gender, and names with tags and quotes that must appear
    // literally. Index 3 keeps "divers" for the letter mark.
    static QList<Patient> sample()
    {
        QList<Patient> list = patients(10);
        list[1] = Patient(1002, QString(), QStringLiteral("Anonym"), QStringLiteral("1900-01-01"), QStringLiteral("OTHER"));
        list[2] = Patient(1003, QStringLiteral("Eva"), QStringLiteral("Anonym"), QStringLiteral("1980-02-30"), QStringLiteral("---"));
        list[7].gender = QStringLiteral("OTHER");
        list[6] = Patient(1007, QStringLiteral("<b>Hans</b>"), QStringLiteral("O'Neil \"Jr.\""), QStringLiteral("1975-12-31"), QString());
        return list;
    }
};

TEST_F(DashientsListScreens, CardList1420)
{
    const Page page = shoot(1420, sample());
    ASSERT_EQ(page.list->shownCount(), 10);
    // Only the saving is checked; the picture is not compared with another.
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("dashients_list_1420x720.png"))));
}

TEST_F(DashientsListScreens, CardList1650)
{
    // 1650 is the first width with the widest gaps, 100 between columns and 125 between rows.
    const Page page = shoot(1650, sample());
    ASSERT_EQ(page.list->shownCount(), 10);
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("dashients_list_1650x720.png"))));
}

TEST_F(DashientsListScreens, HoveredCard)
{
    const Page page = shoot(1420, sample());
    // Card 1 is the anonymised patient, without a first name.
    PatientCard* card = page.list->card(1);
    ASSERT_TRUE(card);
    mouse(card, QEvent::MouseMove, card->bodyArea().center());
    settle(2);
    ASSERT_EQ(page.list->hoveredIndex(), 1);
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("dashients_list_hovered.png"))));
}

} // namespace
