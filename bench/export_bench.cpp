// Exporting 100 selected images of 2000 x 1500 from the practice-server
// stand-in with a warm loader cache, against lower bounds measured in the
// same run on the same bytes:
// - to JPEG, PNG and TIFF (the run's waits of 5 ms before and 10 ms after
//   each file counted) against a plain QImage decode-and-save loop;
// - as a ZIP archive against the `zip` command on the same files;
// - as a ZIP archive with a password against a bare libzip AES-256 loop.

#include "backend/ImageLoader.h"
#include "backend/QueryStorage.h"
#include "backend/export/ExportRun.h"
#include "helpers/Config.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

struct ImageLoaderTestAccess {
    static std::unique_ptr<ImageLoader> make() { return std::unique_ptr<ImageLoader>(new ImageLoader()); }
};

namespace {

constexpr int Images = 100;
constexpr int Rounds = 3;
const QString Bin = QStringLiteral(PELVANE_BIN_DIR);
const QString Password = QStringLiteral("Praxis 2024!");

bool spinUntil(const std::function<bool()>& done, int ms = 600000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

template <typename T>
T await(QFuture<T> future)
{
    spinUntil([&] { return future.isFinished(); });
    return future.result();
}

QJsonObject data(const GraphQLOperation& op)
{
    const GraphQLResult r = await(QueryStorage::instance().send(op));
    if (!r.ok()) {
        std::fprintf(stderr, "request %s failed: %s\n", qPrintable(op.name), qPrintable(r.error->message));
        std::exit(1);
    }
    return *r.data;
}

// A photo-like picture: smooth shading with a little noise, as a JPEG.
QByteArray picture(int seed)
{
    QImage image(2000, 1500, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.generate() & 0x0f);
            line[x] = qRgb((x / 8 + seed * 13 + n) & 0xff, (y / 6 + n) & 0xff, ((x + y) / 14 + seed) & 0xff);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

struct Server {
    QProcess process;
    int port = 0;
    QString dataDir;

    bool start(const QString& folder)
    {
        dataDir = folder;
        const QString source = QStringLiteral(PELVANE_SOURCE_DIR) + QStringLiteral("/standins/practice-server");
        if (!QFileInfo::exists(source + QStringLiteral("/node_modules/graphql-http/package.json"))) {
            std::fprintf(stderr, "run `npm ci` in standins/practice-server first\n");
            return false;
        }
        process.start(QStringLiteral("node"), {source + QStringLiteral("/server.js"), QStringLiteral("--data"), folder,
                                               QStringLiteral("--port"), QStringLiteral("0"),
                                               QStringLiteral("--admin-port"), QStringLiteral("0"),
                                               QStringLiteral("--xjvtool"), Bin + QStringLiteral("/Xjvtool")});
        QByteArray out;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            const qsizetype at = out.indexOf("PRACTICE_SERVER_READY ");
            const qsizetype end = at >= 0 ? out.indexOf('\n', at) : -1;
            if (end > 0) {
                port = QJsonDocument::fromJson(out.mid(at + 22, end - at - 22)).object().value("port").toInt();
                return port > 0;
            }
        }
        std::fprintf(stderr, "stand-in did not start: %s\n", out.constData());
        return false;
    }
    ~Server()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
};

QList<ExaminationFile> seedExamination(const Server& server)
{
    const QJsonObject folder = data(QueryStorage::addExamination(QStringLiteral("Benchmark"), GraphQLNumber(qint64(1001)),
                                                                 QStringLiteral("2025-01-01T08:00:00")))
                                   .value("addFolder")
                                   .toObject();
    const GraphQLNumber folderId(folder.value("id").toString());
    QList<ExaminationFile> files;
    for (int i = 0; i < Images; ++i) {
        const QString name = QStringLiteral("Bild_%1").arg(i, 3, 10, QLatin1Char('0'));
        QFile f(server.dataDir + QStringLiteral("/Pelvane3/TRANSFER/") + name + QStringLiteral(".jpg"));
        f.open(QIODevice::WriteOnly);
        f.write(picture(i + 1));
        f.close();
        const QJsonObject added = data(QueryStorage::addFile(folderId, name, QStringLiteral("jpg"), GraphQLNumber(1),
                                                             QString(), QStringLiteral("2025-01-01T08:00:00")))
                                      .value("addFile")
                                      .toObject();
        ExaminationFile file;
        file.id = GraphQLNumber(added.value("id").toString());
        file.folderId = folderId;
        file.fileName = name;
        file.extension = QStringLiteral("jpg");
        files << file;
    }
    return files;
}

QString freshFolder(const QString& root, const QString& name)
{
    const QString path = root + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

double clientRun(ImageLoader& loader, const QList<ExaminationFile>& files, const QString& folder,
                 const QString& format, bool zip, const std::optional<QString>& password)
{
    ExportRequest request;
    request.files = files;
    request.folder = folder;
    request.format = format;
    request.zip = zip;
    request.password = password;
    QElapsedTimer timer;
    timer.start();
    const ExportOutcome outcome = await(ExportRun::start(request, {.loader = &loader, .beforeEachFileMs = 5}));
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qsizetype expected = zip ? 1 : Images;
    if (!outcome.complete() || outcome.written.size() != expected) {
        std::fprintf(stderr, "the export to %s failed: %s\n", qPrintable(format),
                     qPrintable(outcome.error.value_or(QStringLiteral("files missing"))));
        std::exit(1);
    }
    return seconds;
}

// Decode each file and save it in the format with Qt's own writers.
double qtLoop(const std::vector<QByteArray>& bytes, const QString& folder, const char* format, const char* extension)
{
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const QImage image = QImage::fromData(bytes[i]);
        QImageWriter writer(folder + QStringLiteral("/%1.").arg(i) + QLatin1String(extension), format);
        if (qstrcmp(format, "jpeg") == 0)
            writer.setQuality(100);
        if (qstrcmp(format, "tiff") == 0)
            writer.setCompression(0);
        if (image.isNull() || !writer.write(image)) {
            std::fprintf(stderr, "plain loop: cannot write %s\n", format);
            std::exit(1);
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

double zipCommand(const QString& sources, const QString& archive)
{
    QFile::remove(archive);
    QProcess zip;
    zip.setWorkingDirectory(sources);
    QStringList arguments{QStringLiteral("-q"), archive};
    arguments << QDir(sources).entryList(QDir::Files, QDir::Name);
    QElapsedTimer timer;
    timer.start();
    zip.start(QStringLiteral("zip"), arguments);
    zip.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (zip.exitCode() != 0) {
        std::fprintf(stderr, "zip failed: %s\n", zip.readAllStandardError().constData());
        std::exit(1);
    }
    return seconds;
}

// The same entries, deflated and AES-256 encrypted by libzip alone.
double libzipAesLoop(const std::vector<QByteArray>& bytes, const QString& archive)
{
    QFile::remove(archive);
    const QByteArray pw = Password.toLatin1();
    QElapsedTimer timer;
    timer.start();
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) {
        std::fprintf(stderr, "libzip: cannot open %s\n", qPrintable(archive));
        std::exit(1);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        zip_source_t* s = zip_source_buffer(z, bytes[i].constData(), zip_uint64_t(bytes[i].size()), 0);
        const QByteArray name = QByteArray::number(qint64(i)) + ".jpg";
        const zip_int64_t index = zip_file_add(z, name.constData(), s, ZIP_FL_ENC_UTF_8);
        if (index < 0 || zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) < 0
            || zip_file_set_encryption(z, zip_uint64_t(index), ZIP_EM_AES_256, pw.constData()) < 0) {
            std::fprintf(stderr, "libzip: %s\n", zip_strerror(z));
            std::exit(1);
        }
    }
    if (zip_close(z) < 0) {
        std::fprintf(stderr, "libzip: %s\n", zip_strerror(z));
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, const std::vector<double>& client, const std::vector<double>& bound, double target)
{
    const double c = median(client), b = median(bound);
    std::printf("%-22s client %7.3f s  bound %7.3f s  ratio %.2f (target <= %.2f)\n", what, c, b, c / b, target);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home, data, out;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("PELVANE_VOLUMES_ROOT", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    QDir::setCurrent(home.path());

    QDir().mkpath(QStringLiteral("assets/utilities/xjvtool"));
    if (!QFile::copy(Bin + QStringLiteral("/Xjvtool"), QStringLiteral("assets/utilities/xjvtool/Xjvtool"))
        || !QFile::copy(Bin + QStringLiteral("/xjvtool.key"), QStringLiteral("assets/utilities/xjvtool/xjvtool.key"))) {
        std::fprintf(stderr, "build Xjvtool first\n");
        return 1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()) {
        std::fprintf(stderr, "the zip command is missing\n");
        return 1;
    }

    Server server;
    if (!server.start(data.path()))
        return 1;
    Config& config = Config::instance();
    config.server_ip = QStringLiteral("127.0.0.1");
    config.server_port = QString::number(server.port);
    QueryStorage::instance().reestablishConnection();

    const QList<ExaminationFile> files = seedExamination(server);
    std::printf("export: %d selected images (JPEG 2000x1500 in XJV containers), warm loader cache, %d rounds\n",
                Images, Rounds);

    // Warm the cache: every later export reads the loaded bytes.
    auto loader = ImageLoaderTestAccess::make();
    std::vector<QByteArray> bytes;
    for (const ExaminationFile& f : files) {
        const XJVContainer c = await(loader->getImageBytesFromFileId(f.id, CancellationToken()));
        if (c.isPlaceholder()) {
            std::fprintf(stderr, "%s gave the placeholder\n", qPrintable(f.fileName));
            return 1;
        }
        bytes.push_back(c.bytes());
    }
    // The files as stored, for the zip command.
    const QString sources = freshFolder(out.path(), QStringLiteral("sources"));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        QFile f(sources + QStringLiteral("/%1.jpg").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(bytes[i]);
    }

    struct Format {
        const char* name;
        const char* qt;
        const char* extension;
    };
    for (const Format& format : {Format{"JPG", "jpeg", "jpg"}, Format{"PNG", "png", "png"}, Format{"TIFF", "tiff", "tiff"}}) {
        std::vector<double> client, bound;
        for (int round = 0; round < Rounds; ++round) {
            bound.push_back(qtLoop(bytes, freshFolder(out.path(), QStringLiteral("bound")), format.qt, format.extension));
            client.push_back(clientRun(*loader, files, freshFolder(out.path(), QStringLiteral("client")),
                                       QString::fromLatin1(format.name), false, std::nullopt));
            std::printf("  %s round %d: client %.3f s, bound %.3f s\n", format.name, round + 1, client.back(),
                        bound.back());
        }
        report((std::string("to ") + format.name).c_str(), client, bound, 1.5);
    }

    std::vector<double> zipClient, zipBound, aesClient, aesBound;
    for (int round = 0; round < Rounds; ++round) {
        zipBound.push_back(zipCommand(sources, out.path() + QStringLiteral("/bound.zip")));
        zipClient.push_back(clientRun(*loader, files, freshFolder(out.path(), QStringLiteral("client")),
                                      QStringLiteral("ORIGINAL"), true, std::nullopt));
        aesBound.push_back(libzipAesLoop(bytes, out.path() + QStringLiteral("/bound-aes.zip")));
        aesClient.push_back(clientRun(*loader, files, freshFolder(out.path(), QStringLiteral("client")),
                                      QStringLiteral("ORIGINAL"), true, Password));
        std::printf("  ZIP round %d: client %.3f s, zip %.3f s; with password: client %.3f s, libzip %.3f s\n",
                    round + 1, zipClient.back(), zipBound.back(), aesClient.back(), aesBound.back());
    }
    report("ZIP", zipClient, zipBound, 1.3);
    report("ZIP with password", aesClient, aesBound, 1.3);
    return 0;
}
