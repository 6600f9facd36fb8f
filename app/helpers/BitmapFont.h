#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

// A bitmap font in the BMFont form: a ".fnt" descriptor (text or XML) and its
// page images, read from a ZIP archive. draw() lays a line out glyph by glyph:
// each glyph goes to the pen plus its offsets, tinted in one colour by its
// alpha (or, for pages without alpha, its brightness); characters the font
// does not hold are skipped.
class BitmapFont {
public:
    struct Glyph {
        int id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        int xoffset = 0, yoffset = 0, xadvance = 0;
        int page = 0;
    };

    // The font of an archive; none with the reason in `error`.
    static std::optional<BitmapFont> fromZip(const QString& path, QString* error = nullptr);
    // A descriptor whose pages `loadPage` gives by their file name.
    static std::optional<BitmapFont> parse(const QByteArray& descriptor,
                                           const std::function<QByteArray(const QString&)>& loadPage,
                                           QString* error = nullptr);

    int lineHeight() const { return _lineHeight; }
    int base() const { return _base; }
    const QHash<int, Glyph>& glyphs() const { return _glyphs; }
    const QList<QImage>& pages() const { return _pages; }

    // Draws `text` with its top left corner at `topLeft`.
    void draw(QImage& target, QPoint topLeft, const QString& text, const QColor& color) const;
    // Width of the line in pixels (the sum of the advances).
    int textWidth(const QString& text) const;

private:
    bool parseText(const QByteArray& descriptor, QStringList& pageFiles, QString* error);
    bool parseXml(const QByteArray& descriptor, QStringList& pageFiles, QString* error);
    QImage tinted(const Glyph& glyph, const QColor& color) const;

    int _lineHeight = 0;
    int _base = 0;
    QHash<int, Glyph> _glyphs;
    QHash<quint64, int> _kerning; // (first << 32 | second) -> amount
    QList<QImage> _pages;
};
