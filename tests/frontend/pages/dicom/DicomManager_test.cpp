// The DICOM screen on the stand-in: both modes (pictures), the upload
// checks, a part upload whose files the server deletes one by one, a failed
// transfer that keeps its file, and an image that arrives during an upload.
#include "backend/Category.h"
#include "backend/CategoryStorage.h"
#include "backend/export/UploadManager.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/UploadPageFlow.h"
#include "frontend/pages/dicom/DicomManager.h"
#include "frontend/pages/dicom/DicomPageAssembly.h"
#include "frontend/pages/dicom/DicomPanel.h"
#include "frontend/pages/dicom/WorkList.h"
#include "frontend/pages/dicom/WorklistModel.h"
#include "frontend/pages/dicom/WorklistReviewPanel.h"
#include "helpers/Config.h"
#include "helpers/ImportImagePreview.h"
#include "helpers/PelvaneDialog.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "DicomIntakeFixture.h"

#include <gtest/gtest.h>

namespace {

// Tests share one course: SetUp puts short waits and known data into process-wide objects, open()
// builds the page on files in the patient's folder, and the test then drives the screen and looks
// at the folder, the requests and the return counter. Since those objects outlive a test, whatever
// is changed here has to be put back in TearDown.
class DicomManagerTest : public DicomIntakeTest {
protected:
    void SetUp() override
    {
        DicomIntakeTest::SetUp();
        // A fatal failure in the base leaves just the base's SetUp. Without this check the lines
        // below would go on with a half-built fixture, for example with no server to call.
        if (HasFatalFailure())
            return;
        Config& c = Config::instance();
        c.gdt_exportfolder = work.filePath(QStringLiteral("GDT"));
        QDir().mkpath(c.gdt_exportfolder);
        c.archive_dcmcategory = QStringLiteral("Röntgen");
        // The waits an upload makes on its own are cut to zero or a few milliseconds. The request
        // timeout stays at 4000 so that a reply held back by 300, as in one test below, still
        // counts as a success.
        UploadManager::Timing t;
        t.startDelayMs = 0;
        t.downscaleWaitMs = 0;
        t.attachmentWaitMs = 0;
        t.pixoranWaitMs = 0;
        t.exportFileWaitMs = 300;
        t.pollMs = 10;
        t.requestTimeoutMs = 4000;
        UploadManager::setTiming(t);
        WorklistModel::setLoadDelay(0);
        // "Röntgen" has to be among the categories because archive_dcmcategory above names it. It
        // stands second, so taking the first category would not look right by chance.
        CategoryStorage::instance().setCategories({Category(GraphQLNumber(1), QStringLiteral("Foto")),
                                                  Category(GraphQLNumber(2), QStringLiteral("Röntgen"))});
        // The patient id 1007 must match the one given to patientFolder() below. Otherwise the
        // files would lie in the folder of a patient the screen is not showing.
        BoxStore::patient()->put(QStringLiteral("current_patient"),
                                 QVariant::fromValue(Patient(1007, QStringLiteral("Lukas"), QStringLiteral("Fuchs"),
                                                             QStringLiteral("2011-06-05"))));
        opg = deviceIndex(QStringLiteral("OPG"));
        BoxStore::application()->put(QStringLiteral("currentdevice_index"), opg);
        BoxStore::application()->put(QStringLiteral("currentdevice_name"), QStringLiteral("OPG"));
        // Leaving the screen is counted instead of carried out, so a test can tell no return, one
        // return and a double return apart.
        ModuleEntry::setReturnHandler([this](QWidget*) { ++returns; });
        folder = patientFolder(QStringLiteral("OPG"), 1007);
        // Drops what was recorded during the setup, so that count() and the request loops start
        // from nothing.
        server->clearRequests();
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture, so it has to go before the fixture does.
        ModuleEntry::setReturnHandler({});
        // The page goes first, while the short timings and the categories are still set and before
        // the base takes down its own parts.
        if (assembly) {
            delete assembly;
            assembly = nullptr;
        }
        UploadManager::setTiming({});
        WorklistModel::setLoadDelay(500);
        CategoryStorage::instance().setCategories({});
        DicomIntakeTest::TearDown();
    }
    // Writes the files first and builds the page afterwards, so the intake finds them on its first
    // look. The waits do not fail a test by themselves, which is why callers assert the number of
    // items. With 0 files the second wait can pass at once, so a test that placed its own file has
    // to wait again.
    DicomManager* open(int files)
    {
        // The time stamps lie one second apart, so sorting by time gives the order of the numbers:
        // Bild_1 gets 1700000000000 and Bild_3 gets 1700000002000. Index i in the model is then
        // Bild_(i + 1).
        for (int i = 0; i < files; ++i)
            put(folder, QStringLiteral("Bild_%1.dcm").arg(i + 1), "DICOM " + QByteArray::number(i + 1),
                1700000000000 + i * 1000);
        assembly = new DicomPageAssembly(opg, window.get());
        assembly->resize(window->size());
        assembly->show();
        assembly->build();
        DicomManager* screen = assembly->page();
        waitFor([&] { return !screen->reviewMode(); });
        waitFor([&] { return int(assembly->model()->receivedItems().size()) == files; });
        spin(100);
        return screen;
    }
    // QDir sorts by name unless told otherwise, so the result can be compared with a list written
    // in name order.
    QStringList folderFiles() const { return QDir(folder).entryList(QDir::Files); }
    // Counts recorded requests whose body contains the text, so the name of a GraphQL operation is
    // enough to find them. The count runs from the last clearRequests().
    int count(const QString& op)
    {
        int n = 0;
        for (const QJsonValue& r : server->requests())
            if (r.toObject().value(QStringLiteral("body")).toString().contains(op))
                ++n;
        return n;
    }

    // Created by open() and deleted in TearDown; stays null when a test ends before open().
    DicomPageAssembly* assembly = nullptr;
    QString folder;
    int opg = 0;
    // Number of times the screen asked to be left, raised by the handler from SetUp.
    int returns = 0;
};

// Goes from the panel to the review and back on one screen, since both modes work on the same
// model and the same current index.
TEST_F(DicomManagerTest, BothModesAndTheDeviceOfTheScreen)
{
    DicomManager* screen = open(3);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->model()->receivedItems().size(), 3);
    // Three files but one sound: files that come in within five seconds of the last sound stay
    // silent.
    EXPECT_EQ(audio->played.size(), 1);
    ASSERT_NE(screen->dicomPanel(), nullptr);
    EXPECT_FALSE(screen->progressBar()->isVisibleTo(screen));
    EXPECT_EQ(appKey("currentdevice_index").toInt(), opg);
    spin(300); // the worklist card's load
    shot(window.get(), QStringLiteral("dicom_screen_panel_mode.png"));
    EXPECT_EQ(screen->preview()->tileCount(), 3);

    screen->showDetails();
    ASSERT_NE(screen->reviewPanel(), nullptr);
    EXPECT_EQ(screen->currentItemIndex(), 0);
    EXPECT_EQ(screen->reviewPanel()->nameField()->text(), QStringLiteral("Bild_1"));
    // The size is shown in units of 1048576 bytes with two decimals, so anything below about 5 KB
    // reads as zero.
    EXPECT_EQ(screen->reviewPanel()->sizeLabel()->text(), QStringLiteral("0.00 MB"));
    spin(100);
    shot(window.get(), QStringLiteral("dicom_screen_review_mode.png"));
    // Index 0 is already current, and choosing the current one again clears the choice: the index
    // goes to -1 and the review shows its text for no file.
    screen->selectIndex(0);
    EXPECT_EQ(screen->currentItemIndex(), -1);
    EXPECT_TRUE(screen->reviewPanel()->noFileTitle()->isVisibleTo(screen->reviewPanel()));
    screen->_backToWorklist();
    EXPECT_FALSE(screen->reviewMode());
}

// Sizes are divided by 1048576, so 1572864 gives 1.50. The pure name drops the part after the last
// dot, and a name without a dot stays whole. A dotted DICOM identifier therefore loses its last
// number on display, which the next test builds on.
TEST(WorklistReviewPanelRules, SizesAndPureNames)
{
    EXPECT_EQ(WorklistReviewPanel::_formatFileSize(1048576), QStringLiteral("1.00"));
    EXPECT_EQ(WorklistReviewPanel::_formatFileSize(1572864), QStringLiteral("1.50"));
    EXPECT_EQ(WorklistReviewPanel::_formatFileSize(0), QStringLiteral("0.00"));
    EXPECT_EQ(WorklistReviewPanel::_getPureFileName(QStringLiteral("1.2.840.10008")), QStringLiteral("1.2.840"));
    EXPECT_EQ(WorklistReviewPanel::_getPureFileName(QStringLiteral("Bild")), QStringLiteral("Bild"));
}

// The field shows the pure name, which can be shorter than the stored one. If filling the field
// also wrote to the item, opening the review would already cut "1.2.840.10008" down to "1.2.840".
TEST_F(DicomManagerTest, TheNameFieldWritesOnEditsOnly)
{
    // Placed before open(0), which writes no files of its own; the wait after it is for this one.
    put(folder, QStringLiteral("1.2.840.10008.dcm"), "DICOM", 1700000000000);
    DicomManager* screen = open(0);
    ASSERT_TRUE(waitFor([&] { return screen->model()->receivedItems().size() == 1; }));
    screen->showDetails();
    QLineEdit* name = screen->reviewPanel()->nameField();
    EXPECT_EQ(name->text(), QStringLiteral("1.2.840"));
    // Rebuilding fills the field anew without a user's edit, so the item must keep its full name.
    screen->rebuild();
    EXPECT_EQ(screen->model()->receivedItems().first()->name(), QStringLiteral("1.2.840.10008"));
    name->selectAll();
    // Real key events are needed here: Qt reports typing as an edit, while setText() counts as a
    // change by the program.
    QTest::keyClicks(name, QStringLiteral("Kontrolle"));
    EXPECT_EQ(screen->model()->receivedItems().first()->name(), QStringLiteral("Kontrolle"));
    name->selectAll();
    // Emptying the field is an edit too, but an empty text is not written. The item keeps the last
    // name that had any characters.
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(screen->model()->receivedItems().first()->name(), QStringLiteral("Kontrolle"));
}

// One row of the upload check. The number of names also decides how many files are opened, and an
// empty message means that the upload is allowed.
struct CheckCase {
    const char* name;
    QStringList names;
    QString title;
    QString message;
};

// Joins the screen fixture with the table, so each row gets a fresh page and folder.
class DicomChecks : public DicomManagerTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(DicomChecks, NamesEveryReceivedImage)
{
    const CheckCase& c = GetParam();
    DicomManager* screen = open(int(c.names.size()));
    ASSERT_EQ(screen->model()->receivedItems().size(), c.names.size());
    // The names are set on the items directly, past the name field, because the table needs names
    // such as "b c" and duplicates that do not come from the files.
    for (int i = 0; i < c.names.size(); ++i)
        screen->model()->receivedItems().at(i)->insert(QStringLiteral("name"), c.names.at(i));
    // Only the first is selected: the others are checked all the same.
    screen->selectedItems() = {screen->model()->receivedItems().first()};
    screen->flow()->titleController.setText(c.title);
    // canUpload() answers with the message to show. Qt treats a null and an empty string as equal,
    // so either one matches the row that expects no message.
    EXPECT_EQ(screen->flow()->canUpload(), c.message);
}

// In the row with "a", "a" and "x y" two rules are broken at once, and the blank is reported
// rather than the duplicate. The lambda turns the name field into the test's suffix, so those
// names must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DicomChecks,
    ::testing::Values(
        CheckCase{"Valid", {"a", "b"}, "u_1", ""},
        CheckCase{"EmptyTitle", {"a", "b"}, "", "Die Bezeichnung der Untersuchung darf nicht leer sein"},
        CheckCase{"BlankInAnUnselectedName", {"a", "b c"}, "u_1",
                  "Die Bezeichnung \"b c\" beinhaltet ein \nLeerzeichen. Bitte verwenden Sie lediglich ein Wort als "
                  "Bezeichnung."},
        CheckCase{"TheLastBadOneIsNamed", {"a", "a", "x y"}, "u_1",
                  "Die Bezeichnung \"x y\" beinhaltet ein \nLeerzeichen. Bitte verwenden Sie lediglich ein Wort als "
                  "Bezeichnung."},
        CheckCase{"Duplicate", {"a", "a"}, "u_1",
                  "Die Bezeichnung \"a\" wurde mehrfach vergeben.\nJedes Element benötigt einen einzigartigen Namen."}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// With images left over, the screen stays open: the two uploaded ones go, the selection and the
// current index are cleared, the title is replaced and no return is made.
TEST_F(DicomManagerTest, TwoOfFiveUploadedAreDeletedInOrderTheRestStays)
{
    DicomManager* screen = open(5);
    ASSERT_EQ(screen->model()->receivedItems().size(), 5);
    const auto items = screen->model()->receivedItems();
    // Selected against the folder order on purpose: index 3 is Bild_4 and index 1 is Bild_2, so
    // the deletes must come as 4, 2 and not as 2, 4.
    screen->selectedItems() = {items.at(3), items.at(1)};
    const QString oldTitle = screen->flow()->titleController.text();
    server->clearRequests();
    screen->startUpload();
    ASSERT_TRUE(waitFor([&] { return screen->model()->receivedItems().size() == 3; }, 30000));
    // The selection is waited for on its own, since it may be cleared a moment after the last item
    // has left the model.
    ASSERT_TRUE(waitFor([&] { return screen->selectedItems().isEmpty(); }));
    EXPECT_EQ(folderFiles(), (QStringList{QStringLiteral("Bild_1.dcm"), QStringLiteral("Bild_3.dcm"),
                                          QStringLiteral("Bild_5.dcm")}));
    // Deleted one after the other, in selection order.
    QStringList deleted;
    for (const QJsonValue& r : server->requests()) {
        const QString body = r.toObject().value(QStringLiteral("body")).toString();
        // A delete that does not name Bild_4 is noted as 2. That it was Bild_2 follows from the
        // folder listing above.
        if (body.contains(QStringLiteral("deleteDicomImage")))
            deleted << (body.contains(QStringLiteral("Bild_4")) ? QStringLiteral("4") : QStringLiteral("2"));
    }
    EXPECT_EQ(deleted, (QStringList{QStringLiteral("4"), QStringLiteral("2")}));
    EXPECT_EQ(screen->model()->receivedCount(), 3);
    EXPECT_NE(screen->flow()->titleController.text(), oldTitle);
    EXPECT_EQ(screen->currentItemIndex(), -1);
    EXPECT_EQ(returns, 0);
}

// Nothing is selected, so all three images are uploaded. The second transfer is refused, and the
// upload still goes on to the third.
TEST_F(DicomManagerTest, AFailedTransferKeepsItsFileAndTheFolder)
{
    DicomManager* screen = open(3);
    server->control({{QStringLiteral("errorAt"), QJsonObject{{QStringLiteral("addFile"), QJsonObject{{QStringLiteral("2"), QStringLiteral("voll")}}}}}});
    screen->startUpload();
    ASSERT_TRUE(waitFor([&] { return screen->model()->receivedItems().size() == 1; }, 30000));
    // Leaves time for a late folder delete or return to show up. Without it the checks for zero
    // could pass too early.
    spin(300);
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("Bild_2.dcm")});
    // Deleting the folder would take the kept Bild_2 with it, so that step must not run while a
    // file is left.
    EXPECT_EQ(count(QStringLiteral("deleteDicomFolder")), 0);
    EXPECT_EQ(returns, 0);
}

// The counterpart of the two tests above: when nothing is left over, the whole folder is deleted
// and the screen is left.
TEST_F(DicomManagerTest, DirectImportOfAllDeletesTheFolderAndReturns)
{
    DicomManager* screen = open(2);
    screen->startUpload();
    ASSERT_TRUE(waitFor([&] { return returns == 1; }, 30000));
    // Checked without a further wait, so the folder has to be gone by the time the return is
    // counted.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(DicomManagerTest, AnImageArrivingDuringTheUploadSurvives)
{
    DicomManager* screen = open(2);
    // Holds back each addFile reply, so the upload is still under way when the new file comes in
    // after 100.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("addFile"), 300}}}});
    screen->startUpload();
    spin(100);
    moveIn(folder, QStringLiteral("spaet.dcm"), "late");
    // Both numbers are needed because a file is counted on arrival but becomes an item after its
    // conversion. With one old image left and the late one still converting, there would be one
    // item but a count of 2.
    ASSERT_TRUE(waitFor([&] { return screen->model()->receivedItems().size() == 1 && screen->model()->receivedCount() == 1; }, 30000));
    spin(300);
    EXPECT_EQ(folderFiles(), QStringList{QStringLiteral("spaet.dcm")});
    EXPECT_EQ(count(QStringLiteral("deleteDicomFolder")), 0);
    EXPECT_EQ(returns, 0);
}

// Leaving with an image that was not imported brings up a question first. Declining the import
// leaves the screen and does not delete the file.
TEST_F(DicomManagerTest, LeavingWithReceivedImagesAsksFirst)
{
    DicomManager* screen = open(1);
    screen->dicomPanel()->showImportInstructions();
    QCoreApplication::processEvents();
    ASSERT_NE(topDialog<PelvaneDialog>(), nullptr);
    EXPECT_EQ(topDialog<PelvaneDialog>()->titleLabel()->text(), QStringLiteral("Vorgehensweise mit DICOM"));
    EXPECT_EQ(topDialog<PelvaneDialog>()->size(), QSize(700, 700));
    shot(window.get(), QStringLiteral("dicom_instructions.png"));
    // The instructions have to be closed first, or topDialog() could find them instead of the
    // question.
    AnimatedDialog::closeTopmost();
    QCoreApplication::processEvents();

    screen->closeDicomManager();
    QCoreApplication::processEvents();
    PelvaneDialog* ask = topDialog<PelvaneDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->titleLabel()->text(), DicomManager::openDataTitle());
    shot(window.get(), QStringLiteral("dicom_open_data.png"));
    QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("dontImport")), Qt::LeftButton);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(folderFiles().size(), 1); // the received file stays in the store
}

// The intake stands still during the review, so the list cannot change under the user. A file that
// comes in meanwhile is not lost: it lies in the folder and is found once the intake runs again.
TEST_F(DicomManagerTest, TheReviewPausesTheIntakeAndTheWayBackRestartsIt)
{
    DicomManager* screen = open(1);
    ASSERT_NE(screen->dicomPanel()->detailsButton(), nullptr);
    QTest::mouseClick(screen->dicomPanel()->detailsButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen->reviewMode(); }));
    EXPECT_FALSE(DicomLooper::running());
    moveIn(folder, QStringLiteral("waehrend.dcm"), "during the review");
    // Long enough for a running intake to notice the file, so the unchanged count shows that it is
    // paused.
    spin(400);
    EXPECT_EQ(screen->model()->receivedCount(), 1);
    EXPECT_FALSE(DicomLooper::running()); // a model change in review does not restart it
    screen->_backToWorklist();
    ASSERT_TRUE(waitFor([&] { return screen->model()->receivedItems().size() == 2; }));
    EXPECT_TRUE(DicomLooper::running());
    EXPECT_EQ(DicomLooper::watchedDevice(), opg);
}

// No events are processed between the call and the checks, so the return has to happen within
// closeDicomManager() itself.
TEST_F(DicomManagerTest, LeavingWithoutImagesReturnsAtOnce)
{
    DicomManager* screen = open(0);
    screen->closeDicomManager();
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

} // namespace

TEST_F(DicomManagerTest, BackOnTheWorklistTheImportAreaStaysInViewWhileTheCardFillsIn)
{
    // The card fills in after the scroll to the end, as it does on a server.
    WorklistModel::setLoadDelay(500);
    // The low window makes the content taller than the visible part. Without a scroll range the
    // checks on the bar would say nothing, hence the assert on its maximum below.
    window->resize(1100, 520);
    DicomManager* screen = open(2);
    screen->showDetails();
    ASSERT_TRUE(waitFor([&] { return screen->reviewPanel() != nullptr; }));
    screen->_backToWorklist();
    // Rows exist only after the delayed load, so from here on the card has grown under an already
    // scrolled area.
    ASSERT_TRUE(waitFor([&] { return screen->dicomPanel() && !screen->dicomPanel()->workList()->rows().isEmpty(); }));
    spin(300);
    DicomPanel* panel = screen->dicomPanel();
    QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    QWidget* viewport = panel->scrollArea()->viewport();
    QWidget* direct = panel->directImportButton();
    ASSERT_NE(direct, nullptr);
    // In viewport coordinates 0 is the upper visible edge, so the button is in full view when its
    // top is not negative and its lower edge fits. A top of 400 and a height of 40 need a viewport
    // at least 440 high.
    const int top = direct->mapTo(viewport, QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + direct->height(), viewport->height());

    // Once the user scrolls, growing content leaves the place alone.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    // Adds 200 to the content after the jump to the start. A bar that still followed the end would
    // move to its new maximum instead of staying at 0.
    panel->workList()->setMinimumHeight(panel->workList()->height() + 200);
    spin(100);
    EXPECT_EQ(bar->value(), 0);
}
