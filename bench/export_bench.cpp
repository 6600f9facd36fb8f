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

// The constructor is called inside this struct, so access granted to the struct is enough.
// std::make_unique would call it from library code instead.
struct ImageLoaderTestAccess {
    static std::unique_ptr<ImageLoader> make() { return std::unique_ptr<ImageLoader>(new ImageLoader()); }
};

namespace {

using Bench::await;
using Bench::data;
using Bench::median;
using Bench::spinUntil;

constexpr int Images = 100;
constexpr int Rounds = 3;
// Plain ASCII, so the Latin-1 bytes handed to libzip are the same as its UTF-8 bytes.
const QString Password = QStringLiteral("Praxis 2024!");

// A photo-like picture: smooth shading with a little noise, as a JPEG.
QByteArray picture(int seed)
{
    QImage image(2000, 1500, QImage::Format_RGB32);
    // A fixed seed gives the same noise in every run, so runs stay comparable.
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.generate() & 0x0f);
            // The masks wrap each channel at 256. With seed 1, x 800, y 600 and noise 5 the pixel
            // is (118, 105, 101); near the bottom edge, 1499 / 6 + 15 = 264 wraps to a green of 8.
            line[x] = qRgb((x / 8 + seed * 13 + n) & 0xff, (y / 6 + n) & 0xff, ((x + y) / 14 + seed) & 0xff);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Stores the pictures on the server and builds the list the export takes. Index i is drawn with
// seed i + 1, so the images differ from each other. Only the id, folder, name and extension are
// filled in; the other fields keep their defaults.
QList<ExaminationFile> seedExamination(const PracticeServer& server)
{
    QList<ExaminationFile> files;
    for (const Bench::SeededFile& seeded :
         Bench::seedExamination(server, QStringLiteral("Benchmark"), Images, [](int i) { return picture(i + 1); },
                                [](int i) { return QStringLiteral("Bild_%1").arg(i, 3, 10, QLatin1Char('0')); })) {
        ExaminationFile file;
        file.id = seeded.id;
        file.folderId = seeded.folderId;
        file.fileName = seeded.name;
        file.extension = QStringLiteral("jpg");
        files << file;
    }
    return files;
}

// Empties the folder left by an earlier round, so that no run meets old output. Callers pass the
// result as an argument, which puts the deletion before the timer of the measured function starts.
QString freshFolder(const QString& root, const QString& name)
{
    const QString path = root + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// Times one export from its start until the outcome is there. An incomplete export ends the
// program, so that no short, failed run can enter a median.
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
    // An archive counts as one written file; otherwise there is one file for each image, 100 in
    // all.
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
        // Decoding is inside the timed part, since the bound stands for the full way from stored
        // bytes to saved file.
        const QImage image = QImage::fromData(bytes[i]);
        QImageWriter writer(folder + QStringLiteral("/%1.").arg(i) + QLatin1String(extension), format);
        // The comparison is with the lower-case Qt name, so a caller passing "JPG" would silently
        // get the default quality. PNG matches neither test and keeps the writer's defaults.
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
    // Given an existing archive, zip would update it instead of writing a new one, and later
    // rounds would measure something else.
    QFile::remove(archive);
    QProcess zip;
    zip.setWorkingDirectory(sources);
    // The process runs inside the sources folder, so the archive needs an absolute path, while the
    // sources are passed as bare names and get no folder part in the archive.
    QStringList arguments{QStringLiteral("-q"), archive};
    arguments << QDir(sources).entryList(QDir::Files, QDir::Name);
    QElapsedTimer timer;
    timer.start();
    zip.start(QStringLiteral("zip"), arguments);
    // Waits without a time limit; the default of 30 seconds could cut off a slow run.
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
        // The last argument, 0, leaves the memory with the caller. libzip reads it only in
        // zip_close, so the byte arrays must stay alive and unchanged until then.
        zip_source_t* s = zip_source_buffer(z, bytes[i].constData(), zip_uint64_t(bytes[i].size()), 0);
        const QByteArray name = QByteArray::number(qint64(i)) + ".jpg";
        const zip_int64_t index = zip_file_add(z, name.constData(), s, ZIP_FL_ENC_UTF_8);
        // Level 0 means libzip's default compression level here, not storing without compression.
        if (index < 0 || zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) < 0
            || zip_file_set_encryption(z, zip_uint64_t(index), ZIP_EM_AES_256, pw.constData()) < 0) {
            std::fprintf(stderr, "libzip: %s\n", zip_strerror(z));
            std::exit(1);
        }
    }
    // Compression, encryption and writing happen in this call; the loop above only registers the
    // entries. It therefore has to stay inside the timed part.
    if (zip_close(z) < 0) {
        std::fprintf(stderr, "libzip: %s\n", zip_strerror(z));
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

// Prints the medians and their ratio without judging the result or changing the exit code. With
// three rounds one outlier has no effect: 2.0, 2.1 and 5.0 give 2.1.
void report(const char* what, const std::vector<double>& client, const std::vector<double>& bound, double target)
{
    const double c = median(client), b = median(bound);
    std::printf("%-22s client %7.3f s  bound %7.3f s  ratio %.2f (target <= %.2f)\n", what, c, b, c / b, target);
}

} // namespace

// Returns 1 if a tool, the server or a stored picture is unavailable. Seeding and loading come
// before all timing, and both sides of each comparison work on the same bytes.
int main(int argc, char** argv)
{
    QTemporaryDir home, out;
    // Set before the application object and the loader exist, so that paths derived from these
    // variables lie in the temporary folder from the start.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QDir::setCurrent(home.path());

    if (!Bench::installXjvtool())
        return 1;
    // Checked up front, so that a missing command shows before the pictures are seeded and the
    // long format rounds have run.
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()) {
        std::fprintf(stderr, "the zip command is missing\n");
        return 1;
    }

    PracticeServer server;
    if (!Bench::startServer(server))
        return 1;
    qputenv(Volumes::environmentVariable, server.dataDir().toUtf8());

    const QList<ExaminationFile> files = seedExamination(server);
    std::printf("export: %d selected images (JPEG 2000x1500 in XJV containers), warm loader cache, %d rounds\n",
                Images, Rounds);

    // Warm the cache: every later export reads the loaded bytes.
    auto loader = ImageLoaderTestAccess::make();
    std::vector<QByteArray> bytes;
    for (const ExaminationFile& f : files) {
        const XJVContainer c = await(loader->getImageBytesFromFileId(f.id, CancellationToken()));
        // A placeholder is not the stored picture; with one in the list the bounds would work on
        // other data than intended.
        if (c.isPlaceholder()) {
            std::fprintf(stderr, "%s gave the placeholder\n", qPrintable(f.fileName));
            return 1;
        }
        bytes.push_back(c.bytes());
    }
    // The files as stored, for the zip command.
    const QString sources = freshFolder(out.path(), QStringLiteral("sources"));
    // The files are named 0.jpg, 1.jpg and so on, the same names that the libzip loop gives its
    // entries.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        QFile f(sources + QStringLiteral("/%1.jpg").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(bytes[i]);
    }

    // The same format in three spellings: name goes into the export request, qt selects the image
    // writer, and extension ends the file name of the plain loop.
    struct Format {
        const char* name;
        const char* qt;
        const char* extension;
    };
    for (const Format& format : {Format{"JPG", "jpeg", "jpg"}, Format{"PNG", "png", "png"}, Format{"TIFF", "tiff", "tiff"}}) {
        std::vector<double> client, bound;
        for (int round = 0; round < Rounds; ++round) {
            // Bound and client take turns within each round, so a slow change in the machine's
            // load touches both sides and not just one.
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
        // The archive is written beside the sources folder, not in it, so it never becomes one of
        // the listed inputs of a later round.
        zipBound.push_back(zipCommand(sources, out.path() + QStringLiteral("/bound.zip")));
        zipClient.push_back(clientRun(*loader, files, freshFolder(out.path(), QStringLiteral("client")),
                                      QStringLiteral("ORIGINAL"), true, std::nullopt));
        aesBound.push_back(libzipAesLoop(bytes, out.path() + QStringLiteral("/bound-aes.zip")));
        // Differs from the run above only in the password, and is therefore compared with the
        // encrypting loop instead of the zip command.
        aesClient.push_back(clientRun(*loader, files, freshFolder(out.path(), QStringLiteral("client")),
                                      QStringLiteral("ORIGINAL"), true, Password));
        std::printf("  ZIP round %d: client %.3f s, zip %.3f s; with password: client %.3f s, libzip %.3f s\n",
                    round + 1, zipClient.back(), zipBound.back(), aesClient.back(), aesBound.back());
    }
    report("ZIP", zipClient, zipBound, 1.3);
    report("ZIP with password", aesClient, aesBound, 1.3);
    return 0;
}
