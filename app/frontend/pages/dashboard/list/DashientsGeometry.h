#pragma once

#include <QRectF>

// The grid of the card list: 4 columns of square cells, 75 % of the window's
// width wide and centred, 50 free above the first row. The column gap
// follows the window's width (below 1500: 25, below 1650: 50, else 100); the
// row gap is 1.25 times the column gap.
class DashientsGeometry {
public:
    static constexpr int kColumns = 4;
    static constexpr double kTop = 50.0;
    static constexpr double kWidthShare = 0.75;

    static double columnGap(double windowWidth);
    static double rowGap(double windowWidth);

    // windowWidth: the window's width, which sets the gaps and the grid's
    // width; areaWidth: the width of the area the grid is centred in.
    DashientsGeometry(double windowWidth, double areaWidth);

    double gridWidth() const { return _gridWidth; }
    double left() const { return _left; }
    double cellSize() const { return _cell; }
    double columnGap() const { return _columnGap; }
    double rowGap() const { return _rowGap; }

    // The cell of card i, in the area's coordinates.
    QRectF cell(int index) const;
    // The height of the grid with `count` cards, the free space on top included.
    double height(int count) const;

private:
    double _columnGap;
    double _rowGap;
    double _gridWidth;
    double _left;
    double _cell;
};
