#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QSize>

// The picture of a preview tile: decoded once, off the UI thread, straight
// to a size that fits a bound (the largest tile the grid shows), its EXIF
// orientation applied. Tiles paint it scaled into their area; nothing else
// decodes the item again.
class ImportPreviewPicture {
public:
    // The picture fitted into `bound` (aspect kept, never enlarged); a null
    // image when the bytes do not decode.
    static QImage decodeToFit(const QByteArray& bytes, const QSize& bound);
    // decodeToFit on the tiles' own thread pool.
    static QFuture<QImage> decodeAsync(const QByteArray& bytes, const QSize& bound);
    // How many decodes were started in this process (tests, benchmark).
    static int decodesStarted();
};
