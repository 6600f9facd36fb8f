/*
 * Checks how ImageFormatter builds paths, time limits and command lines, and how it turns process
 * results into return values and log records. A test puts small files where the formatter looks
 * for its tools, scripts a fake runner, waits for the returned future while the event loop turns,
 * and then compares the recorded starts and logs. Tests that call setInstance(nullptr) run actual
 * processes instead, either short shell scripts or the real tools. The runner, the log subscriber,
 * the time limits and PATH belong to the whole process, so whatever a test changes has to be put
 * back before the next one; the fixture does this in TearDown.
 */
#include "backend/export/ImageFormatter.h"
#include "backend/util/Logger.h"
#include "platform/ProcessRunner.h"
#include "support/TempWorkDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Turns the event loop until the future finishes or the time is up, because continuations and
// process signals may need this thread's loop to run. A timeout is reported as a test failure, but
// the future is still returned. The future's value is not touched here, so a stored exception
// stays inside it for the caller to examine.
template <typename T>
QFuture<T> settle(QFuture<T> future, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isFinished());
    return future;
}

// Calling result() rethrows an exception stored in the future, so a test that expects one must use
// settle() instead.
template <typename T>
T waitFor(QFuture<T> future, int ms = 60000)
{
    return settle(future, ms).result();
}

// One recorded start with the arguments given to run(). An empty limit means the caller asked for
// no time limit, which is different from a limit of zero.
struct Call {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    std::optional<std::chrono::milliseconds> limit;
};

// Records every start; answers through a handler (exit code 0 by default).
struct FakeRunner : ProcessRunner {
    QFuture<ProcessResult> run(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory,
                               std::optional<std::chrono::milliseconds> limit) override
    {
        // The call is stored before the handler runs, so a handler can count the current start as
        // well: during the first start calls.size() is already 1. The retry test depends on this
        // order.
        calls.push_back({program, arguments, workingDirectory, limit});
        ProcessResult r;
        r.exitCode = 0;
        if (handler)
            r = handler(calls.back());
        // The future is finished on return, so no process or timer is involved and the formatter's
        // next step can follow at once.
        return QtFuture::makeReadyFuture(r);
    }
    QStringList programs() const
    {
        QStringList out;
        for (const Call& c : calls)
            out << c.program;
        return out;
    }
    // Tests may set this between calls, or clear it with {} to get back to plain success with no
    // output.
    std::function<ProcessResult(const Call&)> handler;
    std::vector<Call> calls;
};

ProcessResult exited(int code, const QByteArray& out = {}, const QByteArray& err = {})
{
    ProcessResult r;
    r.exitCode = code;
    r.standardOutput = out;
    r.standardError = err;
    return r;
}

// A log record cut down to level and text, so that whole log sequences can be compared with ==.
struct Logged {
    LogLevel level;
    QString message;
    bool operator==(const Logged& o) const { return level == o.level && message == o.message; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Logged. Without it a failed comparison would print raw bytes instead of readable log lines.
void PrintTo(const Logged& l, std::ostream* os)
{
    *os << logLevelName(l.level).toStdString() << " " << l.message.toStdString();
}

// Gives each test a fresh work folder, fake runner and log list. The fixture keeps its own pointer
// to the runner it installs, so a test can set the handler beforehand and read the calls
// afterwards.
class ImageFormatterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runner = std::make_shared<FakeRunner>();
        ProcessRunner::setInstance(runner);
        Logger::setRootLevel(LogLevel::Fine);
        // The subscriber captures this fixture, so it must be removed before the fixture is
        // destroyed. Records from other loggers, such as the process runner's own, are dropped to
        // keep exact log comparisons stable.
        Logger::setRootSubscriber([this](const LogRecord& r) {
            if (r.loggerName == "ImageFormatter")
                logs.push_back({r.level, r.message});
        });
        oldPath = qgetenv("PATH");
    }
    void TearDown() override
    {
        // PATH is restored for every test, including those that did not change it, since later
        // tests look up real programs through it.
        qputenv("PATH", oldPath);
        ProcessRunner::setInstance(nullptr);
        Logger::setRootSubscriber({});
        ImageFormatter::setTimeLimits({});
    }
    // Needs level and text to match exactly. It says nothing about how often or in what order a
    // message came; use count() or compare logs for that.
    bool logged(LogLevel level, const QString& message) const
    {
        return std::find(logs.begin(), logs.end(), Logged{level, message}) != logs.end();
    }
    // Ignores the level, so a count of 0 proves that the text was not logged at any level.
    int count(const QString& message) const
    {
        return static_cast<int>(std::count_if(logs.begin(), logs.end(),
                                              [&](const Logged& l) { return l.message == message; }));
    }
    QString installFile(const QString& relative) const { return work.write(relative, "x"); }
    // A search path that holds no `xattr` (or only the given fakes).
    void pathWithout()
    {
        // The whole of PATH is replaced, so no program of the machine can be found through it.
        // With the fake runner this does no harm to java or chmod, which are recorded but not
        // started.
        const QString bin = work.filePath("emptybin");
        QDir().mkpath(bin);
        qputenv("PATH", bin.toUtf8());
    }

    TempWorkDir work;
    std::shared_ptr<FakeRunner> runner;
    std::vector<Logged> logs;
    QByteArray oldPath;
};

// These four helpers give the paths the formatter is expected to use. It resolves its relative
// asset paths against the current directory, so the comparisons hold as long as the work folder is
// that directory.
QString jre(const TempWorkDir& w) { return w.filePath("assets/utilities/runtime/bin/java"); }
QString tarvexJar(const TempWorkDir& w) { return w.filePath("assets/utilities/tarvex/Tarvex.jar"); }
QString pixoranJar(const TempWorkDir& w) { return w.filePath("assets/utilities/pixoran/Pixoran.jar"); }
QString xjvtool(const TempWorkDir& w) { return w.filePath("assets/utilities/xjvtool/Xjvtool"); }

// The dash is not ASCII, so the literal is decoded explicitly as UTF-8 to match the logged text
// character for character.
const QString kFallback = QString::fromUtf8(" \u2014 falling back to system java");

} // namespace

// ---- Paths ---------------------------------------------------------------

TEST(ImageFormatterPaths, AbsolutePathJoinsTheWorkingDirectory)
{
    TempWorkDir work;
    EXPECT_EQ(ImageFormatter::_getAbsolutePath("assets/utilities/tarvex/Tarvex.jar"),
              QDir::current().filePath("assets/utilities/tarvex/Tarvex.jar"));
    EXPECT_EQ(ImageFormatter::_getAbsolutePath("/abs/x"), "/abs/x");
}

TEST(ImageFormatterPaths, DecryptedFileIsTheContainerNameWithItsLastExtensionReplaced)
{
    // Only the part after the last dot of the file name is replaced, so dots in folder names and
    // earlier extensions survive. The new extension is joined with a dot as it stands, which is
    // why ".jpg" gives two dots. A leading dot does not start an extension, so "/w/.xjv" is
    // extended rather than replaced.
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {"/w/data/xjvtool/copy.xjv", "jpg", "/w/data/xjvtool/copy.jpg"},
        {"/w/data/xjvtool/copy.xjv", ".jpg", "/w/data/xjvtool/copy..jpg"},
        {"/w/a.xjv/scan.xjv", "png", "/w/a.xjv/scan.png"},
        {"/w/scan.xjv.old.xjv", "dcm", "/w/scan.xjv.old.dcm"},
        {"/w/.xjv", "jpg", "/w/.xjv.jpg"},
        {"copy.xjv", "tif", "copy.tif"},
    };
    for (const auto& [in, ext, out] : cases)
        EXPECT_EQ(ImageFormatter::decryptedPath(in, ext), out) << in.toStdString();
}

TEST(ImageFormatterPaths, PreviewReplacesOnlyTheFileNamesDcmEnding)
{
    // Unlike decryptedPath, this removes nothing but a final .dcm, in either case. Any other name
    // is kept whole and gets the new ending appended, so photo.jpg becomes photo.jpg.jpg. Just one
    // .dcm is taken off, so x.dcm.dcm becomes x.dcm.jpg.
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {"/w/x.dcm", "jpg", "/w/x.jpg"},
        {"/w/x.DCM", "gif", "/w/x.gif"},
        {"/w/a.dcm/x.dcm", "jpg", "/w/a.dcm/x.jpg"},
        {"/w/a.dcm/x.dcm.dcm", "jpg", "/w/a.dcm/x.dcm.jpg"},
        {"/w/IMG0001", "jpg", "/w/IMG0001.jpg"},
        {"/w/photo.jpg", "jpg", "/w/photo.jpg.jpg"},
        {"/w/.dcm", "jpg", "/w/.dcm.jpg"},
    };
    for (const auto& [in, ext, out] : cases)
        EXPECT_EQ(ImageFormatter::previewPath(in, ext), out) << in.toStdString();
}

// ---- Time limits -----------------------------------------------------------

namespace {

// Makes a file of exactly the given size by resizing an empty one, so even the 100 MiB case needs
// no buffer of that size in memory.
QString sizedFile(const TempWorkDir& w, const QString& relative, qint64 size)
{
    const QString path = w.write(relative, "");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(size));
    return path;
}

constexpr qint64 MiB = 1024 * 1024;

} // namespace

// The default is 60 s plus 2 s per MiB, in proportion and rounded up to a whole millisecond. Half
// a MiB adds 1000 ms, giving 61000, while a single byte adds about 0.002 ms, which becomes 1 and
// gives 60001. A missing or empty file gets the bare 60000.
TEST(ImageFormatterLimits, LimitGrowsWithTheFileSize)
{
    TempWorkDir work;
    const struct {
        qint64 size; // -1: no file
        long long expectedMs;
    } cases[] = {
        {-1, 60000},       {0, 60000},           {1, 60001},          {MiB / 2, 61000},
        {MiB, 62000},      {3 * MiB, 66000},     {3 * MiB / 2, 63000}, {100 * MiB, 260000},
    };
    for (const auto& c : cases) {
        const QString path = c.size < 0 ? work.filePath("missing.dcm")
                                        : sizedFile(work, QStringLiteral("f%1.dcm").arg(c.size), c.size);
        EXPECT_EQ(ImageFormatter::limitForFile(path).count(), c.expectedMs) << c.size;
    }
    // A folder has no size of its own.
    EXPECT_EQ(ImageFormatter::limitForFile(work.path()).count(), 60000);

    // The three values are the base, the share per MiB and the Pixoran limit. For 4 MiB the result
    // is 1000 + 4 * 10 = 1040 ms.
    ImageFormatter::setTimeLimits({1s, 10ms, 5s});
    EXPECT_EQ(ImageFormatter::limitForFile(sizedFile(work, "g.dcm", 4 * MiB)).count(), 1040);
    EXPECT_EQ(ImageFormatter::timeLimits().pixoran, 5s);
    // This test has no fixture to reset the static limits, so it does so itself; otherwise later
    // tests would inherit the short ones. Empty braces bring back the defaults, as the next check
    // shows.
    ImageFormatter::setTimeLimits({});
    EXPECT_EQ(ImageFormatter::timeLimits().pixoran, 30min);
}

TEST_F(ImageFormatterTest, EachProgramRunsUnderItsOwnLimit)
{
    installFile("assets/utilities/xjvtool/Xjvtool");
    installFile("assets/utilities/tarvex/Tarvex.jar");
    installFile("assets/utilities/pixoran/Pixoran.jar");
    const QString copy = sizedFile(work, "data/xjvtool/big.xjv", 2 * MiB);
    const QString dcm = sizedFile(work, "data/xjvtool/multiframe.dcm", 5 * MiB);

    // The fake runner writes no file, yet a path comes back: after exit code 0 the result is
    // derived from the container's name without looking on disk. The limit is 60000 + 2 * 2000 =
    // 64000 ms.
    EXPECT_TRUE(waitFor(ImageFormatter().callXjvToolDecrypt(copy, "dcm")).has_value());
    ASSERT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(runner->calls[0].limit, std::chrono::milliseconds(64000));

    // Tarvex: its retry gets the same limit.
    runner->calls.clear();
    runner->handler = [](const Call&) { return exited(1); };
    // Exit code 1 triggers one retry, so two starts are recorded. For 5 MiB each start gets 60000
    // + 5 * 2000 = 70000 ms; the retry has the full limit, not what is left of the first.
    EXPECT_FALSE(waitFor(ImageFormatter().callTarvex(dcm)).has_value());
    ASSERT_EQ(runner->calls.size(), 2u);
    EXPECT_EQ(runner->calls[0].limit, std::chrono::milliseconds(70000));
    EXPECT_EQ(runner->calls[1].limit, std::chrono::milliseconds(70000));

    runner->calls.clear();
    runner->handler = {};
    // The pages folder is not created, and the call still succeeds, because Pixoran's limit is
    // fixed and does not depend on the size of its input.
    EXPECT_TRUE(waitFor(ImageFormatter().callPixoran(work.filePath("pages"))).has_value());
    ASSERT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(runner->calls[0].limit, std::chrono::milliseconds(30 * 60 * 1000));
    EXPECT_EQ(count("Pixoran finished processing to " + runner->calls[0].arguments.last()), 1);
}

namespace {

// A bundled "runtime" that hangs (a shell script standing where the client
// looks for java), for runs with the real process runner.
void installHangingJava(const TempWorkDir& w)
{
    // The script prints a line first, so tests can check that output from before the limit is
    // still logged. With exec, sleep takes over the shell's process, so ending that one process
    // leaves no sleeping child behind.
    const QString java = w.write("assets/utilities/runtime/bin/java", "#!/bin/sh\necho hanging\nexec sleep 30\n");
    QFile::setPermissions(java, QFile::permissions(java) | QFileDevice::ExeOwner);
}

} // namespace

// A timeout yields an empty result and two log records: a Severe one naming the file and a Shout
// one with the general failure text. It must not be mistaken for exit code 1, since a retry would
// make the user wait for the whole limit again.
TEST_F(ImageFormatterTest, HungTarvexIsEndedLoggedAndNotRetried)
{
    ProcessRunner::setInstance(nullptr);
    installHangingJava(work);
    installFile("assets/utilities/tarvex/Tarvex.jar");
    const QString dcm = work.write("in/x.dcm", "d");
    // With a share of 0 ms per MiB the limit is exactly 300 ms whatever the file's size, so the
    // messages can be compared literally.
    ImageFormatter::setTimeLimits({300ms, 0ms, 30min});
    QElapsedTimer clock;
    clock.start();
    const auto result = waitFor(ImageFormatter().callTarvex(dcm), 15000);
    // The script sleeps for 30 s, so finishing in under 10 s shows that the process was ended and
    // not merely waited for. The wide margin over 300 ms allows for slow machines.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(logged(LogLevel::Info, "TVX | hanging"));
    EXPECT_TRUE(logged(LogLevel::Severe, "Tarvex was ended after running longer than 300 ms on " + dcm));
    EXPECT_TRUE(logged(LogLevel::Shout, "Something went wrong during Tarvex - Process timed out after 300 ms"));
    // An ended run is not the exit code 1 that earns a second try.
    EXPECT_EQ(count("Retrying tarvex..."), 0);
    EXPECT_EQ(count("TVX | hanging"), 1);
    EXPECT_EQ(count("Tarvex finished processing " + dcm), 0);
}

TEST_F(ImageFormatterTest, HungPixoranIsEndedAndLogged)
{
    ProcessRunner::setInstance(nullptr);
    installHangingJava(work);
    installFile("assets/utilities/pixoran/Pixoran.jar");
    const QString folder = work.filePath("pages");
    // A folder must be able to run through Pixoran's own limit of 300 ms here; had the 60 s base
    // been applied by mistake, the 15 s wait would fail.
    QDir().mkpath(folder);
    // The per-MiB share is for single files; Pixoran has its own limit.
    ImageFormatter::setTimeLimits({60s, 2s, 300ms});
    const auto result = waitFor(ImageFormatter().callPixoran(folder), 15000);
    EXPECT_FALSE(result.has_value());
    const auto severe = std::find_if(logs.begin(), logs.end(), [](const Logged& l) { return l.level == LogLevel::Severe; });
    ASSERT_NE(severe, logs.end());
    // The output name is made from the current time and can't be known in advance, so the message
    // is split into folder and file name. The file name is then used to check that no success line
    // was logged for it.
    static const QRegularExpression line("^Pixoran was ended after running longer than 300 ms on (.+/)(\\d+\\.tiff)$");
    const QRegularExpressionMatch m = line.match(severe->message);
    ASSERT_TRUE(m.hasMatch()) << severe->message.toStdString();
    EXPECT_EQ(m.captured(1), folder + "/");
    EXPECT_TRUE(logged(LogLevel::Shout, "Something went wrong during Pixoran - Process timed out after 300 ms"));
    EXPECT_EQ(count("Pixoran finished processing to " + m.captured(2)), 0);
}

// ---- Container tool ------------------------------------------------------

TEST_F(ImageFormatterTest, XjvtoolMissing)
{
    // With no tool file in the work folder the job ends before any start, so the runner must have
    // recorded nothing.
    const auto result = waitFor(ImageFormatter().callXjvToolDecrypt(work.filePath("data/xjvtool/a.xjv"), "jpg"));
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_TRUE(logged(LogLevel::Shout, "XjvTool is not installed!"));
}

TEST_F(ImageFormatterTest, XjvtoolCommandLineOutputAndResult)
{
    installFile("assets/utilities/xjvtool/Xjvtool");
    const QString copy = work.filePath("data/xjvtool/a.xjv");
    // The sample output covers surrounding spaces, a blank line and a performance notice. Lines
    // are trimmed and blank ones dropped, but for this tool the notice is kept, unlike in Tarvex's
    // output.
    runner->handler = [](const Call&) {
        return exited(0, "Decrypting /w/a.xjv\n  Finished decrypting: a.jpg  \n\nSlow. This will impact performance.\n",
                      "warn one\n");
    };
    const auto result = waitFor(ImageFormatter().callXjvToolDecrypt(copy, "jpg"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, work.filePath("data/xjvtool/a.jpg"));

    ASSERT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(runner->calls[0].program, xjvtool(work));
    EXPECT_EQ(runner->calls[0].arguments, (QStringList{"decrypt", copy, "jpg"}));
    EXPECT_EQ(runner->calls[0].limit, std::chrono::milliseconds(60000));

    // Comparing the full list also fixes the order: standard output first, then errors, then the
    // closing line. Any extra record from this logger makes the test fail.
    const std::vector<Logged> expected = {
        {LogLevel::Info, "XJV | Decrypting /w/a.xjv"},
        {LogLevel::Info, "XJV | Finished decrypting: a.jpg"},
        {LogLevel::Info, "XJV | Slow. This will impact performance."},
        {LogLevel::Shout, "XJV ERR | warn one"},
        {LogLevel::Info, "XjvTool finished processing " + copy},
    };
    EXPECT_EQ(logs, expected);
}

TEST_F(ImageFormatterTest, XjvtoolNonZeroExit)
{
    installFile("assets/utilities/xjvtool/Xjvtool");
    runner->handler = [](const Call&) { return exited(3); };
    EXPECT_FALSE(waitFor(ImageFormatter().callXjvToolDecrypt(work.filePath("a.xjv"), "jpg")).has_value());
    EXPECT_TRUE(logged(LogLevel::Shout, "XjvTool error! Exit code: 3"));
    EXPECT_EQ(count("XjvTool finished processing " + work.filePath("a.xjv")), 0);
}

TEST_F(ImageFormatterTest, XjvtoolThatCannotStart)
{
    installFile("assets/utilities/xjvtool/Xjvtool");
    // A failed start is reported in the result and not by an exception. The formatter logs its
    // error text and returns an empty value.
    runner->handler = [](const Call&) {
        ProcessResult r;
        r.failedToStart = true;
        r.errorString = "Permission denied";
        return r;
    };
    EXPECT_FALSE(waitFor(ImageFormatter().callXjvToolDecrypt(work.filePath("a.xjv"), "jpg")).has_value());
    EXPECT_TRUE(logged(LogLevel::Shout, "Something went wrong during XjvTool decryption - Permission denied"));
}

TEST_F(ImageFormatterTest, XjvtoolOverTheTimeLimitWithTheRealRunner)
{
    ProcessRunner::setInstance(nullptr);
    const QString tool = work.write("assets/utilities/xjvtool/Xjvtool", "#!/bin/sh\necho started\nexec sleep 30\n");
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    // 200 ms and 100 ms per MiB: the 1 MiB container gets 300 ms.
    ImageFormatter::setTimeLimits({200ms, 100ms, 30min});
    const QString copy = work.write("a.xjv", QByteArray(1024 * 1024, 'x'));
    const auto result = waitFor(ImageFormatter().callXjvToolDecrypt(copy, "jpg"), 15000);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(logged(LogLevel::Info, "XJV | started"));
    // This message spells the tool "Xjvtool" while the others use "XjvTool", and the comparison is
    // exact, so both spellings matter.
    EXPECT_TRUE(logged(LogLevel::Severe, "Xjvtool was ended after running longer than 300 ms on " + copy));
    EXPECT_TRUE(logged(LogLevel::Shout, "Something went wrong during XjvTool decryption - Process timed out after 300 ms"));
    EXPECT_EQ(count("XjvTool finished processing " + copy), 0);
}

// The returned future must not rely on the formatter that created it, since callers may use a
// temporary one, as most tests here do.
TEST_F(ImageFormatterTest, JobOutlivesItsFormatter)
{
    ProcessRunner::setInstance(nullptr);
    // The script prints its first and third arguments, so the log line "decrypt png" proves that
    // the operation and the extension arrived in those positions.
    const QString tool = work.write("assets/utilities/xjvtool/Xjvtool", "#!/bin/sh\necho \"$1 $3\"\n");
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    QFuture<std::optional<QString>> future;
    {
        // The formatter is destroyed before the event loop turns again, so the result is handled
        // after it has gone.
        ImageFormatter formatter;
        future = formatter.callXjvToolDecrypt(work.filePath("b.xjv"), "png");
    }
    const auto result = waitFor(future, 15000);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, work.filePath("b.png"));
    EXPECT_TRUE(logged(LogLevel::Info, "XJV | decrypt png"));
}

// ---- Java runtime ----------------------------------------------------------

TEST_F(ImageFormatterTest, WithoutBundledRuntimeTheSystemJavaIsUsedAndWarnedEveryCall)
{
    installFile("assets/utilities/tarvex/Tarvex.jar");
    const QString dcm = work.write("in/x.dcm", "d");
    // Tarvex's success depends on a preview file being on disk, so the handler creates one as the
    // real program would.
    runner->handler = [&](const Call&) {
        work.write("in/x.jpg", "j");
        return exited(0);
    };
    // A new formatter is used for each round, so two warnings are expected. The warning must also
    // be the first record, ahead of any output from the run.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(waitFor(ImageFormatter().callTarvex(dcm)).has_value());
    EXPECT_EQ(runner->programs(), (QStringList{"java", "java"}));
    EXPECT_EQ(count("Bundled JRE not found at " + jre(work) + kFallback), 2);
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.front().level, LogLevel::Warning);
}

// With a bundled runtime the first job starts chmod before java. PATH holds no xattr here, so the
// list of starts is the same on every platform.
TEST_F(ImageFormatterTest, BundledRuntimeIsMadeExecutableThenUsed)
{
    pathWithout();
    installFile("assets/utilities/runtime/bin/java");
    installFile("assets/utilities/tarvex/Tarvex.jar");
    const QString dcm = work.write("x.dcm", "d");
    // The preview appears only when the bundled java is started, so a run through another program
    // could not pass as success.
    runner->handler = [&](const Call& c) {
        if (c.program == jre(work))
            work.write("x.jpg", "j");
        return exited(0);
    };
    ImageFormatter formatter;
    EXPECT_TRUE(waitFor(formatter.callTarvex(dcm)).has_value());
    ASSERT_EQ(runner->calls.size(), 2u);
    EXPECT_EQ(runner->calls[0].program, "chmod");
    EXPECT_EQ(runner->calls[0].arguments, (QStringList{"+x", jre(work)}));
    EXPECT_EQ(runner->calls[1].program, jre(work));
    EXPECT_EQ(count("Bundled JRE not found at " + jre(work) + kFallback), 0);

    // Prepared once per formatter.
    EXPECT_TRUE(waitFor(formatter.callTarvex(dcm)).has_value());
    // The second job on the same formatter adds a java start but no further chmod, so the prepared
    // state is kept in the formatter between calls.
    EXPECT_EQ(runner->programs(), (QStringList{"chmod", jre(work), jre(work)}));
}

// The order is chmod, xattr, java. The fake xattr just has to be found on PATH as an executable;
// its start goes to the fake runner, so the script itself is not run.
TEST_F(ImageFormatterTest, XattrRunsWhereTheSystemHasIt)
{
    const QString bin = work.filePath("fakebin");
    const QString xattr = work.write("fakebin/xattr", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(xattr, QFile::permissions(xattr) | QFileDevice::ExeOwner);
    qputenv("PATH", bin.toUtf8());
    installFile("assets/utilities/runtime/bin/java");
    installFile("assets/utilities/pixoran/Pixoran.jar");
    // Chmod exits with 1 and the job still goes on to succeed: a non-zero code from this
    // preparation step is tolerated, whereas a failure to start is not.
    runner->handler = [](const Call& c) { return c.program == "chmod" ? exited(1, {}, "ignored") : exited(0); };
    EXPECT_TRUE(waitFor(ImageFormatter().callPixoran(work.filePath("pages"))).has_value());
    ASSERT_EQ(runner->calls.size(), 3u);
    EXPECT_EQ(runner->calls[0].program, "chmod");
    EXPECT_EQ(runner->calls[1].program, "xattr");
    EXPECT_EQ(runner->calls[1].arguments, (QStringList{"-c", jre(work)}));
    EXPECT_EQ(runner->calls[2].program, jre(work));
}

// When the preparation step can't start, the future carries a ProcessStartError. This differs from
// Tarvex or the container tool failing to start, which gives an empty result and a log record.
TEST_F(ImageFormatterTest, ChmodThatCannotStartFailsTheJob)
{
    pathWithout();
    installFile("assets/utilities/runtime/bin/java");
    installFile("assets/utilities/tarvex/Tarvex.jar");
    runner->handler = [](const Call& c) {
        ProcessResult r = exited(0);
        if (c.program == "chmod") {
            r.failedToStart = true;
            r.errorString = "No such file or directory";
        }
        return r;
    };
    // settle() is used because waitFor() would throw here, outside the check. waitForFinished()
    // then rethrows the stored exception, and the single recorded start shows that java was not
    // tried afterwards.
    QFuture<std::optional<QString>> future = settle(ImageFormatter().callTarvex(work.write("x.dcm", "d")));
    EXPECT_THROW(future.waitForFinished(), ProcessStartError);
    EXPECT_EQ(runner->programs(), QStringList{"chmod"});

    // No Pixoran jar is installed in this test, so a throw instead of an empty result also shows
    // that the runtime is prepared before the jar is looked for.
    QFuture<std::optional<QString>> merge = settle(ImageFormatter().callPixoran(work.path()));
    EXPECT_THROW(merge.waitForFinished(), ProcessStartError);
}

// ---- Tarvex --------------------------------------------------------------

TEST_F(ImageFormatterTest, TarvexJarMissing)
{
    EXPECT_FALSE(waitFor(ImageFormatter().callTarvex(work.write("x.dcm", "d"))).has_value());
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_TRUE(logged(LogLevel::Shout, "Tarvex jar is not installed at " + tarvexJar(work) + "!"));
}

TEST_F(ImageFormatterTest, TarvexCommandLine)
{
    installFile("assets/utilities/tarvex/Tarvex.jar");
    const QString dcm = work.write("in/x.dcm", "d");
    runner->handler = [&](const Call&) {
        work.write("in/x.jpg", "j");
        return exited(0);
    };
    const auto result = waitFor(ImageFormatter().callTarvex(dcm));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, work.filePath("in/x.jpg"));
    ASSERT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(runner->calls[0].arguments,
              (QStringList{"-Djava.awt.headless=true", "-jar", tarvexJar(work), dcm, "-t"}));
    // 60 s and 2 s per MiB, pro rata: the one-byte file gets one millisecond more.
    EXPECT_EQ(runner->calls[0].limit, std::chrono::milliseconds(60001));
    EXPECT_TRUE(logged(LogLevel::Info, "Tarvex finished processing " + dcm));
}

// Exit codes in the order of the starts, the number of starts expected, and whether the retry
// message should appear.
struct TarvexExitCase {
    std::vector<int> codes;
    int expectedRuns;
    bool retried;
};

class TarvexExitCodes : public ImageFormatterTest, public ::testing::WithParamInterface<TarvexExitCase> {};

TEST_P(TarvexExitCodes, RetryOnlyOnceAndOnlyForCodeOne)
{
    installFile("assets/utilities/tarvex/Tarvex.jar");
    const QString dcm = work.write("x.dcm", "d");
    const std::vector<int> codes = GetParam().codes;
    runner->handler = [&](const Call&) {
        // The current start is already in calls, so size() - 1 is its index; further starts would
        // repeat the last code. With {1, 0} the first start takes index 0 and exits with 1, and
        // the retry takes index 1, exits with 0 and writes the gif.
        const int code = codes.at(std::min(runner->calls.size() - 1, codes.size() - 1));
        if (code == 0)
            work.write("x.gif", "g");
        return exited(code);
    };
    const auto result = waitFor(ImageFormatter().callTarvex(dcm));
    EXPECT_EQ(static_cast<int>(runner->calls.size()), GetParam().expectedRuns);
    EXPECT_EQ(count("Retrying tarvex..."), GetParam().retried ? 1 : 0);
    // The code of the last expected start decides the outcome: {1, 0} succeeds after its retry,
    // while {1, 2} fails because the second run's code is not 1 and there is no third try anyway.
    const bool succeeds = codes.at(static_cast<size_t>(GetParam().expectedRuns) - 1) == 0;
    EXPECT_EQ(result.has_value(), succeeds);
    if (succeeds) {
        EXPECT_EQ(*result, work.filePath("x.gif"));
    }
    for (int i = 0; i < GetParam().expectedRuns; ++i) {
        const int code = codes.at(static_cast<size_t>(i));
        if (code != 0) {
            // At least one match is asked for rather than exactly one, because {1, 1} logs the
            // same error twice.
            EXPECT_GE(count("Tarvex error! Exit code: " + QString::number(code)), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TarvexExitCodes,
                         ::testing::Values(TarvexExitCase{{1, 1}, 2, true}, TarvexExitCase{{2}, 1, false},
                                           TarvexExitCase{{1, 0}, 2, true}, TarvexExitCase{{1, 2}, 2, true},
                                           TarvexExitCase{{0}, 1, false}));

// Passing true marks the call as being the retry already, which is what stops a program that keeps
// exiting with 1 from being started over and over.
TEST_F(ImageFormatterTest, TarvexExplicitRetryDoesNotRetryAgain)
{
    installFile("assets/utilities/tarvex/Tarvex.jar");
    runner->handler = [](const Call&) { return exited(1); };
    EXPECT_FALSE(waitFor(ImageFormatter().callTarvex(work.write("x.dcm", "d"), true)).has_value());
    EXPECT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(count("Retrying tarvex..."), 0);
}

// Exit code 0 alone is not enough for Tarvex. With neither x.jpg nor x.gif on disk the job ends
// empty and logs both the missing file and the general failure.
TEST_F(ImageFormatterTest, TarvexWithoutPreviewFile)
{
    installFile("assets/utilities/tarvex/Tarvex.jar");
    EXPECT_FALSE(waitFor(ImageFormatter().callTarvex(work.write("x.dcm", "d"))).has_value());
    EXPECT_TRUE(logged(LogLevel::Shout, "Could not determine the file after creation. There is no jpg or gif!"));
    EXPECT_TRUE(logged(LogLevel::Shout, "Something went wrong during Tarvex - Determination"));
}

// Both previews exist before the run, so the choice is made by a fixed order of lookup and not by
// which file is newer.
TEST_F(ImageFormatterTest, TarvexPrefersJpgOverGif)
{
    installFile("assets/utilities/tarvex/Tarvex.jar");
    const QString dcm = work.write("x.dcm", "d");
    work.write("x.gif", "g");
    work.write("x.jpg", "j");
    const auto result = waitFor(ImageFormatter().callTarvex(dcm));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, work.filePath("x.jpg"));
}

TEST_F(ImageFormatterTest, TarvexPreviewInAFolderNamedLikeADicomFile)
{
    installFile("assets/utilities/tarvex/Tarvex.jar");
    const QString dcm = work.write("a.dcm/x.dcm", "d");
    work.write("a.dcm/x.jpg", "j");
    const auto result = waitFor(ImageFormatter().callTarvex(dcm));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, work.filePath("a.dcm/x.jpg"));
}

// For Tarvex the performance notices are dropped from both streams, and other error lines are
// trimmed and logged as Shout. The loop checks the ending of each record, so a notice can't slip
// through under another prefix.
TEST_F(ImageFormatterTest, TarvexOutputFilter)
{
    installFile("assets/utilities/tarvex/Tarvex.jar");
    const QString dcm = work.write("x.dcm", "d");
    work.write("x.jpg", "j");
    runner->handler = [](const Call&) {
        return exited(0, "Reading\nGPU off. This will impact performance.\n",
                      " bad thing \nsoftware rendering. This will impact performance.\n");
    };
    EXPECT_TRUE(waitFor(ImageFormatter().callTarvex(dcm)).has_value());
    EXPECT_TRUE(logged(LogLevel::Info, "TVX | Reading"));
    EXPECT_TRUE(logged(LogLevel::Shout, "TVX ERR | bad thing"));
    for (const Logged& l : logs)
        EXPECT_FALSE(l.message.endsWith("This will impact performance.")) << l.message.toStdString();
}

TEST_F(ImageFormatterTest, TarvexThatCannotStart)
{
    installFile("assets/utilities/tarvex/Tarvex.jar");
    runner->handler = [](const Call&) {
        ProcessResult r;
        r.failedToStart = true;
        r.errorString = "java: not found";
        return r;
    };
    // Only one start is recorded, so a failed start doesn't earn the retry that exit code 1 does.
    EXPECT_FALSE(waitFor(ImageFormatter().callTarvex(work.write("x.dcm", "d"))).has_value());
    EXPECT_TRUE(logged(LogLevel::Shout, "Something went wrong during Tarvex - java: not found"));
    EXPECT_EQ(runner->calls.size(), 1u);
}

// ---- Pixoran -------------------------------------------------------------

TEST_F(ImageFormatterTest, PixoranJarMissing)
{
    EXPECT_FALSE(waitFor(ImageFormatter().callPixoran(work.path())).has_value());
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_TRUE(logged(LogLevel::Shout, "Pixoran jar is not installed at " + pixoranJar(work) + "!"));
}

// Pixoran filters differently from Tarvex: the performance notice is kept on standard output and
// dropped on the error stream, and error lines are logged as Warning, not Shout.
TEST_F(ImageFormatterTest, PixoranCommandLineNameAndLogs)
{
    installFile("assets/utilities/pixoran/Pixoran.jar");
    const QString folder = work.filePath("pages");
    runner->handler = [](const Call&) {
        return exited(0, "Merged 2. This will impact performance.\n",
                      "careful\nno GPU. This will impact performance.\n");
    };
    // Taken before the call, so the number in the name, a time in milliseconds, can't be smaller.
    // It may be larger when names already in use are skipped.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const auto name = waitFor(ImageFormatter().callPixoran(folder));
    ASSERT_TRUE(name.has_value());
    static const QRegularExpression shape("^(\\d+)\\.tiff$");
    const QRegularExpressionMatch m = shape.match(*name);
    ASSERT_TRUE(m.hasMatch()) << name->toStdString();
    EXPECT_GE(m.captured(1).toLongLong(), before);

    ASSERT_EQ(runner->calls.size(), 1u);
    EXPECT_EQ(runner->calls[0].program, "java");
    EXPECT_EQ(runner->calls[0].arguments,
              (QStringList{"-Djava.awt.headless=true", "-jar", pixoranJar(work), folder, *name}));
    EXPECT_TRUE(logged(LogLevel::Info, "Queuing Pixoran call"));
    EXPECT_TRUE(logged(LogLevel::Info, "PXO | Merged 2. This will impact performance."));
    EXPECT_TRUE(logged(LogLevel::Warning, "PXO ERR | careful"));
    EXPECT_EQ(count("PXO ERR | no GPU. This will impact performance."), 0);
    EXPECT_TRUE(logged(LogLevel::Info, "Pixoran finished processing to " + *name));
}

TEST_F(ImageFormatterTest, PixoranNonZeroExit)
{
    installFile("assets/utilities/pixoran/Pixoran.jar");
    runner->handler = [](const Call&) { return exited(5); };
    EXPECT_FALSE(waitFor(ImageFormatter().callPixoran(work.path())).has_value());
    EXPECT_TRUE(logged(LogLevel::Shout, "Pixoran error! Exit code: 5"));
}

TEST_F(ImageFormatterTest, PixoranNamesNeverRepeat)
{
    installFile("assets/utilities/pixoran/Pixoran.jar");
    const QString folder = work.filePath("pages");
    // A file already holding the current millisecond's name is not overwritten.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Occupies the next 50 milliseconds' names, so that the calls meet existing files even if the
    // clock moves on a little while they run.
    for (qint64 t = now; t < now + 50; ++t)
        work.write("pages/" + QString::number(t) + ".tiff", "old");
    QSet<QString> names;
    for (int i = 0; i < 5; ++i) {
        // The fake runner creates no output, so a check on disk alone can't keep quick calls
        // apart. If now is 1000, files block 1000 to 1049 and two calls within that span would
        // both arrive at 1050. Each call also uses a new formatter, so names given out have to be
        // remembered beyond a single object.
        const auto name = waitFor(ImageFormatter().callPixoran(folder));
        ASSERT_TRUE(name.has_value());
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + *name)) << name->toStdString();
        names.insert(*name);
    }
    EXPECT_EQ(names.size(), 5);
}

// ---- With the real programs ------------------------------------------------

namespace {

// QFile::copy refuses to overwrite, so an old target is removed first. No execute permission is
// set here; the copy relies on taking over the permissions of the source.
bool copyExecutable(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The macro must expand to a string literal, because it is joined to "/" at compile time.
QString binFile(const char* name) { return QStringLiteral(PELVANE_BIN_DIR "/") + QString::fromLatin1(name); }

} // namespace

// Needs the built jar, a java on PATH and the img2dcm program; if one is absent the test fails and
// is not skipped. No runtime is installed in the work folder, so the system java is used.
TEST_F(ImageFormatterTest, RealTarvexMakesThePreviewOfADicomFile)
{
    ProcessRunner::setInstance(nullptr);
    ASSERT_TRUE(QFileInfo::exists(binFile("Tarvex.jar")));
    ASSERT_TRUE(copyExecutable(binFile("Tarvex.jar"), tarvexJar(work)));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 20));
    ASSERT_TRUE(picture.save(work.filePath("pic.jpg"), "JPEG"));
    QDir().mkpath(work.filePath("a.dcm"));
    const QString dcm = work.filePath("a.dcm/scan.dcm");
    // Wraps the JPEG in a DICOM file. QProcess::execute returns a negative value when the program
    // can't be started, so comparing with 0 catches that as well as an error exit.
    ASSERT_EQ(QProcess::execute("img2dcm", {work.filePath("pic.jpg"), dcm}), 0);

    const auto preview = waitFor(ImageFormatter().callTarvex(dcm));
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(*preview, work.filePath("a.dcm/scan.jpg"));
    // The format and size are read from the file's content, so a preview that merely has the right
    // name would not pass.
    QImageReader reader(*preview);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(40, 30));
}

TEST_F(ImageFormatterTest, RealXjvtoolDecryptsAContainer)
{
    ProcessRunner::setInstance(nullptr);
    ASSERT_TRUE(QFileInfo::exists(binFile("Xjvtool")));
    ASSERT_TRUE(copyExecutable(binFile("Xjvtool"), xjvtool(work)));
    // The key file is placed next to the tool before the first use, since both encrypting and
    // decrypting run from that folder.
    ASSERT_TRUE(QFile::copy(binFile("xjvtool.key"), work.filePath("assets/utilities/xjvtool/xjvtool.key")));
    const QByteArray content = "pixels of an image \x01\x02\x03";
    const QString source = work.write("data/xjvtool/photo.jpg", content);
    ASSERT_EQ(QProcess::execute(xjvtool(work), {"encrypt", source}), 0);
    const QString container = work.filePath("data/xjvtool/photo.xjv");
    ASSERT_TRUE(QFileInfo::exists(container));
    // Encrypting has to remove the source. Otherwise the old photo.jpg would still be there and
    // the content check below would pass even if decrypting wrote nothing.
    ASSERT_FALSE(QFileInfo::exists(source));

    const auto result = waitFor(ImageFormatter().callXjvToolDecrypt(container, "jpg"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, source);
    EXPECT_EQ(work.read("data/xjvtool/photo.jpg"), content);
    EXPECT_TRUE(logged(LogLevel::Info, "XJV | Decrypting " + container));
    EXPECT_TRUE(logged(LogLevel::Info, "XJV | Finished decrypting: photo.jpg"));
}
