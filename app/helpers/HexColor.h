#pragma once

#include <QColor>
#include <QMap>
#include <QString>

// A swatch of shades of one colour, keyed 50, 100, ... 900.
struct MaterialSwatch {
    QColor value;
    QMap<int, QColor> shades;
};

// A colour from a hexadecimal text: "#2D3C66", "2d3c66" or "FF2D3C66".
// Six digits give an opaque colour; eight digits carry the alpha first.
// A text that is not hexadecimal gives an invalid QColor.
class HexColor : public QColor {
public:
    explicit HexColor(const QString& text);

    // The theme's primary swatch, built on "#2D3C66".
    static MaterialSwatch toMaterialColor();

private:
    static QRgb _getColorFromHex(const QString& text, bool* ok);
};
