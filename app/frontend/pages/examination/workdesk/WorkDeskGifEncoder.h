#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Writes a picture as a single-frame GIF through giflib (Qt has no GIF
// writer). The picture is reduced to at most 256 colours first: exactly when
// it has no more, else by giflib's median-cut quantiser. Alpha is dropped.
class WorkDeskGifEncoder {
public:
    static std::optional<QByteArray> encode(const QImage& picture);
};
