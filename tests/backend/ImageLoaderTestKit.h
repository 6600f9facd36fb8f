/*
 * Lets a test drive the asynchronous ImageLoader from one thread. LoaderTest holds the loader, its
 * working directory and the captured log; load passes a path to the loader, and await runs the Qt
 * event loop until the future ends. ScriptedRunner, once set as the ProcessRunner instance,
 * records each program start and either lets a handler answer it or passes it to the real runner.
 * The install helpers copy below the current directory, so they belong after the fixture has been
 * built.
 */
#pragma once

// Shared helpers of the image loader's tests: a fresh loader per test, the
// tools copied into the test's working directory, log capture, waiting.

#include "backend/ImageLoader.h"
#include "backend/util/Logger.h"
#include "platform/ProcessRunner.h"
#include "support/TempWorkDir.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPromise>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Lets tests create loaders of their own and fill the cache directly, with no server or file
// behind the entries.
struct ImageLoaderTestAccess {
    static std::unique_ptr<ImageLoader> make() { return std::unique_ptr<ImageLoader>(new ImageLoader()); }
    static void store(ImageLoader& loader, const GraphQLNumber& id, const XJVContainer& container)
    {
        loader._store(id, container);
    }
};

namespace loaderkit {

inline QString binDir()
{
    // The build has to define PELVANE_BIN_DIR as a string literal, since QStringLiteral cannot
    // take a runtime string.
    return QStringLiteral(PELVANE_BIN_DIR);
}

inline bool haveXjvtool()
{
    // The tool counts as present only together with its key.
    return QFileInfo(binDir() + QStringLiteral("/Xjvtool")).isExecutable()
        && QFileInfo::exists(binDir() + QStringLiteral("/xjvtool.key"));
}

inline bool haveTarvex()
{
    return QFileInfo::exists(binDir() + QStringLiteral("/Tarvex.jar"));
}

inline void copyInto(const QString& from, const QString& to)
{
    // QFile::copy neither creates folders nor overwrites, so the folder is made and an old target
    // removed first.
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
}

// Copies the container tool with its key where the client looks for it.
inline void installXjvtool()
{
    copyInto(binDir() + QStringLiteral("/Xjvtool"), QDir::current().filePath(QStringLiteral("assets/utilities/xjvtool/Xjvtool")));
    copyInto(binDir() + QStringLiteral("/xjvtool.key"),
             QDir::current().filePath(QStringLiteral("assets/utilities/xjvtool/xjvtool.key")));
}

inline void installTarvex()
{
    copyInto(binDir() + QStringLiteral("/Tarvex.jar"),
             QDir::current().filePath(QStringLiteral("assets/utilities/tarvex/Tarvex.jar")));
}

// Pumps events in slices of at most 5 ms instead of blocking, so that steps queued on this thread
// can run. Running out of time is recorded as a failure and the unfinished future is handed back.
template <typename T>
QFuture<T> settle(QFuture<T> future, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(future.isFinished());
    return future;
}

// For a load that failed, result() throws the stored exception into the test.
template <typename T>
T await(QFuture<T> future, int ms = 60000)
{
    return settle(future, ms).result();
}

// Gives up silently at the limit, so callers check the condition again themselves.
inline void spinUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline QByteArray placeholderPicture()
{
    QFile f(binDir() + QStringLiteral("/assets/images/image_not_found.jpg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same seed gives the same bytes, so tests can compare with a second call. Seed 10 gives hue
// 370 % 360 = 10 and a black pixel at x = 10 in the top row.
inline QByteArray pngPicture(int seed, int size = 24)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 37) % 360, 200, 200));
    image.setPixelColor(seed % size, 0, Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A file that cannot be opened and an empty one both give an empty array.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Packs `plain` into "<folder>/<stem>.xjv" with the built container tool
// (renaming the result) and returns the container's path.
inline QString makeContainer(const QString& plain, const QString& containerPath)
{
    QTemporaryDir dir;
    // The tool puts its result beside its input, so it works on a copy in a temporary folder and
    // leaves nothing next to the plain file.
    const QString source = dir.filePath(QFileInfo(plain).fileName());
    QFile::copy(plain, source);
    QProcess tool;
    tool.start(binDir() + QStringLiteral("/Xjvtool"), {QStringLiteral("encrypt"), source});
    tool.waitForFinished(30000);
    const QString stem = QFileInfo(source).completeBaseName();
    const QString packed = dir.filePath(stem + QStringLiteral(".xjv"));
    EXPECT_TRUE(QFileInfo::exists(packed)) << tool.readAllStandardOutput().toStdString();
    QDir().mkpath(QFileInfo(containerPath).absolutePath());
    QFile::remove(containerPath);
    EXPECT_TRUE(QFile::copy(packed, containerPath));
    return containerPath;
}

// Every file left below a folder (recursively).
inline QStringList filesBelow(const QString& folder)
{
    // A folder that does not exist gives an empty list too.
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// Records of the root logger while it lives.
struct LogCapture {
    LogCapture()
    {
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) { records.push_back(r); });
    }
    // The subscriber holds a pointer to this object, so it has to be removed before the object
    // goes.
    ~LogCapture() { Logger::setRootSubscriber({}); }
    bool has(LogLevel level, const QString& text) const
    {
        for (const LogRecord& r : records)
            if (r.level == level && r.message == text)
                return true;
        return false;
    }
    // For messages whose end varies, such as a work folder's name or an error text.
    bool hasStart(LogLevel level, const QString& start) const
    {
        for (const LogRecord& r : records)
            if (r.level == level && r.message.startsWith(start))
                return true;
        return false;
    }
    std::vector<LogRecord> records;
};

// A process runner that hands every start to a handler, which may answer at
// once or keep the promise for later. Programs other than the ones handled
// are passed to the real runner.
struct ScriptedRunner : ProcessRunner {
    // QPromise can only be moved. Behind a shared pointer, a copied Start still answers the same
    // future.
    struct Start {
        QString program;
        QStringList arguments;
        std::shared_ptr<QPromise<ProcessResult>> promise;
    };
    using Handler = std::function<bool(Start&)>; // true: handled

    QFuture<ProcessResult> run(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                               std::optional<std::chrono::milliseconds> limit) override
    {
        Start start{program, arguments, std::make_shared<QPromise<ProcessResult>>()};
        start.promise->start();
        QFuture<ProcessResult> future = start.promise->future();
        // Stored before the handler runs, so the handler works on the kept entry. That reference
        // holds only until the next start makes the vector grow. A start the handler declines
        // stays in the list, but its future comes from the real runner.
        starts.push_back(start);
        if (handler && handler(starts.back()))
            return future;
        return real.run(program, arguments, workingDirectory, limit);
    }

    static void answer(Start& start, int exitCode)
    {
        ProcessResult r;
        r.exitCode = exitCode;
        // The result goes in before finish(), because a finished promise takes no more results.
        start.promise->addResult(r);
        start.promise->finish();
    }

    int countOf(const QString& programEnd) const
    {
        int n = 0;
        for (const Start& s : starts)
            n += s.program.endsWith(programEnd) ? 1 : 0;
        return n;
    }

    Handler handler;
    std::vector<Start> starts;
    QProcessRunner real;
};

inline bool isXjvtool(const QString& program)
{
    return program.endsWith(QStringLiteral("/Xjvtool"));
}

// A fresh loader, a working directory of its own and the log.
class LoaderTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_FALSE(placeholder.isEmpty()) << "the packaged placeholder picture is missing";
        loader = ImageLoaderTestAccess::make();
    }
    void TearDown() override
    {
        // Let every queued step end before the loader goes.
        spinUntil([this] { return !loader->processor().isProcessing(); });
        // The loader goes before the scripted runner is taken out, so no step of it meets a
        // changed runner.
        loader.reset();
        ProcessRunner::setInstance(nullptr);
    }

    std::shared_ptr<ScriptedRunner> scriptedRunner()
    {
        auto runner = std::make_shared<ScriptedRunner>();
        ProcessRunner::setInstance(runner);
        return runner;
    }

    XJVContainer load(const QString& path, const QString& extension, qint64 timestamp = 1234,
                      CancellationToken token = {})
    {
        return await(loader->getXJVContainer(path, extension, timestamp, token));
    }

    // The extension is "jpg" whatever the caller asked for, because the bytes are those of the
    // packaged picture.
    void expectPlaceholder(const XJVContainer& c, const QString& name, qint64 timestamp) const
    {
        EXPECT_TRUE(c.isPlaceholder());
        EXPECT_EQ(c.name(), name);
        EXPECT_EQ(c.extension(), QStringLiteral("jpg"));
        EXPECT_EQ(c.bytes(), placeholder);
        EXPECT_FALSE(c.hasPreview());
        EXPECT_EQ(c.timestamp(), timestamp);
    }

    QString workFolder() const { return work.filePath(QStringLiteral("data/xjvtool")); }

    // The order of these members matters: they are destroyed backwards, so the loader goes before
    // the log and the working directory.
    TempWorkDir work;
    LogCapture log;
    QByteArray placeholder = placeholderPicture();
    std::unique_ptr<ImageLoader> loader;
};

} // namespace loaderkit
