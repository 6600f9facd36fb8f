/*
 * Turns hexadecimal text into a colour by bringing it to eight digits, alpha first, and builds the
 * theme's swatch from one base colour at different opacities.
 */
#include "helpers/HexColor.h"

HexColor::HexColor(const QString& text)
{
    bool ok = false;
    const QRgb argb = _getColorFromHex(text, &ok);
    // Otherwise the QColor base stays as default-constructed, which is invalid.
    if (ok)
        setRgba(argb);
}

QRgb HexColor::_getColorFromHex(const QString& text, bool* ok)
{
    QString hex = text.toUpper().remove(QLatin1Char('#'));
    // "#2d3c66" has become "2D3C66" here and goes on as "FF2D3C66", fully opaque.
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    if (hex.size() != 8) {
        *ok = false;
        return 0;
    }
    // Eight digits always fit 32 bits, so only a character that is no hexadecimal digit makes this
    // fail.
    return hex.toUInt(ok, 16);
}

MaterialSwatch HexColor::toMaterialColor()
{
    MaterialSwatch swatch;
    swatch.value = HexColor(QStringLiteral("#2D3C66"));
    const QList<std::pair<int, double>> alphas = {{50, 0.1}, {100, 0.2}, {200, 0.3}, {300, 0.4}, {400, 0.5},
                                                  {500, 0.6}, {600, 0.7}, {700, 0.8}, {800, 0.9}, {900, 0.0}};
    for (const auto& [shade, alpha] : alphas) {
        QColor c = swatch.value;
        c.setAlphaF(alpha);
        swatch.shades.insert(shade, c);
    }
    return swatch;
}
