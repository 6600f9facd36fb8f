/*
 * Checks that the packaged fonts are in place and load, that an icon name is drawn as one glyph,
 * and that the loading indicator runs only while shown. Loaded fonts belong to the whole process,
 * and the icon test calls load() itself so that it does not depend on the order of the tests.
 */
#include "helpers/Assets.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneLoadingIndicator.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {

TEST(Fonts, PackagedFontsLoad)
{
    // Stops at a missing file with a hint, before load() fails for a less obvious reason.
    for (const QString& file : Fonts::packagedFontFiles())
        ASSERT_TRUE(QFile::exists(Assets::path(file))) << file.toStdString()
                                                       << " (run npm ci in assets/npm)";
    EXPECT_TRUE(Fonts::load());
    EXPECT_TRUE(Fonts::load()); // a second call is harmless
    EXPECT_TRUE(Fonts::iconFontLoaded());
    EXPECT_TRUE(Fonts::varelaLoaded());
    EXPECT_TRUE(Fonts::openSansAvailable());
    // QFontInfo reports the font really used after matching, so a fallback family would show here.
    EXPECT_EQ(QFontInfo(Fonts::iconFont(30)).family(), QStringLiteral("Material Icons Round"));
}

TEST(Fonts, IconsAreDrawnFromTheirLigatureName)
{
    ASSERT_TRUE(Fonts::load());
    // Counts the pixels that are more than half opaque, a measure of how much of the icon was
    // really drawn.
    auto inked = [](const QPixmap& pm) {
        const QImage img = pm.toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        return n;
    };
    const QPixmap warning = Fonts::iconPixmap(QStringLiteral("warning"), 35, Qt::red);
    const QPixmap close = Fonts::iconPixmap(QStringLiteral("close"), 35, Qt::red);
    EXPECT_EQ(warning.size(), QSize(35, 35));
    // A ligature is one glyph of the icon's size, not a row of small letters.
    EXPECT_GT(inked(warning), 200);
    EXPECT_GT(inked(close), 100);
    // Two names must give two pictures; one fallback box for both would pass the pixel counts.
    EXPECT_NE(warning.toImage(), close.toImage());
    QLabel* label = Fonts::iconLabel(QStringLiteral("info"), 35, Qt::blue);
    EXPECT_EQ(label->size(), QSize(35, 35));
    EXPECT_FALSE(label->pixmap().isNull());
    delete label;
    EXPECT_FALSE(Fonts::icon(QStringLiteral("send"), 24, Qt::white).isNull());
}

TEST(PelvaneLoadingIndicator, Is75SquareAndAnimatesWhileShown)
{
    PelvaneLoadingIndicator indicator;
    EXPECT_EQ(indicator.size(), QSize(75, 75));
    EXPECT_FALSE(indicator.isAnimating());
    indicator.show();
    EXPECT_TRUE(indicator.isAnimating());
    indicator.hide();
    EXPECT_FALSE(indicator.isAnimating());
    PelvaneLoadingIndicator small(nullptr, 25);
    EXPECT_EQ(small.size(), QSize(25, 25));
    // The picture file is optional, so the indicator must use it exactly when it exists.
    EXPECT_EQ(indicator.usesPicture(), QFile::exists(Assets::path(PelvaneLoadingIndicator::picturePath())));
}

} // namespace
