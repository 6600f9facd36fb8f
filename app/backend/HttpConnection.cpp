#include "HttpConnection.h"

#include <QMetaObject>

#include <utility>

HttpConnection::HttpConnection(QString host, quint16 port, QObject* parent)
    : QObject(parent), _host(std::move(host)), _port(port)
{
    connect(&_socket, &QTcpSocket::connected, this, [this]() {
        _socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (busy())
            writeRequest();
    });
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
    if (_socket.state() != QAbstractSocket::UnconnectedState) {
        _ignoreClose = true;
        _socket.abort();
        _ignoreClose = false;
    }
    _idleSince.invalidate();
    _reused = false;
    ++_opened;
    _socket.connectToHost(_host, _port);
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
