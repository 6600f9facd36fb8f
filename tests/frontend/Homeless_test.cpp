// The no-server screen and the server discovery: the reply rule as a table,
// the discovery against responders on loopback addresses (a short reply
// window, nothing ever sent beyond 127.0.0.0/8), the retries of the screen,
// the connection sheet, and pictures of the screen's states.
#include "backend/util/Logger.h"
#include "frontend/ConnectionSheet.h"
#include "frontend/DiscoveryReplyRule.h"
#include "frontend/Homeless.h"
#include "frontend/ServerDiscovery.h"
#include "frontend/layout/CustomWindowBar.h"
#include "helpers/Config.h"
#include "helpers/SettingsTextField.h"
#include "support/ScreenshotTest.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QNetworkDatagram>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QHostAddress>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Runs the event loop in slices of at most 10 ms until the condition holds or the deadline passes.
// The condition is evaluated once more for the result, so one met in the last slice still counts.
bool waitUntil(const std::function<bool()>& condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// The log lines of one logger while it lives.
class LogCapture {
public:
    // Filters the root logger's records by name and stores them as "LEVEL: message". The
    // destructor clears the root subscriber altogether, so two captures must not overlap: the end
    // of one would silence the other.
    explicit LogCapture(QString logger) : _logger(std::move(logger))
    {
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) {
            if (r.loggerName == _logger)
                lines << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });
    }
    ~LogCapture() { Logger::setRootSubscriber({}); }
    // Compares whole lines, so a test has to give the level and the full message, for example
    // "WARNING: Server's response was invalid: ...".
    bool has(const QString& line) const { return lines.contains(line); }
    QStringList lines;

private:
    QString _logger;
};

// --- the reply rule

struct ReplyCase {
    // Appears in the failure output of each check, so a broken row can be found in the table.
    const char* name;
    // The datagram as received, in the form address##port.
    const char* text;
    // The address the datagram came from; a reply counts only if it equals the address announced
    // in the text.
    const char* sender;
    bool accepted;
    // Null for refused replies, so it may be read only after accepted has been checked.
    const char* port;    // the port taken, when accepted
    const char* message; // the log line
};

TEST(DiscoveryReplyRule, CasesUnderTheLocalNetworkPrefix)
{
    // Each row differs from the valid one in one respect. Ports are compared in plain form, so
    // 033010 is taken as 33010, while an address with a leading zero is refused. One final line
    // break is dropped, but a trailing space or a break elsewhere is not. 99999999999 exceeds 32
    // bits and must be refused, not wrapped round into a valid port.
    const std::vector<ReplyCase> cases = {
        {"valid", "192.168.0.10##33010", "192.168.0.10", true, "33010",
         "Server's response was valid: IP = 192.168.0.10, Port = 33010"},
        {"outside the prefix", "10.0.0.5##33010", "10.0.0.5", false, nullptr, "Refused to accept ip 10.0.0.5"},
        {"address part too large", "192.168.0.256##33010", "192.168.0.256", false, nullptr,
         "Server's response was invalid: IP = 192.168.0.256, Port = 33010"},
        {"leading zero in the address", "192.168.00.10##33010", "192.168.00.10", false, nullptr,
         "Server's response was invalid: IP = 192.168.00.10, Port = 33010"},
        {"port not a number", "192.168.0.10##abc", "192.168.0.10", false, nullptr,
         "Server's response was invalid: IP = 192.168.0.10, Port = abc"},
        {"second separator", "192.168.0.10##33010##1", "192.168.0.10", false, nullptr,
         "Server's response does not have the expected format: 192.168.0.10##33010##1"},
        {"no separator", "192.168.0.10:33010", "192.168.0.10", false, nullptr,
         "Server's response does not have the expected format: 192.168.0.10:33010"},
        {"port zero", "192.168.0.10##0", "192.168.0.10", false, nullptr,
         "Server's response was invalid: IP = 192.168.0.10, Port = 0"},
        {"port too large", "192.168.0.10##70000", "192.168.0.10", false, nullptr,
         "Server's response was invalid: IP = 192.168.0.10, Port = 70000"},
        {"port with a sign", "192.168.0.10##+5", "192.168.0.10", false, nullptr,
         "Server's response was invalid: IP = 192.168.0.10, Port = +5"},
        {"port with leading zero", "192.168.0.10##033010", "192.168.0.10", true, "33010",
         "Server's response was valid: IP = 192.168.0.10, Port = 33010"},
        {"final line break", "192.168.0.10##33010\n", "192.168.0.10", true, "33010",
         "Server's response was valid: IP = 192.168.0.10, Port = 33010"},
        {"line break inside the port", "192.168.0.10##330\n10", "192.168.0.10", false, nullptr,
         "Server's response was invalid: IP = 192.168.0.10, Port = 330\n10"},
        {"line break after the address", "192.168.0.10\n##33010", "192.168.0.10", false, nullptr,
         "Server's response was invalid: IP = 192.168.0.10\n, Port = 33010"},
        {"space after the port", "192.168.0.10##33010 ", "192.168.0.10", false, nullptr,
         "Server's response was invalid: IP = 192.168.0.10, Port = 33010 "},
        {"port beyond 32 bits", "192.168.0.10##99999999999", "192.168.0.10", false, nullptr,
         "Server's response was invalid: IP = 192.168.0.10, Port = 99999999999"},
        {"sent from another address", "192.168.0.10##33010", "192.168.0.11", false, nullptr,
         "Refused to accept ip 192.168.0.10 sent from 192.168.0.11"},
        {"empty", "", "192.168.0.10", false, nullptr, "Server's response does not have the expected format: "},
    };
    for (const ReplyCase& c : cases) {
        // The prefix is passed in, so the same rule serves the local network here and loopback in
        // the discovery tests.
        const auto v = DiscoveryReplyRule::check(QString::fromLatin1(c.text), QString::fromLatin1(c.sender),
                                                 QStringLiteral("192.168."));
        EXPECT_EQ(v.accepted, c.accepted) << c.name;
        EXPECT_EQ(v.message, QString::fromLatin1(c.message)) << c.name;
        // The level follows from the verdict: Info for an accepted reply, Warning for every
        // refusal.
        EXPECT_EQ(v.level, c.accepted ? LogLevel::Info : LogLevel::Warning) << c.name;
        // Address and port are meaningful only for an accepted reply; in the refused rows c.port
        // is null.
        if (c.accepted) {
            EXPECT_EQ(v.ip, QStringLiteral("192.168.0.10")) << c.name;
            EXPECT_EQ(v.port, QString::fromLatin1(c.port)) << c.name;
        }
    }
    // The prefix decides: a loopback reply counts only under "127.".
    EXPECT_FALSE(DiscoveryReplyRule::check(QStringLiteral("127.0.0.7##33010"), QStringLiteral("127.0.0.7"),
                                           QStringLiteral("192.168."))
                     .accepted);
    EXPECT_TRUE(DiscoveryReplyRule::check(QStringLiteral("127.0.0.7##33010"), QStringLiteral("127.0.0.7"),
                                          QStringLiteral("127."))
                    .accepted);
}

// --- the parameters, read without sending anything

TEST(ServerDiscovery, ProductionAndEnvironmentParameters)
{
    // Only the values are read. No discovery object is built, so nothing is broadcast.
    const auto production = ServerDiscovery::productionParameters();
    EXPECT_EQ(production.target, QHostAddress(QStringLiteral("255.255.255.255")));
    EXPECT_EQ(production.port, 33033);
    EXPECT_EQ(production.windowMs, 2000);
    EXPECT_EQ(production.acceptedPrefix, QStringLiteral("192.168."));
    EXPECT_TRUE(production.usable);
    // The brackets are part of the text that goes over the network, nine bytes in all.
    EXPECT_EQ(ServerDiscovery::message(), QByteArray("[message]"));
    EXPECT_EQ(ServerDiscovery::message().size(), 9);

    // An empty target stands for an unset variable and falls back to the broadcast parameters.
    const auto unset = ServerDiscovery::parametersFor(QString());
    EXPECT_EQ(unset.target, production.target);
    EXPECT_EQ(unset.port, production.port);

    // A loopback target also switches the accepted prefix to "127."; otherwise every reply from a
    // responder on this machine would be refused.
    const auto loopback = ServerDiscovery::parametersFor(QStringLiteral("127.0.0.5:40123"));
    EXPECT_EQ(loopback.target, QHostAddress(QStringLiteral("127.0.0.5")));
    EXPECT_EQ(loopback.port, 40123);
    EXPECT_EQ(loopback.acceptedPrefix, QStringLiteral("127."));
    EXPECT_EQ(loopback.windowMs, 2000);

    // Another target keeps the local-network prefix.
    const auto other = ServerDiscovery::parametersFor(QStringLiteral("10.1.2.3:33033"));
    EXPECT_EQ(other.acceptedPrefix, QStringLiteral("192.168."));
    EXPECT_TRUE(other.usable);

    // The target has to be an IP address and a port from 1 to 65535. The rows leave out the port,
    // leave out the address, give a host name, or give a port that is zero, too large or no
    // number.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "host:33033", ":33033", "127.0.0.1:x"}) {
        EXPECT_FALSE(ServerDiscovery::parametersFor(QString::fromLatin1(bad)).usable) << bad;
    }

    // The variable is removed right after the read, so later tests don't inherit the target.
    qputenv("PELVANE_DISCOVERY_TARGET", "127.0.0.9:4711");
    const auto fromEnv = ServerDiscovery::parametersFromEnvironment();
    qunsetenv("PELVANE_DISCOVERY_TARGET");
    EXPECT_EQ(fromEnv.target, QHostAddress(QStringLiteral("127.0.0.9")));
    EXPECT_EQ(fromEnv.port, 4711);
    EXPECT_EQ(fromEnv.acceptedPrefix, QStringLiteral("127."));
}

TEST(ServerDiscovery, UnusableTargetEndsAtOnceWithoutSending)
{
    LogCapture log(QStringLiteral("Homeless"));
    ServerDiscovery discovery(ServerDiscovery::parametersFor(QStringLiteral("not a target")));
    // result starts as true, so the false expected below can only come from the callback.
    int calls = 0;
    bool result = true;
    discovery.sendAndReceiveDiscovery([&](bool found) {
        ++calls;
        result = found;
    });
    // The callback must not run inside sendAndReceiveDiscovery() even when the outcome is known at
    // once. Callers can therefore finish their own set-up after the call.
    EXPECT_EQ(calls, 0) << "the result comes through the event loop";
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }, 1000));
    EXPECT_FALSE(result);
    // An unusable target has to be noticed before a socket is created.
    EXPECT_TRUE(discovery.findChildren<QUdpSocket*>().isEmpty());
}

// A discovery responder on a loopback address: answers the discovery message
// with the given replies, each from a socket bound to its own address, after
// its own delay.
class Responder : public QObject {
public:
    // One planned answer: the loopback address it is sent from, its text, and the delay counted
    // from the arrival of the discovery message.
    struct Reply {
        QString from;
        QByteArray text;
        int delayMs = 0;
    };

    explicit Responder(const QString& address)
    {
        // Port 0 lets the system pick a free port, which parameters() hands to the discovery.
        // Tests therefore don't collide over a fixed number.
        _socket.bind(QHostAddress(address), 0);
        connect(&_socket, &QUdpSocket::readyRead, this, [this] {
            // All waiting datagrams are read in one go, because Qt gives no new readyRead for
            // further ones while an earlier one is left unread.
            while (_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = _socket.receiveDatagram();
                received << d.data();
                // Every discovery message triggers the whole list again, so a discovery that sent
                // twice would also get each reply twice.
                for (const Reply& r : replies) {
                    const QHostAddress to = d.senderAddress();
                    const quint16 port = static_cast<quint16>(d.senderPort());
                    // The reply, address and port are captured by value, since the loop variables
                    // are gone when the timer fires. With this as context, pending replies are
                    // dropped when the responder is destroyed.
                    QTimer::singleShot(r.delayMs, this, [this, r, to, port] { _send(r, to, port); });
                }
            }
        });
    }

    bool bound() const { return _socket.state() == QAbstractSocket::BoundState; }
    // Points a discovery at this responder, with a window the test chooses to keep the run short
    // and with the loopback prefix, so that its replies can be accepted.
    ServerDiscovery::Parameters parameters(int windowMs) const
    {
        ServerDiscovery::Parameters p;
        p.target = _socket.localAddress();
        p.port = _socket.localPort();
        p.windowMs = windowMs;
        p.acceptedPrefix = QStringLiteral("127.");
        return p;
    }

    // To be filled before the discovery starts; left empty, the responder stays silent but still
    // records what it receives.
    std::vector<Reply> replies;
    QList<QByteArray> received;

private:
    void _send(const Reply& r, const QHostAddress& to, quint16 port)
    {
        // Only ever back to the loopback sender of the discovery message.
        if (!to.isLoopback())
            return;
        // The responder's own address answers from the socket that received the message. For any
        // other address a second socket is bound, so that the datagram really carries that sender.
        if (r.from == _socket.localAddress().toString()) {
            _socket.writeDatagram(r.text, to, port);
            return;
        }
        // The extra socket is a child of the responder and lives as long as it does. If the
        // address can't be bound, no reply is sent and the test sees silence.
        auto* other = new QUdpSocket(this);
        if (other->bind(QHostAddress(r.from), 0))
            other->writeDatagram(r.text, to, port);
    }

    QUdpSocket _socket;
};

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Config::instance().resetToDefaults();
        responder = std::make_unique<Responder>(QStringLiteral("127.0.0.7"));
        // Stops the test here when the address can't be bound, as every discovery would then look
        // like a silent server.
        ASSERT_TRUE(responder->bound());
    }
    void TearDown() override { Config::instance().resetToDefaults(); }

    // Runs one discovery to its end; returns the result.
    bool discover(ServerDiscovery& discovery)
    {
        // Counts the callbacks as well as keeping the result, so a discovery that reports twice by
        // then is noticed.
        int calls = 0;
        bool result = false;
        discovery.sendAndReceiveDiscovery([&](bool found) {
            ++calls;
            result = found;
        });
        // The limit of five seconds is far above the windows used here, at most 400 ms, so a
        // timeout means that the callback never came.
        EXPECT_TRUE(waitUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        return result;
    }

    std::unique_ptr<Responder> responder;
};

TEST_F(DiscoveryTest, ReplyFromTheAnnouncedAddressIsTaken)
{
    LogCapture log(QStringLiteral("Homeless"));
    responder->replies = {{QStringLiteral("127.0.0.7"), "127.0.0.7##33020", 0}};
    ServerDiscovery discovery(responder->parameters(300));
    EXPECT_TRUE(discover(discovery));
    // first() needs an element, hence the assertion. It also shows that one discovery sends a
    // single message.
    ASSERT_EQ(responder->received.size(), 1);
    EXPECT_EQ(responder->received.first(), QByteArray("[message]"));
    // The result reaches the rest of the client through Config; the callback itself only says
    // whether something was found.
    EXPECT_EQ(Config::instance().server_ip, QStringLiteral("127.0.0.7"));
    EXPECT_EQ(Config::instance().server_port, QStringLiteral("33020"));
    EXPECT_TRUE(log.has(QStringLiteral("INFO: Using broadcast discovery to find servers ip & port")));
    EXPECT_TRUE(log.has(QStringLiteral("INFO: Server's response was valid: IP = 127.0.0.7, Port = 33020")));
}

TEST_F(DiscoveryTest, SameTextFromAnotherAddressIsRefused)
{
    LogCapture log(QStringLiteral("Homeless"));
    // The text is the one accepted in the previous test; only the sending address differs.
    responder->replies = {{QStringLiteral("127.0.0.1"), "127.0.0.7##33020", 0}};
    ServerDiscovery discovery(responder->parameters(300));
    EXPECT_FALSE(discover(discovery));
    EXPECT_EQ(Config::instance().server_ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Config::instance().server_port, QStringLiteral("33010"));
    EXPECT_TRUE(log.has(QStringLiteral("WARNING: Refused to accept ip 127.0.0.7 sent from 127.0.0.1")));
}

TEST_F(DiscoveryTest, LastAcceptedReplyWinsAndBadOnesChangeNothing)
{
    LogCapture log(QStringLiteral("Homeless"));
    // All five replies arrive inside the 400 ms window. 1111 is taken at once and replaced by 2222
    // after 60 ms. The third comes from the wrong address, the fourth has a signed port and the
    // last has no separator, so 2222 remains. The first accepted reply thus doesn't end the
    // window.
    responder->replies = {{QStringLiteral("127.0.0.7"), "127.0.0.7##1111", 0},
                          {QStringLiteral("127.0.0.7"), "127.0.0.7##2222", 60},
                          {QStringLiteral("127.0.0.1"), "127.0.0.7##3333", 120},
                          {QStringLiteral("127.0.0.7"), "127.0.0.7##+4444", 150},
                          {QStringLiteral("127.0.0.7"), "garbage", 170}};
    ServerDiscovery discovery(responder->parameters(400));
    EXPECT_TRUE(discover(discovery));
    EXPECT_EQ(Config::instance().server_port, QStringLiteral("2222"));
    EXPECT_TRUE(log.has(QStringLiteral("WARNING: Server's response was invalid: IP = 127.0.0.7, Port = +4444")));
    EXPECT_TRUE(log.has(QStringLiteral("WARNING: Server's response does not have the expected format: garbage")));
}

TEST_F(DiscoveryTest, LateReplyIsLost)
{
    LogCapture log(QStringLiteral("Homeless"));
    // The window closes after 200 ms and the reply follows at 300 ms, so the result is already
    // false when it arrives.
    responder->replies = {{QStringLiteral("127.0.0.7"), "127.0.0.7##33020", 300}};
    ServerDiscovery discovery(responder->parameters(200));
    EXPECT_FALSE(discover(discovery));
    // The socket stays open for a while after the window, so that a late reply can be logged. The
    // wait is needed because the callback comes before that reply.
    ASSERT_TRUE(waitUntil([&] {
        return log.has(QStringLiteral("WARNING: Server's response came too late and was ignored: 127.0.0.7##33020"));
    }));
    // A late reply must not change the configuration, or the address would switch after the caller
    // was told that nothing was found.
    EXPECT_EQ(Config::instance().server_ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Config::instance().server_port, QStringLiteral("33010"));
    // The socket is closed after the grace period.
    EXPECT_TRUE(waitUntil([&] { return discovery.findChildren<QUdpSocket*>().isEmpty(); }));
}

TEST_F(DiscoveryTest, SilenceEndsWithFalse)
{
    // No replies are set, so the responder records the message and stays silent.
    ServerDiscovery discovery(responder->parameters(150));
    EXPECT_FALSE(discover(discovery));
    EXPECT_EQ(responder->received.size(), 1);
}

// --- the screen's retries

class HomelessRetryTest : public DiscoveryTest {
protected:
    // Adds a shown window as the parent of the screens. The tests create screens with plain new;
    // the window owns them and deletes them in TearDown.
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        // The base set-up may have failed to bind the responder, and its assertion only leaves
        // that function.
        if (HasFatalFailure())
            return;
        Fonts::load();
        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        window->show();
    }
    void TearDown() override
    {
        // The window and its screens go before the configuration is reset, so no living screen
        // sees the reset.
        window.reset();
        DiscoveryTest::TearDown();
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(HomelessRetryTest, FirstStartRetriesOnlyAfterTheDiscovery)
{
    // The reply comes after 50 ms, which leaves the click itself time to be checked before
    // anything is found.
    responder->replies = {{QStringLiteral("127.0.0.7"), "127.0.0.7##33020", 50}};
    ServerDiscovery discovery(responder->parameters(300));
    int retries = 0;
    QString ipAtRetry;
    // The callback notes the address at the moment of the retry, which shows that Config is
    // written before the retry and not after it.
    auto* screen = new Homeless([&] { ++retries; ipAtRetry = Config::instance().server_ip; }, true, &discovery,
                                window.get());
    screen->resize(window->size());
    screen->show();
    // The configuration still holds the default address, and that is what makes this a first
    // start.
    EXPECT_TRUE(screen->isFirstLoad());
    EXPECT_EQ(screen->buttonText(), QStringLiteral("Automatisch verbinden"));
    screen->button()->click();
    // There is no address worth trying yet, so the click only starts the search.
    EXPECT_EQ(retries, 0);
    EXPECT_TRUE(screen->isSearching());
    ASSERT_TRUE(waitUntil([&] { return retries > 0; }));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(ipAtRetry, QStringLiteral("127.0.0.7"));
    EXPECT_FALSE(screen->isSearching());
    // Leaves time for an unwanted second retry to show up.
    QTest::qWait(50);
    EXPECT_EQ(retries, 1);
}

TEST_F(HomelessRetryTest, ConfiguredRetriesAtOnceAndAgainAfterTheDiscovery)
{
    // Any address other than the default turns the screen into its configured form, with another
    // button text and an immediate retry.
    Config::instance().server_ip = QStringLiteral("127.0.0.2");
    responder->replies = {{QStringLiteral("127.0.0.7"), "127.0.0.7##33020", 50}};
    ServerDiscovery discovery(responder->parameters(300));
    int retries = 0;
    auto* screen = new Homeless([&] { ++retries; }, true, &discovery, window.get());
    screen->show();
    EXPECT_FALSE(screen->isFirstLoad());
    EXPECT_EQ(screen->buttonText(), QStringLiteral("Verbindung prüfen"));
    screen->button()->click();
    // The first retry happens inside click(), with the configured address; the second needs the
    // discovery's success.
    EXPECT_EQ(retries, 1);
    ASSERT_TRUE(waitUntil([&] { return retries == 2; }));
    // isFirstLoad is fixed for the screen's life.
    EXPECT_FALSE(screen->isFirstLoad());
}

TEST_F(HomelessRetryTest, SecondRetryComesAfterTheScreenWasReplaced)
{
    Config::instance().server_ip = QStringLiteral("127.0.0.2");
    responder->replies = {{QStringLiteral("127.0.0.7"), "127.0.0.7##33020", 50}};
    ServerDiscovery discovery(responder->parameters(300));
    int retries = 0;
    // Declared before the screen so that the callback can reach it. It turns null once the screen
    // is deleted, so the second call deletes a null pointer, which does nothing.
    QPointer<Homeless> screen;
    // The root's reconnect: it replaces (deletes) the screen at once.
    screen = new Homeless(
        [&] {
            ++retries;
            delete screen.data();
        },
        true, &discovery, window.get());
    screen->show();
    // The retry deletes the screen while its own click is still being handled, so the screen must
    // not touch its members after calling back.
    screen->button()->click();
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(screen.isNull());
    // The discovery belongs to the test and outlives the screen. Its callback has to keep the
    // retry function without going through the deleted screen.
    ASSERT_TRUE(waitUntil([&] { return retries == 2; }));
    EXPECT_EQ(Config::instance().server_port, QStringLiteral("33020"));
}

TEST_F(HomelessRetryTest, NothingFoundReturnsToTheButtonWithoutRetry)
{
    ServerDiscovery discovery(responder->parameters(150));
    int retries = 0;
    // The second argument decides about the window bar: with false the screen has none.
    auto* screen = new Homeless([&] { ++retries; }, false, &discovery, window.get());
    screen->show();
    EXPECT_EQ(screen->windowBar(), nullptr);
    screen->button()->click();
    EXPECT_TRUE(screen->isSearching());
    EXPECT_FALSE(screen->button()->isVisible());
    // The responder is silent, so the search ends when the 150 ms window is over. Only a
    // successful search leads to a retry on a first start.
    ASSERT_TRUE(waitUntil([&] { return !screen->isSearching(); }));
    EXPECT_EQ(retries, 0);
    EXPECT_TRUE(screen->button()->isVisible());
}

TEST_F(HomelessRetryTest, FirstStartScreenReplacedDuringTheSearch)
{
    responder->replies = {{QStringLiteral("127.0.0.7"), "127.0.0.7##33020", 50}};
    ServerDiscovery discovery(responder->parameters(300));
    int retries = 0;
    QPointer<Homeless> screen = new Homeless([&] { ++retries; }, true, &discovery, window.get());
    screen->show();
    screen->button()->click();
    // Deleted before the reply, which is sent after 50 ms. The retry must still come, once, though
    // no screen is left to show the search.
    delete screen.data();
    ASSERT_TRUE(waitUntil([&] { return retries == 1; }));
}

// --- the connection sheet

TEST_F(HomelessRetryTest, SheetSavesTypedAddressAndRetries)
{
    // The switch is shared by all dialogs, so it is set back at the end of the test.
    AnimatedDialog::setInstantTransitions(true);
    int retries = 0;
    // Without a discovery object the screen can still be shown and its settings opened.
    auto* screen = new Homeless([&] { ++retries; }, true, nullptr, window.get());
    screen->resize(window->size());
    screen->show();
    ConnectionSheet* sheet = screen->_showConnectionSettings();
    ASSERT_NE(sheet, nullptr);
    const QRect panel = sheet->panel()->geometry();
    // 85 percent of 1420 is 1207 pixels; the height is fixed at 350.
    EXPECT_EQ(panel.width(), qRound(1420 * 0.85));
    EXPECT_EQ(panel.height(), 350);
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, so a panel flush with
    // the edge ends at height - 1.
    EXPECT_EQ(panel.bottom(), sheet->height() - 1);
    ASSERT_NE(sheet->ipField(), nullptr);
    ASSERT_NE(sheet->portField(), nullptr);
    EXPECT_EQ(sheet->ipField()->text(), QStringLiteral("127.0.0.1"));

    // A widget has the focus only in the active window, so the window is activated before
    // setFocus().
    QApplication::setActiveWindow(window.get());
    sheet->portField()->setFocus();
    ASSERT_TRUE(sheet->portField()->hasFocus());
    // Selects the old port so that typing replaces it instead of adding to it.
    sheet->portField()->selectAll();
    QTest::keyClicks(sheet->portField(), QStringLiteral("33999"));
    EXPECT_EQ(Config::instance().server_port, QStringLiteral("33010")) << "reported only when the focus moves";
    // The spy is attached before the click, because the sheet closes during it.
    QSignalSpy closed(sheet, &ConnectionSheet::closed);
    // click() moves no focus by itself, so saving has to bring the pending text into Config before
    // it retries.
    sheet->saveButton()->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(Config::instance().server_port, QStringLiteral("33999"));
    // isFirstLoad stays as it was.
    EXPECT_TRUE(screen->isFirstLoad());
    AnimatedDialog::setInstantTransitions(false);
}

TEST_F(HomelessRetryTest, SheetRisesFromTheBottomEdge)
{
    // The rise itself is tested, so the transitions must really run.
    AnimatedDialog::setInstantTransitions(false);
    auto* screen = new Homeless([] {}, true, nullptr, window.get());
    screen->resize(window->size());
    screen->show();
    ConnectionSheet* sheet = screen->_showConnectionSettings();
    const QRect rest = sheet->panelRestGeometry();
    // A y equal to the sheet's height puts the panel's first row just outside the visible area.
    EXPECT_EQ(sheet->panel()->y(), sheet->height()) << "starts below the bottom edge";
    EXPECT_EQ(sheet->panel()->x(), rest.x());
    // Half the rise time lands in the middle of the movement: the panel has left the edge but is
    // not yet at rest.
    QTest::qWait(ConnectionSheet::kRiseMs / 2);
    EXPECT_GT(sheet->panel()->y(), rest.y());
    EXPECT_LT(sheet->panel()->y(), sheet->height());
    // The resting place is waited for rather than expected after a fixed time, as the animation's
    // end depends on the event loop.
    EXPECT_TRUE(waitUntil([&] { return sheet->panel()->pos() == rest.topLeft(); }, 2000));
    // A second tap on the gear while it is open opens no second sheet.
    EXPECT_EQ(screen->_showConnectionSettings(), sheet);
}

TEST_F(HomelessRetryTest, SheetClosedOtherwiseCallsNothing)
{
    AnimatedDialog::setInstantTransitions(true);
    int retries = 0;
    auto* screen = new Homeless([&] { ++retries; }, true, nullptr, window.get());
    screen->show();
    // The guarded pointer tells whether the sheet was really deleted and not merely hidden.
    QPointer<ConnectionSheet> sheet = screen->_showConnectionSettings();
    QSignalSpy escaped(sheet.data(), &ConnectionSheet::closed);
    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    EXPECT_EQ(escaped.count(), 1);
    // Deferred deletions are not carried out by a plain processEvents() at this level, so they are
    // delivered explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    // Once the old sheet is gone, the same call opens a new one; while a sheet is open it would
    // return that one.
    sheet = screen->_showConnectionSettings();
    // A click on the panel keeps the sheet; one on the backdrop closes it.
    QSignalSpy clicked(sheet.data(), &ConnectionSheet::closed);
    QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(sheet.data(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    // Neither Escape nor the backdrop counts as saving, so no retry may have happened on either
    // way out.
    EXPECT_EQ(retries, 0);
    AnimatedDialog::setInstantTransitions(false);
}

TEST_F(HomelessRetryTest, TypedAddressThatFormsNoUrlIsRefused)
{
    AnimatedDialog::setInstantTransitions(true);
    LogCapture log(QStringLiteral("Homeless"));
    int retries = 0;
    auto* screen = new Homeless([&] { ++retries; }, true, nullptr, window.get());
    screen->show();
    // Set before the sheet opens, as if it had been typed. The slash would make part of the
    // address a path, so no server URL can be formed.
    Config::instance().server_ip = QStringLiteral("server:1/x");
    screen->_showConnectionSettings()->saveButton()->click();
    EXPECT_EQ(retries, 0);
    // The log shows address and port joined by a colon; 33010 is the default port.
    EXPECT_TRUE(log.has(QStringLiteral("WARNING: Refused the server address, it forms no URL: server:1/x:33010")));
    // The refusal leaves the user on the same screen, where the address can be corrected.
    EXPECT_TRUE(screen->isVisible());

    struct Case {
        const char* host;
        const char* port;
        bool ok;
    };
    // The port range is tested at its edges: 1 and 65535 pass, 0 and 65536 fail. A sign or an
    // empty port is refused, and so is a host that is empty or contains a space or slash.
    for (const Case& c : std::vector<Case>{{"192.168.0.10", "33010", true},
                                           {"server.local", "1", true},
                                           {"127.0.0.1", "65535", true},
                                           {"", "33010", false},
                                           {"a b", "33010", false},
                                           {"127.0.0.1", "0", false},
                                           {"127.0.0.1", "65536", false},
                                           {"127.0.0.1", "+80", false},
                                           {"127.0.0.1", "", false},
                                           {"x/y", "80", false}})
        EXPECT_EQ(Homeless::formsServerUrl(QString::fromLatin1(c.host), QString::fromLatin1(c.port)), c.ok)
            << c.host << ":" << c.port;
    AnimatedDialog::setInstantTransitions(false);
}

// --- pictures

class HomelessScreenshots : public ScreenshotTest {
protected:
    // The base class is torn down first and the configuration reset afterwards, so no picture is
    // affected by the reset.
    void TearDown() override
    {
        ScreenshotTest::TearDown();
        Config::instance().resetToDefaults();
    }

    // Returns a screen in its final, still state for a picture. The window owns it, and the
    // configured address alone decides which of the two forms it takes.
    Homeless* screen(bool firstStart)
    {
        Config::instance().resetToDefaults();
        // An address other than the default makes the screen report an unreachable server instead
        // of offering the first connection.
        if (!firstStart)
            Config::instance().server_ip = QStringLiteral("192.168.0.10");
        auto* s = new Homeless([] {}, true, nullptr, window.get());
        s->resize(window->size());
        s->show();
        // The logo starts turning after the first frame; then both
        // animations are put at their end.
        waitUntil([&] { return s->controller()->state() == QAbstractAnimation::Running; }, 1000);
        // Jumping to the end makes the picture independent of how long the test took to get here.
        s->controller()->setCurrentTime(Homeless::kControllerMs);
        s->secoundController()->setCurrentTime(Homeless::kControllerMs);
        QCoreApplication::processEvents();
        return s;
    }

    QStringList texts(QWidget* w)
    {
        QStringList list;
        for (QLabel* l : w->findChildren<QLabel*>()) {
            // isVisibleTo() ignores whether the ancestors above w are shown, so a label counts
            // when it belongs to the current state, while hidden texts of other states are left
            // out.
            if (l->isVisibleTo(w) && !l->text().isEmpty())
                list << l->text();
        }
        return list;
    }
};

TEST_F(HomelessScreenshots, FirstStart)
{
    Homeless* s = screen(true);
    EXPECT_TRUE(texts(s).contains(QStringLiteral("Es wurde kein Pelvane3 Server gefunden!")));
    EXPECT_TRUE(texts(s).contains(QStringLiteral("Möchten Sie den Server automatisch verbinden?")));
    EXPECT_EQ(s->button()->text(), QStringLiteral("Automatisch verbinden"));
    ASSERT_NE(s->windowBar(), nullptr);
    EXPECT_EQ(s->windowBar()->title(), QStringLiteral("Pelvane"));
    EXPECT_EQ(s->windowBar()->geometry(), QRect(0, 0, 1420, 50));
    // The gear is 30 pixels square, 25 from the right edge and 15 below the 50 pixel bar, so its
    // corner lies at x = 1365, y = 65.
    EXPECT_EQ(s->gear()->geometry(), QRect(1420 - 25 - 30, 50 + 15, 30, 30));
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("homeless_first_start.png"))));
}

TEST_F(HomelessScreenshots, Configured)
{
    // The screen gets a non-default address, so the texts and the button differ from the first
    // start.
    Homeless* s = screen(false);
    EXPECT_TRUE(texts(s).contains(QStringLiteral("Pelvane3 Server ist nicht erreichbar!")));
    EXPECT_TRUE(texts(s).contains(QStringLiteral("Bitte überprüfen Sie, ob Ihr Pelvane Server aktiv ist")));
    EXPECT_EQ(s->button()->text(), QStringLiteral("Verbindung prüfen"));
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("homeless_configured.png"))));
}

TEST_F(HomelessScreenshots, Searching)
{
    Homeless* s = screen(true);
    s->button()->click(); // no discovery: it ends on the next turn of the loop
    EXPECT_TRUE(s->isSearching());
    // The search state has to be checked before any events are processed, because the next turn of
    // the loop already ends it.
    EXPECT_TRUE(texts(s).contains(QStringLiteral("Pelvane3 Server wird im Netzwerk gesucht...")));
    EXPECT_FALSE(s->button()->isVisibleTo(s));
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("homeless_searching.png"))));
    // Turning the loop now lets the search end, so no callback is left pending when the test
    // finishes.
    EXPECT_TRUE(waitUntil([&] { return !s->isSearching(); }, 1000));
}

TEST_F(HomelessScreenshots, Sheet)
{
    Homeless* s = screen(false);
    ConnectionSheet* sheet = s->_showConnectionSettings();
    QCoreApplication::processEvents();
    // The sheet covers the whole screen, not just the panel, so its backdrop can dim everything
    // and take clicks outside the panel.
    EXPECT_EQ(sheet->geometry(), s->rect());
    // Above everything of the screen, the gear included.
    EXPECT_EQ(s->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).last(), sheet);
    // The picture is read pixel by pixel, since the order of the widgets alone wouldn't show that
    // the backdrop is painted.
    const QImage shot = window->grab().toImage();
    const QColor gear = shot.pixelColor(s->gear()->geometry().center());
    // A point away from the gear and the panel, where only the screen's background lies under the
    // backdrop.
    const QColor free = shot.pixelColor(100, 200);
    // Lightness runs from 0 to 255; staying below 160 is enough to show the dimming without fixing
    // an exact colour.
    EXPECT_LT(free.lightness(), 160) << "the backdrop dims the screen";
    EXPECT_LT(gear.lightness(), 160) << "the gear lies under the backdrop too";
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("homeless_sheet.png"))));
}

} // namespace
