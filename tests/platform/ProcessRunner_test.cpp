/*
 * Starts real child processes through QProcessRunner and checks what ProcessResult says about exit
 * codes, output, time limits, crashes and programs that cannot start. Most children are small
 * shell scripts written to a temporary directory, so a test fixes the behaviour it looks at.
 * Results come as futures that complete on the asking thread, which therefore has to keep its
 * event loop running while it waits. The shared runner instance and PATH belong to the whole
 * process, and the tests that change them put them back.
 */
#include "platform/ProcessRunner.h"
#include "support/TempWorkDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

using namespace std::chrono_literals;

namespace {

// Processes events until the future is finished. Calling result() straight away would block the
// very thread on which the run has to complete.
template <typename T>
T waitFor(QFuture<T> future, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isFinished());
    return future.result();
}

QString writeScript(const TempWorkDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.write(name, "#!/bin/sh\n" + body);
    // The execute bit is added to the permissions the file already has; together with the
    // "#!/bin/sh" line it lets the script be started as a program.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// Starts no process: it counts the call and answers with a finished future holding a default
// result.
struct FakeRunner : ProcessRunner {
    QFuture<ProcessResult> run(const QString&, const QStringList&, const QString&,
                               std::optional<std::chrono::milliseconds>) override
    {
        ++calls;
        return QtFuture::makeReadyFuture(ProcessResult{});
    }
    int calls = 0;
};

} // namespace

TEST(ProcessRunner, DeliversExitCodeAndBothStreams)
{
    TempWorkDir dir;
    const QString script =
        writeScript(dir, "tool.sh", "echo \"out $1|$2\"\necho \"err line\" >&2\nexit 3\n");
    QProcessRunner runner;
    // One argument holds a space and the other a variable and a semicolon. A shell in between
    // would split the first and expand or run parts of the second.
    const ProcessResult r = waitFor(runner.run(script, {"a b", "$HOME;rm -rf x"}));
    EXPECT_FALSE(r.failedToStart);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.succeeded());
    // Running to the end is not the same as succeeding: exit code 3 meets the first and fails the
    // second.
    EXPECT_TRUE(r.ranToEnd());
    // Arguments arrive as given, without any shell expansion.
    EXPECT_EQ(r.standardOutputText(), "out a b|$HOME;rm -rf x\n");
    EXPECT_EQ(r.standardErrorText(), "err line\n");
}

TEST(ProcessRunner, SuccessfulRun)
{
    TempWorkDir dir;
    const QString script = writeScript(dir, "ok.sh", "printf 'fine'\n");
    QProcessRunner runner;
    const ProcessResult r = waitFor(runner.run(script, {}));
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.standardOutput, "fine");
    EXPECT_TRUE(r.standardError.isEmpty());
}

TEST(ProcessRunner, RunsInTheGivenWorkingDirectory)
{
    TempWorkDir dir;
    QDir(dir.path()).mkpath("inner");
    const QString script = writeScript(dir, "pwd.sh", "pwd\n");
    QProcessRunner runner;
    const ProcessResult r = waitFor(runner.run(script, {}, dir.filePath("inner")));
    // Both sides are made canonical, because the temporary directory may be reached through a
    // symbolic link that pwd resolves.
    EXPECT_EQ(QFileInfo(r.standardOutputText().trimmed()).canonicalFilePath(),
              QFileInfo(dir.filePath("inner")).canonicalFilePath());

    // Without a working directory the child starts in the client's one.
    const ProcessResult here = waitFor(runner.run(script, {}));
    EXPECT_EQ(QFileInfo(here.standardOutputText().trimmed()).canonicalFilePath(),
              QFileInfo(dir.path()).canonicalFilePath());
}

#ifdef Q_OS_LINUX
// The niceness of the process that read `stat` (its line in /proc).
int nicenessIn(const QByteArray& stat)
{
    // "pid (name) state ..." with the niceness the 19th field; the name may
    // hold spaces, so the fields are counted after its closing parenthesis.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).trimmed().split(' ');
    // The split starts at the state, which is field 3, so field 19 has index 16. The fallback of
    // -100 lies outside the range of niceness, -20 to 19, and cannot match by chance.
    return fields.size() > 16 ? fields.at(16).toInt() : -100;
}

TEST(ProcessRunner, BackgroundChildRunsLowerAndOthersAsTheClient)
{
    // getpriority may rightly return -1, so only errno, cleared beforehand, tells a failure from a
    // value.
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    QProcessRunner runner;
    // "self" is the process that opens the file, here cat, so the line describes the child and not
    // the test.
    const ProcessResult background = waitFor(runner.runInBackground("cat", {"/proc/self/stat"}, 20000ms));
    ASSERT_TRUE(background.succeeded()) << background.errorString.toStdString();
    // The system caps niceness at 19, so the expected sum is capped as well for a client that
    // already runs low.
    EXPECT_EQ(nicenessIn(background.standardOutput), std::min(own + ProcessRunner::backgroundNiceness, 19));
    const ProcessResult plain = waitFor(runner.run("cat", {"/proc/self/stat"}));
    ASSERT_TRUE(plain.succeeded());
    EXPECT_EQ(nicenessIn(plain.standardOutput), own);
}
#endif

TEST(ProcessRunner, MissingProgramFailsToStart)
{
    TempWorkDir dir;
    QProcessRunner runner;
    const ProcessResult r = waitFor(runner.run(dir.filePath("does-not-exist"), {"x"}));
    EXPECT_TRUE(r.failedToStart);
    EXPECT_FALSE(r.succeeded());
    EXPECT_FALSE(r.ranToEnd());
    EXPECT_FALSE(r.errorString.isEmpty());
}

TEST(ProcessRunner, NonExecutableFileFailsToStart)
{
    TempWorkDir dir;
    // Not made with writeScript, so no execute bit is added: the file exists but cannot be
    // started.
    const QString path = dir.write("plain.txt", "not a program");
    QProcessRunner runner;
    const ProcessResult r = waitFor(runner.run(path, {}));
    EXPECT_TRUE(r.failedToStart);
}

TEST(ProcessRunner, ChildOverTheTimeLimitIsEndedAndFails)
{
    TempWorkDir dir;
    // exec puts sleep in the place of the shell. Otherwise sleep would be a grandchild that could
    // outlive the shell and hold the output pipe open.
    const QString script = writeScript(dir, "slow.sh", "echo begun\nexec sleep 30\n");
    QProcessRunner runner;
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r = waitFor(runner.run(script, {}, QString(), 300ms));
    // Ten seconds lie far above the 300 ms limit and far below the 30 s sleep, so a slow machine
    // passes and a child left to finish does not.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(r.timedOut);
    // A child ended for its time limit is told apart from one that died by itself.
    EXPECT_FALSE(r.crashed);
    EXPECT_FALSE(r.succeeded());
    EXPECT_TRUE(r.errorString.contains("timed out"));
    // What the child wrote before it was ended is kept.
    EXPECT_EQ(r.standardOutputText(), "begun\n");
}

TEST(ProcessRunner, ChildWithinTheTimeLimitIsUntouched)
{
    TempWorkDir dir;
    const QString script = writeScript(dir, "quick.sh", "exit 0\n");
    QProcessRunner runner;
    const ProcessResult r = waitFor(runner.run(script, {}, QString(), 20000ms));
    EXPECT_TRUE(r.succeeded());
    EXPECT_FALSE(r.timedOut);
}

TEST(ProcessRunner, KilledChildCountsAsCrashed)
{
    TempWorkDir dir;
    // $$ is the shell's own process id, so the script dies by a signal and has no exit code of its
    // own.
    const QString script = writeScript(dir, "die.sh", "kill -9 $$\n");
    QProcessRunner runner;
    const ProcessResult r = waitFor(runner.run(script, {}));
    EXPECT_TRUE(r.crashed);
    EXPECT_FALSE(r.succeeded());
}

TEST(ProcessRunner, SeveralRunsAtOnce)
{
    TempWorkDir dir;
    const QString script = writeScript(dir, "echo.sh", "echo \"$1\"\n");
    QProcessRunner runner;
    QList<QFuture<ProcessResult>> futures;
    // All eight runs are started before the first is waited for, so a result that went to the
    // wrong future would show the wrong number.
    for (int i = 0; i < 8; ++i)
        futures << runner.run(script, {QString::number(i)});
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(waitFor(futures[i]).standardOutputText(), QString::number(i) + "\n");
}

TEST(ProcessRunner, InstanceCanBeReplacedAndRestored)
{
    // Held here beyond the replacement below, so that its address stays taken and the comparison
    // with the restored instance means something.
    auto fake = std::make_shared<FakeRunner>();
    ProcessRunner::setInstance(fake);
    EXPECT_EQ(&ProcessRunner::instance(), fake.get());
    ProcessRunner::instance().run("anything", {});
    EXPECT_EQ(fake->calls, 1);
    // Null brings back a QProcessRunner instead of leaving no instance.
    ProcessRunner::setInstance(nullptr);
    EXPECT_NE(&ProcessRunner::instance(), fake.get());
    EXPECT_NE(dynamic_cast<QProcessRunner*>(&ProcessRunner::instance()), nullptr);
}

TEST(ProcessRunner, SystemCommandNames)
{
#ifdef Q_OS_MACOS
    EXPECT_EQ(ProcessRunner::openCommand(), "open");
#else
    EXPECT_EQ(ProcessRunner::openCommand(), "xdg-open");
#endif
    TempWorkDir dir;
    writeScript(dir, "bin/fakecmd", "exit 0\n");
    const QByteArray oldPath = qgetenv("PATH");
    // PATH is cut down to one directory, so the answers do not depend on the machine: xattr is not
    // found even where it is installed.
    qputenv("PATH", dir.filePath("bin").toUtf8());
    EXPECT_TRUE(ProcessRunner::commandExists("fakecmd"));
    EXPECT_FALSE(ProcessRunner::commandExists("xattr"));
    qputenv("PATH", oldPath);
}

TEST(ProcessRunner, FutureCompletesOnTheAskingThread)
{
    TempWorkDir dir;
    const QString script = writeScript(dir, "ok.sh", "exit 0\n");
    QProcessRunner runner;
    QThread* completedOn = nullptr;
    // A continuation without a context runs where the future completes.
    QFuture<void> seen = runner.run(script, {}).then([&completedOn](const ProcessResult&) {
        completedOn = QThread::currentThread();
    });
    QDeadlineTimer deadline(20000);
    while (!seen.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(seen.isFinished());
    EXPECT_EQ(completedOn, QCoreApplication::instance()->thread());
}
