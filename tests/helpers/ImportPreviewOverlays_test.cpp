/*
 * Checks that the pixmaps behind the import preview are made once and then handed out again. Each
 * test reads the counter made() before its first request and compares later values with that
 * start, since the counter keeps what earlier tests in the same process added. Two results count
 * as the same picture when their cacheKey() values agree, as Qt gives copies that share their data
 * the same key.
 */
#include "helpers/ImportPreviewOverlays.h"

#include "helpers/Fonts.h"

#include <gtest/gtest.h>

TEST(ImportPreviewOverlaysTest, AnIconIsMadeOncePerLook)
{
    Fonts::load();
    const int before = ImportPreviewOverlays::made();
    const QPixmap first = ImportPreviewOverlays::icon(QStringLiteral("check_circle"), 60, QColor(0xB9, 0xF6, 0xCA), 1.0);
    const QPixmap again = ImportPreviewOverlays::icon(QStringLiteral("check_circle"), 60, QColor(0xB9, 0xF6, 0xCA), 1.0);
    EXPECT_EQ(ImportPreviewOverlays::made(), before + 1);
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(first.size(), QSize(60, 60));

    // Another colour, size or pixel ratio is another picture.
    const QPixmap white = ImportPreviewOverlays::icon(QStringLiteral("check_circle"), 60, Qt::white, 1.0);
    const QPixmap smaller = ImportPreviewOverlays::icon(QStringLiteral("check_circle"), 30, QColor(0xB9, 0xF6, 0xCA), 1.0);
    const QPixmap sharp = ImportPreviewOverlays::icon(QStringLiteral("check_circle"), 60, QColor(0xB9, 0xF6, 0xCA), 2.0);
    // One picture from the first two requests plus three new looks makes four.
    EXPECT_EQ(ImportPreviewOverlays::made(), before + 4);
    EXPECT_NE(white.cacheKey(), first.cacheKey());
    EXPECT_EQ(smaller.size(), QSize(30, 30));
    // QPixmap::size() counts device pixels, so 60 at a ratio of 2.0 gives 120.
    EXPECT_EQ(sharp.size(), QSize(120, 120));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}

TEST(ImportPreviewOverlaysTest, AnAssetIsLoadedOnce)
{
    const int before = ImportPreviewOverlays::made();
    const QPixmap first = ImportPreviewOverlays::asset(QStringLiteral("images/folder.png"));
    const QPixmap again = ImportPreviewOverlays::asset(QStringLiteral("images/folder.png"));
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    // Holds only while nothing earlier in the process has asked for this asset; a kept pixmap
    // would leave the counter where it was.
    EXPECT_EQ(ImportPreviewOverlays::made(), before + 1);
}
