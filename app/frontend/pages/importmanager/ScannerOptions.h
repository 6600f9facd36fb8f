#pragma once

#include <QString>
#include <QStringList>

// The choices of the scanner panel; the members are shown by their names.
enum class ColorSetting { rgb, graustufe, sw };
enum class ImageQuality { niedrig, mittel, optimal, hoch };
enum class ImageFormat { a3, a4, a5, a6 };

// The scan options of the TWAIN panel and the command line they give the
// tool, without widgets. Preset anew each time the import page opens.
struct ScannerOptions {
    ColorSetting color = ColorSetting::rgb;
    ImageQuality quality = ImageQuality::optimal;
    ImageFormat format = ImageFormat::a4;
    int dpi = 300;
    bool duplex = true;
    bool autoFeed = true;
    bool discardBlank = true;

    // "A4 , 300 , RGB , DPX_ON , DISCARDBLANK_ON , ADF_AS_ON" for the defaults.
    QString scannerOptions() const;
    // "25", "50", "75", "100".
    QString resolveQuality() const;
    // Exactly four: "-c", the option text, the quality, the output path.
    QStringList arguments(const QString& outputPath) const;

    static QString name(ColorSetting value);
    static QString name(ImageQuality value);
    static QString name(ImageFormat value); // "A3" .. "A6"
    static QStringList colorNames();
    static QStringList qualityNames();
    static QStringList formatNames();
    static QList<int> dpiValues() { return {150, 200, 300, 600, 1200}; }
    static ColorSetting colorFromName(const QString& name);
    static ImageQuality qualityFromName(const QString& name);
    static ImageFormat formatFromName(const QString& name);
};
