/*
 * Maps the scan choices to the texts shown in the panel and to the arguments of the tool. The name
 * functions are the single source of these texts: the lists are built from them and the FromName
 * functions search through them, so a renamed choice stays consistent in both directions.
 */
#include "frontend/pages/importmanager/ScannerOptions.h"

// The default value leaves the switch by break, so the last return also covers a value outside the
// enum. The other two name functions follow the same pattern.
QString ScannerOptions::name(ColorSetting value)
{
    switch (value) {
    case ColorSetting::graustufe:
        return QStringLiteral("graustufe");
    case ColorSetting::sw:
        return QStringLiteral("sw");
    case ColorSetting::rgb:
        break;
    }
    return QStringLiteral("rgb");
}

QString ScannerOptions::name(ImageQuality value)
{
    switch (value) {
    case ImageQuality::niedrig:
        return QStringLiteral("niedrig");
    case ImageQuality::mittel:
        return QStringLiteral("mittel");
    case ImageQuality::hoch:
        return QStringLiteral("hoch");
    case ImageQuality::optimal:
        break;
    }
    return QStringLiteral("optimal");
}

QString ScannerOptions::name(ImageFormat value)
{
    switch (value) {
    case ImageFormat::a3:
        return QStringLiteral("A3");
    case ImageFormat::a5:
        return QStringLiteral("A5");
    case ImageFormat::a6:
        return QStringLiteral("A6");
    case ImageFormat::a4:
        break;
    }
    return QStringLiteral("A4");
}

QStringList ScannerOptions::colorNames()
{
    return {name(ColorSetting::rgb), name(ColorSetting::graustufe), name(ColorSetting::sw)};
}

// Listed by rising value of resolveQuality: 25, 50, 75, 100. That is why "optimal" stands before
// "hoch".
QStringList ScannerOptions::qualityNames()
{
    return {name(ImageQuality::niedrig), name(ImageQuality::mittel), name(ImageQuality::optimal),
            name(ImageQuality::hoch)};
}

QStringList ScannerOptions::formatNames()
{
    return {name(ImageFormat::a3), name(ImageFormat::a4), name(ImageFormat::a5), name(ImageFormat::a6)};
}

// The match is exact and case-sensitive, and unknown text falls back to the default without an
// error: "sw" gives sw, but "SW" gives rgb. A new colour must be added to this list as well as to
// name and colorNames.
ColorSetting ScannerOptions::colorFromName(const QString& text)
{
    for (ColorSetting c : {ColorSetting::rgb, ColorSetting::graustufe, ColorSetting::sw})
        if (name(c) == text)
            return c;
    return ColorSetting::rgb;
}

ImageQuality ScannerOptions::qualityFromName(const QString& text)
{
    for (ImageQuality q : {ImageQuality::niedrig, ImageQuality::mittel, ImageQuality::optimal, ImageQuality::hoch})
        if (name(q) == text)
            return q;
    return ImageQuality::optimal;
}

ImageFormat ScannerOptions::formatFromName(const QString& text)
{
    for (ImageFormat f : {ImageFormat::a3, ImageFormat::a4, ImageFormat::a5, ImageFormat::a6})
        if (name(f) == text)
            return f;
    return ImageFormat::a4;
}

// The order of the parts is fixed. Only the colour is upper-cased, as the format names already
// are. A5 at 200 dpi in sw without duplex, the rest at default, gives "A5 , 200 , SW , DPX_OFF ,
// DISCARDBLANK_ON , ADF_AS_ON".
QString ScannerOptions::scannerOptions() const
{
    const QStringList parts{
        name(format),
        QString::number(dpi),
        name(color).toUpper(),
        duplex ? QStringLiteral("DPX_ON") : QStringLiteral("DPX_OFF"),
        discardBlank ? QStringLiteral("DISCARDBLANK_ON") : QStringLiteral("DISCARDBLANK_OFF"),
        autoFeed ? QStringLiteral("ADF_AS_ON") : QStringLiteral("ADF_AS_OFF"),
    };
    return parts.join(QStringLiteral(" , "));
}

QString ScannerOptions::resolveQuality() const
{
    switch (quality) {
    case ImageQuality::niedrig:
        return QStringLiteral("25");
    case ImageQuality::mittel:
        return QStringLiteral("50");
    case ImageQuality::hoch:
        return QStringLiteral("100");
    case ImageQuality::optimal:
        break;
    }
    return QStringLiteral("75");
}

// The option text contains spaces but stays one list element, and no quotes are added here. With
// default options the third element is "75".
QStringList ScannerOptions::arguments(const QString& outputPath) const
{
    return {QStringLiteral("-c"), scannerOptions(), resolveQuality(), outputPath};
}
