/*
 * Maps item indexes to cells and points back to indexes, holding no state: count and selection are
 * passed in.
 */
#include "helpers/ResponsiveBarLayout.h"

QRect ResponsiveBarLayout::cellRect(int index)
{
    return QRect(0, index * kItemHeight, kWidth, kItemHeight);
}

int ResponsiveBarLayout::itemAt(const QPoint& pos, int itemCount)
{
    // Integer division rounds towards zero, so without this test y -10 would hit item 0.
    if (pos.x() < 0 || pos.x() >= kWidth || pos.y() < 0)
        return -1;
    const int index = pos.y() / kItemHeight;
    return index < itemCount ? index : -1;
}

QVector<int> ResponsiveBarLayout::tapReports(int tapped, int activeIndex)
{
    if (tapped == activeIndex)
        return {-1, tapped};
    return {tapped};
}

double ResponsiveBarLayout::iconScale(int index, int activeIndex, double popScale)
{
    return index == activeIndex && index >= 0 ? popScale : 1.0;
}
