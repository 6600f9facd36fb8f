/*
 * Checks a wrapper that shades the background of its child on hover and runs a callback on a
 * click. Enter and leave events are sent by hand and the animation time is set directly, so
 * nothing waits for a pointer or a clock.
 */
#include "helpers/Hoverable.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(Hoverable, HighlightFadesInAndOutOver150ms)
{
    Hoverable h(new QLabel(QStringLiteral("Zeile")), [] {});
    h.resize(200, 40);
    h.show();
    EXPECT_EQ(h.backgroundAlpha(), 0);
    // Taken before the pointer enters, as the reference for the shaded picture.
    const QImage before = h.grab().toImage();
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&h, &e);
    EXPECT_TRUE(h.isHovered());
    EXPECT_EQ(h.hoverAnimation()->duration(), 150);
    h.hoverAnimation()->setCurrentTime(150);
    EXPECT_EQ(h.backgroundAlpha(), 31);
    // Black at 31/255 over the window's background; the rounded corner stays clear.
    const QImage img = h.grab().toImage();
    const QColor bg = before.pixelColor(100, 2);
    const QColor shaded = img.pixelColor(100, 2);
    // 31/255 of black leaves about 88 percent of each channel, for example 240 becomes 210.8; the
    // tolerance of 1.5 covers rounding.
    EXPECT_NEAR(shaded.red(), bg.red() * (255 - 31) / 255.0, 1.5);
    EXPECT_NEAR(shaded.green(), bg.green() * (255 - 31) / 255.0, 1.5);
    EXPECT_EQ(img.pixelColor(0, 0), before.pixelColor(0, 0));
    QEvent l(QEvent::Leave);
    QApplication::sendEvent(&h, &l);
    EXPECT_FALSE(h.isHovered());
    // The fade out also counts forward, so 150 is again its end, this time at alpha 0.
    h.hoverAnimation()->setCurrentTime(150);
    EXPECT_EQ(h.backgroundAlpha(), 0);
}

TEST(Hoverable, ClickOnTheChildRunsTheTapUnlessTheChildTakesIt)
{
    int taps = 0;
    auto* label = new QLabel(QStringLiteral("Beschriftung"));
    Hoverable h(label, [&] { ++taps; });
    h.resize(200, 40);
    h.show();
    // A plain label ignores the mouse press, so Qt passes it on to the parent, which runs the tap.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(taps, 1);

    int buttonClicks = 0;
    int innerTaps = 0;
    auto* button = new QPushButton(QStringLiteral("Knopf"));
    QObject::connect(button, &QPushButton::clicked, [&] { ++buttonClicks; });
    Hoverable withButton(button, [&] { ++innerTaps; });
    withButton.show();
    // A button accepts the press, so the event does not travel on and the wrapper's own callback
    // stays out.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(buttonClicks, 1);
    EXPECT_EQ(innerTaps, 0);
}

} // namespace
