/*
 * Gives the benchmarks a scratch environment, a practice server filled with generated pictures,
 * reference workloads to compare against, and the statistics for their timings. A benchmark first
 * moves into a temporary directory, because the decryption tool is installed and run by a path
 * relative to the current one; then it starts the server and seeds files whose ids feed the
 * loaders. Waiting is done by turning the Qt event loop on the calling thread, so network replies,
 * process exits and timers keep arriving meanwhile. Several helpers end the process with status 1
 * when their input cannot be produced, so that no time is reported for incomplete work.
 */
#include "BenchSupport.h"

#include "backend/GraphQLResult.h"
#include "backend/ImageLoader.h"
#include "backend/QueryStorage.h"
#include "helpers/Config.h"
#include "helpers/MacosHelper.h"
#include "helpers/Volumes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace Bench {

// Call it before the application object is built, since Qt picks its platform plugin there. A
// platform already set in the environment is kept. The directory must exist, as later relative
// paths resolve against it.
void useTemporaryHome(const QString& dir)
{
    qputenv("HOME", dir.toUtf8());
    qputenv("XDG_DATA_HOME", dir.toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir::setCurrent(dir);
}

// The condition is tested before any event is handled, so one already met returns true at once,
// even with a limit of 0.
bool spinUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    // Asked once more, so a condition met during the very last pass still counts as success.
    return done();
}

// Callers need no error check: a failed request prints its reason and ends the process, so a
// return means there is data.
QJsonObject data(const GraphQLOperation& op)
{
    const GraphQLResult r = await(QueryStorage::instance().send(op));
    if (!r.ok()) {
        std::fprintf(stderr, "request %s failed: %s\n", qPrintable(op.name),
                     r.error ? qPrintable(r.error->message) : "no answer");
        std::exit(1);
    }
    return *r.data;
}

bool startServer(PracticeServer& server)
{
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return false;
    }
    server.configureClient();
    QueryStorage::instance().reestablishConnection();
    return true;
}

// The tool is copied first; if that fails, the short circuit leaves the server unstarted.
bool startGridServer(PracticeServer& server)
{
    if (!installXjvtool() || !startServer(server))
        return false;
    qputenv(Volumes::environmentVariable, server.dataDir().toUtf8());
    Config& config = Config::instance();
    config.animations_activated = true;
    config.thumbnails_activated = true;
    // A request's time limit runs while it waits for a connection: on a busy
    // machine the default 5 s is not enough for the last of 500.
    QueryStorage::instance().setDefaultTimeout(120000);
    // The second connect of this setup: startServer made the first one before the time limit was
    // raised.
    QueryStorage::instance().reestablishConnection();
    return true;
}

// The result follows the index order, so entry i belongs to picture(i) and name(i). The first
// error ends the process, so a returned list always has count entries.
std::vector<SeededFile> seedExamination(const PracticeServer& server, const QString& title, int count,
                                        const std::function<QByteArray(int)>& picture,
                                        const std::function<QString(int)>& name, const QString& comment)
{
    const QString when = QStringLiteral("2025-01-01T08:00:00");
    const QJsonObject folder =
        data(QueryStorage::addExamination(title, GraphQLNumber(qint64(1001)), when)).value("addFolder").toObject();
    // The id has to arrive as a JSON string; toString() gives an empty text for a JSON number.
    const GraphQLNumber folderId(folder.value("id").toString());
    std::vector<SeededFile> files;
    for (int i = 0; i < count; ++i) {
        const QString fileName = name(i);
        QFile f(server.transferDir() + QLatin1Char('/') + fileName + QStringLiteral(".jpg"));
        const QByteArray bytes = picture(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            std::exit(1);
        }
        // Closing flushes the buffer, so the whole picture is on disk before the request that
        // names it goes out.
        f.close();
        const QJsonObject added =
            data(QueryStorage::addFile(folderId, fileName, QStringLiteral("jpg"), GraphQLNumber(1), comment, when))
                .value("addFile")
                .toObject();
        files.push_back({GraphQLNumber(added.value("id").toString()), folderId, fileName, when});
    }
    return files;
}

std::vector<SeededFile> seedPhotos(const PracticeServer& server, const QString& title, int count, const QSize& size)
{
    QElapsedTimer seeding;
    seeding.start();
    // Seeds start at 1 while names start at 0: Foto_0 shows the picture of seed 1.
    std::vector<SeededFile> files =
        seedExamination(server, title, count, [&](int i) { return photo(i + 1, size); },
                        [](int i) { return QStringLiteral("Foto_%1").arg(i); });
    std::printf("  seeded in %.1f s\n", seeding.nsecsElapsed() / 1e9);
    return files;
}

// QFile::copy does not overwrite, so this succeeds only once per working directory.
bool installXjvtool()
{
    const QString bin = QStringLiteral(PELVANE_BIN_DIR);
    QDir().mkpath(QStringLiteral("assets/utilities/xjvtool"));
    if (!QFile::copy(bin + QStringLiteral("/Xjvtool"), QStringLiteral("assets/utilities/xjvtool/Xjvtool"))
        || !QFile::copy(bin + QStringLiteral("/xjvtool.key"), QStringLiteral("assets/utilities/xjvtool/xjvtool.key"))) {
        std::fprintf(stderr, "build Xjvtool first\n");
        return false;
    }
    return true;
}

// Times the whole chain for all ids: request, copy of the container, decryption. The requests are
// posted together, while at most `parallel` tool processes run at a time. All callbacks run on
// this thread from the event loop, so the counters and the queue need no lock.
double boundRun(const std::vector<GraphQLNumber>& ids, int port, const QString& scratch, int parallel)
{
    QNetworkAccessManager network;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/internal/graphql").arg(port));
    const QString tool = QDir::current().filePath(QStringLiteral("assets/utilities/xjvtool/Xjvtool"));
    std::deque<QString> ready;
    int running = 0, done = 0, failed = 0, copyNo = 0;
    const int total = int(ids.size());

    std::function<void()> startTools = [&] {
        while (running < parallel && !ready.empty()) {
            const QString container = ready.front();
            ready.pop_front();
            ++running;
            auto* p = new QProcess();
            // The last four characters are the ".xjv" given to the copy below: "/7.xjv" is
            // decrypted to "/7.jpg". An exit code of 0 is not enough; the output must also be
            // readable and not empty.
            QObject::connect(p, &QProcess::finished, p, [&, p, container](int code) {
                const QString output = container.left(container.size() - 4) + QStringLiteral(".jpg");
                QFile out(output);
                if (code != 0 || !out.open(QIODevice::ReadOnly) || out.readAll().isEmpty())
                    ++failed;
                out.remove();
                --running;
                ++done;
                p->deleteLater();
                // Fills the slot just freed; without this call, containers queued while all slots
                // were busy would stay waiting.
                startTools();
            });
            p->start(tool, {QStringLiteral("decrypt"), container, QStringLiteral("jpg")});
        }
    };

    QElapsedTimer timer;
    timer.start();
    for (const GraphQLNumber& id : ids) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("x-api-key", Config::instance().apiKey.toUtf8());
        // The id is spliced in without quotes, so its text must be a valid JSON number.
        const QByteArray body = QByteArray(R"({"query":"query readFile($id: Long!, $usingDataShare: Boolean) { readFile(id: $id, usingDataShare: $usingDataShare) { creationTimestamp extension transferLink syslink } }","variables":{"id":)")
            + id.text().toLatin1() + QByteArray(R"(,"usingDataShare":true}})");
        QNetworkReply* reply = network.post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            const QJsonObject file =
                QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject().value("readFile").toObject();
            reply->deleteLater();
            const QString local = MacosHelper::toMacosPath(file.value("syslink").toString());
            const QString copy = scratch + QStringLiteral("/%1.xjv").arg(++copyNo);
            if (!QFile::copy(local, copy)) {
                // A failed copy counts as done too, otherwise the total would not be reached and
                // the wait would run to its limit.
                ++failed;
                ++done;
                return;
            }
            ready.push_back(copy);
            startTools();
        });
    }
    spinUntil([&] { return done == total; });
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failed) {
        std::fprintf(stderr, "bound: %d of %d runs failed\n", failed, total);
        std::exit(1);
    }
    return seconds;
}

// Unlike a sleep, this keeps events flowing. A slow handler can stretch it beyond the given time;
// zero or less returns at once.
void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The same seed and size give the same drawing, so runs are comparable. Both sides must be above
// zero, as the ellipse centres are taken modulo width and height.
QByteArray photo(int seed, const QSize& size)
{
    const int w = size.width(), h = size.height();
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, w, h);
    // 37 shares no factor with 360, so 360 consecutive seeds give different hues: seed 1 runs from
    // hue 37 to 157, seed 10 starts at 10.
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv((seed * 53 + i * 29) % 360, 180, 200, 160));
        painter.setPen(QPen(Qt::black, 6));
        // With seed 1, i = 3 and a 1000 x 800 picture the centre is (1322 % 1000, 704) = (322,
        // 704), with radii 141 and 93.
        painter.drawEllipse(QPointF((seed * 131 + i * 397) % w, (seed * 71 + i * 211) % h), 90 + i * 17, 60 + i * 11);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Starts all loads before waiting for any. The arrays come back in the order of the ids, whichever
// load finishes first.
std::vector<QByteArray> loadAll(ImageLoader& loader, const std::vector<GraphQLNumber>& ids)
{
    std::vector<QFuture<XJVContainer>> loads;
    for (const GraphQLNumber& id : ids)
        loads.push_back(loader.getImageBytesFromFileId(id, CancellationToken()));
    spinUntil([&] { return std::all_of(loads.begin(), loads.end(), [](const auto& f) { return f.isFinished(); }); });
    std::vector<QByteArray> arrays;
    for (auto& f : loads) {
        // The count is tested first, because result() may only be read from a future that holds
        // one.
        if (f.resultCount() == 0 || f.result().isPlaceholder()) {
            std::fprintf(stderr, "a load gave the placeholder\n");
            std::exit(1);
        }
        arrays.push_back(f.result().bytes());
    }
    // Finished futures do not end the wait: the processor must be idle as well, so its work does
    // not run on into what the caller measures next.
    spinUntil([&] { return !loader.processor().isProcessing(); });
    return arrays;
}

// The yardstick without any loader: decodes and scales one picture after the other on this thread.
double decodeAndScaleLoop(const std::vector<QByteArray>& arrays, const QSize& target)
{
    QElapsedTimer timer;
    timer.start();
    qint64 check = 0;
    for (const QByteArray& bytes : arrays) {
        const QImage full = QImage::fromData(bytes);
        const QImage tile = full.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Expanding makes the tile cover the target: 4000 x 3000 into 200 x 200 gives 267 x 200. A
        // picture that did not decode has width 0 and is not counted, provided the target width is
        // above zero.
        check += tile.width() >= target.width() ? 1 : 0;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (check < qint64(arrays.size())) {
        std::fprintf(stderr, "plain loop: a picture did not decode\n");
        std::exit(1);
    }
    return seconds;
}

// Returns 200 times in ascending order, not in the order of the frames; printFrames relies on that
// sorting.
std::vector<double> scrollFrames(QScrollArea* area, int step, bool full)
{
    QScrollBar* bar = area->verticalScrollBar();
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        // A step beyond the end jumps to the top: with maximum 1000 and step 300 the positions are
        // 300, 600, 900, 0.
        const int next = bar->value() + step > bar->maximum() ? 0 : bar->value() + step;
        QElapsedTimer frame;
        frame.start();
        bar->setValue(next);
        // repaint() paints the whole viewport at once; without it, only what the scroll itself
        // left to paint is handled by processEvents().
        if (full)
            area->viewport()->repaint();
        QCoreApplication::processEvents();
        times.push_back(ms(frame.nsecsElapsed()));
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Needs a sorted, non-empty list. For 200 frames it prints entries 100, 190 and 199.
void printFrames(const char* label, const std::vector<double>& t)
{
    std::printf("%s median %.2f ms, 95th %.2f ms, worst %.2f ms (target <= 16 ms)\n", label, t[t.size() / 2],
                t[t.size() * 95 / 100], t.back());
}

// p is a fraction from 0 to 1. The nearest rank is taken, without interpolation: for ten values
// and 0.95, 0.95 * 9 + 0.5 = 9.05 picks index 9, the largest. Sorting works on a copy, so the
// caller's order stays.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// An even count gives the upper of the two middle values, not their mean: 1, 2, 3, 4 gives 3. An
// empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

} // namespace Bench
