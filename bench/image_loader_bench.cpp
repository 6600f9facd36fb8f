// Loading 100 distinct images of one examination from the practice-server
// stand-in with a cold cache, against a lower bound measured in the same run:
// the same 100 readFile requests and 100 container-tool runs, 10 at a time,
// without the client (a bare HTTP request and a bare child process each).

#include "backend/ImageLoader.h"
#include "backend/QueryStorage.h"
#include "helpers/Config.h"
#include "helpers/MacosHelper.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

struct ImageLoaderTestAccess {
    static std::unique_ptr<ImageLoader> make() { return std::unique_ptr<ImageLoader>(new ImageLoader()); }
};

namespace {

constexpr int Images = 100;
constexpr int Parallel = 10;
constexpr int Rounds = 3;

const QString Bin = QStringLiteral(PELVANE_BIN_DIR);

bool spinUntil(const std::function<bool()>& done, int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

template <typename T>
T await(QFuture<T> future)
{
    spinUntil([&] { return future.isFinished(); });
    return future.result();
}

QJsonObject data(const GraphQLOperation& op)
{
    const GraphQLResult r = await(QueryStorage::instance().send(op));
    if (!r.ok()) {
        std::fprintf(stderr, "request %s failed: %s\n", qPrintable(op.name), qPrintable(r.error->message));
        std::exit(1);
    }
    return *r.data;
}

QByteArray picture(int seed)
{
    QImage image(320, 240, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, 0xff000000u | (random.generate() & 0x3f3f3fu) | (static_cast<quint32>(seed) << 16));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

struct Server {
    QProcess process;
    int port = 0;
    QString dataDir;

    bool start(const QString& folder)
    {
        dataDir = folder;
        const QString source = QStringLiteral(PELVANE_SOURCE_DIR) + QStringLiteral("/standins/practice-server");
        if (!QFileInfo::exists(source + QStringLiteral("/node_modules/graphql-http/package.json"))) {
            std::fprintf(stderr, "run `npm ci` in standins/practice-server first\n");
            return false;
        }
        process.start(QStringLiteral("node"), {source + QStringLiteral("/server.js"), QStringLiteral("--data"), folder,
                                               QStringLiteral("--port"), QStringLiteral("0"),
                                               QStringLiteral("--admin-port"), QStringLiteral("0"),
                                               QStringLiteral("--xjvtool"), Bin + QStringLiteral("/Xjvtool")});
        QByteArray out;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            const qsizetype at = out.indexOf("PRACTICE_SERVER_READY ");
            const qsizetype end = at >= 0 ? out.indexOf('\n', at) : -1;
            if (end > 0) {
                port = QJsonDocument::fromJson(out.mid(at + 22, end - at - 22)).object().value("port").toInt();
                return port > 0;
            }
        }
        std::fprintf(stderr, "stand-in did not start: %s\n", out.constData());
        return false;
    }
    ~Server()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
};

// Seeds one examination of 100 distinct pictures; returns the file ids.
std::vector<GraphQLNumber> seedExamination(const Server& server)
{
    const QJsonObject folder = data(QueryStorage::addExamination(QStringLiteral("Benchmark"), GraphQLNumber(qint64(1001)),
                                                                 QStringLiteral("2025-01-01T08:00:00")))
                                   .value("addFolder")
                                   .toObject();
    const GraphQLNumber folderId(folder.value("id").toString());
    std::vector<GraphQLNumber> ids;
    for (int i = 0; i < Images; ++i) {
        const QString name = QStringLiteral("Bild_%1").arg(i);
        QFile f(server.dataDir + QStringLiteral("/Pelvane3/TRANSFER/") + name + QStringLiteral(".jpg"));
        f.open(QIODevice::WriteOnly);
        f.write(picture(i + 1));
        f.close();
        const QJsonObject file = data(QueryStorage::addFile(folderId, name, QStringLiteral("jpg"), GraphQLNumber(1),
                                                            QString(), QStringLiteral("2025-01-01T08:00:00")))
                                     .value("addFile")
                                     .toObject();
        ids.emplace_back(file.value("id").toString());
    }
    return ids;
}

// The client: 100 loads at once through a loader with an empty cache.
double clientRun(const std::vector<GraphQLNumber>& ids)
{
    auto loader = ImageLoaderTestAccess::make();
    QElapsedTimer timer;
    timer.start();
    std::vector<QFuture<XJVContainer>> loads;
    for (const GraphQLNumber& id : ids)
        loads.push_back(loader->getImageBytesFromFileId(id, CancellationToken()));
    spinUntil([&] { return std::all_of(loads.begin(), loads.end(), [](const auto& f) { return f.isFinished(); }); });
    const double seconds = timer.nsecsElapsed() / 1e9;
    int placeholders = 0;
    for (auto& f : loads)
        placeholders += f.result().isPlaceholder() ? 1 : 0;
    if (placeholders) {
        std::fprintf(stderr, "%d of %d loads gave the placeholder\n", placeholders, Images);
        std::exit(1);
    }
    spinUntil([&] { return !loader->processor().isProcessing(); });
    return seconds;
}

// The bound: the same requests sent at once, each answer's container copied
// and decrypted by the tool, at most 10 tool runs at a time.
double boundRun(const std::vector<GraphQLNumber>& ids, int port, const QString& scratch)
{
    QNetworkAccessManager network;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/internal/graphql").arg(port));
    const QString tool = QDir::current().filePath(QStringLiteral("assets/utilities/xjvtool/Xjvtool"));
    std::deque<QString> ready; // containers waiting for a tool run
    int running = 0, done = 0, failed = 0, copyNo = 0;

    std::function<void()> startTools = [&] {
        while (running < Parallel && !ready.empty()) {
            const QString container = ready.front();
            ready.pop_front();
            ++running;
            auto* p = new QProcess();
            QObject::connect(p, &QProcess::finished, p, [&, p, container](int code) {
                const QString output = container.left(container.size() - 4) + QStringLiteral(".jpg");
                QFile out(output);
                if (code != 0 || !out.open(QIODevice::ReadOnly) || out.readAll().isEmpty())
                    ++failed;
                out.remove();
                --running;
                ++done;
                p->deleteLater();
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
                ++failed;
                ++done;
                return;
            }
            ready.push_back(copy);
            startTools();
        });
    }
    spinUntil([&] { return done == Images; });
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failed) {
        std::fprintf(stderr, "bound: %d of %d runs failed\n", failed, Images);
        std::exit(1);
    }
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home, data;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("PELVANE_VOLUMES_ROOT", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    QDir::setCurrent(home.path());

    QDir().mkpath(QStringLiteral("assets/utilities/xjvtool"));
    if (!QFile::copy(Bin + QStringLiteral("/Xjvtool"), QStringLiteral("assets/utilities/xjvtool/Xjvtool"))
        || !QFile::copy(Bin + QStringLiteral("/xjvtool.key"), QStringLiteral("assets/utilities/xjvtool/xjvtool.key"))) {
        std::fprintf(stderr, "build Xjvtool first\n");
        return 1;
    }

    Server server;
    if (!server.start(data.path()))
        return 1;
    Config& config = Config::instance();
    config.server_ip = QStringLiteral("127.0.0.1");
    config.server_port = QString::number(server.port);
    QueryStorage::instance().reestablishConnection();

    const std::vector<GraphQLNumber> ids = seedExamination(server);
    std::printf("image loader: %d distinct images of one examination (JPEG 320x240 in XJV containers), %d rounds\n",
                Images, Rounds);

    QTemporaryDir scratch;
    boundRun(ids, server.port, scratch.path()); // warm up the server and the caches of the system
    std::vector<double> client, bound;
    for (int round = 0; round < Rounds; ++round) {
        bound.push_back(boundRun(ids, server.port, scratch.path()));
        client.push_back(clientRun(ids));
        std::printf("  round %d: client %.3f s, bound %.3f s\n", round + 1, client.back(), bound.back());
    }
    const double c = median(client), b = median(bound);
    std::printf("client (cold cache):        %.1f images/s (%.3f s)\n", Images / c, c);
    std::printf("bound (requests + Xjvtool): %.1f images/s (%.3f s)\n", Images / b, b);
    std::printf("ratio client/bound:         %.2f (target <= 1.50)\n", c / b);
    return 0;
}
