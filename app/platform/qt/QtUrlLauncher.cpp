/*
 * Hands an address to the desktop's open command and reports through a future: an empty string for
 * success, else an error text. In open() the command's end and a grace timer share one HandOver,
 * and the first of them gives the answer. launch() drops that future, so its true means only that
 * the attempt was made.
 */
#include "platform/qt/QtUrlLauncher.h"

#include "platform/ProcessRunner.h"

#include <QFileInfo>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace {

struct HandOver {
    QPromise<QString> promise;
    bool done = false;

    // The later of the two callers is ignored, as the promise can be finished only once.
    void finish(const QString& error)
    {
        if (done)
            return;
        done = true;
        promise.addResult(error);
        promise.finish();
    }
};

QString describe(const ProcessResult& result)
{
    if (result.failedToStart || result.crashed)
        return ProcessRunner::openCommand() + QStringLiteral(": ") + result.errorString;
    QString text = ProcessRunner::openCommand() + QStringLiteral(" exited with ") + QString::number(result.exitCode);
    const QString err = result.standardErrorText().trimmed();
    if (!err.isEmpty())
        text += QStringLiteral(": ") + err;
    return text;
}

// Owns the grace timers of open hand-overs; lives as long as the process.
QObject* handOvers()
{
    // Timers made in open() need a parent on their own thread, so open() belongs on the thread
    // that first came here.
    static QObject* keeper = new QObject();
    return keeper;
}

} // namespace

QtUrlLauncher::QtUrlLauncher(std::chrono::milliseconds handOverGrace)
    : _grace(handOverGrace)
{
}

bool QtUrlLauncher::canLaunch(const QUrl& url)
{
    if (!url.isValid() || !ProcessRunner::commandExists(ProcessRunner::openCommand()))
        return false;
    // A local address must be an existing file, so folders are refused; other addresses are not
    // checked further.
    if (url.isLocalFile()) {
        const QFileInfo file(url.toLocalFile());
        return file.exists() && file.isFile();
    }
    return true;
}

QFuture<QString> QtUrlLauncher::open(const QUrl& url)
{
    auto state = std::make_shared<HandOver>();
    state->promise.start();
    QFuture<QString> future = state->promise.future();

    // The one argument: the address itself, escaped as URIs require.
    const QString argument = url.toString(QUrl::FullyEncoded);
    QFuture<ProcessResult> run = ProcessRunner::instance().runUnowned(ProcessRunner::openCommand(), {argument});

    // Taking the future instead of its value lets an exception from the run reach the catch blocks
    // and become an error text.
    run.then(handOvers(), [state](QFuture<ProcessResult> finished) {
        try {
            const ProcessResult result = finished.result();
            state->finish(result.succeeded() ? QString() : describe(result));
        } catch (const std::exception& e) {
            state->finish(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            state->finish(QStringLiteral("The opener failed"));
        }
    });
    // Still running after the grace time: the opener runs the viewer, the
    // file has been handed over.
    auto* timer = new QTimer(handOvers());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [state, timer]() {
        // If the command ended earlier this does nothing; if it fails later, the success given
        // here stands.
        state->finish(QString());
        timer->deleteLater();
    });
    timer->start(static_cast<int>(_grace.count()));
    return future;
}

bool QtUrlLauncher::launch(const QUrl& url)
{
    if (!canLaunch(url))
        return false;
    open(url);
    return true;
}
