#pragma once

#include "GraphQLOperation.h"
#include "GraphQLResult.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QHash>
#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class HttpConnection;

// GraphQL over HTTP to one endpoint of the practice server. Every request is
// a POST with the headers "Content-Type", "Accept" and "x-api-key"; no cache,
// redirects are not followed, and a real timer aborts a request that runs out
// of time. Results are delivered on the thread that owns the client (the UI
// thread).
//
// The requests travel over keep-alive HTTP/1.1 connections of the client's
// own (HttpConnection) in the client's thread: at most MaxConnections at a
// time, further requests wait for a free one, first in, first out. A request's
// time limit runs from the moment it is handed to a connection (written, or
// written as soon as the connection is open), not while it waits. Operations
// of the session lane (heartbeat, end of session) never wait: they go out at
// once on connections of their own.
//
// An operation with an effect on the server is sent at most once: never again
// after a dropped connection, and never on a connection idle for longer than
// HttpConnection::StaleAfterMs. A cache-first operation answered without error
// is answered from the client's cache when it comes again, and an identical one
// asked while the first is on its way waits for that one's reply; neither
// reaches the server a second time.
//
// A client owned by a std::shared_ptr keeps itself alive until its requests
// are finished.
class GraphQLClient : public QObject, public std::enable_shared_from_this<GraphQLClient> {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 5000;
    static constexpr int MaxConnections = 6;

    // An endpoint that is absent (invalid address) makes every request fail.
    GraphQLClient(std::optional<QUrl> endpoint, QString apiKey, QObject* parent = nullptr);

    // "http://" + host + ":" + port + path, or none (with a log line) when the
    // host is not a valid host name or address or the port is not 1-65535.
    static std::optional<QUrl> endpointUrl(const QString& host, const QString& port, const QString& path);

    // Sends the operation; timeoutMs <= 0 takes the client's default limit.
    // `written` is called when the request is handed to its connection, the
    // moment its time limit starts (never when the request is refused or
    // answered from the cache).
    QFuture<GraphQLResult> query(const GraphQLOperation& operation, int timeoutMs = 0,
                                 std::function<void()> written = {});

    void setDefaultTimeout(int ms) { _defaultTimeoutMs = ms; }
    int defaultTimeout() const { return _defaultTimeoutMs; }
    const std::optional<QUrl>& endpoint() const { return _endpoint; }
    // Requests sent and not yet finished.
    int pendingRequests() const { return static_cast<int>(_requests.size()); }
    // Requests waiting for a connection (their time limit has not started).
    int waitingRequests() const;
    // TCP connections opened so far (reuse shows as fewer connections than requests).
    int connectionsOpened() const;

    ~GraphQLClient() override;

    // The document with "__typename" added at the start of every selection
    // set that does not begin with it.
    static QString withTypename(const QString& document);
    // The JSON body {"operationName":null,"variables":{...},"query":"..."};
    // none, with the reason in `problem`, when a variable cannot be written.
    static std::optional<QByteArray> encodeBody(const GraphQLOperation& operation, QString* problem = nullptr);
    // Reads an HTTP reply (status 0: none came) into a result.
    static GraphQLResult readReply(int httpStatus, const QByteArray& body);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Request {
        QPromise<GraphQLResult> promise;
        std::list<QPromise<GraphQLResult>> followers; // identical cache-first requests asked meanwhile
        QByteArray wire; // head and body as sent
        QByteArray cacheKey; // the body of a cache-first request, else empty
        QDeadlineTimer deadline{QDeadlineTimer::Forever}; // runs from the hand-over to a connection
        int limitMs = 0;
        GraphQLOperation::Effect effect = GraphQLOperation::Effect::Changes;
        GraphQLOperation::Lane lane = GraphQLOperation::Lane::Shared;
        std::function<void()> written;
        HttpConnection* connection = nullptr; // none while waiting for one
        std::shared_ptr<GraphQLClient> keepAlive;
    };
    using RequestList = std::list<Request>;

    // Hands the request to a free connection; false when none is free (it waits).
    bool dispatch(RequestList::iterator request);
    HttpConnection* sharedConnection(GraphQLOperation::Effect effect);
    HttpConnection* sessionConnection();
    void finish(RequestList::iterator request, GraphQLResult result);
    void armLimitTimer(const QDeadlineTimer& deadline);

    std::optional<QUrl> _endpoint;
    QString _apiKey;
    QByteArray _head;         // request line and fixed header fields, up to the Content-Length value
    QString _headProblem;     // why no request can be written (bad key)
    std::vector<std::unique_ptr<HttpConnection>> _connections;        // the shared lane
    std::vector<std::unique_ptr<HttpConnection>> _sessionConnections; // the session lane
    RequestList _requests;
    QHash<QByteArray, GraphQLResult> _cache;               // cache-first replies without error
    QHash<QByteArray, RequestList::iterator> _cacheInFlight; // cache-first requests on their way
    QBasicTimer _limitTimer;
    QDeadlineTimer _limitArmedFor{QDeadlineTimer::Forever};
    int _defaultTimeoutMs = DefaultTimeoutMs;
    bool _closing = false;
};
