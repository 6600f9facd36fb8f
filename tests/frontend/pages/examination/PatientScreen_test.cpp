// The patient screen against the practice-server stand-in (with the patient
// cases of patient 1009): the examination list, the start argument's module,
// the pending silent examination with its import and poll, the GDT choice,
// redating, deletion, and replies that come late for a screen, patient or
// examination that is no longer shown. Pictures for a look by eye.
#include "backend/CategoryStorage.h"
#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "backend/util/Logger.h"
#include "backend/util/VoidCallbackShortcut.h"
#include "frontend/AppWindow.h"
#include "frontend/layout/ContentTransformer.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/dicom/DicomLooper.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "frontend/pages/dicom/DicomPageAssembly.h"
#include "frontend/pages/dicom/SilentManager.h"
#include "frontend/pages/examination/PatientBuilder.h"
#include "frontend/pages/examination/PatientContent.h"
#include "frontend/pages/examination/PatientHeader.h"
#include "frontend/pages/examination/content/ExaminationListItem.h"
#include "frontend/pages/examination/content/ExaminationsRules.h"
#include "frontend/pages/examination/content/ExaminationsView.h"
#include "frontend/pages/examination/content/PendingPoll.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/DateTimePickerDialogs.h"
#include "helpers/FloatingMenu.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/Volumes.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include "backend/ImageLoaderTestKit.h"
#include "frontend/pages/examination/content/ArchiveCard.h"
#include "helpers/PelvaneImage.h"
#include "support/PracticeServer.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The folder is made on each call, because saving a picture does not create it; mkpath also
// succeeds when the folder is already there.
QString shotPath(const QString& name)
{
    const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Keeps the event loop running, since replies, timers and deferred work are handled there. A
// timeout does not fail the test by itself: the caller must assert the result or check the state
// afterwards.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition met by the last round of events still counts
    // when the deadline has passed.
    return done();
}

// Runs the event loop for the full time, whatever happens. It gives something unwanted, such as a
// late reply, the chance to show up before a test states that it did not.
void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The three named patients have fixed data here; another id gets the default name "Anna Test",
// which matters to a test that depends on the name.
Patient patient(qint64 id)
{
    switch (id) {
    case 1001: return Patient(1001, QStringLiteral("Jürgen"), QStringLiteral("Müller"), QStringLiteral("1961-04-12"));
    case 1009: return Patient(1009, QStringLiteral("Hans-Jörg"), QStringLiteral("Löwe"), QStringLiteral("1970-02-14"));
    case 1010:
        return Patient(1010, QStringLiteral("Maximilian"), QStringLiteral("Düsterhöft"), QStringLiteral("1999-08-01"));
    default: return Patient(id, QStringLiteral("Anna"), QStringLiteral("Test"), QStringLiteral("1990-01-01"));
    }
}

// Returns an empty list once the button was clicked, otherwise the texts it met while searching.
// The dialog must not be null, so callers check the title or wait for the dialog first.
QStringList pressButton(PelvaneDialog* dialog, const QString& text)
{
    QStringList seen;
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        seen << b->text();
        if (b->text() == text) {
            b->click();
            // Returns at once, because the click may close the dialog and with it the buttons
            // still in the list.
            return {};
        }
    }
    return seen;
}

// Null both when no dialog is open and when the topmost one holds another kind of widget, as with
// the SilentManager dialog.
PelvaneDialog* topDialog()
{
    AnimatedDialog* d = AnimatedDialog::topmost();
    return d ? qobject_cast<PelvaneDialog*>(d->content()) : nullptr;
}

// Gives an empty text instead of failing when there is no dialog or no title, so it can be polled
// inside waitUntil before the dialog appears.
QString dialogTitle()
{
    PelvaneDialog* d = topDialog();
    return d && d->titleLabel() ? d->titleLabel()->text() : QString();
}

// Each test gets a new window, content model, log and working directory, while the server process
// and the singletons are shared. SetUp therefore puts the shared state into a known condition and
// TearDown takes back what would reach into the next test.
class PatientScreenTest : public ::testing::Test {
protected:
    // Runs once per suite, not per test. The parameterized fixtures below inherit it, so each of
    // their suites starts a server of its own and stores it in the same static members.
    static void SetUpTestSuite()
    {
        PracticeServer::Options options;
        options.extraArguments = {QStringLiteral("--seed-patient-cases")};
        server = new PracticeServer(options);
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        // The next suite assigns this pointer anew; until then no test may use it.
        server = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure here skips the test body, so a server that did not start is reported
        // with its own error text instead of as a row of timeouts.
        ASSERT_TRUE(started) << server->error().toStdString();
        Config::instance().resetToDefaults();
        // Together with the instant dialog transitions below, this lets the tests look at a dialog
        // or page without waiting for a movement to end.
        Config::instance().animations_activated = false;
        server->reset();
        server->configureClient();
        QueryStorage::instance().setDefaultTimeout(GraphQLClient::DefaultTimeoutMs);
        QueryStorage::instance().reestablishConnection();
        AnimatedDialog::setInstantTransitions(true);
        Fonts::load();
        // The environment belongs to the whole process, not to the fixture, which is why TearDown
        // unsets it again.
        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        // The order counts: boxes of an earlier test are closed, then the directory is pointed at
        // this test's own temporary folder, and only then are the three boxes opened in it.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient", "dashboard"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        loaderkit::installXjvtool();
        CategoryStorage::instance().setCategories({Category(GraphQLNumber(1), QStringLiteral("Foto"))});
        SelectedImageStorage::instance().clear();
        // The module start delay and the poll interval are static settings. They are shortened to
        // keep the tests quick, and TearDown puts the defaults back.
        PatientContent::setModuleStartDelay(0);
        PendingPoll::setInterval(50);
        DicomLooper::stopLoop();
        // The level is lowered before the subscriber is set, so that messages below INFO reach the
        // log as well.
        Logger::setRootLevel(LogLevel::Fine);
        // Stores each record as "LEVEL: message", the form the tests search for. The lambda holds
        // this fixture's address, so TearDown has to remove it before the fixture is destroyed.
        Logger::setRootSubscriber([this](const LogRecord& r) {
            log << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });

        // The model is made before the window, because the ContentTransformer inside the window
        // keeps working with a plain pointer to it. TearDown destroys them in the opposite order.
        content = std::make_unique<ContentTransformerModel>(new QLabel(QStringLiteral("Start")));
        root = std::make_unique<QWidget>();
        root->resize(1420, 720);
        root->setAutoFillBackground(true);
        QPalette pal = root->palette();
        pal.setColor(QPalette::Window, QColor(0xFE, 0xFB, 0xFF));
        root->setPalette(pal);
        content->provideTo(root.get());
        auto* row = new QHBoxLayout(root.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new ContentTransformer(content.get()), 1);
        root->show();
        QApplication::setActiveWindow(root.get());
        AppWindow::setMainWindow(root.get());
    }

    void TearDown() override
    {
        // Asks for the topmost dialog again after each deletion, so stacked dialogs go one by one
        // until none is left.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        // The window goes before the model its widgets point to; swapping these two lines would
        // leave the widgets with a dangling pointer for their own destruction.
        root.reset();
        content.reset();
        // Carries out pending deleteLater calls now, while the boxes, the storages and the log
        // subscriber that a destructor might use are still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DicomLooper::stopLoop();
        SelectedImageStorage::instance().clear();
        Logger::setRootSubscriber({});
        BoxStore::instance().closeAll();
        CategoryStorage::instance().setCategories({});
        PatientContent::setModuleStartDelay(PatientContent::DefaultModuleStartDelayMs);
        PendingPoll::setInterval(PendingPoll::DefaultIntervalMs);
        Config::instance().resetToDefaults();
        qunsetenv(Volumes::environmentVariable);
    }

    // Returns right after one round of events, so the examinations are usually not there yet.
    // Callers that need them wait for foldersLoaded or use openList.
    PatientBuilder* open(qint64 id, const QString& reference = QString())
    {
        auto* page = new PatientBuilder(patient(id), reference);
        content->changeContent(page, root.get(), true);
        QApplication::processEvents();
        return page;
    }

    // Null when the content is another page, for example the dashboard or the DICOM page. Tests
    // use it to tell whether the patient screen is still the one shown.
    PatientBuilder* shown() const { return qobject_cast<PatientBuilder*>(content->content()); }

    // Opens the patient and waits for its examinations.
    ExaminationsView* openList(qint64 id, const QString& reference = QString())
    {
        PatientBuilder* page = open(id, reference);
        // The event loop runs during the waits and may replace the page. The guarded pointer turns
        // null then, which ends the wait and gives the caller null instead of a dangling page.
        QPointer<PatientBuilder> p(page);
        waitUntil([&] { return !p || p->content()->foldersLoaded(); });
        if (!p)
            return nullptr;
        // A patient without examinations has finished loading too, but no list ever appears; the
        // shorter limit of 2 seconds keeps that case from taking the full 10.
        waitUntil([&] { return p->content()->examinationsView() != nullptr; }, 2000);
        ExaminationsView* view = p->content()->examinationsView();
        if (view)
            waitUntil([&] { return !view->isLoadingFiles(); });
        return view;
    }

    // Makes an asynchronous request look synchronous to the test. The events must keep running
    // meanwhile, because the reply is received through them.
    GraphQLResult sendNow(const GraphQLOperation& op)
    {
        QFuture<GraphQLResult> f = QueryStorage::instance().send(op);
        waitUntil([&] { return f.isFinished(); });
        return f.result();
    }

    // A fresh pending silent job with three images for the patient on device 0.
    QString addPendingJob(qint64 id, const QString& reference)
    {
        // Three images at 100 ms each make the job last about 300 ms: long enough to see the
        // progress panel, short enough to wait for.
        server->control({{QStringLiteral("pendingImages"), 3}, {QStringLiteral("pendingImageMs"), 100}});
        // A job may already exist for this patient and device. It is removed first, so the new one
        // starts from its beginning and carries the given reference.
        sendNow(QueryStorage::removeDicomJob(GraphQLNumber(id), 0));
        const GraphQLResult r = sendNow(QueryStorage::addDicomJob(GraphQLNumber(id), 0, reference));
        EXPECT_TRUE(r.ok());
        return reference;
    }

    void appPut(const QString& key, const QVariant& value) { BoxStore::application()->put(key, value); }
    bool appHas(const QString& key) { return BoxStore::application()->containsKey(key); }
    // Finds a part of a line and searches the log since SetUp, not since the last action. A test
    // that opens a patient twice therefore counts the lines of both openings.
    QStringList lines(const QString& part) const { return log.filter(part); }
    void shoot(const QString& name) { root->grab().save(shotPath(name)); }

    // Static because SetUpTestSuite runs without a fixture object; inline lets the members be
    // initialized inside the class.
    static inline PracticeServer* server = nullptr;
    static inline bool started = false;
    TempWorkDir work;
    QStringList log;
    std::unique_ptr<ContentTransformerModel> content;
    std::unique_ptr<QWidget> root;
};

// ---- the list ----------------------------------------------------------------

TEST_F(PatientScreenTest, ListsTheExaminationsNewestFirstAndEmptyOnesOnlyWithDeletedShown)
{
    ExaminationsView* view = openList(1009);
    ASSERT_NE(view, nullptr);
    // The patient has four examinations on the server. The fourth holds only deleted files and
    // stays out of the list until deleted ones are shown.
    ASSERT_EQ(view->rowCount(), 3);
    EXPECT_EQ(view->row(0)->titleText(), QStringLiteral("Serie"));
    EXPECT_EQ(view->row(0)->timeText(), QStringLiteral("01.04.2025 - 10:00"));
    EXPECT_EQ(view->row(0)->countText(), QStringLiteral("3 Dokumente"));
    EXPECT_EQ(view->row(2)->countText(), QStringLiteral("1 Dokument"));
    EXPECT_TRUE(view->row(0)->isChosen());
    EXPECT_EQ(view->row(0)->height(), 116);
    // The chosen examination's files, img1, img2, img10 at one time.
    QStringList names;
    for (const ExaminationFile& f : view->files())
        names << f.fileName;
    // The three files share one creation time, so the name decides, with its number compared as a
    // number. Plain text order would put img10 between img1 and img2.
    EXPECT_EQ(names, (QStringList{"img1", "img2", "img10"}));
    ASSERT_NE(view->grid(), nullptr);
    EXPECT_EQ(view->grid()->files().size(), 3);
    settle(300);
    shoot(QStringLiteral("patient-screen-list.png"));

    // Control+Shift+Alt+L: deleted ones too, the same examination chosen again.
    view->choose(1);
    waitUntil([&] { return !view->isLoadingFiles(); });
    PatientContent* c = shown()->content();
    view->toggleShowDeleted();
    // The switch loads the list again, so the flag alone is not enough: the row count shows that
    // the new list has arrived.
    ASSERT_TRUE(waitUntil([&] { return c->showInvisible() && view->rowCount() == 4; }));
    waitUntil([&] { return !view->isLoadingFiles(); });
    EXPECT_EQ(view->chosenIndex(), 1);
    EXPECT_EQ(view->row(1)->titleText(), QStringLiteral("Kontrolle"));
    EXPECT_TRUE(view->row(3)->showsDeleted());
    EXPECT_EQ(view->row(3)->titleText(), QStringLiteral("Alle gelöscht"));
    EXPECT_FALSE(view->row(2)->showsDeleted());
    // The note used to find the chosen examination again must be used up by the reload, otherwise
    // a later list would be led by it. The switch itself stays stored in the box.
    EXPECT_FALSE(appHas(QStringLiteral("selectedExamination")));
    EXPECT_TRUE(BoxStore::application()->get(QStringLiteral("showInvisible")).toBool());
    view->choose(3);
    waitUntil([&] { return !view->isLoadingFiles(); });
    // Choosing the row of deleted files loads them like other files, here two.
    EXPECT_EQ(view->files().size(), 2);
    settle(300);
    shoot(QStringLiteral("patient-screen-deleted-row.png"));
}

TEST_F(PatientScreenTest, ControlAMarksTheWholeExaminationAndTheRowMenuChoosesItsRowFirst)
{
    ExaminationsView* view = openList(1009);
    ASSERT_NE(view, nullptr);
    SelectedImageStorage& s = SelectedImageStorage::instance();
#ifdef Q_OS_MACOS
    // On macOS Qt reports the Command key as ControlModifier and the physical Control key as
    // MetaModifier, so the modifier has to be swapped for the same key press.
    const Qt::KeyboardModifiers control = Qt::MetaModifier;
#else
    const Qt::KeyboardModifiers control = Qt::ControlModifier;
#endif
    // The keys reach the view wherever the focus is inside it.
    QTest::keyClick(static_cast<QWidget*>(view->shortcuts()), Qt::Key_A, control);
    EXPECT_EQ(s.selectionCount(), 3);
    EXPECT_TRUE(view->row(0)->isMarked());
    waitUntil([&] { return !view->isLoadingFiles(); });
    // The same command works as a switch: with the whole examination selected, it takes the
    // selection back and the row loses its mark.
    view->toggleWholeSelection();
    EXPECT_EQ(s.selectionCount(), 0);
    EXPECT_FALSE(view->row(0)->isMarked());

    // "Untersuchung auswählen" on a row that is not the chosen one.
    waitUntil([&] { return !view->isLoadingFiles(); });
    // Row 1 is not loaded at this moment. It has to be chosen and its files fetched before they
    // can be selected, so the selection of 2 is waited for and not read at once.
    view->selectWhole(1, true);
    ASSERT_TRUE(waitUntil([&] { return s.selectionCount() == 2; }));
    EXPECT_EQ(view->chosenIndex(), 1);
    // Guards against a mix: had the files still on screen been taken, the selection would hold
    // files of row 0 under the heading of row 1.
    for (const ExaminationFile& f : SelectedImageStorage::selectedImageDetails())
        EXPECT_EQ(f.folderId, view->chosenExamination()->id);
    EXPECT_TRUE(view->row(1)->isMarked());
    EXPECT_FALSE(view->row(0)->isMarked());

    // The row menus: a marked row offers only its deselection, over the whole card.
    EXPECT_EQ(view->row(1)->menuArea(), view->row(1)->rect().adjusted(8, 4, -8, -4));
    EXPECT_EQ(view->row(0)->menuArea(), QRect(0, 0, 200, 95));
    view->openRowMenu(1, view->row(1)->mapToGlobal(QPoint(20, 20)));
    ASSERT_NE(FloatingMenu::current(), nullptr);
    ASSERT_EQ(FloatingMenu::current()->entryCount(), 1);
    EXPECT_EQ(FloatingMenu::current()->entryText(0), QStringLiteral("Untersuchung nicht auswählen"));
    FloatingMenu::current()->activate(0);
    EXPECT_EQ(s.selectionCount(), 0);
    waitUntil([&] { return !view->isLoadingFiles(); });
    // The same call on an unmarked row offers two entries, and the change of date is one of them;
    // on the marked row above it was missing.
    view->openRowMenu(0, view->row(0)->mapToGlobal(QPoint(20, 20)));
    ASSERT_NE(FloatingMenu::current(), nullptr);
    ASSERT_EQ(FloatingMenu::current()->entryCount(), 2);
    EXPECT_EQ(FloatingMenu::current()->entryText(0), QStringLiteral("Untersuchung auswählen"));
    EXPECT_EQ(FloatingMenu::current()->entryText(1), QStringLiteral("Datum ändern"));
    // The menu is closed without a choice, so it does not stay open as the current menu for the
    // next test.
    FloatingMenu::closeCurrent();
}

TEST_F(PatientScreenTest, DeleteLowersTheCountByTheFilesDeletedAndReloads)
{
    ExaminationsView* view = openList(1001);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->rowCount(), 2);
    view->choose(1); // "Kontrolle", three files
    waitUntil([&] { return !view->isLoadingFiles(); });
    ASSERT_EQ(view->files().size(), 3);
    // Two of the three files are selected, so a count lowered by one per action or set to zero
    // would both be noticed.
    SelectedImageStorage::instance().add(view->files().at(0));
    SelectedImageStorage::instance().add(view->files().at(1));
    const int requestsBefore = int(server->requests().size());
    view->deleteSelected();
    ASSERT_EQ(dialogTitle(), QStringLiteral("2 Dateien löschen"));
    ASSERT_TRUE(pressButton(topDialog(), QStringLiteral("Wirklich löschen")).isEmpty());
    // The folder entry is corrected in place first, 3 - 2 = 1, and the row shows it before the
    // list is fetched again.
    ASSERT_TRUE(waitUntil([&] { return view->inputs().folders->at(1).filescount == 1; }));
    EXPECT_EQ(view->row(1)->countText(), QStringLiteral("1 Dokument"));
    // 500 ms later the list is loaded again.
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("Loading all Examinations of patient #1001")).size() == 2; }));
    EXPECT_GT(int(server->requests().size()), requestsBefore);
    // Delete with nothing selected shows nothing.
    view->deleteSelected();
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(PatientScreenTest, TheWorkDeskTakesTheExaminationsPlaceAndEscapeOpensThePatientAnew)
{
    ExaminationsView* view = openList(1009);
    ASSERT_NE(view, nullptr);
    PatientBuilder* page = shown();
    // The selection is made before the desk opens, so the end of the test can show that Escape
    // leaves it alone.
    SelectedImageStorage::instance().addAll(view->files());
    page->toggleWorkdesk();
    EXPECT_TRUE(page->workdeskOpen());
    QWidget* desk = page->content()->workdeskArea();
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(desk->objectName(), QStringLiteral("workdeskArea")); // made by PatientBuilder::createWorkdesk
    // Opening the desk removes the examinations view, so the pointer taken at the start must not
    // be used from here on.
    EXPECT_EQ(page->content()->examinationsView(), nullptr);
    EXPECT_EQ(lines(QStringLiteral("Opening WorkDesk")).size(), 1);
    QApplication::processEvents();
    // The key goes to the parent of the desk area and not to the area itself.
    QTest::keyClick(desk->parentWidget(), Qt::Key_Escape);
    QApplication::processEvents();
    auto* reopened = shown();
    ASSERT_NE(reopened, nullptr);
    // Here the old page is only compared by address and never dereferenced, since it may already
    // be gone after the change of content.
    EXPECT_NE(reopened, page);
    EXPECT_FALSE(reopened->workdeskOpen());
    EXPECT_EQ(SelectedImageStorage::instance().selectionCount(), 3); // the selection stays
}

TEST_F(PatientScreenTest, DeletingAnotherExaminationsFileKeepsTheCountAndAShorterListAValidChoice)
{
    ExaminationsView* view = openList(1006);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->rowCount(), 2);
    ASSERT_EQ(view->row(0)->titleText(), QStringLiteral("Nachkontrolle"));
    // The first examination has exactly one file. Deleting it empties the examination, which is
    // what makes the list shorter further down.
    ASSERT_EQ(view->files().size(), 1);
    SelectedImageStorage::instance().add(view->files().at(0));
    // The selected file stays in the first examination while the second becomes the chosen one.
    // The deletion must go by the file's own examination and not by the choice.
    view->choose(1);
    waitUntil([&] { return !view->isLoadingFiles(); });
    const int before = view->inputs().folders->at(1).filescount;
    view->deleteSelected();
    ASSERT_EQ(dialogTitle(), QStringLiteral("Datei löschen"));
    ASSERT_TRUE(pressButton(topDialog(), QStringLiteral("Wirklich löschen")).isEmpty());
    // The reload hides the emptied examination; the choice stays valid.
    ASSERT_TRUE(waitUntil([&] { return view->rowCount() == 1; }));
    // The choice was index 1 of two rows. With one row left that index would lie behind the end,
    // so it has to fall back to 0.
    EXPECT_EQ(view->chosenIndex(), 0);
    // The examination that was at index 1 now stands at 0. Its count is unchanged, because the
    // deleted file was not one of its own.
    EXPECT_EQ(view->inputs().folders->at(0).filescount, before);
    EXPECT_EQ(view->row(0)->titleText(), QStringLiteral("Alle Formate"));
    ASSERT_TRUE(waitUntil([&] { return view->grid() != nullptr; }));
}

TEST_F(PatientScreenTest, TheSortOrderRebuildsWithoutReloadingAndTheCategoryModeReloadsOnTheWayBack)
{
    ExaminationsView* view = openList(1009);
    ASSERT_NE(view, nullptr);
    PatientContent* c = shown()->content();
    ASSERT_NE(c->title(), nullptr);
    // Taken as a base after the first opening; the checks below compare against it to tell a mere
    // rebuild from a new request for the list.
    const int loads = int(lines(QStringLiteral("Loading all Examinations of patient #1009")).size());
    appPut(QStringLiteral("image_sorting"), QStringLiteral("Absteigend sortieren"));
    c->onViewModeChanged(QStringLiteral("Alle Untersuchungen"));
    // A changed sort order is applied by the existing view, so the pointer stays valid and only
    // the files are ordered anew.
    EXPECT_EQ(c->examinationsView(), view);
    waitUntil([&] { return !view->isLoadingFiles(); });
    EXPECT_EQ(view->files().first().fileName, QStringLiteral("img1")); // one time: names ascend still
    EXPECT_EQ(int(lines(QStringLiteral("Loading all Examinations of patient #1009")).size()), loads);

    c->onViewModeChanged(QStringLiteral("Nach Kategorie"));
    EXPECT_NE(c->categoryView(), nullptr);
    EXPECT_EQ(c->examinationsView(), nullptr);
    // Going to the categories has removed the list view. Coming back therefore loads the
    // examinations once more (loads + 1) and starts with the first one chosen.
    c->onViewModeChanged(QStringLiteral("Alle Untersuchungen"));
    ASSERT_TRUE(waitUntil([&] { return c->examinationsView() != nullptr; }));
    // The old view is gone by now, which is why the new one is asked for through the content and
    // not through the earlier pointer.
    EXPECT_EQ(int(lines(QStringLiteral("Loading all Examinations of patient #1009")).size()), loads + 1);
    EXPECT_EQ(c->examinationsView()->chosenIndex(), 0);
}

TEST_F(PatientScreenTest, TheBackArrowHidesTheDeskAndEmptiesTheSelection)
{
    ExaminationsView* view = openList(1009);
    ASSERT_NE(view, nullptr);
    PatientBuilder* page = shown();
    SelectedImageStorage::instance().addAll(view->files());
    page->toggleWorkdesk();
    ASSERT_NE(page->closeButton(), nullptr);
    // The arrow differs from Escape in two ways: the same screen object stays, so page may still
    // be used, and the selection is emptied.
    page->closeButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(shown(), page); // no new screen
    EXPECT_FALSE(page->workdeskOpen());
    EXPECT_EQ(SelectedImageStorage::instance().selectionCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return page->content()->examinationsView() != nullptr; }));
}

TEST_F(PatientScreenTest, ARenameStaysWhenTheScreenOpensAnew)
{
    // Built by hand because patient() would give 1003 its default name, and the test needs the
    // name that is about to be corrected.
    auto* page = new PatientBuilder(Patient(1003, QStringLiteral("Björn"), QStringLiteral("Schäfer"),
                                            QStringLiteral("1979-07-23")),
                                    QString());
    content->changeContent(page, root.get(), true);
    ASSERT_TRUE(waitUntil([&] { return page->content()->foldersLoaded(); }));
    // By the rule of PatientNameRule this correction counts 1 for the length and 2 for the shifted
    // "er", together 3, the highest count that acceptsCorrection still takes.
    page->header()->updatePatientName(QStringLiteral("Björn"), QStringLiteral("Schäffer"));
    // The new name must reach the patient the screen was given, not only the header, because that
    // copy is used when the screen is opened again.
    ASSERT_TRUE(waitUntil([&] { return page->givenPatient().lastname == QStringLiteral("Schäffer"); }));
    EXPECT_EQ(page->patient().lastname, QStringLiteral("Schäffer"));
    // Opening and closing the desk is the short way to make the program build a new screen for the
    // same patient.
    page->toggleWorkdesk();
    page->closeWorkdesk();
    auto* reopened = shown();
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, page);
    EXPECT_EQ(reopened->givenPatient().lastname, QStringLiteral("Schäffer"));
    EXPECT_EQ(reopened->header()->patient().lastname, QStringLiteral("Schäffer"));
}

// ---- the GDT choice and redating ----------------------------------------------------

TEST_F(PatientScreenTest, AGdtReferenceChoosesItsExaminationOrSaysItIsNotThere)
{
    // The flag has to be in the box before the page is built. The opening uses it up, which is why
    // it is put back for the second half of the test.
    appPut(QStringLiteral("isActionFromGDT"), true);
    // The reference is date and time in one text: 20250201---100000 is 1 February 2025, 10:00:00,
    // the oldest of the three examinations and so row 2.
    ExaminationsView* view = openList(1009, QStringLiteral("20250201---100000"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->chosenIndex() == 2; }));
    EXPECT_EQ(view->scrollTarget(), 0);
    EXPECT_EQ(lines(QStringLiteral("INFO: found examination")).size(), 1);
    EXPECT_FALSE(appHas(QStringLiteral("isActionFromGDT")));
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);

    appPut(QStringLiteral("isActionFromGDT"), true);
    view = openList(1009, QStringLiteral("20200101---000000"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([] { return AnimatedDialog::topmost() != nullptr; }));
    EXPECT_EQ(dialogTitle(), ExaminationsView::notFoundTitle());
    // An unknown reference leaves the ordinary choice, the first row, and the user is told of it
    // by the dialog.
    EXPECT_EQ(view->chosenIndex(), 0);
    EXPECT_EQ(lines(QStringLiteral("WARNING: Could not find any examination from 20200101---000000!")).size(), 1);
}

TEST_F(PatientScreenTest, RedatingTheChosenExaminationOverridesItsFileTimesOnce)
{
    ExaminationsView* view = openList(1009);
    ASSERT_NE(view, nullptr);
    view->choose(1);
    waitUntil([&] { return !view->isLoadingFiles(); });
    // The id is kept because an index says nothing after a change of date; the entry is looked up
    // by this id later.
    const GraphQLNumber id = view->chosenExamination()->id;

    // A cancel of the date ends it: nothing sent.
    QFuture<void> cancelled = view->changeExTimestamp(1);
    ASSERT_EQ(dialogTitle(), DateTimePickerDialogs::dateTitle());
    ASSERT_TRUE(pressButton(topDialog(), DateTimePickerDialogs::cancelText()).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return cancelled.isFinished(); }));
    EXPECT_TRUE(lines(QStringLiteral("Changeing examinationfolder")).isEmpty());

    QFuture<void> done = view->changeExTimestamp(1);
    auto* calendar = topDialog()->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->minimumDate(), QDate(1900, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    // The calendar starts at today and the time at midnight, not at the examination's present date
    // and time.
    EXPECT_EQ(calendar->selectedDate(), QDate::currentDate());
    calendar->setSelectedDate(QDate(2024, 5, 3));
    shoot(QStringLiteral("patient-screen-date-picker.png"));
    ASSERT_TRUE(pressButton(topDialog(), DateTimePickerDialogs::okText()).isEmpty());
    // The time is asked for in a second dialog, which appears only after the date was confirmed;
    // topDialog must be read again for it.
    ASSERT_TRUE(waitUntil([] { return dialogTitle() == DateTimePickerDialogs::timeTitle(); }));
    auto* time = topDialog()->findChild<QTimeEdit*>();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->time(), QTime(0, 0));
    time->setTime(QTime(14, 30));
    ASSERT_TRUE(pressButton(topDialog(), DateTimePickerDialogs::okText()).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(lines(QStringLiteral("INFO: Changeing examinationfolder's creationtime to 2024-05-03T14:30:00.000")).size(), 1);
    const int index = ExaminationsRules::indexOfFolder(*view->inputs().folders, id);
    // With its new date in 2024 the examination is older than the one of February 2025 below it
    // and would sort last. It keeps index 1 until the list is loaded again.
    ASSERT_EQ(index, 1); // not re-sorted
    EXPECT_EQ(view->row(1)->timeText(), QStringLiteral("03.05.2024 - 14:30"));
    // What assistive tools read follows the row in place.
    EXPECT_EQ(view->row(1)->accessibleName(), QStringLiteral("03.05.2024 - 14:30 ") + view->row(1)->examination().folderName);
    EXPECT_FALSE(view->row(1)->examination().pending);
    waitUntil([&] { return !view->isLoadingFiles(); });
    ASSERT_FALSE(view->files().isEmpty());
    // The files take the examination's new time for this one load, although the server still
    // reports their old times, as the rebuild below shows.
    for (const ExaminationFile& f : view->files())
        EXPECT_EQ(f.creationTimestamp, QStringLiteral("2024-05-03T14:30:00.000"));
    // The override is a note in the application box. It must be gone after one use, or the next
    // examination loaded would show a wrong time.
    EXPECT_FALSE(appHas(QStringLiteral("need_to_update_cached_images")));

    // The next load shows the server's times again.
    view->rebuild();
    waitUntil([&] { return !view->isLoadingFiles(); });
    for (const ExaminationFile& f : view->files())
        EXPECT_EQ(f.creationTimestamp, QStringLiteral("2025-03-01T10:00:00"));
}

TEST_F(PatientScreenTest, AnOverrideNeverServesAnotherExaminationOrAnotherView)
{
    ExaminationsView* view = openList(1009);
    ASSERT_NE(view, nullptr);
    // An override left by someone else is dropped unused by the next load.
    appPut(QStringLiteral("need_to_update_cached_images"), QStringLiteral("1999-01-01T00:00:00.000"));
    view->choose(1);
    waitUntil([&] { return !view->isLoadingFiles(); });
    for (const ExaminationFile& f : view->files())
        EXPECT_NE(f.creationTimestamp, QStringLiteral("1999-01-01T00:00:00.000"));
    // Dropping it is as important as not using it: a note left in the box could still be applied
    // by a later load.
    EXPECT_FALSE(appHas(QStringLiteral("need_to_update_cached_images")));
}

// ---- the start argument ----------------------------------------------------------------

struct ArgumentCase {
    const char* name;
    // Two kinds of "nothing" are told apart: an invalid QVariant means the key is not put at all,
    // while the null pointer value is put and is present with an empty meaning.
    QVariant argument;
    enum { Dicom, Unknown, Nothing } expect;
};

// Built on the same fixture, so each case gets a fresh window and fresh boxes and cannot see the
// argument of the case before.
class StartArgument : public PatientScreenTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(StartArgument, OpensItsModuleOnceAndTheFlagGoes)
{
    const ArgumentCase& c = GetParam();
    if (c.argument.isValid())
        appPut(QStringLiteral("openArgument"), c.argument);
    appPut(QStringLiteral("isActionFromGDT"), true);
    // A device given in advance keeps the choice dialog away; the test with the device dialog
    // leaves this key out.
    appPut(QStringLiteral("dicomdevice_index"), 1);
    // The returned page is not kept, because the start argument may replace it with the page of
    // the module at once.
    open(1009);
    // The flag's removal is the sign that the argument was dealt with, and it comes in all three
    // outcomes, also when nothing opens.
    ASSERT_TRUE(waitUntil([&] { return !appHas(QStringLiteral("isActionFromGDT")); }));
    // The case Nothing has no event to wait for. This pause gives a page or dialog opened by
    // mistake the time to appear.
    settle(100);
    switch (c.expect) {
    case ArgumentCase::Dicom: {
        auto* page = qobject_cast<DicomPageAssembly*>(content->content());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->deviceIndex(), 1);
        break;
    }
    case ArgumentCase::Unknown:
        ASSERT_NE(shown(), nullptr);
        EXPECT_EQ(dialogTitle(), PatientContent::unknownModuleTitle());
        EXPECT_FALSE(topDialog()->findChildren<QLabel*>().isEmpty());
        {
            bool quoted = false;
            // The blank at the end is kept in the quoted text: the argument is not trimmed, while
            // its upper and lower case do not matter, as "DICOM" and "Dicom" show.
            for (QLabel* l : topDialog()->findChildren<QLabel*>())
                quoted |= l->text() == QStringLiteral("Empfangenes Argument: \"dicom \"");
            EXPECT_TRUE(quoted);
        }
        break;
    case ArgumentCase::Nothing:
        ASSERT_NE(shown(), nullptr);
        EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
        break;
    }
    // openArgument is never deleted.
    EXPECT_EQ(appHas(QStringLiteral("openArgument")), c.argument.isValid());
}

// The name field becomes part of the test name, where googletest allows no blanks or hyphens, so
// the names are single words.
INSTANTIATE_TEST_SUITE_P(Cases, StartArgument,
                         ::testing::Values(ArgumentCase{"Upper", QStringLiteral("DICOM"), ArgumentCase::Dicom},
                                           ArgumentCase{"Capital", QStringLiteral("Dicom"), ArgumentCase::Dicom},
                                           ArgumentCase{"Blank", QStringLiteral("dicom "), ArgumentCase::Unknown},
                                           ArgumentCase{"Null", QVariant::fromValue(nullptr), ArgumentCase::Nothing},
                                           ArgumentCase{"Missing", QVariant(), ArgumentCase::Nothing}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatientScreenTest, ADeviceDialogClosedWithoutAChoiceOpensNothing)
{
    // No dicomdevice_index is put here, which is what makes the page ask for the device.
    appPut(QStringLiteral("openArgument"), QStringLiteral("dicom"));
    appPut(QStringLiteral("isActionFromGDT"), true);
    PatientBuilder* page = open(1009);
    ASSERT_TRUE(waitUntil([] { return AnimatedDialog::topmost() != nullptr; }));
    EXPECT_EQ(dialogTitle(), QStringLiteral("DICOM Gerät auswählen"));
    AnimatedDialog::closeTopmost();
    // Closing the dialog counts as an answer too: the flag goes, the patient stays on screen and
    // its list is loaded.
    ASSERT_TRUE(waitUntil([&] { return !appHas(QStringLiteral("isActionFromGDT")); }));
    EXPECT_EQ(content->content(), page);
    ASSERT_TRUE(waitUntil([&] { return page->content()->foldersLoaded(); }));
}

TEST_F(PatientScreenTest, WithSilentModeTheDicomStartGoesToTheDashboardAndItsDialog)
{
    // Changes the shared configuration, which TearDown resets, so other tests do not run in silent
    // mode.
    Config::instance().gdt_silentmode = true;
    appPut(QStringLiteral("openArgument"), QStringLiteral("dicom"));
    appPut(QStringLiteral("isActionFromGDT"), true);
    appPut(QStringLiteral("dicomdevice_index"), 1);
    open(1009);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<Dashboard*>(content->content()) != nullptr; }));
    ASSERT_TRUE(waitUntil([] { return AnimatedDialog::topmost() != nullptr; }));
    // The dialog's content is asked for directly, because topDialog would give null for a
    // SilentManager.
    auto* silent = qobject_cast<SilentManager*>(AnimatedDialog::topmost()->content());
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->deviceIndex(), 1);
}

TEST_F(PatientScreenTest, AnAnonymousPatientIsToldOfAtEveryOpeningButNotByGdt)
{
    // An empty first name together with "Anonym" makes a patient anonymous; the date of birth is
    // just a value here.
    const Patient anonym(1012, QString(), QStringLiteral("Anonym"), QStringLiteral("1900-01-01"));
    content->changeContent(new PatientBuilder(anonym, QString()), root.get(), true);
    ASSERT_TRUE(waitUntil([] { return AnimatedDialog::topmost() != nullptr; }));
    EXPECT_EQ(dialogTitle(), PatientContent::anonymTitle());
    EXPECT_EQ(AnimatedDialog::topmost()->transition(), DialogTransitionType::fadeScale);
    AnimatedDialog::closeTopmost();
    QApplication::processEvents();

    // With the flag set nobody is told, and the flag is still removed in the end.
    appPut(QStringLiteral("isActionFromGDT"), true);
    auto* page = new PatientBuilder(anonym, QString());
    content->changeContent(page, root.get(), true);
    // Waiting for the list makes the next check meaningful: by then the opening has run through
    // and the dialog would have been shown.
    ASSERT_TRUE(waitUntil([&] { return page->content()->foldersLoaded(); }));
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_NE(page->content()->emptyTitle(), nullptr);
    EXPECT_FALSE(appHas(QStringLiteral("isActionFromGDT")));
}

TEST_F(PatientScreenTest, FailedLoadsShowTheirMessagesAndNothingElseChanges)
{
    // A failed load counts as finished as well, so foldersLoaded turns true and the wait does not
    // run into its limit. The screen then shows the same text as for a patient without
    // examinations.
    server->control({{"errors", QJsonObject{{"browseFolder", "Datenbank weg"}}}});
    PatientBuilder* page = open(1009);
    ASSERT_TRUE(waitUntil([&] { return page->content()->foldersLoaded(); }));
    ASSERT_NE(page->content()->emptyTitle(), nullptr);
    EXPECT_EQ(page->content()->emptyTitle()->text(), PatientContent::emptyText());
    EXPECT_EQ(lines(QStringLiteral("ERROR: Could not load examinations for patient #1009!")).size(), 1);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);

    // This replaces the earlier error setting as a whole: the folders load again and only the
    // request for the files fails.
    server->control({{"errors", QJsonObject{{"browseFile", "Platte voll"}}}});
    ExaminationsView* view = openList(1009);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->messageLabel(), nullptr);
    EXPECT_TRUE(view->messageLabel()->text().startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(view->messageLabel()->text().contains(QStringLiteral("Platte voll")));
    // The message contains text from the server. As plain text it is shown letter by letter and
    // not read as markup.
    EXPECT_EQ(view->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->rowCount(), 3);
    // The next rebuild tries again.
    server->control({{"errors", QJsonObject{}}});
    // A new choice starts a new load, and the pictures take the place of the message once the
    // server answers normally.
    view->choose(1);
    ASSERT_TRUE(waitUntil([&] { return view->grid() != nullptr; }));
}

// ---- the pending silent examination ------------------------------------------------------

TEST_F(PatientScreenTest, APendingExaminationIsOfferedImportedAndFollowedUntilItsImagesAreThere)
{
    const QString ref = addPendingJob(1010, QStringLiteral("20251110---090000"));
    // The reference of the opened patient is the same as that of the pending job.
    PatientBuilder* page = open(1010, ref);
    PatientContent* c = page->content();
    ASSERT_TRUE(waitUntil([] { return dialogTitle() == PatientContent::notificationTitle(); }));
    EXPECT_TRUE(c->pendingExamination());
    // The reference is held back while the question is open, since the examination it names is not
    // in the list yet. It is handed on only after the answer.
    EXPECT_TRUE(c->examinationTimestamp().isEmpty());
    EXPECT_EQ(lines(QStringLiteral("INFO: found a pending examination on device #0")).size(), 1);
    auto* box = topDialog()->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), PatientContent::autoImportText());
    EXPECT_FALSE(box->isChecked());
    box->click();
    // The tick is kept in the page at first; the box is read only after the import button was
    // pressed.
    EXPECT_TRUE(c->autoImport());
    waitUntil([&] { return c->foldersLoaded(); });
    settle(100);
    shoot(QStringLiteral("patient-screen-import-notification.png"));

    ASSERT_TRUE(pressButton(topDialog(), PatientContent::importText()).isEmpty());
    EXPECT_TRUE(BoxStore::application()->get(QStringLiteral("autoimport")).toBool());
    // The pending state ends when the import has been started on the server, not when its images
    // are there.
    ASSERT_TRUE(waitUntil([&] { return !c->pendingExamination(); }));
    EXPECT_EQ(c->examinationTimestamp(), ref);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    ExaminationsView* view = c->examinationsView();
    ASSERT_NE(view, nullptr);
    ASSERT_GE(view->rowCount(), 1);
    // The imported examination is put into the list at once as a pending row with the 3 images it
    // is going to have, so progress can be shown before they exist.
    EXPECT_TRUE(view->row(0)->examination().pending);
    EXPECT_EQ(view->row(0)->examination().filescount, 3);
    ASSERT_NE(view->progressPanel(), nullptr);
    // The first 13 characters are the fixed part, "Fortschritt:" with its blank. What follows
    // depends on the moment and is left out.
    EXPECT_EQ(view->progressLabel()->text().left(13), QStringLiteral("Fortschritt: "));
    settle(50);
    shoot(QStringLiteral("patient-screen-pending-panel.png"));

    // The stand-in writes one image each 100 ms; the poll follows and ends.
    ASSERT_TRUE(waitUntil([&] { return view->grid() != nullptr; }));
    // The same row changes from pending to finished without being opened again, and its three
    // files are then loaded like those of other examinations.
    EXPECT_FALSE(view->row(0)->examination().pending);
    EXPECT_EQ(lines(QStringLiteral("INFO: Finished importing newly created examination")).size(), 1);
    waitUntil([&] { return !view->isLoadingFiles(); });
    EXPECT_EQ(view->files().size(), 3);
    EXPECT_TRUE(lines(QStringLiteral("does not exist yet")).isEmpty());
}

TEST_F(PatientScreenTest, NotNowKeepsThePatientAndHandsTheReferenceOn)
{
    const QString ref = addPendingJob(1010, QStringLiteral("20251111---090000"));
    PatientBuilder* page = open(1010, ref);
    ASSERT_TRUE(waitUntil([] { return dialogTitle() == PatientContent::notificationTitle(); }));
    ASSERT_TRUE(pressButton(topDialog(), PatientContent::dontImportText()).isEmpty());
    EXPECT_FALSE(page->content()->pendingExamination());
    // After a refusal the reference is still handed on, so the list can look for the examination
    // it names.
    EXPECT_EQ(page->content()->examinationTimestamp(), ref);
    // The answer is given without touching the tick box, so no setting for the next opening may be
    // stored.
    EXPECT_FALSE(appHas(QStringLiteral("autoimport")));
}

struct CheckCase {
    const char* name;
    // An empty object means that the server answers as usual; a filled one makes the check itself
    // fail.
    QJsonObject control;
    bool jobThere;
    bool pending;
    bool referenceHandedOn;
};

class CheckDicomJob : public PatientScreenTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckDicomJob, ReplyDecidesWhatIsOffered)
{
    const CheckCase& c = GetParam();
    const QString ref = QStringLiteral("20251112---090000");
    if (c.jobThere)
        addPendingJob(1010, ref);
    else
        sendNow(QueryStorage::removeDicomJob(GraphQLNumber(1010), 0));
    if (!c.control.isEmpty())
        server->control(c.control);
    PatientBuilder* page = open(1010, ref);
    ASSERT_TRUE(waitUntil([&] { return page->content()->foldersLoaded(); }));
    settle(50);
    EXPECT_EQ(page->content()->pendingExamination(), c.pending);
    // Compares two truths, so one line covers both directions: the reference must be handed on in
    // the case that says so and must be missing in the others.
    EXPECT_EQ(page->content()->examinationTimestamp() == ref, c.referenceHandedOn);
    EXPECT_EQ(dialogTitle() == PatientContent::notificationTitle(), c.pending);
    if (!c.control.isEmpty()) {
        EXPECT_EQ(lines(QStringLiteral("ERROR: Failed to check this dicom job: ")).size(), 1);
    }
}

// Without a job there is nothing to wait for and the reference goes on at once. With a pending job
// it waits for the answer, and after a failed check it is not handed on.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDicomJob,
    ::testing::Values(CheckCase{"Error", QJsonObject{{"errors", QJsonObject{{"checkDicomJob", "kaputt"}}}}, true, false,
                                false},
                      CheckCase{"NoJob", {}, false, false, true}, CheckCase{"Pending", {}, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ImportCase {
    const char* name;
    enum { Error, NoData, MinusOne } kind;
};

class ImportDicomJob : public PatientScreenTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportDicomJob, AFailureClosesTheLoadingDialogAndSaysSo)
{
    const QString ref = addPendingJob(1010, QStringLiteral("20251113---090000"));
    PatientBuilder* page = open(1010, ref);
    PatientContent* c = page->content();
    ASSERT_TRUE(waitUntil([] { return dialogTitle() == PatientContent::notificationTitle(); }));
    // The list must be complete before its size is noted, and before the NoData case replaces the
    // server's answers, or the count would change for another reason than the import.
    waitUntil([&] { return c->foldersLoaded(); });
    const int before = int(c->folders().size());
    // The failure is set up only now, with the question already on screen: the check for the job
    // has to succeed, so that just the import goes wrong.
    switch (GetParam().kind) {
    case ImportCase::Error:
        server->control({{"errors", QJsonObject{{"importDicomJob", "kein Job"}}}});
        break;
    case ImportCase::NoData:
        // A reply that is proper JSON and names no error, but has no data. It must be treated as a
        // failure and not as a started import.
        server->control({{"raw", QJsonObject{{"body", "{\"data\":null}"}}}});
        break;
    case ImportCase::MinusOne:
        // The job disappears between the question and the click, so the import asks for something
        // the server no longer has.
        sendNow(QueryStorage::removeDicomJob(GraphQLNumber(1010), 0));
        break;
    }
    ASSERT_TRUE(pressButton(topDialog(), PatientContent::importText()).isEmpty());
    ASSERT_TRUE(waitUntil([] { return dialogTitle() == PatientContent::cannotImportTitle(); }));
    // Exactly one dialog is open, the message. Two would mean that the loading dialog was left
    // behind it.
    EXPECT_EQ(AnimatedDialog::openDialogs().size(), 1); // the loading dialog went
    EXPECT_FALSE(c->pendingExamination());
    // Nothing is taken over after a failure: no pending row, no reference, and the list keeps its
    // length.
    EXPECT_TRUE(c->examinationTimestamp().isEmpty());
    EXPECT_EQ(int(c->folders().size()), before);
    EXPECT_EQ(lines(QStringLiteral("ERROR: Could not import pending examination!")).size(), 1);
    // Takes the fixed reply back, so the server answers by itself again.
    server->control({{"raw", QJsonValue()}});
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportDicomJob,
                         ::testing::Values(ImportCase{"Error", ImportCase::Error},
                                           ImportCase{"NoData", ImportCase::NoData},
                                           ImportCase{"MinusOne", ImportCase::MinusOne}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatientScreenTest, AnImportBeforeTheFirstListIsNotInsertedTwice)
{
    const QString ref = addPendingJob(1010, QStringLiteral("20251114---090000"));
    // With this key set the import starts without the question, which lets it overtake the delayed
    // list below.
    appPut(QStringLiteral("autoimport"), true);
    // Only the list of patient 1010 is held back, for 800 ms. The import is answered well before
    // it and finds no list to insert its row into.
    server->control({{"argDelays", QJsonObject{{"browseFolder", QJsonObject{{"1010", 800}}}}}});
    PatientBuilder* page = open(1010, ref);
    PatientContent* c = page->content();
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("Successfully started import")).size() == 1; }));
    // Proves the order the test is about; if the list were already there, the rest would pass
    // without showing anything.
    EXPECT_FALSE(c->foldersLoaded());
    EXPECT_FALSE(appHas(QStringLiteral("autoimport"))); // one opening only
    ASSERT_TRUE(waitUntil([&] { return c->foldersLoaded(); }));
    // Counts the rows by examination id. A row inserted by the import besides the one in the
    // server's list would give a count of 2.
    QMap<QString, int> seen;
    for (const ExaminationFolder& f : c->folders()) {
        ++seen[f.id.text()];
        EXPECT_FALSE(f.pending);
    }
    for (int n : seen)
        EXPECT_EQ(n, 1);
}

// ---- patient safety: late replies ----------------------------------------------------------

struct LateCase {
    const char* name;
    // Takes the base fixture, because LateReply needs this struct as its parameter type and is
    // declared only after it.
    std::function<void(PatientScreenTest&)> run;
};

// The helpers are protected in the base class and the lambdas of the table are not members. The
// using lines make them public here, and that is why the lambdas cast to this type.
class LateReply : public PatientScreenTest, public ::testing::WithParamInterface<LateCase> {
public:
    using PatientScreenTest::addPendingJob;
    using PatientScreenTest::content;
    using PatientScreenTest::lines;
    using PatientScreenTest::open;
    using PatientScreenTest::openList;
    using PatientScreenTest::server;
    using PatientScreenTest::shown;
};

TEST_P(LateReply, ChangesNothingShown)
{
    // The object is a LateReply, which makes the cast inside the lambdas valid. A failed ASSERT
    // leaves only the lambda, so nothing that needs its success may follow this line.
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateReply,
    ::testing::Values(
        LateCase{"FoldersOfThePatientLeft",
                 [](PatientScreenTest& t) {
                     auto& s = static_cast<LateReply&>(t);
                     // The delay applies to this query with this patient id only, so the list of
                     // patient 1009 arrives at normal speed and is overtaken by nothing.
                     s.server->control({{"argDelays", QJsonObject{{"browseFolder", QJsonObject{{"1001", 700}}}}}});
                     s.open(1001);
                     ExaminationsView* view = s.openList(1009);
                     ASSERT_NE(view, nullptr);
                     // 900 ms are more than the delay of 700 ms, so the reply for the patient left
                     // behind has come in before the checks.
                     settle(900);
                     ASSERT_NE(s.shown(), nullptr);
                     EXPECT_EQ(s.shown()->givenPatient().id, 1009);
                     for (const ExaminationFolder& f : *view->inputs().folders)
                         EXPECT_NE(f.folderName, QStringLiteral("Röntgen OPG"));
                     EXPECT_EQ(view->rowCount(), 3);
                 }},
        LateCase{"FilesOfTheExaminationLeft",
                 [](PatientScreenTest& t) {
                     auto& s = static_cast<LateReply&>(t);
                     ExaminationsView* view = s.openList(1009);
                     ASSERT_NE(view, nullptr);
                     // The ids are read before the requests start, because the server's delay is
                     // set by examination id and the checks need to know which one belongs on
                     // screen.
                     const GraphQLNumber slow = view->inputs().folders->at(1).id;
                     const GraphQLNumber fast = view->inputs().folders->at(2).id;
                     s.server->control({{"argDelays", QJsonObject{{"browseFile", QJsonObject{{slow.text(), 700}}}}}});
                     view->choose(1);
                     // Chosen while the files of the first choice are still 700 ms away, so the
                     // older request is answered after the newer one.
                     view->choose(2);
                     waitUntil([&] { return !view->isLoadingFiles(); });
                     settle(900);
                     ASSERT_NE(view->grid(), nullptr);
                     ASSERT_FALSE(view->files().isEmpty());
                     for (const ExaminationFile& f : view->files())
                         EXPECT_EQ(f.folderId, fast);
                     // Goes beyond the list of files: each card must also hold the picture of the
                     // file at the same position, or a right list could stand over pictures of
                     // another examination.
                     for (int i = 0; i < view->grid()->files().size(); ++i) {
                         EXPECT_EQ(view->grid()->files().at(i).folderId, fast);
                         ArchiveCard* card = view->grid()->card(i);
                         ASSERT_NE(card, nullptr);
                         ASSERT_NE(card->image(), nullptr);
                         EXPECT_EQ(card->image()->fileId(), view->grid()->files().at(i).id);
                     }
                 }},
        LateCase{"PendingCheckOfThePatientLeft",
                 [](PatientScreenTest& t) {
                     auto& s = static_cast<LateReply&>(t);
                     const QString ref = s.addPendingJob(1010, QStringLiteral("20251115---090000"));
                     // Delays the check for a pending job, so its answer arrives when patient 1009
                     // is already on screen.
                     s.server->control({{"argDelays", QJsonObject{{"checkDicomJob", QJsonObject{{"1010", 700}}}}}});
                     s.open(1010, ref);
                     ExaminationsView* view = s.openList(1009);
                     ASSERT_NE(view, nullptr);
                     settle(900);
                     EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
                     // The answer for the patient left must not even be evaluated; otherwise the
                     // user would be asked to import images while looking at somebody else.
                     EXPECT_TRUE(s.lines(QStringLiteral("found a pending examination")).isEmpty());
                     EXPECT_EQ(s.shown()->givenPatient().id, 1009);
                     EXPECT_FALSE(s.shown()->content()->pendingExamination());
                 }},
        LateCase{"ImportOfThePatientLeft",
                 [](PatientScreenTest& t) {
                     auto& s = static_cast<LateReply&>(t);
                     const QString ref = s.addPendingJob(1010, QStringLiteral("20251116---090000"));
                     // The delay keeps the loading dialog open long enough to change the patient
                     // while the import is still under way.
                     s.server->control({{"argDelays", QJsonObject{{"importDicomJob", QJsonObject{{"1010", 700}}}}}});
                     PatientBuilder* page = s.open(1010, ref);
                     ASSERT_TRUE(waitUntil([] { return dialogTitle() == PatientContent::notificationTitle(); }));
                     ASSERT_TRUE(pressButton(topDialog(), PatientContent::importText()).isEmpty());
                     ASSERT_EQ(dialogTitle(), PatientContent::loadingTitle());
                     // A guarded pointer, since the dialog may be destroyed while the other
                     // patient is opened; both a vanished and a closing dialog end the wait below.
                     QPointer<AnimatedDialog> loading(page->content()->loadingDialog());
                     // A GDT request opens another patient meanwhile.
                     ExaminationsView* view = s.openList(1009);
                     ASSERT_NE(view, nullptr);
                     ASSERT_TRUE(waitUntil([&] { return !loading || loading->isClosing(); }));
                     settle(200);
                     EXPECT_EQ(AnimatedDialog::topmost(), nullptr); // no failure dialog either
                     // An unchanged count and no pending row show that the import of patient 1010
                     // was not put into the list of patient 1009.
                     EXPECT_EQ(view->rowCount(), 3);
                     for (const ExaminationFolder& f : *view->inputs().folders)
                         EXPECT_FALSE(f.pending);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
