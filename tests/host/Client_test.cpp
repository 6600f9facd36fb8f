// The real program, started and closed as a user would: on a private X
// display with a window manager, closed through the window manager.

#include "backend/util/LogAppender.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/DesktopSession.h"
#include "support/TempWorkDir.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {
// Runs the built client as a separate process on its own display and judges it from outside, by
// its window titles, exit code, error output and the files it leaves. The fixture points the
// client's home and data folders into a temporary directory, so both tests start without earlier
// data. What is only complete at the end, such as the log, is read after the process has finished.
const QString kClient = QStringLiteral(PELVANE_BIN_DIR "/pelvane_client");

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here also keeps the test body from running, so the bodies can rely on a display
        // and a filled environment.
        if (!desktop.start())
            GTEST_SKIP() << "Xvfb, openbox or wmctrl missing";
        env = desktop.environment();
        env.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("xdg")));
        // In a build with the address sanitizer, a leak report would turn the exit code non-zero
        // and fail the checks on it.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        appDir = work.filePath(QStringLiteral("xdg/Pelvane/Pelvane"));
    }

    std::unique_ptr<QProcess> startClient(const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(kClient, args);
        // A fatal assertion needs a function returning void, so a failed start is only recorded
        // here. If a test stops early, destroying the QProcess kills a client still running.
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    // A missing file reads the same as an empty one.
    QByteArray read(const QString& relative) const
    {
        QFile f(QDir(appDir).filePath(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TempWorkDir work;
    DesktopSession desktop;
    QProcessEnvironment env;
    QString appDir;
};
} // namespace

TEST_F(ClientTest, StartsShowsItsWindowAndClosesWithGeometryAndExitBanner)
{
    auto client = startClient({QStringLiteral("videograbber")});
    ASSERT_TRUE(desktop.waitForWindow(QStringLiteral("Pelvane"), 30000)) << client->readAllStandardError().constData();
    const QStringList config = QString::fromLatin1(read(QStringLiteral("assets/config.properties")))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(config.size(), 36);

    ASSERT_TRUE(desktop.closeWindow(QStringLiteral("Pelvane")));
    ASSERT_TRUE(client->waitForFinished(20000));
    EXPECT_EQ(client->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client->exitCode(), 0) << client->readAllStandardError().constData();

    const QString log = QString::fromUtf8(read(logFileName(QDate::currentDate())));
    EXPECT_TRUE(log.startsWith(logGreetingBanner()));
    EXPECT_TRUE(log.contains(QStringLiteral("[INFO] ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[STARTUP]: Starting Application")));
    EXPECT_TRUE(log.contains(QStringLiteral("[STARTUP]: waiting to show...")));
    EXPECT_TRUE(log.endsWith(logExitBanner()));

    BoxStore& store = BoxStore::instance();
    // The store is shared by the whole test process, so it is closed before being pointed at the
    // client's folder and again afterwards. This can only follow the client's end, because a
    // running client keeps its boxes locked.
    store.closeAll();
    store.setDirectory(QDir(appDir).filePath(QStringLiteral("data/temp")));
    store.registerDefaultAdapters();
    Box* application = store.openBox(QStringLiteral("application"));
    EXPECT_EQ(application->get(QStringLiteral("openArgument")).toString(), QStringLiteral("videograbber"));
    EXPECT_DOUBLE_EQ(application->get(QStringLiteral("window_px")).toDouble(), 1420.0);
    EXPECT_DOUBLE_EQ(application->get(QStringLiteral("window_py")).toDouble(), 720.0);
    EXPECT_TRUE(application->containsKey(QStringLiteral("window_dx")));
    for (const char* name : {"videograbber", "dashboard", "patient"})
        EXPECT_TRUE(QFile::exists(QDir(appDir).filePath(QStringLiteral("data/temp/%1.hive").arg(QLatin1String(name)))));
    store.closeAll();
}

TEST_F(ClientTest, SecondClientFindsTheBoxesLockedShowsWhyAndEnds)
{
    auto first = startClient({});
    ASSERT_TRUE(desktop.waitForWindow(QStringLiteral("Pelvane"), 30000));
    const QByteArray before = read(QStringLiteral("data/temp/application.hive"));

    // The argument differs from the first client's; since it is stored as openArgument in the
    // application box, a write by the second client would show in the compared bytes.
    auto second = startClient({QStringLiteral("dicom")});
    ASSERT_TRUE(desktop.waitForWindow(QStringLiteral("Pelvane kann nicht starten"), 30000));
    ASSERT_TRUE(desktop.closeWindow(QStringLiteral("Pelvane kann nicht starten")));
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardError().contains("locked"));
    // The second client wrote nothing into the first one's box.
    EXPECT_EQ(read(QStringLiteral("data/temp/application.hive")), before);

    ASSERT_TRUE(desktop.closeWindow(QStringLiteral("Pelvane")));
    ASSERT_TRUE(first->waitForFinished(20000));
    EXPECT_EQ(first->exitCode(), 0);
}
