// "GDT Export" of 50 selected images on the right bar, cold loader cache, from
// the tap to the result written, against the same run's lower bound: the same
// 50 readFile requests and container-tool runs one after another, a plain
// QImage encode of each in the configured export format into the GDT folder,
// and the fixed waits of the GDT step (275 ms, 25 ms per file). Every round
// stores new files, so no load is answered from the cache. Goal: at most 1.5
// times the bound.
#include "backend/CategoryStorage.h"
#include "backend/ExaminationFile.h"
#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "backend/export/ImageFormatter.h"
#include "backend/export/UploadManager.h"
#include "frontend/AppWindow.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/RightOutputBar.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/MacosHelper.h"
#include "helpers/Volumes.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QApplication>
#include "BenchSupport.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Bench::await;
using Bench::data;
using Bench::median;
using Bench::spinUntil;

// Number of files in one examination, shared by seeding, the picture list and the wait sum. seed()
// indexes the pictures with 0 to 49, so the list must hold at least this many.
constexpr int Images = 50;
// Rounds that count. main runs one more before them as a warm-up. It must stay at 1 or above,
// because the median is read from the middle of the recorded values.
constexpr int Rounds = 3;
// Added to the bound as a sum, not slept: 275 + 25 x 50 = 1525 ms a round. If the waits of the GDT
// step change, both constants have to follow, or the ratio compares different work.
constexpr int StartWaitMs = 275;
constexpr int PerFileWaitMs = 25;

// A photo-like picture: smooth shading with a little noise, as a JPEG.
QByteArray picture(int seed)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    // The generator is seeded from the argument, so a given seed yields the same picture in each
    // run while the pictures differ from one another.
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < image.height(); ++y) {
        // Writes a whole row through a pointer. The cast fits because Format_RGB32 stores one
        // 32-bit QRgb per pixel, and another format would need other code here.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Keeps the low four bits, so the noise lies between 0 and 15.
            const int n = int(random.generate() & 0x0f);
            // The masks wrap a value past 255 instead of clamping it: with seed 20, x = 0 and n =
            // 0, red is 260 & 0xff = 4. Larger seeds therefore shift the shading and give it an
            // edge where it wraps.
            line[x] = qRgb((x / 8 + seed * 13 + n) & 0xff, (y / 6 + n) & 0xff, ((x + y) / 14 + seed) & 0xff);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// A new examination of the patient with the given pictures, as the selection holds its files.
QList<ExaminationFile> seed(const PracticeServer& server, const std::vector<QByteArray>& pictures, int round)
{
    QList<ExaminationFile> files;
    // The round number goes into the examination title and the file names, for example R2_Bild_007
    // for round 2 and index 7. The picture bytes are the same in each round; the stored files and
    // their ids are what is new.
    for (const Bench::SeededFile& seeded : Bench::seedExamination(
             server, QStringLiteral("Runde %1").arg(round), Images, [&](int i) { return pictures[std::size_t(i)]; },
             [round](int i) { return QStringLiteral("R%1_Bild_%2").arg(round).arg(i, 3, 10, QLatin1Char('0')); },
             QStringLiteral("Befund")))
        files << ExaminationFile(seeded.id, seeded.folderId, seeded.when, seeded.name, QStringLiteral("jpg"), QString(),
                                 QStringLiteral("Befund"), QStringLiteral("Foto"), true);
    return files;
}

// The bound: readFile, a work copy, the container tool and a QImage encode,
// file by file, plus the fixed waits.
double bound(const QList<ExaminationFile>& files, const QString& work, const QString& gdtFolder)
{
    // Emptied before the clock starts. QFile::copy refuses to overwrite, so a copy of the same
    // name left from an earlier round would end the run.
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QElapsedTimer clock;
    clock.start();
    for (const ExaminationFile& f : files) {
        const QJsonObject record = data(QueryStorage::getImageData(f.id)).value("readFile").toObject();
        // The server answers with its own path in syslink, which has to be mapped before this
        // process can open the file.
        const QString path = MacosHelper::toMacosPath(record.value("syslink").toString());
        const QString copy = work + QLatin1Char('/') + QFileInfo(path).fileName();
        if (!QFile::copy(path, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(path));
            std::exit(1);
        }
        // A file without the xjv suffix is encoded straight from its copy. The suffix is compared
        // without regard to case, so .XJV goes through the tool as well.
        QString plain = copy;
        if (QFileInfo(copy).suffix().compare(QLatin1String("xjv"), Qt::CaseInsensitive) == 0) {
            const std::optional<QString> decrypted = await(ImageFormatter().callXjvToolDecrypt(copy, f.extension));
            if (!decrypted) {
                std::fprintf(stderr, "the container tool failed on %s\n", qPrintable(copy));
                // Ends the process instead of skipping the file. A bound over fewer files would
                // come out too low and make the client look slower than it is.
                std::exit(1);
            }
            plain = *decrypted;
        }
        QImage image(plain);
        // The prefix keeps these pictures apart from the export's own files in the same folder.
        // They are deleted at the start of the client run, before its clock starts.
        if (image.isNull() || !image.save(gdtFolder + QStringLiteral("/bound_") + f.fileName + QStringLiteral(".jpg"),
                                          "JPEG")) {
            std::fprintf(stderr, "cannot encode %s\n", qPrintable(plain));
            std::exit(1);
        }
    }
    // Nanoseconds become milliseconds, then the waits are added. For 50 files measured at 2000 ms
    // the bound is 2000 + 1525 = 3525 ms.
    return clock.nsecsElapsed() / 1e6 + StartWaitMs + PerFileWaitMs * double(files.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the QApplication is made, since its constructor picks the platform
    // plugin. With offscreen the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home, gdt;
    // Points the home and data folders at a temporary directory, so the run neither reads nor
    // changes the user's own settings found through these variables.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QDir::setCurrent(home.path());

    if (!Bench::installXjvtool())
        return 1;

    PracticeServer server;
    if (!Bench::startServer(server))
        return 1;
    qputenv(Volumes::environmentVariable, server.dataDir().toUtf8());
    Config& config = Config::instance();
    // The folder that the client run empties and then polls for the result. The format has to
    // match the JPEG encode in bound(), or the two sides would time different encoders.
    config.gdt_exportfolder = gdt.path();
    config.gdt_exportformat = QStringLiteral("JPG");
    config.gdtCharsetCode = QStringLiteral("3");
    QueryStorage::instance().reestablishConnection();
    AnimatedDialog::setInstantTransitions(true);

    // The directory is set before a box is opened, and the boxes are opened before patient() and
    // application() store into them below. Keep this order.
    BoxStore::instance().closeAll();
    BoxStore::instance().registerDefaultAdapters();
    BoxStore::instance().setDirectory(home.filePath(QStringLiteral("data/temp")));
    for (const char* name : {"application", "patient", "dashboard"})
        BoxStore::instance().openBox(QString::fromLatin1(name));
    const Patient patient(1001, QStringLiteral("Lukas"), QStringLiteral("Fuchs"), QStringLiteral("2011-06-05"));
    BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(patient));
    BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("EXAMINATION"));
    // The name equals the category that seed() gives each file.
    CategoryStorage::instance().setCategories({Category(GraphQLNumber(1), QStringLiteral("Foto"))});

    Fonts::load();
    QWidget window;
    window.resize(1420, 720);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* page = new QLabel(QStringLiteral("Patient"));
    layout->addWidget(page, 1);
    ContentTransformerModel content(page);
    content.provideTo(&window);
    SidebarTransformerModel sidebars;
    sidebars.provideTo(&window);
    RightOutputBar::registerWith(sidebars);
    // The cast gives null when the sidebar is missing or of another type, which is caught below.
    // The QPointer also turns null if the bar is destroyed.
    QPointer<RightOutputBar> bar = qobject_cast<RightOutputBar*>(sidebars._rightbar());
    if (!bar)
        return std::fprintf(stderr, "no right bar\n"), 1;
    layout->addWidget(bar);
    window.show();
    AppWindow::setMainWindow(&window);

    // Encoded once, outside the timed parts, with seeds 1 to 50.
    std::vector<QByteArray> pictures;
    for (int i = 0; i < Images; ++i)
        pictures.push_back(picture(i + 1));
    const QString result = gdt.path() + QLatin1Char('/') + config.gdt_exportfile;

    // One export through the bar. Returns the milliseconds until the result file exists, or -1
    // when it has not appeared after 300000 ms, that is five minutes.
    auto client = [&](const QList<ExaminationFile>& files) -> double {
        // Needed before each run: the wait below ends as soon as the result file exists, so one
        // left from the round before would end it at once.
        for (const QFileInfo& f : QDir(gdt.path()).entryInfoList(QDir::Files))
            QFile::remove(f.filePath());
        SelectedImageStorage::instance().clear();
        for (const ExaminationFile& f : files)
            SelectedImageStorage::instance().add(f);
        QElapsedTimer clock;
        clock.start();
        // Calls the bar's index handler directly in place of a tap, so the time covers the handler
        // and what it starts.
        bar->_handleIndexChange(RightOutputBar::GdtExport);
        if (!spinUntil([&] { return QFileInfo::exists(result); }, 300000))
            return -1;
        // Taken before the wait below, so what the bar still does after writing the result is not
        // counted.
        const double ms = clock.nsecsElapsed() / 1e6;
        spinUntil([&] { return !bar->gdtExportRunning(); });
        // Closes and deletes the dialogs from the top down, so the next round does not start with
        // one open. Events raised by closing are handled before the dialog is deleted.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        return ms;
    };

    const QString work = home.filePath(QStringLiteral("bound"));
    std::vector<double> bounds, clients;
    // Runs four times for three counted rounds, because round 0 is left out of the results.
    for (int round = 0; round <= Rounds; ++round) {
        // Even numbers go to the bound and odd ones to the client: round 3 uses 6 and 7. The two
        // sides thus never load each other's files.
        const double b = bound(seed(server, pictures, round * 2), work, gdt.path());
        const double c = client(seed(server, pictures, round * 2 + 1));
        if (c < 0)
            return std::fprintf(stderr, "round %d wrote no result\n", round), 1;
        if (round == 0)
            continue; // warm-up
        std::printf("  round %d: client %.1f ms, bound %.1f ms\n", round, c, b);
        bounds.push_back(b);
        clients.push_back(c);
    }
    // Each list is sorted on its own, so the ratio compares two medians that may come from
    // different rounds. With three values the median is at index 1.
    std::sort(bounds.begin(), bounds.end());
    std::sort(clients.begin(), clients.end());
    const double b = bounds[bounds.size() / 2];
    const double c = clients[clients.size() / 2];
    std::printf("GDT Export of %d selected images, cold loader cache (median of %d rounds)\n", Images, Rounds);
    std::printf("  lower bound (readFile + container tool + QImage encode, one by one, + %d + %d x %d ms): %8.1f ms\n",
                StartWaitMs, PerFileWaitMs, Images, b);
    std::printf("  right bar, tap to result written                                           : %8.1f ms\n", c);
    // The verdict is printed only. A MISS still ends with exit code 0, so a script has to read the
    // text.
    std::printf("  ratio %.2f (goal: at most 1.50) %s\n", c / b, c / b <= 1.5 ? "PASS" : "MISS");

    SelectedImageStorage::instance().clear();
    // The window is a local of main, so the pointer to it is cleared before it is destroyed.
    AppWindow::setMainWindow(nullptr);
    BoxStore::instance().closeAll();
    return 0;
}
