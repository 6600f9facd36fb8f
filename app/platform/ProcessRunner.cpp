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
#include <cerrno>
#include <climits>
#include <functional>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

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
    bool background = false; // started at a lower CPU priority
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

QFuture<ProcessResult> ProcessRunner::runInBackground(const QString& program, const QStringList& arguments,
                                                      std::optional<std::chrono::milliseconds> timeLimit)
{
    return run(program, arguments, QString(), timeLimit);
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
// Hands `state`'s result on once `process` has finished or failed to start,
// and deletes the process then. A crash caused by the time limit's kill
// counts as the time-out it is.
void completeWhenDone(const std::shared_ptr<RunState>& state, QProcess* process,
                      std::function<void(const ProcessResult&)> deliver)
{
    auto finish = [state, process, deliver]() {
        if (state->done)
            return;
        state->done = true;
        state->result.standardOutput += process->readAllStandardOutput();
        state->result.standardError += process->readAllStandardError();
        deliver(state->result);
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

void completeHere(const std::shared_ptr<RunState>& state, const ProcessResult& result)
{
    state->promise.addResult(result);
    state->promise.finish();
}

// Makes, watches and starts one child on the current thread; `owner` (of
// this thread, or none) ends it when it is destroyed first.
void startChild(const std::shared_ptr<RunState>& state, QObject* owner, const QString& program,
                const QStringList& arguments, const QString& workingDirectory,
                std::function<void(const ProcessResult&)> deliver)
{
    auto* process = new QProcess(owner);
    process->setProgram(program);
    process->setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setInputChannelMode(QProcess::ManagedInputChannel);
#ifdef Q_OS_UNIX
    if (state->background) {
        // In the child between fork and exec: only plain system calls. The
        // niceness is inherited through exec by every thread the program
        // starts. Failing to lower it leaves the child as it is.
        process->setChildProcessModifier([] {
            errno = 0;
            const int current = getpriority(PRIO_PROCESS, 0);
            if (errno == 0)
                setpriority(PRIO_PROCESS, 0, std::min(current + ProcessRunner::backgroundNiceness, 19));
        });
    }
#endif

    QTimer* timer = nullptr;
    const std::optional<std::chrono::milliseconds> timeLimit = state->limit;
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
    completeWhenDone(state, process, std::move(deliver));

    process->start();
    process->closeWriteChannel();
}

// The thread that starts and watches the children of run(). Starting a child
// forks the client, and with a large client on a busy machine that alone
// takes tens of milliseconds, at times a few hundred: the thread that asked
// (the UI thread) never waits for it. Each result goes back to the thread
// that asked, which completes the future there.
//
// The children belong to the thread's home object: when the application
// goes, they are ended with it, and the thread stops.
class ChildThread {
public:
    // None without an application, or while it is going away.
    static ChildThread* instance()
    {
        QMutexLocker lock(&mutex());
        if (!current() && QCoreApplication::instance() && !QCoreApplication::closingDown()) {
            current() = new ChildThread;
            // The routines run once per application: each thread adds its own.
            qAddPostRoutine(&ChildThread::stop);
        }
        return current();
    }

    QObject* home() const { return _home; }

private:
    ChildThread()
    {
        _thread.setObjectName(QStringLiteral("Child processes"));
        _home = new QObject;
        _home->moveToThread(&_thread);
        QObject::connect(&_thread, &QThread::finished, _home, &QObject::deleteLater);
        _thread.start();
    }

    static void stop()
    {
        ChildThread* children = nullptr;
        {
            QMutexLocker lock(&mutex());
            children = current();
            current() = nullptr;
        }
        if (!children)
            return;
        // Children still running are ended (a process object kills its child
        // when it is destroyed), on the thread they belong to.
        QObject* home = children->_home;
        QMetaObject::invokeMethod(
            home, [home] { qDeleteAll(home->findChildren<QProcess*>(Qt::FindDirectChildrenOnly)); },
            Qt::BlockingQueuedConnection);
        children->_thread.quit();
        children->_thread.wait();
        delete children;
    }

    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static ChildThread*& current()
    {
        static ChildThread* c = nullptr;
        return c;
    }

    QThread _thread;
    QObject* _home = nullptr;
};
} // namespace

QFuture<ProcessResult> QProcessRunner::run(const QString& program, const QStringList& arguments,
                                           const QString& workingDirectory,
                                           std::optional<std::chrono::milliseconds> timeLimit)
{
    return _run(program, arguments, workingDirectory, timeLimit, false);
}

QFuture<ProcessResult> QProcessRunner::runInBackground(const QString& program, const QStringList& arguments,
                                                       std::optional<std::chrono::milliseconds> timeLimit)
{
    return _run(program, arguments, QString(), timeLimit, true);
}

QFuture<ProcessResult> QProcessRunner::_run(const QString& program, const QStringList& arguments,
                                            const QString& workingDirectory,
                                            std::optional<std::chrono::milliseconds> timeLimit, bool background)
{
    auto state = std::make_shared<RunState>();
    state->limit = timeLimit;
    state->background = background;
    state->promise.start();
    QFuture<ProcessResult> future = state->promise.future();

    ChildThread* children = ChildThread::instance();
    if (!children) {
        // No application: started here; the process object deletes itself
        // once finished.
        startChild(state, nullptr, program, arguments, workingDirectory,
                   [state](const ProcessResult& result) { completeHere(state, result); });
        return future;
    }
    // The result is handed to this object, on the asking thread, which
    // completes the future there. On the application's thread it belongs to
    // the application, so a run still under way when the application goes
    // (its child is ended first, see ChildThread::stop) leaves nothing behind.
    QObject* app = QCoreApplication::instance();
    auto* receiver = new QObject(app && QThread::currentThread() == app->thread() ? app : nullptr);
    auto deliver = [state, receiver](const ProcessResult& result) {
        QMetaObject::invokeMethod(
            receiver,
            [state, receiver, result] {
                completeHere(state, result);
                receiver->deleteLater();
            },
            Qt::QueuedConnection);
    };
    QObject* home = children->home();
    QMetaObject::invokeMethod(
        home,
        [state, home, program, arguments, workingDirectory, deliver] {
            startChild(state, home, program, arguments, workingDirectory, deliver);
        },
        Qt::QueuedConnection);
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

    completeWhenDone(state, process, [state](const ProcessResult& result) { completeHere(state, result); });
    process->start();
    return future;
}
