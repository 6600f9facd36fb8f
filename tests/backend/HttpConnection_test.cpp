// The keep-alive HTTP/1.1 connection of the GraphQL client against a scripted
// loopback server: replies split across reads, chunked bodies, bodies that end
// with the connection, reuse and reconnection, refused connections, and the
// client's time limit and header fields on top of it.
#include "backend/GraphQLClient.h"
#include "backend/HttpConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

// Polls instead of blocking: client and server share this thread, so both advance only while
// events are processed here. The condition must be cheap and repeatable, as it runs once per round
// and once more at the end.
template <class Condition>
bool waitUntil(Condition condition, int limitMs = 5000)
{
    // The limit bounds a hanging test. A caller that ignores the result goes on after it with
    // whatever state was reached.
    QDeadlineTimer deadline(limitMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked again after the loop, so a condition that came true in the last round still counts
    // even though the deadline has passed.
    return condition();
}

// A loopback server that reads whole requests (head and Content-Length body)
// and lets the test answer each one with bytes of its choice.
class ScriptedServer : public QObject {
public:
    // Called for every complete request: the socket it came on, the raw
    // request, and its number (0, 1, ...) over all connections.
    std::function<void(QTcpSocket*, const QByteArray&, int)> onRequest;

    // Accepting, reading and answering are all driven by signals, so nothing happens here until
    // the test processes events.
    ScriptedServer()
    {
        // Port 0 lets the system pick a free port, which port() then reports. A failed listen is
        // recorded as a test failure but does not stop the constructor.
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this]() {
            // Takes all pending connections, since more than one may be queued by the time the
            // slot runs. The sockets remain children of _server.
            while (QTcpSocket* s = _server.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s]() { read(s); });
                // Runs for a close from either side, including an abort() made inside onRequest.
                // In that case it runs while read() is still on the stack, which is why read()
                // looks its buffer up again in each round.
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s]() {
                    ++closedByClient;
                    _buffers.erase(s);
                    // The socket is the sender of the signal being handled, so it may not be
                    // deleted on the spot.
                    s->deleteLater();
                });
            }
        });
    }

    // Members go in reverse order, so _buffers is destroyed before _server deletes its child
    // sockets. A socket still open then would emit disconnected and the handler would erase from a
    // destroyed map; cutting the connections first prevents that.
    ~ScriptedServer() override
    {
        // The sockets go with the server, after the members they report to.
        for (QTcpSocket* s : _server.findChildren<QTcpSocket*>())
            QObject::disconnect(s, nullptr, this, nullptr);
    }

    quint16 port() const { return _server.serverPort(); }

    // Writes the pieces one after another with a pause between them, so that
    // each arrives in a read of its own.
    static void sendPieces(QTcpSocket* socket, QList<QByteArray> pieces, int gapMs = 15, bool closeAfter = false)
    {
        // Each piece is written from a separate timer call, and the peer may close the connection
        // in between. The guarded pointer turns null when the socket is deleted, which ends the
        // sequence.
        QPointer<QTcpSocket> s(socket);
        if (!s)
            return;
        // The close takes a step of its own, one gap after the last write. With two pieces and a
        // gap of 15 ms, the writes come at about 0 and 15 ms and the close at about 30 ms.
        if (pieces.isEmpty()) {
            if (closeAfter)
                s->disconnectFromHost();
            return;
        }
        // The first piece leaves at once; the gap follows each write. The list is passed by value,
        // so taking from it leaves the caller's list alone and the timer carries only the rest.
        s->write(pieces.takeFirst());
        // Hands the bytes to the system now. Left in Qt's write buffer, they could go out together
        // with the next piece.
        s->flush();
        // With the socket as context, the timer call is dropped if the socket is destroyed first.
        QTimer::singleShot(gapMs, s, [s, pieces, gapMs, closeAfter]() { sendPieces(s, pieces, gapMs, closeAfter); });
    }

    // Counted when the server accepts, so a connection the client has just opened shows up only
    // after events were processed.
    int connections = 0;
    // Goes up with each disconnected signal, whichever side closed. Tests that read it use a
    // server that never closes by itself.
    int closedByClient = 0;
    // The complete raw bytes of each request, in the order they were completed, over all
    // connections. The number given to onRequest is the index in this list.
    QList<QByteArray> requests;

private:
    // One call may bring part of a request, exactly one, or several. Incomplete bytes stay in the
    // socket's buffer until the next readyRead.
    void read(QTcpSocket* s)
    {
        _buffers[s] += s->readAll();
        for (;;) {
            // The answer may have closed the socket (and dropped its buffer).
            const auto it = _buffers.find(s);
            if (it == _buffers.end())
                return;
            // Valid only until onRequest is called, because closing the socket there erases the
            // map entry.
            QByteArray& buffer = it->second;
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // Lowered so that the field name is found in any case. The copy serves only this
            // search; the recorded request keeps its original bytes.
            const QByteArray head = buffer.left(headEnd).toLower();
            qsizetype length = 0;
            const qsizetype at = head.indexOf("content-length:");
            // 15 is the length of "content-length:". When the field is the last one, as in
            // request(), no line end follows it in head; the computed length is then negative and
            // mid() takes everything up to the end.
            if (at >= 0)
                length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            // The 4 is the blank line that ends the head. For request() with the body "{}" the
            // buffer must hold headEnd + 4 + 2 bytes; with fewer, the next read continues.
            if (buffer.size() < headEnd + 4 + length)
                return;
            // Copied and taken out of the buffer before the callback, so that the request stays
            // valid when the callback closes the socket, and is not found again in the next round.
            const QByteArray request = buffer.left(headEnd + 4 + length);
            buffer.remove(0, request.size());
            requests << request;
            // With no handler set the request is still recorded, which makes a server that reads
            // but never answers.
            if (onRequest)
                onRequest(s, request, static_cast<int>(requests.size()) - 1);
        }
    }

    // Parent of the accepted sockets, so it deletes those that are still open when it goes.
    QTcpServer _server;
    // Bytes received but not yet cut into requests, by socket. An entry appears with the first
    // read and goes with the disconnect.
    std::map<QTcpSocket*, QByteArray> _buffers;
};

// Content-Length counts bytes, not characters: each umlaut in a UTF-8 body adds two. Every line in
// extraHeaders must bring its own "\r\n", or it would run into the Content-Length field.
QByteArray okReply(const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + extraHeaders
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A complete request as HttpConnection takes it, head included. ScriptedServer needs the
// Content-Length to know where the request ends.
QByteArray request(const QByteArray& body = "{}")
{
    return "POST /internal/graphql HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

// Sends one request and waits for its reply.
std::optional<HttpConnection::Reply> roundTrip(HttpConnection& connection, const QByteArray& bytes = request())
{
    // Stays empty when no reply came within the wait, which is how callers tell a missing callback
    // from a reply that reports a failure with status 0.
    std::optional<HttpConnection::Reply> got;
    int calls = 0;
    connection.send(bytes, [&](HttpConnection::Reply&& reply) {
        ++calls;
        got = std::move(reply);
    });
    waitUntil([&] { return calls > 0; });
    // Exactly one call, also after a while.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Without a reply the count must be 0, with one exactly 1; a second callback from a late event
    // fails here.
    EXPECT_EQ(calls, got ? 1 : 0);
    return got;
}

// A loopback port that nothing listens on (0 when none could be found).
quint16 closedLoopbackPort()
{
    // The system picks a free port, and the probe stops listening when it goes out of scope at the
    // return. The number is read before that.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The parser may not rely on a read ending at any boundary of the message. The body holds two-byte
// characters, so a length counted in characters would cut it short.
TEST(HttpConnectionTest, ReplySplitAcrossReads)
{
    ScriptedServer server;
    const QByteArray body = "{\"data\":{\"name\":\"Jörg Müller\"}}";
    const QByteArray reply = okReply(body);
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        // Cut inside the status line, inside a header name, between "\r\n" and "\r\n", and in the body.
        const qsizetype headEnd = reply.indexOf("\r\n\r\n");
        // The pieces are "HTTP/", then 20 bytes up to and including "Content-", then the rest of
        // the head with the first "\r\n" of the blank line, then "\r\n{", then four body bytes,
        // then the remainder.
        ScriptedServer::sendPieces(s, {reply.left(5), reply.mid(5, 20), reply.mid(25, headEnd + 2 - 25),
                                       reply.mid(headEnd + 2, 3), reply.mid(headEnd + 5, 4), reply.mid(headEnd + 9)});
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, body);
    EXPECT_TRUE(got->error.isEmpty());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests.first(), request());
}

TEST(HttpConnectionTest, ChunkedBodyIsJoined)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        // Chunk sizes are hexadecimal: A is 10 bytes, arriving as two pieces of 5, and B is 11,
        // followed by an extension that has to be ignored. The line end after the first chunk is
        // split between two reads, and a trailer field follows the last chunk.
        ScriptedServer::sendPieces(s, {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                       "A\r\n{\"dat", "a\":{}", "\r", "\nB;ext=1\r\n,\"x\":\"0123\"", "\r\n1\r\n}",
                                       "\r\n0\r\nX-Trailer: t\r\n", "\r\n"});
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200) << got->error.toStdString();
    EXPECT_EQ(got->body, QByteArray("{\"data\":{},\"x\":\"0123\"}"));
    // The connection stays for the next request.
    const auto second = roundTrip(connection);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->body, QByteArray("{\"data\":{},\"x\":\"0123\"}"));
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(connection.connectionsOpened(), 1);
}

// "zz" is not a hexadecimal number. The status line was fine, but a reply whose body cannot be
// read is reported with status 0 and an error, not as a 200 with part of a body.
TEST(HttpConnectionTest, MalformedChunkSizeFails)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        s->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n");
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 0);
    EXPECT_TRUE(got->error.contains(QStringLiteral("chunk"))) << got->error.toStdString();
}

// The server numbers requests over all connections, so the body matching i shows that each reply
// belongs to its own request and that none was sent twice.
TEST(HttpConnectionTest, KeepAliveReusesTheConnection)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int index) {
        s->write(okReply("{\"n\":" + QByteArray::number(index) + "}"));
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    for (int i = 0; i < 5; ++i) {
        const auto got = roundTrip(connection);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->body, "{\"n\":" + QByteArray::number(i) + "}");
    }
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(connection.connectionsOpened(), 1);
}

// The client must not put the next request on a connection the server announced to close. Since
// the numbers run 0, 1, 2 without a gap, no request was lost on the old connection and resent.
TEST(HttpConnectionTest, ConnectionCloseOpensAFreshConnection)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int index) {
        s->write(okReply("{\"n\":" + QByteArray::number(index) + "}", "Connection: close\r\n"));
        s->disconnectFromHost();
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    for (int i = 0; i < 3; ++i) {
        const auto got = roundTrip(connection);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->body, "{\"n\":" + QByteArray::number(i) + "}");
    }
    EXPECT_EQ(server.connections, 3);
}

TEST(HttpConnectionTest, ServerClosingAnIdleConnectionIsSurvived)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        // Keep-alive reply, then the server drops the idle connection a little later.
        s->write(okReply("{}"));
        QPointer<QTcpSocket> p(s);
        // Late enough that the reply is out first, so the client sees the close while it has no
        // request running.
        QTimer::singleShot(30, s, [p]() {
            if (p)
                p->disconnectFromHost();
        });
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(roundTrip(connection).has_value());
    // The client learns of the close only from the event loop. Sending before that would test the
    // resend of a dropped request instead of a plain reconnect.
    ASSERT_TRUE(waitUntil([&] { return !connection.connected(); }));
    const auto again = roundTrip(connection);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(server.connections, 2);
    // Two requests for two sends: the second went straight to a new connection, with no failed
    // attempt before it.
    EXPECT_EQ(server.requests.size(), 2);
}

// Request 0 is answered, request 1 is dropped on the kept connection, and the resend arrives on a
// second connection as request 2. The caller sees only the body with n = 2 and no sign of the
// drop.
TEST(HttpConnectionTest, ReusedConnectionDroppedWithoutReplyIsRetriedOnce)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int index) {
        if (index == 1) { // the second request, on the reused connection: dropped unanswered
            s->abort();
            return;
        }
        s->write(okReply("{\"n\":" + QByteArray::number(index) + "}"));
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(roundTrip(connection).has_value());
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, QByteArray("{\"n\":2}"));
    EXPECT_EQ(server.connections, 2);
    EXPECT_EQ(server.requests.size(), 3);
}

// Request 0 is answered, request 1 is dropped on the kept connection and its resend, request 2, is
// dropped as well. That failure must reach the caller, or a server that keeps dropping would be
// asked forever.
TEST(HttpConnectionTest, DroppedAgainAfterTheRetryFails)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int index) {
        if (index == 0)
            s->write(okReply("{}"));
        else
            s->abort();
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(roundTrip(connection).has_value());
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 0);
    EXPECT_FALSE(got->error.isEmpty());
    // One retry, not more.
    EXPECT_EQ(server.requests.size(), 3);
}

// A server may have acted on a request before its connection broke, so a request with an effect
// must not be repeated on a guess. The caller gets the error and decides.
TEST(HttpConnectionTest, RequestThatMayNotBeResentFailsWhenDropped)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int index) {
        if (index == 0)
            s->write(okReply("{}"));
        else
            s->abort(); // handled, then the connection goes without a reply
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(roundTrip(connection).has_value());
    std::optional<HttpConnection::Reply> got;
    connection.send(request(), [&](HttpConnection::Reply&& reply) { got = std::move(reply); },
                    HttpConnection::Resend::Never);
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->status, 0);
    EXPECT_FALSE(got->error.isEmpty());
    // Gives a wrongly scheduled resend the chance to go out before the counts are checked. The
    // server's count covers what arrived, requestsWritten() what the client wrote.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_EQ(connection.requestsWritten(), 2);
}

// A long idle connection may already be closed at the other end. A read can be sent again in that
// case, but a request marked Never cannot, so it gets a new connection once the old one is no
// longer fresh.
TEST(HttpConnectionTest, IdleConnectionIsNotReusedForARequestThatMayNotBeResent)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) { s->write(okReply("{}")); };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(roundTrip(connection).has_value());
    EXPECT_TRUE(connection.fresh());
    // A read may go on the connection however long it was idle.
    QTest::qWait(HttpConnection::StaleAfterMs + 100);
    EXPECT_TRUE(connection.connected());
    EXPECT_FALSE(connection.fresh());
    // Besides showing the reuse, this exchange makes the connection fresh again, which the next
    // send depends on.
    ASSERT_TRUE(roundTrip(connection).has_value());
    EXPECT_EQ(connection.connectionsOpened(), 1);
    // Within the limit, a request with an effect reuses it too.
    std::optional<HttpConnection::Reply> got;
    connection.send(request(), [&](HttpConnection::Reply&& reply) { got = std::move(reply); },
                    HttpConnection::Resend::Never);
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(connection.connectionsOpened(), 1);
    // Idle beyond it: a fresh connection.
    QTest::qWait(HttpConnection::StaleAfterMs + 100);
    // Without the reset, the wait below would end at once on the previous reply.
    got.reset();
    connection.send(request(), [&](HttpConnection::Reply&& reply) { got = std::move(reply); },
                    HttpConnection::Resend::Never);
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(connection.connectionsOpened(), 2);
    EXPECT_EQ(server.connections, 2);
}

// The resend is meant for a kept connection that went stale. A new one that is dropped was not
// stale, so the failure is reported after a single attempt.
TEST(HttpConnectionTest, FreshConnectionDroppedWithoutReplyFailsAtOnce)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) { s->abort(); };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 0);
    EXPECT_EQ(server.requests.size(), 1);
}

// The head promises 100 bytes and 8 arrive before the close. The part that came must not be handed
// out as a complete 200 reply.
TEST(HttpConnectionTest, ReplyCutShortFails)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":");
        s->disconnectFromHost();
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 0);
    EXPECT_FALSE(got->error.isEmpty());
    EXPECT_EQ(server.requests.size(), 1); // bytes came: not sent again
}

// With neither Content-Length nor chunked coding, the close is what ends the body. Here the end of
// the connection completes the reply, while in a reply of known length it is an error.
TEST(HttpConnectionTest, BodyEndingWithTheConnection)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        ScriptedServer::sendPieces(s, {"HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nInternal ", "Server Error"},
                                   15, true);
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 500);
    EXPECT_EQ(got->body, QByteArray("Internal Server Error"));
    EXPECT_FALSE(connection.connected());
}

TEST(HttpConnectionTest, InterimReplyIsSkippedAndRedirectIsNotFollowed)
{
    ScriptedServer server;
    ScriptedServer target;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int index) {
        // Both heads go out in one write, so after skipping the 100 the parser has to go on with
        // the bytes it already holds instead of waiting for another read.
        if (index == 0)
            s->write("HTTP/1.1 100 Continue\r\n\r\n" + okReply("{\"a\":1}"));
        else
            s->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:" + QByteArray::number(target.port())
                     + "/internal/graphql\r\nContent-Length: 0\r\n\r\n");
    };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    const auto first = roundTrip(connection);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, QByteArray("{\"a\":1}"));
    const auto redirect = roundTrip(connection);
    ASSERT_TRUE(redirect.has_value());
    EXPECT_EQ(redirect->status, 307);
    EXPECT_TRUE(redirect->body.isEmpty());
    // A redirect that was followed would connect from the event loop, so the target gets time to
    // see it before the count is checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(target.connections, 0);
}

// The blank line completes the head, so the client has to judge the first line. Without it, the
// client could simply be waiting for more bytes.
TEST(HttpConnectionTest, NotHttpFails)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) { s->write("SSH-2.0-hello\r\n\r\n"); };
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 0);
    EXPECT_TRUE(got->error.contains(QStringLiteral("not HTTP"))) << got->error.toStdString();
}

TEST(HttpConnectionTest, RefusedConnection)
{
    const quint16 closedPort = closedLoopbackPort();
    ASSERT_NE(closedPort, 0);
    HttpConnection connection(QStringLiteral("127.0.0.1"), closedPort);
    const auto got = roundTrip(connection);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 0);
    EXPECT_FALSE(got->error.isEmpty());
    // After a failure the connection must be ready for another request, not left waiting for a
    // reply.
    EXPECT_FALSE(connection.busy());
}

TEST(HttpConnectionTest, ToAnAddressTheRequestLeavesBeforeTheEventLoopRuns)
{
    // A plain listening socket: the kernel completes the connection, no event
    // loop of this thread is needed for the bytes to arrive.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, so bind() picks a free one and getsockname() below writes the chosen
    // number back into this structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    // Both rounds use the same listener. Each accepts its own connection and answers it, so
    // nothing is left in the queue for the next round.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        HttpConnection connection(QString::fromLatin1(host), ntohs(address.sin_port));
        int calls = 0;
        connection.send(request("{\"early\":1}"), [&](HttpConnection::Reply&&) { ++calls; });
        // A name is looked up and connected from the event loop; an address
        // is connected at once.
        const bool byAddress = std::string(host) == "127.0.0.1";
        pollfd pending{listener, POLLIN, 0};
        // poll() blocks the thread without running Qt events. For the address the connection must
        // show up anyway, so 1 is expected within a second; for the name nothing may have arrived
        // yet, so 0 is expected without waiting.
        ASSERT_EQ(::poll(&pending, 1, byAddress ? 1000 : 0), byAddress ? 1 : 0);
        if (!byAddress) {
            // From here the event loop runs, which lets the name lookup finish and the connection
            // start.
            ASSERT_TRUE(waitUntil([&] { return ::poll(&pending, 1, 0) == 1; }));
        }
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        if (byAddress) {
            QByteArray got(4096, 0);
            pollfd readable{accepted, POLLIN, 0};
            // Still no event processed since send(): the request must arrive without any help from
            // the loop.
            ASSERT_EQ(::poll(&readable, 1, 1000), 1);
            const ssize_t n = ::recv(accepted, got.data(), got.size(), MSG_DONTWAIT);
            ASSERT_GT(n, 0);
            EXPECT_TRUE(got.left(n).endsWith("{\"early\":1}"));
        }
        const QByteArray reply = okReply("{}");
        if (!byAddress) {
            // For the name, the client writes only after its connection is up, so events have to
            // run until the request reaches the accepted socket.
            ASSERT_TRUE(waitUntil([&] {
                pollfd readable{accepted, POLLIN, 0};
                return ::poll(&readable, 1, 0) == 1;
            }));
        }
        // MSG_NOSIGNAL turns a connection closed by the client into a failed assertion; otherwise
        // SIGPIPE would end the whole test program.
        ASSERT_EQ(::send(accepted, reply.constData(), reply.size(), MSG_NOSIGNAL), reply.size());
        EXPECT_TRUE(waitUntil([&] { return calls == 1; }));
        ::close(accepted);
    }
    ::close(listener);
}

// The system can refuse a loopback connection while send() is still running. The callback must
// wait for the event loop all the same, so that a caller can finish its own bookkeeping after
// send() before the reply comes in.
TEST(HttpConnectionTest, ARefusedConnectionIsReportedFromTheEventLoop)
{
    const quint16 closedPort = closedLoopbackPort();
    ASSERT_NE(closedPort, 0);
    HttpConnection connection(QStringLiteral("127.0.0.1"), closedPort);
    std::optional<HttpConnection::Reply> got;
    connection.send(request(), [&](HttpConnection::Reply&& reply) { got = std::move(reply); });
    EXPECT_FALSE(got.has_value()) << "called back inside send()";
    EXPECT_TRUE(connection.busy());
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->status, 0);
    EXPECT_TRUE(got->error.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << got->error.toStdString();
}

TEST(HttpConnectionTest, AbortDropsTheRequestWithoutCallingBack)
{
    ScriptedServer server; // never answers
    HttpConnection connection(QStringLiteral("127.0.0.1"), server.port());
    int calls = 0;
    connection.send(request(), [&](HttpConnection::Reply&&) { ++calls; });
    // Waits until the request has arrived, so that abort() meets a request in progress and not one
    // still being connected.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    connection.abort();
    EXPECT_FALSE(connection.busy());
    EXPECT_TRUE(waitUntil([&] { return server.closedByClient == 1; }));
    // Checked last, after the close was seen at the server, so events have run in which a late
    // callback would have appeared.
    EXPECT_EQ(calls, 0);
}

// --- the GraphQL client on top of it

GraphQLResult await(QFuture<GraphQLResult> future)
{
    // The limit is above every time limit the tests give to the client, so a client that keeps its
    // limits finishes first.
    waitUntil([&] { return future.isFinished(); }, 10000);
    // result() on an unfinished future would block this thread, and with it the event loop that
    // has to finish the future.
    if (!future.isFinished())
        return GraphQLResult::failure({GraphQLError::Kind::Timeout, QStringLiteral("test gave up waiting")});
    return future.result();
}

GraphQLOperation statusOperation()
{
    return GraphQLOperation(QStringLiteral("currentStatus"), QStringLiteral("query currentStatus { currentStatus }"));
}

// The client is held by a shared pointer because it keeps itself alive while a request runs;
// ClientKeepsItselfUntilTheReplyIsIn depends on that.
std::shared_ptr<GraphQLClient> clientFor(const ScriptedServer& server, const QString& key = QStringLiteral("907318"))
{
    return std::make_shared<GraphQLClient>(
        GraphQLClient::endpointUrl(QStringLiteral("127.0.0.1"), QString::number(server.port()), QStringLiteral("/internal/graphql")),
        key);
}

// Fields are compared with the line ends on both sides, so a longer value or a name with something
// in front does not match. The body must follow the blank line directly and be the same bytes
// encodeBody() gives for the operation.
TEST(GraphQLClientTransportTest, EveryRequestCarriesTheHeaderFieldsOnOneConnection)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) { s->write(okReply("{\"data\":{\"currentStatus\":true}}")); };
    const auto client = clientFor(server);
    for (int i = 0; i < 3; ++i) {
        const GraphQLResult r = await(client->query(statusOperation()));
        ASSERT_TRUE(r.ok()) << r.error->message.toStdString();
        EXPECT_EQ(r.data->value(QStringLiteral("currentStatus")), QJsonValue(true));
    }
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(client->connectionsOpened(), 1);
    ASSERT_EQ(server.requests.size(), 3);
    const QByteArray body = *GraphQLClient::encodeBody(statusOperation());
    for (const QByteArray& r : server.requests) {
        EXPECT_TRUE(r.startsWith("POST /internal/graphql HTTP/1.1\r\n")) << r.constData();
        EXPECT_TRUE(r.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n")) << r.constData();
        EXPECT_TRUE(r.contains("\r\nContent-Type: application/json; charset=utf-8\r\n")) << r.constData();
        EXPECT_TRUE(r.contains("\r\nAccept: */*\r\n")) << r.constData();
        EXPECT_TRUE(r.contains("\r\nx-api-key: 907318\r\n")) << r.constData();
        EXPECT_TRUE(r.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n")) << r.constData();
        EXPECT_TRUE(r.endsWith("\r\n\r\n" + body)) << r.constData();
    }
}

TEST(GraphQLClientTransportTest, SilentServerIsAbortedByTheLimit)
{
    ScriptedServer server; // reads, never answers
    const auto client = clientFor(server);
    QElapsedTimer clock;
    clock.start();
    const GraphQLResult r = await(client->query(statusOperation(), 150));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, GraphQLError::Kind::Timeout);
    // The lower bound leaves 10 ms of slack for a timer that fires a little early. The upper bound
    // matters because await() also reports Timeout when it gives up after 10 s; under 3 s it can
    // only be the client's own limit.
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_LT(clock.elapsed(), 3000);
    // The request was abandoned on the wire: the connection is closed.
    EXPECT_TRUE(waitUntil([&] { return server.closedByClient == 1; }));
    EXPECT_EQ(client->pendingRequests(), 0);
}

TEST(GraphQLClientTransportTest, RequestsBeyondTheConnectionsWaitAndFinish)
{
    ScriptedServer server;
    // Answers each request after a pause, so that all connections are busy at once.
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int index) {
        ScriptedServer::sendPieces(s, {okReply("{\"data\":{\"n\":" + QByteArray::number(index) + "}}")}, 30);
    };
    const auto client = clientFor(server);
    // Two full rounds and one more. With a maximum of 4, for example, that makes 9 requests, of
    // which at least 5 have to wait for a connection.
    constexpr int Count = GraphQLClient::MaxConnections * 2 + 1;
    QList<QFuture<GraphQLResult>> futures;
    for (int i = 0; i < Count; ++i)
        futures << client->query(statusOperation());
    // Pending covers both the requests on a connection and those still waiting for one.
    EXPECT_EQ(client->pendingRequests(), Count);
    for (auto& f : futures) {
        const GraphQLResult r = await(f);
        EXPECT_TRUE(r.ok()) << (r.error ? r.error->message.toStdString() : std::string());
    }
    EXPECT_EQ(server.requests.size(), Count);
    EXPECT_LE(server.connections, GraphQLClient::MaxConnections);
    EXPECT_EQ(client->pendingRequests(), 0);
}

// The busy requests hold the connections for about 400 ms, and only then does the last one start
// its own 100 ms. It must end in a timeout too and not stay in the queue.
TEST(GraphQLClientTransportTest, WaitingRequestRunsIntoItsLimit)
{
    ScriptedServer server; // never answers: every connection stays busy
    const auto client = clientFor(server);
    QList<QFuture<GraphQLResult>> busy;
    for (int i = 0; i < GraphQLClient::MaxConnections; ++i)
        busy << client->query(statusOperation(), 400);
    // Its limit starts when it gets a connection, once the busy ones ran out of theirs.
    const GraphQLResult waiting = await(client->query(statusOperation(), 100));
    ASSERT_FALSE(waiting.ok());
    EXPECT_EQ(waiting.error->kind, GraphQLError::Kind::Timeout);
    for (auto& f : busy)
        EXPECT_EQ(await(f).error.value_or(GraphQLError{}).kind, GraphQLError::Kind::Timeout);
    // At most the waiting request comes on top: nothing that timed out may be sent again.
    EXPECT_LE(server.requests.size(), GraphQLClient::MaxConnections + 1);
}

GraphQLOperation changingOperation()
{
    GraphQLOperation op(QStringLiteral("addDoc"), QStringLiteral("query addDoc($name: String!) { addDoc(name: $name) }"),
                        {{QStringLiteral("name"), QStringLiteral("Dr.^Neu")}});
    // The operation text says "query", so the keyword does not show that the server changes
    // something. The effect has to be set by hand, and it decides whether a dropped request may be
    // resent.
    op.effect = GraphQLOperation::Effect::Changes;
    return op;
}

GraphQLOperation readingOperation()
{
    GraphQLOperation op = statusOperation();
    op.effect = GraphQLOperation::Effect::ReadOnly;
    return op;
}

// The read first leaves a kept connection behind. The changing operation then goes out on it, is
// handled and dropped, and has to fail with a transport error instead of being sent a second time.
TEST(GraphQLClientTransportTest, MutationHandledThenDroppedReachesTheServerExactlyOnce)
{
    ScriptedServer server;
    int handled = 0;
    server.onRequest = [&](QTcpSocket* s, const QByteArray& r, int) {
        if (r.contains("addDoc")) {
            ++handled; // the server acts on it, then the connection goes without a reply
            s->abort();
            return;
        }
        s->write(okReply("{\"data\":{\"currentStatus\":true}}"));
    };
    const auto client = clientFor(server);
    ASSERT_TRUE(await(client->query(readingOperation())).ok());
    const GraphQLResult r = await(client->query(changingOperation()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, GraphQLError::Kind::Transport);
    // Time for a mistaken resend to arrive before the counts are taken.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(server.requests.size(), 2);
    // It went on the kept connection (the race it has to survive).
    EXPECT_EQ(server.connections, 1);

    // The same drop of a read is sent again on a fresh connection.
    int reads = 0;
    // The handler is replaced between requests, never while it runs. The drop above closed the
    // kept connection, so read 1 opens a new one, read 2 is dropped on it, and its resend arrives
    // as read 3.
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        if (++reads == 2) {
            s->abort();
            return;
        }
        s->write(okReply("{\"data\":{\"currentStatus\":true}}"));
    };
    ASSERT_TRUE(await(client->query(readingOperation())).ok());
    EXPECT_TRUE(await(client->query(readingOperation())).ok());
    EXPECT_EQ(reads, 3);
}

// The queued request has a limit of 250 ms but waits about 400 ms for a connection. It can succeed
// only if its limit starts when it is handed to a connection.
TEST(GraphQLClientTransportTest, LimitRunsFromTheHandOverNotWhileWaiting)
{
    ScriptedServer server;
    // The first MaxConnections requests are answered after 400 ms, the rest at once.
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int index) {
        const QByteArray reply = okReply("{\"data\":{\"n\":" + QByteArray::number(index) + "}}");
        if (index < GraphQLClient::MaxConnections) {
            QPointer<QTcpSocket> p(s);
            QTimer::singleShot(400, s, [p, reply]() {
                if (p)
                    p->write(reply);
            });
        } else {
            s->write(reply);
        }
    };
    const auto client = clientFor(server);
    QList<QFuture<GraphQLResult>> busy;
    for (int i = 0; i < GraphQLClient::MaxConnections; ++i)
        busy << client->query(readingOperation(), 2000);
    // Waits about 400 ms for a connection, longer than its 250 ms limit.
    int written = 0;
    QElapsedTimer waited;
    waited.start();
    // Stays at -1 if the callback never runs, which fails the check on the lower bound below.
    qint64 writtenAfter = -1;
    // The last argument is called when the request is handed to its connection, which marks the
    // moment the limit starts.
    QFuture<GraphQLResult> queued = client->query(readingOperation(), 250, [&] {
        ++written;
        writtenAfter = waited.elapsed();
    });
    EXPECT_EQ(client->waitingRequests(), 1);
    EXPECT_EQ(written, 0);
    const GraphQLResult r = await(queued);
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message.toStdString() : std::string());
    EXPECT_EQ(written, 1);
    // 100 ms less than the server's pause, as slack for timing, yet above the 250 ms limit, so the
    // wait was really longer than the limit.
    EXPECT_GE(writtenAfter, 300);
    for (auto& f : busy)
        EXPECT_TRUE(await(f).ok());
}

TEST(GraphQLClientTransportTest, SessionLaneGoesOutAtOnceOnAConnectionOfItsOwn)
{
    ScriptedServer server;
    // Answers only the heartbeat; everything else hangs.
    server.onRequest = [&](QTcpSocket* s, const QByteArray& r, int) {
        if (r.contains("sendHeartbeat"))
            s->write(okReply("{\"data\":{\"sendHeartbeat\":true}}"));
    };
    const auto client = clientFor(server);
    QList<QFuture<GraphQLResult>> hanging;
    // The first half takes every ordinary connection and the second half waits. A heartbeat sent
    // the ordinary way would be stuck behind them.
    for (int i = 0; i < GraphQLClient::MaxConnections * 2; ++i)
        hanging << client->query(readingOperation(), 600);
    GraphQLOperation beat(QStringLiteral("sendHeartbeat"), QStringLiteral("query sendHeartbeat { sendHeartbeat }"));
    beat.lane = GraphQLOperation::Lane::Session;
    beat.effect = GraphQLOperation::Effect::ReadOnly;
    int written = 0;
    QFuture<GraphQLResult> sent = client->query(beat, 1000, [&] { ++written; });
    // Checked before any event is processed, so the hand-over must happen inside query() itself.
    EXPECT_EQ(written, 1); // handed to its connection at once
    const GraphQLResult r = await(sent);
    ASSERT_TRUE(r.ok()) << r.error->message.toStdString();
    EXPECT_EQ(r.data->value(QStringLiteral("sendHeartbeat")), QJsonValue(true));
    // The second half is still waiting, so the heartbeat neither took a place from it nor let one
    // of its requests move up.
    EXPECT_EQ(client->waitingRequests(), GraphQLClient::MaxConnections);
    EXPECT_TRUE(waitUntil([&] { return server.connections == GraphQLClient::MaxConnections + 1; }));
    // The others run into their limits, one round after the other.
    for (auto& f : hanging)
        EXPECT_EQ(await(f).error.value_or(GraphQLError{}).kind, GraphQLError::Kind::Timeout);
}

// The first query is sent and fails, and the error is not stored. The next one is sent again, the
// identical one beside it shares its reply, and the one after that comes from the cache, which
// makes 2 requests. A changed variable makes the third.
TEST(GraphQLClientTransportTest, CacheFirstAnswersIdenticalOperationsOnce)
{
    ScriptedServer server;
    int sent = 0;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        ++sent;
        // The first reply is an error: it is not kept.
        ScriptedServer::sendPieces(
            s, {sent == 1 ? okReply("{\"errors\":[{\"message\":\"busy\"}]}") : okReply("{\"data\":{\"addDoc\":true}}")},
            30);
    };
    const auto client = clientFor(server);
    GraphQLOperation op = changingOperation();
    op.policy = GraphQLOperation::Policy::CacheFirst;
    EXPECT_FALSE(await(client->query(op)).ok());
    // Two at once: the second waits for the first one's reply.
    QFuture<GraphQLResult> a = client->query(op);
    QFuture<GraphQLResult> b = client->query(op);
    EXPECT_TRUE(await(a).ok());
    EXPECT_TRUE(await(b).ok());
    EXPECT_EQ(await(b).data->value(QStringLiteral("addDoc")), QJsonValue(true));
    // Later: from the cache, at once.
    QFuture<GraphQLResult> c = client->query(op);
    // Finished on return from query(), without any event processed: a cached answer needs no trip
    // through the event loop.
    EXPECT_TRUE(c.isFinished());
    EXPECT_TRUE(c.result().ok());
    EXPECT_EQ(sent, 2);
    // Other variables are another operation.
    op.variables[QStringLiteral("name")] = QStringLiteral("Dr.^Alt");
    EXPECT_TRUE(await(client->query(op)).ok());
    EXPECT_EQ(sent, 3);
}

TEST(GraphQLClientTransportTest, ChunkedErrorReplyCarriesTheServerMessage)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        const QByteArray json = "{\"errors\":[{\"message\":\"Kein Zugriff\"}]}";
        // The chunk size is written in base 16, as the coding requires: this JSON has 39 bytes, so
        // the line reads 27.
        s->write("HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n"
                 + QByteArray::number(json.size(), 16) + "\r\n" + json + "\r\n0\r\n\r\n");
    };
    const GraphQLResult r = await(clientFor(server)->query(statusOperation()));
    ASSERT_FALSE(r.ok());
    // The body is examined even when the status is 500. Its message wins over a bare transport
    // error, and the status is kept beside it.
    EXPECT_EQ(r.error->kind, GraphQLError::Kind::GraphQL);
    EXPECT_EQ(r.error->message, QStringLiteral("Kein Zugriff"));
    EXPECT_EQ(r.error->httpStatus, 500);
}

// The key goes into a header line, so a line break in it would end that line and start a field of
// its own. The request is refused as invalid before a connection is opened.
TEST(GraphQLClientTransportTest, KeyWithLineBreakIsRefusedBeforeSending)
{
    ScriptedServer server;
    const GraphQLResult r = await(clientFor(server, QStringLiteral("9073\r\nX-Evil: 1"))->query(statusOperation()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, GraphQLError::Kind::InvalidRequest);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.connections, 0);
}

TEST(GraphQLClientTransportTest, ClientKeepsItselfUntilTheReplyIsIn)
{
    ScriptedServer server;
    server.onRequest = [&](QTcpSocket* s, const QByteArray&, int) {
        ScriptedServer::sendPieces(s, {okReply("{\"data\":{\"currentStatus\":true}}")}, 30);
    };
    auto client = clientFor(server);
    // A weak pointer watches the client without keeping it alive, so it shows when the last owner
    // is gone.
    std::weak_ptr<GraphQLClient> watch = client;
    QFuture<GraphQLResult> future = client->query(statusOperation());
    client.reset(); // the owner lets go while the request runs
    EXPECT_FALSE(watch.expired());
    const GraphQLResult r = await(future);
    EXPECT_TRUE(r.ok());
    // The client must also let go of itself, or each client dropped like this would stay in
    // memory. The wait allows for the release to come from a later event than the reply.
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
}

} // namespace
