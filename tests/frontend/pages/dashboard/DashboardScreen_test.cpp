// The dashboard page against the practice-server stand-in with 105 generated
// patients after its 12 sample ones: modes, count, search, list states,
// settings, card click, image cache step, resizes, and its screens.
#include "backend/ImageLoaderTestKit.h"
#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "frontend/pages/dashboard/DashboardModeButton.h"
#include "frontend/pages/dashboard/SettingsGear.h"
#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"
#include "frontend/pages/dashboard/list/DashientsList.h"
#include "frontend/pages/dashboard/list/PatientCard.h"
#include "frontend/pages/dashboard/search/PatientListLoader.h"
#include "frontend/pages/dashboard/search/SearchField.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServer.h"
#include "support/TempWorkDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Drives a real dashboard page in an offscreen-sized window against one practice server shared by
// the suite. Each test sets the server's delays, errors or raw bodies, acts through clicks, typing
// or resizes, pumps the event loop until the list leaves its loading state, and then reads the
// page, the application box, the log lines and the server's recorded requests. Boxes, window and
// content model are made anew for each test, while the server and the three added patients stay.
// Order matters: server behaviour has to be set before the action whose request it is meant to
// affect.
constexpr int kSample = 12;
constexpr int kGenerated = 105;
constexpr int kAdded = 3; // three who share a name piece, added once for the suite
// 12 + 105 + 3 = 120, the number that one test also writes out literally.
constexpr int kAll = kSample + kGenerated + kAdded;

// Pumps events on the calling thread, so replies and timers can arrive while it waits. The
// condition runs many times and once more after the loop, so it must be repeatable, and one that
// comes true right at the deadline still counts.
bool waitFor(const std::function<bool()>& done, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs its full time whatever happens. Use it to let a timer expire or to show that nothing more
// changes; use waitFor when there is a condition to wait for.
void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// GoogleTest makes a new fixture object for each test, so plain members start fresh and whatever
// has to last for the suite is static.
class DashboardScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PracticeServer::Options options;
        options.useXjvtool = false;
        options.extraArguments = {QStringLiteral("--seed-patients"), QString::number(kGenerated)};
        server = new PracticeServer(options);
        // The result is kept, not checked here; SetUp asserts it, so each test reports the
        // server's own error text.
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs, so TearDown has
        // to cope with a host and model that were never made.
        ASSERT_TRUE(started) << server->error().toStdString();
        Fonts::load();
        Config::instance().resetToDefaults();
        // Transitions would add waiting time to the tests; the gear test switches this on again
        // for itself.
        Config::instance().animations_activated = false;
        server->reset();
        server->configureClient();
        QueryStorage::instance().setDefaultTimeout(GraphQLClient::DefaultTimeoutMs);
        QueryStorage::instance().reestablishConnection();
        AnimatedDialog::setInstantTransitions(true);
        // Answers with a future that is already finished, so a caller waiting for the notifier is
        // not held up.
        BoxWrites::setNotifier([](const QString&, const QString&) { return QtFuture::makeReadyFuture(QVariant()); });
        // The previous test's boxes are closed before the store is pointed at this test's own
        // temporary directory, so settings saved by one test do not reach the next.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        app = BoxStore::instance().openBox(QStringLiteral("application"));
        BoxStore::instance().openBox(QStringLiteral("dashboard"));
        // The tests compare INFO lines, so the root level must let these through.
        Logger::setRootLevel(LogLevel::Fine);
        // The callback holds this fixture, which ends with the test, so TearDown has to take it
        // out again. A kept line reads like "INFO: Loading all Patients".
        Logger::setRootSubscriber([this](const LogRecord& r) {
            if (r.loggerName == QLatin1String("Dashboard"))
                logLines << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });
        // The flag is static while reset() runs before each test, so kAll relies on the added
        // patients outliving a reset.
        if (!added) {
            for (int i = 0; i < kAdded; ++i) {
                // Gives ids 990001 to 990003, one shared name and the birthdays 2000-01-01 to
                // 2000-01-03, so a search for a piece of the name has three hits.
                QFuture<GraphQLResult> sent = QueryStorage::instance().send(QueryStorage::addPatient(
                    Patient(990001 + i, QStringLiteral("Zoë"), QStringLiteral("Quäntchen"),
                            QStringLiteral("2000-01-0%1").arg(i + 1), QStringLiteral("FEMALE"))));
                ASSERT_TRUE(waitFor([&] { return sent.isFinished(); }));
                ASSERT_TRUE(sent.result().ok());
            }
            // Set only after all three were accepted; an assertion failing earlier leaves it false
            // and the next test starts the adding again.
            added = true;
        }
        // Drops the requests made during set-up, so browseRequests() counts only what the test
        // itself causes.
        server->clearRequests();
    }
    void TearDown() override
    {
        // The openers are static and their lambdas refer to locals of a test body, so they must
        // not outlive the test.
        Dashboard::setPatientOpener({});
        Dashboard::setSettingsOpener({});
        Logger::setRootSubscriber({});
        // The model goes before the window that it was provided to and that holds its page.
        model.reset();
        host.reset();
        // Events still pending are handled while the boxes are open; they are closed just after.
        QApplication::processEvents();
        BoxStore::instance().closeAll();
        BoxWrites::resetNotifier();
        AnimatedDialog::setInstantTransitions(false);
    }

    // A window of the client's size (content 1420 x 720) holding one
    // dashboard as the content of a content model.
    Dashboard* open(int width = 1420, int height = 720)
    {
        // Assigning destroys an earlier window while the earlier model still exists, so a test
        // that opens twice first resets model and then host.
        host = std::make_unique<QWidget>();
        host->setAutoFillBackground(true);
        QPalette pal = host->palette();
        pal.setColor(QPalette::Window, QColor(0xFE, 0xFB, 0xFF));
        host->setPalette(pal);
        auto* column = new QVBoxLayout(host.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto* page = new Dashboard;
        model = std::make_unique<ContentTransformerModel>(page);
        model->provideTo(host.get());
        column->addWidget(page);
        // The size is set before the window is shown, so the page is first laid out at that size.
        host->resize(width, height);
        host->show();
        return page;
    }
    // Null once the content is something other than a dashboard, which is how the card test
    // notices that the page was left.
    Dashboard* page() const { return qobject_cast<Dashboard*>(model->content()); }

    // Looks only at the present state and returns at once if that is not Loading. An action whose
    // loading starts later therefore needs a settle() first, as type() does.
    bool settled(Dashboard* d) { return waitFor([d] { return d->listState() != Dashboard::ListState::Loading; }); }
    // Counts recorded requests whose body mentions browsePatient, since the last clearRequests().
    // Tests that act after opening take a count first and compare the difference.
    int browseRequests()
    {
        int n = 0;
        for (const QJsonValue& r : server->requests())
            n += r.toObject().value(QStringLiteral("body")).toString().contains(QLatin1String("browsePatient"));
        return n;
    }
    QVariant box(const QString& key) const { return app->get(key); }
    // Returns with the filtered list in place: 600 ms outlast the 500 ms debounce, and settled()
    // then waits for the load it started. Its result is dropped, so callers assert the list state
    // themselves.
    void type(Dashboard* d, const QString& text)
    {
        d->searchField()->input()->setText(text);
        // The debounce's 500 ms, then the request.
        settle(600);
        settled(d);
    }
    // Saves the window as a picture for people to look at; the test fails only if saving fails,
    // since nothing is compared with it.
    void shot(const QString& name) const
    {
        const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        // Lets outstanding layout and paint events take effect before the window is grabbed.
        QApplication::processEvents();
        EXPECT_TRUE(host->grab().save(dir + QLatin1Char('/') + name));
    }

    static inline PracticeServer* server = nullptr;
    static inline bool started = false;
    static inline bool added = false;
    // Declared before the window and the model, so it is destroyed after them.
    TempWorkDir work;
    Box* app = nullptr;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<ContentTransformerModel> model;
    QStringList logLines;
};

TEST_F(DashboardScreen, FirstStartOnEmptyBoxesShowsAllPatientsUnderId)
{
    // Holds the reply back for 600 ms so that the loading state can be examined before the list
    // arrives.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("browsePatient"), 600}}}});
    Dashboard* d = open();
    EXPECT_EQ(box(QStringLiteral("current_content")).toString(), QStringLiteral("DASHBOARD"));
    EXPECT_FALSE(d->usingLatest());
    EXPECT_EQ(d->selectedCriteria(), QStringLiteral("ID"));
    EXPECT_TRUE(d->allPatientsButton()->isActive());
    EXPECT_FALSE(d->latestPatientsButton()->isActive());
    // -1 stands for a count not yet known, which differs from the 0 shown after an empty reply.
    EXPECT_EQ(d->allPatientsButton()->count(), -1) << "no number before the first reply";
    ASSERT_NE(d->searchField(), nullptr);
    EXPECT_EQ(d->searchField()->criteria(), QStringLiteral("ID"));
    EXPECT_EQ(d->listState(), Dashboard::ListState::Loading);
    ASSERT_NE(d->loadingBox(), nullptr);
    EXPECT_EQ(d->loadingBox()->height(), Dashboard::kLoadingHeight);
    // The greeting's top distance is an eighth of the window's height.
    EXPECT_EQ(d->greetingLabel()->mapTo(d, QPoint(0, 0)).y(), 720 / 8);
    EXPECT_EQ(d->greetingLabel()->text(), QStringLiteral("Guten Tag! Bereit für eine Untersuchung?"));

    ASSERT_TRUE(settled(d));
    ASSERT_EQ(d->listState(), Dashboard::ListState::Patients);
    ASSERT_NE(d->list(), nullptr);
    EXPECT_EQ(d->list()->patients().size(), kAll);
    EXPECT_EQ(d->patientCount(), kAll);
    EXPECT_EQ(d->allPatientsButton()->count(), kAll);
    EXPECT_EQ(browseRequests(), 1);
    EXPECT_TRUE(logLines.contains(QStringLiteral("INFO: Loading all Patients")));
    // Nothing but current_content written at start.
    EXPECT_FALSE(app->containsKey(QStringLiteral("usingLatest")));
    // Missing keys show that the start in "all patients" mode under "ID" comes from defaults, and
    // that merely opening the page does not save them as a choice.
    EXPECT_FALSE(app->containsKey(QStringLiteral("selectedCriteria")));
}

TEST_F(DashboardScreen, TheCountIsTheServersWhileTheSearchShowsThree)
{
    Dashboard* d = open();
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(d->patientCount(), 120);
    const QString piece = QStringLiteral("quänt");
    d->searchField()->criteriaBox()->setCurrentIndex(1);
    // QComboBox sends textActivated only when a user picks an entry, not on setCurrentIndex, so
    // the test sends it by hand.
    emit d->searchField()->criteriaBox()->textActivated(QStringLiteral("Name"));
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(box(QStringLiteral("selectedCriteria")).toString(), QStringLiteral("Name"));
    type(d, piece);
    ASSERT_EQ(d->listState(), Dashboard::ListState::Patients);
    EXPECT_EQ(d->searchText(), piece);
    // "quänt" finds the three called "Quäntchen" although the case differs, while the button goes
    // on showing all 120.
    EXPECT_EQ(d->list()->patients().size(), 3);
    EXPECT_EQ(d->allPatientsButton()->count(), 120);
    // The search text stays on the client.
    for (const QJsonValue& r : server->requests())
        EXPECT_FALSE(r.toObject().value(QStringLiteral("body")).toString().contains(piece, Qt::CaseInsensitive));

    // The criterion back to "ID" with the name still typed: nobody.
    d->searchField()->criteriaBox()->setCurrentIndex(0);
    // The typed text stays and is now compared with ids, where "quänt" matches none, so the list
    // turns empty without the text being touched.
    emit d->searchField()->criteriaBox()->textActivated(QStringLiteral("ID"));
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d->listState(), Dashboard::ListState::Empty);
    ASSERT_NE(d->messageLabel(), nullptr);
    EXPECT_EQ(d->messageLabel()->text(), QStringLiteral("Keine Patienten gefunden"));
    EXPECT_EQ(d->searchText(), piece);
}

TEST_F(DashboardScreen, ASecondPressOnAllClearsTheFilterAndKeepsTheBoxText)
{
    Dashboard* d = open();
    ASSERT_TRUE(settled(d));
    // No criterion was chosen, so the default "ID" applies and 1005 leaves a single patient.
    type(d, QStringLiteral("1005"));
    ASSERT_EQ(d->listState(), Dashboard::ListState::Patients);
    ASSERT_EQ(d->list()->patients().size(), 1);
    // Taken after typing, so that only the request caused by the press is counted below.
    const int before = browseRequests();

    QTest::mouseClick(d->allPatientsButton(), Qt::LeftButton);
    // The active filter is gone as soon as the press returns, before the new list arrives; the
    // text in the input field is a separate thing and stays.
    EXPECT_EQ(d->searchText(), QString());
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(browseRequests(), before + 1);
    ASSERT_EQ(d->listState(), Dashboard::ListState::Patients);
    EXPECT_EQ(d->list()->patients().size(), kAll);
    ASSERT_NE(d->searchField(), nullptr);
    EXPECT_EQ(d->searchField()->input()->text(), QStringLiteral("1005"));
    // A missing key would give an invalid QVariant, which is not equal to false, so this also
    // proves that the key was written.
    EXPECT_EQ(box(QStringLiteral("usingLatest")), QVariant(false));
}

TEST_F(DashboardScreen, TheRecentModeListsTheStoreWithoutARequestAndSurvivesARestart)
{
    // Filled before the page opens. 1001 goes in first and 1005 second, and the list later starts
    // with 1005: the newest entry is on top.
    LatestDashientsStorage& store = LatestDashientsStorage::instance();
    ASSERT_TRUE(store.addPatient(Patient(1001, QStringLiteral("Jürgen"), QStringLiteral("Müller"),
                                         QStringLiteral("1961-04-12"), QStringLiteral("---"))));
    ASSERT_TRUE(store.addPatient(Patient(1005, QStringLiteral("Ida"), QStringLiteral("Weiß"),
                                         QStringLiteral("1977-08-30"), QStringLiteral("---"))));
    Dashboard* d = open();
    ASSERT_TRUE(settled(d));
    const int requests = browseRequests();

    QTest::mouseClick(d->latestPatientsButton(), Qt::LeftButton);
    EXPECT_TRUE(d->latestPatientsButton()->isActive());
    EXPECT_FALSE(d->allPatientsButton()->isActive());
    // The recent mode has no search field at all, so code using searchField() has to expect null
    // there.
    EXPECT_EQ(d->searchField(), nullptr);
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(d->listState(), Dashboard::ListState::Patients);
    ASSERT_EQ(d->list()->patients().size(), 2);
    EXPECT_EQ(d->list()->patients().at(0).id, 1005);
    EXPECT_EQ(d->allPatientsButton()->count(), kAll) << "the count of the last reply of all patients stays";
    EXPECT_EQ(browseRequests(), requests);
    EXPECT_EQ(box(QStringLiteral("usingLatest")), QVariant(true));
    // A second press on the active mode does nothing.
    QTest::mouseClick(d->latestPatientsButton(), Qt::LeftButton);
    EXPECT_EQ(d->listState(), Dashboard::ListState::Patients);

    // A new dashboard opens in the mode last chosen.
    model->changeContent(new Dashboard, d, true);
    QApplication::processEvents();
    Dashboard* next = page();
    ASSERT_NE(next, nullptr);
    // The test places the new page in the window itself; in this set-up the window's layout is
    // filled by hand, as in open().
    host->layout()->addWidget(next);
    next->show();
    EXPECT_TRUE(next->usingLatest());
    EXPECT_EQ(next->searchField(), nullptr);
    ASSERT_TRUE(settled(next));
    EXPECT_EQ(next->list()->patients().size(), 2);
    // The count belongs to the single page. This one started in recent mode and has asked for no
    // list of all patients, so it knows no number.
    EXPECT_EQ(next->allPatientsButton()->count(), -1);
}

TEST_F(DashboardScreen, SettingsKeepTheDashboardKeyAndACardClickEndsIt)
{
    std::function<void()> close;
    // Keeps the callback handed to the settings page, so the test can later leave the settings as
    // the page itself would. The returned label serves as the settings page.
    Dashboard::setSettingsOpener([&close](Dashboard&, std::function<void()> onClose) -> QWidget* {
        close = std::move(onClose);
        return new QLabel(QStringLiteral("Allgemeine Einstellungen"));
    });
    QList<int> opened;
    // Replaces the dashboard as the real patient page would. After the click, d must no longer be
    // used, and page() turns null.
    Dashboard::setPatientOpener([this, &opened](Dashboard& d, const Patient& p) {
        opened << int(p.id);
        auto* next = new QWidget;
        model->changeContent(next, &d);
    });
    Dashboard* d = open();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d->gear()->size(), QSize(60, 50));

    QTest::mouseClick(d->gear(), Qt::LeftButton);
    ASSERT_TRUE(d->showSettings());
    EXPECT_TRUE(logLines.contains(QStringLiteral("INFO: Opening settings")));
    ASSERT_NE(d->settingsPage(), nullptr);
    EXPECT_TRUE(d->settingsPage()->isVisible());
    EXPECT_FALSE(d->gear()->isVisible());
    EXPECT_TRUE(d->saveButton()->isVisible());
    EXPECT_EQ(d->saveButton()->text(), QStringLiteral("speichern und zurück"));
    EXPECT_EQ(box(QStringLiteral("current_content")).toString(), QStringLiteral("DASHBOARD"));
    // A resize while the settings are open loads nothing.
    const int requests = browseRequests();
    host->resize(1500, 720);
    // Gives a wrongly started reload time to reach the server before the count is compared.
    settle(100);
    EXPECT_EQ(browseRequests(), requests);

    // Cleared so that the first line afterwards is the first one logged by the save button.
    logLines.clear();
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(d->showSettings());
    EXPECT_TRUE(d->gear()->isVisible());
    // value(0) gives an empty string for an empty list, so a missing log line fails the comparison
    // without an out-of-range access.
    EXPECT_EQ(logLines.value(0), QStringLiteral("INFO: Saving configuration"));
    EXPECT_TRUE(logLines.contains(QStringLiteral("INFO: Closing settings\n")));
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(browseRequests(), requests + 1) << "leaving the settings loads the list anew";
    ASSERT_TRUE(close);
    // The frame's own way out runs the same steps and ends closed.
    close();
    EXPECT_FALSE(d->showSettings());

    ASSERT_EQ(d->listState(), Dashboard::ListState::Patients);
    // The list can be in place before its cards are, so card(0) may be null for a while.
    ASSERT_TRUE(waitFor([d] { return d->list()->card(0) != nullptr; }));
    PatientCard* card = d->list()->card(0);
    // Aims at the middle of the card's body area, given in the card's own coordinates.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->bodyArea().center());
    ASSERT_TRUE(waitFor([this] { return page() == nullptr; }));
    QApplication::processEvents();
    EXPECT_EQ(opened, QList<int>{1001});
    // Leaving for a patient removes the key, whereas opening the settings left it at "DASHBOARD".
    EXPECT_FALSE(app->containsKey(QStringLiteral("current_content")));
}

TEST_F(DashboardScreen, TheImageCacheIsEmptiedAboveFiftyEntriesOnly)
{
    ImageLoader& images = ImageLoader::instance();
    // The loader is shared by the whole process and may already hold entries, so the loop only
    // fills up what is lacking. From 0 entries it stores the ids 910000 to 910049.
    for (int i = images.cacheSize(); i < ImageLoader::cacheLimit; ++i)
        ImageLoaderTestAccess::store(images, GraphQLNumber(910000 + i), XJVContainer());
    ASSERT_EQ(images.cacheSize(), 50);
    Dashboard* d = open();
    settle(50);
    EXPECT_EQ(images.cacheSize(), 50);
    ASSERT_TRUE(settled(d));

    // This id lies outside the range used above, so it adds a 51st entry and does not replace one.
    ImageLoaderTestAccess::store(images, GraphQLNumber(920000), XJVContainer());
    ASSERT_EQ(images.cacheSize(), 51);
    // The page that saw 50 entries is removed, because the check is made when a dashboard opens.
    model.reset();
    host.reset();
    open();
    settle(50);
    // 51 is above the limit of 50, and the cache is then emptied completely, not trimmed back to
    // 50.
    EXPECT_EQ(images.cacheSize(), 0);
}

TEST_F(DashboardScreen, AResizeBurstEndsWithTheNewestCallsList)
{
    Dashboard* d = open();
    ASSERT_TRUE(settled(d));
    const int before = browseRequests();

    // The four coming replies are held for 1200 ms, far longer than the burst lasts, so they are
    // still outstanding when the fifth request is sent.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("browsePatient"), 1200}}}});
    for (int w : {1450, 1500, 1560, 1620}) {
        host->resize(w, 720);
        // Pumps events between the steps so that each width is handled by itself and sends its own
        // request.
        settle(30);
    }
    ASSERT_TRUE(waitFor([&] { return browseRequests() >= before + 4; }, 5000));
    EXPECT_EQ(d->listState(), Dashboard::ListState::Loading);
    // Lifts the delay for the next request only in effect: the fifth is answered at once and
    // overtakes the four before it.
    server->control({{QStringLiteral("delays"), QJsonObject{}}});
    host->resize(1650, 720);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(browseRequests(), before + 5);
    ASSERT_EQ(d->listState(), Dashboard::ListState::Patients);
    // Kept to compare the object itself later: an older reply that rebuilt the list with the same
    // patients would still be noticed.
    DashientsList* newest = d->list();
    ASSERT_NE(newest, nullptr);
    // The older, delayed replies come and change nothing.
    settle(1800);
    EXPECT_EQ(d->list(), newest);
    EXPECT_EQ(d->listState(), Dashboard::ListState::Patients);
    EXPECT_EQ(d->list()->patients().size(), kAll);
    // The grid is laid out for the new width: the gap of 1650 and more.
    ASSERT_TRUE(waitFor([d] { return d->list()->card(1) != nullptr; }));
    // Measured from the right edge of the first card's square to the left edge of the second; 2
    // pixels of tolerance allow for rounding.
    EXPECT_NEAR(d->list()->card(1)->square().left() - d->list()->card(0)->square().right(), 100, 2);
}

TEST_F(DashboardScreen, AFailedOrUnfitReplyShowsTheFailureAndTheNextDrawingTriesAgain)
{
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("browsePatient"), QStringLiteral("Datenbank weg")}}}});
    Dashboard* d = open();
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(d->listState(), Dashboard::ListState::Failed);
    ASSERT_NE(d->messageLabel(), nullptr);
    EXPECT_EQ(d->messageLabel()->text(), QStringLiteral("Ungültige Antwort des Servers!"));
    // As plain text, characters such as < in a message would be shown and not read as markup.
    EXPECT_EQ(d->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(logLines.contains(QStringLiteral("ERROR: Could not load patients!")));

    // A reply that does not fit: the same text.
    server->control({{QStringLiteral("errors"), QJsonObject{}},
                     {QStringLiteral("raw"), QJsonObject{{QStringLiteral("body"), QStringLiteral("{\"data\":{\"browsePatient\":\"alle\"}}")}}}});
    // Pressing the mode that is already active loads again, which the following steps use as their
    // retry.
    QTest::mouseClick(d->allPatientsButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d->listState(), Dashboard::ListState::Failed);

    // An empty list.
    server->control({{QStringLiteral("raw"), QJsonObject{{QStringLiteral("body"), QStringLiteral("{\"data\":{\"browsePatient\":[]}}")}}}});
    QTest::mouseClick(d->allPatientsButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d->listState(), Dashboard::ListState::Empty);
    EXPECT_EQ(d->messageLabel()->text(), QStringLiteral("Keine Patienten gefunden"));
    // An empty reply is still an answer, so the count becomes 0 and not -1.
    EXPECT_EQ(d->allPatientsButton()->count(), 0);

    // A name with markup shows as it is written.
    const QString odd = QStringLiteral("<b>Fett</b> & \\\"Zitat\\\"");
    // In odd each quote carries a backslash, because it is placed inside a JSON string; parsing
    // removes the backslash and leaves the bare quote expected below.
    server->control({{QStringLiteral("raw"), QJsonObject{{QStringLiteral("body"),
        QStringLiteral("{\"data\":{\"browsePatient\":[{\"id\":\"7\",\"firstname\":\"%1\",\"lastname\":\"<i>Lüdke</i>\","
                       "\"birthday\":\"1990-01-02\",\"gender\":{\"gender\":\"FEMALE\"}}]}}").arg(odd)}}}});
    QTest::mouseClick(d->allPatientsButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(d->listState(), Dashboard::ListState::Patients);
    EXPECT_EQ(d->list()->patients().at(0).firstname, QStringLiteral("<b>Fett</b> & \"Zitat\""));

    // The server answers again: the next drawing shows the list.
    server->control({{QStringLiteral("raw"), QJsonValue()}});
    QTest::mouseClick(d->allPatientsButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(d->listState(), Dashboard::ListState::Patients);
    EXPECT_EQ(d->list()->patients().size(), kAll);
}

TEST_F(DashboardScreen, TheGearTurnsAQuarterOnHoverOnlyWithAnimations)
{
    // Switched on before the page is made, since SetUp had switched it off.
    Config::instance().animations_activated = true;
    Dashboard* d = open();
    SettingsGear* gear = d->gear();
    EXPECT_EQ(gear->animation().duration(), 200);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent straight to the gear, so the test does not depend on where the real pointer is.
    QApplication::sendEvent(gear, &enter);
    // Comparing with exactly 1.0 works because the animation finishes on its end value; 2000 ms
    // leave ample room for its 200 ms.
    ASSERT_TRUE(waitFor([gear] { return gear->turn() == 1.0; }, 2000));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(gear, &leave);
    ASSERT_TRUE(waitFor([gear] { return gear->turn() == 0.0; }, 2000));

    SettingsGear still(false);
    QApplication::sendEvent(&still, &enter);
    // Longer than the 200 ms of the animation, so a turn started by mistake would show.
    settle(250);
    EXPECT_EQ(still.turn(), 0.0);
}

TEST_F(DashboardScreen, Screens)
{
    LatestDashientsStorage::instance().addPatient(Patient(1001, QStringLiteral("Jürgen"), QStringLiteral("Müller"),
                                                          QStringLiteral("1961-04-12"), QStringLiteral("---")));
    // The reply is held for 3 seconds, so the picture taken after 200 ms shows the loading state.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("browsePatient"), 3000}}}});
    Dashboard* d = open();
    settle(200);
    shot(QStringLiteral("dashboard_loading.png"));
    server->control({{QStringLiteral("delays"), QJsonObject{}}});
    // Starts a second load without the delay; the first reply arrives later and, as in the resize
    // test, must not replace the newer list.
    QTest::mouseClick(d->allPatientsButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(d));
    // The list state changes before the cards have all been drawn, so the picture waits a little
    // longer.
    settle(300);
    shot(QStringLiteral("dashboard_1420x720.png"));

    host->resize(1650, 800);
    ASSERT_TRUE(waitFor([d] { return d->listState() == Dashboard::ListState::Patients; }));
    settle(300);
    shot(QStringLiteral("dashboard_1650.png"));

    QTest::mouseClick(d->latestPatientsButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(d));
    settle(300);
    shot(QStringLiteral("dashboard_recent.png"));

    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("browsePatient"), QStringLiteral("weg")}}}});
    QTest::mouseClick(d->allPatientsButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(d));
    shot(QStringLiteral("dashboard_failure.png"));

    server->control({{QStringLiteral("errors"), QJsonObject{}},
                     {QStringLiteral("raw"), QJsonObject{{QStringLiteral("body"), QStringLiteral("{\"data\":{\"browsePatient\":[]}}")}}}});
    QTest::mouseClick(d->allPatientsButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(d));
    shot(QStringLiteral("dashboard_empty.png"));
}

} // namespace
