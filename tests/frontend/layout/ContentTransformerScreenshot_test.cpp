// A picture of the content area half way through a page's scale-in.
#include "frontend/layout/ContentTransformer.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "helpers/Config.h"
#include "support/ScreenshotTest.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Draws a page in the content area with its scale-in held at 100 ms and then at 200 ms, and
// compares single pixels of the grabbed window with the colours expected there. samplePage()
// builds a page with a flat background and one coloured band, and the band's measured height shows
// whether the contents shrink along with the page. Animations are switched on before the page
// changes, and the defaults come back at the end.
const QColor kPage(0xE4, 0xE4, 0xEE);
const QColor kWindow(0xFE, 0xFB, 0xFF);

QWidget* samplePage()
{
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, kPage);
    page->setPalette(pal);
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QStringLiteral("Muster, Erika"));
    title->setFont(Config::h1().font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* band = new QLabel(QStringLiteral("#1042 · 03.05.1980"));
    band->setFont(Config::h4(QStringLiteral("OpenSans"), Qt::white).font);
    band->setAlignment(Qt::AlignCenter);
    band->setStyleSheet(QStringLiteral("background: #2D3C66; color: white;"));
    // A fixed height gives the row count in the test a known 120 to scale.
    band->setFixedHeight(120);
    layout->addWidget(band);
    layout->addStretch(1);
    return page;
}

using ContentScreenshot = ScreenshotTest;

TEST_F(ContentScreenshot, PageHalfWayThroughItsScaleIn)
{
    Config::instance().animations_activated = true;
    ContentTransformerModel model(new QWidget);
    // Home's place for the content: between the two 55-wide bars, under the 50-high window bar.
    ContentTransformer area(&model, window.get());
    area.setGeometry(55, 50, 1310, 670);
    area.show();
    model.changeContent(samplePage(), &area);
    // Paused so that the event round before the grab cannot move the scale on; from here
    // setCurrentTime() alone places it.
    area.scaleAnimation()->pause();
    area.scaleAnimation()->setCurrentTime(100);
    ASSERT_NEAR(area.currentScale(), 0.8, 1e-9);
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("content_mid_scale.png"))));

    // 1310 x 670 at 0.8 about the centre (55 + 655, 50 + 335): 1048 x 536 from (186, 117).
    const QRect scaled(186, 117, 1048, 536);
    // Samples lie 3 pixels to either side of an edge, clear of blended edge pixels. The lower
    // corners are used because the layout's stretch leaves bare background there.
    EXPECT_EQ(shot.pixelColor(scaled.left() + 3, scaled.bottom() - 3), kPage);
    EXPECT_EQ(shot.pixelColor(scaled.right() - 3, scaled.bottom() - 3), kPage);
    EXPECT_EQ(shot.pixelColor(scaled.left() - 3, scaled.center().y()), kWindow);
    EXPECT_EQ(shot.pixelColor(scaled.right() + 3, scaled.center().y()), kWindow);
    EXPECT_EQ(shot.pixelColor(scaled.center().x(), scaled.top() - 3), kWindow);
    EXPECT_EQ(shot.pixelColor(scaled.center().x(), scaled.bottom() + 3), kWindow);
    // The band of the page, scaled with it: brand-coloured inside the scaled box.
    int brand = 0;
    // A column 30 pixels in is past the page's margin and left of the centred text, so the band
    // fills it without a break: 120 * 0.8 = 96 rows, give or take 3.
    for (int y = scaled.top(); y < scaled.top() + 200; ++y)
        if (shot.pixelColor(scaled.left() + 30, y) == QColor(0x2D, 0x3C, 0x66))
            ++brand;
    EXPECT_NEAR(brand, 120 * 0.8, 3);

    area.scaleAnimation()->setCurrentTime(200);
    QApplication::processEvents();
    const QImage full = window->grab().toImage();
    ASSERT_TRUE(full.save(shotPath(QStringLiteral("content_full_scale.png"))));
    // At full size the page fills the area again, so 3 pixels inside its corner at (55, 50) is
    // page colour.
    EXPECT_EQ(full.pixelColor(58, 53), kPage);
    EXPECT_EQ(full.pixelColor(55 + 1310 - 3, 50 + 670 - 3), kPage);
    Config::instance().resetToDefaults();
}

} // namespace
