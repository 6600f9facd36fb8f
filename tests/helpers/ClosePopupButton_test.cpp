/*
 * Checks clicking, hovering and drawing of a close button without waiting for real time. Hover is
 * simulated by enter and leave events sent straight to the widget, and the fade is moved by
 * setting the animation's time by hand. Colours are read from the button's getters and, in the
 * last test, from grabbed pictures.
 */
#include "helpers/ClosePopupButton.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// sendEvent() delivers at once, so the hover state can be checked as soon as this returns.
void enter(QWidget* w)
{
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

TEST(ClosePopupButton, ClickWithoutHoverCallsOnPressed)
{
    int calls = 0;
    ClosePopupButton button([&] { ++calls; });
    button.show();
    // The box is as large as its icon.
    EXPECT_EQ(button.size(), QSize(30, 30));
    EXPECT_FALSE(button.isHovered());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(calls, 1);
    // A press that is released outside does not count.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    // The point (200, 200) lies far outside the 30 by 30 button, so the count stays at 1.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(calls, 1);
}

TEST(ClosePopupButton, HoverLookComesAndGoesIn300ms)
{
    ClosePopupButton button([] {}, 300);
    button.show();
    EXPECT_EQ(button.boxColor(), QColor(Qt::white));
    EXPECT_EQ(button.iconColor(), Config::secondaryColor());

    enter(&button);
    EXPECT_TRUE(button.isHovered());
    QVariantAnimation* a = button.hoverAnimation();
    EXPECT_EQ(a->duration(), 300);
    // Half of the 300 ms must give half the progress.
    a->setCurrentTime(150);
    EXPECT_NEAR(button.hoverProgress(), 0.5, 1e-9);
    a->setCurrentTime(300);
    EXPECT_EQ(button.boxColor(), QColor(0xFF, 0x52, 0x52));
    EXPECT_EQ(button.iconColor(), QColor(Qt::white));

    leave(&button);
    EXPECT_FALSE(button.isHovered());
    // Leaving also runs from 0 to 300, so the end of the fade back is at 300 and not at 0.
    a->setCurrentTime(300);
    EXPECT_EQ(button.boxColor(), QColor(Qt::white));
    EXPECT_EQ(button.iconColor(), Config::secondaryColor());
}

TEST(ClosePopupButton, DrawsTheHoverColours)
{
    Fonts::load();
    // With a duration of 0 the hover look is there at once, and the picture taken right after
    // enter() shows the final colours.
    ClosePopupButton button([] {}, 0);
    button.show();
    QImage normal = button.grab().toImage();
    // Three pixels from the left edge shows the box colour, clear of the icon in the middle.
    EXPECT_EQ(normal.pixelColor(3, 20), QColor(Qt::white));
    enter(&button);
    QImage hovered = button.grab().toImage();
    EXPECT_EQ(hovered.pixelColor(3, 20), QColor(0xFF, 0x52, 0x52));
    // The icon is drawn in the middle: some dark pixel without hover, white ones with it.
    auto count = [](const QImage& img, auto pred) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += pred(img.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(normal, [](QColor c) { return c.lightness() < 80; }), 20);
    EXPECT_GT(count(hovered, [](QColor c) { return c == QColor(Qt::white); }), 20);
}

} // namespace
