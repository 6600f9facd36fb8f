// The root screen against the practice-server stand-in: the server check
// with its limit, the port reply, the list fills and the reconnect.
#include "frontend/Main.h"

#include "backend/CategoryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/Home.h"
#include "frontend/Homeless.h"
#include "helpers/Config.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Polls rather than sleeps: processEvents() handles what is pending, for up to 20 ms at a time,
// and returns at once when there is nothing. The limit is looked at only between these slices, so
// a wait can run slightly past `ms`.
bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition that came true in the last slice counts as
    // met even though the time is up.
    return done();
}

// Keeps each log record as one line of level, logger name and message, for example "INFO
// Application: Trying to connect...". It takes over the root logger's subscriber for its lifetime,
// so use one instance at a time.
class LogCapture {
public:
    LogCapture()
    {
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) {
            lines << logLevelName(r.level) + QStringLiteral(" ") + r.loggerName + QStringLiteral(": ") + r.message;
        });
    }
    // The subscriber holds `this`; replacing it with an empty one keeps later records from being
    // written into a destroyed list.
    ~LogCapture() { Logger::setRootSubscriber({}); }
    bool has(const QString& line) const { return lines.contains(line); }
    // For messages with a varying tail, such as the reason after "Could not fill the category
    // list: "; has() needs the whole line to match.
    bool hasStart(const QString& start) const
    {
        for (const QString& l : lines)
            if (l.startsWith(start))
                return true;
        return false;
    }
    QStringList lines;
};

// A loopback port that nothing listens on.
QString closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port.
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), because a server that no longer listens reports port 0.
    const QString port = QString::number(probe.serverPort());
    probe.close();
    return port;
}

Main::Options testOptions()
{
    Main::Options o;
    o.startHomeWork = false;
    // A bare widget stands in for the first page, so these tests don't depend on a real page's
    // content.
    o.firstPage = [] { return new QWidget(); };
    // Discovery is never started here; a loopback target keeps it local.
    o.discovery = ServerDiscovery::parametersFor(QStringLiteral("127.0.0.1:9"));
    return o;
}

class MainTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A failed ASSERT in the base class only returns from its own SetUp(), so this one has to
        // stop by itself.
        if (HasFatalFailure())
            return;
        // A recognisable starting value: tests in which the port must stay compare with "1", the
        // others expect the server's admin port in its place.
        Config::instance().specialport = QStringLiteral("1");
    }
    // Both members exist before SetUp() runs and go after TearDown(), `log` first, so records from
    // the fixture's own setup are captured too.
    TempWorkDir work;
    LogCapture log;
};

} // namespace

// A reply needs at least three parts separated by '#', and the first three must each be a number;
// the first becomes the special port. "4711#1#2#extra" gives 4711, since a fourth part is ignored,
// while "33011##33013" fails on its empty second part and the message names that part.
TEST(MainPorts, PortReplyRule)
{
    struct Case {
        QJsonValue reply;
        std::optional<QString> port;
        LogLevel level;
        QString message;
    };
    // The reply is appended as text, so the JSON number 33011 counts as a single part "33011" and
    // a missing reply shows up as "null".
    const QString fewer = QStringLiteral("The server's port reply has fewer than three parts: ");
    const std::vector<Case> cases = {
        {QStringLiteral("33011#33012#33013"), QStringLiteral("33011"), LogLevel::Info, QString()},
        {QStringLiteral("4711#1#2#extra"), QStringLiteral("4711"), LogLevel::Info, QString()},
        {QStringLiteral("x#33012#33013"), std::nullopt, LogLevel::Shout,
         QStringLiteral("Could not resolve specialport from server!")},
        {QStringLiteral("33011##33013"), std::nullopt, LogLevel::Shout,
         QStringLiteral("Could not resolve filetransferport from server!")},
        {QStringLiteral("33011#33012#3x"), std::nullopt, LogLevel::Shout,
         QStringLiteral("Could not resolve localport from server!")},
        {QStringLiteral("33011#33012"), std::nullopt, LogLevel::Warning, fewer + QStringLiteral("33011#33012")},
        {QStringLiteral(""), std::nullopt, LogLevel::Warning, fewer},
        {QJsonValue(33011), std::nullopt, LogLevel::Warning, fewer + QStringLiteral("33011")},
        {QJsonValue(), std::nullopt, LogLevel::Warning, fewer + QStringLiteral("null")},
    };
    for (const Case& c : cases) {
        const Main::PortDecision d = Main::decidePorts(c.reply);
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(d.specialPort, c.port);
        // Level and message matter only for a refused reply; in the rows with a port those two
        // columns are fillers.
        if (!c.port) {
            EXPECT_EQ(d.level, c.level);
            EXPECT_EQ(d.message, c.message);
        }
    }
}

TEST(MainRuntime, MergerRuntimeGoesOnlyBesideASharedOne)
{
    TempWorkDir work;
    work.write(QStringLiteral("assets/utilities/pixoran/_runtime/bin/java"), "x");
    // With no assets/utilities/runtime yet, the merger's own runtime is the only one and has to
    // survive the call.
    Main::removeMergerRuntime(QDir(work.path()));
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("assets/utilities/pixoran/_runtime/bin/java"))));
    work.write(QStringLiteral("assets/utilities/runtime/bin/java"), "x");
    Main::removeMergerRuntime(QDir(work.path()));
    // The whole _runtime folder must go, not just the file inside it.
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("assets/utilities/pixoran/_runtime"))));
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("assets/utilities/runtime/bin/java"))));
}

TEST_F(MainTest, OnlineServerLeadsToHomeWithPortsAndLists)
{
    Main main(testOptions());
    // The check's answer can only arrive through the event loop, which has not run yet.
    EXPECT_EQ(main.screen(), Main::Screen::Checking);
    ASSERT_TRUE(waitFor([&] { return main.screen() != Main::Screen::Checking; }));
    EXPECT_EQ(main.screen(), Main::Screen::Online);
    ASSERT_NE(main.home(), nullptr);
    EXPECT_EQ(main.homeless(), nullptr);
    EXPECT_TRUE(log.has(QStringLiteral("INFO Application: Pelvane Server online")));
    EXPECT_EQ(Config::instance().specialport, QString::number(server->adminPort()));
    // Checked without further waiting: the lists have to be filled by the time the screen leaves
    // Checking.
    EXPECT_FALSE(CategoryStorage::categoriesList().isEmpty());
}

TEST_F(MainTest, FalseStatusStillCountsAsOnlineAndBrokenRepliesLeaveThePort)
{
    // Every request gets the same reply: currentStatus false, no portInfo,
    // no lists.
    server->control({{QStringLiteral("raw"),
                      QJsonObject{{QStringLiteral("body"), QStringLiteral("{\"data\":{\"currentStatus\":false}}")}}}});
    Main main(testOptions());
    ASSERT_TRUE(waitFor([&] { return main.screen() != Main::Screen::Checking; }));
    EXPECT_EQ(main.screen(), Main::Screen::Online);
    EXPECT_EQ(Config::instance().specialport, QStringLiteral("1"));
    EXPECT_TRUE(log.has(QStringLiteral("WARNING Application: The server's port reply has fewer than three parts: null")));
    // The failed list fills are logged and Home shows all the same.
    EXPECT_TRUE(log.hasStart(QStringLiteral("SEVERE Application: Could not fill the category list: ")));
    EXPECT_TRUE(log.hasStart(QStringLiteral("SEVERE Application: Could not fill the network folder list: ")));
    ASSERT_NE(main.home(), nullptr);
}

TEST_F(MainTest, PortErrorIsLoggedAndKeepsThePort)
{
    // Only portInfo fails here, so the status check still succeeds. An error reply is logged
    // differently from a malformed one, which gets the "fewer than three parts" warning.
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("portInfo"), QStringLiteral("kaputt")}}}});
    Main main(testOptions());
    ASSERT_TRUE(waitFor([&] { return main.screen() != Main::Screen::Checking; }));
    EXPECT_EQ(main.screen(), Main::Screen::Online);
    EXPECT_TRUE(log.has(QStringLiteral("ERROR Application: Cannot fetch servers ports")));
    EXPECT_EQ(Config::instance().specialport, QStringLiteral("1"));
}

TEST_F(MainTest, SilentServerCountsAsOfflineAfterTwoSeconds)
{
    server->control({{QStringLiteral("silent"), true}});
    Main main(testOptions());
    QElapsedTimer t;
    // Started after Main has begun its check, so slightly less than the full two seconds may be
    // measured; hence the lower bound of 1900 ms. The upper bound leaves room for a slow machine.
    t.start();
    ASSERT_TRUE(waitFor([&] { return main.screen() != Main::Screen::Checking; }));
    const qint64 took = t.elapsed();
    EXPECT_EQ(main.screen(), Main::Screen::Offline);
    EXPECT_GE(took, 1900);
    EXPECT_LT(took, 4500);
    ASSERT_NE(main.homeless(), nullptr);
    EXPECT_NE(main.homeless()->windowBar(), nullptr);
    EXPECT_TRUE(log.has(QStringLiteral("INFO Application: Pelvane Server offline")));
    EXPECT_TRUE(log.has(QStringLiteral("WARNING Application: Either the server is not running or there is no server "
                                       "behind 127.0.0.1")));
}

TEST_F(MainTest, RetrySavesTheNewAddressFirstAndReachesHome)
{
    const QString port = Config::instance().server_port;
    Config::instance().server_port = closedPort();
    // The connection was set up with the old port, so it is renewed for the closed port to take
    // effect before Main makes its check.
    QueryStorage::instance().reestablishConnection();
    Main main(testOptions());
    ASSERT_TRUE(waitFor([&] { return main.screen() == Main::Screen::Offline; }));
    // Becomes null when the screen is deleted, which the end of the test relies on.
    QPointer<Homeless> offline = main.homeless();

    // The user typed the right port on the no-server screen, then retries.
    Config::instance().server_port = port;
    main._reestablishConnection();
    EXPECT_TRUE(log.has(QStringLiteral("INFO Application: Trying to connect...")));
    EXPECT_EQ(main.screen(), Main::Screen::Checking);
    // No events run between the retry and this read, so the file must have been written by the
    // retry call itself, before any answer from the server.
    QFile file(QStringLiteral("assets/config.properties"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLatin1(file.readAll()).contains(QStringLiteral("server_port=") + port));
    ASSERT_TRUE(waitFor([&] { return main.screen() != Main::Screen::Checking; }));
    EXPECT_EQ(main.screen(), Main::Screen::Online);
    // The replaced screen is deleted by the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(offline.isNull());
}

TEST_F(MainTest, TheReadsOfTheHomeScreenGoOutWithTheCheckAndAFailedOneLeavesThemUnread)
{
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        // Both rounds share one server, log and configuration, so what the first round left behind
        // is reset before the second counts anything.
        server->clearRequests();
        log.lines.clear();
        Config::instance().specialport = QStringLiteral("1");
        server->control({{QStringLiteral("errors"),
                          online ? QJsonObject{} : QJsonObject{{QStringLiteral("currentStatus"), QStringLiteral("kaputt")}}}});
        Main main(testOptions());
        ASSERT_TRUE(waitFor([&] { return main.screen() != Main::Screen::Checking; }));
        EXPECT_EQ(main.screen(), online ? Main::Screen::Online : Main::Screen::Offline);
        // Each asked once, before the check was answered.
        int ports = 0, folders = 0;
        for (const QJsonValue& r : server->requests()) {
            const QString body = r.toObject().value(QStringLiteral("body")).toString();
            // Adds 1 for a body that contains the name and 0 otherwise; one request may count for
            // both names.
            ports += body.contains(QLatin1String("portInfo"));
            folders += body.contains(QLatin1String("browseNetworkFolder"));
        }
        // Holds in the offline round too, which shows that the reads don't wait for a good status
        // answer.
        EXPECT_EQ(ports, 1);
        EXPECT_EQ(folders, 1);
        const bool filled = std::any_of(log.lines.cbegin(), log.lines.cend(), [](const QString& l) {
            return l.contains(QLatin1String("filling networkfolders"));
        });
        // The folder answer is used only after a successful check; offline it is dropped without a
        // failure being logged.
        EXPECT_EQ(filled, online);
        EXPECT_FALSE(log.hasStart(QStringLiteral("SEVERE Application: Could not fill")));
        if (online)
            EXPECT_EQ(Config::instance().specialport, QString::number(server->adminPort()));
        else
            EXPECT_EQ(Config::instance().specialport, QStringLiteral("1"));
    }
}

TEST_F(MainTest, OnlyTheLatestCheckDecides)
{
    // 1200 ms is below the two-second limit, so left alone this check would end Online. Its answer
    // comes due while the second, silent check is still waiting.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("currentStatus"), 1200}}}});
    Main main(testOptions());
    // A second check while the first waits: the first one's late answer
    // must not show a screen of its own.
    server->control({{QStringLiteral("silent"), true}});
    main.rebuild();
    QStringList seen;
    QObject::connect(&main, &Main::screenChanged, [&](Main::Screen s) { seen << QString::number(int(s)); });
    ASSERT_TRUE(waitFor([&] { return main.screen() != Main::Screen::Checking; }));
    EXPECT_EQ(main.screen(), Main::Screen::Offline);
    // Exactly one change is allowed: an Online entry ahead of Offline would mean that the replaced
    // check had shown its screen.
    EXPECT_EQ(seen, QStringList{QString::number(int(Main::Screen::Offline))});
    // The replaced check's answer came (online) and started nothing: no
    // lists, no home screen's work.
    QElapsedTimer late;
    // A fixed span instead of waitFor(), because the test is for something that must not happen;
    // late work gets 300 ms to show itself in the log.
    late.start();
    while (late.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(log.has(QStringLiteral("INFO Application: Pelvane Server online")));
    EXPECT_FALSE(log.hasStart(QStringLiteral("INFO NFolderStorage: filling networkfolders")));
}
