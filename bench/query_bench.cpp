// 1,000 sequential readPatient requests to the practice-server stand-in
// through QueryStorage, against the same request bodies sent by a minimal
// keep-alive HTTP loop in the same run. Goal: the client adds less than 20 %.
#include "backend/GraphQLClient.h"
#include "backend/QueryStorage.h"
#include "helpers/Config.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Requests = 1000;
constexpr int Block = 100;

bool sendRaw(QTcpSocket& socket, const QByteArray& request)
{
    socket.write(request);
    QByteArray buffer;
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (!socket.waitForReadyRead(1000))
            continue;
        buffer += socket.readAll();
        if (headerEnd < 0) {
            headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                continue;
            const QByteArray head = buffer.left(headerEnd).toLower();
            const qsizetype at = head.indexOf("content-length:");
            if (at < 0)
                return false;
            length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
        if (buffer.size() >= headerEnd + 4 + length)
            return buffer.startsWith("HTTP/1.1 200");
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    const QString serverDir = QStringLiteral(PELVANE_SOURCE_DIR) + QStringLiteral("/standins/practice-server");
    QProcess node;
    node.start(QStringLiteral("node"), {serverDir + QStringLiteral("/server.js"), QStringLiteral("--data"), data.path(),
                                        QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--admin-port"),
                                        QStringLiteral("0")});
    QByteArray out;
    int port = 0;
    QDeadlineTimer startLimit(30000);
    while (port == 0 && !startLimit.hasExpired() && node.state() != QProcess::NotRunning) {
        node.waitForReadyRead(200);
        out += node.readAllStandardOutput();
        const qsizetype at = out.indexOf("PRACTICE_SERVER_READY ");
        const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end > 0)
            port = QJsonDocument::fromJson(out.mid(at + 22, end - at - 22)).object().value(QStringLiteral("port")).toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "stand-in did not start (run npm ci in standins/practice-server): %s\n", node.readAllStandardError().constData());
        return 1;
    }

    Config& config = Config::instance();
    config.server_ip = QStringLiteral("127.0.0.1");
    config.server_port = QString::number(port);
    QueryStorage& storage = QueryStorage::instance();
    storage.reestablishConnection();

    const GraphQLOperation op = QueryStorage::readPatient(GraphQLNumber(qint64(1001)));
    const QByteArray body = *GraphQLClient::encodeBody(op);
    QByteArray raw = "POST /internal/graphql HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json; charset=utf-8\r\nAccept: */*\r\nx-api-key: "
        + config.apiKey.toUtf8() + "\r\nConnection: keep-alive\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }

    const auto viaClient = [&]() {
        auto future = storage.send(op);
        // Sleeps until the next event, as the UI thread does and as the raw
        // loop sleeps in waitForReadyRead. (The overload with a time limit
        // drops WaitForMoreEvents and would spin instead.)
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return future.result().ok();
    };

    // Warm both paths up.
    for (int i = 0; i < 50; ++i) {
        if (!sendRaw(socket, raw) || !viaClient()) {
            std::fprintf(stderr, "warm-up request failed\n");
            return 1;
        }
    }

    qint64 rawNs = 0;
    qint64 clientNs = 0;
    QElapsedTimer clock;
    for (int done = 0; done < Requests; done += Block) {
        clock.start();
        for (int i = 0; i < Block; ++i)
            if (!sendRaw(socket, raw))
                return std::fprintf(stderr, "raw request failed\n"), 1;
        rawNs += clock.nsecsElapsed();
        clock.start();
        for (int i = 0; i < Block; ++i)
            if (!viaClient())
                return std::fprintf(stderr, "client request failed\n"), 1;
        clientNs += clock.nsecsElapsed();
    }

    const double rawMs = rawNs / 1e6;
    const double clientMs = clientNs / 1e6;
    const double overhead = (clientMs - rawMs) / rawMs * 100.0;
    std::printf("readPatient x %d\n", Requests);
    std::printf("  raw keep-alive loop : %8.1f ms (%.3f ms per request)\n", rawMs, rawMs / Requests);
    std::printf("  through QueryStorage: %8.1f ms (%.3f ms per request)\n", clientMs, clientMs / Requests);
    std::printf("  client overhead     : %+7.1f %% (goal: below 20 %%) %s\n", overhead, overhead < 20.0 ? "PASS" : "MISS");

    socket.disconnectFromHost();
    node.terminate();
    node.waitForFinished(5000);
    return 0;
}
