// The rules of the upload that need no server: downscaling, folder titles,
// the GDT title and time text, leftover pages, and the GDT step alone with
// the multipage TIFF merge in a folder of its own.
#include "backend/export/ImportItem.h"
#include "backend/export/UploadManager.h"
#include "backend/export/UploadResult.h"
#include "backend/gdt/GDTChecker.h"
#include "helpers/Config.h"
#include "platform/ProcessRunner.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Encodes a solid picture at JPEG quality 95 with its top left quarter, a quarter of the width by
// a quarter of the height, painted blue. The divisions are integer ones, so a height below 4
// leaves no mark. JPEG is lossy, so tests on these pictures compare colours by range and not by
// exact value.
QByteArray jpeg(int w, int h, QColor color = Qt::red)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    // A mark in the top left corner, to follow the orientation.
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 4; ++x)
            img.setPixelColor(x, y, Qt::blue);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 95);
    return out;
}

// The JPEG with an EXIF segment whose orientation is `orientation`.
QByteArray withExifOrientation(const QByteArray& jpg, quint16 orientation)
{
    // The explicit length keeps the zero byte that ends the TIFF header, which a plain C string
    // would lose. "II" announces little-endian numbers, so both helpers below write low byte
    // first.
    QByteArray tiff("II*\0", 4);
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        tiff.append(b, 2);
    };
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        tiff.append(b, 4);
    };
    // The offset counts from the start of the TIFF block: 4 header bytes plus these 4 give 8, so
    // the directory follows directly.
    u32(8);      // first IFD
    u16(1);      // one entry
    u16(0x0112); // orientation
    u16(3);      // SHORT
    u32(1);
    u16(orientation);
    // The value field of an entry is four bytes wide; a SHORT fills the first two and this pads
    // the rest.
    u16(0);
    u32(0); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    char len[2];
    // JPEG segment lengths are big-endian, unlike the TIFF block inside. The length counts its own
    // two bytes but not the FF E1 marker: 6 + 26 bytes of payload give 34.
    qToBigEndian(quint16(payload.size() + 2), len);
    segment.append(len, 2);
    segment.append(payload);
    // The first two bytes are the start-of-image marker, which must stay in front; the EXIF
    // segment goes right behind it, before the other segments.
    return jpg.left(2) + segment + jpg.mid(2);
}

} // namespace

TEST(UploadRules, DownscalingThresholdsAndFormats)
{
    // Config is one shared instance, so it is reset before the cases and again after them, to keep
    // changed settings out of other tests.
    Config& c = Config::instance();
    c.resetToDefaults();
    struct Case {
        bool on;
        int fromHeight;
        const char* ext;
        qint64 size;
        bool scaled;
    } cases[] = {
        {true, 1440, "jpg", 4000000, false}, {true, 1440, "jpg", 4000001, true},
        {true, 720, "jpg", 5000000, false},  {true, 720, "jpg", 5000001, true},
        {true, 2160, "png", 8000000, false}, {true, 2160, "png", 8000001, true},
        {true, 1080, "jpeg", 2000001, true}, {true, 1080, "jpeg", 2000000, false},
        {false, 2160, "jpg", 20000000, false},
        {true, 1080, "TIFF", 6000000, false}, {true, 1080, "tif", 6000000, true},
        {true, 1080, "dcm", 60000000, false}, {true, 1080, "MP4", 60000000, false},
    };
    // The limit depends on the target height, and a file is scaled only above it: at 1440, 4000000
    // bytes stay as they are and 4000001 are scaled. The extension counts too: at 1080, 6000000
    // bytes are scaled as "tif" but not as "TIFF", and "dcm" and "MP4" stay untouched even at
    // 60000000.
    for (const Case& k : cases) {
        c.using_downscaling = k.on;
        c.downscale_fromHeight = k.fromHeight;
        EXPECT_EQ(UploadManager::needsDownscaling(c, k.ext, k.size), k.scaled)
            << k.fromHeight << " " << k.ext << " " << k.size;
    }
    c.resetToDefaults();
}

TEST(UploadRules, DownscaledPictureHasTheTargetHeightAndItsEncoding)
{
    const QByteArray big = jpeg(400, 300);
    // The last argument is the target height; the width follows the aspect ratio, here 400 * 150 /
    // 300 = 200.
    const auto scaled = UploadManager::downscale(big, "jpg", 150);
    ASSERT_TRUE(scaled.has_value());
    QImage out = QImage::fromData(*scaled);
    EXPECT_EQ(out.size(), QSize(200, 150));
    // FF D8 opens a JPEG stream, so this checks the encoding itself and not just that the bytes
    // decode.
    EXPECT_TRUE(scaled->startsWith("\xFF\xD8"));

    // Height set whatever the picture's height was; width rounded.
    EXPECT_EQ(UploadManager::downscaledImage(jpeg(333, 100), 200)->size(), QSize(666, 200));
    // 100 * 2 / 3 is 66.67, so cutting off the fraction would give 66 instead of 67.
    EXPECT_EQ(UploadManager::downscaledImage(jpeg(100, 3), 2)->size(), QSize(67, 2));

    // The source is a JPEG, so the extension passed in decides the output encoding, not the format
    // of the input.
    const auto png = UploadManager::downscale(jpeg(80, 40), "png", 20);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    // No encoder, or no picture: none, the content stays.
    EXPECT_FALSE(UploadManager::downscale(jpeg(80, 40), "bmpx", 20).has_value());
    // Here the encoder exists but the bytes do not decode, the second way to get no value.
    EXPECT_FALSE(UploadManager::downscale("not a picture", "jpg", 20).has_value());
}

TEST(UploadRules, ExifOrientationIsAppliedBeforeScaling)
{
    // 6: the stored picture is to be turned 90 degrees clockwise.
    const QByteArray rotated = withExifOrientation(jpeg(400, 200), 6);
    const auto img = UploadManager::downscaledImage(rotated, 100);
    ASSERT_TRUE(img.has_value());
    // Turned first, 400x200 becomes 200x400, which scales to 50x100. Scaling first would give
    // 200x100 and then, turned, 100x200.
    EXPECT_EQ(img->size(), QSize(50, 100));
    // The blue mark of the top left corner is now top right.
    const QColor topRight = img->pixelColor(img->width() - 3, 3);
    // After turning and scaling, the mark covers about the right 12 columns and the top 25 rows,
    // so the pixel at (47, 3) lies well inside it. The loose bounds allow for JPEG loss and
    // smoothing.
    EXPECT_GT(topRight.blue(), 150);
    EXPECT_LT(topRight.red(), 100);
    const QColor topLeft = img->pixelColor(2, 3);
    EXPECT_GT(topLeft.red(), 150);
}

TEST(UploadRules, ArchiveSafeNaming)
{
    // A fixed time makes the fallback name predictable. It is used when nothing is left of the
    // title, as with " . . ", where dots and spaces are all stripped.
    const QDateTime now(QDate(2026, 12, 21), QTime(9, 30, 5, 123));
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"Kontrolle: links.", "Kontrolle_ links"},
        {"COM1", "COM1_"},
        {"lpt9", "lpt9_"},
        {"com10", "com10"},
        {"  Nachsorge  ", "Nachsorge"},
        {"a<b>c\"d/e\\f|g?h*i", "a_b_c_d_e_f_g_h_i"},
        {QString("Tab\tEnde") + QChar(31), "Tab_Ende_"},
        {"Befund . . ", "Befund"},
        {" . . ", "folder_2026-12-21T09-30-05.123"},
        {"", "folder_2026-12-21T09-30-05.123"},
    };
    // Forbidden and control characters each become one underscore, and trailing dots and spaces
    // go. Windows device names get an underscore appended whatever their case, while "com10" is
    // not such a name and stays.
    for (const auto& c : cases)
        EXPECT_EQ(UploadManager::archiveSafeNaming(c.in, now), c.out) << c.in.toStdString();
    // The time in the fallback name is written with dashes, since a colon is not allowed in
    // Windows file names.
    EXPECT_FALSE(UploadManager::archiveSafeNaming("", now).contains(':'));
}

TEST(UploadRules, ResultTitleAndTimeText)
{
    Config& c = Config::instance();
    c.resetToDefaults();
    // With both flags false the title starts with the configured record text; the next two lines
    // show that the first flag and the second flag each select a different start.
    EXPECT_EQ(UploadManager::resultTitle(c, false, false, "Foto"), "Pelvane Untersuchung: Foto");
    EXPECT_EQ(UploadManager::resultTitle(c, true, false, "Foto"), "Pelvane Nachimport: Foto");
    EXPECT_EQ(UploadManager::resultTitle(c, false, true, "Sonographie"), "Pelvane Eintrag: Sonographie");
    c.gdt_record.clear();
    // The space before the category is kept even when the record text is empty.
    EXPECT_EQ(UploadManager::resultTitle(c, false, false, "Foto"), " Foto");
    c.gdt_usingCategory = false;
    c.gdt_record = "Befund";
    // With the category switched off, the title is the record text alone.
    EXPECT_EQ(UploadManager::resultTitle(c, false, false, "Foto"), "Befund");
    c.resetToDefaults();

    const struct {
        const char* in;
        const char* out;
    } times[] = {
        {"21.12.2026 09:30", "21122026-093000"},
        {"21122026-093005", "21122026-09300500"},
        {"01.01.2027 00:00", "01012027-000000"},
    };
    // Text with dots and a colon is reduced to date, dash and time, then "00" is appended: 09:30
    // becomes 093000. Text already in the compact form gets the same "00", so 093005 becomes
    // 09300500.
    for (const auto& t : times)
        EXPECT_EQ(UploadManager::gdtTimeText(t.in), t.out) << t.in;
}

TEST(UploadRules, FailureReportNamesEveryFileNotUploaded)
{
    using O = UploadResult::Outcome;
    // Two failures share one reason, so the report can be checked for grouping; the other outcomes
    // appear once each.
    const QList<UploadResult> results = {
        {0, "a.jpg", O::Uploaded, {}},
        {1, "b.jpg", O::Failed, "Der Server hat die Datei nicht übernommen (voll)"},
        {2, "c.jpg", O::Unknown, "Keine Antwort vom Server"},
        {3, "d.jpg", O::NotSent, "Nicht gesendet"},
        {4, "e.jpg", O::Failed, "Der Server hat die Datei nicht übernommen (voll)"},
    };
    const QString report = UploadResult::failureReport(results);
    // Failed, Unknown and NotSent all count as not uploaded: two, one and one make 4 of 5.
    EXPECT_TRUE(report.startsWith("4 von 5 Dateien wurden nicht hochgeladen."));
    EXPECT_TRUE(report.contains("Der Server hat die Datei nicht übernommen (voll): b.jpg, e.jpg"));
    EXPECT_TRUE(report.contains("Nicht gesendet: d.jpg"));
    EXPECT_TRUE(report.contains("unbekannt"));
    EXPECT_TRUE(report.contains("c.jpg"));
    EXPECT_FALSE(report.contains("a.jpg"));
    // The returned value is the index stored in the result, the first member of each entry.
    EXPECT_EQ(UploadResult::uploadedIndexes(results), QList<int>{0});
    // With nothing but uploaded files the report is empty, so there is no "0 von 1" text.
    EXPECT_TRUE(UploadResult::failureReport({results[0]}).isEmpty());
}

TEST(UploadRules, LeftoverPagesAreDeletedOnly)
{
    TempWorkDir work;
    for (const char* name : {"0930-05123.jpg", "1200-00001.JPG", "0930-0512.jpg", "other.jpg", "0930-05123.png"})
        work.write(QStringLiteral("gdt/") + name, "x");
    QDir().mkpath(work.filePath("gdt/1111-22222.jpg")); // a folder of that name stays
    UploadManager::_deleteDeadlockedFiles(work.filePath("gdt"));
    QStringList left = QDir(work.filePath("gdt")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // Only names of four digits, a dash, five digits and a jpg extension in either case are
    // deleted, here 0930-05123.jpg and 1200-00001.JPG. One digit fewer or another extension is
    // enough to keep a file.
    EXPECT_EQ(left, (QStringList{"0930-0512.jpg", "0930-05123.png", "1111-22222.jpg", "other.jpg"}));
    UploadManager::_deleteDeadlockedFiles(work.filePath("missing")); // logged only
}

namespace {

// Pixoran's stand-in for this test: notes what its folder holds and writes
// the merged file there.
struct MergeRunner : ProcessRunner {
    QFuture<ProcessResult> run(const QString&, const QStringList& arguments, const QString&,
                               std::optional<std::chrono::milliseconds>) override
    {
        ProcessResult r;
        // Every call reports success at once, but only a call that passes the jar as its third
        // argument is noted.
        r.exitCode = 0;
        if (arguments.size() >= 5 && arguments[2].endsWith("Pixoran.jar")) {
            folder = arguments[3];
            // The folder is listed before the output is created in it; otherwise the merged file
            // would be counted as a fourth page.
            merged = QDir(folder).entryList(QDir::Files, QDir::Name);
            QFile out(QDir(folder).filePath(arguments[4]));
            if (out.open(QIODevice::WriteOnly))
                out.write("merged tiff");
        }
        return QtFuture::makeReadyFuture(r);
    }
    QString folder;
    QStringList merged;
};

} // namespace

TEST(UploadRules, MultipageTiffMergesThisRunsPagesOnly)
{
    TempWorkDir work;
    // Qt appends a random part to the template, and the folder is removed when this object goes
    // out of scope.
    QTemporaryDir gdt(QDir::tempPath() + "/g");
    // The store is shared by the process, so open boxes are closed before it is pointed at this
    // test's own directory, and the box is opened only after that.
    BoxStore::instance().closeAll();
    BoxStore::instance().registerDefaultAdapters();
    BoxStore::instance().setDirectory(work.filePath("data/temp"));
    BoxStore::instance().openBox("application");
    work.write("assets/utilities/pixoran/Pixoran.jar", "x");
    auto runner = std::make_shared<MergeRunner>();
    ProcessRunner::setInstance(runner);
    UploadManager::Timing t;
    // Zero waits keep the test from idling; the default timing is put back at the end.
    t.attachmentWaitMs = 0;
    t.pixoranWaitMs = 0;
    t.exportFileWaitMs = 0;
    UploadManager::setTiming(t);

    Config& c = Config::instance();
    c.resetToDefaults();
    c.gdt_exportfolder = gdt.path();
    c.gdt_exportformat = "Multipage-TIFF";
    // The same code, '3', is given to checkGDTBytes below, so the file is read with the character
    // set it was written in.
    c.gdtCharsetCode = "3";
    // Another patient's leftovers.
    for (const char* name : {"other.jpg", "other.gif"}) {
        QFile f(gdt.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else");
    }

    // The three pages differ in width, 30 to 32 pixels, so no two have the same content.
    QList<ImportItem> records;
    for (int i = 0; i < 3; ++i)
        records.append(ImportItem({{"name", QStringLiteral("Seite%1").arg(i)},
                                   {"extension", "jpg"},
                                   {"bytes", jpeg(30 + i, 20)},
                                   {"timestamp", "1766300000000"}}));
    UploadOptions options;
    options.category = Category(GraphQLNumber(1), "Foto");
    UploadManager upload(records, "21122026-093005", nullptr, Patient(1007, "Lukas", "Fuchs", "2011-06-05"), options);
    QFuture<void> written = upload.createSilentGDT();
    // The event loop is run while waiting, so work queued to this thread can proceed. The 20
    // second limit turns a hang into a failed assertion.
    QDeadlineTimer deadline(20000);
    while (!written.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(written.isFinished());

    // Exactly the three records reach the merge. An empty list here would mean that the merge was
    // never started.
    EXPECT_EQ(runner->merged.size(), 3) << runner->merged.join(", ").toStdString();
    for (const QString& page : runner->merged)
        EXPECT_FALSE(page.startsWith("other")) << page.toStdString();
    // The merge runs outside the export folder itself, which is what keeps the other patient's
    // files out of it.
    EXPECT_NE(QDir(runner->folder).absolutePath(), QDir(gdt.path()).absolutePath());
    EXPECT_FALSE(QDir(runner->folder).exists()); // the page folder is gone
    EXPECT_TRUE(QFile::exists(gdt.filePath("other.jpg")));
    EXPECT_TRUE(QFile::exists(gdt.filePath("other.gif")));

    QFile result(gdt.filePath(c.gdt_exportfile));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    QList<CheckedGDTField> fields;
    ASSERT_TRUE(checkGDTBytes(result.readAll(), '3', &fields));
    QStringList paths;
    for (const auto& f : fields)
        if (f.id == "6305")
            paths << QString::fromLatin1(f.content);
    // Three pages yield one file reference, not one for each page.
    ASSERT_EQ(paths.size(), 1);
    // The runner wrote its output into the page folder, which no longer exists, so the merged file
    // must have been brought into the export folder before that folder was removed.
    EXPECT_TRUE(paths[0].startsWith(gdt.path() + "/"));
    EXPECT_TRUE(paths[0].endsWith(".tiff"));
    EXPECT_TRUE(QFile::exists(paths[0]));

    // The runner, timing, settings and boxes are process-wide, so each is put back for the tests
    // that follow.
    ProcessRunner::setInstance(nullptr);
    UploadManager::setTiming({});
    c.resetToDefaults();
    BoxStore::instance().closeAll();
}
