/*
 * Loads a bitmap font from a zip archive and draws tinted text with it into a QImage. fromZip()
 * indexes the entries, picks the descriptor and gives parse() a callback that fetches page images
 * by name. parse() chooses the text or the XML reader; both fill the same glyph and kerning tables
 * and a list of page files indexed by page id. Only when each page has decoded is the font
 * returned, so a failure at any stage yields nullopt and not a partial font. draw() then walks the
 * text and cuts each glyph out of its page.
 */
#include "helpers/BitmapFont.h"

#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace {

// Discards rather than closes: the archive is only read, so there is nothing to write back.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Returns empty bytes for an entry whose size is unknown or above 64 MiB, or that cannot be read
// whole. The size is checked before the allocation, and the buffer starts uninitialised, so a
// short read must not be passed on.
QByteArray readEntry(zip_t* archive, zip_int64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
        || st.size > 64u * 1024 * 1024)
        return {};
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!file)
        return {};
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    if (read != zip_int64_t(st.size))
        return {};
    return bytes;
}

void fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
}

// key=value pairs of one descriptor line; values may be quoted.
QHash<QString, QString> attributes(const QString& line)
{
    // A quoted value may hold spaces: face="My Font" gives My Font, where the unquoted form would
    // stop at the blank. A key that occurs twice keeps its last value.
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(\"[^\"]*\"|\\S+)"));
    QHash<QString, QString> out;
    for (auto it = pair.globalMatch(line); it.hasNext();) {
        const auto m = it.next();
        QString value = m.captured(2);
        if (value.startsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        out.insert(m.captured(1), value);
    }
    return out;
}

} // namespace

std::optional<BitmapFont> BitmapFont::fromZip(const QString& path, QString* error)
{
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err));
    if (!archive) {
        fail(error, QStringLiteral("cannot open font archive ") + path);
        return std::nullopt;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    QHash<QString, zip_int64_t> entries;
    QString descriptorName;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), zip_uint64_t(i), 0);
        if (!name)
            continue;
        const QString entry = QString::fromUtf8(name);
        entries.insert(entry, i);
        // The first descriptor in archive order is used; further ones are ignored.
        if (descriptorName.isEmpty() && entry.endsWith(QStringLiteral(".fnt"), Qt::CaseInsensitive))
            descriptorName = entry;
    }
    if (descriptorName.isEmpty()) {
        fail(error, QStringLiteral("no .fnt descriptor in ") + path);
        return std::nullopt;
    }
    const QByteArray descriptor = readEntry(archive.get(), entries.value(descriptorName));
    // Keeps the trailing slash so that a page name can be appended directly: "fonts/a.fnt" gives
    // "fonts/". A descriptor at the top level gives an empty folder.
    const QString folder = descriptorName.contains(QLatin1Char('/'))
                               ? descriptorName.left(descriptorName.lastIndexOf(QLatin1Char('/')) + 1)
                               : QString();
    // Looks beside the descriptor first, then for the bare name. An unknown name gives empty
    // bytes, which parse() reports as an unreadable page. The lambda refers to locals of this
    // function and must not outlive it.
    auto loadPage = [&](const QString& file) -> QByteArray {
        // Page files are named relative to the descriptor; never outside the archive.
        const auto it = entries.constFind(folder + file);
        if (it != entries.constEnd())
            return readEntry(archive.get(), *it);
        const auto bare = entries.constFind(file);
        return bare != entries.constEnd() ? readEntry(archive.get(), *bare) : QByteArray();
    };
    return parse(descriptor, loadPage, error);
}

std::optional<BitmapFont> BitmapFont::parse(const QByteArray& descriptor,
                                            const std::function<QByteArray(const QString&)>& loadPage,
                                            QString* error)
{
    BitmapFont font;
    QStringList pageFiles;
    // The format is told from the content, not the file name: "BMF" opens a binary descriptor, "<"
    // an XML one, and anything else is read as text.
    const QByteArray head = descriptor.left(64).trimmed();
    if (head.startsWith("BMF")) {
        fail(error, QStringLiteral("binary font descriptors are not supported"));
        return std::nullopt;
    }
    const bool xml = head.startsWith("<");
    if (!(xml ? font.parseXml(descriptor, pageFiles, error) : font.parseText(descriptor, pageFiles, error)))
        return std::nullopt;
    if (pageFiles.isEmpty()) {
        fail(error, QStringLiteral("the font names no page"));
        return std::nullopt;
    }
    for (const QString& file : pageFiles) {
        QImage page;
        // An empty name marks a gap in the page ids: with pages 0 and 2 only, slot 1 stays empty,
        // its image stays null and the whole font is refused.
        if (!file.isEmpty())
            page = QImage::fromData(loadPage(file));
        if (page.isNull()) {
            fail(error, QStringLiteral("cannot read font page ") + file);
            return std::nullopt;
        }
        // tinted() reads scan lines as QRgb, which needs 32 bits per pixel whatever the PNG held.
        font._pages << page.convertToFormat(QImage::Format_ARGB32);
    }
    return font;
}

// Each line is a tag followed by pairs; tags not handled here are skipped. Missing or malformed
// numbers become 0, and a repeated character id replaces the earlier glyph.
bool BitmapFont::parseText(const QByteArray& descriptor, QStringList& pageFiles, QString* error)
{
    const QStringList lines = QString::fromUtf8(descriptor).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        const QString tag = line.section(QLatin1Char(' '), 0, 0);
        const auto a = attributes(line.mid(tag.size()));
        if (tag == QLatin1String("common")) {
            _lineHeight = a.value(QStringLiteral("lineHeight")).toInt();
            _base = a.value(QStringLiteral("base")).toInt();
        } else if (tag == QLatin1String("page")) {
            const int id = a.value(QStringLiteral("id")).toInt();
            // The id becomes a list index, so the limit keeps a bad descriptor from growing the
            // list without bound.
            if (id < 0 || id > 255)
                continue;
            while (pageFiles.size() <= id)
                pageFiles << QString();
            pageFiles[id] = a.value(QStringLiteral("file"));
        } else if (tag == QLatin1String("char")) {
            Glyph g;
            g.id = a.value(QStringLiteral("id")).toInt();
            g.x = a.value(QStringLiteral("x")).toInt();
            g.y = a.value(QStringLiteral("y")).toInt();
            g.width = a.value(QStringLiteral("width")).toInt();
            g.height = a.value(QStringLiteral("height")).toInt();
            g.xoffset = a.value(QStringLiteral("xoffset")).toInt();
            g.yoffset = a.value(QStringLiteral("yoffset")).toInt();
            g.xadvance = a.value(QStringLiteral("xadvance")).toInt();
            g.page = a.value(QStringLiteral("page")).toInt();
            _glyphs.insert(g.id, g);
        } else if (tag == QLatin1String("kerning")) {
            // Both codes share one key, the first in the upper 32 bits and the second in the
            // lower: 65 and 86 give (65 << 32) | 86. parseXml() and draw() must build it the same
            // way.
            const quint64 key = (quint64(a.value(QStringLiteral("first")).toUInt()) << 32)
                                | a.value(QStringLiteral("second")).toUInt();
            _kerning.insert(key, a.value(QStringLiteral("amount")).toInt());
        }
    }
    if (_glyphs.isEmpty()) {
        fail(error, QStringLiteral("the font descriptor holds no character"));
        return false;
    }
    return true;
}

bool BitmapFont::parseXml(const QByteArray& descriptor, QStringList& pageFiles, QString* error)
{
    QXmlStreamReader xml(descriptor);
    auto num = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toInt(); };
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("common")) {
            _lineHeight = num("lineHeight");
            _base = num("base");
        } else if (name == QLatin1String("page")) {
            const int id = num("id");
            if (id < 0 || id > 255)
                continue;
            while (pageFiles.size() <= id)
                pageFiles << QString();
            pageFiles[id] = xml.attributes().value(QLatin1String("file")).toString();
        } else if (name == QLatin1String("char")) {
            // Filled by position, so this order must match the order of the fields in Glyph.
            Glyph g{num("id"), num("x"), num("y"), num("width"), num("height"),
                    num("xoffset"), num("yoffset"), num("xadvance"), num("page")};
            _glyphs.insert(g.id, g);
        } else if (name == QLatin1String("kerning")) {
            const quint64 key = (quint64(num("first")) << 32) | quint32(num("second"));
            _kerning.insert(key, num("amount"));
        }
    }
    // Checked after the loop, because atEnd() also becomes true on an error; glyphs read before a
    // broken part do not save the font.
    if (xml.hasError()) {
        fail(error, QStringLiteral("bad XML font descriptor: ") + xml.errorString());
        return false;
    }
    if (_glyphs.isEmpty()) {
        fail(error, QStringLiteral("the font descriptor holds no character"));
        return false;
    }
    return true;
}

// Expects g.page to be a valid index, which draw() checks first. Parts of the rectangle beyond the
// page come out transparent.
QImage BitmapFont::tinted(const Glyph& g, const QColor& color) const
{
    const QImage& page = _pages.at(g.page);
    const QImage part = page.copy(g.x, g.y, g.width, g.height);
    QImage out(part.size(), QImage::Format_ARGB32);
    const bool alpha = page.hasAlphaChannel();
    for (int y = 0; y < part.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(part.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            const int a = alpha ? qAlpha(src[x]) : qGray(src[x]);
            // The glyph gives the shape and `color` the tint, and the two alphas multiply: 128
            // with 128 gives 128 * 128 / 255 = 64.
            dst[x] = qRgba(color.red(), color.green(), color.blue(), a * color.alpha() / 255);
        }
    }
    return out;
}

// Draws a single line whose top is topLeft.y(). Kerning moves the pen before a glyph, xadvance
// after it: from x 10, with an advance of 12 and a kerning of -2, the second glyph starts at 10 +
// 12 - 2 = 20, plus its own xoffset.
void BitmapFont::draw(QImage& target, QPoint topLeft, const QString& text, const QColor& color) const
{
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    int pen = topLeft.x();
    uint previous = 0;
    for (const uint code : text.toUcs4()) {
        const auto it = _glyphs.constFind(int(code));
        // A character without a glyph takes no space and leaves `previous` alone, so its
        // neighbours are kerned as a pair.
        if (it == _glyphs.constEnd())
            continue;
        pen += _kerning.value((quint64(previous) << 32) | code, 0);
        const Glyph& g = *it;
        // Glyphs with no area, such as a space, and those on a page that does not exist are not
        // drawn but still advance the pen.
        if (g.width > 0 && g.height > 0 && g.page >= 0 && g.page < _pages.size())
            painter.drawImage(QPoint(pen + g.xoffset, topLeft.y() + g.yoffset), tinted(g, color));
        pen += g.xadvance;
        previous = code;
    }
}

// Adds up xadvance per code point and does not measure drawn pixels: advances of 12 and 11 give
// 23.
int BitmapFont::textWidth(const QString& text) const
{
    int width = 0;
    for (const uint code : text.toUcs4())
        width += _glyphs.value(int(code)).xadvance;
    return width;
}
