// The examination image grid with 500 stored 1600 x 1200 JPEG pictures from
// the practice-server stand-in, the loader cache warm, measured against a
// bound taken in the same run:
// - the time from choosing the examination (making the grid) until every
//   card has painted its picture, the grid scrolled page by page to the end,
//   against a plain QImage decode-and-scale loop over the same 500 byte
//   arrays to the cards' picture size (target 1.5 times);
// - one scroll frame of the full grid (target 16 ms).

#include "backend/ImageLoader.h"
#include "backend/QueryStorage.h"
#include "helpers/Config.h"
#include "helpers/MacosHelper.h"
#include "helpers/PelvaneImage.h"
#include "helpers/ThumbnailCache.h"
#include "frontend/pages/examination/content/ArchiveCard.h"
#include "frontend/pages/examination/content/ExaminationDetails.h"
#include "frontend/pages/settings/SmoothScrollArea.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct ImageLoaderTestAccess {
    static std::unique_ptr<ImageLoader> make() { return std::unique_ptr<ImageLoader>(new ImageLoader()); }
};

namespace {

constexpr int Images = 500;
constexpr int Rounds = 3;

const QString Bin = QStringLiteral(PELVANE_BIN_DIR);

bool spinUntil(const std::function<bool()>& done, int ms = 600000)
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

// A photograph-like 1600 x 1200 picture: gradients and shapes, distinct per seed.
QByteArray picture(int seed)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 1600, 1200);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv((seed * 53 + i * 29) % 360, 180, 200, 160));
        painter.setPen(QPen(Qt::black, 6));
        painter.drawEllipse(QPointF((seed * 131 + i * 397) % 1600, (seed * 71 + i * 211) % 1200), 90 + i * 17, 60 + i * 11);
    }
    painter.end();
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
        QDeadlineTimer deadline(60000);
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

std::vector<ExaminationFile> seedExamination(const Server& server)
{
    const QJsonObject folder = data(QueryStorage::addExamination(QStringLiteral("Bildraster"), GraphQLNumber(qint64(1001)),
                                                                 QStringLiteral("2025-01-01T08:00:00")))
                                   .value("addFolder")
                                   .toObject();
    const GraphQLNumber folderId(folder.value("id").toString());
    std::vector<ExaminationFile> files;
    for (int i = 0; i < Images; ++i) {
        const QString name = QStringLiteral("Foto_%1").arg(i);
        QFile f(server.dataDir + QStringLiteral("/Pelvane3/TRANSFER/") + name + QStringLiteral(".jpg"));
        f.open(QIODevice::WriteOnly);
        f.write(picture(i + 1));
        f.close();
        const QJsonObject file = data(QueryStorage::addFile(folderId, name, QStringLiteral("jpg"), GraphQLNumber(1),
                                                            QString(), QStringLiteral("2025-01-01T08:00:00")))
                                     .value("addFile")
                                     .toObject();
        files.emplace_back(GraphQLNumber(file.value("id").toString()), folderId, QStringLiteral("2025-01-01T08:00:00"),
                           name, QStringLiteral("jpg"), QString(), QString(), QStringLiteral("Foto"), true);
    }
    return files;
}

// The plain loop: every byte array decoded whole and scaled to cover a tile.
double plainLoop(const std::vector<QByteArray>& arrays, const QSize& target)
{
    QElapsedTimer timer;
    timer.start();
    qint64 check = 0;
    for (const QByteArray& bytes : arrays) {
        const QImage full = QImage::fromData(bytes);
        const QImage tile = full.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        check += tile.width() >= target.width() ? 1 : 0;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (check < qint64(arrays.size())) {
        std::fprintf(stderr, "plain loop: a picture did not decode\n");
        std::exit(1);
    }
    return seconds;
}

// The grid as the examination list shows it, in a window of the client's size.
struct Grid {
    explicit Grid(const std::vector<ExaminationFile>& files)
    {
        window = std::make_unique<QWidget>();
        window->resize(1420 * 4 / 5, 720 - 140);
        details = new ExaminationDetails(false, QList<ExaminationFile>(files.begin(), files.end()), {}, {}, window.get());
        details->setGeometry(window->rect());
        window->show();
    }
    std::vector<PelvaneImage*> images() const
    {
        std::vector<PelvaneImage*> out;
        for (int i = 0;; ++i) {
            ArchiveCard* card = details->card(i);
            if (!card)
                return out;
            out.push_back(card->image());
        }
    }
    int pictures() const
    {
        const auto all = images();
        return int(std::count_if(all.begin(), all.end(), [](PelvaneImage* t) { return t->shows() == PelvaneImage::Shows::Picture; }));
    }
    bool pageReady() const
    {
        const QRect view(QPoint(0, details->scrollArea()->verticalScrollBar()->value()),
                         details->scrollArea()->viewport()->size());
        for (PelvaneImage* t : images()) {
            const QRect at(t->mapTo(details->scrollArea()->widget(), QPoint(0, 0)), t->size());
            if (at.intersects(view) && t->shows() != PelvaneImage::Shows::Picture)
                return false;
        }
        return true;
    }
    std::unique_ptr<QWidget> window;
    ExaminationDetails* details = nullptr;
};

// Time from making the grid until every card has painted its picture, the
// grid scrolled a page further each time the shown page is complete.
double gridRun(const std::vector<ExaminationFile>& files)
{
    ThumbnailCache::instance().clear();
    QElapsedTimer timer;
    timer.start();
    Grid grid(files);
    QScrollBar* bar = grid.details->scrollArea()->verticalScrollBar();
    for (;;) {
        if (!spinUntil([&] { return grid.pageReady(); })) {
            std::fprintf(stderr, "a page of the grid did not fill\n");
            std::exit(1);
        }
        grid.details->scrollArea()->viewport()->repaint();
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    }
    if (!spinUntil([&] { return grid.pictures() == int(files.size()); })) {
        std::fprintf(stderr, "only %d of %zu cards show their picture\n", grid.pictures(), files.size());
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    config.animations_activated = true;
    config.thumbnails_activated = true;
    // 500 readFile requests share the client's few connections, and a
    // request's time limit runs while it waits for one: on a busy machine the
    // default 5 s is not enough for the last of them.
    QueryStorage::instance().setDefaultTimeout(120000);
    QueryStorage::instance().reestablishConnection();

    std::printf("examination grid: %d cards, stored JPEG 1600x1200 in XJV containers, %d rounds\n", Images, Rounds);
    QElapsedTimer seeding;
    seeding.start();
    const std::vector<ExaminationFile> files = seedExamination(server);
    std::printf("  seeded in %.1f s\n", seeding.nsecsElapsed() / 1e9);

    // The byte arrays as the loader hands them out: the cache is warm.
    auto warmLoader = ImageLoaderTestAccess::make();
    std::vector<QByteArray> arrays;
    {
        std::vector<QFuture<XJVContainer>> loads;
        for (const ExaminationFile& f : files)
            loads.push_back(warmLoader->getImageBytesFromFileId(f.id, CancellationToken()));
        spinUntil([&] { return std::all_of(loads.begin(), loads.end(), [](const auto& f) { return f.isFinished(); }); });
        for (auto& f : loads) {
            if (f.resultCount() == 0 || f.result().isPlaceholder()) {
                std::fprintf(stderr, "a load gave the placeholder\n");
                return 1;
            }
            arrays.push_back(f.result().bytes());
        }
        spinUntil([&] { return !warmLoader->processor().isProcessing(); });
    }
    PelvaneImage::setImageLoader(warmLoader.get());
    QSize target;
    {
        Grid probe(files);
        QCoreApplication::processEvents();
        target = probe.details->card(0)->image()->size() * probe.details->card(0)->image()->devicePixelRatioF();
    }
    std::printf("  card picture %dx%d device pixels\n", target.width(), target.height());

    std::vector<double> loop, warm;
    for (int round = 0; round < Rounds; ++round) {
        loop.push_back(plainLoop(arrays, target));
        warm.push_back(gridRun(files));
        std::printf("  round %d: loop %.3f s, grid %.3f s\n", round + 1, loop.back(), warm.back());
    }
    const double l = median(loop), w = median(warm);
    std::printf("plain decode-and-scale loop:     %.3f s (%.1f pictures/s)\n", l, Images / l);
    std::printf("grid until every card painted:   %.3f s, ratio grid/loop %.2f (target <= 1.50)\n", w, w / l);

    // Scrolling the full grid: one step of the scroll bar with the whole viewport painted anew.
    ThumbnailCache::instance().clear();
    Grid grid(files);
    spinUntil([&] { return grid.pictures() == int(files.size()); });
    QScrollBar* bar = grid.details->scrollArea()->verticalScrollBar();
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        const int step = 60;
        const int next = bar->value() + step > bar->maximum() ? 0 : bar->value() + step;
        QElapsedTimer frame;
        frame.start();
        bar->setValue(next);
        grid.details->scrollArea()->viewport()->repaint();
        QCoreApplication::processEvents();
        times.push_back(frame.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("full frame of the grid:          median %.2f ms, 95th %.2f ms, worst %.2f ms (target <= 16 ms)\n",
                times[times.size() / 2], times[times.size() * 95 / 100], times.back());
    PelvaneImage::setImageLoader(nullptr);
    return 0;
}
