#pragma once

#include "HttpReplyReader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>

// One HTTP/1.1 keep-alive connection to one host and port, driven by the
// event loop of the thread that owns it. It carries one request at a time:
// the caller hands over the complete request (head and body) and gets the
// reply's status and body back. Replies may come with Content-Length, chunked,
// or delimited by the server closing the connection; interim 1xx replies are
// skipped (HttpReplyReader). Redirects are not followed (a 3xx is a reply like
// any other).
//
// The connection is opened on the first request and kept for the next ones
// while the server keeps it; a connection that the server has closed is
// opened again. When a reused connection closes before any byte of the reply
// came in (the server dropped it while idle), a request that may be resent
// goes once more on a fresh connection; one that may not fails. A request that
// may not be resent never goes on a connection that has been idle longer than
// StaleAfterMs (the server is the more likely to drop it just then): a fresh
// one is opened instead.
//
// To a host given as an address, the connection is started at once, in
// send(): the socket itself would only start connecting when the event loop
// next comes round, and the UI thread may be busy until then (building the
// first screens at start, say). The socket takes the connection over once it
// is made; a connection that is made before send() returns (a server on this
// computer) carries its request out at once. One that fails is left to the
// socket to try and report.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 0;   // HTTP status; 0 when no complete reply came
        QByteArray body;  // the decoded body (chunks joined)
        QString error;    // why no reply came (status 0)
    };
    using Done = std::function<void(Reply&&)>;
    enum class Resend { Allowed, Never };

    static constexpr qsizetype MaxHeadBytes = HttpReplyReader::MaxHeadBytes;
    static constexpr int StaleAfterMs = 2000;

    HttpConnection(QString host, quint16 port, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Sends one request (the bytes as they go on the wire). `done` is called
    // exactly once on this thread, unless abort() comes first. Only one
    // request at a time: the connection must not be busy.
    void send(QByteArray request, Done done, Resend resend = Resend::Allowed);
    // Drops the request in progress without calling back and closes the connection.
    void abort();

    bool busy() const { return static_cast<bool>(_done); }
    bool connected() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    // Connected and idle for at most StaleAfterMs: fit for a request that may not be resent.
    bool fresh() const;
    // TCP connections opened so far.
    int connectionsOpened() const { return _opened; }
    // Requests written to the wire so far (a resend counts again).
    int requestsWritten() const { return _written; }

private:
    void open();
    // Starts connecting to the address; false when the socket is to do it.
    bool connectNow();
    // The connection started by connectNow() is made or has failed.
    void takeOver();
    void dropPendingConnect();
    void onConnected();
    void writeRequest();
    void onReadyRead();
    void onClosed(const QString& why);
    // Acts on the reader's state: true while the reply is still being read.
    bool handleState(HttpReplyReader::State state);
    void complete();
    void fail(const QString& why);

    QString _host;
    quint16 _port;
    std::optional<QHostAddress> _address; // the host, when it is an address
    QTcpSocket _socket;
    int _pendingDescriptor = -1; // a connection being made by connectNow()
    std::unique_ptr<QSocketNotifier> _pendingNotifier;
    int _opened = 0;
    int _written = 0;

    QByteArray _request;
    Done _done;
    Resend _resend = Resend::Allowed;
    bool _reused = false;
    bool _retried = false;
    bool _reopenPending = false; // a fresh connection is about to be opened for the request
    bool _ignoreClose = false;   // closing on purpose, not the server
    quint64 _generation = 0;     // counts requests and aborts
    QElapsedTimer _idleSince;    // since the last reply ended on a kept connection

    HttpReplyReader _reader;
};
