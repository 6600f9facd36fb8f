#include "helpers/AnimatedButton.h"
#include "helpers/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(AnimatedButton, ScaleForPulseStrengths)
{
    struct Case {
        double v, strength, scale;
    };
    for (const Case& c : {Case{0, 1, 1.0}, Case{1, 1, 1.15}, Case{0.5, 1, 1.075}, Case{0, 0.5, 1.0},
                          Case{1, 0.5, 1.075}, Case{0.5, 0.5, 1.0375}}) {
        EXPECT_NEAR(AnimatedButton::scaleFor(c.v, c.strength), c.scale, 1e-12) << c.v << " " << c.strength;
    }
}

TEST(AnimatedButton, ColourRunsLinearlyBetweenTheTwoBlues)
{
    EXPECT_EQ(AnimatedButton::colorFor(0.0), QColor(0x61, 0x6F, 0x99));
    EXPECT_EQ(AnimatedButton::colorFor(1.0), QColor(0x0C, 0x1A, 0x44));
    const QColor mid = AnimatedButton::colorFor(0.5);
    EXPECT_NEAR(mid.red(), (0x61 + 0x0C) / 2.0, 1);
    EXPECT_NEAR(mid.green(), (0x6F + 0x1A) / 2.0, 1);
    EXPECT_NEAR(mid.blue(), (0x99 + 0x44) / 2.0, 1);
}

TEST(AnimatedButton, PulsesBackAndForthWhileShown)
{
    AnimatedButton button([] {}, 300, 60, QStringLiteral("JETZT IMPORTIEREN"), 30);
    EXPECT_FALSE(button.isPulsing());
    button.show();
    EXPECT_TRUE(button.isPulsing());
    QVariantAnimation* c = button.controller();
    EXPECT_EQ(c->loopCount(), -1);
    c->pause();
    c->setCurrentTime(0);
    EXPECT_NEAR(button.value(), 0.0, 1e-9);
    c->setCurrentTime(350);
    EXPECT_NEAR(button.value(), 0.5, 1e-9);
    c->setCurrentTime(700);
    EXPECT_NEAR(button.value(), 1.0, 1e-9);
    c->setCurrentTime(1050);
    EXPECT_NEAR(button.value(), 0.5, 1e-9);
    c->resume();
    button.hide();
    EXPECT_FALSE(button.isPulsing());
}

TEST(AnimatedButton, ScaleChangesAreAnimatedLinearlyOver350ms)
{
    AnimatedButton button([] {}, 300, 60, QStringLiteral("JETZT IMPORTIEREN"), 30);
    button.show();
    QVariantAnimation* c = button.controller();
    QVariantAnimation* s = button.scaleAnimation();
    c->pause();
    c->setCurrentTime(0);
    s->setCurrentTime(s->duration());
    EXPECT_NEAR(button.shownScale(), 1.0, 1e-9);

    // The pulse jumps to its top: the drawn scale follows in 350 ms, linearly.
    c->setCurrentTime(700);
    EXPECT_EQ(s->duration(), 350);
    EXPECT_EQ(s->easingCurve().type(), QEasingCurve::Linear);
    s->pause();
    const QMargins m = button.paintMargins();
    const QPoint besideTheBox(m.left() + 300 + 10, m.top() + 30);
    const QColor darkest(0x0C, 0x1A, 0x44);
    s->setCurrentTime(0);
    EXPECT_NEAR(button.shownScale(), 1.0, 1e-9);
    EXPECT_NE(button.grab().toImage().pixelColor(besideTheBox), darkest);
    s->setCurrentTime(175);
    EXPECT_NEAR(button.shownScale(), 1.075, 1e-9);
    s->setCurrentTime(350);
    EXPECT_NEAR(button.shownScale(), 1.15, 1e-9);
    EXPECT_EQ(button.grab().toImage().pixelColor(besideTheBox), darkest);

    // A new target midway runs from the scale shown at that moment.
    c->setCurrentTime(350); // v = 0.5 on the way up: target 1.075
    s->pause();
    s->setCurrentTime(175);
    EXPECT_NEAR(button.shownScale(), (1.15 + 1.075) / 2, 1e-9);
    s->setCurrentTime(350);
    EXPECT_NEAR(button.shownScale(), 1.075, 1e-9);
}

TEST(AnimatedButton, HalfStrengthSwellsBetween1And1075)
{
    AnimatedButton button([] {}, 200, 50, QStringLiteral("Importieren"), 25, std::nullopt, 0.5);
    button.show();
    QVariantAnimation* c = button.controller();
    QVariantAnimation* s = button.scaleAnimation();
    c->pause();
    qreal lowest = 2.0;
    qreal highest = 0.0;
    // Two rounds of the pulse in ticks of 16 ms, the scale following each tick.
    for (int t = 0; t <= 2 * 2 * AnimatedButton::kControllerMs; t += 16) {
        c->setCurrentTime(t % (2 * AnimatedButton::kControllerMs));
        if (s->state() == QAbstractAnimation::Running) {
            s->pause();
            s->setCurrentTime(16);
        }
        lowest = qMin(lowest, button.shownScale());
        highest = qMax(highest, button.shownScale());
    }
    EXPECT_GE(lowest, 1.0 - 1e-9);
    EXPECT_LE(highest, 1.075 + 1e-9);
    // Following the pulse, it still swells most of the way.
    EXPECT_GT(highest, 1.05);
}

TEST(AnimatedButton, DefaultLabelStyleAndRoomForTheSwelling)
{
    Fonts::load();
    AnimatedButton button([] {}, 200, 50, QStringLiteral("Direktimport"), 30, std::nullopt, 0.5);
    const TextStyle style = button.textStyle();
    EXPECT_EQ(style.font.pixelSize(), 20);
    EXPECT_EQ(style.font.weight(), QFont::Bold);
    EXPECT_EQ(style.font.family(), QStringLiteral("Varela"));
    EXPECT_EQ(style.color, QColor(Qt::white));
    // The widget holds the box at its largest (1.075) and its shadow.
    const QMargins m = button.paintMargins();
    EXPECT_GE(button.width(), 200 * 1.075);
    EXPECT_GE(m.left(), 200 * 0.075 / 2);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST(AnimatedButton, ALabelWiderThanItsRoomIsDrawnSmallerNotCutOff)
{
    Fonts::load();
    struct Case {
        qreal width;
        QString text;
        qreal iconSize;
    };
    for (const Case& c : {Case{205, QStringLiteral("Direktimport"), 28}, Case{205, QStringLiteral("Importieren"), 28},
                          Case{200, QStringLiteral("Direktimport"), 30}}) {
        AnimatedButton button([] {}, c.width, 50, c.text, c.iconSize, std::nullopt, 0.5);
        EXPECT_DOUBLE_EQ(button.labelRoom(), c.width - 45 - c.iconSize);
        const QFont font = button.labelFont();
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(c.text), button.labelRoom()) << c.text.toStdString();
        EXPECT_LE(font.pixelSize(), 20);
        EXPECT_GE(font.pixelSize(), 14);
        EXPECT_EQ(font.family(), QStringLiteral("Varela"));
    }
    // A label that fits keeps the style's size.
    AnimatedButton wide([] {}, 300, 60, QStringLiteral("OK"), 30);
    EXPECT_EQ(wide.labelFont().pixelSize(), 20);
}

TEST(AnimatedButton, ClickCallsOnPressed)
{
    int calls = 0;
    AnimatedButton button([&] { ++calls; }, 200, 50, QStringLiteral("Importieren"), 25, std::nullopt, 0.5);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(calls, 1);
    // Outside the box (in the shadow margin) nothing happens.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(calls, 1);
}

TEST(AnimatedButton, DrawsItsFillAtTheControllerValue)
{
    AnimatedButton button([] {}, 300, 60, QStringLiteral("JETZT IMPORTIEREN"), 30);
    button.show();
    button.controller()->pause();
    button.controller()->setCurrentTime(0);
    const QMargins m = button.paintMargins();
    const QImage img = button.grab().toImage();
    // Inside the box, left of the text: the light blue of v = 0.
    EXPECT_EQ(img.pixelColor(m.left() + 6, m.top() + 30), QColor(0x61, 0x6F, 0x99));
}

// A picture with a different colour in every pixel, so a blend with the
// wrong pixel under it shows.
QImage pattern(QSize size, qreal dpr)
{
    QImage image(size * dpr, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) * 3 % 256));
    image.setDevicePixelRatio(dpr);
    return image;
}

// The shadow and box are filled on a pool thread onto a copy of the pixels
// under the button: the result must be the very pixels drawn in place (as
// without a usable pool), at every swelling, offset and pixel ratio.
TEST(AnimatedButton, ShadowFilledOnThePoolMatchesTheShadowDrawnInPlace)
{
    AnimatedButton button([] {}, 200, 50, QStringLiteral("IMPORTIEREN"), 25);
    button.show();
    button.controller()->pause();
    struct Case {
        int controllerMs;
        QPoint at;
        qreal dpr;
    };
    for (const Case& c : {Case{0, {13, 7}, 1.0}, Case{300, {0, 0}, 1.0}, Case{700, {13, 7}, 1.0},
                          Case{700, {5, 11}, 2.0}, Case{300, {2, 2}, 1.5}}) {
        button.controller()->setCurrentTime(c.controllerMs);
        button.scaleAnimation()->setCurrentTime(AnimatedButton::kScaleChangeMs);
        const QSize size = button.size() + QSize(30, 20);
        QImage onPool = pattern(size, c.dpr);
        button.render(&onPool, c.at, QRegion(), {});

        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(0);
        QImage inPlace = pattern(size, c.dpr);
        button.render(&inPlace, c.at, QRegion(), {});
        pool->setMaxThreadCount(threads);

        EXPECT_NE(onPool, pattern(size, c.dpr)) << c.controllerMs;
        int worst = 0;
        for (int y = 0; y < inPlace.height(); ++y)
            for (int x = 0; x < inPlace.width(); ++x) {
                const QRgb a = onPool.pixel(x, y);
                const QRgb b = inPlace.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_EQ(worst, 0) << c.controllerMs << " ms at " << c.at.x() << "," << c.at.y() << " ratio " << c.dpr;
    }
}

} // namespace

TEST(AnimatedButton, ALabelTooWideIsSetSmallerBeforeItIsCut)
{
    Fonts::load();
    const QFont font = AnimatedButton([] {}, 200, 50, QStringLiteral("Direktimport"), 30).textStyle().font;
    // The room beside the send icon of a 200 wide button.
    const qreal room = 200 - 30 - 30 - 15;
    const QFont fitted = AnimatedButton::fittedFont(font, QStringLiteral("Direktimport"), room);
    EXPECT_LE(QFontMetricsF(fitted).horizontalAdvance(QStringLiteral("Direktimport")), room);
    EXPECT_GE(fitted.pixelSize(), 14);
    // A label that fits keeps its size; one far too long stops at 70 % (then cut).
    EXPECT_EQ(AnimatedButton::fittedFont(font, QStringLiteral("OK"), room).pixelSize(), 20);
    EXPECT_EQ(AnimatedButton::fittedFont(font, QString(60, QLatin1Char('W')), room).pixelSize(), 14);
}
