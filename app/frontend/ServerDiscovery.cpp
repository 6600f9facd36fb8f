/*
 * Runs timed UDP searches and stores an accepted reply's address in the shared Config. Each search
 * is a Run in _runs with its own timer and, if parameters are usable, its own socket, so searches
 * can overlap. After a successful send, _read handles replies until _endWindow reports through
 * _finish and keeps the socket for a second window, which _drop ends. If nothing was sent, a zero
 * timer leads to _finish, which drops the run at once.
 */
#include "frontend/ServerDiscovery.h"

#include "backend/util/Logger.h"
#include "frontend/DiscoveryReplyRule.h"
#include "helpers/Config.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <exception>

namespace {
const Logger& log()
{
    static const Logger l{QStringLiteral("Homeless")};
    return l;
}

constexpr quint16 kProductionPort = 33033;

// The sender in dotted form; an IPv4 address seen through an IPv6 socket
// counts as that IPv4 address.
QString senderText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}
} // namespace

// The unique_ptr in _runs keeps a run at one address, so the socket and timer lambdas can hold a
// plain pointer to it until _drop. The socket stays null when the parameters are unusable.
struct ServerDiscovery::Run {
    std::function<void(bool)> done;
    QUdpSocket* socket = nullptr;
    QTimer* timer = nullptr;
    bool accepted = false;
    bool windowOver = false;
};

ServerDiscovery::Parameters ServerDiscovery::productionParameters()
{
    Parameters p;
    p.target = QHostAddress(QHostAddress::Broadcast);
    p.port = kProductionPort;
    p.windowMs = 2000;
    p.acceptedPrefix = QStringLiteral("192.168.");
    return p;
}

ServerDiscovery::Parameters ServerDiscovery::parametersFromEnvironment()
{
    return parametersFor(qEnvironmentVariable("PELVANE_DISCOVERY_TARGET"));
}

ServerDiscovery::Parameters ServerDiscovery::parametersFor(const QString& environmentValue)
{
    Parameters p = productionParameters();
    const QString value = environmentValue.trimmed();
    if (value.isEmpty())
        return p;
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = colon > 0 ? value.mid(colon + 1).toUInt(&portOk, 10) : 0;
    const QHostAddress host(colon > 0 ? value.left(colon) : QString());
    if (!portOk || port < 1 || port > 65535 || host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol) {
        // A target that was asked for but cannot be read never falls back
        // to the broadcast: nothing is sent.
        log().warning(QStringLiteral("PELVANE_DISCOVERY_TARGET is not an IPv4 host:port, discovery disabled: ") + value);
        p.usable = false;
        return p;
    }
    p.target = host;
    p.port = static_cast<quint16>(port);
    if (host.isLoopback())
        p.acceptedPrefix = QStringLiteral("127.");
    return p;
}

QByteArray ServerDiscovery::message() { return QByteArrayLiteral("[message]"); }

ServerDiscovery::ServerDiscovery(QObject* parent) : ServerDiscovery(parametersFromEnvironment(), parent) {}

ServerDiscovery::ServerDiscovery(Parameters parameters, QObject* parent)
    : QObject(parent), _parameters(std::move(parameters))
{
}

ServerDiscovery::~ServerDiscovery() = default;

// A run kept only to log late replies is still in _runs but is not counted.
int ServerDiscovery::runningCount() const
{
    int n = 0;
    for (const auto& run : _runs)
        n += run->windowOver ? 0 : 1;
    return n;
}

void ServerDiscovery::sendAndReceiveDiscovery(std::function<void(bool)> done)
{
    log().info(QStringLiteral("Using broadcast discovery to find servers ip & port"));
    _runs.push_back(std::make_unique<Run>());
    Run* run = _runs.back().get();
    run->done = std::move(done);
    run->timer = new QTimer(this);
    run->timer->setSingleShot(true);

    bool sent = false;
    if (_parameters.usable) {
        run->socket = new QUdpSocket(this);
        if (run->socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            connect(run->socket, &QUdpSocket::readyRead, this, [this, run] { _read(run); });
            // writeDatagram returns the number of bytes sent or -1, so anything but the full
            // length counts as unsent.
            sent = run->socket->writeDatagram(message(), _parameters.target, _parameters.port) == message().size();
            if (!sent)
                log().warning(QStringLiteral("Could not send the discovery message: ") + run->socket->errorString());
        } else {
            log().warning(QStringLiteral("Could not open the discovery socket: ") + run->socket->errorString());
        }
    }
    if (!sent) {
        // Ends at once, but still through the event loop.
        connect(run->timer, &QTimer::timeout, this, [this, run] { _finish(run, false); });
        run->timer->start(0);
        return;
    }
    connect(run->timer, &QTimer::timeout, this, [this, run] { _endWindow(run); });
    run->timer->start(_parameters.windowMs);
}

void ServerDiscovery::_read(Run* run)
{
    // Drain the whole queue: QUdpSocket does not emit readyRead again while a datagram is left
    // unread.
    while (run->socket && run->socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = run->socket->receiveDatagram();
        if (!datagram.isValid()) {
            log().shout(QStringLiteral("Datagram response is null"));
            continue;
        }
        const QString text = QString::fromLatin1(datagram.data());
        if (run->windowOver) {
            log().warning(QStringLiteral("Server's response came too late and was ignored: ") + text);
            continue;
        }
        const DiscoveryReplyRule::Verdict v =
            DiscoveryReplyRule::check(text, senderText(datagram.senderAddress()), _parameters.acceptedPrefix);
        log().log(v.level, v.message);
        if (v.accepted) {
            Config& config = Config::instance();
            config.server_ip = v.ip;
            config.server_port = v.port;
            // Stays true for the rest of the run, even if a later reply is refused.
            run->accepted = true;
        }
    }
}

void ServerDiscovery::_endWindow(Run* run)
{
    // The socket stays open for one more window, only to log the replies
    // that come too late.
    run->windowOver = true;
    // Without this, the next timeout would run _endWindow again besides _drop. The restart must
    // also come before _finish, which drops a run whose timer is idle.
    run->timer->disconnect(this);
    connect(run->timer, &QTimer::timeout, this, [this, run] { _drop(run); });
    run->timer->start(_parameters.windowMs);
    _finish(run, run->accepted);
}

void ServerDiscovery::_finish(Run* run, bool accepted)
{
    run->windowOver = true;
    // Move the callback out first, since _drop may free the run before it is called.
    std::function<void(bool)> done = std::move(run->done);
    run->done = nullptr;
    // An active timer means _endWindow has just begun the late window, so the run stays. Without a
    // socket, or after a failed send, there is nothing left to wait for.
    if (!run->socket)
        _drop(run);
    else if (!run->timer->isActive())
        _drop(run);
    // An exception must not escape into Qt's event loop; once caught, finished is still emitted.
    try {
        if (done)
            done(accepted);
    } catch (const std::exception& e) {
        log().severe(QStringLiteral("Handling the discovery result failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log().severe(QStringLiteral("Handling the discovery result failed"));
    }
    emit finished(accepted);
}

void ServerDiscovery::_drop(Run* run)
{
    for (auto it = _runs.begin(); it != _runs.end(); ++it) {
        if (it->get() != run)
            continue;
        // Socket and timer are silenced before the erase, because their lambdas point to this run.
        // deleteLater is needed as this can run inside the timer's own timeout signal.
        if (run->socket) {
            run->socket->close();
            run->socket->deleteLater();
        }
        run->timer->stop();
        run->timer->deleteLater();
        _runs.erase(it);
        return;
    }
}
