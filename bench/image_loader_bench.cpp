// Loading 100 distinct images of one examination from the practice-server
// stand-in with a cold cache, against a lower bound measured in the same run:
// the same 100 readFile requests and 100 container-tool runs, 10 at a time,
// without the client (a bare HTTP request and a bare child process each).

#include "backend/ImageLoader.h"
#include "backend/QueryStorage.h"
#include "helpers/Config.h"
#include "helpers/MacosHelper.h"

#include "BenchSupport.h"
#include "helpers/Volumes.h"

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

// Gives each caller a loader of its own, which is how a round gets an empty cache. It uses new
// rather than make_unique so that the constructor is called by this struct itself, where access
// granted to it applies.
struct ImageLoaderTestAccess {
    static std::unique_ptr<ImageLoader> make() { return std::unique_ptr<ImageLoader>(new ImageLoader()); }
};

namespace {

using Bench::await;
using Bench::data;
using Bench::median;
using Bench::spinUntil;

constexpr int Images = 100;
// Applies to the bound runs only. The client gets all 100 loads at once and decides itself how
// many run side by side.
constexpr int Parallel = 10;
constexpr int Rounds = 3;


// Dark noise of 0 to 63 per channel with the seed combined into red by OR. Seed 100 gives red
// values from 100 to 127. Seeds up to 255 fit the red byte; higher bits would fall on the alpha
// byte, which is already full.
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

// Seeds one examination of 100 distinct pictures; returns the file ids.
std::vector<GraphQLNumber> seedExamination(const PracticeServer& server)
{
    // Seeded once in main and used by the bound and the client alike, so both fetch the same files
    // in the same order.
    std::vector<GraphQLNumber> ids;
    for (const Bench::SeededFile& file :
         Bench::seedExamination(server, QStringLiteral("Benchmark"), Images, [](int i) { return picture(i + 1); },
                                [](int i) { return QStringLiteral("Bild_%1").arg(i); }))
        ids.push_back(file.id);
    return ids;
}

// The client: 100 loads at once through a loader with an empty cache.
double clientRun(const std::vector<GraphQLNumber>& ids)
{
    // A new loader for each run. Reusing one would let later rounds answer from its cache.
    auto loader = ImageLoaderTestAccess::make();
    QElapsedTimer timer;
    timer.start();
    std::vector<QFuture<XJVContainer>> loads;
    for (const GraphQLNumber& id : ids)
        loads.push_back(loader->getImageBytesFromFileId(id, CancellationToken()));
    // Runs the event loop until the last load is finished, so reading the results below does not
    // block.
    spinUntil([&] { return std::all_of(loads.begin(), loads.end(), [](const auto& f) { return f.isFinished(); }); });
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A placeholder means that an image was not delivered. Such a run must not count as a time, so
    // the program stops here.
    int placeholders = 0;
    for (auto& f : loads)
        placeholders += f.result().isPlaceholder() ? 1 : 0;
    if (placeholders) {
        std::fprintf(stderr, "%d of %d loads gave the placeholder\n", placeholders, Images);
        std::exit(1);
    }
    // The loader is destroyed on return, so its processor is left to finish first. This wait is
    // not part of the time, which was taken above.
    spinUntil([&] { return !loader->processor().isProcessing(); });
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before the application object and the first use of the configuration, so that both see
    // the temporary home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QDir::setCurrent(home.path());

    if (!Bench::installXjvtool())
        return 1;

    PracticeServer server;
    if (!Bench::startServer(server))
        return 1;
    qputenv(Volumes::environmentVariable, server.dataDir().toUtf8());

    const std::vector<GraphQLNumber> ids = seedExamination(server);
    std::printf("image loader: %d distinct images of one examination (JPEG 320x240 in XJV containers), %d rounds\n",
                Images, Rounds);

    QTemporaryDir scratch;
    Bench::boundRun(ids, server.port(), scratch.path(), Parallel); // warm up the server and the caches of the system
    std::vector<double> client, bound;
    // Bound and client alternate, so a change in the machine's load during the run affects both
    // rather than one.
    for (int round = 0; round < Rounds; ++round) {
        bound.push_back(Bench::boundRun(ids, server.port(), scratch.path(), Parallel));
        client.push_back(clientRun(ids));
        std::printf("  round %d: client %.3f s, bound %.3f s\n", round + 1, client.back(), bound.back());
    }
    // The medians keep one disturbed round from deciding the result.
    const double c = median(client), b = median(bound);
    // Images divided by seconds: a median of 2 s gives 50 images/s.
    std::printf("client (cold cache):        %.1f images/s (%.3f s)\n", Images / c, c);
    std::printf("bound (requests + Xjvtool): %.1f images/s (%.3f s)\n", Images / b, b);
    // Above 1 the client is slower than the bound. The target is printed but not enforced, and the
    // exit code stays 0.
    std::printf("ratio client/bound:         %.2f (target <= 1.50)\n", c / b);
    return 0;
}
