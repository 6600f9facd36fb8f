// Start to the dashboard: the time from starting pelvane_client (offscreen)
// against the practice-server stand-in with 1,000 patients to its first
// painted dashboard cards, against a lower bound measured in the same run:
// the bare Qt window's start to its first frame plus the same server requests
// (the ones the client had sent when its first card showed, read back from
// the stand-in's request log) sent one after the other over raw keep-alive
// connections. Goal: within 1.5 times
// the lower bound.
//
// The client reports its first painted patient card itself (the host's
// start-up probe, PELVANE_FIRST_FRAME_PROBE=cards, prints a line and ends the
// program); the time is taken here, from starting the process to that line.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::median;

constexpr int SeededPatients = 988; // plus the stand-in's 12 samples
const QByteArray ApiKey = "907318";

// One request on a kept-alive connection; the whole reply body, empty on failure.
QByteArray exchange(QTcpSocket& socket, quint16 port, const QByteArray& method, const QByteArray& path,
                    const QByteArray& body)
{
    if (socket.state() != QAbstractSocket::ConnectedState) {
        socket.abort();
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return {};
    }
    QByteArray req = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nAccept: application/json\r\nx-api-key: " + ApiKey
        + "\r\nConnection: keep-alive\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(req);
    QByteArray in;
    QDeadlineTimer limit(30000);
    while (!limit.hasExpired()) {
        const qsizetype headEnd = in.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = in.left(headEnd).toLower();
            const qsizetype cl = head.indexOf("content-length:");
            if (cl >= 0) {
                const qsizetype eol = head.indexOf("\r\n", cl);
                const qsizetype length = head.mid(cl + 15, eol < 0 ? -1 : eol - cl - 15).trimmed().toLongLong();
                if (in.size() >= headEnd + 4 + length)
                    return in.mid(headEnd + 4, length);
            } else if (in.endsWith("\r\n0\r\n\r\n")) {
                return in.mid(headEnd + 4);
            }
        }
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, limit.remainingTime()))))
            break;
        in += socket.readAll();
    }
    return {};
}

// The stand-in's request log, read over the control endpoint.
QJsonArray requestLog(QTcpSocket& control, quint16 port, bool clear = false)
{
    const QByteArray reply = exchange(control, port, clear ? "DELETE" : "GET", "/control/requests", {});
    return QJsonDocument::fromJson(reply).array();
}

QByteArray bodyOf(const QJsonObject& entry)
{
    const QJsonValue body = entry.value(QStringLiteral("body"));
    if (body.isString())
        return body.toString().toUtf8();
    return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
}

// The requests that reached the server up to `untilMs` (epoch milliseconds);
// empty when the patient list is not among them.
QJsonArray sentUntil(const QJsonArray& log, qint64 untilMs)
{
    QJsonArray upTo;
    bool patients = false;
    for (const QJsonValue& v : log) {
        const QJsonObject e = v.toObject();
        if (qint64(e.value(QStringLiteral("time")).toDouble()) > untilMs)
            break;
        upTo.append(v);
        patients = patients || bodyOf(e).contains("browseAllPatient");
    }
    return patients ? upTo : QJsonArray();
}

// Milliseconds from starting the bare window to its "first frame" line; -1 on failure.
double bareFirstFrame(const QString& program, QProcessEnvironment env)
{
    env.insert(QStringLiteral("PELVANE_FIRST_FRAME_PROBE"), QStringLiteral("exit"));
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    if (!p.waitForStarted(10000))
        return -1;
    QByteArray out;
    while (!out.contains("first frame") && t.elapsed() < 30000) {
        if (!p.waitForReadyRead(30000))
            break;
        out += p.readAllStandardOutput();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    p.waitForFinished(10000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return out.contains("first frame") ? ms : -1;
}

struct ClientRun {
    double toCardsMs = -1; // start to the first painted dashboard card
    QJsonArray requests;   // what the client had sent when it showed its first card
};

ClientRun clientRun(const QString& program, QProcessEnvironment env, QTcpSocket& control, quint16 port)
{
    ClientRun run;
    requestLog(control, port, true);
    env.insert(QStringLiteral("PELVANE_FIRST_FRAME_PROBE"), QStringLiteral("cards"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(env.value(QStringLiteral("HOME")));
    QElapsedTimer t;
    qint64 shownAt = 0;
    t.start();
    p.start(program, {});
    if (p.waitForStarted(10000)) {
        QByteArray out;
        while (!out.contains("first cards") && t.elapsed() < 30000) {
            if (!p.waitForReadyRead(30000))
                break;
            out += p.readAllStandardOutput();
        }
        if (out.contains("first cards"))
            run.toCardsMs = t.nsecsElapsed() / 1e6;
        shownAt = QDateTime::currentMSecsSinceEpoch();
    }
    p.waitForFinished(10000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
    }
    run.requests = sentUntil(requestLog(control, port), shownAt);
    return run;
}

double rawRequests(const QJsonArray& requests, quint16 port, quint16 adminPort, int* sent)
{
    QTcpSocket internal, admin;
    *sent = 0;
    QElapsedTimer t;
    t.start();
    for (const QJsonValue& v : requests) {
        const QJsonObject e = v.toObject();
        const bool isAdmin = e.value(QStringLiteral("endpoint")).toString() == QStringLiteral("admin");
        const QByteArray reply = exchange(isAdmin ? admin : internal, isAdmin ? adminPort : port,
                                          e.value(QStringLiteral("method")).toString().toUtf8(),
                                          e.value(QStringLiteral("url")).toString().toUtf8(), bodyOf(e));
        if (reply.isEmpty())
            return -1;
        ++*sent;
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString bin = QStringLiteral(PELVANE_BIN_DIR);

    QTemporaryDir work;
    const QString home = work.filePath(QStringLiteral("home"));
    const QString xdg = work.filePath(QStringLiteral("xdg"));
    QDir().mkpath(home);

    PracticeServer::Options options;
    options.extraArguments = {QStringLiteral("--seed-patients"), QString::number(SeededPatients)};
    PracticeServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    const quint16 port = quint16(server.port());
    const quint16 adminPort = quint16(server.adminPort());

    // The client's configuration names the stand-in.
    const QString configDir = xdg + QStringLiteral("/Pelvane/Pelvane/assets");
    QDir().mkpath(configDir);
    QFile config(configDir + QStringLiteral("/config.properties"));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write("server_ip=127.0.0.1\nserver_port=" + QByteArray::number(port) + "\n");
    config.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("xdgconfig")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), work.filePath(QStringLiteral("xdgcache")));
    env.insert(QStringLiteral("PELVANE_VOLUMES_ROOT"), server.dataDir());
    // Discovery goes to a closed loopback port, never to the network.
    env.insert(QStringLiteral("PELVANE_DISCOVERY_TARGET"), QStringLiteral("127.0.0.1:9"));
    env.remove(QStringLiteral("PELVANE_FIRST_FRAME_PROBE"));

    const QString client = bin + QStringLiteral("/pelvane_client");
    const QString bare = bin + QStringLiteral("/bench_bare_window");
    QTcpSocket control;

    // One run each first, with warm caches and the client's files of an earlier run.
    ClientRun warm = clientRun(client, env, control, port);
    bareFirstFrame(bare, env);
    if (warm.toCardsMs < 0 || warm.requests.isEmpty()) {
        std::fprintf(stderr, "the client painted no patient card\n");
        return 1;
    }

    std::vector<double> clientMs, boundMs, bareMs, rawMs;
    int sent = 0;
    for (int i = 0; i < runs; ++i) {
        const ClientRun run = clientRun(client, env, control, port);
        const double b = bareFirstFrame(bare, env);
        const double r = rawRequests(run.requests, port, adminPort, &sent);
        if (run.toCardsMs < 0 || run.requests.isEmpty() || b < 0 || r < 0) {
            std::fprintf(stderr, "run %d failed (client %.1f, bare %.1f, raw %.1f)\n", i, run.toCardsMs, b, r);
            return 1;
        }
        clientMs.push_back(run.toCardsMs);
        bareMs.push_back(b);
        rawMs.push_back(r);
        boundMs.push_back(b + r);
    }
    const double c = median(clientMs), lb = median(boundMs);
    std::printf("server: stand-in with %d patients; client requests replayed raw: %d\n", SeededPatients + 12, sent);
    std::printf("client start to its first painted dashboard card (median of %d): %.1f ms\n", runs, c);
    std::printf("lower bound: bare window first frame %.1f ms + raw keep-alive requests in sequence %.1f ms = %.1f ms\n",
                median(bareMs), median(rawMs), lb);
    std::printf("ratio %.2f (target <= 1.50)\n", c / lb);
    return 0;
}
