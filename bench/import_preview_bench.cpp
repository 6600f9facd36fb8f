// The preview grid of the module pages filled with 200 JPEG pictures of
// 1920 x 1080 (made here), measured against bounds taken in the same run:
// - the folder import as the page's "Ordner" runs it (the folder searched,
//   each file read and turned into a record, the record handed to the grid)
//   until every tile has its picture, against a plain loop reading, decoding
//   and scaling the same files to tile size one after the other (target:
//   within 1.5 times);
// - one scroll frame of the filled grid (target: within 16 ms).

#include "BenchSupport.h"

#include "backend/util/Logger.h"
#include "frontend/pages/importmanager/FolderSearch.h"
#include "frontend/pages/importmanager/ImportRun.h"
#include "helpers/Config.h"
#include "helpers/ImportImagePreview.h"
#include "helpers/ImportPreviewRules.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::median;
using Bench::spinUntil;

constexpr int Pictures = 200;
constexpr int Rounds = 3;
const QSize WindowSize(1420, 720);

// A photo-like picture: a gradient, shapes and noise, so JPEG has work to do.
void makePictures(const QString& folder)
{
    QRandomGenerator random(20);
    for (int i = 0; i < Pictures; ++i) {
        QImage img(1920, 1080, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 1920, 1080);
        g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 150, 220));
        g.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 200, 90));
        p.fillRect(img.rect(), g);
        for (int k = 0; k < 40; ++k) {
            p.setBrush(QColor::fromHsv(random.bounded(360), 180, 200, 120));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(random.bounded(1920), random.bounded(1080)), random.bounded(20, 300),
                          random.bounded(20, 200));
        }
        p.end();
        for (int y = 0; y < img.height(); y += 3) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); x += 3) {
                const int n = random.bounded(-12, 12);
                const QColor c(line[x]);
                line[x] = qRgb(std::clamp(c.red() + n, 0, 255), std::clamp(c.green() + n, 0, 255),
                               std::clamp(c.blue() + n, 0, 255));
            }
        }
        img.save(folder + QStringLiteral("/Bild%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')), "JPG", 90);
    }
}

QStringList files(const QString& folder)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        out.append(folder + QLatin1Char('/') + name);
    return out;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Read, decode and scale to tile size, one after the other.
double plainLoop(const QStringList& paths, const QSize& tile)
{
    QElapsedTimer t;
    t.start();
    qint64 pixels = 0;
    for (const QString& path : paths) {
        QImage image;
        image.loadFromData(readAll(path));
        pixels += image.scaled(tile, Qt::KeepAspectRatio, Qt::SmoothTransformation).width();
    }
    const double s = t.nsecsElapsed() / 1e9;
    if (pixels == 0)
        std::fprintf(stderr, "nothing decoded\n");
    return s;
}

struct Page {
    QWidget window;
    ImportItemList items;
    ImportItemList selected;
    ImportImagePreview* grid = nullptr;

    Page()
    {
        window.resize(WindowSize);
        ImportImagePreviewOptions options;
        options.items = &items;
        options.selectedItems = &selected;
        options.onSelectIndex = [](int) {};
        options.onImport = [] {};
        grid = new ImportImagePreview(options, &window);
        // Where the import page has it: the right six ninths.
        grid->setGeometry(WindowSize.width() / 3, 0, WindowSize.width() - WindowSize.width() / 3,
                          WindowSize.height());
        window.show();
        QCoreApplication::processEvents();
    }
};

// The folder imported as the page's "Ordner" does it: searched, each file
// read and made a record on the event loop, each record handed to the grid
// as it comes, until the run has ended and every tile has its picture.
double gridRun(const QString& folder, int expected)
{
    Page page;
    const Logger log(QStringLiteral("bench"));
    QElapsedTimer t;
    t.start();
    const FolderSearch::Result found = FolderSearch::search(folder, false, log);
    QList<ImportRun::File> files;
    for (const QString& path : found.files)
        files.append(ImportRun::File{path, false});
    bool ended = false;
    ImportRun::Hooks hooks;
    hooks.addItem = [&page](QVariantMap record) {
        ImportItemPtr item = makeImportItem(std::move(record));
        page.items.append(item);
        page.grid->sync();
        return item;
    };
    hooks.category = [] { return std::optional<Category>(); };
    hooks.deleteSource = [] { return false; };
    hooks.markSource = [](const std::shared_ptr<ImportItem>&, const QString&, const QString&) {};
    hooks.cannotConvertDcm = [] {};
    hooks.notice = [](const QString& text) { std::fprintf(stderr, "notice: %s\n", qPrintable(text)); };
    hooks.finished = [&ended] { ended = true; };
    ImportRun::start(&page.window, std::move(files), std::move(hooks), log);
    spinUntil([&] { return ended && page.grid->pendingPictures() == 0; });
    page.window.repaint();
    const double s = t.nsecsElapsed() / 1e9;
    if (page.grid->tileCount() != expected)
        std::fprintf(stderr, "tiles missing: %d of %d\n", int(page.grid->tileCount()), expected);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    Bench::useTemporaryHome(home.path());
    QApplication app(argc, argv);
    Config::instance().animations_activated = true;

    QTemporaryDir folder;
    QElapsedTimer making;
    making.start();
    makePictures(folder.path());
    const QStringList paths = files(folder.path());
    const int gridWidth = WindowSize.width() - WindowSize.width() / 3;
    const QSize tile = ImportPreviewRules::tileSize(gridWidth, ImportPreviewRules::kDefaultColumns).toSize();
    std::printf("preview grid: %d JPEG files of 1920x1080 (made in %.1f s), tiles of %dx%d, %d rounds\n",
                int(paths.size()), making.nsecsElapsed() / 1e9, tile.width(), tile.height(), Rounds);

    std::vector<double> loop, grid;
    for (int round = 0; round < Rounds; ++round) {
        loop.push_back(plainLoop(paths, tile));
        grid.push_back(gridRun(folder.path(), int(paths.size())));
        std::printf("  round %d: loop %.3f s, grid %.3f s\n", round + 1, loop.back(), grid.back());
    }
    const double l = median(loop), g = median(grid);
    std::printf("plain read-decode-scale loop: %.3f s (%.1f pictures/s)\n", l, Pictures / l);
    std::printf("folder import until every picture: %.3f s, ratio import/loop %.2f (target <= 1.50)\n", g, g / l);

    // Scrolling the filled grid: the scroll bar moves and the event loop
    // paints what came into view; a full frame repaints the whole viewport.
    Page page;
    for (const QString& path : paths) {
        const QByteArray bytes = readAll(path);
        page.items.append(makeImportItem({{QStringLiteral("name"), QFileInfo(path).completeBaseName()},
                                          {QStringLiteral("extension"), QStringLiteral("jpg")},
                                          {QStringLiteral("bytes"), bytes}}));
    }
    page.grid->sync();
    spinUntil([&] { return page.grid->pendingPictures() == 0; });
    for (bool full : {false, true})
        Bench::printFrames(full ? "full frame of the filled grid: " : "scroll step of the filled grid:",
                           Bench::scrollFrames(page.grid->scrollArea(), 37, full));
    return 0;
}
