#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

QMutex& instanceMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<ProcessRunner>& registered()
{
    static std::shared_ptr<ProcessRunner> runner;
    return runner;
}

ProcessRunner& defaultRunner()
{
    static QProcessRunner runner;
    return runner;
}

// Everything one run needs until the child has ended.
struct RunState {
    QPromise<ProcessResult> promise;
    ProcessResult result;
    bool done = false;
    std::optional<std::chrono::milliseconds> limit;
};

} // namespace

ProcessRunner::~ProcessRunner() = default;

ProcessRunner& ProcessRunner::instance()
{
    QMutexLocker lock(&instanceMutex());
    if (registered())
        return *registered();
    return defaultRunner();
}

void ProcessRunner::setInstance(std::shared_ptr<ProcessRunner> runner)
{
    QMutexLocker lock(&instanceMutex());
    registered() = std::move(runner);
}

QFuture<ProcessResult> ProcessRunner::runUnowned(const QString& program, const QStringList& arguments)
{
    return run(program, arguments);
}

QString ProcessRunner::openCommand()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

bool ProcessRunner::commandExists(const QString& command)
{
    return !QStandardPaths::findExecutable(command).isEmpty();
}

namespace {
// Ends `state`'s future once `process` has finished or failed to start, and
// deletes the process then. A crash caused by the time limit's kill counts as
// the time-out it is.
void completeWhenDone(const std::shared_ptr<RunState>& state, QProcess* process)
{
    auto finish = [state, process]() {
        if (state->done)
            return;
        state->done = true;
        state->result.standardOutput += process->readAllStandardOutput();
        state->result.standardError += process->readAllStandardError();
        state->promise.addResult(state->result);
        state->promise.finish();
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [state, process, finish](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return; // crashes and timeouts arrive through finished()
                         state->result.failedToStart = true;
                         state->result.errorString = process->errorString();
                         finish();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [state, process, finish](int exitCode, QProcess::ExitStatus status) {
                         state->result.exitCode = exitCode;
                         if (status == QProcess::CrashExit && !state->result.timedOut) {
                             state->result.crashed = true;
                             state->result.errorString = process->errorString();
                         }
                         finish();
                     });
}
} // namespace

QFuture<ProcessResult> QProcessRunner::run(const QString& program, const QStringList& arguments,
                                           const QString& workingDirectory,
                                           std::optional<std::chrono::milliseconds> timeLimit)
{
    auto state = std::make_shared<RunState>();
    state->limit = timeLimit;
    state->promise.start();
    QFuture<ProcessResult> future = state->promise.future();

    // Parented to the application so a child still running at exit is ended
    // with it; otherwise the process object deletes itself once finished.
    QObject* owner = QCoreApplication::instance();
    if (owner && owner->thread() != QThread::currentThread())
        owner = nullptr;
    auto* process = new QProcess(owner);
    process->setProgram(program);
    process->setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setInputChannelMode(QProcess::ManagedInputChannel);

    QTimer* timer = nullptr;
    if (timeLimit) {
        timer = new QTimer(process);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, process, [state, process]() {
            if (state->done || process->state() == QProcess::NotRunning)
                return;
            state->result.timedOut = true;
            state->result.errorString =
                QStringLiteral("Process timed out after %1 ms").arg(state->limit->count());
            process->kill();
        });
    }

    QObject::connect(process, &QProcess::started, process, [timer, timeLimit]() {
        if (timer)
            timer->start(static_cast<int>(std::min<long long>(timeLimit->count(), INT_MAX)));
    });
    completeWhenDone(state, process);

    process->start();
    process->closeWriteChannel();
    return future;
}

QFuture<ProcessResult> QProcessRunner::runUnowned(const QString& program, const QStringList& arguments)
{
    auto state = std::make_shared<RunState>();
    state->promise.start();
    QFuture<ProcessResult> future = state->promise.future();

    // A QProcess that is destroyed kills its child, so this one is only
    // deleted once the child has ended. Until then it belongs to a keeper that
    // is never destroyed: the object stays alive through the client's exit,
    // and the child outlives the client.
    static QObject* keeper = new QObject();
    auto* process = new QProcess(keeper);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    completeWhenDone(state, process);
    process->start();
    return future;
}
