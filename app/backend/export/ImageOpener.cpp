/*
 * Chains asynchronous file openings so that each starts only after the one before has succeeded.
 * openAll() empties the temporary folder and walks the list through _loadAllImages(), which calls
 * itself from the continuation of openImage(). For each container openImage() checks the
 * extension, writes a new file and waits for the launcher's answer. The shared Run carries the
 * list and the promise from step to step; the first failure shows a notice and fails that promise,
 * so later entries stay unopened.
 */
#include "backend/export/ImageOpener.h"

#include "backend/ImageLoader.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "platform/Platform.h"
#include "platform/UrlLauncher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPromise>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// Names tried within one millisecond: "<ms>.<ext>", "<ms>-2.<ext>", ...
constexpr int kNamesPerMillisecond = 1000;

// Stores the exception before finishing, because a finished promise accepts no exception, while an
// unfinished one would leave its future waiting.
template <typename T>
void failPromise(QPromise<T>& promise, const QString& message)
{
    promise.setException(std::make_exception_ptr(ImageOpener::OpenFailed(message)));
    promise.finish();
}

} // namespace

// toStdString() encodes as UTF-8, which message() decodes again, so umlauts in paths survive.
ImageOpener::OpenFailed::OpenFailed(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// Held by shared_ptr in each continuation, so the list and the promise outlive the call to
// openAll() that created them.
struct ImageOpener::Run {
    QList<XJVContainer> containers;
    QPromise<void> promise;
};

ImageOpener::ImageOpener(QWidget* context, QObject* parent)
    : QObject(parent)
    , _context(context)
{
}

QString ImageOpener::tempDir()
{
    return QDir::currentPath() + QStringLiteral("/data/external");
}

void ImageOpener::clearTemp()
{
    // The path follows the current working directory at each call, so changing that directory
    // during a run would split clearing and writing between two folders.
    const QString dir = tempDir();
    if (!QFileInfo::exists(dir))
        return;
    // A failed deletion does not stop the run: leftover files merely occupy names, which
    // _writeUniqueFile() skips.
    if (!QDir(dir).removeRecursively()) {
        const Logger log(QStringLiteral("ImageOpener"));
        log.warning(QStringLiteral("Cannot delete ") + dir);
        log.shout(QStringLiteral("Could not delete temp folder!"));
    }
}

QFuture<void> ImageOpener::openAll(const QList<XJVContainer>& containers)
{
    // Clearing happens at the start and not at the end, since the programs that were handed the
    // files may still be reading them. It also happens for an empty list.
    clearTemp();
    auto run = std::make_shared<Run>();
    run->containers = containers;
    run->promise.start();
    QFuture<void> future = run->promise.future();
    if (containers.isEmpty()) {
        _noSelectionDialog();
        run->promise.finish();
        return future;
    }
    _loadAllImages(run, 0);
    return future;
}

void ImageOpener::_loadAllImages(const std::shared_ptr<Run>& run, int index)
{
    // Past the last index the run has succeeded: with two containers, indexes 0 and 1 open files
    // and index 2 shows the dialog and finishes the promise.
    if (index >= run->containers.size()) {
        _finishedDialog();
        run->promise.finish();
        return;
    }
    const XJVContainer& container = run->containers.at(index);
    // A DICOM file goes out as itself, not as its preview.
    const bool useBytes = container.extension().compare(QStringLiteral("dcm"), Qt::CaseInsensitive) == 0
        || !container.hasPreview();
    // A "jpg" with a preview sends the preview, one without sends its bytes; "DCM" sends its bytes
    // either way. The preview is dereferenced only when hasPreview() was true.
    const QByteArray content = useBytes ? container.bytes() : *container.preview();
    const QString fileName = container.name() + QLatin1Char('.') + container.extension();
    // The continuation takes the future itself, not its result, so it also runs after a failure;
    // otherwise the run's promise would not be failed here.
    openImage(content, container.extension())
        .then(this, [this, run, index, fileName](QFuture<void> done) {
            try {
                done.waitForFinished(); // rethrows the failure
            } catch (const std::exception& e) {
                _showError(fileName);
                failPromise(run->promise, QString::fromUtf8(e.what()));
                return;
            } catch (...) {
                _showError(fileName);
                failPromise(run->promise, QStringLiteral("Could not open image!"));
                return;
            }
            _loadAllImages(run, index + 1);
        });
}

QString ImageOpener::_writeUniqueFile(const QByteArray& content, const QString& extension, QString* error) const
{
    const QString dir = tempDir();
    const QString stamp = QString::number(_clock ? _clock() : QDateTime::currentMSecsSinceEpoch());
    // With stamp 5000 and extension "png", a second file in the same millisecond finds "5000.png"
    // taken and becomes "5000-2.png". The bound ends the search even when a fixed clock keeps
    // returning one stamp.
    for (int n = 1; n <= kNamesPerMillisecond; ++n) {
        const QString name = n == 1 ? stamp : stamp + QLatin1Char('-') + QString::number(n);
        const QString path = dir + QLatin1Char('/') + name + QLatin1Char('.') + extension;
        QFile file(path);
        // Created exclusively: a file of the same name is never replaced.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a taken name is worth another try; any other cause, such as a missing folder,
            // would fail for the next name too.
            if (QFileInfo::exists(path))
                continue;
            *error = QStringLiteral("Cannot create ") + path + QStringLiteral(": ") + file.errorString();
            return QString();
        }
        // Writes are buffered, so a full disk may show up only at flush().
        if (file.write(content) != content.size() || !file.flush()) {
            *error = QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString();
            // Closed before removal because Windows does not delete a file that is still open; no
            // partial file should stay behind.
            file.close();
            QFile::remove(path);
            return QString();
        }
        file.close();
        return path;
    }
    *error = QStringLiteral("No free file name in ") + dir;
    return QString();
}

QFuture<void> ImageOpener::openImage(const QByteArray& content, const QString& extension)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();

    // Captures the shared promise by value, as the launcher's continuation may call it after
    // openImage() has returned.
    auto fail = [this, promise](const QString& error) {
        _log.warning(error);
        _log.shout(QStringLiteral("Could not open image!"));
        failPromise(*promise, error);
    };

    // The extension becomes part of the file name.
    if (!ImageLoader::isSafeExtension(extension)) {
        fail(QStringLiteral("Refusing the extension '") + extension + QStringLiteral("'"));
        return future;
    }
    const QString dir = tempDir();
    // Needed for each file, since clearTemp() removes the folder itself; mkpath() also succeeds
    // when it already exists.
    if (!QDir().mkpath(dir)) {
        fail(QStringLiteral("Cannot create ") + dir);
        return future;
    }
    QString error;
    const QString path = _writeUniqueFile(content, extension, &error);
    if (path.isEmpty()) {
        fail(error);
        return future;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const QString address = url.toString(QUrl::FullyEncoded);
    UrlLauncher* launcher = Platform::urlLauncher();
    if (!launcher || !launcher->canLaunch(url)) {
        fail(QStringLiteral("Could not launch ") + address);
        return future;
    }
    launcher->open(url).then(this, [promise, fail, address](QFuture<QString> handed) {
        QString reason;
        try {
            reason = handed.result();
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            reason = QStringLiteral("The opener failed");
        }
        // An empty string from the launcher counts as success; a returned reason and a thrown
        // exception both end in the same failure path.
        if (!reason.isEmpty()) {
            fail(QStringLiteral("Could not launch ") + address + QStringLiteral(": ") + reason);
            return;
        }
        promise->finish();
    });
    return future;
}

void ImageOpener::_showError(const QString& fileName)
{
    NoticeDialog::show(_context, QStringLiteral("Da ist etwas schief gelaufen!"),
                       QStringLiteral("Die Datei \"") + fileName
                           + QStringLiteral("\" konnte nicht geöffnet werden. Weitere Dateien wurden nicht geöffnet."));
}

void ImageOpener::_noSelectionDialog()
{
    NoticeDialog::show(_context, QStringLiteral("Keine Dateien ausgewählt!"),
                       QStringLiteral("Wählen Sie eine oder mehrere Dateien aus, die Sie öffnen möchten"));
}

void ImageOpener::_finishedDialog()
{
    // _context is a QPointer and turns null when the widget is destroyed, which can happen while
    // files are still being opened.
    if (!_context) // the screen that asked is gone
        return;
    DoneDialog::show(_context, QStringLiteral("Dateien wurden geöffnet!"), _finishedDelayMs);
}
