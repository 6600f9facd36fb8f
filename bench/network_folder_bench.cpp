// Listing a network folder of 1,000 distinct JPEG files (about 100 KB each)
// and 10 sub-folders with the network-folder page until its model and its
// grid hold every record, against a plain walk of the same folder in the same
// run that lists it, copies each file once into a work folder and reads the
// copy back (the least the loader does). Prints both times, their ratio
// (target: within 2 times) and the time to the first tile (budget 100 ms).

#include "BenchSupport.h"

#include "backend/Category.h"
#include "backend/CategoryStorage.h"
#include "backend/NFolderStorage.h"
#include "backend/Patient.h"
#include "frontend/pages/network/NFFilesStorageModel.h"
#include "frontend/pages/network/NetworkFolderListing.h"
#include "frontend/pages/network/NetworkFolderManager.h"
#include "frontend/pages/network/NetworkFolderPreview.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/ImportImagePreview.h"
#include "platform/ProcessRunner.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// The checks below expect Files + Subfolders = 1010 records, so nothing else may be put into the
// test folder.
constexpr int Files = 1000;
constexpr int Subfolders = 10;

// Stands in for the process runner so that a network share seems to be mounted. It answers "mount"
// from a fixed table and hands other programs to a real runner.
struct MountRunner : ProcessRunner {
    QFuture<ProcessResult> run(const QString& program, const QStringList& arguments, const QString& dir,
                               std::optional<std::chrono::milliseconds> limit) override
    {
        // The future is already finished, so no process is started and its start-up time does not
        // enter the measurement. Arguments, folder and time limit are ignored for this program.
        if (program == QLatin1String("mount")) {
            ProcessResult r;
            r.exitCode = 0;
            r.standardOutput = table.toLocal8Bit();
            return QtFuture::makeReadyFuture(r);
        }
        return real.run(program, arguments, dir, limit);
    }
    // Text returned as the output of "mount". main fills it before installing the runner, since a
    // query before that would see no mounts.
    QString table;
    QProcessRunner real;
};

// Noise in each pixel compresses badly, which is what makes a picture of only 400 x 300 large
// enough. The mask keeps each channel between 0 and 127, and the seed makes the files distinct.
QByteArray jpeg(int seed)
{
    QImage image(400, 300, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed) + 1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, 0xff000000u | (random.generate() & 0x7f7f7fu));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

using Bench::spinUntil;

// The plain walk: list, copy each file into a work folder, read the copy.
qint64 plainWalk(const QString& folder, const QString& work)
{
    QElapsedTimer timer;
    timer.start();
    QDir().mkpath(work);
    qint64 total = 0;
    // Unsorted spares the walk a sort that a lower bound does not need.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
    int n = 0;
    for (const QFileInfo& entry : entries) {
        // Sub-folders are listed but not copied: of 1010 entries, 1000 are read.
        if (!entry.isFile())
            continue;
        QFile in(entry.filePath());
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        // Numbered by a counter, 0.jpg to 999.jpg, so the copy's name does not depend on the
        // source name.
        const QString copy = work + QStringLiteral("/") + QString::number(n++) + QStringLiteral(".jpg");
        QFile out(copy);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        // Closing flushes the buffered bytes. Without it the read below could miss the end of the
        // file.
        out.close();
        QFile back(copy);
        back.open(QIODevice::ReadOnly);
        total += back.readAll().size();
        // Removed at once, so the work folder holds one copy at a time. The removal is part of the
        // measured time.
        QFile::remove(copy);
    }
    if (total == 0)
        std::fprintf(stderr, "plain walk read nothing\n");
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    // A platform set by the caller is kept, for example to watch the page on a screen. The choice
    // must be made before the QApplication exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
    QApplication app(argc, argv);
    QDir::setCurrent(dir.path());
    // Transitions and animations are switched off so that they do not add to the times.
    AnimatedDialog::setInstantTransitions(true);
    Config::instance().animations_activated = false;

    const QString root = dir.filePath(QStringLiteral("Volumes"));
    const QString folder = root + QStringLiteral("/Netzwerk/Scanner");
    QDir().mkpath(folder);
    qint64 bytes = 0;
    for (int i = 0; i < Files; ++i) {
        const QByteArray picture = jpeg(i);
        bytes += picture.size();
        // Zero-padded to four digits, for example Scan_0007.jpg, so that sorting by name equals
        // sorting by number.
        QFile f(folder + QStringLiteral("/Scan_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(picture);
    }
    for (int i = 0; i < Subfolders; ++i)
        QDir().mkpath(folder + QStringLiteral("/Ordner_%1").arg(i));
    std::printf("folder: %d JPEG files, %.0f KB on average, %d sub-folders\n", Files, bytes / 1024.0 / Files, Subfolders);

    qputenv("PELVANE_VOLUMES_ROOT", root.toUtf8());
    auto runner = std::make_shared<MountRunner>();
    runner->table = QStringLiteral("//127.0.0.1/Netzwerk on %1/Netzwerk type cifs (rw)\n").arg(root);
    ProcessRunner::setInstance(runner);
    CategoryStorage::instance().setCategories({Category(GraphQLNumber(1), QStringLiteral("Foto"))});
    NFolderStorage::instance().setNetworkFolders(
        {NetworkFolder(GraphQLNumber(300), QStringLiteral("//127.0.0.1/Netzwerk/Scanner"))});

    const qint64 plain = plainWalk(folder, dir.filePath(QStringLiteral("plain")));

    // The model alone, without a page: what reading and loading cost.
    qint64 modelOnly = 0;
    {
        // Lives in its own block, so this model and its records are gone before the page's model
        // is made.
        NFFilesStorageModel bare;
        QElapsedTimer t;
        t.start();
        QFuture<NetworkFolderListing::Result> listing =
            NetworkFolderListing::fetchFolder(&bare, QStringLiteral("//127.0.0.1/Netzwerk/Scanner"), Logger(QStringLiteral("bench")));
        spinUntil([&] { return listing.isFinished(); });
        modelOnly = t.elapsed();
        // A wrong count is reported but does not stop the run, so the time of the model alone is
        // meaningful only without this message.
        if (bare.folderItems.size() != Files + Subfolders)
            std::fprintf(stderr, "the model alone listed %lld records\n", static_cast<long long>(bare.folderItems.size()));
    }

    NFFilesStorageModel model;
    QWidget window;
    window.resize(1420, 720);
    auto* page = new NetworkFolderManager(&model, Patient(1003, QStringLiteral("Björn"), QStringLiteral("Schäfer"),
                                                          QStringLiteral("1979-07-23")),
                                          &window);
    // Must be connected before the timing slot below. Qt calls directly connected slots in the
    // order of connection, so in the other order the tile count would be read before the page had
    // handled the change.
    QObject::connect(&model, &NFFilesStorageModel::changed, page, [page] { page->modelChanged(); });
    page->setGeometry(0, 0, 1420, 720);
    ImportImagePreview* grid = page->preview()->grid();

    // Started before the window is shown, so showing and laying out the page count towards both
    // times.
    QElapsedTimer timer;
    timer.start();
    // Measured where the page has just shown a notification (its slot runs
    // first): the first tile, and the moment model and grid hold everything.
    qint64 firstTile = -1;
    // -1 means not reached yet. Each of the two times is set once, at the first moment its
    // condition holds.
    qint64 listed = -1;
    QObject::connect(&model, &NFFilesStorageModel::changed, &model, [&] {
        if (firstTile < 0 && grid->tileCount() > 0)
            firstTile = timer.elapsed();
    });
    window.show();
    const bool done = spinUntil([&] {
        // All three must hold: loading over, 1010 records in the model and 1010 tiles in the grid.
        // The model can be complete before the grid has caught up.
        const bool all = !page->isLoading() && model.folderItems.size() == Files + Subfolders
            && grid->tileCount() == Files + Subfolders;
        // Taken inside the condition, so the time is that of the first check that succeeds and not
        // of the return from the wait.
        if (all && listed < 0)
            listed = timer.elapsed();
        return all;
    });
    if (!done) {
        std::fprintf(stderr, "the page did not list the folder: %lld records, %d tiles\n",
                     static_cast<long long>(model.folderItems.size()), grid->tileCount());
        return 1;
    }
    std::printf("plain walk (list, copy, read back): %lld ms\n", static_cast<long long>(plain));
    std::printf("page until model and grid hold %d records: %lld ms\n", Files + Subfolders,
                static_cast<long long>(listed));
    std::printf("model alone (no page): %lld ms\n", static_cast<long long>(modelOnly));
    // The walk is timed in whole milliseconds. Should it come out as 0, the ratio is printed as
    // 0.00 instead of dividing by zero.
    std::printf("ratio: %.2f (target: at most 2.00)\n", plain > 0 ? double(listed) / double(plain) : 0.0);
    std::printf("first tile after: %lld ms (budget 100 ms)\n", static_cast<long long>(firstTile));
    std::printf("tiles made: %d\n", grid->tilesCreated());
    ProcessRunner::setInstance(nullptr);
    return 0;
}
