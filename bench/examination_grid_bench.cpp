// The examination image grid with 500 stored 1600 x 1200 JPEG pictures from
// the practice-server stand-in, the loader cache warm, measured against a
// bound taken in the same run:
// - the time from choosing the examination (making the grid) until every
//   card has painted its picture, the grid scrolled page by page to the end,
//   against a plain QImage decode-and-scale loop over the same 500 byte
//   arrays to the cards' picture size (target 1.5 times);
// - one scroll frame of the full grid (target 16 ms).

#include "BenchSupport.h"

#include "backend/ImageLoader.h"
#include "helpers/PelvaneImage.h"
#include "helpers/ThumbnailCache.h"
#include "frontend/pages/examination/content/ArchiveCard.h"
#include "frontend/pages/examination/content/ExaminationDetails.h"
#include "frontend/pages/settings/SmoothScrollArea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

struct ImageLoaderTestAccess {
    static std::unique_ptr<ImageLoader> make() { return std::unique_ptr<ImageLoader>(new ImageLoader()); }
};

namespace {

constexpr int Images = 500;
constexpr int Rounds = 3;

using Bench::median;
using Bench::spinUntil;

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

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    Bench::useTemporaryHome(home.path());
    QApplication app(argc, argv);

    PracticeServer server;
    if (!Bench::startGridServer(server))
        return 1;

    std::printf("examination grid: %d cards, stored JPEG 1600x1200 in XJV containers, %d rounds\n", Images, Rounds);
    std::vector<ExaminationFile> files;
    std::vector<GraphQLNumber> ids;
    for (const Bench::SeededFile& file : Bench::seedPhotos(server, QStringLiteral("Bildraster"), Images, {1600, 1200})) {
        files.emplace_back(file.id, file.folderId, file.when, file.name, QStringLiteral("jpg"), QString(), QString(),
                           QStringLiteral("Foto"), true);
        ids.push_back(file.id);
    }

    // The byte arrays as the loader hands them out: the cache is warm.
    auto warmLoader = ImageLoaderTestAccess::make();
    const std::vector<QByteArray> arrays = Bench::loadAll(*warmLoader, ids);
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
        loop.push_back(Bench::decodeAndScaleLoop(arrays, target));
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
    Bench::printFrames("full frame of the grid:         ", Bench::scrollFrames(grid.details->scrollArea(), 60, true));
    PelvaneImage::setImageLoader(nullptr);
    return 0;
}
