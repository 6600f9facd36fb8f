// Copying 20 selected 2000 x 1500 pictures to the clipboard with the loader's
// cache warm, against a lower bound measured in the same run: a plain loop
// that reads each picture's size from its header, Base64-encodes the bytes,
// joins the same elements and puts them on the clipboard as text/html.

#include "BenchSupport.h"

#include "backend/ExaminationFile.h"
#include "backend/ImageLoader.h"
#include "backend/export/CopyClipboardManager.h"
#include "platform/Platform.h"
#include "platform/PluginRegistry.h"
#include "platform/qt/QtNativeClipboard.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// Hands a picture straight to ImageLoader::_store(), so that main() can fill the cache by id
// before any copy is timed.
struct ImageLoaderTestAccess {
    static void store(ImageLoader& loader, const GraphQLNumber& id, const XJVContainer& container)
    {
        loader._store(id, container);
    }
};

namespace {

using Bench::median;

constexpr int Images = 20;
constexpr int Rounds = 7;

// Draws a gradient with 400 squares and returns it as JPEG bytes. The result depends only on the
// seed, which shifts hues and positions: seed 1 starts the gradient at hue 31 and ends it at 151.
QByteArray picture(int seed)
{
    QImage image(2000, 1500, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 2000, 1500);
    g.setColorAt(0, QColor::fromHsv((seed * 31) % 360, 180, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 31 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    // The remainders stay below 1950 and 1450, so each 50 px square lies inside the image. For
    // seed 1 and i = 21, x is (2037 + 13) % 1950 = 100.
    for (int i = 0; i < 400; ++i)
        p.fillRect((i * 97 + seed * 13) % 1950, (i * 53 + seed * 7) % 1450, 50, 50,
                   QColor::fromHsv((i * 11) % 360, 255, 255));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Times one whole copy, including the construction of the manager. Events are processed while
// waiting, so that work queued to this thread can run; blocking on the future instead could stall
// it.
double clientRun(const QList<ExaminationFile>& files)
{
    QElapsedTimer t;
    t.start();
    CopyClipboardManager manager(nullptr, files);
    manager.setRowCount(4);
    QFuture<void> done = manager.copyToClipboard();
    QDeadlineTimer deadline(120000);
    while (!done.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // Read before waitForFinished(), so that only the copy up to the end of the loop counts.
    const double seconds = t.nsecsElapsed() / 1e9;
    done.waitForFinished(); // rethrows a failure
    return seconds;
}

double boundRun(const std::vector<QByteArray>& pictures)
{
    QElapsedTimer t;
    t.start();
    qsizetype total = 0;
    // Base64 turns every 3 bytes, or a started group of 3, into 4 characters: 1000 bytes give 1002
    // / 3 * 4 = 1336. The extra 100 covers the tag around them, so the string is allocated once
    // and does not regrow inside the timed loop.
    for (const QByteArray& bytes : pictures)
        total += (bytes.size() + 2) / 3 * 4 + 100;
    QString html;
    html.reserve(total);
    for (const QByteArray& bytes : pictures) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const QSize size = QImageReader(&buffer).size();
        // The width is fixed at 150 and the height follows the aspect ratio: 2000 x 1500 gives
        // 112.5, which std::round takes to 113.
        const int h = int(std::round(150.0 / (double(size.width()) / size.height())));
        html += QStringLiteral("<img src=\"data:image/png;base64,") + QLatin1String(bytes.toBase64())
            + QStringLiteral("\" width=\"150.0\" height=\"") + QString::number(h)
            + QStringLiteral(".0\" alt=\"Embedded Image\">");
    }
    // The clipboard takes ownership in setMimeData(), so the object is not deleted here.
    auto* data = new QMimeData();
    data->setHtml(html);
    data->setText(QString());
    QGuiApplication::clipboard()->setMimeData(data);
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Stands in for the home and data directories during the run and is removed with its contents
    // when main() returns.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QDir::setCurrent(home.path());

    PluginRegistry registry;
    registry.registrarFor(QStringLiteral("NativeClipboardPlugin"))->registerLayer(std::make_shared<QtNativeClipboard>());
    // Platform is given the address of a local object, so it is reset to null before the registry
    // goes out of scope.
    Platform::setRegistry(&registry);

    std::vector<QByteArray> pictures;
    QList<ExaminationFile> files;
    qint64 bytes = 0;
    for (int i = 0; i < Images; ++i) {
        pictures.push_back(picture(i));
        bytes += pictures.back().size();
        // The cache entry and the ExaminationFile must share this id (7000 to 7019), or the copy
        // would not find the stored picture.
        const GraphQLNumber id(qint64(7000 + i));
        ImageLoaderTestAccess::store(ImageLoader::instance(), id,
                                     XJVContainer(0, QStringLiteral("Bild%1").arg(i), QStringLiteral("jpg"), pictures.back()));
        files << ExaminationFile(id, GraphQLNumber(qint64(1)), QString(), QStringLiteral("Bild%1").arg(i),
                                 QStringLiteral("jpg"), QString(), QString(), QString(), true);
    }
    std::printf("clipboard copy: %d JPEG pictures 2000x1500 (%.1f MiB), loader cache warm, 4 per row, %d rounds\n",
                Images, bytes / 1048576.0, Rounds);

    // One run of each whose time is dropped, so that first-use costs stay out of the rounds.
    boundRun(pictures);
    clientRun(files);
    std::vector<double> client, bound;
    for (int round = 0; round < Rounds; ++round) {
        // Both are measured in each round, so a change in machine load over the run touches both
        // medians alike.
        bound.push_back(boundRun(pictures));
        client.push_back(clientRun(files));
        std::printf("  round %d: client %.1f ms, bound %.1f ms\n", round + 1, client.back() * 1e3, bound.back() * 1e3);
    }
    const double c = median(client), b = median(bound);
    std::printf("client (CopyClipboardManager): %.1f ms\n", c * 1e3);
    std::printf("bound (header + Base64 loop):  %.1f ms\n", b * 1e3);
    // Compares the medians: 30 ms against 20 ms would print 1.50 and just meet the target. The
    // ratio is only printed; the exit code does not depend on it.
    std::printf("ratio client/bound:            %.2f (target <= 1.50)\n", c / b);
    Platform::setRegistry(nullptr);
    return 0;
}
