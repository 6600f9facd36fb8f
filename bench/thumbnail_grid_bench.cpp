// A scrolling grid of 500 tiles (200 x 200) of stored 2000 x 1500 JPEG
// pictures from the practice-server stand-in, measured against bounds taken in
// the same run:
// - loader cache warm: time until every tile shows its picture, against a
//   plain QImage decode-and-scale loop over the same 500 byte arrays;
// - cold: the same with an empty loader cache, against the image loader's
//   lower bound (the same readFile requests and container-tool runs, 10 at a
//   time, without the client) plus that loop;
// - one scroll frame of the filled grid.

#include "BenchSupport.h"

#include "backend/ImageLoader.h"
#include "helpers/PelvaneImage.h"
#include "helpers/ThumbnailCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

struct ImageLoaderTestAccess {
    static std::unique_ptr<ImageLoader> make() { return std::unique_ptr<ImageLoader>(new ImageLoader()); }
};

namespace {

using Bench::median;
using Bench::spinUntil;

constexpr int Images = 500;
constexpr int Side = 200;
constexpr int Columns = 5;
constexpr int Parallel = 10;
constexpr int Rounds = 3;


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
    Bench::useTemporaryHome(home.path());
    QApplication app(argc, argv);

    PracticeServer server;
    if (!Bench::startGridServer(server))
        return 1;

    std::printf("thumbnail grid: %d tiles of %dx%d, stored JPEG 2000x1500 in XJV containers, %d rounds\n", Images,
                Side, Side, Rounds);
    std::vector<GraphQLNumber> ids;
    for (const Bench::SeededFile& file : Bench::seedPhotos(server, QStringLiteral("Kachelraster"), Images, {2000, 1500}))
        ids.push_back(file.id);

    // The byte arrays as the loader hands them out.
    auto warmLoader = ImageLoaderTestAccess::make();
    const std::vector<QByteArray> arrays = Bench::loadAll(*warmLoader, ids);

    QTemporaryDir scratch;
    std::vector<double> loop, warm, cold, bound;
    for (int round = 0; round < Rounds; ++round) {
        loop.push_back(Bench::decodeAndScaleLoop(arrays, QSize(Side, Side)));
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
    for (bool full : {false, true})
        Bench::printFrames(full ? "full frame of the filled grid:  " : "scroll step of the filled grid: ",
                           Bench::scrollFrames(grid.area.get(), 37, full));
    std::printf("picture cache: %d pictures, %.1f MB\n", ThumbnailCache::instance().count(),
                ThumbnailCache::instance().bytes() / 1048576.0);
    PelvaneImage::setImageLoader(nullptr);
    return 0;
}
