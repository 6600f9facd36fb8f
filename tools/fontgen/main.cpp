// Makes the bitmap fonts of the video grabber's caption: one ZIP archive per
// size holding a BMFont text descriptor "font.fnt" and its page "font_0.png",
// white glyphs on transparent ground, Latin-1 (32-126, 160-255).
//
//   fontgen <font.ttf> <pixel size> <out.zip>

#include <QByteArray>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextStream>

#include <zip.h>

#include <cmath>
#include <cstdio>

namespace {

// One character's bitmap and its placement in pixels; x and y stay 0 until the packing loop in
// main assigns the glyph its corner on the page.
struct Glyph {
    uint code;
    QImage alpha;
    int xoffset, yoffset, xadvance;
    int x = 0, y = 0;
};

// Builds the archive under a ".part" name and renames it only once complete, so a failure while
// adding entries leaves an older archive at path untouched. libzip reads the two byte arrays
// during zip_close, so they must stay alive and unchanged until then.
bool writeZip(const QString& path, const QByteArray& descriptor, const QByteArray& page)
{
    const QString temp = path + QStringLiteral(".part");
    QFile::remove(temp);
    int err = 0;
    zip_t* archive = zip_open(QFile::encodeName(temp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive)
        return false;
    auto add = [&](const char* name, const QByteArray& bytes) {
        zip_source_t* src = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!src)
            return false;
        // A successful add hands the source to the archive; after a failed one it is still ours to
        // free.
        if (zip_file_add(archive, name, src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            return false;
        }
        return true;
    };
    if (!add("font.fnt", descriptor) || !add("font_0.png", page)) {
        zip_discard(archive);
        return false;
    }
    if (zip_close(archive) != 0)
        return false;
    // QFile::rename refuses to replace an existing file, so the old archive has to go first.
    QFile::remove(path);
    return QFile::rename(temp, path);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is built, so this must be set
    // before; "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Counted only now because QGuiApplication takes argc by reference and strips the options it
    // recognises.
    if (argc != 4) {
        std::fprintf(stderr, "usage: fontgen <font.ttf> <pixel size> <out.zip>\n");
        return 2;
    }
    const QString ttf = QString::fromLocal8Bit(argv[1]);
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    const QString out = QString::fromLocal8Bit(argv[3]);
    QRawFont font(ttf, size, QFont::PreferNoHinting);
    // A size that is not a number parses as 0 and fails the lower bound.
    if (!font.isValid() || size < 4 || size > 400) {
        std::fprintf(stderr, "fontgen: cannot use %s at size %d\n", argv[1], size);
        return 1;
    }
    const int ascent = int(std::ceil(font.ascent()));
    const int lineHeight = int(std::ceil(font.ascent() + font.descent()));

    QList<Glyph> glyphs;
    QList<uint> codes;
    for (uint c = 32; c <= 126; ++c)
        codes << c;
    for (uint c = 160; c <= 255; ++c)
        codes << c;
    for (uint code : codes) {
        const QString text = QString(QChar(char16_t(code)));
        const QList<quint32> indexes = font.glyphIndexesForString(text);
        // Index 0 is the font's missing-glyph shape; such characters get no record, and "chars
        // count" follows the list.
        if (indexes.size() != 1 || indexes.first() == 0)
            continue;
        const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
        const QRectF box = font.boundingRect(indexes.first());
        QImage alpha = font.alphaMapForGlyph(indexes.first(), QRawFont::PixelAntialiasing);
        // The box is measured from the baseline with y growing downwards, while yoffset counts
        // from the top of the line. With ascent 30 and a box top of -22.4, the floor is -23 and
        // yoffset is 7.
        Glyph g{code, alpha, int(std::floor(box.left())), ascent + int(std::floor(box.top())),
                int(std::lround(advances.first().x()))};
        // A blank such as the space keeps its advance but gets a null image, so its width and
        // height are 0 and nothing is drawn.
        if (box.isEmpty())
            g.alpha = QImage();
        glyphs << g;
    }

    // Rows of glyphs on a page 1024 wide, 2 pixels apart.
    const int pageWidth = 1024;
    int x = 1, y = 1, rowHeight = 0;
    for (Glyph& g : glyphs) {
        const int w = g.alpha.width(), h = g.alpha.height();
        // One column stays free at the right edge: a glyph 20 wide fits at x = 1003 (1003 + 20 + 1
        // = 1024) but wraps at 1004.
        if (x + w + 1 > pageWidth) {
            x = 1;
            y += rowHeight + 2;
            rowHeight = 0;
        }
        g.x = x;
        g.y = y;
        x += w + 2;
        rowHeight = std::max(rowHeight, h);
    }
    // Doubles to a power of two that leaves a free row below: a last row at y = 131 with height 40
    // needs 172 and gets 256.
    int pageHeight = 1;
    while (pageHeight < y + rowHeight + 1)
        pageHeight *= 2;
    QImage page(pageWidth, pageHeight, QImage::Format_ARGB32);
    page.fill(Qt::transparent);
    for (const Glyph& g : glyphs) {
        for (int gy = 0; gy < g.alpha.height(); ++gy)
            for (int gx = 0; gx < g.alpha.width(); ++gx) {
                const int a = qGray(g.alpha.pixel(gx, gy)) ;
                // An Alpha8 map holds coverage in its alpha, other formats in the gray level;
                // either way it becomes the opacity of a white pixel.
                const int value = g.alpha.format() == QImage::Format_Alpha8 ? qAlpha(g.alpha.pixel(gx, gy)) : a;
                page.setPixel(g.x + gx, g.y + gy, qRgba(255, 255, 255, value));
            }
    }

    QByteArray descriptor;
    QTextStream s(&descriptor);
    s << "info face=\"" << font.familyName() << "\" size=" << size << " bold=0 italic=0 charset=\"\" unicode=1 "
      << "stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing=2,2\n";
    s << "common lineHeight=" << lineHeight << " base=" << ascent << " scaleW=" << pageWidth << " scaleH=" << pageHeight
      << " pages=1 packed=0\n";
    s << "page id=0 file=\"font_0.png\"\n";
    s << "chars count=" << glyphs.size() << "\n";
    for (const Glyph& g : glyphs)
        s << "char id=" << g.code << " x=" << g.x << " y=" << g.y << " width=" << g.alpha.width()
          << " height=" << g.alpha.height() << " xoffset=" << g.xoffset << " yoffset=" << g.yoffset
          << " xadvance=" << g.xadvance << " page=0 chnl=15\n";
    // The stream buffers its text, so descriptor is complete only after this.
    s.flush();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!page.save(&buffer, "PNG") || !writeZip(out, descriptor, png)) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
