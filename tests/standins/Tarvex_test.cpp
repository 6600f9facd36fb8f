// The Tarvex stand-in, run as the client runs it: java -jar Tarvex.jar <file> -t.
#include "support/TempWorkDir.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kJar = QStringLiteral(PELVANE_BIN_DIR "/Tarvex.jar");

// Gives the exit code, or -1 when java cannot start, takes longer than 60 seconds or crashes,
// which keeps such a breakdown apart from the tested codes 0 and 2.
int runTarvex(const QString& jar, const QStringList& args)
{
    QProcess p;
    p.start("java", QStringList{"-Djava.awt.headless=true", "-jar", jar} + args);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Returns the full path for passing on to dicomFromPicture. The folder must already exist. The
// check is an EXPECT because gtest's ASSERT macros work only in functions that return void.
// Colours follow from the position: (40, 30) gives red 24, green 74 and blue (54 * 5) % 256 = 14.
QString makePicture(const TempWorkDir& dir, const QString& name, QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 11) % 256, ((x ^ y) * 5) % 256));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, format));
    return path;
}

// Turns a picture into a DICOM file with DCMTK's img2dcm, which must be on the path. The extra
// options go before the two file names; the tests use them to name BMP as the input format.
QString dicomFromPicture(const TempWorkDir& dir, const QString& picture, const QString& name,
                         const QStringList& extra = {})
{
    const QString out = dir.filePath(name);
    QDir().mkpath(QFileInfo(out).absolutePath());
    EXPECT_EQ(QProcess::execute("img2dcm", extra + QStringList{picture, out}), 0);
    return out;
}

// An uncompressed grey multi-frame DICOM file (explicit VR little endian).
void element(QByteArray& out, quint16 group, quint16 elem, const char* vr, QByteArray value)
{
    const QByteArray v(vr);
    // DICOM values have an even length: "MONOCHROME2" grows from 11 to 12 bytes with a space,
    // while a UID is filled up with a zero byte.
    if (value.size() % 2)
        value.append(v == "UI" ? '\0' : ' ');
    // Append mode puts each element behind the earlier ones, so the order of the calls is the
    // order in the file; DICOM wants the tags ascending.
    QDataStream s(&out, QIODevice::Append);
    s.setByteOrder(QDataStream::LittleEndian);
    s << group << elem;
    // Raw writing is needed, as the stream operator for strings would put a length of its own in
    // front.
    s.writeRawData(vr, 2);
    // In explicit VR these two types have two reserved bytes and a 32-bit length. The other types
    // used here have a 16-bit length, so their values must stay below 65536 bytes.
    if (v == "OB" || v == "OW") {
        s << quint16(0) << quint32(value.size());
    } else {
        s << quint16(value.size());
    }
    s.writeRawData(value.constData(), static_cast<int>(value.size()));
}

// Low byte first, to match the little endian file: 640 is 0x0280 and becomes 80 02.
QByteArray u16(quint16 v)
{
    return QByteArray(1, char(v & 0xff)) + QByteArray(1, char(v >> 8));
}

// Puts the file together as 128 zero bytes, "DICM", the length element of the meta group, the rest
// of that group, and the data set.
QString writeMultiFrame(const TempWorkDir& dir, const QString& name, int frames, int rows, int columns)
{
    const QByteArray sopClass = "1.2.840.10008.5.1.4.1.1.7.2";
    QByteArray meta;
    // The length is given because a plain C string would end at its first zero byte.
    element(meta, 0x0002, 0x0001, "OB", QByteArray("\0\1", 2));
    element(meta, 0x0002, 0x0002, "UI", sopClass);
    // The class and instance UIDs here must be the same as the ones at the start of the body.
    element(meta, 0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.9.1");
    element(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    QByteArray group;
    QDataStream(&group, QIODevice::WriteOnly).setByteOrder(QDataStream::LittleEndian);
    QByteArray length(4, '\0');
    // The length covers the meta elements that follow it, which is why they are built first in
    // their own buffer. Here they take 14 + 36 + 32 + 28 = 110 bytes, stored as 6e 00 00 00.
    const quint32 metaLength = static_cast<quint32>(meta.size());
    for (int i = 0; i < 4; ++i)
        length[i] = char((metaLength >> (8 * i)) & 0xff);
    element(group, 0x0002, 0x0000, "UL", length);

    QByteArray body;
    element(body, 0x0008, 0x0016, "UI", sopClass);
    element(body, 0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.9.1");
    element(body, 0x0008, 0x0060, "CS", "OT");
    element(body, 0x0028, 0x0002, "US", u16(1));
    element(body, 0x0028, 0x0004, "CS", "MONOCHROME2");
    // The number of frames is stored as decimal text, unlike the binary rows and columns.
    element(body, 0x0028, 0x0008, "IS", QByteArray::number(frames));
    element(body, 0x0028, 0x0010, "US", u16(static_cast<quint16>(rows)));
    element(body, 0x0028, 0x0011, "US", u16(static_cast<quint16>(columns)));
    // Eight bits allocated, eight stored, highest bit 7, unsigned: one byte per pixel, as the loop
    // below writes them.
    element(body, 0x0028, 0x0100, "US", u16(8));
    element(body, 0x0028, 0x0101, "US", u16(8));
    element(body, 0x0028, 0x0102, "US", u16(7));
    element(body, 0x0028, 0x0103, "US", u16(0));
    // Frame after frame, row after row. The 80 added per frame makes the frames differ: pixel (5,
    // 2) is 11 in frame 0 and 91 in frame 1.
    QByteArray pixels;
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                pixels.append(char((x + y * 3 + f * 80) % 256));
    element(body, 0x7fe0, 0x0010, "OB", pixels);

    return dir.write(name, QByteArray(128, '\0') + "DICM" + group + meta + body);
}

} // namespace

TEST(Tarvex, JpegPreviewBesideACompressedDicomFile)
{
    ASSERT_TRUE(QFileInfo::exists(kJar));
    TempWorkDir dir;
    // The picture lies outside "in", so in/pic.jpg can only come from the run and the folder
    // should end up with two files.
    const QString dcm = dicomFromPicture(dir, makePicture(dir, "pic.jpg", {64, 48}, "JPEG"), "in/pic.dcm");
    EXPECT_EQ(runTarvex(kJar, {dcm, "-t"}), 0);
    const QString preview = dir.filePath("in/pic.jpg");
    ASSERT_TRUE(QFileInfo::exists(preview));
    QImageReader reader(preview);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(64, 48));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("in/pic.gif")));
    EXPECT_TRUE(QFileInfo::exists(dcm)); // the source stays
    // Nothing else is left beside it.
    EXPECT_EQ(QDir(dir.filePath("in")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(Tarvex, JpegPreviewOfAnUncompressedDicomFile)
{
    TempWorkDir dir;
    // The upper-case ending must be recognised too: x.DCM gives x.jpg and not x.DCM.jpg.
    const QString dcm =
        dicomFromPicture(dir, makePicture(dir, "pic.bmp", {33, 21}, "BMP"), "x.DCM", {"-i", "BMP"});
    EXPECT_EQ(runTarvex(kJar, {dcm, "-t"}), 0);
    QImageReader reader(dir.filePath("x.jpg"));
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(33, 21));
}

TEST(Tarvex, AnimatedGifForAMultiFrameFile)
{
    TempWorkDir dir;
    // The arguments are rows, then columns, while QSize below is width, then height: 16 and 20
    // come back as (20, 16).
    const QString dcm = writeMultiFrame(dir, "cine.dcm", 3, 16, 20);
    EXPECT_EQ(runTarvex(kJar, {dcm, "-t"}), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("cine.jpg")));
    QImageReader reader(dir.filePath("cine.gif"));
    EXPECT_EQ(reader.format(), "gif");
    EXPECT_EQ(reader.imageCount(), 3);
    EXPECT_EQ(reader.size(), QSize(20, 16));
}

TEST(Tarvex, NameWithoutDicomEndingGetsTheExtensionAppended)
{
    TempWorkDir dir;
    // Only the folder ends in .dcm. The extension must be added to the file name, and the folder's
    // name must stay as it is.
    const QString dcm = dicomFromPicture(dir, makePicture(dir, "pic.jpg", {10, 10}, "JPEG"), "a.dcm/IMG0001");
    EXPECT_EQ(runTarvex(kJar, {dcm, "-t"}), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("a.dcm/IMG0001.jpg")));
    EXPECT_TRUE(QFileInfo::exists(dcm));
}

TEST(Tarvex, QualityMarkerBesideTheArchive)
{
    TempWorkDir dir;
    // Both rounds start from this one picture, so the quality marker is what makes the preview
    // sizes differ.
    const QString picture = makePicture(dir, "pic.bmp", {200, 150}, "BMP");
    qint64 sizes[2] = {0, 0};
    const int qualities[2] = {30, 95};
    for (int i = 0; i < 2; ++i) {
        const QString folder = "tool" + QString::number(i);
        QDir().mkpath(dir.filePath(folder));
        // Each round runs its own copy of the archive, with its marker beside it.
        const QString jar = dir.filePath(folder + "/Tarvex.jar");
        ASSERT_TRUE(QFile::copy(kJar, jar));
        dir.write(folder + "/" + QString::number(qualities[i]) + "%.setting", {});
        const QString dcm = dicomFromPicture(dir, picture, folder + "/img.dcm", {"-i", "BMP"});
        ASSERT_EQ(runTarvex(jar, {dcm, "-t"}), 0);
        sizes[i] = QFileInfo(dir.filePath(folder + "/img.jpg")).size();
    }
    EXPECT_GT(sizes[0], 0);
    EXPECT_GT(sizes[1], sizes[0] * 3 / 2);
}

TEST(Tarvex, Failures)
{
    TempWorkDir dir;
    // The ending is right but the content is not, so the refusal has to come from reading the
    // file.
    const QString notDicom = dir.write("note.dcm", "just text");
    EXPECT_EQ(runTarvex(kJar, {notDicom, "-t"}), 2);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("note.jpg")));
    EXPECT_EQ(runTarvex(kJar, {dir.filePath("missing.dcm"), "-t"}), 2);
    EXPECT_EQ(runTarvex(kJar, {}), 2);
    EXPECT_EQ(runTarvex(kJar, {notDicom, "--bogus"}), 2);
}
