#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The client's fonts: the Material icon font in its rounded style and
// "Varela" come from the npm folder of the assets ("assets/npm"), Open Sans
// from the system's font packages. Icons are drawn from the icon font by
// their Material names (ligatures), e.g. "close", "send", "warning".
class Fonts {
public:
    // Registers the packaged fonts with the font database. Safe to call more
    // than once; returns true when the icon font and "Varela" are available.
    static bool load();
    // Starts reading and unpacking the packaged font files on a worker, so
    // that load(), when it comes, only hands them to the font database.
    // Optional, on the UI thread, before load(); load() works without it.
    static void prepare();

    static bool iconFontLoaded();
    static bool varelaLoaded();
    static bool openSansAvailable();

    static QString iconFamily();    // "Material Icons Round"
    static QString varelaFamily();  // "Varela"
    static QString openSansFamily(); // "Open Sans"

    // The packaged font files, relative to the assets folder.
    static QStringList packagedFontFiles();

    // The icon font at a pixel size.
    static QFont iconFont(int pixelSize);
    // A picture of one icon, square, `pixelSize` wide, transparent around it.
    static QPixmap iconPixmap(const QString& materialName, int pixelSize, const QColor& color,
                              qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& materialName, int pixelSize, const QColor& color);
    // A label showing one icon, `pixelSize` square.
    static QLabel* iconLabel(const QString& materialName, int pixelSize, const QColor& color,
                             QWidget* parent = nullptr);
};
