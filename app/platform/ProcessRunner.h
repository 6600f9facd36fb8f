#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// Outcome of one child process.
struct ProcessResult {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    bool failedToStart = false; // the program could not be started at all
    bool timedOut = false;      // ended by the runner after its time limit
    bool crashed = false;       // ended by a signal
    QString errorString;        // why it failed to start, timed out or crashed

    // Started, ran to its end by itself and reported exit code 0.
    bool succeeded() const { return !failedToStart && !timedOut && !crashed && exitCode == 0; }
    // Started and ended by itself (whatever its exit code).
    bool ranToEnd() const { return !failedToStart && !timedOut && !crashed; }

    // The two streams as text in the system's encoding.
    QString standardOutputText() const { return QString::fromLocal8Bit(standardOutput); }
    QString standardErrorText() const { return QString::fromLocal8Bit(standardError); }
};

// The one way the client starts child programs: by program file and argument
// list, never through a shell. The result is delivered asynchronously; the
// caller never blocks waiting for the child.
//
// `run` must be called on a thread with a running event loop (the UI thread);
// the future is completed on that thread.
class ProcessRunner {
public:
    virtual ~ProcessRunner();

    // Starts `program` with `arguments` in `workingDirectory` (the current
    // directory when empty) and the client's environment. With a time limit the
    // child is killed once it has run that long, and the run counts as failed
    // (`timedOut`).
    virtual QFuture<ProcessResult> run(const QString& program, const QStringList& arguments,
                                       const QString& workingDirectory = QString(),
                                       std::optional<std::chrono::milliseconds> timeLimit = std::nullopt) = 0;

    // Starts a child that the client hands work over to and then leaves alone
    // (a viewer that the system's opener starts): no time limit, its input and
    // output go nowhere, and it is not ended when the client exits. The future
    // completes when it ends by itself. A runner without its own way runs it
    // like `run`.
    virtual QFuture<ProcessResult> runUnowned(const QString& program, const QStringList& arguments);

    // Like `run`, for a helper that works in the background while the user
    // keeps using the client (the preview converter, started many times at
    // once): the child runs at a lower CPU priority, so on a busy machine the
    // client's own threads are scheduled first. A runner without its own way
    // runs it like `run`.
    virtual QFuture<ProcessResult> runInBackground(const QString& program, const QStringList& arguments,
                                                   std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

    // How much lower than the client a background child runs (Unix nice steps).
    static constexpr int backgroundNiceness = 10;

    // The runner every part of the client uses. A test registers a fake with
    // setInstance(); setInstance(nullptr) restores the real one.
    static ProcessRunner& instance();
    static void setInstance(std::shared_ptr<ProcessRunner> runner);

    // The program that opens a file or URL with the system's default handler:
    // "open" on macOS, "xdg-open" elsewhere.
    static QString openCommand();
    // Whether a command is found on the search path (`xattr` exists on macOS
    // only; where it is missing its calls are skipped).
    static bool commandExists(const QString& command);
};

// The real runner on QProcess. The children of run() are started and watched
// on a thread of their own (starting one forks the client, which is slow for
// a large client on a busy machine); the futures still complete on the
// thread that asked.
class QProcessRunner : public ProcessRunner {
public:
    QFuture<ProcessResult> run(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory = QString(),
                               std::optional<std::chrono::milliseconds> timeLimit = std::nullopt) override;
    QFuture<ProcessResult> runUnowned(const QString& program, const QStringList& arguments) override;
    QFuture<ProcessResult> runInBackground(const QString& program, const QStringList& arguments,
                                           std::optional<std::chrono::milliseconds> timeLimit = std::nullopt) override;

private:
    QFuture<ProcessResult> _run(const QString& program, const QStringList& arguments,
                                const QString& workingDirectory, std::optional<std::chrono::milliseconds> timeLimit,
                                bool background);
};

// Raised (through a future) when a child that a step depends on cannot be started.
struct ProcessStartError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
