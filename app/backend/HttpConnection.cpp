#include "HttpConnection.h"

#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

HttpConnection::HttpConnection(QString host, quint16 port, QObject* parent)
    : QObject(parent), _host(std::move(host)), _port(port)
{
    QHostAddress address;
    if (address.setAddress(_host)
        && (address.protocol() == QAbstractSocket::IPv4Protocol || address.protocol() == QAbstractSocket::IPv6Protocol))
        _address = address;
    connect(&_socket, &QTcpSocket::connected, this, &HttpConnection::onConnected);
    connect(&_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(&_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        onClosed(_socket.errorString());
    });
    connect(&_socket, &QTcpSocket::disconnected, this, [this]() {
        onClosed(QStringLiteral("The server closed the connection"));
    });
}

HttpConnection::~HttpConnection()
{
    dropPendingConnect();
    _done = nullptr;
    QObject::disconnect(&_socket, nullptr, this, nullptr);
    _socket.abort();
}

bool HttpConnection::fresh() const
{
    return connected() && _idleSince.isValid() && !_idleSince.hasExpired(StaleAfterMs);
}

void HttpConnection::send(QByteArray request, Done done, Resend resend)
{
    Q_ASSERT(!busy());
    ++_generation;
    _reopenPending = false;
    _request = std::move(request);
    _done = std::move(done);
    _resend = resend;
    _retried = false;
    _reader.reset();
    // Bytes waiting on an idle connection are none of this request's: start
    // afresh; so too when the request may not be resent and the connection
    // has been idle too long.
    if (_socket.state() == QAbstractSocket::ConnectedState && _socket.bytesAvailable() == 0
        && (resend == Resend::Allowed || fresh())) {
        _reused = true;
        writeRequest();
        return;
    }
    open();
}

void HttpConnection::abort()
{
    dropPendingConnect();
    ++_generation;
    _reopenPending = false;
    _done = nullptr;
    _request.clear();
    _reader.reset();
    _idleSince.invalidate();
    _socket.abort();
}

void HttpConnection::open()
{
    dropPendingConnect();
    if (_socket.state() != QAbstractSocket::UnconnectedState) {
        _ignoreClose = true;
        _socket.abort();
        _ignoreClose = false;
    }
    _idleSince.invalidate();
    _reused = false;
    ++_opened;
    if (_address && connectNow())
        return;
    _socket.connectToHost(_host, _port);
}

bool HttpConnection::connectNow()
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (_address->protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(_port);
        in->sin_addr.s_addr = htonl(_address->toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(_port);
        const Q_IPV6ADDR bytes = _address->toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof(bytes));
        in6->sin6_scope_id = _address->scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    }
    const int descriptor = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&storage), length) != 0 && errno != EINPROGRESS) {
        // Refused at once or no route: the socket tries and reports it in its own words.
        ::close(descriptor);
        return false;
    }
    _pendingDescriptor = descriptor;
    pollfd ready{descriptor, POLLOUT, 0};
    if (::poll(&ready, 1, 0) == 1) {
        takeOver();
        return true;
    }
    _pendingNotifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
    connect(_pendingNotifier.get(), &QSocketNotifier::activated, this, &HttpConnection::takeOver);
    return true;
}

void HttpConnection::takeOver()
{
    const int descriptor = _pendingDescriptor;
    _pendingDescriptor = -1;
    if (_pendingNotifier) {
        // Possibly inside its own signal: it goes from the event loop.
        _pendingNotifier->setEnabled(false);
        _pendingNotifier.release()->deleteLater();
    }
    if (descriptor < 0)
        return;
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    // A connection that failed is tried once more by the socket, which then
    // reports the failure in its own words and from the event loop, as for a
    // host given by name.
    if (error != 0 || !_socket.setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState)) {
        ::close(descriptor);
        _socket.connectToHost(_host, _port);
        return;
    }
    onConnected();
}

void HttpConnection::dropPendingConnect()
{
    // Never called from the notifier's own signal (takeOver lets go of it first).
    _pendingNotifier.reset();
    if (_pendingDescriptor >= 0) {
        ::close(_pendingDescriptor);
        _pendingDescriptor = -1;
    }
}

void HttpConnection::onConnected()
{
    _socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (busy())
        writeRequest();
}

void HttpConnection::writeRequest()
{
    _idleSince.invalidate();
    ++_written;
    _socket.write(_request);
    // Out at once rather than on the next pass of the event loop.
    _socket.flush();
}

void HttpConnection::onReadyRead()
{
    if (!busy()) {
        // Nothing was asked: a server that talks out of turn loses the connection.
        _idleSince.invalidate();
        _socket.abort();
        return;
    }
    if (handleState(_reader.feed(_socket.readAll())) && _reader.untilClose()
        && _socket.state() == QAbstractSocket::UnconnectedState)
        handleState(_reader.closed());
}

bool HttpConnection::handleState(HttpReplyReader::State state)
{
    switch (state) {
    case HttpReplyReader::State::Reading:
        return true;
    case HttpReplyReader::State::Complete:
        complete();
        return false;
    case HttpReplyReader::State::Failed:
        fail(_reader.error());
        return false;
    }
    return false;
}

void HttpConnection::onClosed(const QString& why)
{
    _idleSince.invalidate();
    if (!busy() || _ignoreClose || _reopenPending)
        return;
    if (_socket.bytesAvailable() > 0 && !handleState(_reader.feed(_socket.readAll())))
        return;
    if (!busy())
        return;
    if (_reader.untilClose()) {
        handleState(_reader.closed());
        return;
    }
    if (_reused && _reader.nothingRead()) {
        if (_resend == Resend::Never) {
            // The server may have acted on it: never sent twice.
            fail(QStringLiteral("The server closed the connection before it answered; the request was not sent "
                                "again, it may have taken effect"));
            return;
        }
        if (!_retried) {
            // The server dropped the idle connection just as the request went
            // out. The socket is not ready for a new connection inside its
            // own signal: open it again from the event loop.
            _retried = true;
            _reopenPending = true;
            _reader.reset();
            const quint64 generation = _generation;
            QMetaObject::invokeMethod(this, [this, generation]() {
                if (generation != _generation || !_reopenPending || !busy())
                    return;
                _reopenPending = false;
                open();
            }, Qt::QueuedConnection);
            return;
        }
    }
    fail(why.isEmpty() ? QStringLiteral("The connection closed before the reply was complete") : why);
}

void HttpConnection::complete()
{
    Reply reply;
    reply.status = _reader.status();
    reply.body = _reader.takeBody();
    // Bytes beyond the reply were never asked for (no pipelining): the connection is not reused.
    const bool keep = _reader.keepAlive() && !_reader.leftover() && _socket.state() == QAbstractSocket::ConnectedState
        && _socket.bytesAvailable() == 0;
    Done done = std::move(_done);
    _done = nullptr;
    _request.clear();
    _reader.reset();
    if (keep) {
        _idleSince.start();
    } else {
        _idleSince.invalidate();
        if (_socket.state() != QAbstractSocket::UnconnectedState)
            _socket.abort();
    }
    done(std::move(reply));
}

void HttpConnection::fail(const QString& why)
{
    Reply reply;
    reply.error = why;
    Done done = std::move(_done);
    _done = nullptr;
    _request.clear();
    _reader.reset();
    _idleSince.invalidate();
    if (_socket.state() != QAbstractSocket::UnconnectedState)
        _socket.abort();
    done(std::move(reply));
}
