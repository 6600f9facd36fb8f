// The whole road of a stored image: readFile at the practice-server stand-in,
// the share path mapped below the volumes root, the copy, the container tool,
// Tarvex for DICOM, and the loader's cache.

#include "ImageLoaderTestKit.h"

#include "backend/QueryStorage.h"
#include "helpers/MacosHelper.h"
#include "support/PracticeServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace loaderkit;

namespace {

// SetUpTestSuite creates this server and TearDownTestSuite deletes it and sets the pointer back to
// null, so readFileRequests and upload may be called only while an ImageRoadTest runs.
PracticeServer* g_server = nullptr;

// One browseFile record. The id is built from text, not from a number, because the seed holds an
// id too long for 64 bits.
struct StoredFile {
    GraphQLNumber id;
    QString creationTimestamp;
    QString extension;
};

// Waits for the answer while the event loop runs. A failed operation is recorded as a test failure
// and yields an empty object, so the value() and toObject() chains of the callers run on with
// empty values.
QJsonObject data(const GraphQLOperation& operation)
{
    const GraphQLResult r = await(QueryStorage::instance().send(operation));
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message.toStdString() : std::string());
    return r.data.value_or(QJsonObject());
}

// Walks two levels: one request for the patient's folders, then one more per folder for its files.
// Callers take at(0) of the result, which throws for a patient without files, so they must name a
// patient whose seed has some.
std::vector<StoredFile> filesOfPatient(qint64 patient)
{
    std::vector<StoredFile> out;
    const QJsonArray folders =
        data(QueryStorage::getAllExaminations(GraphQLNumber(patient))).value("browseFolder").toArray();
    for (const QJsonValue& folder : folders) {
        const GraphQLNumber folderId(folder.toObject().value("id").toString());
        const QJsonArray files = data(QueryStorage::getAllExaminationFiles(folderId)).value("browseFile").toArray();
        for (const QJsonValue& f : files) {
            const QJsonObject o = f.toObject();
            out.push_back({GraphQLNumber(o.value("id").toString()), o.value("creationTimestamp").toString(),
                           o.value("extension").toString()});
        }
    }
    return out;
}

// Where the share holds a stored file, as the client maps it.
QString localPathOf(const GraphQLNumber& id)
{
    // This sends a readFile query of its own. A test that counts such requests has to clear the
    // server's list after calling it.
    const QJsonObject file = data(QueryStorage::getImageData(id)).value("readFile").toObject();
    return MacosHelper::toMacosPath(file.value("syslink").toString());
}

// Counts recorded requests, not occurrences: a request whose text holds "readFile(" twice still
// adds one. The count covers what the server has recorded since its list was last cleared.
int readFileRequests()
{
    int n = 0;
    for (const QJsonValue& r : g_server->requests())
        n += QJsonDocument(r.toObject()).toJson().contains("readFile(") ? 1 : 0;
    return n;
}

// Stores a file through the stand-in's upload path; returns its id.
GraphQLNumber upload(const QString& name, const QString& extension, const QByteArray& bytes)
{
    const QJsonObject folder = data(QueryStorage::addExamination(QStringLiteral("Aufnahmen"), GraphQLNumber(qint64(1003)),
                                                                 QStringLiteral("2025-03-03T09:05:07")))
                                   .value("addFolder")
                                   .toObject();
    // The bytes must lie in the transfer folder under name.extension before addFile is sent, since
    // that operation carries only the name and the extension.
    writeFile(g_server->transferDir() + "/" + name + "." + extension, bytes);
    const QJsonObject file =
        data(QueryStorage::addFile(GraphQLNumber(folder.value("id").toString()), name, extension,
                                   GraphQLNumber(qint64(2)), QString(), QStringLiteral("2025-03-03T09:05:07")))
            .value("addFile")
            .toObject();
    return GraphQLNumber(file.value("id").toString());
}

} // namespace

// One server is shared by the whole suite because the client is pointed at it again before each
// test; the loader, the working directory and the log come fresh from LoaderTest.
class ImageRoadTest : public LoaderTest {
public:
    static void SetUpTestSuite()
    {
        g_server = new PracticeServer();
        // A failed start is only recorded here. The isRunning check in SetUp then stops each test
        // before its body runs.
        if (!g_server->start()) {
            ADD_FAILURE() << g_server->error().toStdString();
        }
    }
    static void TearDownTestSuite()
    {
        delete g_server;
        g_server = nullptr;
    }

    void SetUp() override
    {
        LoaderTest::SetUp();
        ASSERT_TRUE(g_server && g_server->isRunning());
        ASSERT_TRUE(haveXjvtool()) << "the stand-in stores XJV containers only with the built container tool";
        // The share paths are mapped below this folder, so it has to be set before the first load
        // and before localPathOf is used.
        qputenv("PELVANE_VOLUMES_ROOT", g_server->dataDir().toUtf8());
        // Tests leave delays, errors and raw answers behind in the server through control();
        // resetting here and in TearDown keeps them out of the next test.
        g_server->reset();
        g_server->configureClient();
        QueryStorage::instance().setDefaultTimeout(GraphQLClient::DefaultTimeoutMs);
        QueryStorage::instance().reestablishConnection();
        installXjvtool();
    }
    void TearDown() override
    {
        // The base TearDown still lets queued loads run to their end, so the volumes root is unset
        // only after it.
        g_server->reset();
        LoaderTest::TearDown();
        qunsetenv("PELVANE_VOLUMES_ROOT");
    }

    XJVContainer byId(const GraphQLNumber& id, CancellationToken token = {})
    {
        return await(loader->getImageBytesFromFileId(id, token));
    }
};

TEST_F(ImageRoadTest, SeededImagesComeThroughTheWholeRoad)
{
    const std::vector<StoredFile> files = filesOfPatient(1001);
    // Four distinct ids are needed here, because the cache is later expected to hold exactly four
    // entries.
    ASSERT_EQ(files.size(), 4u);
    bool longId = false;
    std::vector<QByteArray> first;
    for (const StoredFile& f : files) {
        SCOPED_TRACE(f.id.text().toStdString());
        // The largest unsigned 64-bit number, 18446744073709551615, has 20 digits, so an id of 21
        // or more characters cannot have passed through a 64-bit integer unharmed.
        longId |= f.id.text().size() > 20;
        ASSERT_TRUE(localPathOf(f.id).endsWith(".xjv")) << "stored as a container";
        const XJVContainer c = byId(f.id);
        EXPECT_FALSE(c.isPlaceholder());
        // A container loaded by id is named after the id, whereas one loaded from a path takes the
        // base name of the file.
        EXPECT_EQ(c.name(), f.id.text());
        EXPECT_EQ(c.extension(), f.extension);
        EXPECT_FALSE(c.hasPreview());
        EXPECT_EQ(c.timestamp(), ImageLoader::offsetDateTimeToMillis(f.creationTimestamp));
        QImage image;
        EXPECT_TRUE(image.loadFromData(c.bytes()));
        EXPECT_TRUE(log.has(LogLevel::Info, QStringLiteral("XJV TIMESTAMP: ") + c.name() + " - "
                                                + QString::number(c.timestamp())));
        first.push_back(c.bytes());
    }
    EXPECT_TRUE(longId) << "the seed holds a file id longer than 64 bits";
    EXPECT_EQ(loader->cacheSize(), 4);
    EXPECT_EQ(filesBelow(workFolder()), QStringList());

    // A second round is answered from the cache: no request reaches the server.
    g_server->clearRequests();
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(byId(files[i].id).bytes(), first[i]);
    EXPECT_EQ(readFileRequests(), 0);
}

TEST_F(ImageRoadTest, FileMissingOnTheShareStaysAPlaceholderUntilTheCacheIsEmptied)
{
    const StoredFile f = filesOfPatient(1002).at(0);
    const QString stored = localPathOf(f.id);
    const QString aside = stored + ".aside";
    // Only the file on the share goes away. The server still answers readFile with the same path,
    // so the load gets as far as the existence check.
    ASSERT_TRUE(QFile::rename(stored, aside));

    const XJVContainer missing = byId(f.id);
    expectPlaceholder(missing, f.id.text(), ImageLoader::offsetDateTimeToMillis(f.creationTimestamp));
    EXPECT_TRUE(log.has(LogLevel::Shout, QStringLiteral("File does not exist by syslink: File: '") + stored + "'"));
    EXPECT_TRUE(loader->isCached(f.id));

    ASSERT_TRUE(QFile::rename(aside, stored));
    EXPECT_TRUE(byId(f.id).isPlaceholder()) << "the cached placeholder holds";

    // The cached placeholder plus cacheLimit further entries make one more than the limit, which
    // is what clearing needs before it empties the cache. The ids from 900000 up must not meet the
    // real id, or an entry would be replaced and the count would stay at the limit.
    for (int i = 0; i < ImageLoader::cacheLimit; ++i)
        ImageLoaderTestAccess::store(*loader, GraphQLNumber(900000 + i), XJVContainer());
    settle(loader->clearCacheIfNeccessairy());
    EXPECT_FALSE(byId(f.id).isPlaceholder());
}

// A failed query ends the future with ReadFileFailed and leaves the cache empty. This differs from
// a file missing on the share, which gives a cached placeholder.
TEST_F(ImageRoadTest, FailedReadFileFailsTheLoadAndCachesNothing)
{
    const GraphQLNumber id = filesOfPatient(1002).at(0).id;
    struct Case {
        const char* what;
        QJsonObject control;
        GraphQLNumber id;
        GraphQLError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"server error", QJsonObject{{"errors", QJsonObject{{"readFile", "Datei gesperrt"}}}}, id,
         GraphQLError::Kind::GraphQL},
        {"unknown id", QJsonObject{}, GraphQLNumber(qint64(424242)), GraphQLError::Kind::GraphQL},
        {"no readFile record", QJsonObject{{"raw", QJsonObject{{"body", R"({"data":{"readFile":null}})"}}}}, id,
         GraphQLError::Kind::NoData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_server->reset();
        g_server->control(c.control);
        // settle only pumps events and does not throw; the stored exception comes out at
        // waitForFinished, inside the try block.
        QFuture<XJVContainer> future = settle(loader->getImageBytesFromFileId(c.id, {}));
        try {
            future.waitForFinished();
            ADD_FAILURE() << "the load did not fail";
        } catch (const ImageLoader::ReadFileFailed& e) {
            EXPECT_EQ(e.error().kind, c.kind);
        }
        EXPECT_EQ(loader->cacheSize(), 0);
    }
}

TEST_F(ImageRoadTest, ExtensionFromTheServerMustBeAPlainWord)
{
    const StoredFile f = filesOfPatient(1005).at(0);
    // The true record is fetched before the raw answer is set. Only its extension is then changed,
    // so a refusal can come from nothing else.
    const QJsonObject real = data(QueryStorage::getImageData(f.id)).value("readFile").toObject();
    // Without a handler the scripted runner passes each start on and only records it, which is
    // enough to show at the end that the container tool was not started.
    auto runner = scriptedRunner();
    // The last value matters because a pattern that ends in a plain "$" would also match before a
    // trailing line break.
    for (const char* extension : {"../../escaped", "png/..", "", "png\n"}) {
        SCOPED_TRACE(extension);
        QJsonObject record = real;
        record["extension"] = QString::fromUtf8(extension);
        const QJsonObject body{{"data", QJsonObject{{"readFile", record}}}};
        g_server->control(QJsonObject{{"raw", QJsonObject{{"body", QString::fromUtf8(QJsonDocument(body).toJson())}}}});
        const XJVContainer c = byId(f.id);
        expectPlaceholder(c, f.id.text(), ImageLoader::offsetDateTimeToMillis(f.creationTimestamp));
        EXPECT_TRUE(log.hasStart(LogLevel::Shout, QStringLiteral("Refusing the extension '")));
        loader = ImageLoaderTestAccess::make(); // a placeholder is cached: start afresh
    }
    EXPECT_EQ(runner->countOf("/Xjvtool"), 0);
}

TEST_F(ImageRoadTest, CancelWhileReadFileIsUnderWay)
{
    const StoredFile f = filesOfPatient(1003).at(0);
    // The delay keeps the answer away long enough for the cancel to arrive while the request is
    // still open.
    g_server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 300}}}});
    auto runner = scriptedRunner();
    CancellationToken token;
    QFuture<XJVContainer> future = loader->getImageBytesFromFileId(f.id, token);
    token.cancel();
    const XJVContainer c = await(future);
    EXPECT_TRUE(c.isCancelled());
    // The placeholder carries the stored file's creation time, so the server's answer was still
    // used after the cancel. A load cancelled before it starts gets the current time instead.
    expectPlaceholder(c, QStringLiteral("cancelled"), ImageLoader::offsetDateTimeToMillis(f.creationTimestamp));
    EXPECT_FALSE(loader->isCached(f.id));
    EXPECT_EQ(runner->starts.size(), 0u);

    // A later caller that still wants it gets the real image.
    g_server->reset();
    EXPECT_FALSE(byId(f.id).isPlaceholder());
    EXPECT_TRUE(loader->isCached(f.id));
}

TEST_F(ImageRoadTest, WithoutTheContainerToolTheImageIsAPlaceholder)
{
    // SetUp has installed the tool, so it is taken away again; the key file stays.
    QFile::remove(work.filePath("assets/utilities/xjvtool/Xjvtool"));
    const StoredFile f = filesOfPatient(1008).at(0);
    expectPlaceholder(byId(f.id), f.id.text(), ImageLoader::offsetDateTimeToMillis(f.creationTimestamp));
    EXPECT_TRUE(log.hasStart(LogLevel::Shout, QStringLiteral("Cannot decrypt file ")));
    EXPECT_TRUE(loader->isCached(f.id));
    EXPECT_EQ(filesBelow(workFolder()), QStringList());
}

TEST_F(ImageRoadTest, DicomStoredOnTheServerComesWithItsPreview)
{
    if (!haveTarvex() || QStandardPaths::findExecutable("img2dcm").isEmpty())
        GTEST_SKIP() << "Tarvex.jar or img2dcm missing";
    installTarvex();
    QTemporaryDir dir;
    // The size of 80 by 60 returns in the preview check below, which ties the preview to this very
    // picture.
    QImage picture(80, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(dir.filePath("p.jpg"), "JPEG");
    QProcess img2dcm;
    img2dcm.start("img2dcm", {dir.filePath("p.jpg"), dir.filePath("p.dcm")});
    ASSERT_TRUE(img2dcm.waitForFinished(30000));
    const QByteArray dicom = readFile(dir.filePath("p.dcm"));
    ASSERT_FALSE(dicom.isEmpty());

    const GraphQLNumber id = upload("Aufnahme", "dcm", dicom);
    ASSERT_TRUE(id.isValid());
    // The upload was packed into a container, so this load needs decryption first and the Tarvex
    // preview after it.
    ASSERT_TRUE(localPathOf(id).endsWith(".xjv"));
    const XJVContainer c = byId(id);
    EXPECT_FALSE(c.isPlaceholder());
    EXPECT_EQ(c.extension(), QStringLiteral("dcm"));
    EXPECT_EQ(c.bytes(), dicom);
    ASSERT_TRUE(c.hasPreview());
    QImage preview;
    ASSERT_TRUE(preview.loadFromData(*c.preview()));
    EXPECT_EQ(preview.size(), QSize(80, 60));
    EXPECT_EQ(filesBelow(workFolder()), QStringList()) << "the decrypted DICOM copy is gone";
}
