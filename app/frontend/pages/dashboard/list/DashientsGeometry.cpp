/*
 * Computes the card grid from two widths once in the constructor, after which cell and height only
 * read the results.
 */
#include "frontend/pages/dashboard/list/DashientsGeometry.h"

#include <algorithm>

double DashientsGeometry::columnGap(double windowWidth)
{
    if (windowWidth < 1500.0)
        return 25.0;
    if (windowWidth < 1650.0)
        return 50.0;
    return 100.0;
}

double DashientsGeometry::rowGap(double windowWidth)
{
    return columnGap(windowWidth) * 1.25;
}

// Later members use earlier ones, so their order of declaration matters. A window of 1600 and an
// area of 1400 give a gap of 50, a grid of 1200, a left edge of 100 and cells of (1200 - 150) / 4
// = 262.5.
DashientsGeometry::DashientsGeometry(double windowWidth, double areaWidth)
    : _columnGap(columnGap(windowWidth)),
      _rowGap(rowGap(windowWidth)),
      _gridWidth(std::max(0.0, windowWidth * kWidthShare)),
      _left(std::max(0.0, (areaWidth - _gridWidth) / 2.0)),
      _cell(std::max(0.0, (_gridWidth - (kColumns - 1) * _columnGap) / kColumns))
{
}

QRectF DashientsGeometry::cell(int index) const
{
    const int row = index / kColumns;
    const int column = index % kColumns;
    return QRectF(_left + column * (_cell + _columnGap), kTop + row * (_cell + _rowGap), _cell, _cell);
}

double DashientsGeometry::height(int count) const
{
    if (count <= 0)
        return kTop;
    // Rounds up to whole rows: 5 cards need 2 rows with one row gap between them.
    const int rows = (count + kColumns - 1) / kColumns;
    return kTop + rows * _cell + (rows - 1) * _rowGap;
}
