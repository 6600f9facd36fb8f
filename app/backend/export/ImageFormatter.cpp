#include "backend/export/ImageFormatter.h"

#include "platform/ProcessRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStringList>

#include <atomic>

namespace {

QMutex& limitsMutex()
{
    static QMutex mutex;
    return mutex;
}

ImageFormatter::TimeLimits& limitsStore()
{
    static ImageFormatter::TimeLimits limits;
    return limits;
}

const QString kPerformanceNoise = QStringLiteral("This will impact performance.");

bool isPerformanceNoise(const QString& line)
{
    return line.endsWith(kPerformanceNoise);
}

// Calls `callback` with the finished future, also when it carries an exception.
template <typename T, typename F>
void whenFinished(QFuture<T> future, F callback)
{
    future.then([callback = std::move(callback)](QFuture<T> done) mutable { callback(done); });
}

// The text of a run that never reached its own end.
QString failureText(const ProcessResult& r)
{
    return r.errorString.isEmpty() ? QStringLiteral("unknown error") : r.errorString;
}

using PathPromise = std::shared_ptr<QPromise<std::optional<QString>>>;

PathPromise makePromise()
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    return promise;
}

void complete(const PathPromise& promise, std::optional<QString> value)
{
    promise->addResult(std::move(value));
    promise->finish();
}

void fail(const PathPromise& promise, std::exception_ptr error)
{
    promise->setException(error);
    promise->finish();
}

QFuture<ProcessResult> runChild(const QString& program, const QStringList& arguments,
                                std::chrono::milliseconds limit)
{
    return ProcessRunner::instance().run(program, arguments, QString(), limit);
}

// A run the runner ended at its time limit is worth a line of its own: the
// program hung or the limit is too short for this file.
void logIfEnded(const Logger& log, const ProcessResult& r, const QString& program, std::chrono::milliseconds limit,
                const QString& file)
{
    if (!r.timedOut)
        return;
    log.severe(program + QStringLiteral(" was ended after running longer than ") + QString::number(limit.count())
               + QStringLiteral(" ms on ") + file);
}

} // namespace

ImageFormatter::ImageFormatter() : _state(std::make_shared<State>()) {}

ImageFormatter::TimeLimits ImageFormatter::timeLimits()
{
    QMutexLocker lock(&limitsMutex());
    return limitsStore();
}

void ImageFormatter::setTimeLimits(const TimeLimits& limits)
{
    QMutexLocker lock(&limitsMutex());
    limitsStore() = limits;
}

std::chrono::milliseconds ImageFormatter::limitForFile(const QString& file)
{
    const TimeLimits limits = timeLimits();
    const QFileInfo info(file);
    const long long size = info.isFile() ? std::max<long long>(info.size(), 0) : 0;
    constexpr long long mebibyte = 1024 * 1024;
    const long long per = limits.perMegabyte.count();
    // Whole MiB first, then the rest rounded up, so no product overflows.
    const long long share = (size / mebibyte) * per + ((size % mebibyte) * per + mebibyte - 1) / mebibyte;
    return limits.base + std::chrono::milliseconds(share);
}

QString ImageFormatter::_getAbsolutePath(const QString& relative)
{
    return QDir::current().filePath(relative);
}

QString ImageFormatter::decryptedPath(const QString& workCopy, const QString& extension)
{
    const int slash = workCopy.lastIndexOf(QLatin1Char('/'));
    const QString folder = workCopy.left(slash + 1);
    QString name = workCopy.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 1)
        name.truncate(dot);
    return folder + name + QLatin1Char('.') + extension;
}

QString ImageFormatter::previewPath(const QString& dicomPath, const QString& extension)
{
    const int slash = dicomPath.lastIndexOf(QLatin1Char('/'));
    const QString name = dicomPath.mid(slash + 1);
    QString stem = dicomPath;
    if (name.size() > 4 && name.endsWith(QLatin1String(".dcm"), Qt::CaseInsensitive))
        stem.chop(4);
    return stem + QLatin1Char('.') + extension;
}

// ---- Java --------------------------------------------------------------------

QString ImageFormatter::_getJavaExecutable()
{
    return _getJavaExecutable(*_state);
}

QString ImageFormatter::_getJavaExecutable(State& state)
{
    if (state.javaExecutable)
        return *state.javaExecutable;
    const QString bundled = _getAbsolutePath(QString::fromLatin1(javaRuntimePath));
    if (QFileInfo::exists(bundled)) {
        state.javaExecutable = bundled;
    } else {
        state.log.warning(QStringLiteral("Bundled JRE not found at ") + bundled
                          + QStringLiteral(" \u2014 falling back to system java"));
        state.javaExecutable = QStringLiteral("java");
    }
    return *state.javaExecutable;
}

QFuture<void> ImageFormatter::_ensureJavaReady()
{
    return _ensureJavaReady(_state);
}

QFuture<void> ImageFormatter::_ensureJavaReady(std::shared_ptr<State> state)
{
    if (state->javaReady)
        return QtFuture::makeReadyFuture();

    const QString java = _getJavaExecutable(*state);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();

    if (java == QLatin1String("java")) {
        state->javaReady = true;
        promise->finish();
        return future;
    }

    // Make the unpacked runtime executable and, where the system has
    // quarantine attributes, clear them. Results are ignored; only a command
    // that cannot be started at all ends the job.
    auto startFailure = [](const QString& command, const ProcessResult& r) {
        return std::make_exception_ptr(
            ProcessStartError(QStringLiteral("Failed to start %1: %2").arg(command, failureText(r)).toStdString()));
    };
    whenFinished(ProcessRunner::instance().run(QStringLiteral("chmod"), {QStringLiteral("+x"), java}),
                 [state, promise, java, startFailure](QFuture<ProcessResult> chmod) {
                     const ProcessResult r = chmod.result();
                     if (r.failedToStart) {
                         promise->setException(startFailure(QStringLiteral("chmod"), r));
                         promise->finish();
                         return;
                     }
                     if (!ProcessRunner::commandExists(QStringLiteral("xattr"))) {
                         state->javaReady = true;
                         promise->finish();
                         return;
                     }
                     whenFinished(
                         ProcessRunner::instance().run(QStringLiteral("xattr"), {QStringLiteral("-c"), java}),
                         [state, promise, startFailure](QFuture<ProcessResult> xattr) {
                             const ProcessResult x = xattr.result();
                             if (x.failedToStart) {
                                 promise->setException(startFailure(QStringLiteral("xattr"), x));
                             } else {
                                 state->javaReady = true;
                             }
                             promise->finish();
                         });
                 });
    return future;
}

// ---- Xjvtool ---------------------------------------------------------------

QFuture<std::optional<QString>> ImageFormatter::callXjvToolDecrypt(const QString& workCopy,
                                                                   const QString& extension)
{
    auto state = _state;
    const QString tool = _getAbsolutePath(QString::fromLatin1(xjvtoolPath));
    if (!QFileInfo::exists(tool)) {
        state->log.shout(QStringLiteral("XjvTool is not installed!"));
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }

    PathPromise promise = makePromise();
    QFuture<std::optional<QString>> future = promise->future();
    const std::chrono::milliseconds limit = limitForFile(workCopy);
    whenFinished(runChild(tool, {QStringLiteral("decrypt"), workCopy, extension}, limit),
                 [state, promise, workCopy, extension, limit](QFuture<ProcessResult> run) {
                     const ProcessResult r = run.result();
                     if (!r.failedToStart) {
                         state->log.logLines(LogLevel::Info, QStringLiteral("XJV | "), r.standardOutputText());
                         state->log.logLines(LogLevel::Shout, QStringLiteral("XJV ERR | "), r.standardErrorText());
                     }
                     logIfEnded(state->log, r, QStringLiteral("Xjvtool"), limit, workCopy);
                     if (!r.ranToEnd()) {
                         state->log.shout(QStringLiteral("Something went wrong during XjvTool decryption - ")
                                          + failureText(r));
                         complete(promise, std::nullopt);
                         return;
                     }
                     if (r.exitCode != 0) {
                         state->log.shout(QStringLiteral("XjvTool error! Exit code: ") + QString::number(r.exitCode));
                         complete(promise, std::nullopt);
                         return;
                     }
                     state->log.info(QStringLiteral("XjvTool finished processing ") + workCopy);
                     complete(promise, decryptedPath(workCopy, extension));
                 });
    return future;
}

// ---- Tarvex ----------------------------------------------------------------

QFuture<std::optional<QString>> ImageFormatter::callTarvex(const QString& dicomPath, bool isRetry)
{
    return _callTarvex(_state, dicomPath, isRetry);
}

QFuture<std::optional<QString>> ImageFormatter::_callTarvex(std::shared_ptr<State> state, QString dicomPath,
                                                            bool isRetry)
{
    PathPromise promise = makePromise();
    QFuture<std::optional<QString>> future = promise->future();

    whenFinished(_ensureJavaReady(state), [state, promise, dicomPath, isRetry](QFuture<void> ready) {
        try {
            ready.waitForFinished();
        } catch (...) {
            fail(promise, std::current_exception());
            return;
        }

        const QString archive = _getAbsolutePath(QString::fromLatin1(tarvexPath));
        if (!QFileInfo::exists(archive)) {
            state->log.shout(QStringLiteral("Tarvex jar is not installed at ") + archive + QStringLiteral("!"));
            complete(promise, std::nullopt);
            return;
        }

        const QStringList arguments{QStringLiteral("-Djava.awt.headless=true"), QStringLiteral("-jar"), archive,
                                    dicomPath, QStringLiteral("-t")};
        const std::chrono::milliseconds limit = limitForFile(dicomPath);
        whenFinished(runChild(_getJavaExecutable(*state), arguments, limit), [state, promise, dicomPath, isRetry,
                                                                              limit](QFuture<ProcessResult> run) {
            const ProcessResult r = run.result();
            if (!r.failedToStart) {
                state->log.logLines(LogLevel::Info, QStringLiteral("TVX | "), r.standardOutputText(),
                                    isPerformanceNoise);
                state->log.logLines(LogLevel::Shout, QStringLiteral("TVX ERR | "), r.standardErrorText(),
                                    isPerformanceNoise);
            }
            logIfEnded(state->log, r, QStringLiteral("Tarvex"), limit, dicomPath);
            if (!r.ranToEnd()) {
                state->log.shout(QStringLiteral("Something went wrong during Tarvex - ") + failureText(r));
                complete(promise, std::nullopt);
                return;
            }
            if (r.exitCode != 0) {
                state->log.shout(QStringLiteral("Tarvex error! Exit code: ") + QString::number(r.exitCode));
                if (r.exitCode == 1 && !isRetry) {
                    state->log.info(QStringLiteral("Retrying tarvex..."));
                    whenFinished(_callTarvex(state, dicomPath, true),
                                 [promise](QFuture<std::optional<QString>> retry) {
                                     try {
                                         complete(promise, retry.result());
                                     } catch (...) {
                                         fail(promise, std::current_exception());
                                     }
                                 });
                    return;
                }
                complete(promise, std::nullopt);
                return;
            }
            state->log.info(QStringLiteral("Tarvex finished processing ") + dicomPath);
            for (const char* extension : {"jpg", "gif"}) {
                const QString preview = previewPath(dicomPath, QString::fromLatin1(extension));
                if (QFileInfo::exists(preview)) {
                    complete(promise, preview);
                    return;
                }
            }
            state->log.shout(QStringLiteral("Could not determine the file after creation. There is no jpg or gif!"));
            state->log.shout(QStringLiteral("Something went wrong during Tarvex - Determination"));
            complete(promise, std::nullopt);
        });
    });
    return future;
}

// ---- Pixoran ---------------------------------------------------------------

QString ImageFormatter::_mergedFileName(const QString& folder)
{
    // The current time in milliseconds; two merges within one millisecond,
    // or a file of that name already in the folder, move on to the next number.
    static QMutex mutex;
    static long long lastIssued = 0;
    QMutexLocker lock(&mutex);
    long long stamp = std::max(QDateTime::currentMSecsSinceEpoch(), lastIssued + 1);
    const QDir dir(folder);
    while (dir.exists(QString::number(stamp) + QStringLiteral(".tiff")))
        ++stamp;
    lastIssued = stamp;
    return QString::number(stamp) + QStringLiteral(".tiff");
}

QFuture<std::optional<QString>> ImageFormatter::callPixoran(const QString& folder)
{
    auto state = _state;
    PathPromise promise = makePromise();
    QFuture<std::optional<QString>> future = promise->future();

    whenFinished(_ensureJavaReady(state), [state, promise, folder](QFuture<void> ready) {
        try {
            ready.waitForFinished();
        } catch (...) {
            fail(promise, std::current_exception());
            return;
        }

        const QString archive = _getAbsolutePath(QString::fromLatin1(pixoranPath));
        if (!QFileInfo::exists(archive)) {
            state->log.shout(QStringLiteral("Pixoran jar is not installed at ") + archive + QStringLiteral("!"));
            complete(promise, std::nullopt);
            return;
        }
        state->log.info(QStringLiteral("Queuing Pixoran call"));
        const QString name = _mergedFileName(folder);

        const QStringList arguments{QStringLiteral("-Djava.awt.headless=true"), QStringLiteral("-jar"), archive,
                                    folder, name};
        const std::chrono::milliseconds limit = timeLimits().pixoran;
        whenFinished(runChild(_getJavaExecutable(*state), arguments, limit),
                     [state, promise, folder, name, limit](QFuture<ProcessResult> run) {
                         const ProcessResult r = run.result();
                         if (!r.failedToStart) {
                             state->log.logLines(LogLevel::Info, QStringLiteral("PXO | "), r.standardOutputText());
                             state->log.logLines(LogLevel::Warning, QStringLiteral("PXO ERR | "),
                                                 r.standardErrorText(), isPerformanceNoise);
                         }
                         logIfEnded(state->log, r, QStringLiteral("Pixoran"), limit,
                                    QDir(folder).filePath(name));
                         if (!r.ranToEnd()) {
                             state->log.shout(QStringLiteral("Something went wrong during Pixoran - ")
                                              + failureText(r));
                             complete(promise, std::nullopt);
                             return;
                         }
                         if (r.exitCode != 0) {
                             state->log.shout(QStringLiteral("Pixoran error! Exit code: ")
                                              + QString::number(r.exitCode));
                             complete(promise, std::nullopt);
                             return;
                         }
                         state->log.info(QStringLiteral("Pixoran finished processing to ") + name);
                         complete(promise, name);
                     });
    });
    return future;
}
