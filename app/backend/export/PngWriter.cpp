/*
 * Turns a QImage into PNG bytes held in memory, through libpng's write API. encode brings the
 * picture to one of three 8-bit layouts, points libpng at its rows and lets writeImage run the
 * calls that can fail. Output arrives in pieces through appendData; an error jumps back into
 * writeImage, which reports false, and encode then frees the libpng structs and returns none.
 */
#include "backend/export/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace {

void appendData(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

void flushData(png_structp) {}

// libpng reports through these; the error handler leaves by longjmp.
void onError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Kept apart so that nothing with a destructor lives in the frame that
// setjmp returns to.
bool writeImage(png_structp png, png_infop info, png_bytepp rows, png_uint_32 width, png_uint_32 height,
                int colorType)
{
    // setjmp gives 0 on the first pass; when onError jumps, execution resumes here with 1 and the
    // function returns false.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

} // namespace

std::optional<QByteArray> PngWriter::encode(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;

    QImage image;
    int colorType = PNG_COLOR_TYPE_RGB;
    if (picture.format() == QImage::Format_Grayscale8 || picture.format() == QImage::Format_Grayscale16) {
        // 16-bit grey loses its finer steps here.
        image = picture.convertToFormat(QImage::Format_Grayscale8);
        colorType = PNG_COLOR_TYPE_GRAY;
    } else if (picture.hasAlphaChannel()) {
        image = picture.convertToFormat(QImage::Format_RGBA8888);
        colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    } else {
        image = picture.convertToFormat(QImage::Format_RGB888);
    }
    if (image.isNull())
        return std::nullopt;

    // The pointers lead into image, so it must stay alive and unchanged until writeImage returns;
    // scanLine also accounts for the padding Qt may put at row ends.
    std::vector<png_bytep> rows(static_cast<size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[static_cast<size_t>(y)] = image.scanLine(y);

    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    // appendData gets &out back from png_get_io_ptr.
    png_set_write_fn(png, &out, appendData, flushData);
    const bool written = writeImage(png, info, rows.data(), static_cast<png_uint_32>(image.width()),
                                    static_cast<png_uint_32>(image.height()), colorType);
    png_destroy_write_struct(&png, &info);
    if (!written)
        return std::nullopt;
    return out;
}
