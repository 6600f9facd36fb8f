#pragma once

#include <QPoint>
#include <QRect>
#include <QVector>

// The rules of the side bars' icon column: the cells, what a tap reports, and
// the scale of each icon.
class ResponsiveBarLayout {
public:
    static constexpr int kWidth = 55;
    static constexpr int kIconSize = 30;
    static constexpr int kIconPadding = 25;
    static constexpr int kItemHeight = kIconSize + 2 * kIconPadding; // 80
    static constexpr int kTooltipWaitMs = 500;
    static constexpr int kTooltipShowMs = 500;
    static constexpr double kActiveScale = 1.5;

    // The cell of item `index`, from the top.
    static QRect cellRect(int index);
    // The item whose cell holds `pos` (the whole cell counts), or -1.
    static int itemAt(const QPoint& pos, int itemCount);
    // The calls of onTap for a tap on item `tapped`: the index, preceded by
    // -1 when the item is the selected one.
    static QVector<int> tapReports(int tapped, int activeIndex);
    // The icon's scale: the selected item follows the pop (`popScale`, 1.0 to
    // 1.5), every other item stays at 1.0.
    static double iconScale(int index, int activeIndex, double popScale);
};
