// The upload of an examination against the practice-server stand-in on a
// temporary share: what is written and registered, what each record came to,
// the refusals before anything is created, concurrent uploads and the GDT
// result of the records the server took.
#include "backend/CategoryStorage.h"
#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "backend/export/ImportItem.h"
#include "backend/export/UploadManager.h"
#include "backend/gdt/GDTChecker.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/examination/PatientBuilder.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Volumes.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServer.h"
#include "support/TempWorkDir.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// Runs the event loop until the condition holds or the time is up. The condition is asked once
// more at the end, so it must bear being called repeatedly and a change in the last turn still
// counts. Nothing is reported here; the caller asserts the result, or ignores it where a plain
// pause is wanted.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// Encodes a plain image in memory. Tests vary size and colour so that the bytes differ and a
// mixed-up file shows in a direct comparison.
QByteArray picture(const char* format, int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return out;
}

// A missing file and an empty one both give empty bytes, so tests that care about existence ask
// QFile::exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The flag separates an upload that never reported from one that reported an empty list.
struct Done {
    bool called = false;
    QList<UploadResult> results;
};

UploadOptions named(const QString& name)
{
    UploadOptions o;
    o.name = name;
    return o;
}

} // namespace

class UploadManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PracticeServer::Options options;
        options.useXjvtool = false; // stored files stay plain, so their content can be compared
        server = new PracticeServer(options);
        // Only remembered here; SetUp asserts it, so that each test fails with the server's error
        // text.
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(started) << server->error().toStdString();
        Config::instance().resetToDefaults();
        server->reset();
        server->configureClient();
        QueryStorage::instance().setDefaultTimeout(GraphQLClient::DefaultTimeoutMs);
        QueryStorage::instance().reestablishConnection();
        AnimatedDialog::setInstantTransitions(true);

        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        // A copy left by an unanswered upload would occupy its name and make a later upload wait,
        // so the folder starts empty.
        QDir(server->transferDir()).removeRecursively();
        QDir().mkpath(server->transferDir());

        // Boxes from the previous test are closed before the directory moves to this test's own
        // folder; the four are then opened there.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient", "dashboard", "videograbber"})
            BoxStore::instance().openBox(QString::fromLatin1(name));

        // With no category at all an upload is refused, so a normal test needs these. Ids 1 and 2
        // appear again in the requests.
        CategoryStorage::instance().setCategories(
            {Category(GraphQLNumber(1), QStringLiteral("Foto")), Category(GraphQLNumber(2), QStringLiteral("Röntgen"))});

        Config& c = Config::instance();
        // Short: attachment paths must fit into their GDT field.
        gdt = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/g"));
        c.gdt_exportfolder = gdt->path();
        c.gdt_exportformat = QStringLiteral("JPG");
        // Has to agree with the '3' that gdtFields() gives to the checker.
        c.gdtCharsetCode = QStringLiteral("3");

        // The fixed pauses are cut to zero and the polling made fast. 300 ms remain for a previous
        // GDT result to be taken, long enough to see that the upload waits for it. The timing is
        // static and applies to the managers created afterwards, so TearDown puts the defaults
        // back.
        UploadManager::Timing t;
        t.startDelayMs = 0;
        t.downscaleWaitMs = 0;
        t.attachmentWaitMs = 0;
        t.pixoranWaitMs = 0;
        t.exportFileWaitMs = 300;
        t.pollMs = 10;
        t.requestTimeoutMs = 4000;
        UploadManager::setTiming(t);

        root = std::make_unique<QWidget>();
        root->resize(1420, 720);
        auto* layout = new QVBoxLayout(root.get());
        // The layout hands the page to root, so it is deleted with root and the fixture keeps only
        // a plain pointer.
        page = new QWidget;
        layout->addWidget(page);
        model = std::make_unique<ContentTransformerModel>(page);
        model->provideTo(root.get());
        root->show();
        // Comes last, so that requests sent during the setup don't appear in operations().
        server->clearRequests();
    }

    void TearDown() override
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        // The model was built on the page, and the page dies with root, so the model goes first.
        model.reset();
        root.reset();
        QCoreApplication::processEvents();
        // An empty initializer gives the default timing, which undoes the short waits of SetUp and
        // of single tests.
        UploadManager::setTiming({});
        BoxStore::instance().closeAll();
        qunsetenv(Volumes::environmentVariable);
        CategoryStorage::instance().setCategories({});
        SelectedImageStorage::instance().clear();
    }

    // Builds a record the way the tests' import lists hold it. For a DICOM record bytes is the
    // preview picture and dcm the file itself. The key dcmBytes is left out when there is none,
    // rather than being set to an empty value.
    static ImportItem record(const QString& name, const QString& ext, const QByteArray& bytes,
                             std::optional<QByteArray> dcm = std::nullopt)
    {
        QVariantMap m{{QStringLiteral("timestamp"), QStringLiteral("1766300000000")},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("size"), int(bytes.size())},
                      {QStringLiteral("extension"), ext},
                      {QStringLiteral("category"), QVariant::fromValue(Category(GraphQLNumber(1), "Foto"))},
                      {QStringLiteral("bytes"), bytes}};
        if (dcm)
            m.insert(QStringLiteral("dcmBytes"), *dcm);
        return ImportItem(m);
    }

    // Names count from 1, so jpegs(2) gives Bild1 and Bild2. Width 40 + i and the shifted hue make
    // the pictures differ.
    static QList<ImportItem> jpegs(int n, const QString& prefix = QStringLiteral("Bild"))
    {
        QList<ImportItem> out;
        for (int i = 0; i < n; ++i)
            out.append(record(prefix + QString::number(i + 1), QStringLiteral("jpg"),
                              picture("JPG", 40 + i, 30, QColor::fromHsv((i * 13) % 360, 200, 200))));
        return out;
    }

    // Two different patients; the second has umlauts and a hyphen in the name.
    static Patient patientA() { return Patient(1007, QStringLiteral("Lukas"), QStringLiteral("Fuchs"), "2011-06-05"); }
    static Patient patientB() { return Patient(1009, QStringLiteral("Hans-Jörg"), QStringLiteral("Löwe"), "1970-02-14"); }

    // Starts the upload and returns at once with the state its callback will fill. The callback
    // holds a share of that state, so a late call after the test has dropped its own share is
    // harmless to memory. The manager itself belongs to the test and is kept until the end of its
    // scope.
    std::shared_ptr<Done> run(UploadManager& upload, bool closeWhenDone = true)
    {
        auto done = std::make_shared<Done>();
        upload.uploadDialog(page, {.closeWhenDone = closeWhenDone,
                                   .isNachimport = false,
                                   .whenDone = [done](const QList<UploadResult>& r) {
                                       done->called = true;
                                       done->results = r;
                                   }});
        return done;
    }

    // The operations the stand-in received, in order: field name and variables.
    static QList<std::pair<QString, QJsonObject>> operations()
    {
        QList<std::pair<QString, QJsonObject>> out;
        for (const QJsonValue& entry : server->requests()) {
            // The body is JSON text inside a JSON record, so it is parsed a second time.
            const QJsonObject body = QJsonDocument::fromJson(entry.toObject().value("body").toString().toUtf8()).object();
            const QString query = body.value("query").toString();
            // The opening bracket makes the search match the call of the field. chopped(1) removes
            // it again, so "addFile(" is listed as "addFile". Requests with neither field are left
            // out.
            for (const char* field : {"addFolder(", "addFile("})
                if (query.contains(QLatin1String(field)))
                    out.append({QString::fromLatin1(field).chopped(1), body.value("variables").toObject()});
        }
        return out;
    }
    // Adds 1 for each recorded operation with this field name, including those the server answered
    // with an error or not at all.
    static int count(const QString& field)
    {
        int n = 0;
        for (const auto& op : operations())
            n += op.first == field;
        return n;
    }

    // The server's files of the examination `folderName` of a patient: name.ext -> stored content.
    static QMap<QString, QByteArray> storedFiles(qint64 patientId, const QString& folderName)
    {
        const QJsonObject data =
            QJsonDocument::fromJson(readAll(server->dataDir() + "/practice-server.json")).object();
        std::set<QString> folders;
        for (const QJsonValue& f : data.value("folders").toArray())
            if (f["patientId"].toString() == QString::number(patientId) && f["folderName"].toString() == folderName)
                folders.insert(f["id"].toString());
        QMap<QString, QByteArray> out;
        for (const QJsonValue& f : data.value("files").toArray())
            if (folders.count(f["folderId"].toString()))
                out.insert(f["fileName"].toString() + "." + f["extension"].toString(),
                           readAll(server->shareDir() + "/" + f["stored"].toString()));
        return out;
    }

    // A folder that doesn't exist also gives an empty list, which the cases with a missing
    // TRANSFER folder rely on.
    static QStringList transferEntries() { return QDir(server->transferDir()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    // Asks the configuration each time. Only the folder is set by the fixture; the file name comes
    // from the defaults.
    QString gdtPath() const { return Config::instance().gdt_exportfolder + "/" + Config::instance().gdt_exportfile; }

    // Collects the labels of the open dialogs but skips those already closing, so a progress
    // dialog on its way out doesn't satisfy a search for a message.
    static QString dialogText()
    {
        QStringList texts;
        for (AnimatedDialog* d : AnimatedDialog::openDialogs())
            if (!d->isClosing() && d->content())
                for (QLabel* l : d->content()->findChildren<QLabel*>())
                    texts << l->text();
        return texts.join('\n');
    }

    // Checks the structure of the whole file as well as splitting it, so a test that reads one
    // field also fails on a malformed result.
    static QList<CheckedGDTField> gdtFields(const QByteArray& bytes)
    {
        QList<CheckedGDTField> fields;
        EXPECT_TRUE(checkGDTBytes(bytes, '3', &fields));
        return fields;
    }
    // Keeps the order of the file and returns repeated fields one by one; an attachment list is
    // simply the values of "6305".
    static QStringList values(const QList<CheckedGDTField>& fields, const char* id)
    {
        QStringList out;
        for (const CheckedGDTField& f : fields)
            if (f.id == id)
                out << QString::fromLatin1(f.content);
        return out;
    }

    // A failed ASSERT ends only this helper, not the test that called it. The file is flushed and
    // closed when f goes out of scope.
    void writeGdt(const QString& name, const QByteArray& content) const
    {
        QFile f(gdt->filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    TempWorkDir work;
    std::unique_ptr<QTemporaryDir> gdt;
    std::unique_ptr<QWidget> root;
    QWidget* page = nullptr;
    std::unique_ptr<ContentTransformerModel> model;

    static inline PracticeServer* server = nullptr;
    // Static like the server, because the start happens once for the suite while the check is made
    // before each test.
    static inline bool started = false;
};

TEST_F(UploadManagerTest, JpegPngAndDicomRecordsAreStoredRegisteredAndReported)
{
    const QByteArray jpg = picture("JPG", 64, 48, Qt::red);
    const QByteArray png = picture("PNG", 32, 32, Qt::green);
    const QByteArray preview = picture("JPG", 50, 40, Qt::blue);
    const QByteArray dcm = QByteArray(128, '\0') + "DICM" + QByteArray("fake dicom payload");
    QList<ImportItem> records{record("Befund1", "jpg", jpg), record("Scan", "png", png),
                              record("Roentgen", "dcm", preview, dcm)};
    // This record has both timestamps; the checks below show that fileTimestamp wins over
    // timestamp.
    records[1].insert("fileTimestamp", QStringLiteral("1766311111111"));

    auto message = std::make_shared<UploadMessage>();
    QStringList messages;
    QObject::connect(message.get(), &UploadMessage::textChanged, [&](const QString& t) { messages << t; });
    // The records carry category 1 and the options category 2 with sameCategory set, so the
    // requests must show 2.
    UploadManager upload(records, "21.12.2026 09:30", message, patientA(),
                         {.category = Category(GraphQLNumber(2), "Röntgen"), .comment = "links oben",
                          .name = "Kontrolle: links.", .sameCategory = true});
    auto done = run(upload);
    ASSERT_TRUE(waitUntil([&] { return done->called; }));
    // The GDT result is not guaranteed to be there when the callback runs, so it is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(gdtPath()); }));

    ASSERT_EQ(done->results.size(), 3);
    for (const UploadResult& r : done->results)
        EXPECT_TRUE(r.uploaded()) << r.fileName.toStdString() << ": " << r.reason.toStdString();
    EXPECT_EQ(messages.first(), "Untersuchung wird erstellt...");
    EXPECT_TRUE(messages.contains("Daten werden hochgeladen..."));
    EXPECT_TRUE(messages.contains("GDT wird exportiert..."));

    const auto ops = operations();
    // One addFolder and three addFile. The folder must come first because the files need its id.
    ASSERT_EQ(ops.size(), 4);
    EXPECT_EQ(ops[0].first, "addFolder");
    // In the title "Kontrolle: links." the colon becomes an underscore and the full stop at the
    // end is dropped. The patient id goes out as a number.
    EXPECT_EQ(ops[0].second, (QJsonObject{{"folderName", "Kontrolle_ links"}, {"patientId", 1007},
                                           {"importTimestamp", "21.12.2026 09:30"}}));
    // Keyed by file name, because after the first record the others are sent in a batch and may
    // arrive in either order.
    std::map<QString, QJsonObject> files;
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(ops[i].first, "addFile");
        files[ops[i].second["fileName"].toString()] = ops[i].second;
    }
    const QString folderId = QString::number(ops[1].second["folderId"].toVariant().toLongLong());
    // Category and comment come from the options, the import timestamp from the record, as Befund1
    // has no fileTimestamp.
    EXPECT_EQ(files["Befund1"], (QJsonObject{{"folderId", ops[1].second["folderId"]}, {"fileName", "Befund1"},
                                             {"extension", "jpg"}, {"categoryId", 2}, {"comment", "links oben"},
                                             {"importTimestamp", "1766300000000"}}));
    EXPECT_EQ(files["Scan"]["importTimestamp"], "1766311111111");
    EXPECT_EQ(files["Roentgen"]["extension"], "dcm");

    const auto stored = storedFiles(1007, "Kontrolle_ links");
    EXPECT_EQ(stored.value("Befund1.jpg"), jpg);
    EXPECT_EQ(stored.value("Scan.png"), png);
    EXPECT_EQ(stored.value("Roentgen.dcm"), dcm); // the DICOM file itself, not its preview
    EXPECT_TRUE(transferEntries().isEmpty());

    // Written after the last addFile arrived.
    qint64 lastAddFile = 0;
    // Takes the latest arrival among the addFile requests. Both sides of the comparison are
    // milliseconds since 1970, so the file's modification time can be set against it.
    for (const QJsonValue& entry : server->requests())
        if (entry.toObject().value("body").toString().contains("addFile("))
            lastAddFile = std::max<qint64>(lastAddFile, qint64(entry.toObject().value("time").toDouble()));
    EXPECT_GE(QFileInfo(gdtPath()).lastModified().toMSecsSinceEpoch(), lastAddFile);

    const auto fields = gdtFields(readAll(gdtPath()));
    EXPECT_EQ(values(fields, "3000"), QStringList{"1007"});
    // "21.12.2026 09:30" is split into a date without dots and a time whose missing seconds are
    // filled with 00.
    EXPECT_EQ(values(fields, "6200"), QStringList{"21122026"});
    EXPECT_EQ(values(fields, "6201"), QStringList{"093000"});
    // value() gives an empty string when the entry is missing, so a short result fails the
    // comparison instead of ending the program.
    EXPECT_EQ(values(fields, "6220").value(0), "Pelvane Untersuchung: Röntgen");
    EXPECT_EQ(values(fields, "6220").value(1), "Befundkommentar: links oben");
    const QStringList paths = values(fields, "6305");
    ASSERT_EQ(paths.size(), 3);
    for (const QString& p : paths)
        EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
    // The DICOM record is attached as a picture with the extension of the JPG export format,
    // although the server received the .dcm file.
    EXPECT_TRUE(paths.contains(Config::instance().gdt_exportfolder + "/Roentgen.jpg"));

    // The patient screen, with the side bars kept.
    auto* shown = qobject_cast<PatientBuilder*>(model->content());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->givenPatient().id, 1007);
    EXPECT_TRUE(upload.gdtNotices().isEmpty());
}

// One fault and the expected outcome of 25 records. The four counts have to add up to 25, as in 12
// + 0 + 9 + 4.
struct FaultCase {
    const char* name;
    QJsonObject control;
    int uploaded;
    int failed;
    int unknown;
    int notSent;
    const char* reason; // part of every failure's reason
};

TEST_F(UploadManagerTest, FaultTableOverTwentyFiveRecords)
{
    // In the silent case records 1 to 11 are answered, and of the batch 12 to 21 only the first.
    // That gives 12 uploaded and 9 unknown, and the last batch, 22 to 25, is not sent. In the
    // third case the folder answer is delayed by 400 ms, which leaves time to delete TRANSFER
    // before the first file is copied.
    const std::vector<FaultCase> cases = {
        {"errors at addFile 1, 13 and 25",
         QJsonObject{{"errorAt", QJsonObject{{"addFile", QJsonObject{{"1", "Platte voll"}, {"13", "Platte voll"},
                                                                      {"25", "Platte voll"}}}}}},
         22, 3, 0, 0, "Platte voll"},
        // The queue runs the first record alone, then batches of ten: records 1, 2-11, 12-21, 22-25.
        {"silence from addFile 13", QJsonObject{{"silentFrom", QJsonObject{{"addFile", 13}}}}, 12, 0, 9, 4, ""},
        {"TRANSFER removed mid-run", QJsonObject{{"delays", QJsonObject{{"addFolder", 400}}}}, 0, 25, 0, 0,
         "TRANSFER"},
    };
    UploadManager::Timing t = UploadManager::timing();
    // The silent case has to sit out this limit, so it is shorter than the fixture's four seconds.
    t.requestTimeoutMs = 1500;
    UploadManager::setTiming(t);

    int runNo = 0;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the server, the folder, the old GDT result and the
        // dialogs are cleared by hand. The new fault is set after the reset so that the reset
        // can't wipe it.
        server->reset();
        QDir(server->transferDir()).removeRecursively();
        QDir().mkpath(server->transferDir());
        QFile::remove(gdtPath());
        server->clearRequests();
        server->control(c.control);
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }

        // Sources as a network folder lists them: never touched by the upload.
        QList<ImportItem> records = jpegs(25, QStringLiteral("R%1_").arg(runNo));
        for (int i = 0; i < records.size(); ++i)
            records[i].insert("source", work.write(QStringLiteral("nf%1/%2.jpg").arg(runNo).arg(i), "source"));
        // The number is raised only here, after the record names and source paths have used it.
        // The first case therefore has files R0_1 to R0_25 in an examination called Serie 1.
        const QString title = QStringLiteral("Serie %1").arg(++runNo);
        UploadManager upload(records, "21.12.2026 10:00", nullptr, patientA(), named(title));
        auto done = run(upload);
        if (QString(c.name).startsWith("TRANSFER")) {
            // The request has arrived but its answer is still held back, so the upload has passed
            // its early checks and has not copied anything yet.
            ASSERT_TRUE(waitUntil([&] { return count("addFolder") == 1; }));
            QDir(server->transferDir()).removeRecursively();
        }
        ASSERT_TRUE(waitUntil([&] { return done->called; }));
        // The result is ignored on purpose. Where no file is expected, 300 ms is just a chance for
        // a wrong one to appear; where one is expected, the checks below fail without it.
        waitUntil([&] { return QFile::exists(gdtPath()); }, c.uploaded ? 5000 : 300);

        int uploaded = 0, failed = 0, unknown = 0, notSent = 0;
        QStringList confirmed, unanswered;
        for (const UploadResult& r : done->results) {
            switch (r.outcome) {
            case UploadResult::Outcome::Uploaded:
                ++uploaded;
                confirmed << r.fileName;
                break;
            case UploadResult::Outcome::Failed:
                ++failed;
                EXPECT_TRUE(r.reason.contains(QString::fromUtf8(c.reason))) << r.reason.toStdString();
                break;
            case UploadResult::Outcome::Unknown:
                ++unknown;
                unanswered << r.fileName;
                break;
            case UploadResult::Outcome::NotSent:
                ++notSent;
                break;
            }
            // Failed, unknown and unsent records must all be named to the user, not merely
            // counted.
            if (!r.uploaded()) {
                EXPECT_TRUE(dialogText().contains(r.fileName)) << r.fileName.toStdString();
            }
        }
        EXPECT_EQ(uploaded, c.uploaded);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(unknown, c.unknown);
        EXPECT_EQ(notSent, c.notSent);

        QStringList onServer = storedFiles(1007, title).keys();
        onServer.sort();
        confirmed.sort();
        // Equality works in both directions: nothing is reported as uploaded that the server
        // lacks, and nothing is stored that was reported otherwise.
        EXPECT_EQ(onServer, confirmed);
        unanswered.sort();
        QStringList left = transferEntries();
        left.sort();
        // Copies of unanswered records must stay, since the server may still fetch them, while
        // refused and finished ones are gone. With the folder deleted both lists are empty.
        EXPECT_EQ(left, unanswered);
        for (const ImportItem& r : records)
            EXPECT_TRUE(QFile::exists(r.value("source").toString()));
        // No addFile after the first unanswered one was given up on.
        // Nothing is sent after an addFile went unanswered.
        QStringList sent;
        // The request carries name and extension apart, while the results use the full file name.
        // The records here are all JPEG, so ".jpg" can be added directly.
        for (const auto& op : operations())
            if (op.first == "addFile")
                sent << op.second["fileName"].toString() + ".jpg";
        for (const UploadResult& r : done->results)
            if (r.outcome == UploadResult::Outcome::NotSent) {
                EXPECT_FALSE(sent.contains(r.fileName)) << r.fileName.toStdString();
            }

        if (c.uploaded == 0) {
            EXPECT_FALSE(QFile::exists(gdtPath()));
        } else {
            const QStringList paths = values(gdtFields(readAll(gdtPath())), "6305");
            // The attachments follow the confirmed records: 22 paths in the first case and 12 in
            // the second.
            EXPECT_EQ(paths.size(), c.uploaded);
            for (const QString& name : confirmed)
                EXPECT_TRUE(paths.contains(Config::instance().gdt_exportfolder + "/" + name)) << name.toStdString();
        }
        // The page stays for a retry.
        EXPECT_EQ(model->content(), page);
    }
}

TEST_F(UploadManagerTest, RefusalsBeforeTheExaminationIsCreated)
{
    // The prepare function breaks one condition after the loop has restored a good state. It is
    // empty where the record itself is what must be refused.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QList<ImportItem> records;
        const char* message;
    };
    const QByteArray jpg = picture("JPG", 20, 20, Qt::red);
    auto with = [&](const QString& name, const QString& ext) { return QList<ImportItem>{record(name, ext, jpg)}; };
    // The directory is created by its case but stays empty, so the volume root exists and only the
    // share in it is missing.
    const QString noShare = work.filePath("empty-volumes");
    const std::vector<Case> cases = {
        {"share missing", [&] { QDir().mkpath(noShare); qputenv(Volumes::environmentVariable, noShare.toUtf8()); },
         with("Befund", "jpg"), "Der Netzwerkshare Pelvane3 ist nicht verbunden."},
        {"TRANSFER missing", [] { QDir(server->transferDir()).removeRecursively(); }, with("Befund", "jpg"),
         "Der Ordner TRANSFER"},
        {"TRANSFER is a file", [] {
             QDir(server->transferDir()).removeRecursively();
             QFile f(server->transferDir());
             f.open(QIODevice::WriteOnly);
         },
         with("Befund", "jpg"), "Der Ordner TRANSFER"},
        {"slash in a name", {}, with("../Befund", "jpg"), "kann nicht als Dateiname verwendet werden"},
        {"backslash in a name", {}, with("a\\b", "jpg"), "kann nicht als Dateiname verwendet werden"},
        {"NUL in a name", {}, with(QString("a") + QChar(0) + "b", "jpg"), "kann nicht als Dateiname verwendet werden"},
        {"dot dot", {}, with("..", "jpg"), "kann nicht als Dateiname verwendet werden"},
        {"extension with a dot", {}, with("Befund", "jp.g"), "wird nicht unterstützt"},
        {"extension too long", {}, with("Befund", "abcdefghijk"), "wird nicht unterstützt"},
        {"empty extension", {}, with("Befund", ""), "wird nicht unterstützt"},
        {"no categories", [] { CategoryStorage::instance().setCategories({}); }, with("Befund", "jpg"),
         "keine Bildkategorie"},
        {"addFolder error", [] { server->control({{"errors", QJsonObject{{"addFolder", "kaputt"}}}}); },
         with("Befund", "jpg"), "Die Untersuchung konnte nicht erstellt werden!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->reset();
        // Undoes the previous case, which may have moved the volume root.
        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        // One case leaves a plain file under the folder's name, and mkpath can't create the folder
        // until that is gone. On a directory QFile::remove simply fails, so the line also suits
        // the other cases.
        QFile::remove(server->transferDir());
        QDir().mkpath(server->transferDir());
        CategoryStorage::instance().setCategories({Category(GraphQLNumber(1), QStringLiteral("Foto"))});
        server->clearRequests();
        // Several cases expect the same message. A dialog left from the case before would satisfy
        // the wait below at once.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        // An empty std::function is false; calling it would throw.
        if (c.prepare)
            c.prepare();
        UploadManager upload(c.records, "21.12.2026 10:00", nullptr, patientA(), named("Refused"));
        auto done = run(upload);
        ASSERT_TRUE(waitUntil([&] { return dialogText().contains(QString::fromUtf8(c.message)); }, 8000))
            << dialogText().toStdString();
        // These checks are about things that must not happen, so a few more turns of the event
        // loop give a late request or file the chance to show up.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(done->called);
        EXPECT_EQ(count("addFile"), 0);
        // Only the case in which the server itself refuses the folder may reach it; the others
        // have to stop before the first request.
        EXPECT_EQ(count("addFolder"), QString(c.name) == "addFolder error" ? 1 : 0);
        EXPECT_TRUE(transferEntries().isEmpty());
        EXPECT_FALSE(QFile::exists(gdtPath()));
    }
}

TEST_F(UploadManagerTest, TwoUploadsOfTheSameFileNameKeepTheirOwnPictures)
{
    // The delay holds both uploads open at the same time, so their equal file names meet in the
    // one TRANSFER folder.
    server->control({{"delays", QJsonObject{{"addFile", 300}}}});
    const QByteArray a = picture("JPG", 70, 50, Qt::red);
    const QByteArray b = picture("JPG", 50, 70, Qt::blue);
    UploadManager first({record("Befund1", "jpg", a)}, "21.12.2026 11:00", nullptr, patientA(), named("Parallel"));
    UploadManager second({record("Befund1", "jpg", b)}, "21.12.2026 11:00", nullptr, patientB(), named("Parallel"));
    // Both share one page, so neither is told to close it when it is done.
    auto doneA = run(first, false);
    auto doneB = run(second, false);
    ASSERT_TRUE(waitUntil([&] { return doneA->called && doneB->called; }));
    ASSERT_EQ(doneA->results.size(), 1);
    ASSERT_EQ(doneB->results.size(), 1);
    EXPECT_TRUE(doneA->results[0].uploaded()) << doneA->results[0].reason.toStdString();
    EXPECT_TRUE(doneB->results[0].uploaded()) << doneB->results[0].reason.toStdString();
    // Folder title and file name are the same for both, so only the patient id tells the two
    // stored pictures apart.
    EXPECT_EQ(storedFiles(1007, "Parallel").value("Befund1.jpg"), a);
    EXPECT_EQ(storedFiles(1009, "Parallel").value("Befund1.jpg"), b);
    EXPECT_TRUE(transferEntries().isEmpty());
}

TEST_F(UploadManagerTest, AnExistingGdtAttachmentIsNeverReplacedAndThePreviousResultIsWaitedFor)
{
    Config& c = Config::instance();
    const QByteArray older = "another patient's picture";
    // A picture with the name of the coming attachment. Replacing it would change what an older
    // GDT result points to.
    writeGdt("Befund1.jpg", older);
    writeGdt(c.gdt_exportfile, "previous result");
    UploadManager upload({record("Befund1", "jpg", picture("JPG", 30, 30, Qt::red))}, "21.12.2026 12:00", nullptr,
                         patientA(), named("Attachment"));
    auto done = run(upload);
    ASSERT_TRUE(waitUntil([&] { return done->called; }));
    // Not taken within the wait: replaced, and the user is told.
    ASSERT_TRUE(waitUntil([&] { return readAll(gdtPath()) != "previous result"; }));
    EXPECT_EQ(readAll(c.gdt_exportfolder + "/Befund1.jpg"), older);
    const QStringList paths = values(gdtFields(readAll(gdtPath())), "6305");
    // The new attachment evades to "Befund1 (2).jpg", and the GDT field must name that file and
    // not the older one.
    EXPECT_EQ(paths, QStringList{c.gdt_exportfolder + "/Befund1 (2).jpg"});
    ASSERT_EQ(upload.gdtNotices().size(), 1);
    EXPECT_TRUE(upload.gdtNotices()[0].contains("ersetzt"));
}

TEST_F(UploadManagerTest, APreviousResultTakenMeanwhileIsNotReported)
{
    Config& c = Config::instance();
    UploadManager::Timing t = UploadManager::timing();
    // Longer than the fixture's 300 ms, so the removal below falls well within the wait and not
    // after it.
    t.exportFileWaitMs = 5000;
    UploadManager::setTiming(t);
    writeGdt(c.gdt_exportfile, "previous result");
    UploadManager upload({record("Befund1", "jpg", picture("JPG", 30, 30, Qt::red))}, "21.12.2026 12:00", nullptr,
                         patientA(), named("Taken"));
    auto done = run(upload);
    ASSERT_TRUE(waitUntil([&] { return done->called; }));
    QFile::remove(gdtPath()); // the practice system takes it
    // The old file has just been removed, so a file at this path can only be the new result.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(gdtPath()); }));
    EXPECT_TRUE(upload.gdtNotices().isEmpty());
}

TEST_F(UploadManagerTest, NothingConfirmedWritesNoResult)
{
    server->control({{"errors", QJsonObject{{"addFile", "abgelehnt"}}}});
    UploadManager upload(jpegs(2), "21.12.2026 12:00", nullptr, patientA(), named("Nichts"));
    auto done = run(upload);
    // The callback also runs when nothing was uploaded; only refusals before the upload leave it
    // uncalled.
    ASSERT_TRUE(waitUntil([&] { return done->called; }));
    // Gives a wrongly written result time to appear before its absence is checked.
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(QFile::exists(gdtPath()));
    EXPECT_TRUE(transferEntries().isEmpty()); // refused copies removed
    EXPECT_TRUE(dialogText().contains("abgelehnt"));
}

TEST_F(UploadManagerTest, AnUnansweredAddFileLeavesTheNameForItsLateRegistration)
{
    // A copy of an earlier, unanswered upload holds the name: the next upload
    // waits for it and gives up when it is not taken.
    UploadManager::Timing t = UploadManager::timing();
    // The fixture leaves this wait at its default; it is shortened here because the test has to
    // see it run out.
    t.transferWaitMs = 300;
    UploadManager::setTiming(t);
    QFile stale(server->transferDir() + "/Befund1.jpg");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("the other patient's file");
    stale.close();
    UploadManager upload({record("Befund1", "jpg", picture("JPG", 30, 30, Qt::red))}, "21.12.2026 12:00", nullptr,
                         patientB(), named("Wartet"));
    auto done = run(upload);
    ASSERT_TRUE(waitUntil([&] { return done->called; }));
    ASSERT_EQ(done->results.size(), 1);
    // The record counts as failed, not as unknown, because no request for it was ever sent.
    EXPECT_EQ(done->results[0].outcome, UploadResult::Outcome::Failed);
    EXPECT_EQ(readAll(server->transferDir() + "/Befund1.jpg"), "the other patient's file");
    // An addFile carries only the name and extension, no content. Sent now, it would register the
    // other patient's file for this one.
    EXPECT_EQ(count("addFile"), 0);
}

TEST_F(UploadManagerTest, GdtExportAloneSendsNothingAndTitlesTheResultAsPostImport)
{
    QList<ImportItem> records{record("Alt1", "jpg", picture("JPG", 30, 20, Qt::red)),
                              record("Alt2", "png", picture("PNG", 20, 30, Qt::green))};
    // The right bar's records carry the category's name as text.
    for (ImportItem& r : records)
        r.insert("category", QStringLiteral("Foto"));
    UploadOptions options;
    options.category = Category(GraphQLNumber(1), "Foto");
    options.comment = "Nachbefund";
    // A second date form, day and time joined by a hyphen and with seconds. It gives the time
    // 093005, where the form with dots ends in 00.
    UploadManager upload(records, "21122026-093005", nullptr, patientA(), options);
    // Only the GDT part runs, with no examination title and no server. The category is taken from
    // the options, and the result is titled as a post-import.
    upload.exportGDT(page);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(gdtPath()); }));
    // True once no dialog is left open or those remaining are closing, so the export must also put
    // away its own progress display.
    ASSERT_TRUE(waitUntil([&] {
        for (AnimatedDialog* d : AnimatedDialog::openDialogs())
            if (!d->isClosing())
                return false;
        return true;
    }));
    const auto fields = gdtFields(readAll(gdtPath()));
    EXPECT_EQ(values(fields, "6220"), (QStringList{"Pelvane Nachimport: Foto", "Befundkommentar: Nachbefund"}));
    EXPECT_EQ(values(fields, "6201"), QStringList{"093005"});
    EXPECT_EQ(values(fields, "6305").size(), 2);
    // The absence of both operations shows that the pictures were only attached locally.
    EXPECT_EQ(count("addFolder"), 0);
    EXPECT_EQ(count("addFile"), 0);
}

TEST_F(UploadManagerTest, SilentResultFromTheDashboardHasTheSilentTitleAndNoAttachments)
{
    // The current screen is read from this box, so the dashboard has to be entered before the
    // result is written.
    BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("DASHBOARD"));
    // No records are needed for this kind of result, whereas an upload with an empty list ends in
    // an error.
    UploadManager upload({}, "21122026-093005", nullptr, patientA());
    upload.setSelectedCategory(Category::local("Sonographie"));
    // The future is the only sign of completion here, as no page, dialog or callback is passed in.
    QFuture<void> written = upload.createSilentGDT();
    ASSERT_TRUE(waitUntil([&] { return written.isFinished(); }));
    const auto fields = gdtFields(readAll(gdtPath()));
    EXPECT_EQ(values(fields, "6220"), QStringList{"Pelvane Eintrag: Sonographie"});
    EXPECT_TRUE(values(fields, "6305").isEmpty());
}

TEST_F(UploadManagerTest, NoRecordsEndsInTheErrorDialog)
{
    // An empty list has to stop before the folder is created; otherwise an empty examination would
    // remain on the server.
    UploadManager upload({}, "21.12.2026 10:00", nullptr, patientA());
    auto done = run(upload);
    ASSERT_TRUE(waitUntil([&] { return dialogText().contains("Keine Dateien wurden spezifiziert"); }));
    EXPECT_FALSE(done->called);
    EXPECT_EQ(count("addFolder"), 0);
}
