#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <functional>

// One HTTP/1.1 keep-alive connection to one host and port, driven by the
// event loop of the thread that owns it. It carries one request at a time:
// the caller hands over the complete request (head and body) and gets the
// reply's status and body back. Replies may come with Content-Length, chunked,
// or delimited by the server closing the connection; interim 1xx replies are
// skipped. Redirects are not followed (a 3xx is a reply like any other).
//
// The connection is opened on the first request and kept for the next ones
// while the server keeps it; a connection that the server has closed is
// opened again. When a reused connection closes before any byte of the reply
// came in (the server dropped it while idle), the request is sent once more on
// a fresh connection.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 0;   // HTTP status; 0 when no complete reply came
        QByteArray body;  // the decoded body (chunks joined)
        QString error;    // why no reply came (status 0)
    };
    using Done = std::function<void(Reply&&)>;

    // The largest head (status line and header fields) accepted.
    static constexpr qsizetype MaxHeadBytes = 256 * 1024;

    HttpConnection(QString host, quint16 port, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Sends one request (the bytes as they go on the wire). `done` is called
    // exactly once on this thread, unless abort() comes first. Only one
    // request at a time: the connection must not be busy.
    void send(QByteArray request, Done done);
    // Drops the request in progress without calling back and closes the connection.
    void abort();

    bool busy() const { return static_cast<bool>(_done); }
    bool connected() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    // TCP connections opened so far.
    int connectionsOpened() const { return _opened; }

private:
    enum class Phase { Head, Length, UntilClose, ChunkSize, ChunkData, Trailers };

    void open();
    void writeRequest();
    void onReadyRead();
    void onClosed(const QString& why);
    // Reads what has come in; false when the reply is malformed (reported).
    // Moves up to the outstanding body bytes from the read buffer into the
    // body; true when the current body (or chunk) is complete.
    bool takeBody(qsizetype available);
    bool parse();
    bool parseHead(qsizetype headEnd);
    void complete();
    void fail(const QString& why);
    void resetReply();

    QString _host;
    quint16 _port;
    QTcpSocket _socket;
    int _opened = 0;

    QByteArray _request;
    Done _done;
    bool _reused = false;
    bool _retried = false;
    bool _reopenPending = false; // a fresh connection is about to be opened for the request
    bool _ignoreClose = false;   // closing on purpose, not the server
    quint64 _generation = 0;     // counts requests and aborts

    // The reply being read.
    QByteArray _in;
    qsizetype _pos = 0;      // first byte of _in not consumed
    qsizetype _scanFrom = 0; // where to look for the end of the head
    Phase _phase = Phase::Head;
    int _status = 0;
    bool _keepAlive = true;
    qint64 _remaining = 0;
    QByteArray _body;
};
