#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// The pixel work of the desk on QImage: decoding by content, the encoders
// chosen by a format name, and the reduction to 1080 pixels height.
class WorkDeskPixels {
public:
    static constexpr int kMaxHeight = 1080;

    // The picture decoded, the decoder chosen from the data (JPEG, PNG, GIF,
    // TIFF, BMP and what else the image plug-ins read), its stored (EXIF)
    // orientation applied. A null image when the bytes do not decode.
    static QImage decode(const QByteArray& bytes);
    // decode(), or the packaged placeholder picture (logged) when the bytes
    // do not decode: the desk always has a picture to show.
    static QImage decodeOrPlaceholder(const QByteArray& bytes, const QString& what);
    static QImage placeholderPicture();

    // ".gif" for "dcm" (any case) whose bytes are a GIF (more than 5 bytes
    // starting "GIF87a" or "GIF89a"), ".jpg" for any other "dcm", else "."
    // followed by the extension unchanged.
    static QString resolveLoadingFormat(const QString& extension, const QByteArray& bytes);
    static bool isGif(const QByteArray& bytes);

    // The encoder of a format name by its ending, lower-cased: ".jpg" and
    // ".jpeg" JPEG at quality 100, ".png" PNG, ".gif" GIF, ".tif" and ".tiff"
    // TIFF, ".bmp" BMP. None for another ending or when the encoder fails.
    static std::optional<QByteArray> encode(const QImage& picture, const QString& formatName);

    // A picture taller than 1080 pixels scaled to exactly 1080 high, its
    // width the old width x 1080 / old height rounded, nearest pixel; a lower
    // one as it is.
    static QImage downScaled(const QImage& picture);
    static bool needsDownScale(const QImage& picture) { return picture.height() > kMaxHeight; }

    static QImage rotatedRight(const QImage& picture);
    static QImage rotatedLeft(const QImage& picture);
    static QImage mirroredHorizontally(const QImage& picture);
    static QImage mirroredVertically(const QImage& picture);
};
