// 1,000 sequential readPatient requests to the practice-server stand-in
// through QueryStorage, against the same request bodies sent by a minimal
// keep-alive HTTP loop in the same run. Goal: the client adds less than 20 %.
//
// Then the heartbeat under load: beats every 25 ms on an idle client, and
// again while 200 slow readFile requests (50 ms each at the stand-in) and
// 1,000 readPatient requests are queued on the same client. A beat's latency
// runs from the moment it is written to its reply on the UI thread. Goal: no
// beat later than its 3 s limit, and the median within 10 ms of the idle
// client's.
#include "BenchSupport.h"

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
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Requests = 1000;
// Requests are timed in blocks of 100. Requests has to be a multiple of this: 1050 would send 1100
// requests but still divide the time by 1050.
constexpr int Block = 100;

// Sends one request and reads its whole reply, returning true only for a complete reply with
// status 200. Requests must follow one another on the socket, because the buffer is local and
// bytes beyond this reply would be lost with it.
bool sendRaw(QTcpSocket& socket, const QByteArray& request)
{
    socket.write(request);
    QByteArray buffer;
    // -1 stands for not known yet. The header is searched again after each read until its closing
    // blank line has arrived, since a reply may come in several pieces.
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    // Limits the whole reply to about 5 s. A single wait of 1 s that brings nothing just leads
    // back to this check.
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (!socket.waitForReadyRead(1000))
            continue;
        buffer += socket.readAll();
        if (headerEnd < 0) {
            headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                continue;
            // Header names may come in any case, so the search runs on a lower-case copy.
            const QByteArray head = buffer.left(headerEnd).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // The end of the body is found by its length alone, so a reply without this header
            // counts as failed.
            if (at < 0)
                return false;
            // 15 is the length of "content-length:". From "content-length: 42" the rest of the
            // line is " 42", which is trimmed to 42.
            length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
        // The 4 covers the blank line after the header. With the header ending at 120 and a length
        // of 300, the reply is complete at 424 bytes.
        if (buffer.size() >= headerEnd + 4 + length)
            return buffer.startsWith("HTTP/1.1 200");
    }
    return false;
}

// Holds the latencies of the beats that succeeded; the others are merely counted, so they do not
// appear in the percentiles.
struct Latencies {
    std::vector<double> ms;
    int failed = 0;

    // Value at the nearest rank, with 0 for the smallest and 1 for the largest. For 80 beats, 0.95
    // gives 0.95 x 79 + 0.5 = 75.55, so index 75 of the sorted values. Without values it returns
    // 0, so read it together with the failed count.
    double at(double fraction) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(fraction * (sorted.size() - 1) + 0.5))];
    }
};

// Beats every `periodMs` until `done()` holds (and at least `minBeats`),
// measuring each from its hand-over to its connection to its reply.
Latencies beatUntil(QueryStorage& storage, const GraphQLNumber& key, int periodMs, int minBeats,
                    const std::function<bool()>& done)
{
    // Shared with the reply handlers. The two counters below are captured by reference instead,
    // which is why this function may not return before each beat is answered.
    auto result = std::make_shared<Latencies>();
    int sent = 0;
    int answered = 0;
    QTimer timer;
    timer.setInterval(periodMs);
    timer.setTimerType(Qt::PreciseTimer);
    QObject context;
    QObject::connect(&timer, &QTimer::timeout, &context, [&]() {
        // Checked before sending. With a condition that holds from the start, exactly minBeats are
        // sent.
        if (sent >= minBeats && done()) {
            timer.stop();
            return;
        }
        ++sent;
        // Each beat has its own clock, as several can be under way at once: the timer does not
        // wait for replies.
        auto clock = std::make_shared<QElapsedTimer>();
        // The callback starts the clock when the beat is written, so time spent waiting before
        // that is left out. The continuation runs in the thread of the context object, the same
        // one that sends, so the counters need no lock.
        storage.send(QueryStorage::sendHeartbeat(key), 3000, [clock] { clock->start(); })
            .then(&context, [result, clock, &answered](const GraphQLResult& r) {
                ++answered;
                // A clock that was never started means the beat was not written, so it has no
                // latency and counts as failed.
                if (!r.ok() || !clock->isValid())
                    ++result->failed;
                else
                    result->ms.push_back(clock->nsecsElapsed() / 1e6);
            });
    });
    timer.start();
    // Goes on after the timer has stopped until the last reply is in. WaitForMoreEvents lets the
    // thread sleep between events instead of spinning.
    while (timer.isActive() || answered < sent)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return *result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PracticeServer::Options options;
    // The container tool is not needed here, since just reply times are measured.
    options.useXjvtool = false;
    PracticeServer server(options);
    if (!Bench::startServer(server))
        return 1;
    const int port = server.port();

    Config& config = Config::instance();
    QueryStorage& storage = QueryStorage::instance();

    const GraphQLOperation op = QueryStorage::readPatient(GraphQLNumber(qint64(1001)));
    // Encoded from the same operation that the client sends, so both paths carry the same body and
    // the difference is the cost of the client.
    const QByteArray body = *GraphQLClient::encodeBody(op);
    // The request is built once and reused, so the raw loop spends no time on encoding.
    // Content-Length has to be the byte count of the body.
    QByteArray raw = "POST /internal/graphql HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json; charset=utf-8\r\nAccept: */*\r\nx-api-key: "
        + config.apiKey.toUtf8() + "\r\nConnection: keep-alive\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;

    // One connection serves the whole run, so the raw loop pays for connecting once and outside
    // the timing.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }

    // Sends one request and waits for its reply before returning, which makes the requests
    // sequential as in the raw loop.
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
    // Ten blocks for each path in turn, so that a slow phase of the machine falls on both sums and
    // not on one.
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
    // Extra time relative to the raw loop: 500 ms raw and 575 ms through the client give 15 %.
    const double overhead = (clientMs - rawMs) / rawMs * 100.0;
    std::printf("readPatient x %d\n", Requests);
    std::printf("  raw keep-alive loop : %8.1f ms (%.3f ms per request)\n", rawMs, rawMs / Requests);
    std::printf("  through QueryStorage: %8.1f ms (%.3f ms per request)\n", clientMs, clientMs / Requests);
    std::printf("  client overhead     : %+7.1f %% (goal: below 20 %%) %s\n", overhead, overhead < 20.0 ? "PASS" : "MISS");

    // --- the heartbeat under load
    const GraphQLResult session = [&] {
        auto future = storage.send(QueryStorage::createSession());
        while (!future.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return future.result();
    }();
    // A reply without data becomes an empty object and then an empty key, so failures end in the
    // check below.
    const GraphQLNumber key(
        session.data.value_or(QJsonObject{}).value(QStringLiteral("createSession")).toObject().value(QStringLiteral("sessionKey")).toString());
    if (!key.isValid())
        return std::fprintf(stderr, "createSession failed\n"), 1;
    constexpr int PeriodMs = 25;
    constexpr int Files = 200;
    constexpr int FileDelayMs = 50;
    // The baseline, taken before the delay is set and the queue is filled. The condition always
    // holds, so it sends exactly 80 beats, about 2 s at one every 25 ms.
    const Latencies idle = beatUntil(storage, key, PeriodMs, 80, [] { return true; });

    const QByteArray control = "{\"delays\":{\"readFile\":" + QByteArray::number(FileDelayMs) + "}}";
    // Goes over the raw socket, so it is in force before the client queues its first readFile. The
    // delay stays set until the end of the run.
    if (!sendRaw(socket, "POST /control HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                             + QByteArray::number(control.size()) + "\r\n\r\n" + control))
        return std::fprintf(stderr, "cannot set the readFile delay\n"), 1;
    QList<QFuture<GraphQLResult>> queued;
    // All 200 ask for the same file id. With 50 ms each they add up to 10 s of delay, shortened by
    // however many run side by side.
    for (int i = 0; i < Files; ++i)
        queued << storage.send(QueryStorage::getImageData(GraphQLNumber(qint64(70001))));
    for (int i = 0; i < Requests; ++i)
        queued << storage.send(op);
    // Read right after queueing, before this function runs the event loop again, so it shows the
    // queue near its fullest.
    const int waitingAtStart = storage.client()->waitingRequests();
    QElapsedTimer loadClock;
    loadClock.start();
    // Beats go on until all 1200 queued requests are finished, with at least 10 beats even if the
    // load ends early.
    const Latencies loaded = beatUntil(storage, key, PeriodMs, 10, [&] {
        return std::all_of(queued.cbegin(), queued.cend(), [](const QFuture<GraphQLResult>& f) { return f.isFinished(); });
    });
    const double loadMs = loadClock.nsecsElapsed() / 1e6;
    // Failed load requests are printed but do not change the PASS or MISS of the heartbeat.
    int queuedFailed = 0;
    for (const auto& f : queued)
        queuedFailed += f.result().ok() ? 0 : 1;

    // A negative gap, with the loaded client faster than the idle one, also passes.
    const double medianGap = loaded.at(0.5) - idle.at(0.5);
    // Failed beats have no latency, so the maximum alone would hide them. Both counts therefore
    // have to be 0 as well.
    const bool inLimit = loaded.failed == 0 && idle.failed == 0 && loaded.at(1.0) < 3000.0;
    std::printf("heartbeat every %d ms, latency from write to reply\n", PeriodMs);
    std::printf("  idle client         : %3zu beats, median %6.2f ms, p95 %6.2f ms, max %6.2f ms, failed %d\n",
                idle.ms.size(), idle.at(0.5), idle.at(0.95), idle.at(1.0), idle.failed);
    std::printf("  %d readFile (%d ms) + %d readPatient queued (%d waiting at start), done in %.0f ms, %d failed\n",
                Files, FileDelayMs, Requests, waitingAtStart, loadMs, queuedFailed);
    std::printf("  under that load     : %3zu beats, median %6.2f ms, p95 %6.2f ms, max %6.2f ms, failed %d\n",
                loaded.ms.size(), loaded.at(0.5), loaded.at(0.95), loaded.at(1.0), loaded.failed);
    std::printf("  no beat past 3 s    : %s\n", inLimit ? "PASS" : "MISS");
    std::printf("  median gap          : %+6.2f ms (goal: within 10 ms) %s\n", medianGap,
                medianGap <= 10.0 ? "PASS" : "MISS");

    // A missed goal does not change the exit code; 1 is returned for failed setup or requests.
    socket.disconnectFromHost();
    return 0;
}
