/*
 * Converts between encoded bytes and pictures and offers the reductions, quarter turns and
 * mirrorings applied to them. The functions leave their input unchanged and return the result, so
 * they can be chained freely. Reading goes by content, while encode() chooses the writer by the
 * ending of a name, which resolveLoadingFormat() can supply.
 */
#include "frontend/pages/examination/workdesk/WorkDeskPixels.h"

#include "backend/export/ImageFormatter.h"
#include "backend/util/Logger.h"
#include "frontend/pages/examination/workdesk/WorkDeskGifEncoder.h"
#include "helpers/Assets.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace {

const Logger& logger()
{
    static const Logger l(QStringLiteral("WorkDeskContainer"));
    return l;
}

// A negative quality leaves the format's default in place.
std::optional<QByteArray> writeWithQt(const QImage& picture, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(picture))
        return std::nullopt;
    return bytes;
}

} // namespace

// Empty or undecodable bytes give a null picture, which callers must check; decodeOrPlaceholder()
// does so for them.
QImage WorkDeskPixels::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The stored orientation is applied at every decode, so a picture stands
    // the same on the desk whether it was reduced or not (and as its tile does).
    reader.setAutoTransform(true);
    return reader.read();
}

// Loaded once, on first use. The plain grey fallback means the result is never null, which
// decodeOrPlaceholder() relies on when it returns it unchecked.
QImage WorkDeskPixels::placeholderPicture()
{
    static const QImage picture = [] {
        QImage p = decode(Assets::load(QStringLiteral("images/image_not_found.jpg")));
        if (p.isNull()) {
            p = QImage(400, 300, QImage::Format_RGB32);
            p.fill(QColor(0xDE, 0xDE, 0xDE));
        }
        return p;
    }();
    return picture;
}

// `what` serves only to name the picture in the log.
QImage WorkDeskPixels::decodeOrPlaceholder(const QByteArray& bytes, const QString& what)
{
    QImage picture = decode(bytes);
    if (picture.isNull()) {
        logger().warning(QStringLiteral("Cannot decode ") + what + QStringLiteral(" (") + QString::number(bytes.size())
                         + QStringLiteral(" bytes); showing the placeholder"));
        return placeholderPicture();
    }
    return picture;
}

bool WorkDeskPixels::isGif(const QByteArray& bytes)
{
    return bytes.size() > 5 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"));
}

// The extension "dcm" names a container rather than a picture format, so the bytes decide: a GIF
// signature gives ".gif", anything else ".jpg". Other extensions keep their case, so "PNG" becomes
// ".PNG", which encode() lowers itself.
QString WorkDeskPixels::resolveLoadingFormat(const QString& extension, const QByteArray& bytes)
{
    if (extension.toLower() == QLatin1String("dcm"))
        return isGif(bytes) ? QStringLiteral(".gif") : QStringLiteral(".jpg");
    return QLatin1Char('.') + extension;
}

// Only the ending counts, so a full file name works as well as a bare ".png". A null picture or an
// unknown ending gives no value.
std::optional<QByteArray> WorkDeskPixels::encode(const QImage& picture, const QString& formatName)
{
    if (picture.isNull())
        return std::nullopt;
    const QString name = formatName.toLower();
    ImageFormatter formatter;
    if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".jpeg")))
        return formatter.encode(picture, QStringLiteral("JPG")); // quality 100
    if (name.endsWith(QLatin1String(".png")))
        return formatter.encode(picture, QStringLiteral("PNG"));
    if (name.endsWith(QLatin1String(".tif")) || name.endsWith(QLatin1String(".tiff")))
        return formatter.encode(picture, QStringLiteral("TIFF"));
    if (name.endsWith(QLatin1String(".gif")))
        return WorkDeskGifEncoder::encode(picture);
    if (name.endsWith(QLatin1String(".bmp")))
        return writeWithQt(picture, "bmp", -1);
    logger().warning(QStringLiteral("No encoder for ") + formatName);
    return std::nullopt;
}

QImage WorkDeskPixels::downScaled(const QImage& picture)
{
    if (!needsDownScale(picture))
        return picture;
    // The height becomes exactly kMaxHeight and the width follows in proportion, at least 1 for
    // very narrow pictures. The ratio is thus already settled, and fast scaling picks existing
    // pixels, so no new colours arise.
    const int width = int(std::lround(double(picture.width()) * kMaxHeight / double(picture.height())));
    return picture.scaled(qMax(1, width), kMaxHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Positive angles turn clockwise because y points down. Width and height swap: 400 x 300 becomes
// 300 x 400.
QImage WorkDeskPixels::rotatedRight(const QImage& picture)
{
    return picture.transformed(QTransform().rotate(90));
}

QImage WorkDeskPixels::rotatedLeft(const QImage& picture)
{
    return picture.transformed(QTransform().rotate(-90));
}

// Swaps left and right and keeps the size; applying it twice restores the picture.
QImage WorkDeskPixels::mirroredHorizontally(const QImage& picture)
{
    return picture.mirrored(true, false);
}

QImage WorkDeskPixels::mirroredVertically(const QImage& picture)
{
    return picture.mirrored(false, true);
}
