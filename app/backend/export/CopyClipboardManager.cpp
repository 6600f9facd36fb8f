/*
 * Turns a list of files into one string of img elements and writes it to the clipboard. Once the
 * dialog has closed with its button pressed, copyToClipboard() works out the pixel width and calls
 * _generateHtmlImages(). That hands a shared Generation to _loadNext(), which loads one file,
 * appends its element and calls itself for the next. The first failure ends the chain with an
 * exception in the future, which copyToClipboard() turns into a notice. The clipboard is written
 * only after the last picture is done.
 */
#include "backend/export/CopyClipboardManager.h"

#include "backend/CancellationToken.h"
#include "backend/ImageLoader.h"
#include "backend/export/CopyClipboardDialog.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/NoticeDialog.h"
#include "platform/NativeClipboard.h"
#include "platform/Platform.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

QString displayName(const ExaminationFile& file)
{
    return file.extension.isEmpty() ? file.fileName : file.fileName + QLatin1Char('.') + file.extension;
}

// Formats that word processors show inline as they are stored.
bool keptAsStored(const QByteArray& format)
{
    // Compared with the lower-case names that QImageReader::format() reports, not with the file's
    // extension.
    return format == "jpeg" || format == "png" || format == "gif";
}

} // namespace

// what() gives "name: reason" for the log, while the bare name is kept apart for the notice. An
// empty name means that no single file is to blame.
CopyClipboardManager::CopyFailed::CopyFailed(const QString& fileName, const QString& reason)
    : std::runtime_error((fileName + QStringLiteral(": ") + reason).toStdString())
    , _fileName(fileName)
{
}

// The state of one run. The pending load callback holds it through a shared_ptr, so it lives until
// the chain ends; `next` is the index of the file being loaded and `html` grows in file order.
struct CopyClipboardManager::Generation {
    QList<ExaminationFile> files;
    int width = 0;
    int next = 0;
    QString html;
    QPromise<QString> promise;
};

// The counts are read from _files after the move, which works because _files is declared before
// them. The row count starts at the number of files, so all pictures share one row.
CopyClipboardManager::CopyClipboardManager(QWidget* context, QList<ExaminationFile> files, QObject* parent)
    : QObject(parent)
    , _context(context)
    , _files(std::move(files))
    , _imageCount(static_cast<int>(_files.size()))
    , _rowCount(_imageCount)
{
}

void CopyClipboardManager::setImageWidth(double width)
{
    // Clamped before the comparison, so a repeated 700 counts as an unchanged 600 and emits
    // nothing.
    width = std::clamp(width, minWidth, maxWidth);
    if (width == _imageWidth)
        return;
    _imageWidth = width;
    emit changed();
}

void CopyClipboardManager::setRowCount(double rows)
{
    // With five files 2.5 becomes 3 and 9 becomes 5. The inner max keeps the upper bound at 1 when
    // there are no files, as std::clamp needs a bound not below the lower one.
    rows = std::clamp(std::round(rows), 1.0, std::max(1.0, double(_imageCount)));
    if (rows == _rowCount)
        return;
    _rowCount = rows;
    emit changed();
}

// Only exactly 100 and exactly 600 get the words for the two ends; 101 to 299 is small, 300 to 399
// medium and 400 to 599 large.
QString CopyClipboardManager::sizeWord(double imageWidth)
{
    if (imageWidth == 100)
        return QStringLiteral("Kleinste Größe");
    if (imageWidth < 300)
        return QStringLiteral("Klein (Weniger als die Hälfte der Zeile)");
    if (imageWidth < 400)
        return QStringLiteral("Mittel (Hälfte der Zeile)");
    if (imageWidth == 600)
        return QStringLiteral("Volle Breite");
    return QStringLiteral("Groß (Mehr als die Hälfte der Zeile)");
}

int CopyClipboardManager::_resolveFitWidth() const
{
    if (_imageCount == 1)
        return static_cast<int>(std::trunc(_imageWidth));
    const double rows = _rowCount >= 1 ? _rowCount : 1;
    // For several files _imageWidth is the width of the whole row. Cutting instead of rounding
    // keeps the row within it: 600 over 7 is 85.7, so 85 each and 595 together, where 86 would
    // make 602.
    return static_cast<int>(std::trunc(_imageWidth / rows));
}

std::optional<QSize> CopyClipboardManager::scaleImage(const QByteArray& data, int width)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size = reader.size(); // from the header where the format tells it
    if (!size.isValid() || size.isEmpty()) {
        // The whole picture is decoded only when its header gives no usable size.
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        size = image.size();
    }
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    // A picture of 4000 x 3000 placed at width 600 has the ratio 1.33 and gets the height 450.
    const double ratio = double(size.width()) / double(size.height());
    // std::round takes halves away from zero.
    const double height = std::round(double(width) / ratio);
    return QSize(width, static_cast<int>(height));
}

std::optional<QByteArray> CopyClipboardManager::inlineBytes(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return std::nullopt;
    if (keptAsStored(format)) {
        // For these formats a valid size is the only check; the pixels are not decoded here.
        const QSize size = reader.size();
        if (size.isValid() && !size.isEmpty())
            return data;
        return std::nullopt;
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

QString CopyClipboardManager::imageElement(const QByteArray& bytes, QSize size)
{
    QString element;
    const QByteArray base64 = bytes.toBase64(); // standard alphabet, "=" fill, no line breaks
    // The 120 covers the markup and both numbers, so appending does not have to grow the string
    // again.
    element.reserve(base64.size() + 120);
    element += QStringLiteral("<img src=\"data:image/png;base64,");
    element += QLatin1String(base64);
    element += QStringLiteral("\" width=\"") + QString::number(size.width()) + QStringLiteral(".0\" height=\"")
        + QString::number(size.height()) + QStringLiteral(".0\" alt=\"Embedded Image\">");
    return element;
}

QFuture<QString> CopyClipboardManager::_generateHtmlImages(const QList<ExaminationFile>& files, int width)
{
    auto generation = std::make_shared<Generation>();
    generation->files = files;
    generation->width = width;
    generation->promise.start();
    QFuture<QString> future = generation->promise.future();
    _loadNext(generation);
    return future;
}

void CopyClipboardManager::_loadNext(const std::shared_ptr<Generation>& generation)
{
    // Past the last file the collected HTML becomes the result; an empty list gets here at once
    // and yields an empty string.
    if (generation->next >= generation->files.size()) {
        generation->promise.addResult(generation->html);
        generation->promise.finish();
        return;
    }
    const ExaminationFile file = generation->files.at(generation->next);
    const QString name = displayName(file);
    // Ends the run: the exception goes into the future, no further file is loaded and the HTML
    // collected so far is dropped.
    auto fail = [this, generation, name](const QString& reason) {
        _log.warning(QStringLiteral("Cannot copy ") + name + QStringLiteral(" to the clipboard: ") + reason);
        generation->promise.setException(std::make_exception_ptr(CopyFailed(name, reason)));
        generation->promise.finish();
    };
    // The continuation takes the future rather than the container, so a failed load also arrives
    // here and is rethrown by result(). Passing `this` runs it in the manager's thread and drops
    // it if the manager is destroyed.
    ImageLoader::instance()
        .getImageBytesFromFileId(file.id, CancellationToken())
        .then(this, [this, generation, fail](QFuture<XJVContainer> loaded) {
            XJVContainer container;
            try {
                container = loaded.result();
            } catch (const std::exception& e) {
                fail(QString::fromUtf8(e.what()));
                return;
            } catch (...) {
                fail(QStringLiteral("the load failed"));
                return;
            }
            if (container.isPlaceholder()) {
                fail(QStringLiteral("the file could not be loaded"));
                return;
            }
            // A file with a preview goes in as that picture, not as its own bytes.
            const QByteArray& data = container.preview() ? *container.preview() : container.bytes();
            const std::optional<QByteArray> bytes = inlineBytes(data);
            // Measured on the bytes that will be embedded, after any conversion to PNG.
            const std::optional<QSize> size = bytes ? scaleImage(*bytes, generation->width) : std::nullopt;
            if (!bytes || !size) {
                fail(QStringLiteral("the picture cannot be decoded"));
                return;
            }
            generation->html += imageElement(*bytes, *size);
            ++generation->next;
            // Called only after the element is appended, which keeps the pictures in file order
            // with one load at a time.
            _loadNext(generation);
        });
}

QFuture<void> CopyClipboardManager::copyToClipboard()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (_files.isEmpty()) { // nothing to copy: the clipboard stays as it is
        promise->finish();
        return future;
    }
    const int width = _resolveFitWidth();
    _generateHtmlImages(_files, width).then(this, [this, promise](QFuture<QString> generated) {
        try {
            const QString html = generated.result();
            NativeClipboard* clipboard = Platform::clipboard();
            if (!clipboard)
                throw CopyFailed(QString(), QStringLiteral("no clipboard"));
            clipboard->writeHtml(html, QString());
            _log.info(QStringLiteral("Copied %1 pictures to the clipboard").arg(_imageCount));
            promise->finish();
        } catch (const CopyFailed& e) {
            _showFailure(e.fileName());
            promise->setException(std::current_exception());
            promise->finish();
        } catch (const std::exception& e) {
            _log.warning(QString::fromUtf8(e.what()));
            _showFailure(QString());
            promise->setException(std::current_exception());
            promise->finish();
        }
    });
    return future;
}

void CopyClipboardManager::_showFailure(const QString& fileName)
{
    const QString text = fileName.isEmpty()
        ? QStringLiteral("Die Bilder konnten nicht in die Zwischenablage kopiert werden.")
        : QStringLiteral("Die Datei \"") + fileName
            + QStringLiteral("\" konnte nicht geladen oder gelesen werden. Die Zwischenablage wurde nicht verändert.");
    NoticeDialog::show(_context, QStringLiteral("Da ist etwas schief gelaufen!"), text);
}

QFuture<void> CopyClipboardManager::start()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Set by the dialog's button and read after closing; it stays false when the dialog is
    // dismissed in another way.
    auto copyChosen = std::make_shared<bool>(false);
    QPointer<CopyClipboardManager> self(this);
    QFuture<QVariant> closed = showAnimatedDialog(
        DialogTransitionType::size,
        [self, copyChosen](AnimatedDialog& dialog) -> QWidget* {
            return new CopyClipboardDialog(dialog, *self, [copyChosen] { *copyChosen = true; });
        },
        _context, {.barrierDismissible = true, .duration = 650});
    closed.then(this, [this, promise, copyChosen](QFuture<QVariant>) {
        if (!*copyChosen) {
            promise->finish();
            return;
        }
        // Finishes normally even when the copy failed, because copyToClipboard() has already shown
        // the notice.
        copyToClipboard().then(this, [promise](QFuture<void>) { promise->finish(); });
    });
    return future;
}
