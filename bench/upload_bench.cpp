// 100 JPEGs of about 1 MB uploaded through UploadManager to the practice-server
// stand-in on a temporary share, from the start of the run to the last
// record's result, against the same run's lower bound: `cp` of the same files
// into TRANSFER plus the same addFolder and 100 addFile requests, 10 at a
// time, from a bare keep-alive HTTP loop. Goal: at most 1.3 times the bound.
#include "BenchSupport.h"

#include "backend/CategoryStorage.h"
#include "backend/GraphQLClient.h"
#include "backend/QueryStorage.h"
#include "backend/export/ImportItem.h"
#include "backend/export/UploadManager.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Volumes.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The addFile loop sends whole batches, so Files has to stay a multiple of Batch. With 105 files
// the last batch would still run from 100 to 109, beyond the pictures that exist.
constexpr int Files = 100;
constexpr int Batch = 10;
// An odd count gives the median a true middle element: three sorted times have it at index 3 / 2 =
// 1.
constexpr int Rounds = 3;

// Random pixels hardly compress, which is how 1.1 megapixels at quality 90 stay near 1 MB. The
// generator is seeded from `seed` alone, so a given index yields the same picture on each run.
QByteArray noiseJpeg(int seed)
{
    QImage img(1100, 1000, QImage::Format_RGB32);
    QRandomGenerator gen(quint32(seed) + 1);
    for (int y = 0; y < img.height(); ++y) {
        // QRgb matches the 32-bit pixels of Format_RGB32, so a row can be filled as an array of
        // whole pixels.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = gen.generate() | 0xFF000000u;
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 90);
    return out;
}

// Builds the request by hand so that the bound carries no client code beyond the encoded body.
// Content-Length counts the bytes of `body`, which is already encoded, and keep-alive leaves the
// socket open for the next batch.
QByteArray rawRequest(int port, const QByteArray& body)
{
    return "POST /internal/graphql HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
           + "\r\nContent-Type: application/json; charset=utf-8\r\nAccept: */*\r\nx-api-key: "
           + Config::instance().apiKey.toUtf8() + "\r\nConnection: keep-alive\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Reads one HTTP reply; its body, or none.
std::optional<QByteArray> readReply(QTcpSocket& socket)
{
    // The reply may arrive in pieces, so it is gathered here until header and body are complete.
    // The buffer is local and anything after the body is dropped with it, which means a socket may
    // have only one unanswered request at a time.
    QByteArray buffer;
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    // The deadline is checked between waits of up to one second, so giving up can take slightly
    // longer than 10 s.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Bytes already received are looked for first, because waitForReadyRead waits for new data
        // and would not report those.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(1000))
            continue;
        buffer += socket.readAll();
        if (headerEnd < 0) {
            headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                continue;
            // Header names may come in either case. Only this copy is lowered, so the body keeps
            // its spelling.
            const QByteArray head = buffer.left(headerEnd).toLower();
            const qsizetype at = head.indexOf("content-length:");
            if (at < 0)
                return std::nullopt;
            // Skips the 15 characters of "content-length:" and reads up to the line's end, so
            // "content-length: 42" gives 42. When it is the last header, no line break follows in
            // `head`, and the negative length makes mid() take the rest.
            length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With the header ending at 120 and a length of 30,
        // the reply is complete at 154 bytes. The status is judged only then.
        if (buffer.size() >= headerEnd + 4 + length) {
            if (!buffer.startsWith("HTTP/1.1 200"))
                return std::nullopt;
            return buffer.mid(headerEnd + 4, length);
        }
    }
    return std::nullopt;
}

// A GraphQL answer can have status 200 and still report a failed operation in "errors", so having
// a body is not enough.
bool ok(const std::optional<QByteArray>& body)
{
    return body && !QJsonDocument::fromJson(*body).object().contains(QStringLiteral("errors"));
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir sources;
    QTemporaryDir gdt;
    PracticeServer::Options options;
    options.useXjvtool = false;
    PracticeServer server(options);
    if (!Bench::startServer(server))
        return 1;
    const int port = server.port();

    qputenv(Volumes::environmentVariable, server.dataDir().toUtf8());
    const QString transfer = UploadManager::transferFolder();
    Config& config = Config::instance();
    config.gdt_exportfolder = gdt.path();
    config.gdt_exportimages = false; // the bound has no GDT step; the run is timed to its last record
    QueryStorage::instance().reestablishConnection();
    // Both sides register their files under this category: the bound through its id, the client
    // through each record.
    const Category category(GraphQLNumber(1), QStringLiteral("Foto"));
    CategoryStorage::instance().setCategories({category});
    AnimatedDialog::setInstantTransitions(true);
    UploadManager::Timing timing;
    // The bound has no start delay, so the client's is set to zero as well.
    timing.startDelayMs = 0;
    UploadManager::setTiming(timing);

    // Made once, before any clock starts, and used by both sides, so encoding is in neither time
    // and both move the same bytes.
    std::vector<QByteArray> pictures;
    qint64 total = 0;
    for (int i = 0; i < Files; ++i) {
        pictures.push_back(noiseJpeg(i));
        total += pictures.back().size();
    }

    QWidget context;
    context.resize(1420, 720);
    context.show();

    const Patient patient(1007, QStringLiteral("Lukas"), QStringLiteral("Fuchs"), QStringLiteral("2011-06-05"));

    // The lower bound: cp, addFolder and the addFile requests over 10 keep-alive connections.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // Connected before the first round and kept for all of them, so the bound does not include
    // setting up connections.
    for (int i = 0; i < Batch; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!sockets.back()->waitForConnected(3000))
            return std::fprintf(stderr, "cannot connect\n"), 1;
    }
    // One round of the bound in milliseconds, or -1 when a step fails. The round number goes into
    // folder, file and examination names, and the prefix L keeps the files apart from the client's
    // C names: round 1 starts with r1/L1_0.jpg.
    auto bound = [&](int round) -> double {
        QDir().mkpath(sources.filePath(QStringLiteral("r%1").arg(round)));
        for (int i = 0; i < Files; ++i) {
            QFile f(sources.filePath(QStringLiteral("r%1/L%1_%2.jpg").arg(round).arg(i)));
            // A short write counts as a failure too, since cp would otherwise copy less than the
            // client uploads. The file is closed at the end of each pass, before cp reads it.
            if (!f.open(QIODevice::WriteOnly) || f.write(pictures[i]) != pictures[i].size())
                return -1;
        }
        QElapsedTimer clock;
        // Writing the source files stays outside the time; cp is the first step that counts.
        clock.start();
        // One cp of every file, named as the server expects it, into TRANSFER.
        QStringList args{QStringLiteral("-t"), transfer, QStringLiteral("--")};
        for (int i = 0; i < Files; ++i)
            args << sources.filePath(QStringLiteral("r%1/L%1_%2.jpg").arg(round).arg(i));
        // Blocks until cp has ended. A cp that cannot be started also gives a nonzero result.
        if (QProcess::execute(QStringLiteral("cp"), args) != 0)
            return -1;
        // The examination is made over one connection and its reply read before any addFile,
        // because those requests need the new folder's id.
        QTcpSocket& first = *sockets[0];
        first.write(rawRequest(port, *GraphQLClient::encodeBody(QueryStorage::addExamination(
                                         QStringLiteral("Bound %1").arg(round), GraphQLNumber(patient.id),
                                         QStringLiteral("21.12.2026 09:30")))));
        const auto folder = readReply(first);
        if (!ok(folder))
            return -1;
        const QString id = QJsonDocument::fromJson(*folder)
                               .object()[QStringLiteral("data")][QStringLiteral("addFolder")][QStringLiteral("id")]
                               .toString();
        // Each connection carries one request per batch, and all ten replies are read before the
        // next batch starts. In round 1, start 20 and j 3 put file L1_23 on socket 3.
        for (int start = 0; start < Files; start += Batch) {
            for (int j = 0; j < Batch; ++j)
                sockets[j]->write(rawRequest(
                    port, *GraphQLClient::encodeBody(QueryStorage::addFile(
                              GraphQLNumber(id), QStringLiteral("L%1_%2").arg(round).arg(start + j),
                              QStringLiteral("jpg"), category.id, QString(), QStringLiteral("1766300000000")))));
            for (int j = 0; j < Batch; ++j)
                if (!ok(readReply(*sockets[j])))
                    return -1;
        }
        return clock.nsecsElapsed() / 1e6;
    };

    // One round through UploadManager: milliseconds up to the last record's result, or -1 when not
    // every file was uploaded. The records are built before the clock starts, as the bound's
    // source files are.
    auto client = [&](int round) -> double {
        QList<ImportItem> records;
        for (int i = 0; i < Files; ++i)
            records.append(ImportItem({{QStringLiteral("timestamp"), QStringLiteral("1766300000000")},
                                       {QStringLiteral("name"), QStringLiteral("C%1_%2").arg(round).arg(i)},
                                       {QStringLiteral("size"), int(pictures[i].size())},
                                       {QStringLiteral("extension"), QStringLiteral("jpg")},
                                       {QStringLiteral("category"), QVariant::fromValue(category)},
                                       {QStringLiteral("bytes"), pictures[i]}}));
        auto message = std::make_shared<UploadMessage>();
        bool lastResult = false;
        // The GDT step begins right after the last record's result.
        QObject::connect(message.get(), &UploadMessage::textChanged, [&](const QString& text) {
            // The match is on the exact text, and the wait below ends only through it, so a
            // changed wording in UploadManager has to be changed here too.
            if (text == QLatin1String("GDT wird exportiert..."))
                lastResult = true;
        });
        QList<UploadResult> results;
        bool done = false;
        UploadOptions options;
        options.name = QStringLiteral("Client %1").arg(round);
        UploadManager upload(records, QStringLiteral("21.12.2026 09:30"), message, patient, options);
        QElapsedTimer clock;
        clock.start();
        UploadDialogOptions dialog;
        // The dialog stays open when the upload is done; the loop at the end closes it after the
        // time has been taken.
        dialog.closeWhenDone = false;
        dialog.whenDone = [&](const QList<UploadResult>& r) {
            results = r;
            done = true;
        };
        upload.uploadDialog(&context, dialog);
        // WaitForMoreEvents sleeps until something happens, so the wait does not compete with the
        // upload for processor time.
        while (!lastResult)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double ms = clock.nsecsElapsed() / 1e6;
        // The upload is run to its end although the time is already taken: `results` is filled
        // only then, and the callbacks refer to locals of this lambda.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (UploadResult::uploadedIndexes(results).size() != Files)
            return -1;
        // Removes the dialogs from the top down until none is left, so the next round starts
        // without an old one over the window.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        return ms;
    };

    // One warm-up round each, then alternating rounds.
    if (bound(0) < 0 || client(0) < 0)
        return std::fprintf(stderr, "warm-up failed\n"), 1;
    // Round 0 is not kept; only rounds 1 to 3 go into the medians.
    std::vector<double> bounds, clients;
    for (int r = 1; r <= Rounds; ++r) {
        const double b = bound(r);
        const double c = client(r);
        if (b < 0 || c < 0)
            return std::fprintf(stderr, "round %d failed\n", r), 1;
        bounds.push_back(b);
        clients.push_back(c);
    }
    std::sort(bounds.begin(), bounds.end());
    std::sort(clients.begin(), clients.end());
    const double b = bounds[bounds.size() / 2];
    const double c = clients[clients.size() / 2];
    std::printf("upload of %d JPEGs, %.2f MB each on average (median of %d rounds)\n", Files,
                total / double(Files) / 1e6, Rounds);
    std::printf("  lower bound (cp + addFolder + addFile x %d, %d at a time): %8.1f ms\n", Files, Batch, b);
    std::printf("  through UploadManager, start to last result            : %8.1f ms\n", c);
    // The verdict uses the unrounded ratio, so 1.304 is printed as 1.30 and still counts as MISS.
    std::printf("  ratio %.2f (goal: at most 1.30) %s\n", c / b, c / b <= 1.3 ? "PASS" : "MISS");

    for (auto& s : sockets)
        s->disconnectFromHost();
    return 0;
}
