// A scrolling grid of 500 tiles (200 x 200) of stored 2000 x 1500 JPEG
// pictures from the practice-server stand-in, measured against bounds taken in
// the same run:
// - loader cache warm: time until every tile shows its picture, against a
//   plain QImage decode-and-scale loop over the same 500 byte arrays;
// - cold: the same with an empty loader cache, against the image loader's
//   lower bound (the same readFile requests and container-tool runs, 10 at a
//   time, without the client) plus that loop;
// - one scroll frame of the filled grid.

#include "backend/ImageLoader.h"
#include "backend/QueryStorage.h"
#include "helpers/Config.h"
#include "helpers/MacosHelper.h"
#include "helpers/PelvaneImage.h"
#include "helpers/ThumbnailCache.h"

#include <QApplication>
#include "BenchSupport.h"
#include "helpers/Volumes.h"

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
#include <QNetworkAccessManager>
#include <QNetworkReply>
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

using Bench::await;
using Bench::data;
using Bench::median;
using Bench::spinUntil;

constexpr int Images = 500;
constexpr int Side = 200;
constexpr int Columns = 5;
constexpr int Parallel = 10;
constexpr int Rounds = 3;


// A photograph-like 2000 x 1500 picture: gradients and shapes, distinct per seed.
QByteArray picture(int seed)
{
    QImage image(2000, 1500, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 2000, 1500);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv((seed * 53 + i * 29) % 360, 180, 200, 160));
        painter.setPen(QPen(Qt::black, 6));
        painter.drawEllipse(QPointF((seed * 131 + i * 397) % 2000, (seed * 71 + i * 211) % 1500), 90 + i * 17, 60 + i * 11);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

std::vector<GraphQLNumber> seedExamination(const PracticeServer& server)
{
    std::vector<GraphQLNumber> ids;
    for (const Bench::SeededFile& file :
         Bench::seedExamination(server, QStringLiteral("Kachelraster"), Images, [](int i) { return picture(i + 1); },
                                [](int i) { return QStringLiteral("Foto_%1").arg(i); }))
        ids.push_back(file.id);
    return ids;
}

// The plain loop: every byte array decoded whole and scaled to cover a tile.
double plainLoop(const std::vector<QByteArray>& arrays)
{
    QElapsedTimer timer;
    timer.start();
    qint64 check = 0;
    for (const QByteArray& bytes : arrays) {
        const QImage full = QImage::fromData(bytes);
        const QImage tile = full.scaled(Side, Side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        check += tile.width();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (check < qint64(arrays.size()) * Side) {
        std::fprintf(stderr, "plain loop: a picture did not decode\n");
        std::exit(1);
    }
    return seconds;
}

// The grid: 500 tiles in a scroll area, 5 to a row.
struct Grid {
    explicit Grid(const std::vector<GraphQLNumber>& ids)
    {
        area = std::make_unique<QScrollArea>();
        area->resize(Columns * (Side + 8) + 40, 900);
        auto* content = new QWidget;
        auto* layout = new QGridLayout(content);
        layout->setSpacing(8);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto* tile = new PelvaneImage(ids[i]);
            tile->setFixedSize(Side, Side);
            QObject::connect(tile, &PelvaneImage::contentReady, tile, [this] { ++ready; });
            layout->addWidget(tile, int(i) / Columns, int(i) % Columns);
            tiles.push_back(tile);
        }
        area->setWidget(content);
        area->show();
    }
    bool filled() const
    {
        return std::none_of(tiles.begin(), tiles.end(),
                            [](PelvaneImage* t) { return t->shows() == PelvaneImage::Shows::Shimmer; });
    }
    int pictures() const
    {
        return int(std::count_if(tiles.begin(), tiles.end(),
                                 [](PelvaneImage* t) { return t->shows() == PelvaneImage::Shows::Picture; }));
    }
    std::unique_ptr<QScrollArea> area;
    std::vector<PelvaneImage*> tiles;
    int ready = 0;
};

// Time from making the grid until every tile shows its picture.
double gridRun(const std::vector<GraphQLNumber>& ids)
{
    ThumbnailCache::instance().clear();
    QElapsedTimer timer;
    timer.start();
    Grid grid(ids);
    if (!spinUntil([&] { return grid.filled(); })) {
        std::fprintf(stderr, "the grid did not fill\n");
        std::exit(1);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (grid.pictures() != int(ids.size())) {
        std::fprintf(stderr, "only %d of %zu tiles show their picture\n", grid.pictures(), ids.size());
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDir::setCurrent(home.path());

    if (!Bench::installXjvtool())
        return 1;

    PracticeServer server;
    if (!Bench::startServer(server))
        return 1;
    qputenv(Volumes::environmentVariable, server.dataDir().toUtf8());
    Config& config = Config::instance();
    config.animations_activated = true;
    config.thumbnails_activated = true;
    // 500 readFile requests share the client's few connections, and a
    // request's time limit runs while it waits for one: on a busy machine the
    // default 5 s is not enough for the last of them.
    QueryStorage::instance().setDefaultTimeout(120000);
    QueryStorage::instance().reestablishConnection();

    std::printf("thumbnail grid: %d tiles of %dx%d, stored JPEG 2000x1500 in XJV containers, %d rounds\n", Images,
                Side, Side, Rounds);
    QElapsedTimer seeding;
    seeding.start();
    const std::vector<GraphQLNumber> ids = seedExamination(server);
    std::printf("  seeded in %.1f s\n", seeding.nsecsElapsed() / 1e9);

    // The byte arrays as the loader hands them out.
    auto warmLoader = ImageLoaderTestAccess::make();
    std::vector<QByteArray> arrays;
    {
        std::vector<QFuture<XJVContainer>> loads;
        for (const GraphQLNumber& id : ids)
            loads.push_back(warmLoader->getImageBytesFromFileId(id, CancellationToken()));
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

    QTemporaryDir scratch;
    std::vector<double> loop, warm, cold, bound;
    for (int round = 0; round < Rounds; ++round) {
        loop.push_back(plainLoop(arrays));
        PelvaneImage::setImageLoader(warmLoader.get());
        warm.push_back(gridRun(ids));
        bound.push_back(Bench::boundRun(ids, server.port(), scratch.path(), Parallel));
        auto coldLoader = ImageLoaderTestAccess::make();
        PelvaneImage::setImageLoader(coldLoader.get());
        cold.push_back(gridRun(ids));
        spinUntil([&] { return !coldLoader->processor().isProcessing(); });
        PelvaneImage::setImageLoader(nullptr);
        std::printf("  round %d: loop %.3f s, warm grid %.3f s, bound %.3f s, cold grid %.3f s\n", round + 1,
                    loop.back(), warm.back(), bound.back(), cold.back());
    }
    const double l = median(loop), w = median(warm), b = median(bound), c = median(cold);
    std::printf("plain decode-and-scale loop:     %.3f s (%.1f pictures/s)\n", l, Images / l);
    std::printf("grid, loader cache warm:         %.3f s, ratio grid/loop %.2f (target <= 1.20)\n", w, w / l);
    std::printf("loader lower bound:              %.3f s\n", b);
    std::printf("grid, cold from the stand-in:    %.3f s, ratio grid/(bound + loop) %.2f (target <= 1.50)\n", c,
                c / (b + l));

    // Scrolling the filled grid. A scroll step: the scroll bar moves and the
    // event loop paints what came into view. A full frame: the same step with
    // the whole viewport painted anew.
    PelvaneImage::setImageLoader(warmLoader.get());
    ThumbnailCache::instance().clear();
    Grid grid(ids);
    spinUntil([&] { return grid.filled(); });
    QScrollBar* bar = grid.area->verticalScrollBar();
    auto frames = [&](bool full) {
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            const int step = 37;
            const int next = bar->value() + step > bar->maximum() ? 0 : bar->value() + step;
            QElapsedTimer frame;
            frame.start();
            bar->setValue(next);
            if (full)
                grid.area->viewport()->repaint();
            QCoreApplication::processEvents();
            times.push_back(frame.nsecsElapsed() / 1e6);
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    for (bool full : {false, true}) {
        const std::vector<double> t = frames(full);
        std::printf("%s median %.2f ms, 95th %.2f ms, worst %.2f ms (target <= 16 ms)\n",
                    full ? "full frame of the filled grid:  " : "scroll step of the filled grid: ", t[t.size() / 2],
                    t[t.size() * 95 / 100], t.back());
    }
    std::printf("picture cache: %d pictures, %.1f MB\n", ThumbnailCache::instance().count(),
                ThumbnailCache::instance().bytes() / 1048576.0);
    PelvaneImage::setImageLoader(nullptr);
    return 0;
}
