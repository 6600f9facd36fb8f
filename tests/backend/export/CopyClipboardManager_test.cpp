// The clipboard copy: sizes, size words, the HTML of stored files loaded
// through the practice-server stand-in, the clipboard's text/html, the stop on
// a file that cannot be copied, and pictures of the dialog.

#include "backend/export/CopyClipboardDialog.h"
#include "backend/export/CopyClipboardManager.h"
#include "helpers/ClosePopupButton.h"

#include "backend/ImageLoaderTestKit.h"
#include "backend/QueryStorage.h"
#include "helpers/MacosHelper.h"
#include "helpers/AnimatedDialog.h"
#include "platform/Platform.h"
#include "platform/PluginRegistry.h"
#include "platform/qt/QtNativeClipboard.h"
#include "support/PracticeServerTest.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace loaderkit;

namespace {

// A 4 x 3 PNG and a 5 x 2 JPEG, as stored on the share.
const char* const kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAACXBIWXMAAA7EAAAOxAGVKw4bAAAAFElEQVQImWM0TjvDAANMDEgAhQMAM5wBa9Gt9g8AAAAASUVORK5CYII=";
// Adjacent literals join without a separator, so the constant is one unbroken base64 text. The
// tests below compare it character by character with what lands in the HTML.
const char* const kJpeg =
    "/9j/4AAQSkZJRgABAQEAYABgAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHBwYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYU"
    "GBIUFRT/2wBDAQMEBAUEBQkFBQkUDQsNFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBT/wAARCAACAAUD"
    "ASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKB"
    "kaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZ"
    "mqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQF"
    "BgcICQoL/8QAtREAAgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5"
    "OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK0tPU1dbX"
    "2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwBlFFFfhh/SZ//Z";

// Encodes a plain one-colour picture in memory. The result of save is not looked at: if Qt has no
// writer for the format, the returned bytes are empty, and a caller that depends on an optional
// format has to check for that.
QByteArray pictureOf(int w, int h, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x80, 0x40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Builds the record locally instead of reading it from a reply. Of its values, only the id ties it
// to a file on the server; folder, time and category are fixed fillers.
ExaminationFile fileRecord(const GraphQLNumber& id, const QString& name, const QString& extension)
{
    return ExaminationFile(id, GraphQLNumber(qint64(1)), QStringLiteral("2025-03-03T09:05:07"), name, extension,
                           QString(), QString(), QStringLiteral("Röntgen"), true);
}

// These ids are made up and nothing is uploaded for them, so the records suit tests that count
// files or open the dialog, not tests that load pictures.
QList<ExaminationFile> records(int n)
{
    QList<ExaminationFile> out;
    for (int i = 0; i < n; ++i)
        out << fileRecord(GraphQLNumber(qint64(900000 + i)), QStringLiteral("Bild %1").arg(i + 1),
                          QStringLiteral("jpg"));
    return out;
}

// ---- sizes and words, without a server ----

TEST(CopyClipboardSizes, SizeWords)
{
    // The pairs 299/300, 399/400 and 599/600 pin each step from both sides: the lower bound
    // belongs to the larger word. A full row is 600 wide, so half of it starts at exactly 300.
    const struct {
        double width;
        const char* word;
    } cases[] = {
        {100, "Kleinste Größe"},
        {299, "Klein (Weniger als die Hälfte der Zeile)"},
        {300, "Mittel (Hälfte der Zeile)"},
        {350, "Mittel (Hälfte der Zeile)"},
        {399, "Mittel (Hälfte der Zeile)"},
        {400, "Groß (Mehr als die Hälfte der Zeile)"},
        {599, "Groß (Mehr als die Hälfte der Zeile)"},
        {600, "Volle Breite"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyClipboardManager::sizeWord(c.width), QString::fromUtf8(c.word)) << c.width;
}

// The width is the image width divided by the pictures per row, cut down to a whole number: 600 /
// 7 = 85.71 gives 85, and 350.7 / 1 gives 350. Rounding up could make a row of seven wider than
// the line. The last case shows that the row count decides, not the file count: five files at one
// per row stay 600 wide.
TEST(CopyClipboardSizes, FitWidthPerFileCountAndRow)
{
    const struct {
        int files;
        double rows;
        double imageWidth;
        int width;
    } cases[] = {
        {1, 1, 600, 600}, {1, 1, 350.7, 350}, {1, 1, 100, 100}, {3, 2, 600, 300},
        {3, 3, 600, 200}, {7, 7, 600, 85},    {5, 1, 600, 600},
    };
    for (const auto& c : cases) {
        // No window and no server are needed, because sizes are worked out without opening the
        // dialog or loading a file.
        CopyClipboardManager manager(nullptr, records(c.files));
        EXPECT_EQ(manager.imageCount(), c.files);
        EXPECT_EQ(manager.rowCount(), c.files); // set to the count at creation
        manager.setImageWidth(c.imageWidth);
        manager.setRowCount(c.rows);
        EXPECT_EQ(manager._resolveFitWidth(), c.width) << c.files << " files, " << c.rows << " per row";
    }
}

// The height is the width times the picture's own height over its own width. The case 4 x 1 at 10
// tells the rounding rules apart: 2.5 must become 3, where rounding halves to the even number
// would give 2.
TEST(CopyClipboardSizes, HeightInProportionHalvesUp)
{
    const struct {
        int w, h, width, height;
    } cases[] = {
        {1000, 750, 600, 450}, // 450.0
        {1000, 750, 300, 225},
        {4, 3, 2, 2},          // 1.5 -> 2
        {4, 1, 10, 3},         // 2.5 -> 3
        {4, 1, 6, 2},          // 1.5 -> 2
        {750, 1000, 85, 113},  // 113.33
    };
    for (const auto& c : cases) {
        // The same numbers must come out for each encoding, since the proportion is read from the
        // encoded bytes and not from a file extension.
        for (const char* format : {"PNG", "JPEG", "BMP"}) {
            const std::optional<QSize> size = CopyClipboardManager::scaleImage(pictureOf(c.w, c.h, format), c.width);
            // Must be fatal: the next line dereferences the optional.
            ASSERT_TRUE(size) << format;
            EXPECT_EQ(*size, QSize(c.width, c.height)) << c.w << "x" << c.h << " at " << c.width << " " << format;
        }
    }
    // Bytes that are no picture, and no bytes at all, give an empty optional instead of a zero
    // size, so a caller has to test the result before using it.
    EXPECT_FALSE(CopyClipboardManager::scaleImage(QByteArray("%PDF-1.4 not a picture"), 600));
    EXPECT_FALSE(CopyClipboardManager::scaleImage(QByteArray(), 600));
}

// JPEG and GIF must come back byte for byte, without being encoded again. The other three formats
// are converted to PNG at their full pixel size.
TEST(CopyClipboardSizes, FormatsWordProcessorsDoNotShowBecomePng)
{
    const QByteArray jpeg = pictureOf(8, 6, "JPEG");
    // Given as bytes because Qt reads GIF but cannot write it, so pictureOf could not produce this
    // one.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    EXPECT_EQ(CopyClipboardManager::inlineBytes(jpeg), jpeg);
    EXPECT_EQ(CopyClipboardManager::inlineBytes(gif), gif);
    for (const char* format : {"TIFF", "BMP", "WEBP"}) {
        const QByteArray stored = pictureOf(8, 6, format);
        // TIFF and WEBP depend on Qt's image plugins. Without this check a missing plugin would
        // look like a failed conversion.
        ASSERT_FALSE(stored.isEmpty()) << format << " cannot be written here";
        const std::optional<QByteArray> png = CopyClipboardManager::inlineBytes(stored);
        ASSERT_TRUE(png) << format;
        // The first eight bytes prove the container is PNG; decoding it afterwards proves that the
        // picture survived at 8 x 6.
        EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n")) << format;
        EXPECT_EQ(QImage::fromData(*png).size(), QSize(8, 6));
    }
    EXPECT_FALSE(CopyClipboardManager::inlineBytes(QByteArray("plain text, no picture")));
    // A JPEG cut before its size.
    EXPECT_FALSE(CopyClipboardManager::inlineBytes(jpeg.left(20)));
}

// ---- the road through the loader ----

GraphQLNumber upload(PracticeServer& server, const QString& name, const QString& extension, const QByteArray& bytes)
{
    // Waits for the answer, so the operations below run strictly one after the other. A failed
    // operation is recorded but not fatal: it yields an empty object, and the upload goes on with
    // an empty id text.
    auto send = [](const GraphQLOperation& op) {
        const GraphQLResult r = await(QueryStorage::instance().send(op));
        EXPECT_TRUE(r.ok()) << (r.error ? r.error->message.toStdString() : std::string());
        return r.data.value_or(QJsonObject());
    };
    // Each upload gets a folder of its own, created first because addFile needs its id.
    const QJsonObject folder = send(QueryStorage::addExamination(QStringLiteral("Aufnahmen"), GraphQLNumber(qint64(1003)),
                                                                 QStringLiteral("2025-03-03T09:05:07")))
                                   .value("addFolder")
                                   .toObject();
    // addFile carries name and extension but no content, so the bytes must already lie in the
    // transfer directory under that name when it is sent.
    writeFile(server.transferDir() + "/" + name + "." + extension, bytes);
    const QJsonObject file =
        send(QueryStorage::addFile(GraphQLNumber(folder.value("id").toString()), name, extension,
                                   GraphQLNumber(qint64(2)), QString(), QStringLiteral("2025-03-03T09:05:07")))
            .value("addFile")
            .toObject();
    // The id is taken as text, which keeps its digits exact.
    return GraphQLNumber(file.value("id").toString());
}

// Fixture for tests that go the whole way from a stored file to the clipboard. It joins the
// practice server, a local root for the share, a registry holding the clipboard layer and a
// visible window for the dialogs. SetUp builds them in that order and TearDown undoes them, with
// the dialogs first.
class ClipboardRoad : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function. Without this check the
        // lines below would go on to use a server that may not be running.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(haveXjvtool()) << "the stand-in stores XJV containers only with the built container tool";
        work = std::make_unique<TempWorkDir>();
        // Share paths are resolved below this root, so it has to be set before a test loads a
        // file. It is process-wide, which is why TearDown unsets it.
        qputenv("PELVANE_VOLUMES_ROOT", server->dataDir().toUtf8());
        installXjvtool();
        registry.registrarFor(QStringLiteral("NativeClipboardPlugin"))
            ->registerLayer(std::make_shared<QtNativeClipboard>());
        // The platform gets the address of a member of this fixture, so TearDown must clear it
        // before the fixture is destroyed.
        Platform::setRegistry(&registry);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        // A known text lets a test tell an untouched clipboard from one that was written or
        // emptied, and it replaces whatever an earlier test left there.
        QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    }
    void TearDown() override
    {
        // Dialogs go before the window they were opened over, topmost first. The explicit delete
        // does not wait for a closing transition to run out, so the loop can move on to the dialog
        // below.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        window.reset();
        Platform::setRegistry(nullptr);
        qunsetenv("PELVANE_VOLUMES_ROOT");
        work.reset();
    }

    // Uploads the bytes and pairs the id the server gave with the same name and extension, so the
    // record points at a file that can really be loaded.
    ExaminationFile stored(const QString& name, const QString& extension, const QByteArray& bytes)
    {
        return fileRecord(upload(*server, name, extension, bytes), name, extension);
    }

    // Returns empty both when the clipboard holds no HTML and when its HTML is empty, so an empty
    // result means that no picture was written.
    static QString clipboardHtml()
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasHtml() ? data->html() : QString();
    }

    // The text of the notice on top, or empty.
    static QString noticeText()
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        if (!d)
            return QString();
        QStringList texts;
        // The lines of all labels are joined, so a test can look for a phrase without knowing
        // which label shows it.
        for (QLabel* l : d->content()->findChildren<QLabel*>())
            texts << l->text();
        return texts.join(QLatin1Char('\n'));
    }

    // Held by value because the platform keeps a pointer to it for the length of the test.
    PluginRegistry registry;
    std::unique_ptr<TempWorkDir> work;
    std::unique_ptr<QWidget> window;
};

// Calls the HTML step directly, without dialog or clipboard. The heights follow from the stored
// sizes: 300 x 3 / 4 = 225 for the PNG and 300 x 2 / 5 = 120 for the JPEG.
TEST_F(ClipboardRoad, HtmlOfPngAndJpegIsExactlyTheTwoElements)
{
    const QList<ExaminationFile> files = {stored(QStringLiteral("Front"), QStringLiteral("png"), QByteArray::fromBase64(kPng)),
                                          stored(QStringLiteral("Seite"), QStringLiteral("jpg"), QByteArray::fromBase64(kJpeg))};
    CopyClipboardManager manager(window.get(), files);
    const QString html = await(manager._generateHtmlImages(files, 300));
    // The comparison is exact, so the ".0" of the numbers, the order of the attributes and the
    // fixed alt text all count. Both elements carry the same prefix, and the base64 is that of the
    // stored bytes, unchanged.
    const QString expected = QStringLiteral("<img src=\"data:image/png;base64,") + QLatin1String(kPng)
        + QStringLiteral("\" width=\"300.0\" height=\"225.0\" alt=\"Embedded Image\">")
        + QStringLiteral("<img src=\"data:image/png;base64,") + QLatin1String(kJpeg)
        + QStringLiteral("\" width=\"300.0\" height=\"120.0\" alt=\"Embedded Image\">");
    EXPECT_EQ(html, expected);
    // Neither the file name nor a line break may get into the HTML: the alt text is the same for
    // each picture and the elements follow one another directly.
    EXPECT_FALSE(html.contains(QStringLiteral("Front")));
    EXPECT_FALSE(html.contains(QLatin1Char('\n')));
}

TEST_F(ClipboardRoad, ButtonWritesTextHtmlToTheClipboard)
{
    const QList<ExaminationFile> files = {stored(QStringLiteral("Front"), QStringLiteral("png"), QByteArray::fromBase64(kPng)),
                                          stored(QStringLiteral("Seite"), QStringLiteral("jpg"), QByteArray::fromBase64(kJpeg)),
                                          stored(QStringLiteral("Oben"), QStringLiteral("png"), QByteArray::fromBase64(kPng))};
    CopyClipboardManager manager(window.get(), files);
    // The dialog is already open when start returns, so it can be fetched at once. The future
    // finishes later, after the button has been used.
    QFuture<void> done = manager.start();
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    auto* content = qobject_cast<CopyClipboardDialog*>(dialog->content());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->captionLabel()->text(), QStringLiteral("Bilder pro Zeile"));
    // With several files the slider counts pictures per row and starts at the number of files.
    EXPECT_EQ(content->valueLabel()->text(), QStringLiteral("3"));
    content->slider()->setValue(2); // two per row: 300 wide each
    EXPECT_EQ(content->valueLabel()->text(), QStringLiteral("2"));
    QTest::mouseClick(content->copyButton(), Qt::LeftButton);
    // The click only sets the copying off. The clipboard may be read once the future has finished,
    // not before.
    settle(done);
    // Front and Oben hold the same picture, so this element must appear first and last, with the
    // JPEG between them. That shows that the files keep their order.
    const QString element = QStringLiteral("<img src=\"data:image/png;base64,") + QLatin1String(kPng)
        + QStringLiteral("\" width=\"300.0\" height=\"225.0\" alt=\"Embedded Image\">");
    const QString expected = element + QStringLiteral("<img src=\"data:image/png;base64,") + QLatin1String(kJpeg)
        + QStringLiteral("\" width=\"300.0\" height=\"120.0\" alt=\"Embedded Image\">") + element;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->formats().contains(QStringLiteral("text/html")));
    // Compares the raw bytes of the format instead of the result of html(), so an added wrapper or
    // a different encoding would be noticed.
    EXPECT_EQ(QString::fromUtf8(data->data(QStringLiteral("text/html"))), expected);
}

// With a single file the slider sets the width itself, starting at the full 600, and the label
// shows the size word instead of a number.
TEST_F(ClipboardRoad, OneFileAtTheChosenWidth)
{
    const QList<ExaminationFile> files = {stored(QStringLiteral("Front"), QStringLiteral("bmp"), pictureOf(1000, 750, "BMP"))};
    CopyClipboardManager manager(window.get(), files);
    QFuture<void> done = manager.start();
    auto* content = qobject_cast<CopyClipboardDialog*>(AnimatedDialog::topmost()->content());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->captionLabel()->text(), QStringLiteral("Größe des Bildes"));
    EXPECT_EQ(content->valueLabel()->text(), QStringLiteral("Volle Breite"));
    content->slider()->setValue(100);
    EXPECT_EQ(content->valueLabel()->text(), QStringLiteral("Kleinste Größe"));
    // The last position counts: 350 wide gives 350 x 750 / 1000 = 262.5, rounded up to the 263
    // expected below.
    content->slider()->setValue(350);
    EXPECT_EQ(content->valueLabel()->text(), QStringLiteral("Mittel (Hälfte der Zeile)"));
    QTest::mouseClick(content->copyButton(), Qt::LeftButton);
    settle(done);
    const QString html = clipboardHtml();
    // The BMP went in as PNG.
    static const QRegularExpression element(
        QStringLiteral("^<img src=\"data:image/png;base64,([A-Za-z0-9+/]+=*)\" width=\"350.0\" height=\"263.0\" "
                       "alt=\"Embedded Image\">$"));
    // The pattern is anchored at both ends, so the match also proves that there is one element and
    // nothing around it.
    const QRegularExpressionMatch m = element.match(html);
    ASSERT_TRUE(m.hasMatch()) << html.left(200).toStdString();
    const QByteArray png = QByteArray::fromBase64(m.captured(1).toLatin1());
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    // The embedded picture keeps its stored pixels; only the width and height attributes make it
    // smaller.
    EXPECT_EQ(QImage::fromData(png).size(), QSize(1000, 750));
}

// Closing the dialog must finish the future as well, otherwise settle would have nothing to wait
// for. The text from SetUp must still be there.
TEST_F(ClipboardRoad, ClosingWithoutTheButtonWritesNothing)
{
    const QList<ExaminationFile> files = {stored(QStringLiteral("Front"), QStringLiteral("png"), QByteArray::fromBase64(kPng))};
    CopyClipboardManager manager(window.get(), files);
    QFuture<void> done = manager.start();
    auto* content = qobject_cast<CopyClipboardDialog*>(AnimatedDialog::topmost()->content());
    ASSERT_NE(content, nullptr);
    QTest::mouseClick(content->closeButton(), Qt::LeftButton);
    settle(done);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vorher"));
    EXPECT_TRUE(clipboardHtml().isEmpty());
}

// The good file stands first in both cases, so its HTML could already exist when the second one
// fails. One failing file must stop the whole copy, without a partial result on the clipboard.
TEST_F(ClipboardRoad, AFileThatCannotBeCopiedLeavesTheClipboardAndIsNamed)
{
    const ExaminationFile good = stored(QStringLiteral("Front"), QStringLiteral("png"), QByteArray::fromBase64(kPng));
    // This one loads without trouble but holds no picture, so it fails at a later step than the
    // missing file.
    const ExaminationFile document = stored(QStringLiteral("Befund"), QStringLiteral("pdf"), QByteArray("%PDF-1.4\n%..."));
    const ExaminationFile missing = stored(QStringLiteral("Weg"), QStringLiteral("png"), QByteArray::fromBase64(kPng));
    // The stored container of "Weg" disappears from the share: the load gives a placeholder.
    const GraphQLResult where = await(QueryStorage::instance().send(QueryStorage::getImageData(missing.id)));
    ASSERT_TRUE(where.ok());
    // The server answers with a share path, which is translated into the local path of the
    // container. The file is deleted behind the server's back, so its record still exists and the
    // failure shows up only on loading.
    const QString local = MacosHelper::toMacosPath(
        where.data->value("readFile").toObject().value("syslink").toString());
    // Fatal, since with the file still in place the second case would be an ordinary successful
    // copy.
    ASSERT_TRUE(QFile::remove(local)) << local.toStdString();

    // The name is written as the notice has to quote it: file name, dot and extension.
    const struct {
        ExaminationFile failing;
        const char* name;
    } cases[] = {{document, "Befund.pdf"}, {missing, "Weg.png"}};
    for (const auto& c : cases) {
        QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
        CopyClipboardManager manager(window.get(), {good, c.failing});
        // Starts the copying directly, without the dialog, so the topmost dialog afterwards is the
        // notice.
        QFuture<void> done = manager.copyToClipboard();
        settle(done);
        // The failure travels in the future: waitForFinished rethrows the stored exception. It
        // comes after settle because it would otherwise block this thread while the copy is still
        // running.
        EXPECT_THROW(done.waitForFinished(), CopyClipboardManager::CopyFailed) << c.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vorher")) << c.name;
        EXPECT_TRUE(clipboardHtml().isEmpty()) << c.name;
        const QString notice = noticeText();
        EXPECT_TRUE(notice.contains(QStringLiteral("Da ist etwas schief gelaufen!"))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QStringLiteral("\"") + QString::fromUtf8(c.name) + QStringLiteral("\"")))
            << notice.toStdString();
        // Closes the notice so that the next case does not read the text of this one.
        AnimatedDialog::topmost()->closeDialog();
        QCoreApplication::processEvents();
    }
}

// A DICOM file has to arrive as a picture rendered from it. The expected height comes from the 80
// x 60 source: 600 x 60 / 80 = 450.
TEST_F(ClipboardRoad, DicomIsCopiedAsItsPreview)
{
    // Both tools are external programs, so their absence skips the test instead of failing it.
    if (!haveTarvex() || QStandardPaths::findExecutable("img2dcm").isEmpty())
        GTEST_SKIP() << "Tarvex.jar or img2dcm missing";
    installTarvex();
    QTemporaryDir dir;
    // The pixels are left unfilled, because later checks look only at the size.
    ASSERT_TRUE(QImage(QSize(80, 60), QImage::Format_RGB32).save(dir.filePath("p.jpg"), "JPEG"));
    QProcess img2dcm;
    img2dcm.start("img2dcm", {dir.filePath("p.jpg"), dir.filePath("p.dcm")});
    // True means that the tool ended within 30 seconds, not that it succeeded. The check for an
    // empty result below catches a run that wrote nothing.
    ASSERT_TRUE(img2dcm.waitForFinished(30000));
    const QByteArray dicom = readFile(dir.filePath("p.dcm"));
    ASSERT_FALSE(dicom.isEmpty());
    const QList<ExaminationFile> files = {stored(QStringLiteral("Aufnahme"), QStringLiteral("dcm"), dicom)};
    CopyClipboardManager manager(window.get(), files);
    // Without the dialog the width stays at its starting value, which is 600 for a single file.
    settle(manager.copyToClipboard());
    static const QRegularExpression element(
        QStringLiteral("^<img src=\"data:image/png;base64,([A-Za-z0-9+/]+=*)\" width=\"600.0\" height=\"450.0\" "
                       "alt=\"Embedded Image\">$"));
    const QRegularExpressionMatch m = element.match(clipboardHtml());
    ASSERT_TRUE(m.hasMatch()) << clipboardHtml().left(200).toStdString();
    const QByteArray picture = QByteArray::fromBase64(m.captured(1).toLatin1());
    // Guards against the stored DICOM bytes being embedded as they are; the next line shows that
    // the replacement decodes to the full size.
    EXPECT_NE(picture, dicom);
    EXPECT_EQ(QImage::fromData(picture).size(), QSize(80, 60));
}

// ---- pictures ----

class ClipboardScreens : public ScreenshotTest {};

// One file and several files give the dialog its two forms: a slider for the width from 100 to
// 600, or one for the pictures per row from 1 to the number of files.
TEST_F(ClipboardScreens, DialogForOneAndFiveFiles)
{
    for (int count : {1, 5}) {
        CopyClipboardManager manager(window.get(), records(count));
        // The future is dropped, as nothing is copied here: the dialog is only shown and measured,
        // so the made-up records suffice.
        manager.start();
        AnimatedDialog* dialog = AnimatedDialog::topmost();
        ASSERT_NE(dialog, nullptr);
        auto* content = qobject_cast<CopyClipboardDialog*>(dialog->content());
        ASSERT_NE(content, nullptr);
        // 450 lies between 400 and 599 and gives the word checked below. With five files the
        // slider stays at its starting value, 5.
        if (count == 1)
            content->slider()->setValue(450);
        // Lets pending layout and paint events run before the picture is taken.
        QApplication::processEvents();
        const QImage shot = window->grab().toImage();
        ASSERT_TRUE(shot.save(shotPath(QStringLiteral("clipboard_dialog_%1.png").arg(count))));
        // The rectangle is used directly for pixel positions in the screenshot, which fits as long
        // as one window unit is one pixel.
        const QRect g = dialog->dialogGeometry();
        // The dialog is as wide as its content plus the padding on both sides, and the body must
        // leave that same content width inside its own padding.
        EXPECT_EQ(g.width(), CopyClipboardDialog::kContentWidth + 2 * PelvaneDialog::kPadding);
        EXPECT_EQ(content->body()->contentsRect().width() - 2 * PelvaneDialog::kPadding,
                  CopyClipboardDialog::kContentWidth);
        EXPECT_EQ(content->titleLabel()->text(), QStringLiteral("Zwischenablage"));
        EXPECT_EQ(content->copyButton()->text(), QStringLiteral("In Zwischenablage kopieren"));
        EXPECT_EQ(content->slider()->minimum(), count == 1 ? 100 : 1);
        EXPECT_EQ(content->slider()->maximum(), count == 1 ? 600 : count);
        EXPECT_EQ(content->valueLabel()->text(),
                  count == 1 ? QStringLiteral("Groß (Mehr als die Hälfte der Zeile)") : QStringLiteral("5"));
        // Dark title band, white body.
        EXPECT_LT(shot.pixelColor(g.left() + 40, g.top() + 8).lightness(), 50);
        EXPECT_EQ(shot.pixelColor(g.left() + 10, g.center().y()), QColor(Qt::white));
        EXPECT_EQ(dialog->transition(), DialogTransitionType::size);
        EXPECT_EQ(dialog->duration(), 650);
        EXPECT_TRUE(dialog->barrierDismissible());
        dialog->closeDialog();
        QApplication::processEvents();
        // The dialog goes before the manager leaves its scope and before the next round, so
        // topmost() then finds the new dialog.
        delete dialog;
    }
}

} // namespace
