#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Encodes a picture as PNG with the Paeth filter on every row (Qt's own PNG
// writer chooses its filters per row). 8 bits per channel: grey for grey
// pictures, RGBA when the picture has an alpha channel, RGB otherwise.
class PngWriter {
public:
    // None for a null picture or when the encoder fails.
    static std::optional<QByteArray> encode(const QImage& picture);
};
