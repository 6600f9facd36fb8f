// Every builder of QueryStorage against the practice-server stand-in: the
// operation parses and validates against the server's schema, its variables
// arrive unchanged, and the reply reads into the records.
#include "backend/Category.h"
#include "backend/ExaminationFile.h"
#include "backend/ExaminationFolder.h"
#include "backend/NetworkFolder.h"
#include "backend/Patient.h"
#include "backend/QueryStorage.h"
#include "backend/ReplyReadError.h"
#include "helpers/Config.h"
#include "support/PracticeServer.h"
#include "support/TempWorkDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// With 25 digits this id fits neither a 64-bit integer, which ends at 19 or 20 digits, nor a
// double, which is exact up to about 16. An id that passed through either on its way would come
// back altered.
const QString LongFileId = QStringLiteral("1000000000000000000000001");
// Quotes, a backslash, a line break and umlauts: all must reach the server as they are.
const QString TrickyName = QStringLiteral("Jö\"rg\\ \"}) { x }\nZweite Zeile Ä");

// Polls the future while processing events, because blocking on it would stop this thread's event
// loop and with it any work the future depends on there. Giving up yields a failure of kind
// Timeout, the same kind a client timeout has, so a test about timeouts has to set its own limit
// well below these 15 seconds.
GraphQLResult await(QFuture<GraphQLResult> future, int limitMs = 15000)
{
    QDeadlineTimer deadline(limitMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks the future again and not the deadline, so a reply that arrived in the last pass still
    // counts. It also keeps result() from blocking on an unfinished future.
    if (!future.isFinished())
        return GraphQLResult::failure({GraphQLError::Kind::Timeout, QStringLiteral("test gave up waiting")});
    return future.result();
}

QString describe(const GraphQLResult& r)
{
    return r.error ? r.error->message : QStringLiteral("ok");
}

// Gives each test its own running server and points the process-wide Config and QueryStorage at
// it. Both singletons outlive a test, so whatever a test changes in them has to be put back here,
// and two of these tests can't run at once in one process.
class QueryStorageTest : public ::testing::Test {
protected:
    // The order matters: defaults first, then the server, whose ports are known once it runs, then
    // the client's settings. The reconnect comes last because a changed address takes effect only
    // there, as ReconnectFollowsTheNewAddress shows. A failed start skips the test body, but
    // TearDown still runs.
    void SetUp() override
    {
        Config::instance().resetToDefaults();
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        server.configureClient();
        // The limit sits in the singleton, and SilentServerRunsIntoTheLimit lowers it to 200 ms.
        // Without this line the tests after it would inherit that.
        QueryStorage::instance().setDefaultTimeout(GraphQLClient::DefaultTimeoutMs);
        QueryStorage::instance().reestablishConnection();
    }

    void TearDown() override
    {
        // The client still points at the stopped server after this; the next SetUp replaces it by
        // reconnecting.
        server.stop();
        Config::instance().resetToDefaults();
    }

    // Goes through send(), which picks the endpoint from the operation, so tests name no port. A
    // timeout of 0 stands for "none given" and leaves the client's default limit in force.
    GraphQLResult run(const GraphQLOperation& op, int timeoutMs = 0)
    {
        return await(QueryStorage::instance().send(op, timeoutMs));
    }

    // Runs an operation that must succeed and gives its data.
    QJsonObject data(const GraphQLOperation& op)
    {
        const GraphQLResult r = run(op);
        // A non-fatal check, since ASSERT_ can't be used in a function that returns a value. After
        // a failure the empty object makes the caller's lookups give undefined values, so the test
        // goes on to fail in its own checks and doesn't crash.
        EXPECT_TRUE(r.ok()) << op.name.toStdString() << ": " << describe(r).toStdString();
        return r.data.value_or(QJsonObject{});
    }

    // The variables of the last request the server received, parsed from the raw body.
    QJsonObject lastVariables()
    {
        // The newest request stands last in the log, so this has to be called right after the
        // operation in question; another call in between would hide it. With an empty log the
        // result is an empty object.
        const QJsonArray log = server.requests();
        if (log.isEmpty())
            return {};
        const QString body = log.last().toObject().value(QStringLiteral("body")).toString();
        return QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("variables")).toObject();
    }

    // Raw text for checks that parsing would blur: a 25-digit number loses digits as a JSON
    // double, and whether an id was quoted can be seen directly.
    QString lastBody()
    {
        const QJsonArray log = server.requests();
        return log.isEmpty() ? QString() : log.last().toObject().value(QStringLiteral("body")).toString();
    }

    // Declared before the server, so it is created first and destroyed last; the directory is
    // still there while the server shuts down.
    TempWorkDir work;
    PracticeServer server;
};

// --- start-up and session

TEST_F(QueryStorageTest, StatusPortsAndSession)
{
    EXPECT_TRUE(data(QueryStorage::currentStatus()).value(QStringLiteral("currentStatus")).toBool());
    // The reply joins three ports with "#", the admin port first. With an admin port of 40001 the
    // expected text is "40001#33012#33013".
    EXPECT_EQ(data(QueryStorage::portInfo()).value(QStringLiteral("portInfo")).toString(),
              QStringLiteral("%1#33012#33013").arg(server.adminPort()));

    const QJsonObject session = data(QueryStorage::createSession()).value(QStringLiteral("createSession")).toObject();
    // The key arrives as a JSON string and is kept as a number object, whose text is compared with
    // the request body below.
    const GraphQLNumber key(session.value(QStringLiteral("sessionKey")).toString());
    ASSERT_TRUE(key.isValid());
    EXPECT_TRUE(data(QueryStorage::sendHeartbeat(key)).value(QStringLiteral("sendHeartbeat")).toBool());
    // The digits must follow the colon directly, so the key has to go out as a bare number; a
    // quoted key would put a quote there and fail.
    EXPECT_TRUE(lastBody().contains(QStringLiteral("\"sessionKey\":") + key.text()));
    EXPECT_TRUE(data(QueryStorage::endSession(key)).value(QStringLiteral("endSession")).toBool());
    // A heartbeat for an ended session is answered with false and not with an error: data() would
    // report an error as a failure of its own.
    EXPECT_FALSE(data(QueryStorage::sendHeartbeat(key)).value(QStringLiteral("sendHeartbeat")).toBool());
}

// --- patients

TEST_F(QueryStorageTest, ReadAndBrowsePatients)
{
    const QJsonObject d = data(QueryStorage::readPatient(GraphQLNumber(qint64(1001))));
    const Patient p = QueryStorage::patientFromReply(d.value(QStringLiteral("readPatient")).toObject());
    EXPECT_EQ(p.id, 1001);
    EXPECT_EQ(p.firstname, QStringLiteral("Jürgen"));
    EXPECT_EQ(p.lastname, QStringLiteral("Müller"));
    EXPECT_EQ(p.birthday, QStringLiteral("1961-04-12"));
    EXPECT_EQ(p.gender, QStringLiteral("---"));

    // An unknown number gives null under readPatient while the operation itself succeeds, so
    // callers have to check for null and can't rely on an error. This id is also built from text,
    // where the one above came from an integer.
    EXPECT_TRUE(data(QueryStorage::readPatient(GraphQLNumber(QStringLiteral("999999")))).value(QStringLiteral("readPatient")).isNull());

    const QJsonArray all = data(QueryStorage::browseAllPatient()).value(QStringLiteral("browsePatient")).toArray();
    // Fatal, because at(1) further down needs the entries to exist.
    ASSERT_EQ(all.size(), 12);
    QStringList lastNames;
    for (const QJsonValue& v : all)
        lastNames << QueryStorage::patientFromReply(v.toObject()).lastname;
    EXPECT_TRUE(lastNames.contains(QStringLiteral("Straßburger")));
    EXPECT_TRUE(lastNames.contains(QStringLiteral("Anonym")));
    EXPECT_EQ(QueryStorage::patientFromReply(all.at(1).toObject()).gender, QStringLiteral("FEMALE"));
}

// The builder strips line feeds and puts nothing in their place: "Weiß\nBerg" goes out as
// "WeißBerg", and the tricky first name loses its break but keeps quotes, backslash, braces and
// umlauts. Reading the patient back shows that the server stored the same text.
TEST_F(QueryStorageTest, AddPatientRemovesLineFeedsOnly)
{
    const Patient p(4242, TrickyName, QStringLiteral("Weiß\nBerg"), QStringLiteral("1990-02-03"), QStringLiteral("FEMALE"));
    const QJsonObject added = data(QueryStorage::addPatient(p)).value(QStringLiteral("addPatient")).toObject();
    EXPECT_EQ(added.value(QStringLiteral("id")).toString(), QStringLiteral("4242"));
    EXPECT_TRUE(added.value(QStringLiteral("lastEditTimestamp")).isString());

    QString expectedFirst = TrickyName;
    expectedFirst.remove(QLatin1Char('\n'));
    const QJsonObject vars = lastVariables();
    EXPECT_EQ(vars.value(QStringLiteral("firstname")).toString(), expectedFirst);
    EXPECT_EQ(vars.value(QStringLiteral("lastname")).toString(), QStringLiteral("WeißBerg"));
    EXPECT_EQ(vars.value(QStringLiteral("gender")).toString(), QStringLiteral("FEMALE"));

    const Patient back = QueryStorage::patientFromReply(
        data(QueryStorage::readPatient(GraphQLNumber(qint64(4242)))).value(QStringLiteral("readPatient")).toObject());
    EXPECT_EQ(back.firstname, expectedFirst);

    // A second add of the same number is the server's error, with its message.
    const GraphQLResult again = run(QueryStorage::addPatient(p));
    // The second add has to reach the server to fail there. It does, because addPatient isn't
    // among the operations answered from the cache; addDoc is the one that is.
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error->isServerError());
    EXPECT_TRUE(again.error->message.contains(QStringLiteral("already exists")));
}

// Unlike addPatient, the rename leaves the line break in. The first name must arrive with it and
// come back from a fresh read with it.
TEST_F(QueryStorageTest, RenameKeepsEveryCharacter)
{
    EXPECT_TRUE(data(QueryStorage::changePatientName(TrickyName, GraphQLNumber(qint64(1002)), QStringLiteral("Groß-\"Ü\"")))
                    .value(QStringLiteral("renamePatient")).toBool());
    // The variables are spelled firstName and lastName here, but firstname and lastname in
    // addPatient. A lookup under the wrong spelling gives an empty string and no error.
    const QJsonObject vars = lastVariables();
    EXPECT_EQ(vars.value(QStringLiteral("firstName")).toString(), TrickyName);
    EXPECT_EQ(vars.value(QStringLiteral("lastName")).toString(), QStringLiteral("Groß-\"Ü\""));
    const Patient back = QueryStorage::patientFromReply(
        data(QueryStorage::readPatient(GraphQLNumber(qint64(1002)))).value(QStringLiteral("readPatient")).toObject());
    EXPECT_EQ(back.firstname, TrickyName);
    EXPECT_EQ(back.lastname, QStringLiteral("Groß-\"Ü\""));
}

TEST_F(QueryStorageTest, ConvertAnonymizedPatient)
{
    const QJsonObject d = data(QueryStorage::convertAnonymizedPatient(GraphQLNumber(qint64(1012)), QStringLiteral("Renée"),
                                                                     QStringLiteral("Hößl"), QStringLiteral("1977-07-07"),
                                                                     QStringLiteral("FEMALE")));
    const Patient p = QueryStorage::patientFromReply(d.value(QStringLiteral("convertAnonymizedPatient")).toObject());
    // The number stays 1012: the conversion fills in the existing patient, and its reply already
    // carries the new data, so no second read is needed.
    EXPECT_EQ(p.id, 1012);
    EXPECT_EQ(p.firstname, QStringLiteral("Renée"));
    EXPECT_EQ(p.lastname, QStringLiteral("Hößl"));
    EXPECT_EQ(p.birthday, QStringLiteral("1977-07-07"));
}

// --- examinations and files

TEST_F(QueryStorageTest, ExaminationsAndFilesReadIntoRecords)
{
    const QJsonArray folders = data(QueryStorage::getAllExaminations(GraphQLNumber(qint64(1001))))
                                   .value(QStringLiteral("browseFolder")).toArray();
    ASSERT_EQ(folders.size(), 2);
    // This builder sends the id as a JSON string, and the comparison is strict about the type: a
    // bare 1001 would not equal "1001". The session key and the id of readFile go out unquoted
    // instead.
    EXPECT_EQ(lastVariables().value(QStringLiteral("patientId")), QJsonValue(QStringLiteral("1001")));
    const ExaminationFolder first = ExaminationFolder::fromReply(folders.at(0).toObject());
    EXPECT_EQ(first.folderName, QStringLiteral("Kontrolle"));
    EXPECT_EQ(first.filescount, 3);
    EXPECT_FALSE(first.pending);
    EXPECT_EQ(first.creationTimestamp, QStringLiteral("2024-02-12T09:15:00"));

    const QJsonArray files = data(QueryStorage::getAllExaminationFiles(first.id)).value(QStringLiteral("browseFile")).toArray();
    ASSERT_EQ(files.size(), 3);
    // Files listed for one folder get the folder's id from the caller, so the id asked for must be
    // passed along. The category listing below is read with fromReply, which takes the folder from
    // the reply itself.
    const ExaminationFile front = ExaminationFile::fromFolderListing(files.at(0).toObject(), first.id);
    EXPECT_EQ(front.id.text(), LongFileId); // 25 digits, kept whole
    EXPECT_EQ(front.folderId, first.id);
    EXPECT_EQ(front.comment, QStringLiteral("Ausgangsbefund"));
    EXPECT_EQ(front.categoryName, QStringLiteral("Foto"));
    EXPECT_TRUE(front.isVisible);
    EXPECT_EQ(ExaminationFile::fromFolderListing(files.at(1).toObject(), first.id).comment, QString()); // null comment

    const QJsonArray byCategory = data(QueryStorage::getAllExaminationFilesForCategory(GraphQLNumber(qint64(1001)),
                                                                                      GraphQLNumber(qint64(3))))
                                      .value(QStringLiteral("browseFilesForCategory")).toArray();
    ASSERT_EQ(byCategory.size(), 2);
    const ExaminationFile oben = ExaminationFile::fromReply(byCategory.at(0).toObject());
    // This folder id was read from the reply, and it must match the one the folder listing gave,
    // so files from both listings can be matched to the same folder.
    EXPECT_EQ(oben.folderId, first.id);
    EXPECT_EQ(oben.categoryName, QStringLiteral("Intraoral"));
}

TEST_F(QueryStorageTest, ReadFileWithLongIdInRawBody)
{
    const QJsonObject file = data(QueryStorage::getImageData(GraphQLNumber(LongFileId))).value(QStringLiteral("readFile")).toObject();
    // Compares the raw body, because parsing it would round the long id. The digits have to stand
    // unquoted right after the colon.
    EXPECT_TRUE(lastBody().contains(QStringLiteral("\"id\":") + LongFileId)) << lastBody().toStdString();
    EXPECT_TRUE(lastBody().contains(QStringLiteral("\"usingDataShare\":true")));
    EXPECT_EQ(file.value(QStringLiteral("extension")).toString(), QStringLiteral("png"));
    const QString syslink = file.value(QStringLiteral("syslink")).toString();
    EXPECT_TRUE(syslink.startsWith(QStringLiteral("\\\\127.0.0.1\\Pelvane3\\"))) << syslink.toStdString();
    EXPECT_TRUE(syslink.contains(LongFileId));
    // The file it names lies in the share folder.
    QString rel = syslink.mid(QStringLiteral("\\\\127.0.0.1\\Pelvane3\\").size());
    // The rest of the path is turned to forward slashes so that it also works where a backslash is
    // an ordinary character in a file name: sub\a.png becomes sub/a.png below the share folder.
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo::exists(server.shareDir() + QLatin1Char('/') + rel));
}

TEST_F(QueryStorageTest, RedateDeleteAndRestore)
{
    EXPECT_TRUE(data(QueryStorage::changeExFolderDT(GraphQLNumber(qint64(5001)), QStringLiteral("2024-02-13T10:00:00")))
                    .value(QStringLiteral("editFolderTimestamp")).toBool());
    EXPECT_EQ(lastVariables().value(QStringLiteral("id")), QJsonValue(QStringLiteral("5001")));
    // Lists the folders again, so the new time is seen as stored and not merely acknowledged by
    // true.
    const QJsonArray folders = data(QueryStorage::getAllExaminations(GraphQLNumber(qint64(1001)))).value(QStringLiteral("browseFolder")).toArray();
    EXPECT_EQ(ExaminationFolder::fromReply(folders.at(0).toObject()).creationTimestamp, QStringLiteral("2024-02-13T10:00:00"));

    // Deleting answers with the file's record, now marked invisible and still tied to its folder.
    // Restoring the same id turns the mark back, so the file's record outlives a delete.
    const ExaminationFile deleted = ExaminationFile::fromReply(
        data(QueryStorage::deleteFile(GraphQLNumber(qint64(70001)))).value(QStringLiteral("deleteFile")).toObject());
    EXPECT_FALSE(deleted.isVisible);
    EXPECT_EQ(deleted.folderId.text(), QStringLiteral("5001"));
    const ExaminationFile restored = ExaminationFile::fromReply(
        data(QueryStorage::restoreFile(GraphQLNumber(qint64(70001)))).value(QStringLiteral("restoreFile")).toObject());
    EXPECT_TRUE(restored.isVisible);
    EXPECT_EQ(restored.id.text(), QStringLiteral("70001"));
}

TEST_F(QueryStorageTest, UploadTakesTheFileFromTransfer)
{
    const QJsonObject folder = data(QueryStorage::addExamination(TrickyName, GraphQLNumber(qint64(1003)),
                                                                 QStringLiteral("2025-03-03T09:05:07")))
                                   .value(QStringLiteral("addFolder")).toObject();
    const GraphQLNumber folderId(folder.value(QStringLiteral("id")).toString());
    // Everything below needs this id, and an invalid one would be refused by the client before
    // sending, which would look like the expected server refusal until the message is compared.
    ASSERT_TRUE(folderId.isValid());
    EXPECT_EQ(lastVariables().value(QStringLiteral("folderName")).toString(), TrickyName);

    // Without the file in TRANSFER the server refuses.
    const auto addFile = QueryStorage::addFile(folderId, QStringLiteral("Bild_ä"), QStringLiteral("jpg"),
                                               GraphQLNumber(qint64(2)), QStringLiteral("Befund \"gut\""),
                                               QStringLiteral("2025-03-03T09:05:07"));
    // The same operation object is sent twice, first without the file and then with it. That works
    // because a failed addFile leaves nothing behind that would answer the second call.
    const GraphQLResult missing = run(addFile);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error->message.contains(QStringLiteral("not found in TRANSFER")));

    // The server looks for name, dot and extension joined together: "Bild_ä" and "jpg" give
    // "Bild_ä.jpg", so the file on disk has to be named exactly so.
    QFile f(server.transferDir() + QStringLiteral("/Bild_ä.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not really a jpeg");
    // Closed before the request, so that the content is written out and no open handle stands in
    // the way when the server takes the file.
    f.close();
    const QJsonObject file = data(addFile).value(QStringLiteral("addFile")).toObject();
    EXPECT_TRUE(GraphQLNumber(file.value(QStringLiteral("id")).toString()).isValid());
    // A successful addFile empties TRANSFER of the file, so a client that wants to upload it again
    // has to put it there again.
    EXPECT_FALSE(QFileInfo::exists(server.transferDir() + QStringLiteral("/Bild_ä.jpg")));

    const QJsonArray files = data(QueryStorage::getAllExaminationFiles(folderId)).value(QStringLiteral("browseFile")).toArray();
    ASSERT_EQ(files.size(), 1);
    const ExaminationFile stored = ExaminationFile::fromFolderListing(files.at(0).toObject(), folderId);
    EXPECT_EQ(stored.fileName, QStringLiteral("Bild_ä"));
    EXPECT_EQ(stored.comment, QStringLiteral("Befund \"gut\""));
    // The upload named the category by its number, 2; the listing gives back its name.
    EXPECT_EQ(stored.categoryName, QStringLiteral("Röntgen"));
}

// --- categories (admin endpoint) and network folders

TEST_F(QueryStorageTest, CategoriesGoToTheSpecialPort)
{
    const QJsonArray list = data(QueryStorage::browseCategory()).value(QStringLiteral("browseCategory")).toArray();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(Category::fromReply(list.at(1).toObject()).name, QStringLiteral("Röntgen"));

    const Category added = Category::fromReply(
        data(QueryStorage::addCategory(TrickyName)).value(QStringLiteral("addCategory")).toObject());
    EXPECT_EQ(added.name, TrickyName);
    EXPECT_FALSE(added.isLocal());

    // Read before the deliberate wrong call below, which would add an entry for the other
    // endpoint. The two entries are the browse and the add.
    const QJsonArray log = server.requests();
    ASSERT_EQ(log.size(), 2);
    for (const QJsonValue& e : log)
        EXPECT_EQ(e.toObject().value(QStringLiteral("endpoint")).toString(), QStringLiteral("admin"));

    // The internal endpoint does not know the admin operations.
    const auto c = QueryStorage::instance().client();
    // Calls the client directly and so goes around the routing in send(). The admin operation then
    // lands on the internal endpoint, whose error has to name the field it doesn't know.
    const GraphQLResult wrong = await(c->query(QueryStorage::browseCategory()));
    ASSERT_FALSE(wrong.ok());
    EXPECT_TRUE(wrong.error->message.contains(QStringLiteral("browseCategory")));
}

TEST_F(QueryStorageTest, NetworkFolders)
{
    const QJsonArray list = data(QueryStorage::getNetworkFolders()).value(QStringLiteral("browseNetworkFolder")).toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(NetworkFolder::fromReply(list.at(0).toObject()).link, QStringLiteral("//127.0.0.1/Netzwerk/Scanner"));

    const QString link = QStringLiteral("//nas/Bilder/Ärzte \"A\"");
    const NetworkFolder added = NetworkFolder::fromReply(
        data(QueryStorage::addNetworkFolder(link)).value(QStringLiteral("addNetworkFolder")).toObject());
    EXPECT_EQ(added.link, link);

    const GraphQLResult twice = run(QueryStorage::addNetworkFolder(link));
    ASSERT_FALSE(twice.ok());
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(twice.error->graphqlMessages.size(), 1);
    EXPECT_TRUE(twice.error->graphqlMessages.first().contains(QStringLiteral("(/addNetworkFolder) : ")));

    const NetworkFolder removed = NetworkFolder::fromReply(
        data(QueryStorage::deleteNetworkFolder(added.id)).value(QStringLiteral("deleteNetworkFolder")).toObject());
    EXPECT_EQ(removed.id, added.id);
    // Deleting a network folder twice is an error. Deleting a stored configuration twice is not:
    // it answers false, so callers have to treat the two differently.
    EXPECT_FALSE(run(QueryStorage::deleteNetworkFolder(added.id)).ok());
}

// --- stored configurations

TEST_F(QueryStorageTest, StoredConfigurations)
{
    // Line breaks, quotes and a backslash inside a configuration must survive the trip, since the
    // load below compares the whole text.
    const QString content = QStringLiteral("server_ip=127.0.0.1\ngdt_record=Pelvane \"Untersuchung\" \\ Ä\n");
    EXPECT_TRUE(data(QueryStorage::saveConfiguration(QStringLiteral("Empfang"), content)).value(QStringLiteral("saveClientConfiguration")).toBool());
    // The comparison includes the order: the three configurations the server starts with, then the
    // new one at the end.
    EXPECT_EQ(data(QueryStorage::gatherClientConfigurations()).value(QStringLiteral("gatherClientConfigurations")).toArray(),
              QJsonArray({QStringLiteral("Standard"), QStringLiteral("Röntgenraum"), QStringLiteral("Fehlerhaft"),
                          QStringLiteral("Empfang")}));
    EXPECT_EQ(data(QueryStorage::loadConfiguration(QStringLiteral("Empfang"))).value(QStringLiteral("loadClientConfiguration")).toString(), content);
    // Saving refuses a name that exists; overwriting takes replaceConfiguration. The load after
    // the replace shows the new text alone, so nothing is merged.
    EXPECT_FALSE(run(QueryStorage::saveConfiguration(QStringLiteral("Empfang"), content)).ok());
    EXPECT_TRUE(data(QueryStorage::replaceConfiguration(QStringLiteral("Empfang"), QStringLiteral("x=1\n"))).value(QStringLiteral("replaceClientConfiguration")).toBool());
    EXPECT_EQ(data(QueryStorage::loadConfiguration(QStringLiteral("Empfang"))).value(QStringLiteral("loadClientConfiguration")).toString(), QStringLiteral("x=1\n"));
    EXPECT_TRUE(data(QueryStorage::deleteConfiguration(QStringLiteral("Empfang"))).value(QStringLiteral("deleteClientConfiguration")).toBool());
    EXPECT_FALSE(data(QueryStorage::deleteConfiguration(QStringLiteral("Empfang"))).value(QStringLiteral("deleteClientConfiguration")).toBool());
}

// --- DICOM

TEST_F(QueryStorageTest, Worklist)
{
    const GraphQLNumber patient(qint64(1001));
    EXPECT_TRUE(data(QueryStorage::addToWorklist(1, patient, TrickyName)).value(QStringLiteral("addPatientToWorklist")).toBool());
    EXPECT_EQ(lastVariables().value(QStringLiteral("docName")).toString(), TrickyName);
    // The patient is already on list 1, so the answer is false and not an error. The request still
    // went out: docName in the log is now empty, where the first add had the tricky name.
    EXPECT_FALSE(data(QueryStorage::addToWorklist(1, patient)).value(QStringLiteral("addPatientToWorklist")).toBool());
    EXPECT_EQ(lastVariables().value(QStringLiteral("docName")).toString(), QString());

    const QJsonArray list = data(QueryStorage::getWorkListPatients(1)).value(QStringLiteral("worklist")).toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(QueryStorage::patientFromReply(list.at(0).toObject()).lastname, QStringLiteral("Müller"));
    EXPECT_TRUE(list.at(0).toObject().value(QStringLiteral("creationTimestamp")).isString());

    // The arguments are turned round here: removing takes the patient first and then the index,
    // adding takes the index first.
    EXPECT_TRUE(data(QueryStorage::removeFromWorklist(patient, 1)).value(QStringLiteral("removePatientFromWorklist")).toBool());
    EXPECT_TRUE(data(QueryStorage::getWorkListPatients(1)).value(QStringLiteral("worklist")).toArray().isEmpty());
}

TEST_F(QueryStorageTest, SilentDicomJobs)
{
    const GraphQLNumber patient(qint64(1004));
    EXPECT_TRUE(data(QueryStorage::addDicomJob(patient, 1, QStringLiteral("090507"))).value(QStringLiteral("addDicomJob")).toBool());
    // An entry reads "#", patient number, last name, first name and the text given to addDicomJob,
    // so 1004 and "090507" can be found in it.
    EXPECT_EQ(data(QueryStorage::getCurrentMJL(1)).value(QStringLiteral("currentMJL")).toArray(), QJsonArray({QStringLiteral("#1004 - Bäcker, Sophie - 090507")}));
    // The query names patient and job text but no device index. A known job gives 1 here, and a
    // text that was not added gives -1.
    EXPECT_EQ(data(QueryStorage::checkDicomJob(patient, QStringLiteral("090507"))).value(QStringLiteral("checkDicomJob")).toInt(), 1);
    EXPECT_EQ(data(QueryStorage::checkDicomJob(patient, QStringLiteral("000000"))).value(QStringLiteral("checkDicomJob")).toInt(), -1);

    // The second argument of fromReply marks the folder as pending; the reading of ordinary
    // listings above leaves it out and gets false.
    const ExaminationFolder imported = ExaminationFolder::fromReply(
        data(QueryStorage::importDicomJob(1, QStringLiteral("090507"), patient)).value(QStringLiteral("importDicomJob")).toObject(), true);
    EXPECT_TRUE(imported.pending);
    EXPECT_NE(imported.id, GraphQLNumber(-1));
    // The first import used up the job. Asking again succeeds as an operation but reads as a
    // folder with the id -1, so the id has to be checked before the folder is used.
    const ExaminationFolder nothing = ExaminationFolder::fromReply(
        data(QueryStorage::importDicomJob(1, QStringLiteral("090507"), patient)).value(QStringLiteral("importDicomJob")).toObject(), true);
    EXPECT_EQ(nothing.id, GraphQLNumber(-1));

    // Repeats the cycle at index 0, where the job is removed without an import; the list for that
    // index must then be empty.
    EXPECT_TRUE(data(QueryStorage::addDicomJob(patient, 0, QStringLiteral("101010"))).value(QStringLiteral("addDicomJob")).toBool());
    EXPECT_TRUE(data(QueryStorage::removeDicomJob(patient, 0)).value(QStringLiteral("removeDicomJob")).toBool());
    EXPECT_TRUE(data(QueryStorage::getCurrentMJL(0)).value(QStringLiteral("currentMJL")).toArray().isEmpty());
}

TEST_F(QueryStorageTest, DicomStoreDevicesAndDoctors)
{
    EXPECT_EQ(data(QueryStorage::dicomDevices()).value(QStringLiteral("dicomdevices")).toArray(),
              QJsonArray({QStringLiteral("OPG"), QStringLiteral("Sensor")}));
    EXPECT_EQ(data(QueryStorage::fetchDicomStore()).value(QStringLiteral("fetchDicomStore")).toString(),
              QStringLiteral("\\\\127.0.0.1\\Pelvane3\\DICOM"));

    // Index 0 is the first device in the list above, hence the folder OPG; the patient number 1003
    // names the folder that holds the image.
    const QString received = server.shareDir() + QStringLiteral("/DICOM/OPG/imagestorage/1003/Aufnahme_1.png");
    // Makes sure the image is there beforehand, as otherwise its absence after the delete would
    // prove nothing.
    ASSERT_TRUE(QFileInfo::exists(received));
    EXPECT_TRUE(data(QueryStorage::deleteDicomFile(0, QStringLiteral("Aufnahme_1.png"), GraphQLNumber(qint64(1003))))
                    .value(QStringLiteral("deleteDicomImage")).toBool());
    EXPECT_FALSE(QFileInfo::exists(received));
    // A name that leaves its folder is refused by the server and touches nothing.
    EXPECT_FALSE(run(QueryStorage::deleteDicomFile(0, QStringLiteral("../../x"), GraphQLNumber(qint64(1003)))).ok());
    // The image is already gone, yet removing the patient's folder still answers true.
    EXPECT_TRUE(data(QueryStorage::deleteDicomFolder(0, GraphQLNumber(qint64(1003)))).value(QStringLiteral("deleteDicomFolder")).toBool());

    EXPECT_TRUE(data(QueryStorage::addDoc(QStringLiteral("Dr.^Jörg^\"Zahn\""))).value(QStringLiteral("addDoc")).toBool());
    const QJsonArray docs = data(QueryStorage::availableDocs()).value(QStringLiteral("availableDocs")).toArray();
    EXPECT_TRUE(docs.contains(QStringLiteral("Dr.^Jörg^\"Zahn\"")));
    // Cache first: an identical addDoc in this run is answered by the
    // client's cache with the first reply and never reaches the server again.
    server.clearRequests();
    EXPECT_TRUE(data(QueryStorage::addDoc(QStringLiteral("Dr.^Jörg^\"Zahn\""))).value(QStringLiteral("addDoc")).toBool());
    EXPECT_EQ(server.requests().size(), 0);
    // Another name is another operation.
    EXPECT_TRUE(data(QueryStorage::addDoc(QStringLiteral("Dr.^Jörg^Zahn"))).value(QStringLiteral("addDoc")).toBool());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(QueryStorageTest, FailedAddDocIsNotKept)
{
    server.control(QJsonObject{{QStringLiteral("errors"), QJsonObject{{QStringLiteral("addDoc"), "busy"}}}});
    // The injected error makes this call fail at the server. A failed reply must not be cached, or
    // the repeat below would get the old error and send nothing.
    EXPECT_FALSE(run(QueryStorage::addDoc(QStringLiteral("Dr.^Neu"))).ok());
    // An empty errors object takes the injected error away again. Clearing the log afterwards
    // makes the count below stand for the repeat alone.
    server.control(QJsonObject{{QStringLiteral("errors"), QJsonObject{}}});
    server.clearRequests();
    EXPECT_TRUE(data(QueryStorage::addDoc(QStringLiteral("Dr.^Neu"))).value(QStringLiteral("addDoc")).toBool());
    EXPECT_EQ(server.requests().size(), 1);
    // A reconnect makes a new client with an empty cache.
    QueryStorage::instance().reestablishConnection();
    server.clearRequests();
    // Now false, because the server already knows this name. The cached reply would have been
    // true, so both the value and the request count show that the new client asked again.
    EXPECT_FALSE(data(QueryStorage::addDoc(QStringLiteral("Dr.^Neu"))).value(QStringLiteral("addDoc")).toBool());
    EXPECT_EQ(server.requests().size(), 1);
}

// What the transport may do with each operation, and the declared types of
// every builder's variables.
TEST(QueryStorageOperationsTest, EffectsLanesAndVariableTypes)
{
    using E = GraphQLOperation::Effect;
    const GraphQLNumber n(qint64(7));
    const QString t = QStringLiteral("x");
    Patient patient(1001, t, t, QStringLiteral("1970-01-01"));
    // One row per builder with the effect expected of it, written by hand so that a change in a
    // builder shows up here. A new builder needs its own row, or the checks in the loop don't
    // reach it. The arguments need only be valid values, since nothing is sent.
    const struct {
        GraphQLOperation op;
        E effect;
    } cases[] = {
        {QueryStorage::currentStatus(), E::ReadOnly},
        {QueryStorage::portInfo(), E::ReadOnly},
        {QueryStorage::createSession(), E::Changes},
        {QueryStorage::sendHeartbeat(n), E::ReadOnly},
        {QueryStorage::endSession(n), E::Changes},
        {QueryStorage::getImageData(n), E::ReadOnly},
        {QueryStorage::readPatient(n), E::ReadOnly},
        {QueryStorage::addPatient(patient), E::Changes},
        {QueryStorage::convertAnonymizedPatient(n, t, t, t, t), E::Changes},
        {QueryStorage::changePatientName(t, n, t), E::Changes},
        {QueryStorage::browseAllPatient(), E::ReadOnly},
        {QueryStorage::getAllExaminations(n), E::ReadOnly},
        {QueryStorage::getAllExaminationFiles(n), E::ReadOnly},
        {QueryStorage::getAllExaminationFilesForCategory(n, n), E::ReadOnly},
        {QueryStorage::changeExFolderDT(n, t), E::Changes},
        {QueryStorage::deleteFile(n), E::Changes},
        {QueryStorage::restoreFile(n), E::Changes},
        {QueryStorage::addExamination(t, n, t), E::Changes},
        {QueryStorage::addFile(n, t, t, n, t, t), E::Changes},
        {QueryStorage::browseCategory(), E::ReadOnly},
        {QueryStorage::addCategory(t), E::Changes},
        {QueryStorage::getNetworkFolders(), E::ReadOnly},
        {QueryStorage::addNetworkFolder(t), E::Changes},
        {QueryStorage::deleteNetworkFolder(n), E::Changes},
        {QueryStorage::gatherClientConfigurations(), E::ReadOnly},
        {QueryStorage::loadConfiguration(t), E::ReadOnly},
        {QueryStorage::saveConfiguration(t, t), E::Changes},
        {QueryStorage::replaceConfiguration(t, t), E::Changes},
        {QueryStorage::deleteConfiguration(t), E::Changes},
        {QueryStorage::addToWorklist(0, n), E::Changes},
        {QueryStorage::removeFromWorklist(n, 0), E::Changes},
        {QueryStorage::getWorkListPatients(0), E::ReadOnly},
        {QueryStorage::getCurrentMJL(0), E::ReadOnly},
        {QueryStorage::addDicomJob(n, 0, t), E::Changes},
        {QueryStorage::removeDicomJob(n, 0), E::Changes},
        {QueryStorage::checkDicomJob(n, t), E::ReadOnly},
        {QueryStorage::importDicomJob(0, t, n), E::Changes},
        {QueryStorage::deleteDicomFile(0, t, n), E::Changes},
        {QueryStorage::deleteDicomFolder(0, n), E::Changes},
        {QueryStorage::addDoc(t), E::Changes},
        {QueryStorage::availableDocs(), E::ReadOnly},
        {QueryStorage::dicomDevices(), E::ReadOnly},
        {QueryStorage::fetchDicomStore(), E::ReadOnly},
    };
    // "$name: Type" in the operation's head, with or without "!".
    const QRegularExpression declaration(QStringLiteral("\\$(\\w+)\\s*:\\s*(\\w+)(!?)"));
    for (const auto& c : cases) {
        const std::string name = c.op.name.toStdString();
        EXPECT_EQ(c.op.effect, c.effect) << name;
        // The rule runs one way: a mutation must be marked as changing something, but an operation
        // marked so need not be a mutation. That is why the effect can't simply be read off the
        // text.
        if (c.op.text.startsWith(QStringLiteral("mutation "))) {
            EXPECT_EQ(c.op.effect, E::Changes) << name;
        }
        // Heartbeat and end of session are the two that use the session lane; createSession does
        // not. Comparing two truth values also catches an operation that is in the lane by
        // mistake.
        const bool sessionLane = c.op.name == QStringLiteral("sendHeartbeat") || c.op.name == QStringLiteral("endSession");
        EXPECT_EQ(c.op.lane == GraphQLOperation::Lane::Session, sessionLane) << name;
        EXPECT_EQ(c.op.policy == GraphQLOperation::Policy::CacheFirst, c.op.name == QStringLiteral("addDoc")) << name;
        // A percent sign would mean that a placeholder such as %1 was left unfilled when the text
        // was put together.
        EXPECT_FALSE(c.op.text.contains(QLatin1Char('%'))) << name;
        // Declarations stand before the first brace, so the cut leaves the selection out of the
        // search.
        const QString head = c.op.text.left(c.op.text.indexOf(QLatin1Char('{')));
        QStringList declared;
        for (auto it = declaration.globalMatch(head); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // For "$a: T!" the captures are "a", "T" and "!"; without the exclamation mark the
            // third one is empty.
            declared << m.captured(1);
            // Every variable is sent with a value: declared non-null.
            EXPECT_EQ(m.captured(3), QStringLiteral("!")) << name << " $" << m.captured(1).toStdString();
            // A declared variable that the builder forgot gives an invalid value here and fails
            // the next check.
            const QVariant value = c.op.variables.value(m.captured(1));
            EXPECT_TRUE(value.isValid() && !value.isNull()) << name << " $" << m.captured(1).toStdString();
            // The C++ type of the value decides which declared type is required: number objects
            // need the id type, plain ints the index type. A mismatch would otherwise first show
            // up as a refusal by the server's validation.
            if (value.userType() == qMetaTypeId<GraphQLNumber>()) {
                EXPECT_EQ(m.captured(2), QueryStorage::idType()) << name;
            } else if (value.userType() == QMetaType::Int) {
                EXPECT_EQ(m.captured(2), QueryStorage::indexType()) << name;
            }
        }
        declared.sort();
        // Both lists are sorted because the order of the declarations carries no meaning. Being
        // equal then rules out both a declared variable that isn't sent and a sent one that isn't
        // declared.
        QStringList sent = c.op.variables.keys();
        sent.sort();
        EXPECT_EQ(declared, sent) << name;
    }
}

// --- the request form

TEST_F(QueryStorageTest, EveryRequestCarriesTheHeadersAndTypenames)
{
    data(QueryStorage::currentStatus());
    data(QueryStorage::browseCategory());
    data(QueryStorage::getAllExaminationFiles(GraphQLNumber(qint64(5001))));
    // The fourth request comes from a new client, so the check covers both endpoints as well as
    // the state after a reconnect.
    QueryStorage::instance().reestablishConnection();
    data(QueryStorage::readPatient(GraphQLNumber(qint64(1001))));

    const QJsonArray log = server.requests();
    ASSERT_EQ(log.size(), 4);
    for (const QJsonValue& v : log) {
        const QJsonObject e = v.toObject();
        const QJsonObject headers = e.value(QStringLiteral("headers")).toObject();
        EXPECT_EQ(e.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        EXPECT_EQ(headers.value(QStringLiteral("content-type")).toString(), QStringLiteral("application/json; charset=utf-8"));
        EXPECT_EQ(headers.value(QStringLiteral("accept")).toString(), QStringLiteral("*/*"));
        EXPECT_TRUE(e.value(QStringLiteral("apiKeyValid")).toBool());
        const QJsonObject body = QJsonDocument::fromJson(e.value(QStringLiteral("body")).toString().toUtf8()).object();
        // The key has to be present with the value null. A missing key would read as undefined,
        // for which isNull() is false. In the same way variables must be an object even for
        // currentStatus, which has none.
        EXPECT_TRUE(body.value(QStringLiteral("operationName")).isNull());
        EXPECT_TRUE(body.value(QStringLiteral("variables")).isObject());
        const QString query = body.value(QStringLiteral("query")).toString();
        // Every opening brace must start either a selection with __typename in it or an input
        // object. For "{ __typename f(input: {a: $a}) { __typename id } }" that is 3 = 2 + 1; a
        // selection without __typename would make the left side larger.
        EXPECT_EQ(query.count(QLatin1Char('{')), query.count(QStringLiteral("{ __typename")) + query.count(QStringLiteral("input: {")))
            << query.toStdString();
    }
}

TEST_F(QueryStorageTest, ReconnectFollowsTheNewAddress)
{
    PracticeServer second;
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    // Changing the setting alone does nothing to the running client. The counts prove it: 1 and 0
    // before the reconnect, 1 and 1 after it.
    Config::instance().server_port = QString::number(second.port());
    data(QueryStorage::currentStatus()); // still the first server
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(second.requests().size(), 0);
    QueryStorage::instance().reestablishConnection();
    data(QueryStorage::currentStatus());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(second.requests().size(), 1);
}

// --- error paths

TEST_F(QueryStorageTest, GraphQLErrorReachesTheCaller)
{
    // Quotes, an umlaut and a dash show that the server's text reaches the caller unaltered; with
    // a single error it is also the whole message.
    const QString text = QStringLiteral("Datenbank \"gesperrt\" – später");
    server.control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("readPatient"), text}}}});
    const GraphQLResult r = run(QueryStorage::readPatient(GraphQLNumber(qint64(1001))));
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.hasData());
    EXPECT_EQ(r.error->kind, GraphQLError::Kind::GraphQL);
    EXPECT_EQ(r.error->graphqlMessages, QStringList{text});
    EXPECT_EQ(r.error->message, text);
}

TEST_F(QueryStorageTest, MalformedRepliesFail)
{
    struct Case {
        const char* name;
        int status;
        const char* body;
        GraphQLError::Kind kind;
        const char* message; // part of the error's message
    };
    // The rows fix how a reply is sorted. Valid JSON that isn't an object counts as NotJson, and
    // an object with missing or null data as NoData. With status 500 the body decides: plain text
    // gives Http with the code in the message, but a GraphQL error in the body comes before the
    // status.
    const Case cases[] = {
        {"not json", 200, "<html>Wartung</html>", GraphQLError::Kind::NotJson, "not a JSON"},
        {"json array", 200, "[1,2]", GraphQLError::Kind::NotJson, "not a JSON"},
        {"no data", 200, "{}", GraphQLError::Kind::NoData, "no data"},
        {"null data", 200, "{\"data\":null}", GraphQLError::Kind::NoData, "no data"},
        {"server error text", 500, "Internal Server Error", GraphQLError::Kind::Http, "500"},
        {"error with message", 500, "{\"errors\":[{\"message\":\"Kein Zugriff\"}]}", GraphQLError::Kind::GraphQL, "Kein Zugriff"},
    };
    for (const Case& c : cases) {
        server.control({{QStringLiteral("raw"), QJsonObject{{QStringLiteral("status"), c.status},
                                                            {QStringLiteral("body"), QString::fromUtf8(c.body)}}}});
        const GraphQLResult r = run(QueryStorage::currentStatus());
        // Fatal, since the lines below read the error, which a successful result doesn't have.
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error->kind, c.kind) << c.name;
        EXPECT_TRUE(r.error->message.contains(QString::fromUtf8(c.message))) << c.name << ": " << r.error->message.toStdString();
    }
}

TEST_F(QueryStorageTest, RedirectIsNotFollowed)
{
    // The target is the server's own internal endpoint, so a client that followed the redirect
    // would leave a second request in this same log.
    server.control({{QStringLiteral("redirect"),
                     QStringLiteral("http://127.0.0.1:%1/internal/graphql").arg(server.port())}});
    const GraphQLResult r = run(QueryStorage::currentStatus());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, GraphQLError::Kind::Redirect);
    EXPECT_EQ(r.error->httpStatus, 307);
    EXPECT_EQ(server.requests().size(), 1); // nothing went to the target
}

TEST_F(QueryStorageTest, SilentServerRunsIntoTheLimit)
{
    server.control({{QStringLiteral("silent"), true}});
    QElapsedTimer clock;
    clock.start();
    const GraphQLResult r = run(QueryStorage::currentStatus(), 200);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, GraphQLError::Kind::Timeout);
    // Tells the client's 200 ms limit from the helper await(), which reports the same kind but
    // gives up after 15 seconds.
    EXPECT_LT(clock.elapsed(), 3000);

    // The client's default limit applies when the call names none.
    QueryStorage::instance().setDefaultTimeout(200);
    // Names no limit, so the new default must apply, and to the client already in use, as there is
    // no reconnect in between.
    const GraphQLResult d = run(QueryStorage::currentStatus());
    // If the call succeeded there is no error to read; the GraphQL kind then stands in as a value
    // that can't equal Timeout, so the check fails without touching an empty optional.
    EXPECT_EQ(d.error ? d.error->kind : GraphQLError::Kind::GraphQL, GraphQLError::Kind::Timeout);
}

TEST_F(QueryStorageTest, SlowFieldWithinTheLimitSucceeds)
{
    // The distances are wide on purpose, 50 ms against a limit of 2000 and 1000 ms against 200, so
    // a slow machine doesn't change the outcome.
    server.control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("currentStatus"), 50}}}});
    EXPECT_TRUE(run(QueryStorage::currentStatus(), 2000).ok());
    server.control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("currentStatus"), 1000}}}});
    const GraphQLResult late = run(QueryStorage::currentStatus(), 200);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error->kind, GraphQLError::Kind::Timeout);
}

TEST_F(QueryStorageTest, RefusedConnectionAndWrongKey)
{
    int closedPort = 0;
    {
        // Listening on port 0 yields a free port number. The inner block then destroys the probe
        // and closes the port, so that a connection to it is refused; while the probe lived it
        // would be accepted.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Config::instance().server_port = QString::number(closedPort);
    QueryStorage::instance().reestablishConnection();
    const GraphQLResult refused = run(QueryStorage::currentStatus());
    ASSERT_FALSE(refused.ok());
    // No HTTP reply came back at all, hence Transport; the wrong key below does get a reply, with
    // status 401.
    EXPECT_EQ(refused.error->kind, GraphQLError::Kind::Transport);

    // Points the settings back at the running server, undoing the closed port, before the key is
    // replaced. The reconnect has to follow both changes.
    server.configureClient();
    Config::instance().apiKey = QStringLiteral("falsch");
    QueryStorage::instance().reestablishConnection();
    const GraphQLResult wrongKey = run(QueryStorage::currentStatus());
    ASSERT_FALSE(wrongKey.ok());
    EXPECT_EQ(wrongKey.error->httpStatus, 401);
    EXPECT_TRUE(wrongKey.error->message.contains(QStringLiteral("x-api-key")));
    // The key itself never shows in the server's log.
    EXPECT_FALSE(QJsonDocument(server.requests()).toJson().contains("falsch"));
}

TEST_F(QueryStorageTest, InvalidAddressOrIdIsRefusedBeforeSending)
{
    // Put into a URL as it stands, the text behind the slash would become path and query, and the
    // request would go to another path. The client must refuse such a host itself.
    Config::instance().server_ip = QStringLiteral("127.0.0.1/evil?x=");
    QueryStorage::instance().reestablishConnection();
    const GraphQLResult badHost = run(QueryStorage::currentStatus());
    ASSERT_FALSE(badHost.ok());
    EXPECT_EQ(badHost.error->kind, GraphQLError::Kind::InvalidRequest);

    // A valid address again, so the next refusal can't come from the host.
    server.configureClient();
    QueryStorage::instance().reestablishConnection();
    // An id that is not an integer never reaches the body.
    const GraphQLResult badId = run(QueryStorage::readPatient(GraphQLNumber(QStringLiteral("1,\"x\":2"))));
    // Ids go into the body unquoted, so this text would turn "id":1 into "id":1,"x":2 and add a
    // variable of its own.
    ASSERT_FALSE(badId.ok());
    EXPECT_EQ(badId.error->kind, GraphQLError::Kind::InvalidRequest);
    // Covers both attempts: the log is still empty, so each refusal came from the client.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
