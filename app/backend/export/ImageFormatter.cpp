/*
 * Writes loaded images as export files, as stored or converted, singly or in one zip archive, and
 * runs the external programs that decrypt files, make previews and merge pages. formatAndExport
 * either writes the stored bytes or decodes, encodes and writes a picture, and turns to the stored
 * bytes when the conversion fails. The program calls return futures: an empty optional stands for
 * a logged failure, an exception for a Java setup command that could not start. Callbacks and
 * copies share one State with the log and the Java choice, so pending work outlives the object
 * that began it.
 */
#include "backend/export/ImageFormatter.h"

#include "backend/ImageLoader.h"
#include "backend/export/PngWriter.h"
#include "backend/export/ZipArchiveWriter.h"
#include "helpers/Assets.h"
#include "platform/ProcessRunner.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTime>
#include <QTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStringList>

#include <atomic>

namespace {

QMutex& limitsMutex()
{
    // A local static is built on the first call, and that under a lock of the language, so the
    // mutex is ready even when the limits are read while other statics are still being set up.
    static QMutex mutex;
    return mutex;
}

// Hands out the one set of limits of the process by reference. Callers hold limitsMutex() while
// they use it and must not keep the reference after unlocking.
ImageFormatter::TimeLimits& limitsStore()
{
    static ImageFormatter::TimeLimits limits;
    return limits;
}

const QString kPerformanceNoise = QStringLiteral("This will impact performance.");

bool isPerformanceNoise(const QString& line)
{
    // Matches by the ending, so whatever the Java runtime puts before this sentence does not
    // matter. The filter goes to logLines for both output streams of Tarvex, but only for the
    // error stream of Pixoran.
    return line.endsWith(kPerformanceNoise);
}

// Calls `callback` with the finished future, also when it carries an exception.
template <typename T, typename F>
void whenFinished(QFuture<T> future, F callback)
{
    // The continuation takes the future itself, not its value; with a value parameter it would be
    // skipped when the future holds an exception. The future that then() returns is dropped, so an
    // exception leaving the callback reaches nobody: callbacks must put their errors into their
    // own promise.
    future.then([callback = std::move(callback)](QFuture<T> done) mutable { callback(done); });
}

// The text of a run that never reached its own end.
QString failureText(const ProcessResult& r)
{
    return r.errorString.isEmpty() ? QStringLiteral("unknown error") : r.errorString;
}

using PathPromise = std::shared_ptr<QPromise<std::optional<QString>>>;

// Returns a promise that is already started, so its users only have to end it once, by complete()
// or fail(). It sits in a shared pointer because a QPromise cannot be copied while nested
// callbacks each need to hold it.
PathPromise makePromise()
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    return promise;
}

// Ends the promise with a path, or with std::nullopt when the program gave none. The result must
// go in before finish(), since a finished promise takes no more results.
void complete(const PathPromise& promise, std::optional<QString> value)
{
    promise->addResult(std::move(value));
    promise->finish();
}

// Ends the promise with an exception, which the receiver gets rethrown when it asks for the
// result. Used for errors of the Java setup, not for a program that ran and failed.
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

// The preview converter is started for many files at once while the user
// works on: it yields the CPU to the client.
QFuture<ProcessResult> runBackgroundChild(const QString& program, const QStringList& arguments,
                                          std::chrono::milliseconds limit)
{
    return ProcessRunner::instance().runInBackground(program, arguments, limit);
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

// Returns a copy made under the lock, so a caller works with one consistent set even if
// setTimeLimits runs meanwhile. Runs already started keep the limit they were given.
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

// The base limit plus a share that grows with the file's size. With perMegabyte at 1000 ms, a file
// of 2.5 MiB gets 2 * 1000 + 500 = 2500 ms on top of the base, and a file of one byte gets 1 ms. A
// missing file or a folder counts as size 0 and gets the base alone.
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

// Resolves against the current working directory of the process, so the bundled programs are found
// only while that is the folder they were installed relative to. A path that is already absolute
// comes back unchanged.
QString ImageFormatter::_getAbsolutePath(const QString& relative)
{
    return QDir::current().filePath(relative);
}

// Swaps the last extension of the file name: "/tmp/a.b.xyz" with "dcm" gives "/tmp/a.b.dcm". The
// name is split from its folder first, so a dot in a folder name is never taken for the extension.
QString ImageFormatter::decryptedPath(const QString& workCopy, const QString& extension)
{
    const int slash = workCopy.lastIndexOf(QLatin1Char('/'));
    const QString folder = workCopy.left(slash + 1);
    QString name = workCopy.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts a hidden file's name and is no extension: ".scan" becomes
    // ".scan.dcm", not ".dcm".
    if (dot >= 1)
        name.truncate(dot);
    return folder + name + QLatin1Char('.') + extension;
}

// Works out where Tarvex puts its preview. Only a ".dcm" ending, in either case, is replaced:
// "/x/scan.DCM" gives "/x/scan.jpg", while "/x/scan.v2" gives "/x/scan.v2.jpg". A file named just
// ".dcm" has no stem to keep and becomes ".dcm.jpg".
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

// Chooses the bundled runtime when its file exists, otherwise the "java" of the system's search
// path. The choice is made once for each State, so a runtime that appears later is not picked up
// and the warning is logged a single time.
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

// Prepares the chosen Java program before its first use and then remembers that in javaReady. The
// flag is set only at the end of a successful setup, so after a failure the next call tries again;
// calls that overlap before that point each run the commands.
QFuture<void> ImageFormatter::_ensureJavaReady(std::shared_ptr<State> state)
{
    if (state->javaReady)
        return QtFuture::makeReadyFuture();

    const QString java = _getJavaExecutable(*state);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();

    // The plain name "java" marks the fallback of _getJavaExecutable. It is a command to be looked
    // up and no file of ours, so there are no permissions or attributes to change.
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
    // chmod has to be through before xattr starts, so the second run begins inside the callback of
    // the first. Each way out of the callbacks finishes the promise; a way that did not would
    // leave the callers waiting.
    whenFinished(ProcessRunner::instance().run(QStringLiteral("chmod"), {QStringLiteral("+x"), java}),
                 [state, promise, java, startFailure](QFuture<ProcessResult> chmod) {
                     const ProcessResult r = chmod.result();
                     if (r.failedToStart) {
                         promise->setException(startFailure(QStringLiteral("chmod"), r));
                         promise->finish();
                         return;
                     }
                     // A system without the xattr command has nothing to clear, so the setup
                     // counts as done here and does not fail at starting a missing program.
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
    // The callback below runs after this method has returned, maybe after the object is gone. It
    // therefore holds the shared State and not "this".
    auto state = _state;
    const QString tool = _getAbsolutePath(QString::fromLatin1(xjvtoolPath));
    if (!QFileInfo::exists(tool)) {
        state->log.shout(QStringLiteral("XjvTool is not installed!"));
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }

    PathPromise promise = makePromise();
    QFuture<std::optional<QString>> future = promise->future();
    // Taken once before the start, so the runner and the log line about an ended run use the same
    // number even if the limits are changed meanwhile.
    const std::chrono::milliseconds limit = limitForFile(workCopy);
    whenFinished(runChild(tool, {QStringLiteral("decrypt"), workCopy, extension}, limit),
                 [state, promise, workCopy, extension, limit](QFuture<ProcessResult> run) {
                     const ProcessResult r = run.result();
                     // A program that never started has no output to log; the reason then comes
                     // from failureText below.
                     if (!r.failedToStart) {
                         state->log.logLines(LogLevel::Info, QStringLiteral("XJV | "), r.standardOutputText());
                         state->log.logLines(LogLevel::Shout, QStringLiteral("XJV ERR | "), r.standardErrorText());
                     }
                     logIfEnded(state->log, r, QStringLiteral("Xjvtool"), limit, workCopy);
                     // The exit code means something only for a program that reached its own end,
                     // so this test must come before the one on exitCode.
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
                     // The path is computed from the arguments, not read from the tool's output or
                     // looked up on disk; exit code 0 is what counts as success.
                     complete(promise, decryptedPath(workCopy, extension));
                 });
    return future;
}

// ---- Tarvex ----------------------------------------------------------------

QFuture<std::optional<QString>> ImageFormatter::callTarvex(const QString& dicomPath, bool isRetry)
{
    return _callTarvex(_state, dicomPath, isRetry);
}

// Takes the State as an argument and needs no object, so the callback can start the second attempt
// itself. The future yields the preview's path, std::nullopt after a logged failure, or the
// exception of the Java setup.
QFuture<std::optional<QString>> ImageFormatter::_callTarvex(std::shared_ptr<State> state, QString dicomPath,
                                                            bool isRetry)
{
    PathPromise promise = makePromise();
    QFuture<std::optional<QString>> future = promise->future();

    whenFinished(_ensureJavaReady(state), [state, promise, dicomPath, isRetry](QFuture<void> ready) {
        try {
            // The future is finished by now, so this does not block. The call is there to rethrow
            // an exception from the setup, which is then passed on to the caller's promise.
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
        whenFinished(runBackgroundChild(_getJavaExecutable(*state), arguments, limit),
                     [state, promise, dicomPath, isRetry, limit](QFuture<ProcessResult> run) {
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
                // Only exit code 1 is worth a second attempt, and only one: the retry runs with
                // isRetry set, so a second exit code 1 falls through to the empty result. A caller
                // that passes isRetry itself gets a single attempt.
                if (r.exitCode == 1 && !isRetry) {
                    state->log.info(QStringLiteral("Retrying tarvex..."));
                    // The first promise stays open until the second attempt ends and then takes
                    // over its result or its exception, so the caller sees one call.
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
            // The kind of preview is not known beforehand, so the disk decides: for "/x/scan.dcm"
            // first "/x/scan.jpg", then "/x/scan.gif". If both exist, the jpg wins.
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
    // If 1000 was issued last and the clock still reads 1000, the stamp is 1001; if "1001.tiff" is
    // in the folder, it becomes 1002. The clock may also have been set back: the numbers still
    // only rise.
    long long stamp = std::max(QDateTime::currentMSecsSinceEpoch(), lastIssued + 1);
    const QDir dir(folder);
    while (dir.exists(QString::number(stamp) + QStringLiteral(".tiff")))
        ++stamp;
    // Remembered because the file itself appears only later, when Pixoran has run. Without it a
    // second merge into the same folder could be given the same name in between.
    lastIssued = stamp;
    return QString::number(stamp) + QStringLiteral(".tiff");
}

// Merges the pages in the folder into one TIFF in that same folder. The future yields the bare
// file name, without the folder, or std::nullopt after a logged failure.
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
        // A fixed limit: the input is a whole folder, so there is no single file whose size
        // limitForFile could measure.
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

// ---- Export files ----------------------------------------------------------

namespace {

// Pages of a multipage TIFF are JPEG pictures that the TIFF merger collects
// by their ".jpg" ending.
const char* const kMultipage = "multipage-tiff";

// Gives the ending of the file on disk for a format name: "PNG" gives "png" and "multipage-tiff"
// gives "jpg". A format that is not supported passes through in lower case.
QString fileExtensionOf(const QString& format)
{
    const QString lower = format.toLower();
    return lower == QLatin1String(kMultipage) ? QStringLiteral("jpg") : lower;
}

// The name written: the written path's file name without "." + extension.
QString writtenName(const QString& path, const QString& extension)
{
    QString name = QFileInfo(path).fileName();
    name.chop(extension.size() + 1);
    return name;
}

// To be called inside a catch block only: it wraps the exception being handled there. Methods that
// return futures use it so that their callers find errors in one place, the future.
template <typename T>
QFuture<T> failedFuture()
{
    return QtFuture::makeExceptionalFuture<T>(std::current_exception());
}

// Passes the result or the exception of one future on to a promise and finishes it in both cases.
template <typename T>
void forward(QFuture<T> from, std::shared_ptr<QPromise<T>> to)
{
    whenFinished(from, [to](QFuture<T> done) {
        try {
            to->addResult(done.result());
        } catch (...) {
            to->setException(std::current_exception());
        }
        to->finish();
    });
}

// Encodes into memory, so a failed conversion leaves no half-written file in the export folder. A
// negative quality or compression leaves the writer's default. Returns std::nullopt when the
// picture cannot be written.
std::optional<QByteArray> writeWithQt(const QImage& picture, const char* format, int quality, int compression)
{
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, format);
    if (quality >= 0) {
        writer.setQuality(quality);
        writer.setProgressiveScanWrite(false);
    }
    if (compression >= 0)
        writer.setCompression(compression);
    if (!writer.write(picture))
        return std::nullopt;
    return out;
}

// With a format, only that decoder is tried and data of another kind gives a null picture; without
// one, the content decides and not a name. The caller has to test for the null picture.
QImage readWithQt(const QByteArray& data, const char* format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    if (format) {
        reader.setAutoDetectImageFormat(false);
    } else {
        reader.setDecideFormatFromContent(true);
    }
    // Applies the orientation stored in the file to the pixels. The encoders get only the picture,
    // so a photo stored lying on its side would otherwise depend on data that may not be carried
    // over.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

// The one kind of error that formatAndExport answers by writing the file as stored. Throw it only
// where the stored bytes are still a good result; other exceptions end the export of the file.
ImageFormatter::ConversionError::ConversionError(const QString& message) : std::runtime_error(message.toStdString())
{
}

// The time of day down to the millisecond: 14:05:09.042 gives "1405-09042". Two calls within one
// millisecond give the same name, and names come round again the next day, so the waits between
// files matter.
QString ImageFormatter::getGeneratedExportName()
{
    return QTime::currentTime().toString(QStringLiteral("HHmm-sszzz"));
}

QString ImageFormatter::_buildPath(const QString& folder, const QString& name, const QString& format)
{
    return ExportFile::join(folder, name + QLatin1Char('.') + fileExtensionOf(format));
}

// Looks at the content because the extension does not tell: the preview of a container with the
// extension "dcm" can be a GIF.
bool ImageFormatter::_isGifBytes(const QByteArray& bytes)
{
    return bytes.size() >= 6 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"));
}

bool ImageFormatter::_hasPlaceholderPreview(const XJVContainer& container)
{
    // The loader hands out the placeholder picture itself when Tarvex made no
    // preview; converting it would export "image not found" as the patient's image.
    if (!container.hasPreview())
        return false;
    // Loaded once and kept for later calls. If the picture could not be loaded it is empty, and
    // then nothing counts as the placeholder; otherwise an empty preview would match it.
    static const QByteArray placeholder = Assets::load(QStringLiteral("images/image_not_found.jpg"));
    return !placeholder.isEmpty() && *container.preview() == placeholder;
}

// Exports one container and returns what was written, or with skipWrite what would have been. An
// empty exportName is replaced by a generated name. Errors, also those found before any work
// starts, arrive through the future and are not thrown at the caller.
QFuture<XJVContainer> ImageFormatter::formatAndExport(const XJVContainer& container, const QString& folder,
                                                      const QString& format, bool skipWrite,
                                                      const QString& exportName)
{
    try {
        const QString name = exportName.isEmpty() ? getGeneratedExportName() : exportName;
        const bool original = format.toUpper() == QLatin1String("ORIGINAL");
        // A caller's name must stay inside the folder, whichever way the file
        // is written in the end. (Extensions are checked where they are used:
        // an unsupported format still falls back to the file as stored.)
        if (!ExportFile::isSafeName(name)) {
            const QString extension = original ? container.extension() : fileExtensionOf(format);
            throw ExportError(QStringLiteral("Refusing the unsafe file name \"%1\"")
                                  .arg(ExportFile::describe(name + QLatin1Char('.') + extension)));
        }
        // Done before the first write and also with skipWrite. The check with exists() comes
        // first, so mkpath runs only when the folder is missing.
        if (!QDir(folder).exists() && !QDir().mkpath(folder))
            throw ExportError(QStringLiteral("Cannot create the folder ") + folder);
        if (original)
            return _exportOriginal(container, folder, name, skipWrite);

        auto promise = std::make_shared<QPromise<XJVContainer>>();
        promise->start();
        QFuture<XJVContainer> future = promise->future();
        // The copy shares the State and keeps the fallback callable when the original object is
        // gone by the time the conversion ends.
        ImageFormatter self = *this;
        whenFinished(_formatImage(container, folder, format, name, skipWrite),
                     [self, promise, container, folder, name, skipWrite](QFuture<XJVContainer> done) mutable {
                         try {
                             promise->addResult(done.result());
                             promise->finish();
                             // Success and foreign errors return from within the try statement, so
                             // the code after it is reached only by a ConversionError.
                             return;
                         } catch (const ConversionError& e) {
                             self._state->log.warning(QStringLiteral("Format conversion failed: ") + e.message());
                             self._state->log.info(
                                 QStringLiteral("Falling back to original format with original filename: ")
                                 + ExportFile::describe(container.name()));
                         } catch (...) {
                             promise->setException(std::current_exception());
                             promise->finish();
                             return;
                         }
                         // The last argument makes _exportOriginal use the container's own name;
                         // the export name given or generated above is not used for a fallback.
                         // The promise stays open until that write ends.
                         forward(self._exportOriginal(container, folder, name, skipWrite, true), promise);
                     });
        return future;
    } catch (...) {
        return failedFuture<XJVContainer>();
    }
}

// Writes the stored bytes, never the preview, with the extension in lower case: "DCM" becomes
// "dcm". The names are checked before skipWrite is looked at, so a run without writing refuses the
// same names.
QFuture<XJVContainer> ImageFormatter::_exportOriginal(const XJVContainer& container, const QString& folder,
                                                      const QString& exportName, bool skipWrite,
                                                      bool useFallbackName)
{
    _state->log.info(QStringLiteral("Using original format: ") + ExportFile::describe(container.extension()));
    const QString name = useFallbackName ? container.name() : exportName;
    const QString extension = container.extension().toLower();
    const QByteArray bytes = container.bytes();
    try {
        if (!ImageLoader::isSafeExtension(container.extension())) {
            throw ExportError(QStringLiteral("Refusing the unsafe file name \"%1\"")
                                  .arg(ExportFile::describe(name + QLatin1Char('.') + container.extension())));
        }
        ExportFile::checkName(name, extension);
    } catch (...) {
        return failedFuture<XJVContainer>();
    }
    if (skipWrite)
        return QtFuture::makeReadyFuture(XJVContainer(0, name, extension, bytes));
    // This step runs only after a successful write; an exception from _writeToFile passes it by
    // and reaches the caller's future unchanged.
    return _writeToFile(bytes, folder, name, extension).then([extension, bytes](const QString& path) {
        return XJVContainer(0, writtenName(path, extension), extension, bytes);
    });
}

// Converts the preview if there is one, otherwise the stored bytes, and writes the result. Failing
// to decode or encode gives a ConversionError and so leads to the fallback; a refused name or a
// failed write does not.
QFuture<XJVContainer> ImageFormatter::_formatImage(const XJVContainer& container, const QString& folder,
                                                   const QString& format, const QString& exportName, bool skipWrite)
{
    try {
        const QByteArray data = container.hasPreview() ? *container.preview() : container.bytes();
        // Tested before the decoding, because reading a GIF as a picture would keep a single frame
        // of an animation. The requested format and exportName have no effect on this branch.
        if (_isGifBytes(data)) {
            // A GIF (the animated preview of a multi-frame DICOM file among
            // them) is never converted and keeps the container's name.
            const QString gif = QStringLiteral("gif");
            ExportFile::checkName(container.name(), gif);
            if (skipWrite)
                return QtFuture::makeReadyFuture(XJVContainer(0, container.name(), gif, data));
            return _writeToFile(data, folder, container.name(), gif).then([gif, data](const QString& path) {
                return XJVContainer(0, writtenName(path, gif), gif, data);
            });
        }
        const QString file = container.name() + QLatin1Char('.') + container.extension();
        if (_hasPlaceholderPreview(container))
            throw ConversionError(QStringLiteral("No preview of ") + ExportFile::describe(file) + QStringLiteral(" to convert"));
        const std::optional<QImage> picture = _decodeByExtension(container);
        if (!picture)
            throw ConversionError(QStringLiteral("Failed to decode image ") + ExportFile::describe(file));
        const std::optional<QByteArray> encoded = encode(*picture, format);
        if (!encoded)
            throw ConversionError(QStringLiteral("Failed to encode image to ") + format);

        // The two differ for a multipage TIFF: the page lies on disk as ".jpg" for the merger,
        // while the returned container carries "multipage-tiff" as its extension. For other
        // formats they are equal.
        const QString fileExtension = fileExtensionOf(format);
        const QString resultExtension = format.toLower();
        ExportFile::checkName(exportName, fileExtension);
        const QByteArray bytes = *encoded;
        if (skipWrite)
            return QtFuture::makeReadyFuture(XJVContainer(0, exportName, resultExtension, bytes));
        return _writeToFile(bytes, folder, exportName, fileExtension)
            .then([fileExtension, resultExtension, bytes](const QString& path) {
                return XJVContainer(0, writtenName(path, fileExtension), resultExtension, bytes);
            });
    } catch (...) {
        return failedFuture<XJVContainer>();
    }
}

// Tries the decoder that fits the extension and then lets the content decide, so a PNG named
// "scan.jpg" fails as JPEG but is still read. Returns std::nullopt when neither way gives a
// picture.
std::optional<QImage> ImageFormatter::_decodeByExtension(const XJVContainer& container)
{
    const QByteArray data = container.hasPreview() ? *container.preview() : container.bytes();
    const QString upper = container.extension().toUpper();
    const QString file = ExportFile::describe(container.name() + QLatin1Char('.') + container.extension());
    const char* decoder = nullptr;
    // DCM stands with the JPEG names because what is decoded for a DICOM file is its preview, and
    // a GIF preview was already handled in _formatImage.
    if (upper == QLatin1String("DCM") || upper == QLatin1String("JPEG") || upper == QLatin1String("JPG"))
        decoder = "jpeg";
    else if (upper == QLatin1String("PNG"))
        decoder = "png";
    else if (upper == QLatin1String("TIF") || upper == QLatin1String("TIFF"))
        decoder = "tiff";

    if (decoder) {
        const QImage picture = readWithQt(data, decoder);
        if (!picture.isNull()) {
            _state->log.fine(QStringLiteral("Decoded ") + ExportFile::describe(container.name())
                             + QStringLiteral(" using ") + upper + QStringLiteral(" decoder"));
            return picture;
        }
    }
    // Also reached, without a failed attempt, by extensions that have no decoder of their own
    // here, such as BMP.
    _state->log.info(QStringLiteral("Extension-specific decoder failed for ") + ExportFile::describe(upper)
                     + QStringLiteral(", trying generic decoder"));
    const QImage picture = readWithQt(data, nullptr);
    if (!picture.isNull()) {
        _state->log.fine(QStringLiteral("Decoded ") + ExportFile::describe(container.name())
                         + QStringLiteral(" using generic decoder"));
        return picture;
    }
    _state->log.warning(QStringLiteral("All decoders failed for ") + file);
    return std::nullopt;
}

// Picks the encoder by the format name, in either case. std::nullopt means an unsupported format
// or a failed encoder; _formatImage turns both into a ConversionError, so the file is then
// exported as stored.
std::optional<QByteArray> ImageFormatter::encode(const QImage& picture, const QString& format)
{
    const QString upper = format.toUpper();
    // Pages of a multipage TIFF are encoded as JPEG too, as the merger builds the TIFF from them
    // later. Quality 100 keeps the loss small, though JPEG is never free of it.
    if (upper == QLatin1String("JPEG") || upper == QLatin1String("JPG") || upper == QLatin1String("MULTIPAGE-TIFF"))
        return writeWithQt(picture, "jpeg", 100, -1);
    if (upper == QLatin1String("PNG"))
        return PngWriter::encode(picture);
    // Compression 0 writes the TIFF uncompressed: larger files, but no loss and nothing for a
    // reader to unpack.
    if (upper == QLatin1String("TIF") || upper == QLatin1String("TIFF"))
        return writeWithQt(picture, "tiff", -1, 0);
    _state->log.warning(QStringLiteral("Unsupported format: ") + format);
    return std::nullopt;
}

// The file is written before this method returns; only the completion comes later, by a timer. The
// calling thread therefore needs a running event loop, or the future never finishes. A failed
// write gives its exception at once, without the wait.
QFuture<QString> ImageFormatter::_writeToFile(const QByteArray& bytes, const QString& folder, const QString& name,
                                              const QString& extension)
{
    auto state = _state;
    QString path;
    try {
        path = ExportFile::writeNew(folder, name, extension, bytes);
    } catch (...) {
        return failedFuture<QString>();
    }
    state->log.info(QStringLiteral("Writing ") + path);
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> future = promise->future();
    // Files written one after another with generated names get distinct names.
    QTimer::singleShot(std::chrono::milliseconds(10), [state, promise, path] {
        state->log.fine(QStringLiteral("Completed writing ") + path);
        promise->addResult(path);
        promise->finish();
    });
    return future;
}

// Packs the containers into one archive and returns its path. Everything happens before the method
// returns, so the future is already finished. The archive is built in memory first: if an entry is
// refused or the build fails, no file has been written.
QFuture<QString> ImageFormatter::exportZip(const QList<XJVContainer>& containers, const QString& folder,
                                           const std::optional<QString>& password)
{
    try {
        if (password && !ZipArchiveWriter::isAcceptedPassword(*password)) {
            throw ExportError(
                QStringLiteral("The archive password may hold printable ASCII characters only (U+0020 to U+007E)"));
        }
        QList<ZipArchiveWriter::Entry> entries;
        for (qsizetype i = 0; i < containers.size(); ++i) {
            const XJVContainer& c = containers[i];
            // The extension is the only text from the container that goes into an entry's name, so
            // it alone is checked here.
            if (!ExportFile::isSafeName(c.extension())) {
                throw ExportError(QStringLiteral("Refusing the unsafe file name \"%1\"")
                                      .arg(ExportFile::describe(c.name() + QLatin1Char('.') + c.extension())));
            }
            ZipArchiveWriter::Entry entry;
            // Milliseconds followed by the index: at 1000 ms the third entry of a "dcm" file is
            // "10002.dcm". The index keeps entries apart that are made within the same
            // millisecond. The container's own name does not appear in the archive.
            entry.name = QString::number(QDateTime::currentMSecsSinceEpoch()) + QString::number(i) + QLatin1Char('.')
                         + c.extension();
            // A DICOM file whose preview is the placeholder goes in as itself.
            entry.content = c.hasPreview() && !_hasPlaceholderPreview(c) ? *c.preview() : c.bytes();
            entries.append(entry);
        }
        const QByteArray archive = ZipArchiveWriter::build(entries, password);
        const QString stem = QString::number(QDateTime::currentMSecsSinceEpoch());
        // Serves the log line only, where an empty password counts as none; build() gets the
        // password as it was passed in.
        const bool encrypted = password && !password->isEmpty();
        _state->log.info(QStringLiteral("Writing %1 with %2 entries%3")
                             .arg(ExportFile::join(folder, stem + QStringLiteral(".zip")))
                             .arg(entries.size())
                             .arg(encrypted ? QStringLiteral(", encrypted") : QString()));
        const QString path = ZipArchiveWriter::writeNew(folder, stem, archive);
        _state->log.fine(QStringLiteral("Completed writing ") + path);
        return QtFuture::makeReadyFuture(path);
    } catch (...) {
        return failedFuture<QString>();
    }
}
