// The patient bar of the module pages: its entry from stretched to its
// content after the first frame, its measures, the name as plain text and
// the back arrow; a screenshot over a module page's corner.
#include "frontend/pages/examination/PatientInfo.h"

#include "helpers/Config.h"
#include "support/ScreenshotTest.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {

// Checks the size, texts and back arrow of PatientInfo in a window 1420 wide and 720 high, with
// animations off and on. The bar starts widened by a spacer of 45 % of the window's width and
// gives it up after the first frame, at once or through spacerAnimation. Where timing matters, the
// tests move the animations with setCurrentTime instead of waiting, and waitUntil handles events
// until a condition holds. Config is shared by the whole process, so the fixture resets it before
// and after each test.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The result is the condition's state at the end, not whether the time ran out, so the
    // predicate must bear being called repeatedly.
    return pred();
}

Patient erika() { return Patient(4711, QStringLiteral("Erika"), QStringLiteral("Mustermann"), "1964-08-12"); }

} // namespace

class PatientInfoTest : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        Config::instance().resetToDefaults();
    }
    void TearDown() override
    {
        // The bar goes before its parent window. The QPointer is null if the bar is already gone,
        // and deleting null does nothing.
        delete bar.data();
        ScreenshotTest::TearDown();
        Config::instance().resetToDefaults();
    }

    PatientInfo* makeBar(const Patient& patient = erika())
    {
        bar = new PatientInfo(patient, [this] { ++closes; }, window.get());
        bar->move(0, 0);
        bar->show();
        return bar;
    }

    QPointer<PatientInfo> bar;
    int closes = 0;
};

TEST_F(PatientInfoTest, WithoutAnimationsTheFinalWidthComesAtOnceAfterTheFirstFrame)
{
    Config::instance().animations_activated = false;
    makeBar();
    EXPECT_TRUE(bar->expanded());
    // 1420 × 0.45 is 639 pixels, the amount by which the width must drop further down.
    EXPECT_EQ(bar->spacerWidth(), qRound(1420 * 0.45));
    EXPECT_EQ(bar->cornerRadius(), 0);
    const int stretched = bar->width();
    // repaint draws at once, but the collapse only follows in the event loop, which is why the
    // next line waits.
    bar->repaint(); // the first frame
    ASSERT_TRUE(waitUntil([&] { return !bar->expanded(); }));
    EXPECT_EQ(bar->spacerWidth(), 0);
    EXPECT_EQ(bar->width(), stretched - qRound(1420 * 0.45));
    EXPECT_EQ(bar->cornerRadius(), 15);
    EXPECT_EQ(bar->spacerAnimation()->state(), QAbstractAnimation::Stopped);
}

TEST_F(PatientInfoTest, WithAnimationsTheSpacerShrinksOverHalfASecond)
{
    Config::instance().animations_activated = true;
    makeBar();
    // Called directly, so the test does not depend on a first frame. expanded() turns false
    // immediately, while the spacer is still shrinking.
    bar->collapse();
    EXPECT_FALSE(bar->expanded());
    EXPECT_EQ(bar->spacerAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(bar->spacerAnimation()->duration(), 500);
    // Halfway through, only a value strictly between 0 and 639 is asked for, so the test does not
    // depend on the shape of the easing curve.
    bar->spacerAnimation()->setCurrentTime(250);
    EXPECT_GT(bar->spacerWidth(), 0);
    EXPECT_LT(bar->spacerWidth(), qRound(1420 * 0.45));
    bar->spacerAnimation()->setCurrentTime(500);
    EXPECT_EQ(bar->spacerWidth(), 0);
}

TEST_F(PatientInfoTest, MeasuresNameBadgeAndBackArrow)
{
    Config::instance().animations_activated = false;
    makeBar();
    EXPECT_EQ(bar->barHeight(), 72); // 10 % of 720
    EXPECT_EQ(bar->height(), 72);
    EXPECT_EQ(bar->nameLabel()->text(), QStringLiteral("Mustermann, Erika"));
    EXPECT_EQ(bar->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar->idBadge()->text(), QStringLiteral("#4711"));
    EXPECT_EQ(bar->idBadge()->size(), QSize(100, 25));
    // The badge in the primary colour, on the dark bar.
    const QImage look = bar->grab().toImage();
    // The point lies 10 to the right and 12 down, inside the badge of 100 by 25. geometry() is
    // relative to the badge's parent and the image to the bar, so the two must share an origin.
    const QPoint inBadge = bar->idBadge()->geometry().topLeft() + QPoint(10, 12);
    EXPECT_EQ(look.pixelColor(inBadge).name(), QStringLiteral("#2d3c66"));
    EXPECT_LT(look.pixelColor(5, 5).lightness(), 80);
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);

    // A taller window: the bar follows (at once without animations).
    window->resize(1420, 900);
    QCoreApplication::processEvents();
    // The bar keeps its share of the window: 10 % of 900 is 90.
    EXPECT_EQ(bar->height(), 90);
}

TEST_F(PatientInfoTest, WithAnimationsTheHeightFollowsWithinATenthOfASecond)
{
    Config::instance().animations_activated = true;
    makeBar();
    window->resize(1420, 900);
    QCoreApplication::processEvents();
    ASSERT_EQ(bar->heightAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(bar->heightAnimation()->duration(), 100);
    // Moving to the end of the 100 ms applies the final height without any real waiting.
    bar->heightAnimation()->setCurrentTime(100);
    EXPECT_EQ(bar->height(), 90);
}

TEST_F(PatientInfoTest, ALongNameEndsInAnEllipsisAndMarkupStaysText)
{
    Config::instance().animations_activated = false;
    makeBar(Patient(12, QStringLiteral("<b>Maximilian-Alexander</b>"),
                    QStringLiteral("von Hohenzollern-Sigmaringen-Württemberg-Baden"), "1950-01-01"));
    // The label's text itself is shortened and ends in U+2026, so reading it back does not give
    // the full name.
    EXPECT_TRUE(bar->nameLabel()->text().endsWith(QChar(0x2026)));
    // Whole-number division: the name may take up at most 473 pixels, a third of the window's
    // width.
    EXPECT_LE(bar->nameLabel()->width(), 1420 / 3);
    EXPECT_EQ(bar->nameLabel()->textFormat(), Qt::PlainText);
}

TEST_F(PatientInfoTest, Shots)
{
    Config::instance().animations_activated = false;
    makeBar();
    // Taken before waitUntil handles any events, so the picture still shows the bar stretched; the
    // second one follows after the collapse.
    ASSERT_TRUE(window->grab().save(shotPath(QStringLiteral("patient_info_expanded.png"))));
    ASSERT_TRUE(waitUntil([&] { return !bar->expanded(); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->grab().save(shotPath(QStringLiteral("patient_info.png"))));
}
