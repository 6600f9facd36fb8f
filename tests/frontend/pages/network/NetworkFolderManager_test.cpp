// The network-folder page without a server: listing of a folder below a
// temporary volumes root (mount table through the process runner), the
// page's dialogs, the faults of a folder that goes away, the top bar and the
// detail panel, and the page's pictures.
#include "NetworkPageKit.h"

#include "frontend/pages/examination/PatientInfo.h"
#include "frontend/pages/network/NetworkFolderPanel.h"
#include "frontend/pages/network/NetworkFolderPreview.h"
#include "frontend/pages/network/NetworkFolderPreviewPanel.h"
#include "frontend/pages/network/NetworkFoldersList.h"
#include "helpers/AnimatedButton.h"
#include "helpers/ImportImagePreview.h"
#include "helpers/ImportPreviewPathHeader.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"

#include <QImage>
#include <QBuffer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPromise>
#include <QTest>

using namespace networkkit;

namespace {

// Each seed gives its own hue, (seed * 47) % 360, so seeds 1 to 5 give 47, 94, 141, 188 and 235
// and the tiles can be told apart in the pictures. QBuffer writes straight into bytes, so the
// array is complete once save returns.
QByteArray jpeg(int seed)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 47) % 360, 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Takes the place of the native folder dialog. pickFolder notes where the dialog would have
// started and returns answer at once; until a test sets answer, it returns a null string, which
// stands for a cancelled dialog.
class FakeFilePicker : public FilePicker {
public:
    QStringList pickFiles(const QString&, const QStringList&, bool) override { return {}; }
    QString pickFolder(const QString&, const QString& start) override
    {
        starts << start;
        return answer;
    }
    QString answer;
    QStringList starts;
};

// Every test starts from the same tree on disk, the same two categories and the same three network
// folders. Storages, configuration and platform are shared singletons, so a test that needs other
// folders must set them before it opens the page.
class NetworkFolderManagerTest : public NetworkPageTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because everything below writes under volumesRoot.
        NetworkPageTest::SetUp();
        CategoryStorage::instance().setCategories(
            {Category(GraphQLNumber(1), QStringLiteral("Foto")), Category(GraphQLNumber(2), QStringLiteral("Röntgen"))});
        // Names the second category on purpose: a page that merely took the first one would show
        // "Foto" and fail the check on selectedCategory.
        Config::instance().archive_nwcategory = QStringLiteral("Röntgen");
        picker = std::make_shared<FakeFilePicker>();
        registry.registrarFor(QStringLiteral("FilePickerPlugin"))->registerLayer(picker);
        // The platform is given a plain pointer to a member of this fixture, so it must be cleared
        // again before the fixture object is destroyed.
        Platform::setRegistry(&registry);
        folder = volumesRoot + QStringLiteral("/Netzwerk/Scanner");
        // The tree mixes what a listing has to tell apart: an upper-case and a lower-case picture
        // suffix, a .db and a .DB file, and a sub-folder that holds files, its own Thumbs.db and a
        // further folder.
        write(QStringLiteral("Netzwerk/Scanner/Scan_1.JPG"), jpeg(1));
        write(QStringLiteral("Netzwerk/Scanner/Scan_2.jpg"), jpeg(2));
        write(QStringLiteral("Netzwerk/Scanner/Thumbs.db"), "cache");
        write(QStringLiteral("Netzwerk/Scanner/X.DB"), "db");
        write(QStringLiteral("Netzwerk/Scanner/Behandlung 1/Befund_A.jpg"), jpeg(3));
        write(QStringLiteral("Netzwerk/Scanner/Behandlung 1/Befund_B.jpg"), jpeg(4));
        write(QStringLiteral("Netzwerk/Scanner/Behandlung 1/Thumbs.db"), "cache");
        write(QStringLiteral("Netzwerk/Scanner/Behandlung 1/Archiv/Alt.jpg"), jpeg(5));
        mountShares();
        // Index 0 leads to the tree above. Index 1 names a share that has no folder under the
        // volumes root, index 2 a folder that was never created on the existing share. The tests
        // choose them by these positions.
        NFolderStorage::instance().setNetworkFolders(
            {NetworkFolder(GraphQLNumber(300), QStringLiteral("//127.0.0.1/Netzwerk/Scanner")),
             NetworkFolder(GraphQLNumber(301), QStringLiteral("//127.0.0.1/Fehlt/Ordner")),
             NetworkFolder(GraphQLNumber(302), QStringLiteral("//127.0.0.1/Netzwerk/Weg"))});
    }
    void TearDown() override
    {
        // Open dialogs go before the base fixture takes its parts down. The registry pointer is
        // cleared last, so whatever runs during that teardown still finds the registry.
        closeDialogs();
        NetworkPageTest::TearDown();
        Platform::setRegistry(nullptr);
    }
    void shot(const QString& name)
    {
        // Handles waiting layout and paint events first, otherwise the picture could show the
        // state before the last change.
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().save(shotPath(name)));
    }

    PluginRegistry registry;
    // Shared with the registry, so a test can set answer and read starts on the very object the
    // page asks.
    std::shared_ptr<FakeFilePicker> picker;
    QString folder;
};

} // namespace

// Nothing waits between openPage and the checks on the list, so this test, like most others here,
// depends on openPage returning only when the first listing is over.
TEST_F(NetworkFolderManagerTest, ListsTheFolderWithFolderTilesAndSkipsDbFiles)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Netzwerk Ordner"));
    EXPECT_EQ(page->patientInfo()->patient(), erika());
    EXPECT_TRUE(page->emptyState()->isHidden());
    QStringList shown = names(page->model()->folderItems);
    // The order in which a directory yields its entries is not part of what is checked, so the
    // names are sorted before the comparison.
    shown.sort();
    // "X" comes from X.DB: the filter compares the suffix with its case, so only the lower-case
    // Thumbs.db is left out. Names are shown without their suffix.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Behandlung 1"), QStringLiteral("Scan_1"), QStringLiteral("Scan_2"),
                                  QStringLiteral("X")}));
    // One line for the Thumbs.db of the top level. The one in "Behandlung 1" adds none, as the
    // sub-folder is only a tile so far and has not been read.
    EXPECT_EQ(lines(QStringLiteral("INFO: Excluded .db file on networksearch")), 1);
    EXPECT_FALSE(page->showDetails()); // the details show for the first frame only
    // Only the prefix is compared; the rest of the proposed title is left open here.
    EXPECT_EQ(page->flow().titleController.text().left(2), QStringLiteral("u_"));
    EXPECT_EQ(page->flow().selectedCategory->name, QStringLiteral("Röntgen"));
    ImportImagePreview* grid = page->preview()->grid();
    EXPECT_EQ(grid->tileCount(), 4);
    // Each notification added one tile; none was made twice.
    EXPECT_EQ(grid->tilesCreated(), 4);
    EXPECT_FALSE(page->panel()->importText().isEmpty());
    EXPECT_EQ(page->panel()->importText(), QStringLiteral("Direktimport"));
    EXPECT_TRUE(page->panel()->importEnabled());
    EXPECT_EQ(page->panel()->boxHeight(), 85);
    // The import button's box lies inside the bar, 25 right of "Details".
    auto insideTheBar = [page] {
        // Fetched anew on each call, because the lambda runs again after toggleDetails, and null
        // while the panel has no enabled import button.
        const AnimatedButton* import = page->panel()->animatedImportButton();
        if (!import)
            return false;
        // The widget is larger than the box it paints, by paintMargins on each side; the distances
        // count from the painted box.
        const QRect box = import->geometry().marginsRemoved(import->paintMargins());
        const QRect details = page->panel()->detailsButton()->geometry();
        // QRect::right() is left + width - 1, hence the extra 1: with "Details" ending at pixel
        // 899 and the box starting at 925, the gap is 925 - 899 - 1 = 25. The last condition keeps
        // "Details" in the right third of the bar, from 600 on for a width of 900.
        return box.right() < page->panel()->width() && box.left() - details.right() - 1 == 25
            && details.left() >= 2 * page->panel()->width() / 3;
    };
    EXPECT_TRUE(insideTheBar());
    // The tiles exist before their pictures do. Waiting up to five seconds for the pictures keeps
    // half-loaded tiles out of the screenshot.
    waitUntil([grid] { return grid->pendingPictures() == 0; }, 5000);
    shot(QStringLiteral("network_page_selection_mode.png"));

    // Switches the same page to the detail mode, in which the import button carries another text,
    // its box grows from 85 to 120 and the preview has a detail panel. The horizontal layout has
    // to hold in both modes.
    page->toggleDetails();
    EXPECT_TRUE(page->showDetails());
    EXPECT_EQ(page->panel()->importText(), QStringLiteral("Importieren"));
    EXPECT_EQ(page->panel()->boxHeight(), 120);
    EXPECT_TRUE(insideTheBar());
    ASSERT_NE(page->preview()->detailPanel(), nullptr);
    shot(QStringLiteral("network_page_detail_mode.png"));
}

TEST_F(NetworkFolderManagerTest, ASubfolderShowsItsFilesOnlyWithThePathHeader)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    const QString sub = folder + QStringLiteral("/Behandlung 1");
    // The page counts as being in the sub-folder at once, while its entries arrive later; that is
    // why the state is checked before the wait and the list after it.
    page->preview()->openFolder(sub);
    EXPECT_TRUE(page->subfolderOpen());
    EXPECT_EQ(page->currentSubfolder(), sub);
    waitUntil([page] { return !page->isLoading(); });
    QStringList shown = names(page->model()->subfolderItems);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Befund_A"), QStringLiteral("Befund_B")})); // no Archiv, no Thumbs.db
    // Still one line although "Behandlung 1" has a Thumbs.db of its own: the sub-folder's listing
    // leaves the file out without logging it.
    EXPECT_EQ(lines(QStringLiteral("INFO: Excluded .db file on networksearch")), 1); // the top level's only
    // Compares addresses, not contents. The grid reads the model's own list, so entering or
    // leaving a sub-folder means pointing it to the other list.
    EXPECT_EQ(page->preview()->grid()->options().items, &page->model()->subfolderItems);
    EXPECT_TRUE(page->preview()->grid()->options().showPathHeader);
    EXPECT_EQ(page->preview()->grid()->options().currentFolder, sub);
    waitUntil([page] { return page->preview()->grid()->pendingPictures() == 0; }, 5000);
    shot(QStringLiteral("network_page_subfolder.png"));

    // A reload lists the folder, then the open sub-folder again.
    page->_reloadImages();
    // Waiting for both conditions covers the two stages of the reload: the end of loading alone
    // would not show that the sub-folder's two files are back.
    waitUntil([page] { return !page->isLoading() && page->model()->subfolderItems.size() == 2; });
    EXPECT_EQ(page->model()->folderItems.size(), 4);

    // Leaving the sub-folder empties its list and points the grid back to the top level, which
    // kept its entries and needs no new listing.
    page->preview()->goUp();
    EXPECT_FALSE(page->subfolderOpen());
    EXPECT_TRUE(page->model()->subfolderItems.isEmpty());
    EXPECT_EQ(page->preview()->grid()->options().items, &page->model()->folderItems);
}

// Tells the two failures apart: a link whose share is not mounted, and a mounted share on which
// the folder is missing. Both leave an empty list and end the loading.
TEST_F(NetworkFolderManagerTest, TheListingDialogs)
{
    struct Case {
        // A position in the stored list of network folders, not an id: 1 is the folder with id
        // 301, 2 the one with id 302.
        int folder;
        QString title;
        QString text;
        QString picture;
    };
    const std::vector<Case> cases = {
        {1, NetworkFolderManager::unmappedTitle(),
         QStringLiteral("Bitte überprüfen Sie, ob dieser Netzwerkshare Ordner auf diesem Mac als Volume angebunden "
                        "ist:\nDirectory: '//127.0.0.1/Fehlt/Ordner'"),
         QStringLiteral("network_page_dialog_unmapped.png")},
        {2, NetworkFolderManager::unreachableTitle(), NetworkFolderManager::unreachableText(),
         QStringLiteral("network_page_dialog_unreachable.png")},
    };
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    for (const Case& c : cases) {
        // Changing the notifier's value is enough to start a listing of the newly selected folder;
        // the test calls no reload itself.
        page->selectedNetworkFolderNotifier().setValue(NFolderStorage::instance().networkFolders().at(c.folder));
        waitUntil([page] { return !page->isLoading(); });
        EXPECT_EQ(topDialog().first, c.title);
        EXPECT_EQ(topDialog().second, c.text);
        EXPECT_EQ(AnimatedDialog::topmost()->duration(), 650);
        EXPECT_EQ(AnimatedDialog::topmost()->content()->width(), 700);
        EXPECT_TRUE(page->model()->folderItems.isEmpty());
        EXPECT_FALSE(page->isLoading());
        shot(c.picture);
        // Each case reads the topmost dialog, so one left open could answer for the case after it.
        closeDialogs();
    }
}

TEST_F(NetworkFolderManagerTest, LinksWithDotPartsAreNeverListed)
{
    // "//host/share/../../x" would list (and after an import delete) outside the mount.
    write(QStringLiteral("Netzwerk/Scanner/../../Fremd/Geheim.jpg"), jpeg(9));
    // Covers a parent part, a single dot, a backslash and an embedded null character. The first
    // link would resolve to volumesRoot + "/Fremd", which really exists, so only the check of the
    // link itself keeps it from being listed.
    for (const QString& link : {QStringLiteral("//127.0.0.1/Netzwerk/Scanner/../../Fremd"),
                                QStringLiteral("//127.0.0.1/Netzwerk/./Scanner"), QStringLiteral("//127.0.0.1/Netzwerk\\Scanner"),
                                QStringLiteral("//127.0.0.1/Netzwerk/Scan") + QChar(0) + QStringLiteral("ner")}) {
        // The folder is replaced before the page is opened, so that the very first listing already
        // meets the refused link.
        NFolderStorage::instance().setNetworkFolders({NetworkFolder(GraphQLNumber(9), link)});
        NetworkFolderManager* page = openPage();
        ASSERT_NE(page, nullptr);
        // A refused link gets the same dialog as a share that is not mounted; there is no separate
        // message for it.
        EXPECT_EQ(topDialog().first, NetworkFolderManager::unmappedTitle()) << link.toStdString();
        EXPECT_TRUE(page->model()->folderItems.isEmpty());
        closeDialogs();
    }
    EXPECT_TRUE(QFileInfo::exists(volumesRoot + QStringLiteral("/Fremd/Geheim.jpg")));
}

TEST_F(NetworkFolderManagerTest, AFolderThatGoesAwayWhileListedEndsTheLoading)
{
    // The loader deletes the folder while the first file is taken in.
    NetworkFolderPageAssembly* shown = nullptr;
    // Built by hand instead of through openPage, because the loader has to be exchanged after
    // build() has made the model and before show() starts the listing.
    assembly = std::make_unique<NetworkFolderPageAssembly>(window.get());
    assembly->setGeometry(55, 50, 1310, 670);
    assembly->build();
    shown = assembly.get();
    const QString gone = folder;
    shown->model()->setLoader([gone](const QString& path, const QString& ext, qint64 ts, CancellationToken) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // The bytes are read before the folder is removed, so this file still arrives whole and
        // the fault meets only what comes after it.
        const QByteArray bytes = f.readAll();
        QDir(gone).removeRecursively();
        return QtFuture::makeReadyFuture(XJVContainer(ts, QFileInfo(path).completeBaseName(), ext, bytes));
    });
    shown->show();
    NetworkFolderManager* page = shown->page();
    // isLoading alone could be false before the listing has begun. The details are shown for the
    // first frame only, so their absence tells that the page is past its start.
    waitUntil([page] { return !page->showDetails() && !page->isLoading(); });
    EXPECT_EQ(topDialog().first, NetworkFolderManager::unreachableTitle());
    EXPECT_FALSE(page->isLoading());
    // What was read before stays.
    EXPECT_GE(page->model()->folderItems.size(), 1);
    // Entries come in no fixed order: the folder tile may be taken in before the first file or not
    // at all, which makes two entries or one.
    EXPECT_LE(page->model()->folderItems.size(), 2);
    closeDialogs();
}

// The sub-folder vanishes between the listing that made its tile and the click on it, so
// openFolder works with a path that was right a moment ago.
TEST_F(NetworkFolderManagerTest, ASubfolderGoneBeforeItsListingGetsTheDialog)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    const QString sub = folder + QStringLiteral("/Behandlung 1");
    QDir(sub).removeRecursively();
    page->preview()->openFolder(sub);
    waitUntil([page] { return !page->isLoading(); });
    EXPECT_EQ(topDialog().first, NetworkFolderManager::unreachableTitle());
    EXPECT_FALSE(page->isLoading());
    // Without this the second half could pass on the dialog of the first.
    closeDialogs();
    // A path outside the listed folder is not opened either.
    page->openSubfolder(volumesRoot + QStringLiteral("/Netzwerk"));
    waitUntil([page] { return !page->isLoading(); });
    EXPECT_EQ(topDialog().first, NetworkFolderManager::unreachableTitle());
    EXPECT_TRUE(page->model()->subfolderItems.isEmpty());
}

TEST_F(NetworkFolderManagerTest, TheEmptyStateAddsTheFirstFolderBelowTheVolumesRoot)
{
    // Emptied before the page opens, since the empty state is chosen from the stored folders.
    NFolderStorage::instance().setNetworkFolders({});
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->emptyState()->isHidden());
    EXPECT_EQ(page->addFirstFolderButton()->text(), QStringLiteral("Ordner hinzufügen"));
    EXPECT_EQ(page->addFirstFolderButton()->width(), 250);
    shot(QStringLiteral("network_page_empty.png"));

    page->addFirstFolder(); // cancelled
    // The dialog starts at the volumes root, with its closing slash. One entry also shows that the
    // cancelled call did open the dialog, once.
    EXPECT_EQ(picker->starts, QStringList{volumesRoot + QLatin1Char('/')});
    picker->answer = QStringLiteral("/srv/lokal");
    // "/srv/lokal" does not lie below the volumes root and so belongs to no share. The choice is
    // logged first and refused afterwards, and the storage stays as it was.
    page->addFirstFolder();
    EXPECT_EQ(lines(QStringLiteral("INFO: Adding link: /srv/lokal")), 1);
    EXPECT_EQ(topDialog().first, NetworkFolderManager::notNetworkTitle());
    EXPECT_EQ(topDialog().second, NetworkFolderManager::notNetworkText());
    shot(QStringLiteral("network_page_dialog_not_network.png"));
    closeDialogs();
    EXPECT_TRUE(NFolderStorage::instance().networkFolders().isEmpty());
}

// Feeds the states to the top bar and to the detail panel by hand, so both are compared for the
// same case without timing a real listing.
TEST_F(NetworkFolderManagerTest, TheImportButtonsFollowTheListAndTheLoading)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    page->toggleDetails();
    NetworkFolderPreviewPanel* panel = page->preview()->detailPanel();
    ASSERT_NE(panel, nullptr);
    struct Case {
        const char* what;
        bool loading;
        bool empty;
        bool enabled;
        const char* notice;
    } cases[] = {{"ready", false, false, true, ""},
                 {"loading", true, false, false, "Bitte warten..."},
                 {"empty", false, true, false, "Kein Import verfügbar"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies the list of shared pointers, not the records, which is enough to bring the list
        // back after the "empty" case.
        ImportItemList keep = page->model()->folderItems;
        if (c.empty)
            page->model()->folderItems.clear();
        page->panel()->setState(true, page->selectedNetworkFolderNotifier().value(), c.loading, c.empty);
        EXPECT_EQ(page->panel()->importEnabled(), c.enabled);
        // The panel holds one of its two import buttons at a time, so exactly one of these getters
        // returns null in each case.
        EXPECT_EQ(page->panel()->animatedImportButton() != nullptr, c.enabled);
        EXPECT_EQ(page->panel()->disabledImportButton() != nullptr, !c.enabled);
        NetworkFolderPreviewPanel::State state;
        state.isLoading = c.loading;
        // Unlike the top bar, which is told c.empty, the detail panel judges emptiness from this
        // list; hence the clearing of the model's list above.
        state.currentList = &page->model()->folderItems;
        panel->setState(state);
        // isVisibleTo asks whether the button would show if the panel did, so the answer does not
        // depend on the panel's parents.
        EXPECT_EQ(panel->importButton()->isVisibleTo(panel), c.enabled);
        if (!c.enabled) {
            EXPECT_EQ(panel->importNotice()->text(), QString::fromUtf8(c.notice));
        }
        page->model()->folderItems = keep;
    }
    // Only folder entries: the list is not empty, so import is offered.
    ImportItemList onlyFolders;
    // A record with a "folder" key is a folder tile; here that leaves just "Behandlung 1".
    for (const ImportItemPtr& item : page->model()->folderItems)
        if (item->contains(QStringLiteral("folder")))
            onlyFolders << item;
    page->model()->folderItems = onlyFolders;
    page->rebuild();
    EXPECT_TRUE(page->panel()->importEnabled());
    // Folder tiles are no files to import, so the data is empty although the button stays enabled:
    // the button follows the length of the list, not the number of files.
    EXPECT_TRUE(page->dataWithoutSelection().isEmpty());
}

TEST_F(NetworkFolderManagerTest, TheDetailPanelShowsAndRenamesTheCurrentFile)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    page->toggleDetails();
    NetworkFolderPreviewPanel* panel = page->preview()->detailPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->noFileHeading()->isVisibleTo(panel));
    EXPECT_EQ(panel->noFileHeading()->text(), QStringLiteral("Datei auswählen"));

    int scan = -1;
    // Looks the index up by name, as the place of Scan_1 in the list depends on the directory's
    // order.
    for (int i = 0; i < page->model()->folderItems.size(); ++i)
        if (page->model()->folderItems.at(i)->name() == QLatin1String("Scan_1"))
            scan = i;
    ASSERT_GE(scan, 0);
    page->selectIndex(scan);
    EXPECT_FALSE(panel->noFileHeading()->isVisibleTo(panel));
    EXPECT_EQ(panel->nameField()->text(), QStringLiteral("Scan_1"));
    // The file on disk is Scan_1.JPG; the record carries the suffix in lower case.
    EXPECT_EQ(panel->extensionLabel()->text(), QStringLiteral("jpg"));
    const qint64 size = QFileInfo(folder + QStringLiteral("/Scan_1.JPG")).size();
    // Bytes divided by 1048576 and rounded to two decimals, so a file of a few kilobytes reads
    // "0.00 MB".
    EXPECT_EQ(panel->sizeLabel()->text(), QString::number(size / 1048576.0, 'f', 2) + QStringLiteral(" MB"));

    // Typed: written into the record at once; an empty field changes nothing.
    QLineEdit* name = panel->nameField();
    name->setFocus();
    name->selectAll();
    // Sent as single key events, each of which updates the record. The dot and what follows it are
    // kept there as typed.
    QTest::keyClicks(name, QStringLiteral("Befund.links"));
    EXPECT_EQ(page->model()->folderItems.at(scan)->name(), QStringLiteral("Befund.links"));
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(page->model()->folderItems.at(scan)->name(), QStringLiteral("Befund.links"));
    page->rebuild();
    // A rebuild fills the field with the name up to its last dot, so "Befund.links" in the record
    // reads "Befund" in the field.
    EXPECT_EQ(name->text(), QStringLiteral("Befund"));
    // Set from outside (a rebuild) it writes nothing.
    page->model()->folderItems.at(scan)->insert(QStringLiteral("name"), QStringLiteral("Neu"));
    page->rebuild();
    EXPECT_EQ(page->model()->folderItems.at(scan)->name(), QStringLiteral("Neu"));

    // An index past the list, and a placeholder's size.
    page->selectIndex(int(page->model()->folderItems.size()) + 3);
    EXPECT_TRUE(panel->noFileHeading()->isVisibleTo(panel));
    auto placeholder = std::make_shared<ImportItem>();
    placeholder->insert(QStringLiteral("name"), QStringLiteral("not_found1"));
    placeholder->insert(QStringLiteral("size"), qint64(0));
    placeholder->insert(QStringLiteral("extension"), QStringLiteral("jpg"));
    page->model()->folderItems.append(placeholder);
    page->selectIndex(int(page->model()->folderItems.size()) - 1);
    EXPECT_EQ(panel->sizeLabel()->text(), QStringLiteral("0.00 MB"));

    // Clicking the current file again clears the section.
    page->preview()->grid()->options().onSelectIndex(page->currentItemIndex());
    EXPECT_EQ(page->currentItemIndex(), -1);
}

TEST_F(NetworkFolderManagerTest, TheTimeStampComesFromThePickers)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    page->toggleDetails();
    NetworkFolderPreviewPanel* panel = page->preview()->detailPanel();
    ASSERT_NE(panel, nullptr);
    // The picker is static and serves every panel, so it is replaced for the class. The values
    // show the format: the year 987 gets no leading zero, day, month, hour and minute do, and the
    // 33 seconds are dropped.
    NetworkFolderPreviewPanel::setDateTimePicker(
        [](QWidget*, const QDateTime&) { return std::optional<QDateTime>(QDateTime(QDate(987, 3, 4), QTime(7, 5, 33))); });
    panel->showDateTimePicker();
    EXPECT_EQ(page->flow().examinationTimeStamp, QStringLiteral("04.03.987 07:05"));
    EXPECT_EQ(panel->timeStampButton()->text(), QStringLiteral("04.03.987 07:05"));
    // An empty optional means the picker was cancelled; the time stamp chosen before has to
    // survive that.
    NetworkFolderPreviewPanel::setDateTimePicker([](QWidget*, const QDateTime&) { return std::optional<QDateTime>(); });
    panel->showDateTimePicker();
    EXPECT_EQ(page->flow().examinationTimeStamp, QStringLiteral("04.03.987 07:05"));
}

TEST_F(NetworkFolderManagerTest, EscapeAndTheBackArrowReturnToThePatient)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    page->closeByEscape();
    EXPECT_EQ(lines(QStringLiteral("INFO: Closing NetworkFolderManager")), 1);
    EXPECT_EQ(returnedFrom.size(), 1);
    QTest::mouseClick(reinterpret_cast<QWidget*>(page->patientInfo()->backButton()), Qt::LeftButton);
    EXPECT_EQ(returnedFrom.size(), 2);
    // Both ways lead back to the patient, but only Escape logs the closing, so the count stays at
    // one after the click on the arrow.
    EXPECT_EQ(lines(QStringLiteral("INFO: Closing NetworkFolderManager")), 1);
}

TEST_F(NetworkFolderManagerTest, TheFoldersDialogFromTheTopBar)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    page->_openNetworkFolderSetting();
    QApplication::processEvents();
    // The list is searched inside the topmost dialog, and null covers both a dialog that did not
    // open and one with other content.
    auto* list = AnimatedDialog::topmost() ? AnimatedDialog::topmost()->findChild<NetworkFoldersList*>() : nullptr;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rows().size(), 3);
    shot(QStringLiteral("network_page_folders_dialog.png"));
    // Row 2 is the third folder, id 302, which is missing on its share. The choice therefore has
    // to show up twice: in the selection and in the dialog for an unreachable folder.
    list->choose(2);
    waitUntil([page] { return !page->isLoading(); });
    EXPECT_EQ(page->selectedNetworkFolderNotifier().value()->id, GraphQLNumber(302));
    EXPECT_EQ(topDialog().first, NetworkFolderManager::unreachableTitle());
}

TEST_F(NetworkFolderManagerTest, ALateFileAfterThePageWentChangesNothing)
{
    // The loader answers only when told; the page goes before that.
    auto pending = std::make_shared<QPromise<XJVContainer>>();
    assembly = std::make_unique<NetworkFolderPageAssembly>(window.get());
    assembly->setGeometry(55, 50, 1310, 670);
    assembly->build();
    // The future stays unfinished until the test adds a result, which holds the page in its
    // loading state. The lambda and the test share the promise, so it outlives the page.
    assembly->model()->setLoader([pending](const QString&, const QString&, qint64, CancellationToken) {
        pending->start();
        return pending->future();
    });
    assembly->show();
    NetworkFolderManager* page = assembly->page();
    // Makes sure a load is really under way; without that, the late answer below would meet nobody
    // and prove nothing.
    ASSERT_TRUE(waitUntil([page] { return page->isLoading(); }));
    // Destroys the page along with the assembly, so page dangles from here on and must not be used
    // again.
    assembly.reset();
    pending->addResult(XJVContainer(1, QStringLiteral("Scan_1"), QStringLiteral("jpg"), "late"));
    pending->finish();
    // Gives continuations that were queued by the late result time to run before the files are
    // checked.
    spin(50);
    // Nothing was deleted, nothing crashed.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Scan_1.JPG")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Scan_2.jpg")));
}

TEST_F(NetworkFolderManagerTest, WithoutFoldersLeftThePageShowsItsEmptyState)
{
    NetworkFolderManager* page = openPage();
    ASSERT_NE(page, nullptr);
    // The list must hold something first, or its being empty after the reload would say nothing.
    ASSERT_FALSE(page->model()->folderItems.isEmpty());
    // What the folders dialog does after removing the last folder.
    NFolderStorage::instance().setNetworkFolders({});
    page->_reloadImages();
    QApplication::processEvents();
    EXPECT_FALSE(page->emptyState()->isHidden());
    EXPECT_TRUE(page->model()->folderItems.isEmpty());
    EXPECT_FALSE(page->isLoading());
    // Having no folder at all is a state of its own, not a fault, so the reload brings up no
    // dialog.
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}
