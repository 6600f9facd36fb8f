#include "backend/ImageLoader.h"

#include "backend/QueryStorage.h"
#include "backend/export/ImageFormatter.h"
#include "helpers/Assets.h"
#include "helpers/MacosHelper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace imageloader_detail {

// Log lines made on a worker thread; the Logger is used on the UI thread only,
// so they are written there, in the order they were made.
struct PendingLog {
    QList<std::pair<LogLevel, QString>> lines;
    void info(const QString& message) { lines.append({LogLevel::Info, message}); }
    void shout(const QString& message) { lines.append({LogLevel::Shout, message}); }
    void writeTo(const Logger& log) const
    {
        for (const auto& [level, message] : lines)
            log.log(level, message);
    }
};

// What one piece of file work found, handed back to the UI thread.
struct FileStep {
    enum class Next { Continue, Cancelled, Placeholder, Failed };
    Next next = Next::Continue;
    QString error;  // with Failed
    QString folder; // the load's folder, once made
    QByteArray bytes;
    PendingLog log;

    static FileStep failed(FileStep step, const QString& error)
    {
        step.next = Next::Failed;
        step.error = error;
        return step;
    }
    static FileStep with(FileStep step, Next next)
    {
        step.next = next;
        return step;
    }
};

} // namespace imageloader_detail

using imageloader_detail::FileStep;

namespace {

// Calls `callback` once with the finished future: on success, on an error and
// also when it was cancelled (then it holds no result).
template <typename T, typename F>
void whenFinished(QFuture<T> future, QObject* context, F callback)
{
    auto once = std::make_shared<std::atomic_bool>(false);
    auto call = [once, callback](QFuture<T> done) mutable {
        if (!once->exchange(true))
            callback(done);
    };
    future.then(context, call).onCanceled(context, [call, future]() mutable { call(future); });
}

// The value of a finished future, or none with the reason in `error`.
template <typename T>
std::optional<T> take(QFuture<T>& future, QString* error)
{
    try {
        future.waitForFinished();
        if (future.resultCount() == 0) {
            *error = QStringLiteral("the step was cancelled");
            return std::nullopt;
        }
        return future.result();
    } catch (const std::exception& e) {
        *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        *error = QStringLiteral("unknown error");
    }
    return std::nullopt;
}

// Reads a whole file; none with the reason in `error`.
std::optional<QByteArray> readWhole(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    return bytes;
}

bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush()) {
        *error = QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

// Reads the work copy back into the step: the load shows what was written,
// as the tools would read it. Failed or cancelled as it comes.
FileStep readBack(FileStep step, const QString& copy, const CancellationToken& token)
{
    QString error;
    std::optional<QByteArray> bytes = readWhole(copy, &error);
    if (!bytes)
        return FileStep::failed(std::move(step), error);
    step.bytes = std::move(*bytes);
    if (token.cancelled())
        return FileStep::with(std::move(step), FileStep::Next::Cancelled);
    return step;
}

bool isExistingFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// The last extension of a file name, with its dot ("" when there is none;
// a leading dot does not start an extension).
QString lastExtension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

std::atomic<quint64> g_loadFolderCounter{0};

// The thread that does the loader's file work (folders, copies, reads,
// removals), so a slow share never stalls the UI thread. One thread: the work
// ends in the order it was queued, so the programs of a batch still start in
// the order of its loads.
QThreadPool* filePool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// The threads that copy plain files (no program runs on them, so their order
// does not matter): a few, so the copies of a batch overlap without crowding
// the disk or the share.
QThreadPool* plainFilePool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(qBound(2, QThread::idealThreadCount(), 4));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// Runs `work` on `pool` and hands its result to `then` on the context's
// thread; an exception of the work becomes a Failed step.
template <typename Work, typename Then>
void offThread(QObject* context, Work work, Then then, QThreadPool* pool = filePool())
{
    whenFinished(QtConcurrent::run(pool, std::move(work)), context, [then](QFuture<FileStep> done) mutable {
        QString error;
        const std::optional<FileStep> step = take(done, &error);
        then(step ? *step : FileStep::failed(FileStep(), error));
    });
}

} // namespace

// ---- ReadFileFailed ------------------------------------------------------------

ImageLoader::ReadFileFailed::ReadFileFailed(GraphQLError error)
    : std::runtime_error(error.message.toStdString()), _error(std::move(error))
{
}

// ---- One container step ----------------------------------------------------------

struct ImageLoader::ContainerLoad {
    QString path;
    QString extension;
    qint64 timestamp = 0;
    CancellationToken token;
    QString base;
    QString folder;   // this load's own work folder (with a trailing "/"), once made
    QString workCopy;
    bool isContainer = false;
    QByteArray bytes; // a plain file's bytes, read back from the work copy
    QPromise<XJVContainer> promise;
    bool done = false;
};

// ---- Instance ----------------------------------------------------------------------

ImageLoader::ImageLoader() = default;

ImageLoader::~ImageLoader() = default;

ImageLoader* ImageLoader::_internal()
{
    return new ImageLoader();
}

ImageLoader& ImageLoader::instance()
{
    // Lives as long as the process; never replaced or freed.
    static ImageLoader* const loader = _internal();
    return *loader;
}

QString ImageLoader::workFolder()
{
    return QDir::currentPath() + QStringLiteral("/data/xjvtool/");
}

bool ImageLoader::isSafeExtension(const QString& extension)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{1,10}")));
    return pattern.match(extension).hasMatch();
}

QByteArray ImageLoader::_placeholderPicture()
{
    return Assets::load(QStringLiteral("images/image_not_found.jpg"));
}

QString ImageLoader::_baseName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

std::optional<XJVContainer> ImageLoader::cached(const GraphQLNumber& fileId) const
{
    const auto it = _cache.constFind(fileId);
    if (it == _cache.constEnd())
        return std::nullopt;
    return *it;
}

QFuture<XJVContainer> ImageLoader::notLoadingXjvContainer(const QString& name, qint64 timestamp)
{
    return QtFuture::makeReadyFuture(XJVContainer::placeholder(name, timestamp, _placeholderPicture()));
}

qint64 ImageLoader::offsetDateTimeToMillis(const QString& text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        Logger(QStringLiteral("ImageLoader"))
            .shout(QStringLiteral("Cannot parse timestamp ") + text + QStringLiteral(": Invalid date format"));
        return QDateTime::currentMSecsSinceEpoch();
    }
    return time.toMSecsSinceEpoch();
}

QFuture<void> ImageLoader::clearCacheIfNeccessairy()
{
    if (_cacheOrder.size() > cacheLimit) {
        _cache.clear();
        _cacheOrder.clear();
    }
    return QtFuture::makeReadyFuture();
}

void ImageLoader::_logTimestamp(const XJVContainer& container) const
{
    _log.info(QStringLiteral("XJV TIMESTAMP: ") + container.name() + QStringLiteral(" - ")
              + QString::number(container.timestamp()));
}

void ImageLoader::_store(const GraphQLNumber& fileId, const XJVContainer& container)
{
    if (!_cache.contains(fileId))
        _cacheOrder.append(fileId);
    _cache.insert(fileId, container);
}

// ---- Loading by file id ----------------------------------------------------------------

QFuture<XJVContainer> ImageLoader::getImageBytesFromFileId(const GraphQLNumber& fileId, CancellationToken token)
{
    if (const auto hit = cached(fileId)) {
        _logTimestamp(*hit);
        return QtFuture::makeReadyFuture(*hit);
    }
    if (token.cancelled())
        return QtFuture::makeReadyFuture(
            XJVContainer::cancelled(QDateTime::currentMSecsSinceEpoch(), _placeholderPicture()));

    auto promise = std::make_shared<QPromise<XJVContainer>>();
    promise->start();
    QFuture<XJVContainer> future = promise->future();
    whenFinished(_fetchImageBytes(fileId, token), this,
                 [this, promise, fileId, token](QFuture<XJVContainer> fetched) {
                     try {
                         fetched.waitForFinished();
                     } catch (...) {
                         promise->setException(std::current_exception());
                         promise->finish();
                         return;
                     }
                     if (fetched.resultCount() == 0) {
                         promise->setException(std::make_exception_ptr(ReadFileFailed(
                             GraphQLError(GraphQLError::Kind::Transport, QStringLiteral("The load was cancelled")))));
                         promise->finish();
                         return;
                     }
                     const XJVContainer container = fetched.result();
                     if (!token.cancelled()) {
                         _store(fileId, container);
                         _logTimestamp(container);
                     }
                     promise->addResult(container);
                     promise->finish();
                 });
    return future;
}

QFuture<XJVContainer> ImageLoader::_fetchImageBytes(const GraphQLNumber& fileId, CancellationToken token)
{
    if (token.cancelled())
        return QtFuture::makeReadyFuture(
            XJVContainer::cancelled(QDateTime::currentMSecsSinceEpoch(), _placeholderPicture()));
    const QByteArray picture = _placeholderPicture();

    auto promise = std::make_shared<QPromise<XJVContainer>>();
    promise->start();
    QFuture<XJVContainer> future = promise->future();
    auto finishWith = [promise](const XJVContainer& container) {
        promise->addResult(container);
        promise->finish();
    };
    auto failWith = [promise](GraphQLError error) {
        promise->setException(std::make_exception_ptr(ReadFileFailed(std::move(error))));
        promise->finish();
    };

    QueryStorage& storage = QueryStorage::instance();
    whenFinished(storage.send(QueryStorage::getImageData(fileId)), this,
                 [this, token, picture, finishWith, failWith](QFuture<GraphQLResult> reply) {
                     QString problem;
                     const std::optional<GraphQLResult> result = take(reply, &problem);
                     if (!result) {
                         failWith(GraphQLError(GraphQLError::Kind::Transport, problem));
                         return;
                     }
                     if (!result->ok()) {
                         failWith(*result->error);
                         return;
                     }
                     const QJsonValue record = result->data ? result->data->value(QStringLiteral("readFile"))
                                                            : QJsonValue();
                     if (!record.isObject()) {
                         failWith(GraphQLError(GraphQLError::Kind::NoData,
                                               QStringLiteral("The reply holds no readFile record")));
                         return;
                     }
                     const QJsonObject file = record.toObject();
                     const QJsonValue created = file.value(QStringLiteral("creationTimestamp"));
                     const QString createdText =
                         created.isString() ? created.toString()
                         : created.isDouble() ? QString::number(created.toDouble(), 'g', 17)
                                              : QStringLiteral("null");
                     const qint64 timestamp = offsetDateTimeToMillis(createdText);
                     if (token.cancelled()) {
                         finishWith(XJVContainer::cancelled(timestamp, picture));
                         return;
                     }
                     const QString local =
                         MacosHelper::toMacosPath(file.value(QStringLiteral("syslink")).toString());
                     const QString extension = file.value(QStringLiteral("extension")).toString();
                     // The server's extension names a file the container tool
                     // writes; anything but a plain word could leave the folder.
                     if (!isSafeExtension(extension)) {
                         _log.shout(QStringLiteral("Refusing the extension '") + extension
                                    + QStringLiteral("' of File: '") + local + QStringLiteral("'"));
                         finishWith(XJVContainer::placeholder(_baseName(local), timestamp, picture));
                         return;
                     }
                     if (!isExistingFile(local)) {
                         _log.shout(QStringLiteral("File does not exist by syslink: ") + QStringLiteral("File: '")
                                    + local + QStringLiteral("'"));
                         finishWith(XJVContainer::placeholder(_baseName(local), timestamp, picture));
                         return;
                     }
                     whenFinished(getXJVContainer(local, extension, timestamp, token), this,
                                  [finishWith, local, timestamp, picture](QFuture<XJVContainer> step) {
                                      QString error;
                                      const auto container = take(step, &error);
                                      finishWith(container ? *container
                                                           : XJVContainer::placeholder(_baseName(local), timestamp,
                                                                                       picture));
                                  });
                 });
    return future;
}

// ---- The container step ------------------------------------------------------------------

QFuture<XJVContainer> ImageLoader::getXJVContainer(const QString& path, const QString& extension, qint64 timestamp,
                                                   CancellationToken token)
{
    auto load = std::make_shared<ContainerLoad>();
    load->path = path;
    load->extension = extension;
    load->timestamp = timestamp;
    load->token = token;
    load->base = _baseName(path);
    load->promise.start();
    QFuture<XJVContainer> future = load->promise.future();

    QPointer<ImageLoader> self(this);
    _processor.addTask([self, load]() -> QFuture<XJVContainer> {
        if (!self) {
            // The loader is gone (only at the end of a test): still answer.
            load->done = true;
            load->promise.addResult(XJVContainer::placeholder(load->base, load->timestamp, _placeholderPicture()));
            load->promise.finish();
            return load->promise.future();
        }
        return self->_runContainerStep(load);
    });
    return future;
}

void ImageLoader::_finish(const Load& load, const XJVContainer& container)
{
    if (load->done)
        return;
    load->done = true;
    // Everything this load left in its own folder goes with it: work copies
    // (DICOM ones too, once their preview is read), decrypted files and
    // whatever a program that was ended left behind. The container holds the
    // bytes, so repeated loads never pile up copies. The result is handed out
    // once the folder is gone.
    if (load->folder.isEmpty()) {
        load->promise.addResult(container);
        load->promise.finish();
        return;
    }
    const QString folder = load->folder;
    offThread(
        this,
        [folder]() {
            QDir(folder).removeRecursively();
            return FileStep();
        },
        [load, container](const FileStep&) {
            load->promise.addResult(container);
            load->promise.finish();
        });
}

bool ImageLoader::_cancelledCheck(const Load& load)
{
    if (!load->token.cancelled())
        return false;
    _finish(load, XJVContainer::cancelled(load->timestamp, _placeholderPicture()));
    return true;
}

void ImageLoader::_fail(const Load& load, const QString& error)
{
    _log.shout(error);
    _log.info(QStringLiteral("Returning failed XJVContainer ") + load->base + QStringLiteral("!"));
    _finish(load, XJVContainer::placeholder(load->base, load->timestamp, _placeholderPicture()));
}

std::optional<QString> ImageLoader::_makeLoadFolder(const QString& root, QString* error)
{
    if (!QDir().mkpath(root)) {
        *error = QStringLiteral("Cannot create the work folder ") + root;
        return std::nullopt;
    }
    QDir dir(root);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-')
            + QString::number(g_loadFolderCounter.fetch_add(1) + 1);
        if (dir.mkdir(name))
            return root + name + QLatin1Char('/');
        if (!dir.exists(name))
            break;
    }
    *error = QStringLiteral("Cannot create a work folder in ") + root;
    return std::nullopt;
}

std::optional<QString> ImageLoader::_makeOwnCopy(const QString& root, const QString& name, const QByteArray& bytes,
                                                QString* error)
{
    if (!QDir().mkpath(root)) {
        *error = QStringLiteral("Cannot create the work folder ") + root;
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString path = root + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-')
            + QString::number(g_loadFolderCounter.fetch_add(1) + 1) + QLatin1Char('-') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                continue; // taken: the next number
            *error = QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString();
            return std::nullopt;
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            *error = QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString();
            file.close();
            QFile::remove(path);
            return std::nullopt;
        }
        return path;
    }
    *error = QStringLiteral("Cannot name a work copy in ") + root;
    return std::nullopt;
}

// Hands a worker's findings to the load on the UI thread: its log lines, its
// folder, and the end of the load unless the step says to go on.
bool ImageLoader::_takeStep(const Load& load, const FileStep& step)
{
    step.log.writeTo(_log);
    if (!step.folder.isEmpty() && load->folder.isEmpty())
        load->folder = step.folder;
    switch (step.next) {
    case FileStep::Next::Continue:
        return true;
    case FileStep::Next::Cancelled:
        _finish(load, XJVContainer::cancelled(load->timestamp, _placeholderPicture()));
        return false;
    case FileStep::Next::Placeholder:
        _finish(load, XJVContainer::placeholder(load->base, load->timestamp, _placeholderPicture()));
        return false;
    case FileStep::Next::Failed:
        _fail(load, step.error);
        return false;
    }
    return false;
}

QFuture<XJVContainer> ImageLoader::_runContainerStep(const Load& load)
{
    QFuture<XJVContainer> future = load->promise.future();
    if (_cancelledCheck(load))
        return future;

    // The file work runs on a worker; it sees only copies of what it needs
    // and the shared cancellation flag.
    const QString path = load->path;
    const QString extension = load->extension;
    const QString base = load->base;
    const CancellationToken token = load->token;
    const QString root = workFolder();
    const QString suffix = lastExtension(path).toLower();
    const bool isContainer = suffix == QLatin1String(".xjv");
    load->isContainer = isContainer;

    _log.info(QStringLiteral("Resolving XJVContainer from ") + path + QStringLiteral(" using extension ")
              + extension);
    if (!isContainer && extension.toLower() != QLatin1String("dcm")) {
        // A plain file: no program runs on its copy, so the copy needs no
        // folder of its own, only a name of its own in the work folder (made
        // only where nothing stands yet), and the loads of a batch need not
        // wait for each other: the whole file work of one load (the check
        // that the file is there too) runs at once on one of a few threads.
        // Its source is read first, once, and what the load shows is that
        // reading.
        offThread(
            this,
            [path, base, token, root, suffix]() {
                using Next = FileStep::Next;
                FileStep step;
                if (token.cancelled())
                    return FileStep::with(std::move(step), Next::Cancelled);
                if (!isExistingFile(path)) {
                    step.log.shout(QStringLiteral("File does not exist by syslink: ") + path);
                    return FileStep::with(std::move(step), Next::Placeholder);
                }
                QString error;
                const std::optional<QByteArray> source = readWhole(path, &error);
                if (!source)
                    return FileStep::failed(std::move(step), error);
                const std::optional<QString> copy = _makeOwnCopy(root, base + suffix, *source, &error);
                if (!copy)
                    return FileStep::failed(std::move(step), error);
                FileStep read = readBack(std::move(step), *copy, token);
                QFile::remove(*copy);
                return read;
            },
            [this, load](const FileStep& step) {
                if (!_takeStep(load, step))
                    return;
                _finish(load, XJVContainer(load->timestamp, load->base, load->extension, step.bytes));
            },
            plainFilePool());
        return future;
    }

    if (!isExistingFile(path)) {
        _log.shout(QStringLiteral("File does not exist by syslink: ") + path);
        _finish(load, XJVContainer::placeholder(base, load->timestamp, _placeholderPicture()));
        return future;
    }
    if (isContainer && !isSafeExtension(extension)) {
        // The extension becomes the name of the decrypted file.
        _log.shout(QStringLiteral("Refusing the extension '") + extension + QStringLiteral("' of ") + path);
        _finish(load, XJVContainer::placeholder(base, load->timestamp, _placeholderPicture()));
        return future;
    }
    // The source is taken as it stands when the load starts: a file written
    // again in place meanwhile must not change what this load shows.
    QString readError;
    std::optional<QByteArray> source = token.cancelled() ? std::nullopt : readWhole(path, &readError);

    offThread(
        this,
        [extension, base, token, root, suffix, isContainer, source = std::move(source), readError]() {
            using Next = FileStep::Next;
            FileStep step;
            if (token.cancelled() || (!source && readError.isEmpty()))
                return FileStep::with(std::move(step), Next::Cancelled);
            if (!source)
                return FileStep::failed(std::move(step), readError);
            QString error;
            // Every load that runs a program has a folder of its own, so two
            // files of one name never overwrite each other's copies, and
            // whatever the program leaves goes with the folder.
            const std::optional<QString> folder = _makeLoadFolder(root, &error);
            if (!folder)
                return FileStep::failed(std::move(step), error);
            step.folder = *folder;
            const QString workCopy = step.folder + base + suffix;

            if (token.cancelled())
                return FileStep::with(std::move(step), Next::Cancelled);
            if (!writeWhole(workCopy, *source, &error))
                return FileStep::failed(std::move(step), error);

            if (isContainer) {
                if (token.cancelled())
                    return FileStep::with(std::move(step), Next::Cancelled);
                // A file already standing where the tool writes its result
                // must never be taken for that result.
                const QString expected = ImageFormatter::decryptedPath(workCopy, extension.toLower());
                if (expected != workCopy && QFileInfo::exists(expected) && !QFile::remove(expected))
                    return FileStep::failed(std::move(step), QStringLiteral("Cannot remove the old file ") + expected);
                return step;
            }

            // A plain DICOM file: the work copy is read back and stays for
            // its preview.
            if (token.cancelled())
                return FileStep::with(std::move(step), Next::Cancelled);
            return readBack(std::move(step), workCopy, token);
        },
        [this, load, suffix](const FileStep& step) {
            if (!_takeStep(load, step))
                return;
            load->workCopy = load->folder + load->base + suffix;
            load->bytes = step.bytes;
            if (load->isContainer)
                _continueWithContainer(load);
            else
                _continueWithDicomFile(load);
        });
    return future;
}

void ImageLoader::_continueWithContainer(const Load& load)
{
    const QString extension = load->extension.toLower();
    whenFinished(ImageFormatter().callXjvToolDecrypt(load->workCopy, extension), this,
                 [this, load, extension](QFuture<std::optional<QString>> run) {
                     QString error;
                     const auto outcome = take(run, &error);
                     if (!outcome) {
                         _fail(load, error);
                         return;
                     }
                     const std::optional<QString>& result = *outcome;
                     if (!result) {
                         _log.shout(QStringLiteral("Cannot decrypt file ") + load->workCopy);
                         _finish(load, XJVContainer::placeholder(load->base, load->timestamp, _placeholderPicture()));
                         return;
                     }
                     const QString decrypted = *result;
                     const QString workCopy = load->workCopy;
                     const CancellationToken token = load->token;
                     const bool dicom = extension == QLatin1String("dcm");
                     offThread(
                         this,
                         [decrypted, workCopy, token, dicom]() {
                             using Next = FileStep::Next;
                             FileStep step;
                             if (!isExistingFile(decrypted)) {
                                 step.log.shout(QStringLiteral("Could not find decrypted file ") + decrypted
                                                + QStringLiteral("!"));
                                 return FileStep::with(std::move(step), Next::Placeholder);
                             }
                             step.log.info(QStringLiteral("Unwrapped xjv ") + workCopy + QStringLiteral(" to ")
                                           + decrypted);
                             if (token.cancelled())
                                 return FileStep::with(std::move(step), Next::Cancelled);
                             QString problem;
                             std::optional<QByteArray> bytes = readWhole(decrypted, &problem);
                             if (!bytes)
                                 return FileStep::failed(std::move(step), problem);
                             step.bytes = std::move(*bytes);
                             // The decrypted DICOM file stays for its preview
                             // and goes with the load's folder.
                             if (dicom && token.cancelled())
                                 return FileStep::with(std::move(step), Next::Cancelled);
                             if (!dicom)
                                 QFile::remove(decrypted);
                             return step;
                         },
                         [this, load, decrypted, dicom](const FileStep& step) {
                             if (!_takeStep(load, step))
                                 return;
                             if (!dicom) {
                                 _finish(load, XJVContainer(load->timestamp, load->base, load->extension, step.bytes));
                                 return;
                             }
                             const QByteArray bytes = step.bytes;
                             whenFinished(generateThumbnailFromDCM(decrypted), this,
                                          [this, load, bytes](QFuture<QByteArray> made) {
                                              QString problem;
                                              const auto preview = take(made, &problem);
                                              if (!preview) {
                                                  _fail(load, problem);
                                                  return;
                                              }
                                              _finish(load, XJVContainer(load->timestamp, load->base,
                                                                         QStringLiteral("dcm"), bytes, *preview));
                                          });
                         });
                 });
}

void ImageLoader::_continueWithDicomFile(const Load& load)
{
    // A plain DICOM file: its preview is made from the work copy. Other plain
    // files are done on the plain-file pool and never come here.
    const QByteArray bytes = load->bytes;
    load->bytes.clear();
    whenFinished(generateThumbnailFromDCM(load->workCopy), this, [this, load, bytes](QFuture<QByteArray> made) {
        QString problem;
        const auto preview = take(made, &problem);
        if (!preview) {
            _fail(load, problem);
            return;
        }
        // The preview is read: the DICOM work copy goes with the load's folder.
        _finish(load, XJVContainer(load->timestamp, load->base, QStringLiteral("dcm"), bytes, *preview));
    });
}

// ---- DICOM preview ----------------------------------------------------------------------

QFuture<QByteArray> ImageLoader::generateThumbnailFromDCM(const QString& path)
{
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> future = promise->future();
    whenFinished(ImageFormatter().callTarvex(path), this, [this, promise](QFuture<std::optional<QString>> run) {
        std::optional<QString> preview;
        try {
            run.waitForFinished();
            if (run.resultCount() > 0)
                preview = run.result();
        } catch (...) {
            // Preparing Java failed: the caller decides.
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        if (!preview) {
            promise->addResult(_placeholderPicture());
            promise->finish();
            return;
        }
        const QString file = *preview;
        offThread(
            this,
            [file]() {
                FileStep step;
                step.next = FileStep::Next::Placeholder;
                if (isExistingFile(file)) {
                    QString error;
                    if (auto content = readWhole(file, &error)) {
                        step.bytes = std::move(*content);
                        step.next = FileStep::Next::Continue;
                    }
                    QFile::remove(file);
                }
                return step;
            },
            [promise](const FileStep& step) {
                promise->addResult(step.next == FileStep::Next::Continue ? step.bytes : _placeholderPicture());
                promise->finish();
            });
    });
    return future;
}
