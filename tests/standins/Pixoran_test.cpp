// The Pixoran stand-in, run as the client runs it: java -jar Pixoran.jar <folder> <name>.
#include "support/TempWorkDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kJar = QStringLiteral(PELVANE_BIN_DIR "/Pixoran.jar");

// Gives the exit code of the archive, or -1 when java cannot start, runs past 60 seconds or
// crashes. The tests expect 0 or 2, so -1 never passes for a real answer.
int runPixoran(const QString& jar, const QStringList& args)
{
    QProcess p;
    p.start("java", QStringList{"-Djava.awt.headless=true", "-jar", jar} + args);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Each pixel follows from its position, so the picture is the same on every run: (30, 20) gives
// red 270 % 256 = 14, green 260 % 256 = 4 and blue 1800 % 256 = 8. A failed save ends only this
// helper; the calling test goes on.
void makePicture(const TempWorkDir& dir, const QString& name, QSize size, const char* format = "PNG")
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba((x * 9) % 256, (y * 13) % 256, ((x * y) * 3) % 256, 255));
    // QImage::save does not create folders, so "pages/" must exist first.
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    ASSERT_TRUE(image.save(dir.filePath(name), format));
}

QList<QSize> pageSizes(const QString& path)
{
    QImageReader reader(path);
    QList<QSize> sizes;
    const int count = reader.imageCount();
    // A count of zero or below skips the loop and gives an empty list, which then fails the
    // caller's comparison.
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(reader.jumpToImage(i));
        const QImage page = reader.read();
        EXPECT_FALSE(page.isNull()) << reader.errorString().toStdString();
        sizes << page.size();
    }
    return sizes;
}

} // namespace

TEST(Pixoran, MergesTwoPicturesIntoATwoPageTiff)
{
    ASSERT_TRUE(QFileInfo::exists(kJar));
    TempWorkDir dir;
    // b is written before a and the sizes differ, so the page sizes show that the order comes from
    // the names and not from the time of writing.
    makePicture(dir, "pages/b.png", {20, 10});
    makePicture(dir, "pages/a.png", {40, 30});
    EXPECT_EQ(runPixoran(kJar, {dir.filePath("pages"), "1700000000000.tiff"}), 0);
    const QString merged = dir.filePath("pages/1700000000000.tiff");
    QImageReader reader(merged);
    EXPECT_EQ(reader.format(), "tiff");
    EXPECT_EQ(reader.imageCount(), 2);
    // Pages in the order of the file names.
    EXPECT_EQ(pageSizes(merged), (QList<QSize>{{40, 30}, {20, 10}}));
    // The pictures stay; no temporary file is left.
    EXPECT_EQ(QDir(dir.filePath("pages")).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"1700000000000.tiff", "a.png", "b.png"}));
}

TEST(Pixoran, TakesJpegsAndLeavesOtherTiffsAndNonPicturesOut)
{
    TempWorkDir dir;
    makePicture(dir, "pages/1.jpg", {16, 16}, "JPEG");
    makePicture(dir, "pages/2.jpg", {17, 16}, "JPEG");
    makePicture(dir, "pages/3.jpg", {18, 16}, "JPEG");
    // Its size occurs nowhere else here, so a page taken from it would stand out in the list of
    // sizes.
    makePicture(dir, "pages/old.tiff", {99, 99}, "TIFF");
    dir.write("pages/notes.txt", "hello");
    dir.write("pages/sub/4.png", "not looked at");
    EXPECT_EQ(runPixoran(kJar, {dir.filePath("pages"), "out.tiff"}), 0);
    EXPECT_EQ(pageSizes(dir.filePath("pages/out.tiff")), (QList<QSize>{{16, 16}, {17, 16}, {18, 16}}));
}

TEST(Pixoran, QualityMarkerBesideTheArchive)
{
    TempWorkDir dir;
    qint64 sizes[2] = {0, 0};
    const int qualities[2] = {30, 95};
    for (int i = 0; i < 2; ++i) {
        const QString folder = "tool" + QString::number(i);
        makePicture(dir, folder + "/pages/p.png", {200, 150});
        // Each quality gets its own copy of the archive, so the two markers never lie in the same
        // folder.
        const QString jar = dir.filePath(folder + "/Pixoran.jar");
        ASSERT_TRUE(QFile::copy(kJar, jar));
        // The file name carries the value and the content is empty: the first round writes
        // tool0/30%.setting.
        dir.write(folder + "/" + QString::number(qualities[i]) + "%.setting", {});
        ASSERT_EQ(runPixoran(jar, {dir.filePath(folder + "/pages"), "m.tiff"}), 0);
        sizes[i] = QFileInfo(dir.filePath(folder + "/pages/m.tiff")).size();
    }
    EXPECT_GT(sizes[0], 0);
    // The same picture at 95 must be more than half as large again as at 30: for 10000 bytes the
    // limit is 15000.
    EXPECT_GT(sizes[1], sizes[0] * 3 / 2);
}

TEST(Pixoran, Failures)
{
    TempWorkDir dir;
    QDir().mkpath(dir.filePath("empty"));
    EXPECT_EQ(runPixoran(kJar, {dir.filePath("empty"), "x.tiff"}), 2);
    EXPECT_TRUE(QDir(dir.filePath("empty")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(runPixoran(kJar, {dir.filePath("missing"), "x.tiff"}), 2);

    // With a usable picture in the folder, the next two refusals can only come from the arguments:
    // a name that leads out of the folder, and no name at all.
    makePicture(dir, "pages/a.png", {8, 8});
    EXPECT_EQ(runPixoran(kJar, {dir.filePath("pages"), "../escape.tiff"}), 2);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escape.tiff")));
    EXPECT_EQ(runPixoran(kJar, {dir.filePath("pages")}), 2);
}
