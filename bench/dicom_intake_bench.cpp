// DICOM intake: 200 DICOM files renamed at once into the patient folder of
// an open DICOM screen, until every preview is shown, against a bound taken
// in the same run: the same 200 Tarvex runs, 10 at a time, without the
// client (target: within 1.5 times). Also printed: the time to the first
// preview and the longest stall of the UI thread while the grid fills
// (budget 50 ms).
//
// Needs node (the practice-server stand-in), img2dcm, java and the built
// Tarvex.jar. Run offscreen: QT_QPA_PLATFORM=offscreen bin/dicom_intake_bench

#include "BenchSupport.h"

#include "frontend/pages/dicom/DicomLooper.h"
#include "frontend/pages/dicom/DicomManager.h"
#include "frontend/pages/dicom/DicomPageAssembly.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "frontend/pages/dicom/WorklistModel.h"
#include "helpers/Config.h"
#include "helpers/ImportImagePreview.h"
#include "helpers/Volumes.h"
#include "platform/boxes/Box.h"
#include "platform/ProcessRunner.h"
#include "platform/boxes/BoxStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// The bound run and the client get this many copies of one DICOM file, and the wait for the grid
// compares its counts with it. Changing it alters both sides of the ratio alike.
constexpr int Files = 200;
constexpr int Parallel = 10;

// Filling the grid with 200 previews may take long on a busy machine.
constexpr int Limit = 900000;

using Bench::spinUntil;

// Succeeds only on a normal exit with code 0 within 60 seconds. A program that cannot be started
// makes waitForFinished return false, so a missing tool counts as a failure too.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The bound: Tarvex on each file, ten processes at a time, started as the
// client starts it (lowered CPU priority, see ProcessRunner::runInBackground).
double tarvexRuns(const QString& jar, const QStringList& files)
{
    QElapsedTimer t;
    t.start();
    int next = 0;
    int running = 0;
    int done = 0;
    // Held in a std::function so that the finished handler can call it again. The first ten calls
    // come from the loop below; after that each process that ends starts the next, which keeps ten
    // running until the list is used up.
    std::function<void()> startOne = [&] {
        if (next >= files.size())
            return;
        auto* p = new QProcess;
#ifdef Q_OS_UNIX
        // Runs in the child between fork and exec, so only the new Java process is lowered and the
        // benchmark keeps its own priority.
        p->setChildProcessModifier([] {
            // getpriority may return -1 as a valid priority, so errno, cleared beforehand, is the
            // only sign of an error. The sum is capped at 19, the weakest nice value.
            errno = 0;
            const int current = getpriority(PRIO_PROCESS, 0);
            if (errno == 0)
                setpriority(PRIO_PROCESS, 0, std::min(current + ProcessRunner::backgroundNiceness, 19));
        });
#endif
        ++running;
        QObject::connect(p, &QProcess::finished, p, [&, p] {
            --running;
            ++done;
            // The object is still emitting its own signal here, so it may only be deleted later,
            // from the event loop.
            p->deleteLater();
            startOne();
        });
        // The index moves on as a process starts, not as it ends, so no two processes get the same
        // file.
        p->start(QStringLiteral("java"), {QStringLiteral("-Djava.awt.headless=true"), QStringLiteral("-jar"), jar,
                                          files.at(next++), QStringLiteral("-t")});
    };
    for (int i = 0; i < Parallel; ++i)
        startOne();
    spinUntil([&] { return done == files.size(); }, Limit);
    return double(t.elapsed());
}

} // namespace

// Returns 1 when a setup step fails and 2 when the grid is not full within Limit. A missed target
// only prints OVER and leaves the exit code at 0.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir work;
    qputenv("HOME", work.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", work.filePath(QStringLiteral("xdg")).toUtf8());
    QDir().mkpath(work.filePath(QStringLiteral("client")));
    // The relative paths below, for the jar and for data/temp, resolve against this folder, so it
    // has to be current before they are built.
    QDir::setCurrent(work.filePath(QStringLiteral("client")));

    const QString bundledJar = QStringLiteral(PELVANE_BIN_DIR "/bundle/utilities/tarvex/Tarvex.jar");
    const QString jar = QDir::current().absoluteFilePath(QStringLiteral("assets/utilities/tarvex/Tarvex.jar"));
    QDir().mkpath(QFileInfo(jar).absolutePath());
    // QFile::copy does not create folders, which is why the target folder is made first.
    if (!QFile::copy(bundledJar, jar)) {
        std::fprintf(stderr, "Tarvex.jar not built at %s\n", qPrintable(bundledJar));
        return 1;
    }

    // The stand-in, its share as the volumes root.
    PracticeServer::Options options;
    options.useXjvtool = false;
    options.extraArguments = {QStringLiteral("--dicom-device-order"), QStringLiteral("listing")};
    PracticeServer server(options);
    if (!Bench::startServer(server))
        return 1;
    qputenv(Volumes::environmentVariable, server.dataDir().toUtf8());
    Config::instance().using_sounds = false;
    Config::instance().animations_activated = false;
    BoxStore::instance().registerDefaultAdapters();
    BoxStore::instance().setDirectory(QDir::current().absoluteFilePath(QStringLiteral("data/temp")));
    BoxStore::instance().openBox(QStringLiteral("application"));
    BoxStore::instance().openBox(QStringLiteral("patient"));
    // The number 1001 also ends the path of the folder that receives the files further down.
    // Change both together.
    BoxStore::patient()->put(QStringLiteral("current_patient"),
                             QVariant::fromValue(Patient(1001, QStringLiteral("Jürgen"), QStringLiteral("Müller"),
                                                         QStringLiteral("1961-04-12"))));
    const QString store = Volumes::share() + QStringLiteral("/DICOM");
    // Looked up by name, because the position depends on what deviceFolders lists for this share.
    const int opg = int(DicomLooper::deviceFolders(store).indexOf(QStringLiteral("OPG")));
    BoxStore::application()->put(QStringLiteral("currentdevice_index"), opg);
    BoxStore::application()->put(QStringLiteral("currentdevice_name"), QStringLiteral("OPG"));

    // 200 DICOM files, made once from one picture, staged beside the folder.
    const QString staging = store + QStringLiteral("/OPG/.bench");
    const QString bound = work.filePath(QStringLiteral("bound"));
    QDir().mkpath(staging);
    QDir().mkpath(bound);
    // A repeating colour pattern; the pixel at x 300, y 10 becomes (44, 10, 184), since 3000 % 256
    // is 184.
    QImage picture(1024, 768, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QString jpeg = work.filePath(QStringLiteral("source.jpg"));
    picture.save(jpeg, "JPG", 90);
    const QString dicom = work.filePath(QStringLiteral("source.dcm"));
    if (!run(QStringLiteral("img2dcm"), {jpeg, dicom})) {
        std::fprintf(stderr, "img2dcm failed\n");
        return 1;
    }
    QStringList staged;
    QStringList boundFiles;
    for (int i = 0; i < Files; ++i) {
        // Padded to three digits, from Aufnahme_001.dcm to Aufnahme_200.dcm, so order by name
        // equals order by number.
        const QString name = QStringLiteral("Aufnahme_%1.dcm").arg(i + 1, 3, 10, QLatin1Char('0'));
        QFile::copy(dicom, staging + QLatin1Char('/') + name);
        QFile::copy(dicom, bound + QLatin1Char('/') + name);
        staged << name;
        boundFiles << bound + QLatin1Char('/') + name;
    }

    // Measured before the screen opens, so the two loads do not compete for the processor.
    const double bareMs = tarvexRuns(jar, boundFiles);

    // The client: the DICOM screen open and watching.
    WorklistModel::setLoadDelay(0);
    QWidget window;
    window.resize(1420, 720);
    auto* page = new DicomPageAssembly(opg, &window);
    page->resize(window.size());
    window.show();
    page->build();
    // Either state ends this wait, because the patient folder is only made afterwards. The second
    // wait accepts nothing but Watching, so that no file is renamed before the watch is in place.
    spinUntil([] { return DicomLooper::state() == DicomLooper::State::Polling
                          || DicomLooper::state() == DicomLooper::State::Watching; }, 30000);
    const QString folder = store + QStringLiteral("/OPG/imagestorage/1001");
    QDir().mkpath(folder);
    spinUntil([] { return DicomLooper::state() == DicomLooper::State::Watching; }, 30000);
    ImageStorageModel* model = page->model();
    ImportImagePreview* grid = page->page()->preview();

    qint64 longestStall = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(5);
    // The timer fires on the UI thread, so any gap beyond its 5 ms interval is time in which the
    // event loop was held up. A gap of 42 ms counts as a stall of 37 ms.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, tick.restart() - 5);
    });
    QElapsedTimer t;
    t.start();
    // Must run before the probe starts, because restart() needs a timer that is already valid.
    tick.start();
    probe.start();
    // No events are handled between the renames, so the time of this whole loop falls into the
    // first gap the probe sees.
    for (const QString& name : staged)
        QFile::rename(staging + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);
    // Stays at -1, and is printed so, if no item arrives before the limit.
    qint64 firstPreview = -1;
    const bool complete = spinUntil([&] {
        if (firstPreview < 0 && !model->receivedItems().isEmpty())
            firstPreview = t.elapsed();
        // A received item is not yet a visible preview, so the grid must also have all its tiles
        // and no picture still pending.
        return model->receivedItems().size() == Files && grid->tileCount() == Files && grid->pendingPictures() == 0;
    }, Limit);
    // Read before the teardown, which must not count.
    const double clientMs = double(t.elapsed());
    probe.stop();
    // The loop is stopped while the page still exists. The model and grid pointers came from the
    // page and must not be used after the delete.
    DicomLooper::stopLoop();
    delete page;
    server.stop();

    std::printf("DICOM intake of %d renamed files, previews in the grid\n", Files);
    std::printf("  client, all previews shown:        %8.0f ms%s\n", clientMs, complete ? "" : " (incomplete)");
    std::printf("  time to the first preview:         %8lld ms\n", static_cast<long long>(firstPreview));
    std::printf("  Tarvex alone, %d at a time:        %8.0f ms\n", Parallel, bareMs);
    std::printf("  ratio client / bound:              %8.2f (target <= 1.50) %s\n", clientMs / bareMs,
                clientMs <= 1.5 * bareMs ? "ok" : "OVER");
    std::printf("  longest UI stall while filling:    %8lld ms (budget 50) %s\n", static_cast<long long>(longestStall),
                longestStall <= 50 ? "ok" : "OVER");
    return complete ? 0 : 2;
}
