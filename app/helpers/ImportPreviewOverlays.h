#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

// The pictures the preview grid draws over its tiles (the strip icons, the
// check mark, the folder picture, the path header's glyph) and the font of
// the "." + extension texts: each made once, on first use, and shared by all
// tiles and grids. Keyed by what they show, so a change of colour or pixel
// ratio makes a new one and never alters one in use. UI thread only.
class ImportPreviewOverlays {
public:
    // A glyph of the icon font, `pixelSize` wide and high.
    static QPixmap icon(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio);
    // A picture of the bundled assets (null when it does not load).
    static QPixmap asset(const QString& relativePath);
    // The font of a tile's placeholder text.
    static const QFont& placeholderFont();
    // How many pictures were made since the start (tests, benchmark).
    static int made();
};
