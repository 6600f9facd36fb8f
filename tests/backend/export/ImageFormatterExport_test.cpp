/*
 * Exports sample pictures through ImageFormatter and ZipArchiveWriter and checks the bytes, names,
 * log lines and errors that come out. The JPEG, PNG and TIFF results are parsed by small
 * hand-written readers, so encoder settings such as quantisation, row filter and compression are
 * checked without relying on the code under test. A test builds containers from generated
 * pictures, waits for the export future while the event loop runs, then compares the returned
 * container with what lies in a temporary folder. Log records of the formatter are gathered in the
 * fixture during the test. The archive tests build on the same fixture, use the 7z program as a
 * second reader, and are skipped where it is not installed.
 */
#include "backend/XJVContainer.h"
#include "backend/export/ExportFile.h"
#include "backend/export/ImageFormatter.h"
#include "backend/export/ZipArchiveWriter.h"
#include "backend/util/Logger.h"
#include "helpers/Assets.h"
#include "support/TempWorkDir.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

// gtest finds this overload by argument-dependent lookup, so it has to stay in the global
// namespace, where QString lives. Inside the anonymous namespace below it would not be picked up
// for failure messages.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Waits for a future without blocking the thread: events are handled in slices of up to 10 ms, so
// work that is posted back to this thread can still run. Blocking in waitForFinished() straight
// away could hang on such work. After the time limit the test is marked as failed, but the future
// is still handed back.
template <typename T>
QFuture<T> settle(QFuture<T> future, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isFinished());
    return future;
}

// The message of the error a future failed with; empty when it did not fail.
template <typename T>
QString failure(QFuture<T> future)
{
    try {
        // waitForFinished() rethrows the exception stored in the future, which is what brings the
        // export's error into the handlers below.
        settle(future).waitForFinished();
    } catch (const ExportFile::Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        // The prefix keeps an unexpected exception from passing as an export error: tests that
        // compare with an empty string or with an exact message then fail and show the text.
        return QStringLiteral("other error: ") + QString::fromStdString(e.what());
    }
    return QString();
}

// ---- Independent readers of the written bytes ---------------------------------

quint32 be32(const QByteArray& b, qsizetype at)
{
    // Each byte goes through quint8 first, because char may be signed: 0xFF would otherwise widen
    // to -1 and set all the higher bits of the result. The caller must make sure that at + 3 is
    // within the array.
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
           | quint32(quint8(b[at + 3]));
}
quint16 be16(const QByteArray& b, qsizetype at) { return quint16((quint8(b[at]) << 8) | quint8(b[at + 1])); }
quint16 le16(const QByteArray& b, qsizetype at) { return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8)); }
quint32 le32(const QByteArray& b, qsizetype at)
{
    return quint32(le16(b, at)) | (quint32(le16(b, at + 2)) << 16);
}

// What the header segments of a JPEG tell about its encoding. allQuantOnes starts as true and is
// only ever cleared, so it means something only together with quantTables > 0. A table of ones
// means that the coefficients are rounded but not coarsened any further.
struct JpegFacts {
    bool baseline = false;      // SOF0
    bool otherFrame = false;    // any SOF other than SOF0
    int quantTables = 0;
    bool allQuantOnes = true;
};

// Walks the marker segments from behind the two-byte start marker up to the start of scan. Input
// without that start marker gives the default facts, so neither baseline nor otherFrame is set.
JpegFacts readJpeg(const QByteArray& b)
{
    JpegFacts f;
    if (b.size() < 4 || quint8(b[0]) != 0xFF || quint8(b[1]) != 0xD8)
        return f;
    qsizetype at = 2;
    while (at + 4 <= b.size()) {
        if (quint8(b[at]) != 0xFF)
            break;
        const quint8 marker = quint8(b[at + 1]);
        // A marker may be preceded by extra 0xFF fill bytes; stepping one byte at a time lands on
        // the last 0xFF before the marker code.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The length counts its own two bytes but not the marker, so the payload starts at + 4 and
        // the next segment at + 2 + length.
        const quint16 length = be16(b, at + 2);
        const qsizetype body = at + 4;
        // The range C0 to CF holds the frame headers, except C4 (Huffman tables), C8 (reserved)
        // and CC (arithmetic coding conditions). Without these exceptions the Huffman tables of a
        // baseline file would count as another frame.
        if (marker == 0xC0)
            f.baseline = true;
        else if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            f.otherFrame = true;
        if (marker == 0xDB) {
            qsizetype t = body;
            // One segment can hold several tables, each with a leading byte for precision and
            // number. With 8-bit values a length of 132 is 2 + 2 * (1 + 64), so the loop runs
            // twice and ends exactly at at + 2 + length.
            while (t < at + 2 + length) {
                const int precision = quint8(b[t]) >> 4;
                ++t;
                for (int i = 0; i < 64; ++i) {
                    // A high nibble other than 0 means 16-bit values, which is why the table then
                    // takes 128 bytes instead of 64.
                    const int q = precision ? be16(b, t + 2 * i) : quint8(b[t + i]);
                    if (q != 1)
                        f.allQuantOnes = false;
                }
                t += precision ? 128 : 64;
                ++f.quantTables;
            }
        }
        // Entropy-coded data follows the scan header and has no segment lengths, so the walk has
        // to end here.
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return f;
}

// What a PNG's header and decompressed rows show. valid is set as the very last step of reading,
// so it also vouches that the pixel data had exactly the expected size.
struct PngFacts {
    bool valid = false;
    int width = 0, height = 0;
    std::set<int> filters;  // the filter byte of every row
};

// Collects the chunks, inflates the pixel data and notes the filter byte in front of each row. The
// filters cannot be seen without inflating, since they are part of the compressed stream.
PngFacts readPng(const QByteArray& b)
{
    PngFacts f;
    if (!b.startsWith("\x89PNG\r\n\x1a\n"))
        return f;
    qsizetype at = 8;
    int bitDepth = 0, colourType = 0;
    QByteArray idat;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes come
    // on top of the length. The checksum is stepped over, not verified.
    while (at + 12 <= b.size()) {
        const quint32 length = be32(b, at);
        const QByteArray type = b.mid(at + 4, 4);
        const QByteArray data = b.mid(at + 8, length);
        if (type == "IHDR") {
            f.width = int(be32(data, 0));
            f.height = int(be32(data, 4));
            bitDepth = quint8(data[8]);
            colourType = quint8(data[9]);
        } else if (type == "IDAT") {
            // The compressed stream may be cut at any point into several IDAT chunks, so they are
            // joined before inflating; a single chunk need not be a complete stream.
            idat += data;
        }
        at += 12 + length;
    }
    // Samples per pixel for grey, RGB, grey with alpha and RGBA. Palette pictures (type 3) map to
    // 0 and are reported as not valid, as are bit depths other than 8.
    const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 0;
    if (bitDepth != 8 || channels == 0)
        return f;
    // A row is one filter byte plus the samples: 40 RGB pixels take 1 + 40 * 3 = 121 bytes, and 30
    // such rows 3630.
    const qsizetype stride = 1 + qsizetype(f.width) * channels;
    QByteArray raw(stride * f.height, '\0');
    uLongf size = uLongf(raw.size());
    // Too much data makes uncompress fail for lack of room, and too little shows in the size it
    // returns, so both tests are needed to know that each row is really there.
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.constData()),
                   uLong(idat.size()))
            != Z_OK
        || qsizetype(size) != raw.size())
        return f;
    for (int y = 0; y < f.height; ++y)
        f.filters.insert(quint8(raw[y * stride]));
    f.valid = true;
    return f;
}

// Facts from the first directory of a TIFF. compression stays -1 when the tag is absent, which no
// expected value in the tests equals.
struct TiffFacts {
    bool valid = false;
    int compression = -1;
    bool oneImage = false;
};

// Follows the offset in the header to the first directory and scans its entries. The byte order
// mark decides how all later numbers are read.
TiffFacts readTiff(const QByteArray& b)
{
    TiffFacts f;
    if (b.size() < 8)
        return f;
    const bool little = b.startsWith("II*");
    // The length is given because the mark contains a zero byte, at which a plain C string would
    // end.
    if (!little && !b.startsWith(QByteArray("MM\0*", 4)))
        return f;
    auto u16 = [&](qsizetype at) { return little ? le16(b, at) : be16(b, at); };
    auto u32 = [&](qsizetype at) { return little ? le32(b, at) : be32(b, at); };
    const qsizetype ifd = u32(4);
    const int entries = u16(ifd);
    // A directory is a 2-byte entry count, 12 bytes per entry and the 4-byte offset of the next
    // directory. Within an entry the tag comes first and the value at byte 8.
    for (int i = 0; i < entries; ++i) {
        const qsizetype e = ifd + 2 + 12 * i;
        // Tag 259 is the compression. Its 16-bit value sits at the front of the 4-byte value field
        // in both byte orders, so reading two bytes is right for either.
        if (u16(e) == 259)
            f.compression = u16(e + 8);
    }
    // A next offset of 0 marks the last directory, so the file holds a single image.
    f.oneImage = u32(ifd + 2 + 12 * entries) == 0;
    f.valid = true;
    return f;
}

// ---- Fixtures ------------------------------------------------------------------

QImage samplePicture()
{
    // Width and height differ so that a turned picture can be told by its size. The factors keep
    // the colours in range: at most 39 * 6 = 234 for red and 29 * 8 = 232 for green.
    QImage picture(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x * 6, y * 8, (x * y) % 255));
    return picture;
}

// Encodes with Qt's own writer, so fixtures do not depend on the exporter. A quality of -1 leaves
// the choice to the format's handler.
QByteArray encoded(const QImage& picture, const char* format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(picture)) << format;
    return out;
}

// A 1 x 1 GIF (Qt reads GIF but does not write it).
QByteArray gifBytes()
{
    return QByteArray::fromHex("474946383961010001008000000000ffffff21f90401000000002c00000000010001000002024401003b");
}

// A DICOM file made from a JPEG by img2dcm.
QByteArray dicomBytes(const TempWorkDir& work)
{
    const QString jpeg = work.write("fixture/pic.jpg", encoded(samplePicture(), "jpeg", 90));
    const QString dcm = work.filePath("fixture/pic.dcm");
    // Needs the img2dcm program on the search path. When it is missing or fails, the test is
    // marked as failed and goes on with an empty array.
    EXPECT_EQ(QProcess::execute(QStringLiteral("img2dcm"), {jpeg, dcm}), 0);
    QFile f(dcm);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden and System are included so that leftover temporary files and dangling links show up as
// well. A folder that does not exist gives an empty list, just like an empty one.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A file that cannot be opened reads as empty, so comparing with known non-empty content also
// proves that the file is there.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One log record reduced to the two values the tests compare.
struct Logged {
    LogLevel level;
    QString message;
};

// Gives a test its own work folder and its own list of log records. gtest makes a new object for
// each test, so nothing carries over from one to the next.
class ImageExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The level has to be as low as Fine, or the "Decoded" and "Completed writing" lines would
        // not reach the subscriber.
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) {
            if (r.loggerName == "ImageFormatter")
                logs.push_back({r.level, r.message});
        });
    }
    // The subscriber holds a pointer to this fixture, so it must be replaced before the object
    // goes away; a later log line would otherwise write into a destroyed list.
    void TearDown() override { Logger::setRootSubscriber({}); }

    // Looks for an exact message anywhere in the test so far. Neither order nor count is checked,
    // and a line from an earlier export in the same test matches too.
    bool logged(LogLevel level, const QString& message) const
    {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const Logged& l) { return l.level == level && l.message == message; });
    }
    QString folder(const QString& name) const { return work.filePath(name); }
    XJVContainer exportOne(const XJVContainer& c, const QString& to, const QString& format,
                           const QString& name = QString(), bool skipWrite = false)
    {
        // The temporary formatter lives until the end of the whole expression, so it outlasts the
        // wait and the call to result(). An export error is rethrown by result() and ends the
        // test; tests that expect an error use failure() instead.
        return settle(ImageFormatter().formatAndExport(c, to, format, skipWrite, name)).result();
    }

    TempWorkDir work;
    std::vector<Logged> logs;
};

// The kind of bytes an export should yield. Page stands for the Multipage-TIFF format, whose file
// is a JPEG named .jpg while the returned container says multipage-tiff.
enum class Expect { Original, Gif, Jpeg, Png, Tiff, Page };

} // namespace

// ---- Conversion: every kind of content into every format ----------------------

TEST_F(ImageExportTest, TheByteCheckersTellOtherEncodingsApart)
{
    // Feeds the readers encodings that the export must not produce. If a reader accepted these,
    // the checks in the conversion tests would prove nothing.
    const QImage picture = samplePicture();
    const JpegFacts lossy = readJpeg(encoded(picture, "jpeg", 80));
    EXPECT_TRUE(lossy.baseline);
    EXPECT_FALSE(lossy.allQuantOnes);
    QByteArray progressive;
    QBuffer buffer(&progressive);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Quality 100 gives tables of ones here as well, so the frame type is the only thing that sets
    // this file apart from an expected export.
    writer.setQuality(100);
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(picture));
    const JpegFacts p = readJpeg(progressive);
    EXPECT_TRUE(p.otherFrame);
    EXPECT_FALSE(p.baseline);
    EXPECT_TRUE(p.allQuantOnes);

    const PngFacts qtPng = readPng(encoded(picture, "png"));
    ASSERT_TRUE(qtPng.valid);
    EXPECT_NE(qtPng.filters, std::set<int>{4});

    QByteArray lzw;
    QBuffer tiffBuffer(&lzw);
    tiffBuffer.open(QIODevice::WriteOnly);
    QImageWriter tiffWriter(&tiffBuffer, "tiff");
    // Two numberings meet here: 1 is Qt's setting for LZW, whereas in the file's compression tag
    // LZW is 5 and 1 means uncompressed.
    tiffWriter.setCompression(1);
    ASSERT_TRUE(tiffWriter.write(picture));
    EXPECT_EQ(readTiff(lzw).compression, 5);
}

TEST_F(ImageExportTest, EveryContentIntoEveryFormat)
{
    const QImage picture = samplePicture();
    const QByteArray jpeg = encoded(picture, "jpeg", 80);
    const QByteArray dicom = dicomBytes(work);
    // A DICOM file starts with a 128-byte preamble followed by these four letters. Checking it
    // first keeps a failed fixture from looking like an export error.
    ASSERT_EQ(dicom.mid(128, 4), "DICM");
    const XJVContainer contents[] = {
        XJVContainer(1, "photo", "jpg", jpeg),
        XJVContainer(1, "drawing", "png", encoded(picture, "png")),
        XJVContainer(1, "loop", "gif", gifBytes()),
        XJVContainer(1, "scan", "dcm", dicom, jpeg),
        XJVContainer(1, "web", "webp", encoded(picture, "webp", 90)),
        XJVContainer(1, "old", "bmp", encoded(picture, "bmp")),
        XJVContainer(1, "broken", "jpg", "this is no picture"),
    };
    const struct {
        QString format;
        QString extension;  // of a converted file
        QString resultExtension;
        Expect kind;
    } formats[] = {
        {"ORIGINAL", "", "", Expect::Original}, {"jpg", "jpg", "jpg", Expect::Jpeg},
        {"JPEG", "jpeg", "jpeg", Expect::Jpeg}, {"PNG", "png", "png", Expect::Png},
        {"TIFF", "tiff", "tiff", Expect::Tiff}, {"tif", "tif", "tif", Expect::Tiff},
        {"Multipage-TIFF", "jpg", "multipage-tiff", Expect::Page}, {"BMP", "", "", Expect::Original},
    };

    // Seven contents times eight formats make 56 exports, each into its own folder, so no name is
    // ever taken and no numbered suffix appears.
    int run = 0;
    for (const XJVContainer& c : contents) {
        for (const auto& f : formats) {
            const QString where = QStringLiteral("%1 as %2").arg(c.name(), f.format);
            SCOPED_TRACE(where.toStdString());
            const QString to = folder(QStringLiteral("out%1").arg(run++));
            const XJVContainer result = exportOne(c, to, f.format, "Export");

            // Anything but ORIGINAL tries a conversion: a GIF is written as it
            // is; undecodable content and the unsupported "BMP" fall back.
            const bool original = f.format == "ORIGINAL";
            Expect kind = f.kind;
            // The GIF case comes first, so a GIF requested as "BMP" counts as a GIF and not as a
            // fallback. As ORIGINAL it keeps the kind Original and takes the requested name.
            if (!original && c.extension() == "gif")
                kind = Expect::Gif;
            else if (!original && (c.name() == "broken" || f.format == "BMP"))
                kind = Expect::Original;
            const bool fallback = !original && kind == Expect::Original;

            QString name = "Export", extension = f.extension, resultExtension = f.resultExtension;
            if (kind == Expect::Original) {
                // The requested name holds only for ORIGINAL and for converted files. For example
                // "broken" as PNG is a fallback and lands as broken.jpg, while "photo" as ORIGINAL
                // lands as Export.jpg.
                name = fallback ? c.name() : "Export";
                extension = resultExtension = c.extension();
            } else if (kind == Expect::Gif) {
                name = c.name();
                extension = resultExtension = "gif";
            }
            EXPECT_EQ(result.name(), name);
            EXPECT_EQ(result.extension(), resultExtension);
            EXPECT_EQ(result.timestamp(), 0);
            EXPECT_FALSE(result.hasPreview());
            // The exact list also shows that no temporary or second file is left behind.
            ASSERT_EQ(filesIn(to), QStringList{name + "." + extension});
            const QByteArray written = readFile(to + "/" + name + "." + extension);
            EXPECT_EQ(written, result.bytes());

            switch (kind) {
            case Expect::Original:
                EXPECT_EQ(written, c.bytes());  // for DICOM the file itself, not its preview
                break;
            case Expect::Gif:
                EXPECT_TRUE(written.startsWith("GIF89a"));
                EXPECT_EQ(written, gifBytes());
                break;
            case Expect::Jpeg:
            case Expect::Page: {
                ASSERT_TRUE(written.startsWith("\xFF\xD8\xFF"));
                const JpegFacts j = readJpeg(written);
                EXPECT_TRUE(j.baseline);
                EXPECT_FALSE(j.otherFrame);
                // At least one table must have been read, since allQuantOnes is also true when
                // there is none.
                EXPECT_GE(j.quantTables, 1);
                EXPECT_TRUE(j.allQuantOnes);
                break;
            }
            case Expect::Png: {
                ASSERT_TRUE(written.startsWith("\x89PNG"));
                const PngFacts p = readPng(written);
                ASSERT_TRUE(p.valid);
                // Filter type 4 is Paeth; the set holds nothing else only if each row uses it.
                EXPECT_EQ(p.filters, std::set<int>{4});
                break;
            }
            case Expect::Tiff: {
                const TiffFacts t = readTiff(written);
                ASSERT_TRUE(t.valid);
                EXPECT_EQ(t.compression, 1);
                EXPECT_TRUE(t.oneImage);
                break;
            }
            }
            if (kind == Expect::Jpeg || kind == Expect::Page || kind == Expect::Png || kind == Expect::Tiff) {
                // Decoding with Qt shows that the file is a usable picture as well as one with the
                // right headers. Contents kept as stored are left out, because DICOM and the
                // broken text cannot be decoded.
                const QImage back = QImage::fromData(written);
                EXPECT_EQ(back.size(), picture.size());
            }
        }
    }
}

TEST_F(ImageExportTest, PngRowsArePaethFilteredForGreyAndAlphaPictures)
{
    // A width of 33 is no multiple of 4, so QImage pads each row to 36 bytes. An encoder that took
    // the padding for pixels would fail here.
    QImage grey(33, 17, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.setPixel(x, y, qRgb(x * 7, x * 7, x * 7));
    QImage alpha(9, 21, QImage::Format_ARGB32);
    alpha.fill(QColor(10, 200, 30, 100));
    for (const QImage& picture : {grey, alpha}) {
        const auto bytes = ImageFormatter().encode(picture, "png");
        ASSERT_TRUE(bytes.has_value());
        const PngFacts p = readPng(*bytes);
        ASSERT_TRUE(p.valid);
        EXPECT_EQ(p.width, picture.width());
        EXPECT_EQ(p.height, picture.height());
        EXPECT_EQ(p.filters, std::set<int>{4});
        const QImage back = QImage::fromData(*bytes, "PNG");
        // Both sides are compared as ARGB, so the grey picture and the half-transparent one go
        // through the same check; in the grey one this pixel is 3 * 7 = 21.
        EXPECT_EQ(back.pixelColor(3, 5).rgba(), picture.convertToFormat(QImage::Format_ARGB32).pixelColor(3, 5).rgba());
    }
}

TEST_F(ImageExportTest, ExifOrientationIsAppliedWhenConverting)
{
    // A JPEG with EXIF orientation 6 (turn right), made by Qt: the raw
    // picture is 40 x 30, shown 30 x 40.
    QByteArray jpeg = encoded(samplePicture(), "jpeg", 90);
    // The segment length 0x22 = 34 is made up of 2 bytes for itself, 6 for the Exif mark, 8 for
    // the TIFF header, 2 for the entry count, 12 for the entry and 4 for the next offset. The
    // entry is tag 0x0112 with one 16-bit value, 6. Changing any part means changing the length as
    // well.
    const QByteArray exif = QByteArray::fromHex("FFE10022457869660000") +  // APP1, "Exif\0\0"
                            QByteArray::fromHex("4D4D002A00000008") +      // big-endian TIFF header
                            QByteArray::fromHex("0001") + QByteArray::fromHex("011200030000000100060000") +
                            QByteArray::fromHex("00000000");
    // Offset 2 is right behind the start marker, where the first segment of a JPEG belongs.
    jpeg.insert(2, exif);
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::ReadOnly);
    // Makes sure that Qt itself sees the orientation, so a faulty hand-made segment is not
    // mistaken for a failed rotation.
    ASSERT_EQ(QImageReader(&buffer).transformation(), QImageIOHandler::TransformationRotate90);
    const XJVContainer result = exportOne(XJVContainer(1, "turned", "jpg", jpeg), folder("out"), "PNG", "T");
    // Swapped width and height show that the turn was carried out on the pixels during conversion.
    EXPECT_EQ(QImage::fromData(result.bytes()).size(), QSize(30, 40));
}

TEST_F(ImageExportTest, DecoderLogLines)
{
    const QImage picture = samplePicture();
    exportOne(XJVContainer(1, "photo", "JPG", encoded(picture, "jpeg")), folder("a"), "PNG", "A");
    EXPECT_TRUE(logged(LogLevel::Fine, "Decoded photo using JPG decoder"));

    // A PNG stored as ".jpg": the JPEG decoder fails, the content decides.
    exportOne(XJVContainer(1, "mislabelled", "jpg", encoded(picture, "png")), folder("b"), "TIFF", "B");
    EXPECT_TRUE(logged(LogLevel::Info, "Extension-specific decoder failed for JPG, trying generic decoder"));
    EXPECT_TRUE(logged(LogLevel::Fine, "Decoded mislabelled using generic decoder"));
    EXPECT_EQ(filesIn(folder("b")), QStringList{"B.tiff"});

    // Undecodable content still exports: the future succeeds, the log tells why, and the file
    // keeps the container's name instead of the requested "C".
    exportOne(XJVContainer(1, "broken", "jpg", "no picture"), folder("c"), "JPG", "C");
    EXPECT_TRUE(logged(LogLevel::Warning, "All decoders failed for broken.jpg"));
    EXPECT_TRUE(logged(LogLevel::Warning, "Format conversion failed: Failed to decode image broken.jpg"));
    EXPECT_TRUE(logged(LogLevel::Info, "Falling back to original format with original filename: broken"));
    EXPECT_EQ(filesIn(folder("c")), QStringList{"broken.jpg"});

    // Here the decoding succeeds and the encoding is what fails, yet the result is the same
    // fallback to the stored bytes and name.
    exportOne(XJVContainer(1, "photo", "jpg", encoded(picture, "jpeg")), folder("d"), "BMP", "D");
    EXPECT_TRUE(logged(LogLevel::Warning, "Unsupported format: BMP"));
    EXPECT_TRUE(logged(LogLevel::Warning, "Format conversion failed: Failed to encode image to BMP"));
    EXPECT_TRUE(logged(LogLevel::Info, "Using original format: jpg"));
    EXPECT_EQ(filesIn(folder("d")), QStringList{"photo.jpg"});

    const QString e = folder("e");
    exportOne(XJVContainer(1, "photo", "jpg", encoded(picture, "jpeg")), e, "PNG", "E");
    EXPECT_TRUE(logged(LogLevel::Info, "Writing " + e + "/E.png"));
    EXPECT_TRUE(logged(LogLevel::Fine, "Completed writing " + e + "/E.png"));
}

TEST_F(ImageExportTest, DicomWhosePreviewIsThePlaceholderIsExportedAsStored)
{
    // The same image asset serves as the preview, so converting it would export a picture saying
    // nothing about the scan. The export has to recognise it by content and keep the DICOM file.
    const QByteArray placeholder = Assets::load("images/image_not_found.jpg");
    ASSERT_FALSE(placeholder.isEmpty());
    const QByteArray dicom = dicomBytes(work);
    const XJVContainer scan(1, "scan", "dcm", dicom, placeholder);

    for (const char* name : {"PNG", "JPG", "Multipage-TIFF"}) {
        const QString format = QString::fromLatin1(name);
        SCOPED_TRACE(name);
        const QString to = folder("out-" + format);
        const XJVContainer result = exportOne(scan, to, format, "Export");
        // The container's own name instead of "Export" shows that this went through the fallback
        // path.
        EXPECT_EQ(result.name(), "scan");
        EXPECT_EQ(result.extension(), "dcm");
        EXPECT_EQ(filesIn(to), QStringList{"scan.dcm"});
        EXPECT_EQ(readFile(to + "/scan.dcm"), dicom);
    }
    EXPECT_TRUE(logged(LogLevel::Warning, "Format conversion failed: No preview of scan.dcm to convert"));

    // In an archive it goes in as the DICOM file too.
    QDir().mkpath(folder("zip"));
    ASSERT_EQ(failure(ImageFormatter().exportZip({scan}, folder("zip"), std::nullopt)), QString());
    const QStringList zips = filesIn(folder("zip"));
    ASSERT_EQ(zips.size(), 1);
    // The stored entry's content follows the local header (30 bytes, name, extra).
    const QByteArray archive = readFile(folder("zip") + "/" + zips[0]);
    // In the local header the compressed size is at byte 18, the name length at 26 and the length
    // of the extra field at 28.
    const quint32 compressedSize = le32(archive, 18);
    const qsizetype data = 30 + le16(archive, 26) + le16(archive, 28);
    // Has exactly the expected size: longer content would run out of room before Z_STREAM_END, and
    // shorter content would leave zeros at the end.
    QByteArray inflated(dicom.size(), '\0');
    z_stream z{};
    // Negative window bits select raw deflate, because a ZIP entry has no zlib header or checksum
    // around its data.
    ASSERT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.constData() + data));
    z.avail_in = compressedSize;
    z.next_out = reinterpret_cast<Bytef*>(inflated.data());
    z.avail_out = uInt(inflated.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    inflateEnd(&z);
    EXPECT_EQ(inflated, dicom);
}

// ---- Names and paths --------------------------------------------------------

TEST_F(ImageExportTest, BuildPathNeverDoublesTheSlash)
{
    // The extension is the format in lower case, except for Multipage-TIFF, which becomes jpg.
    EXPECT_EQ(ImageFormatter::_buildPath("/x/out/", "A", "TIFF"), "/x/out/A.tiff");
    EXPECT_EQ(ImageFormatter::_buildPath("/x/out", "A", "JPG"), "/x/out/A.jpg");
    EXPECT_EQ(ImageFormatter::_buildPath("/x/out", "A", "Multipage-TIFF"), "/x/out/A.jpg");
    EXPECT_EQ(ImageFormatter::_buildPath("/x/out", "A", "DCM"), "/x/out/A.dcm");

    const QString to = folder("trail") + "/";
    exportOne(XJVContainer(1, "photo", "jpg", encoded(samplePicture(), "jpeg")), to, "JPG", "A");
    EXPECT_TRUE(logged(LogLevel::Info, "Writing " + folder("trail") + "/A.jpg"));
    EXPECT_EQ(filesIn(to), QStringList{"A.jpg"});
}

TEST_F(ImageExportTest, FolderIsCreatedWithItsParents)
{
    const QString to = folder("deep/er/out");
    exportOne(XJVContainer(1, "photo", "jpg", encoded(samplePicture(), "jpeg")), to, "ORIGINAL", "A");
    EXPECT_EQ(filesIn(to), QStringList{"A.jpg"});
}

TEST_F(ImageExportTest, GeneratedNamesAreTimesAndDistinct)
{
    const XJVContainer photo(1, "photo", "jpg", encoded(samplePicture(), "jpeg"));
    // Four digits, a hyphen and five digits. The pattern leaves no room for a suffix like " (2)",
    // so three quick exports into one folder must get different names by themselves.
    const QRegularExpression pattern("^\\d{4}-\\d{5}$");
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const XJVContainer result = exportOne(photo, folder("gen"), "Multipage-TIFF");
        EXPECT_TRUE(pattern.match(result.name()).hasMatch()) << result.name().toStdString();
        EXPECT_EQ(result.extension(), "multipage-tiff");
        names << result.name() + ".jpg";
    }
    // filesIn() returns names in sorted order, so the expected list is sorted before the two are
    // compared.
    names.sort();
    EXPECT_EQ(filesIn(folder("gen")), names);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 3);
}

TEST_F(ImageExportTest, UnsafeNamesFailNamingTheFileAndWriteNothing)
{
    const QByteArray jpeg = encoded(samplePicture(), "jpeg");
    // The check covers the complete file name, so an extension can be refused as well as a name:
    // "A" with "jp/g" gives "A.jp/g". Control characters appear escaped in the error, such as
    // \x{0a} for a line break.
    const struct {
        XJVContainer container;
        QString format;
        QString exportName;
        QString named;  // how the error names the file
    } cases[] = {
        {XJVContainer(1, "photo", "jpg", jpeg), "PNG", "../up", "\"../up.png\""},
        {XJVContainer(1, "photo", "jpg", jpeg), "JPG", "sub/name", "\"sub/name.jpg\""},
        {XJVContainer(1, "photo", "jpg", jpeg), "ORIGINAL", "back\\slash", "\"back\\slash.jpg\""},
        {XJVContainer(1, "photo", "jpg", jpeg), "TIFF", QString("nul") + QChar(0) + "x", "\"nul\\x{00}x.tiff\""},
        {XJVContainer(1, "photo", "jpg", jpeg), "PNG", "line\nbreak", "\"line\\x{0a}break.png\""},
        {XJVContainer(1, "photo", "jpg", jpeg), "PNG", "..", "\"...png\""},
        {XJVContainer(1, "photo", "jp/g", jpeg), "ORIGINAL", "A", "\"A.jp/g\""},
        {XJVContainer(1, "photo", "jpg.exe", jpeg), "ORIGINAL", "A", "\"A.jpg.exe\""},
        // The container's own name is used for a GIF and for the fallback.
        {XJVContainer(1, "../../gif", "gif", gifBytes()), "JPG", "A", "\"../../gif.gif\""},
        {XJVContainer(1, "..", "jpg", "no picture"), "PNG", "A", "\"...jpg\""},
        {XJVContainer(1, "a/b", "jpg", "no picture"), "PNG", "A", "\"a/b.jpg\""},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(ExportFile::describe(c.exportName + " " + c.container.name()).toStdString());
        // The target lies one level down so that "../up" would end in the parent folder, which is
        // looked at below. From the same depth "../../gif" would reach the work folder itself,
        // which is searched after the loop.
        const QString to = folder(QStringLiteral("n%1/out").arg(run++));
        // The name is refused even when nothing would be written, so both modes must give the same
        // error.
        for (bool skipWrite : {false, true}) {
            const QString error =
                failure(ImageFormatter().formatAndExport(c.container, to, c.format, skipWrite, c.exportName));
            EXPECT_TRUE(error.startsWith("Refusing the unsafe file name ")) << error.toStdString();
            EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
        }
        EXPECT_TRUE(filesIn(to).isEmpty());
        // run was already advanced when the folder was named, hence run - 1 for the parent of this
        // case.
        EXPECT_EQ(QDir(folder(QStringLiteral("n%1").arg(run - 1))).entryList(QDir::Files).size(), 0);
    }
    EXPECT_EQ(QDir(work.path()).entryList({"*.png", "*.jpg", "*.gif", "*.tiff"}, QDir::Files).size(), 0);
}

TEST_F(ImageExportTest, TakenNamesAreNeverReplaced)
{
    const QString to = folder("taken");
    QDir().mkpath(to);
    work.write("taken/Front.jpg", "first");
    work.write("taken/Front (2).jpg", "second");
    const QString outside = work.write("outside.png", "not yours");
    // A link must count as a taken name. Writing through it would change a file outside the export
    // folder.
    ASSERT_TRUE(QFile::link(outside, to + "/Link.png"));
    // An existence check that follows links reports this name as free, and opening it for writing
    // would create the target. It therefore needs its own case.
    ASSERT_TRUE(QFile::link(work.filePath("nowhere.png"), to + "/Dangling.png"));

    const XJVContainer photo(1, "photo", "jpg", encoded(samplePicture(), "jpeg"));
    const XJVContainer a = exportOne(photo, to, "JPG", "Front");
    // Front.jpg and Front (2).jpg are there, so the next free number is 3, and the export after it
    // gets 4. The returned container carries the name really used, not the requested one.
    EXPECT_EQ(a.name(), "Front (3)");
    const XJVContainer b = exportOne(photo, to, "ORIGINAL", "Front");
    EXPECT_EQ(b.name(), "Front (4)");
    const XJVContainer link = exportOne(photo, to, "PNG", "Link");
    EXPECT_EQ(link.name(), "Link (2)");
    const XJVContainer dangling = exportOne(photo, to, "PNG", "Dangling");
    EXPECT_EQ(dangling.name(), "Dangling (2)");

    EXPECT_EQ(readFile(to + "/Front.jpg"), "first");
    EXPECT_EQ(readFile(to + "/Front (2).jpg"), "second");
    EXPECT_EQ(readFile(to + "/Front (3).jpg"), a.bytes());
    // ORIGINAL copies the stored bytes, so they are compared with the input; the converted file
    // above is compared with the export's result.
    EXPECT_EQ(readFile(to + "/Front (4).jpg"), photo.bytes());
    EXPECT_EQ(readFile(outside), "not yours");
    EXPECT_FALSE(QFileInfo::exists(work.filePath("nowhere.png")));
    EXPECT_TRUE(readPng(readFile(to + "/Link (2).png")).valid);
    EXPECT_TRUE(logged(LogLevel::Info, "Writing " + to + "/Front (3).jpg"));
}

TEST_F(ImageExportTest, TwoFilesCalledFrontBothLand)
{
    // Two examinations each with a picture named "Front", exported as stored
    // after a failed conversion: both keep their content.
    const QString to = folder("front");
    const XJVContainer first(1, "Front", "jpg", "first, no picture");
    const XJVContainer second(2, "Front", "jpg", "second, no picture");
    // The content is no picture, so the requested names "x" and "y" give way to the containers'
    // own name, and the two meet in one folder.
    const XJVContainer a = exportOne(first, to, "PNG", "x");
    const XJVContainer b = exportOne(second, to, "PNG", "y");
    EXPECT_EQ(a.name(), "Front");
    EXPECT_EQ(b.name(), "Front (2)");
    EXPECT_EQ(readFile(to + "/Front.jpg"), first.bytes());
    EXPECT_EQ(readFile(to + "/Front (2).jpg"), second.bytes());

    // The same for two GIFs.
    exportOne(XJVContainer(1, "Front", "gif", gifBytes()), to, "JPG", "x");
    // Numbering goes by the full file name: Front.gif was still free beside Front.jpg, so the
    // second GIF gets (2), not a higher number.
    const XJVContainer gif = exportOne(XJVContainer(2, "Front", "gif", gifBytes()), to, "JPG", "y");
    EXPECT_EQ(gif.name(), "Front (2)");
    EXPECT_EQ(filesIn(to), (QStringList{"Front (2).gif", "Front (2).jpg", "Front.gif", "Front.jpg"}));
}

TEST_F(ImageExportTest, SkipWriteConvertsAndWritesNothing)
{
    const QString to = folder("skip");
    // The last argument turns writing off. Name, extension and converted bytes must come back just
    // as if the file had been written.
    const XJVContainer result =
        exportOne(XJVContainer(1, "photo", "jpg", encoded(samplePicture(), "jpeg")), to, "PNG", "S", true);
    EXPECT_EQ(result.name(), "S");
    EXPECT_EQ(result.extension(), "png");
    EXPECT_TRUE(readPng(result.bytes()).valid);
    EXPECT_TRUE(filesIn(to).isEmpty());
}

TEST_F(ImageExportTest, FolderThatCannotBeMadeFailsTheExport)
{
    // A plain file stands where a parent folder is needed, so creating the folder cannot succeed,
    // whatever rights the user has.
    work.write("file", "a file, not a folder");
    const QString error = failure(ImageFormatter().formatAndExport(
        XJVContainer(1, "photo", "jpg", encoded(samplePicture(), "jpeg")), folder("file/out"), "PNG", false, "A"));
    EXPECT_EQ(error, "Cannot create the folder " + folder("file/out"));
}

// ---- ZIP archives, checked with 7z -------------------------------------------

namespace {

// Result of one 7z run. The exit code -1 stands for a run that did not end normally and so differs
// from the success code 0.
struct SevenZip {
    int exitCode = -1;
    QByteArray output;
};

SevenZip sevenZip(const QStringList& arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A UTF-8 locale makes 7z print entry names as UTF-8, which listing() relies on when it
    // decodes the output.
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    // With an empty standard input a question from 7z, for instance for a password, ends at once
    // instead of holding up the test until the time limit.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start("7z", arguments);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// The entries of `7z l -slt`, each as its key = value lines.
QList<QMap<QString, QString>> listing(const QString& archive, const QString& password)
{
    // A password is passed even for plain archives, so that 7z has no reason to ask for one.
    const SevenZip l = sevenZip({"l", "-slt", "-p" + password, archive});
    EXPECT_EQ(l.exitCode, 0) << l.output.toStdString();
    QList<QMap<QString, QString>> entries;
    bool inEntries = false;
    for (const QString& line : QString::fromUtf8(l.output).split('\n')) {
        // The lines before this rule describe the archive itself and include a Path line of their
        // own, which must not count as an entry.
        if (line.startsWith("----------")) {
            inEntries = true;
            continue;
        }
        if (!inEntries)
            continue;
        // Splits at the first " = ", so a value that contains the same characters stays whole. A
        // Path line opens a new entry before it is stored in it.
        const int eq = line.indexOf(" = ");
        if (line.startsWith("Path = "))
            entries.append(QMap<QString, QString>());
        if (eq > 0 && !entries.isEmpty())
            entries.last().insert(line.left(eq), line.mid(eq + 3).trimmed());
    }
    return entries;
}

// Adds archive helpers to the export fixture and skips its tests when 7z is not found.
class ZipExportTest : public ImageExportTest {
protected:
    void SetUp() override
    {
        // Runs first because TearDown() follows even for a skipped test and undoes what this call
        // sets up.
        ImageExportTest::SetUp();
        if (QStandardPaths::findExecutable("7z").isEmpty())
            GTEST_SKIP() << "7z missing (p7zip-full)";
    }
    QString onlyArchive(const QString& to)
    {
        const QStringList files = filesIn(to);
        EXPECT_EQ(files.size(), 1) << files.join(", ").toStdString();
        EXPECT_TRUE(files.value(0).endsWith(".zip"));
        // value(0) gives an empty string for an empty list, so a missing archive ends in a failed
        // check, not in an access out of range.
        return to + "/" + files.value(0);
    }
    QList<XJVContainer> three()
    {
        const QImage picture = samplePicture();
        return {XJVContainer(0, "a", "jpg", encoded(picture, "jpeg")),
                XJVContainer(0, "b", "png", encoded(picture, "png")),
                XJVContainer(1, "c", "dcm", "DICOM bytes here", encoded(picture, "jpeg", 50))};
    }
};

} // namespace

TEST_F(ZipExportTest, PlainArchiveNamesOrderMethodModeAndContent)
{
    const QString to = folder("zip");
    // Unlike the export of a single file, exportZip() does not create its folder.
    QDir().mkpath(to);
    const QList<XJVContainer> containers = three();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(failure(ImageFormatter().exportZip(containers, to, std::nullopt)), QString());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QString archive = onlyArchive(to);
    // The archive is named after the current time in milliseconds. Text that is no number converts
    // to 0 and fails the lower bound.
    const qint64 stamp = QFileInfo(archive).completeBaseName().toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);

    const auto entries = listing(archive, "unused");
    ASSERT_EQ(entries.size(), 3);
    const QStringList endings{"0.jpg", "1.png", "2.dcm"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QString path = entries[i].value("Path");
        EXPECT_TRUE(path.endsWith(endings[i])) << path.toStdString();
        // An entry name is a time in milliseconds, the position in the list and the extension:
        // 17000000000001.png less "1.png" leaves 1700000000000.
        const qint64 ms = path.left(path.size() - endings[i].size()).toLongLong();
        EXPECT_GE(ms, before);
        EXPECT_LE(ms, after);
        EXPECT_TRUE(entries[i].value("Method").startsWith("Deflate")) << entries[i].value("Method").toStdString();
        EXPECT_EQ(entries[i].value("Encrypted"), "-");
        EXPECT_TRUE(entries[i].value("Attributes").contains("-rw-r--r--")) << entries[i].value("Attributes").toStdString();
        EXPECT_TRUE(entries[i].value("Folder", "-") == "-");
        const SevenZip x = sevenZip({"x", "-so", "-punused", archive, path});
        EXPECT_EQ(x.exitCode, 0);
        const XJVContainer& c = containers[i];
        // The picture goes in when a container has a preview, under the container's own extension;
        // otherwise the stored bytes do.
        EXPECT_EQ(x.output, c.hasPreview() ? *c.preview() : c.bytes());
    }
    EXPECT_EQ(sevenZip({"t", "-punused", archive}).exitCode, 0);
}

TEST_F(ZipExportTest, PasswordEncryptsEveryEntryWithAes256AndItsOwnSalt)
{
    const QString to = folder("zip");
    QDir().mkpath(to);
    const QString password = "Geheim 42!~";
    QList<XJVContainer> containers = three();
    containers.append(containers[0]);  // same content twice: the salts still differ
    ASSERT_EQ(failure(ImageFormatter().exportZip(containers, to, password)), QString());
    const QString archive = onlyArchive(to);

    const auto entries = listing(archive, password);
    ASSERT_EQ(entries.size(), 4);
    for (const auto& e : entries) {
        EXPECT_EQ(e.value("Encrypted"), "+");
        EXPECT_TRUE(e.value("Method").startsWith("AES-256 Deflate")) << e.value("Method").toStdString();
    }
    EXPECT_EQ(sevenZip({"t", "-p" + password, archive}).exitCode, 0);
    // This is the right password without its last character, so it would be accepted if the
    // password were cut short before deriving the key.
    EXPECT_NE(sevenZip({"t", "-pGeheim 42!", archive}).exitCode, 0);
    EXPECT_NE(sevenZip({"t", "-pwrong", archive}).exitCode, 0);
    const SevenZip x = sevenZip({"x", "-so", "-p" + password, archive, entries[2].value("Path")});
    EXPECT_EQ(x.output, *containers[2].preview());
    const SevenZip wrong = sevenZip({"x", "-so", "-pwrong", archive, entries[0].value("Path")});
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_NE(wrong.output, containers[0].bytes());

    // The local headers: method 99, the AES extra field with strength 3 and
    // deflate inside, and a salt of 16 bytes of its own before each entry's data.
    const QByteArray bytes = readFile(archive);
    std::set<QByteArray> salts;
    qsizetype at = 0;
    int headers = 0;
    // Steps from one local header to the next. The signature is "PK", 3, 4 read as a little-endian
    // number, and the loop ends where the central directory starts with a different one.
    while (at + 30 <= bytes.size() && le32(bytes, at) == 0x04034b50) {
        ++headers;
        EXPECT_EQ(le16(bytes, at + 8), 99);
        const quint16 nameLength = le16(bytes, at + 26), extraLength = le16(bytes, at + 28);
        const QByteArray extra = bytes.mid(at + 30 + nameLength, extraLength);
        // The extra field with id 0x9901 is stored low byte first. After the id come the size and
        // version with 2 bytes each, "AE" at 6, the strength at 8 and the real compression method
        // at 9.
        const qsizetype aes = extra.indexOf(QByteArray("\x01\x99", 2));
        ASSERT_GE(aes, 0);
        EXPECT_EQ(extra.mid(aes + 6, 2), "AE");
        EXPECT_EQ(quint8(extra[aes + 8]), 3);
        EXPECT_EQ(le16(extra, aes + 9), 8);
        const qsizetype data = at + 30 + nameLength + extraLength;
        salts.insert(bytes.mid(data, 16));
        // The compressed size covers the salt and the other encryption bytes too, so it leads
        // straight to the next header.
        at = data + le32(bytes, at + 18);
    }
    // Without this count a loop that stopped early would leave entries unchecked.
    EXPECT_EQ(headers, 4);
    EXPECT_EQ(int(salts.size()), 4);
    // The password must not turn up in the formatter's log at Fine level or above.
    for (const Logged& l : logs)
        EXPECT_FALSE(l.message.contains("Geheim")) << l.message.toStdString();
}

TEST_F(ZipExportTest, PasswordOutsidePrintableAsciiIsRefusedBeforeWriting)
{
    // Two texts with characters beyond ASCII and two controls: tab lies below U+0020, and 0x7F is
    // the first value above U+007E.
    for (const QString& password : {QString("pässwort"), QString("tab\there"), QString("euro€"), QString("del\x7f")}) {
        SCOPED_TRACE(password.toStdString());
        // The hash stands in for the password, which may hold characters unfit for a folder name.
        const QString to = folder("zip-" + QString::number(qHash(password)));
        QDir().mkpath(to);
        const QString error = failure(ImageFormatter().exportZip(three(), to, password));
        EXPECT_EQ(error, "The archive password may hold printable ASCII characters only (U+0020 to U+007E)");
        EXPECT_FALSE(error.contains(password));
        EXPECT_TRUE(filesIn(to).isEmpty());
    }
    // Space and tilde are the two ends of the accepted range.
    EXPECT_TRUE(ZipArchiveWriter::isAcceptedPassword(" !~AZaz09"));
}

TEST_F(ZipExportTest, EmptyPasswordWritesAPlainArchive)
{
    const QString to = folder("zip");
    QDir().mkpath(to);
    // An optional holding an empty string is a different value from std::nullopt, yet both must
    // give an archive without encryption.
    ASSERT_EQ(failure(ImageFormatter().exportZip(three(), to, QString())), QString());
    for (const auto& e : listing(onlyArchive(to), "x"))
        EXPECT_EQ(e.value("Encrypted"), "-");
}

TEST_F(ZipExportTest, ArchiveNeverReplacesAFileAndLeavesNoTemporary)
{
    const QString to = folder("zip");
    QDir().mkpath(to);
    work.write("zip/1700000000000.zip", "someone else's");
    const QByteArray archive = ZipArchiveWriter::build({{"a.txt", "hello"}}, std::nullopt);
    // Calls the writer directly with a fixed name, since the time-based names of exportZip() could
    // not be made to collide reliably.
    const QString path = ZipArchiveWriter::writeNew(to, "1700000000000", archive);
    EXPECT_EQ(path, to + "/1700000000000 (2).zip");
    EXPECT_EQ(readFile(to + "/1700000000000.zip"), "someone else's");
    EXPECT_EQ(readFile(path), archive);
    // filesIn() lists hidden files too, so a temporary file left over from writing would show
    // here.
    EXPECT_EQ(filesIn(to), (QStringList{"1700000000000 (2).zip", "1700000000000.zip"}));
}

TEST_F(ZipExportTest, EntryNamesAreUtf8)
{
    const QString to = folder("zip");
    QDir().mkpath(to);
    const QString path =
        ZipArchiveWriter::writeNew(to, "u", ZipArchiveWriter::build({{"Bild ä€.jpg", "x"}}, std::nullopt));
    const auto entries = listing(path, "x");
    ASSERT_EQ(entries.size(), 1);
    // One character of two bytes and one of three in UTF-8; the name matches only if 7z reads the
    // stored bytes in that encoding.
    EXPECT_EQ(entries[0].value("Path"), "Bild ä€.jpg");
}

TEST_F(ZipExportTest, UnsafeEntryExtensionIsRefused)
{
    const QString to = folder("zip");
    QDir().mkpath(to);
    const QString error =
        failure(ImageFormatter().exportZip({XJVContainer(0, "a", "../../x", "bytes")}, to, std::nullopt));
    // The message is built from the container's name, a dot and its extension, "a" + "." +
    // "../../x", not from the time-based entry name.
    EXPECT_EQ(error, "Refusing the unsafe file name \"a.../../x\"");
    EXPECT_TRUE(filesIn(to).isEmpty());
}

TEST_F(ZipExportTest, UnwritableFolderFailsTheArchive)
{
    // The folder was never created, so the archive file cannot be opened and the error has to come
    // through the future.
    const QString error = failure(ImageFormatter().exportZip(three(), folder("missing"), std::nullopt));
    EXPECT_TRUE(error.startsWith("Cannot create ")) << error.toStdString();
}
