/*
 * Runs the complete application start inside a throwaway folder and checks what it leaves behind:
 * the return value, the message handed to the error reporter, the text on standard error and the
 * files on disk. The fixture points the path layer into that folder and resets the process-wide
 * singletons around each test, since they outlive it. A failure test first sets up its obstacle,
 * then begins capturing standard error, runs the start and reads the captured text. The message
 * for the user and the technical detail are checked apart from each other.
 */
#include "AppStartup.h"
#include "Fennorix.h"
#include "backend/util/LogAppender.h"
#include "helpers/Config.h"
#include "platform/PluginRegistry.h"
#include "platform/StandardPaths.h"
#include "platform/WindowManager.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QTemporaryFile>

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {
// Answers both folders from one root, so whatever a start writes there stays inside the test's own
// folder. It only builds path strings; neither folder is created here.
class FixedPaths : public StandardPaths {
public:
    explicit FixedPaths(QString dir) : _dir(std::move(dir)) {}
    QString applicationSupportDirectory() const override { return _dir; }
    QString temporaryDirectory() const override { return _dir + QStringLiteral("/tmp"); }

private:
    QString _dir;
};

// Collects what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        // A QTemporaryFile has no descriptor until it is opened, and dup2 below needs one.
        _file.open();
        // Text buffered earlier still belongs to the old target. Without this flush it would end
        // up in the capture file.
        std::fflush(stderr);
        // Keeps the old target reachable through a second descriptor, because dup2 then points
        // descriptor 2 at the file. Redirecting the descriptor also catches writers that go round
        // stdio.
        _saved = ::dup(2);
        ::dup2(_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        // Asking for the text ends the capture; later output goes to the real standard error
        // again. A second call returns the same text.
        restore();
        // The redirected descriptor shares its file position with _file, so the writes left it at
        // the end. Reading without the seek would miss them.
        _file.seek(0);
        return QString::fromUtf8(_file.readAll());
    }

private:
    void restore()
    {
        // Both text() and the destructor come through here. A negative value means there is
        // nothing to put back, so the second call does nothing.
        if (_saved < 0)
            return;
        // Must run before the switch back, so that text still in the buffer lands in the capture
        // file.
        std::fflush(stderr);
        ::dup2(_saved, 2);
        ::close(_saved);
        _saved = -1;
    }
    // Destroyed only after the destructor's body has run, so descriptor 2 is back on its old
    // target before this file closes.
    QTemporaryFile _file;
    int _saved = -1;
};

// A window control whose first step fails, as a broken platform layer would.
class FailingWindowManager : public WindowManager {
public:
    void ensureInitialized() override { throw std::runtime_error("window layer unavailable"); }
    void setBackgroundColor(const QColor&) override {}
    void setAsFrameless() override {}
    void setTitleBarStyle(const QString&, bool) override {}
    void setMinimumSize(const QSize&) override {}
    void setBounds(const QRect&) override {}
    QRect getBounds() const override { return {}; }
    void show(bool) override {}
    bool isMinimized() const override { return false; }
    void restore() override {}
    void maximize() override {}
    void unmaximize() override {}
    bool isMaximized() const override { return false; }
    void minimize() override {}
    void close() override {}
    QWidget* window() const override { return nullptr; }
};

// No English word of a failure's detail reaches the user's dialog.
void expectGermanOnly(const QString& message)
{
    // A substring search that ignores case, so "failed" also finds "Start-up Failed". A file path
    // inside the message is searched as well.
    for (const char* english : {"Box file", "Unsupported", "Could not", "cannot", "failed", "error"})
        EXPECT_FALSE(message.contains(QString::fromLatin1(english), Qt::CaseInsensitive))
            << english << " in " << message.toStdString();
}

// GoogleTest builds a new fixture object for each test, so the folder, registry and messages start
// empty. The singletons do not, which is why SetUp and TearDown reset them.
class AppStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoxStore::instance().closeAll();
        Config::instance().resetToDefaults();
        LogAppender::instance().reset();
        // Has to be registered before run, or the start would not find the test's folder.
        registry.registrarFor(QStringLiteral("StandardPathsPlugin"))
            ->registerLayer(std::make_shared<FixedPaths>(work.filePath(QStringLiteral("support"))));
        // Keeps the second argument only. The lambda holds a pointer to the fixture, so it must
        // not be called once the test object is gone.
        reporter = [this](const QString&, const QString& message) { messages << message; };
    }
    void TearDown() override
    {
        BoxStore::instance().closeAll();
        Logger::setRootSubscriber({});
        LogAppender::instance().reset();
        // parse adds to the arguments already held, so those of one test would otherwise still be
        // there in the next.
        Fennorix::instance() = Fennorix();
    }

    TempWorkDir work;
    QMainWindow window;
    // Takes the address of window, which is therefore declared, and so constructed, before it.
    PluginRegistry registry{&window};
    QStringList messages;
    AppStartup::ErrorReporter reporter;
};
} // namespace

TEST_F(AppStartupTest, StoresTheFirstPositionalArgumentOrNull)
{
    AppStartup startup(&window, &registry, reporter);
    // "--mode" takes "x" as its value, so "network" is the first positional argument although it
    // comes third.
    ASSERT_TRUE(startup.run({QStringLiteral("--mode"), QStringLiteral("x"), QStringLiteral("network")}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(BoxStore::application()->get(QStringLiteral("openArgument")).toString(), QStringLiteral("network"));
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("support/assets/config.properties"))));
    BoxStore::instance().closeAll();

    // Together with closing the boxes this imitates a new process on the same folder, where the
    // first start stored "network". The second start has to replace that with null.
    Fennorix::instance() = Fennorix();
    AppStartup again(&window, &registry, reporter);
    ASSERT_TRUE(again.run({}));
    Box* application = BoxStore::application();
    // Checked apart from the value, to show that a null was stored rather than nothing written.
    EXPECT_TRUE(application->containsKey(QStringLiteral("openArgument")));
    EXPECT_TRUE(application->get(QStringLiteral("openArgument")).isNull());
}

TEST_F(AppStartupTest, ConfigurationThatCannotBeCreatedEndsTheStartWithAMessage)
{
    // A plain file named "assets" blocks the folder of that name, so config.properties cannot be
    // created below it.
    work.write(QStringLiteral("support/assets"), "a file where the folder belongs");
    AppStartup startup(&window, &registry, reporter);
    StderrCapture err;
    EXPECT_FALSE(startup.run({}));
    EXPECT_TRUE(err.text().contains(QStringLiteral("Could not create config File!")));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Die Konfigurationsdatei konnte nicht angelegt werden.")}));
}

TEST_F(AppStartupTest, ConfigurationThatCannotBeReadEndsTheStartAndStays)
{
    // Something that exists at the file's place but cannot be read as a file.
    const QString path = work.filePath(QStringLiteral("support/assets/config.properties"));
    ASSERT_TRUE(QDir().mkpath(path));
    AppStartup startup(&window, &registry, reporter);
    StderrCapture err;
    EXPECT_FALSE(startup.run({}));
    EXPECT_TRUE(err.text().contains(QStringLiteral("Start-up failed: Could not read config File!")));
    EXPECT_EQ(messages, (QStringList{QString::fromUtf8("Die Konfigurationsdatei konnte nicht gelesen werden.")}));
    // It was not replaced by a file of defaults, and logging never started.
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_FALSE(LogAppender::instance().started());
}

TEST_F(AppStartupTest, UnreadableBoxNamesItsFile)
{
    // A frame with a valid checksum but a key kind that does not exist.
    QByteArray frame("\x09\x00\x00\x00\x07", 5);
    // zlib's CRC-32 over the five bytes above, appended lowest byte first. The frame then has nine
    // bytes, the same as the value of its first byte.
    const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(frame.constData()), uInt(frame.size()));
    for (int i = 0; i < 4; ++i)
        frame.append(char((crc >> (8 * i)) & 0xFF));
    work.write(QStringLiteral("support/data/temp/application.hive"), frame);
    AppStartup startup(&window, &registry, reporter);
    StderrCapture err;
    EXPECT_FALSE(startup.run({}));
    const QString file = work.filePath(QStringLiteral("support/data/temp/application.hive"));
    // The user reads German and the file's name; the English detail goes to
    // standard error.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), QString::fromUtf8("Die lokalen Daten von Pelvane in der Datei „") + file
                                    + QString::fromUtf8("“ konnten nicht geöffnet werden."));
    expectGermanOnly(messages.first());
    const QString detail = err.text();
    // Only the start of the line and the reason are compared, so wording between them may change.
    EXPECT_TRUE(detail.contains(QStringLiteral("Start-up failed: Box file ") + file)) << detail.toStdString();
    EXPECT_TRUE(detail.contains(QStringLiteral("Unsupported key type"))) << detail.toStdString();
    // Nothing was cut or written: the user's data stays for a later repair.
    EXPECT_EQ(work.read(QStringLiteral("support/data/temp/application.hive")), frame);
}

TEST_F(AppStartupTest, LockedBoxIsExplainedInGerman)
{
    // Another client holds the box. flock locks belong to the open file
    // description, so a second open of the lock file stands for it.
    const QString lock = work.filePath(QStringLiteral("support/data/temp/dashboard.lock"));
    // O_CREAT creates the file but not the folders above it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).absolutePath()));
    const int other = ::open(lock.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    AppStartup startup(&window, &registry, reporter);
    StderrCapture err;
    // Kept in a variable so that the descriptor, and with it the lock, is released before an
    // ASSERT can leave the test.
    const bool started = startup.run({});
    ::close(other);
    EXPECT_FALSE(started);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QString::fromUtf8("Pelvane läuft bereits")));
    expectGermanOnly(messages.first());
    EXPECT_TRUE(err.text().contains(QStringLiteral("is locked by another process")));
}

TEST_F(AppStartupTest, FailureAfterLoggingStartedReachesTheLogFile)
{
    // The layer must be in place before run. The log checked below shows that its exception comes
    // after logging has begun.
    registry.registrarFor(QStringLiteral("WindowManagerPlugin"))->registerLayer(std::make_shared<FailingWindowManager>());
    AppStartup startup(&window, &registry, reporter);
    StderrCapture err;
    EXPECT_FALSE(startup.run({}));
    EXPECT_TRUE(err.text().contains(QStringLiteral("Start-up failed: window layer unavailable")));
    // The exception's text is not part of the message; it appears only on standard error and in
    // the log.
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Pelvane konnte nicht gestartet werden.")}));
    // An ASSERT, because the path read next is of use only once the appender has started.
    ASSERT_TRUE(LogAppender::instance().started());
    // Read while the appender is still started, so both entries must reach the disk without it
    // being closed first.
    QFile log(LogAppender::instance().filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[STARTUP]: Starting Application"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[STARTUP]: window layer unavailable"))) << text.toStdString();
}
