// The icon bar of both side bars: cells, taps, colours and the icon pop, with
// a picture of the left and right bars' items.
#include "helpers/Fonts.h"
#include "helpers/HexColor.h"
#include "helpers/PlainToolTip.h"
#include "helpers/ResponsiveBar.h"
#include "helpers/ResponsiveBarLayout.h"
#include "support/ScreenshotTest.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QColor kBackground = HexColor(QStringLiteral("#2D3C66"));
const QColor kActive = HexColor(QStringLiteral("#FFFFFF"));
const QColor kInactive = HexColor(QStringLiteral("#E8E8F5"));

// Five items fill the cells down to y = 400. The third string of an item is the text that the
// tooltip and accessibility tests expect back.
QList<ResponsiveBarItem> leftItems()
{
    return {{QStringLiteral("exit_to_app"), QStringLiteral("exit_to_app"), QStringLiteral("Importmanager")},
            {QStringLiteral("scanner"), QStringLiteral("scanner"), QStringLiteral("TWAIN Scanner")},
            {QStringLiteral("list"), QStringLiteral("list"), QStringLiteral("DICOM Arbeitsliste")},
            {QStringLiteral("lan"), QStringLiteral("lan"), QStringLiteral("Netzwerk Ordner")},
            {QStringLiteral("videocam"), QStringLiteral("videocam"), QStringLiteral("Videograbber")}};
}

// One item fewer than the left bar, so swapping the lists in a test also changes the number of
// cells.
QList<ResponsiveBarItem> rightItems()
{
    return {{QStringLiteral("arrow_outward"), QStringLiteral("arrow_outward"), QStringLiteral("GDT Export")},
            {QStringLiteral("output"), QStringLiteral("output"), QStringLiteral("Export")},
            {QStringLiteral("open_in_new"), QStringLiteral("open_in_new"), QStringLiteral("Extern öffnen")},
            {QStringLiteral("now_wallpaper"), QStringLiteral("now_wallpaper"), QStringLiteral("Textverarbeitung")}};
}

// The callback keeps the raw `taps` pointer, so the list must outlive the bar; the tests declare
// it first for that reason. With the default duration of 0 a selected icon reaches its full scale
// at once. The height of 500 leaves 100 pixels below five items for clicks that hit no cell.
std::unique_ptr<ResponsiveBar> makeBar(QList<ResponsiveBarItem> items, int active, QList<int>* taps,
                                       int durationMs = 0)
{
    auto bar = std::make_unique<ResponsiveBar>(
        std::move(items), active, [taps](int i) { taps->append(i); }, kBackground, kActive, kInactive,
        durationMs);
    bar->resize(55, 500);
    return bar;
}

// What the icon of one cell looks like in a picture of the bar.
struct CellInk {
    int active = 0;   // pixels in the selected colour
    int inactive = 0; // pixels in the other icons' colour
    int height = 0;   // rows holding ink
    int width = 0;    // columns holding ink
};

// Scans one cell of a picture whose origin is the bar's top left corner. Exact colour matches are
// counted by colour, while blended edge pixels count for neither colour but still widen the
// measured box. The picture must be at least as wide as a cell, since only the rows are clipped to
// it.
CellInk inkOf(const QImage& img, int index)
{
    const QRect cell = ResponsiveBarLayout::cellRect(index);
    CellInk ink;
    // `leftmost` starts one past the right edge so that the first ink pixel always replaces it; -1
    // in the others means that no ink was found.
    int top = -1, bottom = -1, leftmost = cell.right() + 1, rightmost = -1;
    for (int y = cell.top(); y <= cell.bottom() && y < img.height(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (p == kActive)
                ++ink.active;
            else if (p == kInactive)
                ++ink.inactive;
            else if (p == kBackground)
                continue;
            // Blended pixels reach this point too, so height and width cover the whole glyph
            // including its smoothed edge.
            if (p != kBackground) {
                if (top < 0)
                    top = y;
                bottom = y;
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
        }
    // Both ends are inclusive, hence the + 1: ink from row 24 to row 55 is 32 rows high. A cell
    // without ink gives 0.
    ink.height = top < 0 ? 0 : bottom - top + 1;
    ink.width = rightmost < 0 ? 0 : rightmost - leftmost + 1;
    return ink;
}

TEST(ResponsiveBarLayout, CellsTapsAndScales)
{
    EXPECT_EQ(ResponsiveBarLayout::kItemHeight, 80);
    EXPECT_EQ(ResponsiveBarLayout::cellRect(2), QRect(0, 160, 55, 80));
    struct Hit {
        QPoint pos;
        int count, index;
    };
    // The points sit on the borders: (54, 79) is the last pixel of cell 0, y = 80 already belongs
    // to cell 1, and y = 239 is the last row of three cells. With a count of 0 even a point inside
    // the first cell hits nothing.
    for (const Hit& h : std::vector<Hit>{{{0, 0}, 3, 0},
                                         {{54, 79}, 3, 0},
                                         {{27, 80}, 3, 1},
                                         {{1, 239}, 3, 2},
                                         {{1, 240}, 3, -1},
                                         {{55, 10}, 3, -1},
                                         {{-1, 10}, 3, -1},
                                         {{10, 10}, 0, -1}})
        EXPECT_EQ(ResponsiveBarLayout::itemAt(h.pos, h.count), h.index) << h.pos.x() << "," << h.pos.y();
    // A tap on an unselected item reports its index alone; a tap on the selected one reports -1
    // first, then the index.
    EXPECT_EQ(ResponsiveBarLayout::tapReports(2, -1), QVector<int>{2});
    EXPECT_EQ(ResponsiveBarLayout::tapReports(2, 1), QVector<int>{2});
    EXPECT_EQ(ResponsiveBarLayout::tapReports(2, 2), (QVector<int>{-1, 2}));
    EXPECT_DOUBLE_EQ(ResponsiveBarLayout::iconScale(1, 1, 1.3), 1.3);
    EXPECT_DOUBLE_EQ(ResponsiveBarLayout::iconScale(0, 1, 1.3), 1.0);
    // Index and selection are equal here, yet -1 means no selection and must not be scaled.
    EXPECT_DOUBLE_EQ(ResponsiveBarLayout::iconScale(-1, -1, 1.5), 1.0);
}

TEST(ResponsiveBar, TapsAnywhereInTheCell)
{
    QList<int> taps;
    auto bar = makeBar(leftItems(), 1, &taps);
    bar->show();
    // An unselected item, clicked at the cell's transparent corner: one call.
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(1, 161));
    EXPECT_EQ(taps, QList<int>{2});
    // The selected one: -1, then its index.
    taps.clear();
    // y = 85 lies in cell 1, the item that makeBar was told to select.
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(50, 85));
    EXPECT_EQ(taps, (QList<int>{-1, 1}));
    // Below the last item, and a press dragged out of its cell: nothing.
    taps.clear();
    // Five cells end at y = 400, so 450 is below them. The press at y = 20 is in cell 0 and its
    // release at y = 100 in cell 1.
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(27, 450));
    QTest::mousePress(bar.get(), Qt::LeftButton, {}, QPoint(27, 20));
    QTest::mouseRelease(bar.get(), Qt::LeftButton, {}, QPoint(27, 100));
    EXPECT_TRUE(taps.isEmpty());
}

TEST(ResponsiveBar, ColourAndScalePerIndex)
{
    // The ink limits below assume that each icon name is drawn as one glyph, so the fonts have to
    // be there before the bar is painted.
    ASSERT_TRUE(Fonts::load());
    QList<int> taps;
    auto bar = makeBar(rightItems(), -1, &taps);
    bar->show();
    QImage img = bar->grab().toImage();
    EXPECT_EQ(img.width(), 55);
    // The unselected look of each cell, kept as the measure for the pictures taken after a
    // selection.
    std::vector<CellInk> plain;
    for (int i = 0; i < 4; ++i) {
        plain.push_back(inkOf(img, i));
        EXPECT_EQ(plain[i].active, 0) << i;
        // More than 20 exact pixels prove that an icon was drawn at all; an empty cell would pass
        // the other checks.
        EXPECT_GT(plain[i].inactive, 20) << i;
        EXPECT_LE(plain[i].height, 32) << i;
        EXPECT_DOUBLE_EQ(bar->iconScale(i), 1.0);
    }
    // Duration 0: the selected icon is at 1.5 at once, white; the others stay.
    bar->setActiveIndex(2);
    img = bar->grab().toImage();
    for (int i = 0; i < 4; ++i) {
        const CellInk ink = inkOf(img, i);
        if (i == 2) {
            EXPECT_DOUBLE_EQ(bar->iconScale(i), 1.5);
            // A scale of 1.5 multiplies the area by 2.25, but only 1.5 times is demanded because
            // smoothed edges are not counted. With 200 plain pixels, more than 300 must be white.
            EXPECT_GT(ink.active, plain[i].inactive * 3 / 2) << "area grows with the scale";
            EXPECT_EQ(ink.inactive, 0);
            // Three rows of tolerance absorb the rounding and smoothing at the top and bottom of
            // the glyph.
            EXPECT_NEAR(ink.height, plain[i].height * 1.5, 3);
        } else {
            EXPECT_DOUBLE_EQ(bar->iconScale(i), 1.0);
            EXPECT_EQ(ink.active, 0) << i;
            EXPECT_EQ(ink.inactive, plain[i].inactive) << i;
        }
    }
    // The item that loses the selection drops back at once.
    bar->setActiveIndex(0);
    EXPECT_DOUBLE_EQ(bar->iconScale(2), 1.0);
    // The same pixel count as before the selection shows that the picture has followed, not just
    // the reported scale.
    EXPECT_EQ(inkOf(bar->grab().toImage(), 2).inactive, plain[2].inactive);
}

TEST(ResponsiveBar, PopRunsOverItsDurationAndRestartsOnANewSelection)
{
    QList<int> taps;
    auto bar = makeBar(leftItems(), -1, &taps, 300);
    bar->show();
    QVariantAnimation* pop = bar->scaleIconController();
    EXPECT_EQ(pop->duration(), 300);
    // The selection starts the animation, but its first value is still 1.0; the scale grows only
    // as time advances.
    bar->setActiveIndex(3);
    EXPECT_EQ(pop->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(bar->iconScale(3), 1.0);
    // Setting the time by hand checks the curve without waiting: half of the 0.5 growth on top of
    // 1.0 gives 1.25.
    pop->setCurrentTime(150);
    EXPECT_NEAR(bar->iconScale(3), 1.25, 0.01); // ease-in-out: half way at half time
    // Reaching the full duration also ends the animation, which the Stopped check further down
    // relies on.
    pop->setCurrentTime(300);
    EXPECT_DOUBLE_EQ(bar->iconScale(3), 1.5);
    // It stays at 1.5 while selected.
    QTest::qWait(10);
    EXPECT_DOUBLE_EQ(bar->iconScale(3), 1.5);
    // The same index again changes nothing; a new one starts from 1.0.
    bar->setActiveIndex(3);
    // Still Stopped after selecting 3 again, so an unchanged index does not restart the pop.
    EXPECT_EQ(pop->state(), QAbstractAnimation::Stopped);
    bar->setActiveIndex(1);
    EXPECT_EQ(pop->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(bar->iconScale(1), 1.0);
    // Only the newly selected icon is animated; the former one loses its scale without shrinking
    // step by step.
    EXPECT_DOUBLE_EQ(bar->iconScale(3), 1.0);
    // A tap on the selected item pops it again.
    pop->setCurrentTime(300);
    // This callback only records and never changes the selection, so the restart comes from the
    // bar itself. Finishing the pop beforehand is what makes the Running state below meaningful.
    bar->_onItemTap(1);
    EXPECT_EQ(taps, (QList<int>{-1, 1}));
    EXPECT_EQ(pop->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(bar->iconScale(1), 1.0);
}

TEST(ResponsiveBar, OwnerThatFollowsTheTaps)
{
    // The owner keeps the selection and redraws the bar with it.
    std::unique_ptr<ResponsiveBar> bar;
    QList<int> seen;
    // The callback looks at `bar` only when a tap arrives. During construction the pointer is
    // still null, so the callback must not be called from the constructor.
    bar = std::make_unique<ResponsiveBar>(
        leftItems(), -1,
        [&](int i) {
            seen << i;
            bar->setActiveIndex(i);
        },
        kBackground, kActive, kInactive, 0);
    bar->resize(55, 400);
    bar->show();
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(27, 40));
    // The first click reports 0 and selects it. The second reports -1, which clears the selection,
    // and then 0, which sets it again, so the item ends up selected at full scale.
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(27, 40));
    EXPECT_EQ(seen, (QList<int>{0, -1, 0}));
    EXPECT_EQ(bar->activeIndex(), 0);
    EXPECT_DOUBLE_EQ(bar->iconScale(0), 1.5);
    // New items keep the state.
    bar->setItems(rightItems());
    EXPECT_EQ(bar->items().size(), 4);
    EXPECT_EQ(bar->activeIndex(), 0);
}

TEST(ResponsiveBar, NoItemsIsAnEmptyBarInItsColour)
{
    QList<int> taps;
    auto bar = makeBar({}, -1, &taps);
    bar->show();
    const QImage img = bar->grab().toImage();
    EXPECT_EQ(img.width(), 55);
    // Samples a grid instead of every pixel; ASSERT stops at the first wrong one and avoids a
    // flood of messages.
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 5)
            ASSERT_EQ(img.pixelColor(x, y), kBackground) << x << "," << y;
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(27, 40));
    EXPECT_TRUE(taps.isEmpty());
}

TEST(ResponsiveBar, TooltipAfter500msFor500ms)
{
    QList<int> taps;
    auto bar = makeBar(leftItems(), -1, &taps);
    bar->show();
    EXPECT_EQ(bar->tooltipTimer()->interval(), 500);
    // y = 250 lies in cell 3 (240 to 319), whose text is expected below.
    QTest::mouseMove(bar.get(), QPoint(27, 250));
    EXPECT_TRUE(bar->tooltipTimer()->isActive());
    EXPECT_EQ(PlainToolTip::current(), nullptr);
    // 650 ms is past the 500 ms delay but before the tooltip's end at about 1000 ms. The next 600
    // ms lead to about 1250 ms, well after it.
    QTest::qWait(650);
    EXPECT_EQ(PlainToolTip::currentText(), QStringLiteral("Netzwerk Ordner"));
    QTest::qWait(600);
    EXPECT_EQ(PlainToolTip::current(), nullptr);
}

using ResponsiveBarScreenshot = ScreenshotTest;

TEST_F(ResponsiveBarScreenshot, LeftAndRightBarsOneSelected)
{
    window->resize(1420, 720);
    QList<int> taps;
    // Both bars are locals with the window as parent. They are destroyed at the end of the test
    // and leave the window's children by themselves, so the window does not delete them again.
    ResponsiveBar left(leftItems(), 3, [&](int i) { taps << i; }, kBackground, kActive, kInactive, 0,
                       window.get());
    ResponsiveBar right(rightItems(), -1, [&](int i) { taps << i; }, kBackground, kActive, kInactive, 0,
                        window.get());
    // Starting at y = 50 with a height of 670, the bars end exactly at the window's lower edge of
    // 720.
    left.setGeometry(0, 50, 55, 670);
    right.setGeometry(1420 - 55, 50, 55, 670);
    left.show();
    right.show();
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("responsive_bars.png"))));
    // Cutting out each bar moves its corner to (0, 0), which is where inkOf expects the first
    // cell.
    const QImage l = shot.copy(left.geometry());
    const QImage r = shot.copy(right.geometry());
    EXPECT_EQ(l.width(), 55);
    for (int i = 0; i < 5; ++i) {
        const CellInk ink = inkOf(l, i);
        // Each icon name is one glyph: ink no taller than the icon (1.5 x for the selected one).
        EXPECT_GT(ink.active + ink.inactive, 20) << i;
        EXPECT_LE(ink.height, i == 3 ? 46 : 31) << i;
        EXPECT_LE(ink.width, i == 3 ? 46 : 31) << i;
        // White ink must appear in cell 3 and in no other, so this checks both directions at once.
        EXPECT_EQ(ink.active > 0, i == 3) << i;
    }
    for (int i = 0; i < 4; ++i) {
        const CellInk ink = inkOf(r, i);
        EXPECT_GT(ink.inactive, 20) << i;
        EXPECT_LE(ink.height, 31) << i;
        EXPECT_LE(ink.width, 31) << i;
        EXPECT_EQ(ink.active, 0) << i;
    }
    // Below the items: the background only.
    EXPECT_EQ(l.pixelColor(27, 5 * 80 + 40), kBackground);
}

} // namespace

TEST(ResponsiveBar, AccessibilityNamesEachPaintedItemAtItsCell)
{
    QList<int> taps;
    auto bar = makeBar(leftItems(), -1, &taps);
    bar->show();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bar.get());
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 5);
    const QPoint origin = bar->mapToGlobal(QPoint(0, 0));
    QAccessibleInterface* third = face->child(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->text(QAccessible::Name), QStringLiteral("DICOM Arbeitsliste"));
    // Accessible rectangles are in screen coordinates, so the cell is shifted by the bar's global
    // origin.
    EXPECT_EQ(third->rect(), ResponsiveBarLayout::cellRect(2).translated(origin));
    EXPECT_EQ(face->indexOfChild(third), 2);
    // y = 85 falls in cell 1. The pointers are compared, so both calls must hand out the same
    // child object.
    EXPECT_EQ(face->childAt(origin.x() + 27, origin.y() + 85), face->child(1));
    // New items: the children follow them.
    bar->setItems(rightItems());
    // The interface fetched before the change is used again; it must read the current items, not a
    // copy from its creation.
    EXPECT_EQ(face->childCount(), 4);
    EXPECT_EQ(face->child(3)->text(QAccessible::Name), QStringLiteral("Textverarbeitung"));
}
