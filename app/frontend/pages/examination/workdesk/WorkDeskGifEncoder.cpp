/*
 * Turns a picture into the bytes of a GIF in memory. encode() first reduces the pixels to one
 * palette index each, trying the lossless exactPalette() and falling back to quantised(), and then
 * hands palette and rows to giflib, whose output writeToArray() collects. Any failing step yields
 * no value, so a caller never receives a partial file.
 */
#include "frontend/pages/examination/workdesk/WorkDeskGifEncoder.h"

#include <QHash>

#include <gif_lib.h>

#include <vector>

namespace {

// giflib calls this for each piece of output; UserData is the array given to EGifOpen(). Returning
// the full length reports success, as giflib treats another count as a write error.
int writeToArray(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<QByteArray*>(gif->UserData);
    out->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// The picture as palette indexes; false when it has more than 256 colours.
bool exactPalette(const QImage& rgb, std::vector<GifByteType>& indexes, std::vector<GifColorType>& palette)
{
    QHash<QRgb, int> known;
    const int w = rgb.width();
    indexes.resize(size_t(w) * size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // RGB32 leaves the top byte without meaning, so it is forced to one value; otherwise
            // equal colours could count as different keys.
            const QRgb c = line[x] | 0xFF000000u;
            auto it = known.constFind(c);
            int index;
            if (it == known.constEnd()) {
                // Checked before inserting, so the highest index is 255 and fits a byte. The 257th
                // colour ends the attempt and leaves both outputs half filled.
                if (known.size() == 256)
                    return false;
                index = int(known.size());
                known.insert(c, index);
                palette.push_back(GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))});
            } else {
                index = *it;
            }
            indexes[size_t(y) * size_t(w) + size_t(x)] = GifByteType(index);
        }
    }
    return true;
}

// giflib wants the channels as three separate planes. The size goes in as the 256 colours wanted
// and comes back as the number used, to which the palette is cut.
bool quantised(const QImage& rgb, std::vector<GifByteType>& indexes, std::vector<GifColorType>& palette)
{
    const size_t n = size_t(rgb.width()) * size_t(rgb.height());
    std::vector<GifByteType> r(n), g(n), b(n);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const size_t i = size_t(y) * size_t(rgb.width()) + size_t(x);
            r[i] = GifByteType(qRed(line[x]));
            g[i] = GifByteType(qGreen(line[x]));
            b[i] = GifByteType(qBlue(line[x]));
        }
    }
    indexes.assign(n, 0);
    palette.assign(256, GifColorType{0, 0, 0});
    int size = 256;
    if (GifQuantizeBuffer(unsigned(rgb.width()), unsigned(rgb.height()), &size, r.data(), g.data(), b.data(),
                          indexes.data(), palette.data())
        != GIF_OK)
        return false;
    palette.resize(size_t(size));
    return true;
}

} // namespace

std::optional<QByteArray> WorkDeskGifEncoder::encode(const QImage& picture)
{
    // GIF stores width and height in 16 bits, hence the limit of 65535.
    if (picture.isNull() || picture.width() > 65535 || picture.height() > 65535)
        return std::nullopt;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<GifByteType> indexes;
    std::vector<GifColorType> palette;
    if (!exactPalette(rgb, indexes, palette)) {
        palette.clear();
        if (!quantised(rgb, indexes, palette))
            return std::nullopt;
    }
    // The colour table's size is a power of two (at least 2).
    const int bits = GifBitSize(int(palette.size()) < 2 ? 2 : int(palette.size()));
    // Pads with black up to the power of two, without which GifMakeMapObject() returns null: 5
    // colours need 3 bits and become 8 entries, 1 colour becomes 2.
    palette.resize(size_t(1) << bits, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(int(palette.size()), palette.data());
    if (!map)
        return std::nullopt;

    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, writeToArray, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return std::nullopt;
    }
    // The order is fixed by the format: screen, image, then rows from top to bottom. The first
    // failure skips the rest.
    bool ok = EGifPutScreenDesc(gif, rgb.width(), rgb.height(), bits, 0, map) == GIF_OK
        && EGifPutImageDesc(gif, 0, 0, rgb.width(), rgb.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < rgb.height(); ++y)
        ok = EGifPutLine(gif, indexes.data() + size_t(y) * size_t(rgb.width()), rgb.width()) == GIF_OK;
    // Closed even after a failure, because this also releases the giflib handle. It writes the
    // trailer as well, so an error here spoils the result.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    GifFreeMapObject(map);
    if (!ok)
        return std::nullopt;
    return out;
}
