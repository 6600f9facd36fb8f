// Imports from the seeded network folder of the practice-server stand-in:
// the share's folder under a temporary volumes root, its mount table through
// the process runner. Only the files the server stored leave the grid and
// the share.
#include "NetworkPageKit.h"

#include "backend/QueryStorage.h"
#include "backend/export/UploadManager.h"
#include "frontend/pages/network/NetworkFolderPreview.h"
#include "helpers/ImportImagePreview.h"
#include "support/PracticeServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace networkkit;

namespace {

// Drives the real page against a local server whose data folder also plays the mounted share. Each
// test can thus compare three things: the grid's records, the requests the server saw and the
// files left on disk.
class NetworkFolderImportTest : public NetworkPageTest {
protected:
    void SetUp() override
    {
        NetworkPageTest::SetUp();
        server = std::make_unique<PracticeServer>();
        ASSERT_TRUE(server->start()) << server->error().toStdString();
        // The client has to point at the started server before the connection is re-established
        // below, since the categories and folders are then fetched over it.
        server->configureClient();
        QueryStorage::instance().setDefaultTimeout(GraphQLClient::DefaultTimeoutMs);
        QueryStorage::instance().reestablishConnection();
        Config& c = Config::instance();
        c.animations_activated = false;
        c.gdt_exportimages = false;
        c.gdt_exportfolder = gdt.path() + QLatin1Char('/');
        // Takes out the waiting times and polls every 10 ms to keep the uploads short. The timing
        // is static and outlives the test, so TearDown() puts the defaults back.
        UploadManager::Timing t;
        t.startDelayMs = 0;
        t.downscaleWaitMs = 0;
        t.attachmentWaitMs = 0;
        t.exportFileWaitMs = 300;
        t.pollMs = 10;
        UploadManager::setTiming(t);
        BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(bjoern()));

        // The root has to be set before the shares are mounted and before the scanner path is
        // built from it.
        setVolumesRoot(server->dataDir());
        mountShares();
        scanner = volumesRoot + QStringLiteral("/Netzwerk/Scanner");
        auto categories = CategoryStorage::instance().fillCategoriesList();
        ASSERT_TRUE(waitUntil([&] { return categories.isFinished(); }));
        auto folders = NFolderStorage::instance().fillNetworkFolderList();
        ASSERT_TRUE(waitUntil([&] { return folders.isFinished(); }));
        // The tests rely on there being exactly one network folder, the seeded scanner folder.
        ASSERT_EQ(NFolderStorage::instance().networkFolders().size(), 1);
    }
    // The dialogs and the base fixture are taken down while the server still exists; the server
    // goes last, so nothing that is closing loses it midway.
    void TearDown() override
    {
        closeDialogs();
        NetworkPageTest::TearDown();
        UploadManager::setTiming(UploadManager::Timing());
        server.reset();
    }

    static Patient bjoern()
    {
        return Patient(1003, QStringLiteral("Björn"), QStringLiteral("Schäfer"), QStringLiteral("1979-07-23"));
    }
    bool onShare(const QString& relative) const { return QFileInfo::exists(scanner + QLatin1Char('/') + relative); }
    // Gives the first record with that name, or null if there is none. Most callers use the result
    // at once and so depend on the seeded names.
    ImportItemPtr byName(const ImportItemList& list, const QString& name) const
    {
        for (const ImportItemPtr& item : list)
            if (item->name() == name)
                return item;
        return nullptr;
    }
    // Searches the recorded request bodies for the text. A request counts once, however often the
    // text occurs in it.
    int requestsFor(const QString& field) const
    {
        int n = 0;
        for (const QJsonValue& v : server->requests())
            n += v.toObject().value(QStringLiteral("body")).toString().contains(field);
        return n;
    }
    // Starts the first upload of the page and waits for its end.
    void upload(NetworkFolderManager* page)
    {
        // The wait below ends as soon as there is an outcome, so an earlier one would end it at
        // once. This helper therefore works only for a page's first upload.
        ASSERT_FALSE(page->flow().lastOutcome().has_value());
        page->startUpload();
        ASSERT_TRUE(waitUntil([page] { return page->flow().lastOutcome().has_value(); }, 60000));
        // Lets events that are already queued run before the caller looks at the page.
        QApplication::processEvents();
    }

    std::unique_ptr<PracticeServer> server;
    QTemporaryDir gdt;
    QString scanner;
};

} // namespace

TEST_F(NetworkFolderImportTest, TheSeededFolderWithItsAwkwardFiles)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    QStringList shown = names(page->model()->folderItems);
    // Sorting makes the check independent of the listing order. Capitals sort before small
    // letters, so the "not_found" placeholder comes last, at index 7.
    shown.sort();
    // Five files that were taken in, two folders and one placeholder.
    ASSERT_EQ(shown.size(), 8) << shown.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(shown.mid(0, 7), (QStringList{QStringLiteral("Aufnahme"), QStringLiteral("Behandlung 1"),
                                            QStringLiteral("Behandlung 2"), QStringLiteral("Scan_1"), QStringLiteral("Scan_2"),
                                            QStringLiteral("Scan_3"), QStringLiteral("X")}));
    EXPECT_TRUE(shown.at(7).startsWith(QLatin1String("not_found"))); // "Notiz" has no suffix
    // Just one file is left out, while "X.DB" is listed as a normal record with the extension
    // "db", as the last check shows.
    EXPECT_EQ(lines(QStringLiteral("INFO: Excluded .db file on networksearch")), 1);
    EXPECT_EQ(lines(QStringLiteral("WARNING: Failed to read file ") + scanner + QStringLiteral("/Notiz")), 1);
    const ImportItemPtr dicom = byName(page->model()->folderItems, QStringLiteral("Aufnahme"));
    ASSERT_NE(dicom, nullptr);
    EXPECT_EQ(dicom->extension(), QStringLiteral("dcm"));
    // A DICOM file starts with a preamble of 128 bytes followed by the letters "DICM", so this
    // shows that the record kept the original file and not a preview.
    EXPECT_TRUE(dicom->dcmBytes().mid(128, 4) == "DICM");
    EXPECT_EQ(byName(page->model()->folderItems, QStringLiteral("X"))->extension(), QStringLiteral("db"));
}

TEST_F(NetworkFolderImportTest, AFullImportKeepsTheFileTheServerRefused)
{
    // Makes the server refuse addFile for this one name, so a single run has both stored and
    // failed files.
    server->control({{QStringLiteral("failFileNames"), QJsonObject{{QStringLiteral("addFile"), QJsonArray{QStringLiteral("Scan_2")}}}}});
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    upload(page);
    const UploadPageOutcome& outcome = *page->flow().lastOutcome();
    EXPECT_EQ(outcome.data.size(), 6); // the files and the placeholder, no folder entries
    // Only the refused file counts as failed; the placeholder does not, although its file could
    // not be read.
    EXPECT_EQ(outcome.failed.size(), 1);
    EXPECT_EQ(lines(QStringLiteral("INFO: Using only networkfolder's content for upload")), 1);
    // Stored ones left the share; the refused one, the placeholder's file and
    // what was never listed stay.
    EXPECT_FALSE(onShare(QStringLiteral("Scan_1.png")));
    EXPECT_FALSE(onShare(QStringLiteral("Scan_3.png")));
    EXPECT_FALSE(onShare(QStringLiteral("Aufnahme.dcm")));
    EXPECT_FALSE(onShare(QStringLiteral("X.DB")));
    EXPECT_TRUE(onShare(QStringLiteral("Scan_2.png")));
    // The placeholder's record has no source, so its file stays on the share even though the
    // record leaves the grid.
    EXPECT_TRUE(onShare(QStringLiteral("Notiz")));
    EXPECT_TRUE(onShare(QStringLiteral("Thumbs.db")));
    EXPECT_TRUE(onShare(QStringLiteral("Behandlung 1/Befund_A.png")));
    // The page stays with what was not stored.
    EXPECT_TRUE(returnedFrom.isEmpty());
    QStringList left = names(page->model()->folderItems);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Behandlung 1"), QStringLiteral("Behandlung 2"), QStringLiteral("Scan_2")}));
    // One line for each deleted source: Scan_1, Scan_3, Aufnahme and X.DB.
    EXPECT_EQ(lines(QStringLiteral("INFO: Need to delete source file ")), 4);
}

TEST_F(NetworkFolderImportTest, ASelectionInASubfolderThenTheRest)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    const QString sub = scanner + QStringLiteral("/Behandlung 1");
    page->preview()->openFolder(sub);
    // Waits for the end of loading as well as for the three records, so the selection below finds
    // its names.
    ASSERT_TRUE(waitUntil([page] { return !page->isLoading() && page->model()->subfolderItems.size() == 3; }));
    EXPECT_TRUE(page->preview()->grid()->options().showPathHeader);
    page->model()->selectedItems = {byName(page->model()->subfolderItems, QStringLiteral("Befund_A")),
                                    byName(page->model()->subfolderItems, QStringLiteral("Befund_C"))};
    // Read before the upload, because the page is expected to set a different title for the next
    // import once this one is through.
    const QString title = page->flow().titleController.text();
    upload(page);
    EXPECT_EQ(page->flow().lastOutcome()->uploaded.size(), 2);
    EXPECT_EQ(lines(QStringLiteral("INFO: Using custom user's selection for upload")), 1);
    EXPECT_EQ(lines(QStringLiteral("INFO: Removed the networkFolder file Befund_A")), 1);
    EXPECT_EQ(names(page->model()->subfolderItems), QStringList{QStringLiteral("Befund_B")});
    EXPECT_TRUE(page->model()->selectedItems.isEmpty());
    EXPECT_TRUE(page->subfolderOpen());
    EXPECT_NE(page->flow().titleController.text(), title);
    EXPECT_FALSE(onShare(QStringLiteral("Behandlung 1/Befund_A.png")));
    EXPECT_FALSE(onShare(QStringLiteral("Behandlung 1/Befund_C.png")));
    EXPECT_TRUE(onShare(QStringLiteral("Behandlung 1/Befund_B.png")));
    EXPECT_EQ(page->preview()->grid()->tileCount(), 1);

    // "Direktimport" of the rest of the sub-folder: everything stored.
    page->startUpload();
    // The page already has an outcome from the first upload, so upload() can't be used again. With
    // nothing left to import the page closes, and its log line marks the end.
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("INFO: Closing NetworkFolderManager")) == 1; }, 60000));
    EXPECT_FALSE(onShare(QStringLiteral("Behandlung 1/Befund_B.png")));
    EXPECT_TRUE(onShare(QStringLiteral("Scan_1.png")));
    // The import covers the files directly in the open subfolder; one level deeper nothing is
    // touched.
    EXPECT_TRUE(onShare(QStringLiteral("Behandlung 1/Archiv/Alt.png")));
    EXPECT_EQ(lines(QStringLiteral("INFO: Using only subfolder's content for upload")), 1);
    // Each of the two uploads asked for a folder of its own.
    EXPECT_EQ(requestsFor(QStringLiteral("addFolder")), 2);
}

TEST_F(NetworkFolderImportTest, ANameThatWouldLeaveItsFolderUploadsAndDeletesNothing)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    // Only the record's name changes; the file on the share keeps its own. The ".." would lead out
    // of the target folder if the name were used as a file name.
    byName(page->model()->folderItems, QStringLiteral("Scan_1"))->insert(QStringLiteral("name"), QStringLiteral("../Scan_1"));
    // Opening the page has already sent requests. They are cleared so that the zero counts below
    // cover the upload alone.
    server->clearRequests();
    page->startUpload();
    ASSERT_TRUE(waitUntil([] { return AnimatedDialog::topmost() != nullptr; }, 20000));
    // Leaves a little more time after the dialog appears, so a request sent in spite of the
    // refusal would still be seen.
    spin(300);
    EXPECT_EQ(topDialog().second, QStringLiteral("Der Name \"../Scan_1\" kann nicht als Dateiname verwendet werden."));
    // One unusable name stops the whole import before the first request, so the files with good
    // names are not sent either.
    EXPECT_EQ(requestsFor(QStringLiteral("addFolder")), 0);
    EXPECT_EQ(requestsFor(QStringLiteral("addFile")), 0);
    for (const char* name : {"Scan_1.png", "Scan_2.png", "Scan_3.png", "X.DB", "Aufnahme.dcm"})
        EXPECT_TRUE(onShare(QString::fromLatin1(name))) << name;
    // Not even the start of a deletion is logged, which fits the five files still being on the
    // share.
    EXPECT_EQ(lines(QStringLiteral("INFO: Need to delete source file ")), 0);
}
