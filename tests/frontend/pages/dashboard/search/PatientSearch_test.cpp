// getPatients against the practice-server stand-in, and the search box.
#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"
#include "frontend/pages/dashboard/search/PatientListLoader.h"
#include "frontend/pages/dashboard/search/SearchField.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServerTest.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>

#include <functional>
#include <optional>

namespace {

class PatientSearch : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal failure in the base only ends the base's own SetUp, so it has to be asked for
        // here before the server is used.
        if (HasFatalFailure())
            return;
        Logger::setRootLevel(LogLevel::Fine);
        // Each line is kept as level, colon and message, so a test can check the level and the
        // text in one comparison. Other loggers are left out.
        Logger::setRootSubscriber([this](const LogRecord& r) {
            if (r.loggerName == QLatin1String("Dashboard"))
                logLines << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });
        // Requests made while setting up must not count in tests that compare the number of
        // requests.
        server->clearRequests();
    }
    // The subscriber holds `this`, so it has to go before the fixture does.
    void TearDown() override { Logger::setRootSubscriber({}); }

    // One call; waits for its handler.
    PatientListLoader::Result load(PatientListLoader& loader, const QString& criterion, const QString& text,
                                   bool usingLatest = false)
    {
        bool done = false;
        PatientListLoader::Result out;
        loader.getPatients(usingLatest, criterion, text, [&](const PatientListLoader::Result& r) {
            out = r;
            done = true;
        });
        QDeadlineTimer deadline(15000);
        // The loop has to turn here: the reply and the handler both depend on events of this
        // thread.
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(done);
        return out;
    }
    // One call for all patients: its list, and whether the handler ran
    // inside the call; none when it never came.
    struct Delivered {
        // True when the handler ran before getPatients returned.
        bool inside = false;
        PatientListLoader::Result result;
    };
    std::optional<Delivered> callAndWait(PatientListLoader& loader, const QString& criterion, const QString& text,
                                         PatientListLoader::Delivery delivery = PatientListLoader::Delivery::Later)
    {
        // Stays true until getPatients returns. The handler copies it when it runs, which tells a
        // delivery inside the call from a later one.
        bool inCall = true;
        std::optional<Delivered> got;
        loader.getPatients(
            false, criterion, text, [&](const PatientListLoader::Result& r) { got = Delivered{inCall, r}; }, delivery);
        inCall = false;
        QDeadlineTimer deadline(15000);
        while (!got && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return got;
    }
    // What a loader that asked nothing ahead gives for one call.
    PatientListLoader::Result loadWithAPlainLoader(LatestDashientsStorage& store, const QString& criterion,
                                                    const QString& text)
    {
        // Without prefetchAll this loader has to ask the server itself, so its list is the one to
        // compare with.
        PatientListLoader plain(nullptr, &store);
        return load(plain, criterion, text);
    }
    // Makes the server answer with exactly this body, which allows replies it would not build
    // itself.
    void raw(const QJsonObject& body)
    {
        server->control({{QStringLiteral("raw"),
                          QJsonObject{{QStringLiteral("body"),
                                       QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))}}}});
    }
    // The parameters are JSON values and not strings, so a test can also put a null in a field.
    // The gender sits in an object of its own, as the reply nests it.
    static QJsonObject entry(const QJsonValue& id, const QJsonValue& first, const QJsonValue& birthday)
    {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("firstname"), first},
                           {QStringLiteral("lastname"), QStringLiteral("Groß")},
                           {QStringLiteral("birthday"), birthday},
                           {QStringLiteral("gender"), QJsonObject{{QStringLiteral("gender"), QStringLiteral("FEMALE")}}}};
    }
    // Takes any JSON value for the entries, so a reply can also hold something that is not a list.
    static QJsonObject list(const QJsonValue& entries)
    {
        return QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("browsePatient"), entries}}}};
    }
    QStringList warningsAndErrors() const
    {
        QStringList out;
        // Lines are told apart by how they begin, so what is left is anything other than INFO and
        // the FINE levels.
        for (const QString& l : logLines)
            if (!l.startsWith(QLatin1String("INFO")) && !l.startsWith(QLatin1String("FINE")))
                out << l;
        return out;
    }

    QStringList logLines;
};

// Lets the event loop run until `asked` holds (the server has the request),
// then a while longer, so the reply is read in.
void waitUntilReadIn(const std::function<bool()>& asked)
{
    // The first wait ends as soon as the server has the request. Its arrival says nothing about
    // the reply, so a fixed 300 ms of event handling follows for that.
    QDeadlineTimer deadline(5000);
    while (!asked() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The client's boxes in `work`, with the dashboard's box open.
Box* freshDashboardBox(const TempWorkDir& work)
{
    // The boxes are closed before the directory changes, so the box opened below belongs to `work`
    // and not to an earlier test.
    BoxStore::instance().closeAll();
    BoxStore::instance().registerDefaultAdapters();
    BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
    return BoxStore::instance().openBox(QStringLiteral("dashboard"));
}

TEST_F(PatientSearch, LoadsAllCountsBeforeTheFilterAndKeepsTheServerOrder)
{
    PatientListLoader loader;
    QSignalSpy counts(&loader, &PatientListLoader::patientCountChanged);
    // -1 means that no count has come in yet, which differs from a server with 0 patients.
    EXPECT_EQ(loader.patientCount(), -1);
    const PatientListLoader::Result all = load(loader, QStringLiteral("ID"), QString());
    ASSERT_TRUE(all);
    ASSERT_GE(all->size(), 12);
    EXPECT_EQ(all->at(0), Patient(1001, QStringLiteral("Jürgen"), QStringLiteral("Müller"),
                                  QStringLiteral("1961-04-12"), QStringLiteral("MALE")));
    EXPECT_EQ(all->at(11).lastname, QStringLiteral("Anonym"));
    const int total = int(all->size());
    EXPECT_EQ(loader.patientCount(), total);
    EXPECT_EQ(logLines, QStringList{QStringLiteral("INFO: Loading all Patients")});

    // The filter ignores case and accepts part of a name: "mül" finds Müller.
    const PatientListLoader::Result found = load(loader, QStringLiteral("Name"), QStringLiteral("mül"));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->at(0).id, 1001);
    EXPECT_EQ(loader.patientCount(), total); // the count is the server's, not the filter's
    // The second load brought the same total, and the signal comes only when the count changes.
    EXPECT_EQ(counts.count(), 1);

    const PatientListLoader::Result byId = load(loader, QStringLiteral("ID"), QStringLiteral("1005"));
    ASSERT_TRUE(byId);
    ASSERT_EQ(byId->size(), 1);
    EXPECT_EQ(byId->at(0).lastname, QStringLiteral("Weiß"));
    // The ID is compared as text: "01005" does not find 1005, though the numbers are equal.
    EXPECT_TRUE(load(loader, QStringLiteral("ID"), QStringLiteral("01005"))->isEmpty());
    // The form shown on the cards, last name, comma, first name, is not what the filter searches.
    EXPECT_TRUE(load(loader, QStringLiteral("Name"), QStringLiteral("Müller, Jürgen"))->isEmpty());
}

TEST_F(PatientSearch, TheSearchTextNeverLeavesTheClient)
{
    PatientListLoader loader;
    load(loader, QStringLiteral("Name"), QStringLiteral("Düsterhöft"));
    const QJsonArray requests = server->requests();
    // The filter works on the full list in the client, so the one request is for all patients.
    ASSERT_EQ(requests.size(), 1);
    const QString body = requests.at(0).toObject().value(QStringLiteral("body")).toString();
    EXPECT_TRUE(body.contains(QLatin1String("browsePatient")));
    EXPECT_FALSE(body.contains(QStringLiteral("Düsterhöft")));
    // JSON may also write the ü as an escape, so both spellings are looked for.
    EXPECT_FALSE(body.contains(QStringLiteral("D\\u00fcsterh")));
}

TEST_F(PatientSearch, AServerErrorLogsTwoLinesAndGivesNoList)
{
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("browsePatient"), QStringLiteral("Datenbank weg")}}}});
    PatientListLoader loader;
    // A failed load gives a result without a list, which is not the same as an empty list.
    EXPECT_FALSE(load(loader, QStringLiteral("ID"), QString()));
    ASSERT_EQ(logLines.size(), 3);
    EXPECT_EQ(logLines.at(0), QStringLiteral("INFO: Loading all Patients"));
    // The warning carries the server's own message; the error line after it is the fixed text.
    EXPECT_TRUE(logLines.at(1).startsWith(QLatin1String("WARNING: "))) << logLines.at(1).toStdString();
    EXPECT_TRUE(logLines.at(1).contains(QLatin1String("Datenbank weg"))) << logLines.at(1).toStdString();
    EXPECT_EQ(logLines.at(2), QStringLiteral("ERROR: Could not load patients!"));
    // No count came with the error, so the old value stays.
    EXPECT_EQ(loader.patientCount(), -1);
}

TEST_F(PatientSearch, RepliesThatDoNotFitFailWithoutALogLine)
{
    const QJsonObject good = entry(QStringLiteral("5"), QStringLiteral("Käthe"), QStringLiteral("1948-11-02"));
    QJsonObject noFirst = good;
    noFirst.remove(QStringLiteral("firstname"));
    // The last value is the patient count expected afterwards. Entries are counted before they are
    // read, so a list of two with one unreadable entry still sets 2, while a reply without a list
    // leaves -1. One bad entry makes the whole load fail.
    const std::vector<std::tuple<const char*, QJsonObject, int>> cases = {
        {"not a list", list(QStringLiteral("alle")), -1},
        {"a missing firstname", list(QJsonArray{good, noFirst}), 2},
        {"id abc", list(QJsonArray{good, entry(QStringLiteral("abc"), QStringLiteral("X"), QStringLiteral("1990-01-01"))}), 2},
    };
    for (const auto& [what, body, count] : cases) {
        SCOPED_TRACE(what);
        logLines.clear();
        raw(body);
        // A new loader for each case, so its count starts at -1 again.
        PatientListLoader loader;
        EXPECT_FALSE(load(loader, QStringLiteral("ID"), QString()));
        EXPECT_TRUE(warningsAndErrors().isEmpty()) << warningsAndErrors().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(loader.patientCount(), count);
    }
}

TEST_F(PatientSearch, AnEntryWithANullBirthdayHidesNobody)
{
    raw(list(QJsonArray{entry(QStringLiteral("5"), QStringLiteral("Käthe"), QStringLiteral("1948-11-02")),
                        entry(QStringLiteral("6"), QStringLiteral("Eva"), QJsonValue::Null)}));
    PatientListLoader loader;
    const PatientListLoader::Result out = load(loader, QStringLiteral("ID"), QString());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2);
    EXPECT_EQ(out->at(1).firstname, QStringLiteral("Eva"));
    // The null becomes an empty string and the patient stays in the list, unlike a missing first
    // name, which fails the load.
    EXPECT_EQ(out->at(1).birthday, QString());
    EXPECT_TRUE(warningsAndErrors().isEmpty());
}

TEST_F(PatientSearch, RecentPatientsComeFromTheStoreWithoutARequest)
{
    TempWorkDir work;
    {
        // The inner block writes two patients and closes the box, so the storage used there is
        // gone before the data is read back.
        Box* box = freshDashboardBox(work);
        ASSERT_TRUE(box);
        LatestDashientsStorage store(box);
        ASSERT_TRUE(store.addPatient(Patient(1001, QStringLiteral("Jürgen"), QStringLiteral("Müller"),
                                             QStringLiteral("1961-04-12"), QStringLiteral("MALE"))));
        ASSERT_TRUE(store.addPatient(Patient(1002, QStringLiteral("Käthe"), QStringLiteral("Groß"),
                                             QStringLiteral("1948-11-02"), QStringLiteral("FEMALE"))));
        BoxStore::instance().closeAll();
    }
    // Read back from the reopened box, as after a restart.
    Box* box = BoxStore::instance().openBox(QStringLiteral("dashboard"));
    ASSERT_TRUE(box);
    LatestDashientsStorage store(box);
    PatientListLoader loader(nullptr, &store);
    // "zzz" matches nobody, so two results show that the text is ignored for the recent patients.
    const PatientListLoader::Result out = load(loader, QStringLiteral("Name"), QStringLiteral("zzz"), true);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2);
    EXPECT_EQ(out->at(0).id, 1002); // newest first, no filter
    // FEMALE was added, yet "---" comes back: the box does not keep the gender.
    EXPECT_EQ(out->at(0).gender, QStringLiteral("---"));
    // The recent patients are not the server's total, so they leave the count alone.
    EXPECT_EQ(loader.patientCount(), -1);
    EXPECT_TRUE(logLines.isEmpty());
    EXPECT_TRUE(server->requests().isEmpty());
    BoxStore::instance().closeAll();
}

// A list asked for ahead (at start, while the page is built) serves the
// page's next call when that is one for all patients, on its way or already
// in; it never serves a later call, and a page that asked itself asks no more.
TEST_F(PatientSearch, AListAskedAheadServesTheNextCallOnly)
{
    TempWorkDir work;
    Box* box = freshDashboardBox(work);
    ASSERT_TRUE(box);
    LatestDashientsStorage store(box);
    // Loaded before the cases start, so its request does not count in them.
    const PatientListLoader::Result expected = loadWithAPlainLoader(store, QStringLiteral("Name"), QStringLiteral("mül"));
    ASSERT_TRUE(expected);
    ASSERT_FALSE(expected->isEmpty());

    // Counts the requests whose body names the query for all patients; contains() adds 1 or 0 for
    // each.
    auto browseRequests = [this] {
        int n = 0;
        for (const QJsonValue& r : server->requests())
            n += r.toObject().value(QStringLiteral("body")).toString().contains(QLatin1String("browseAllPatient"));
        return n;
    };
    struct Case {
        const char* name;
        bool replyInFirst;  // the reply is read before the page's call
        bool firstIsLatest; // the page's first call shows the recent patients
    };
    // The three states a list asked for ahead can be in when the page makes its first call.
    const Case cases[] = {{"on its way", false, false}, {"already in", true, false}, {"dropped", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        PatientListLoader loader(nullptr, &store);
        loader.prefetchAll();
        loader.prefetchAll(); // asked once only
        // Without this wait the page's call meets a request that has no reply yet and has to join
        // it.
        if (c.replyInFirst)
            waitUntilReadIn([&] { return browseRequests() >= 1; });
        // Showing the recent patients first uses up the list asked for ahead, although that list
        // was never shown.
        if (c.firstIsLatest) {
            ASSERT_TRUE(load(loader, QStringLiteral("ID"), QString(), true));
        } else {
            const std::optional<Delivered> got = callAndWait(loader, QStringLiteral("Name"), QStringLiteral("mül"));
            ASSERT_TRUE(got);
            // The default delivery is Later: even a list that is already in reaches the handler
            // only after getPatients has returned.
            EXPECT_FALSE(got->inside) << "the handler ran inside the call";
            ASSERT_TRUE(got->result);
            // The list was asked for without a filter, so the page's own criterion and text must
            // have been applied on delivery.
            EXPECT_EQ(*got->result, *expected);
        }
        // The page's call sent nothing itself; the one request is the one made ahead.
        EXPECT_EQ(browseRequests(), 1);
        // The next call asks anew, and the page that asked asks no more ahead.
        loader.prefetchAll();
        ASSERT_TRUE(load(loader, QStringLiteral("ID"), QString()));
        // The first list is not used a second time, so this load cost a new request.
        EXPECT_EQ(browseRequests(), 2);
    }
    BoxStore::instance().closeAll();
}

// The page's first call at its start takes a list that is there already
// inside the call, so the list is in the page's first frame.
TEST_F(PatientSearch, AtTheStartAListThatIsInIsHandedOverInsideTheCall)
{
    TempWorkDir work;
    Box* box = freshDashboardBox(work);
    ASSERT_TRUE(box);
    LatestDashientsStorage store(box);
    const PatientListLoader::Result all = loadWithAPlainLoader(store, QStringLiteral("ID"), QString());
    ASSERT_TRUE(all);
    // The same call in both states: only a list that is already in can be delivered inside it.
    for (const bool in : {true, false}) {
        SCOPED_TRACE(in ? "already in" : "on its way");
        server->clearRequests();
        PatientListLoader loader(nullptr, &store);
        loader.prefetchAll();
        if (in)
            waitUntilReadIn([&] { return !server->requests().isEmpty(); });
        // AtOnceWhenIn allows the handler to run before the call returns. A caller that uses it
        // must be ready for that.
        const std::optional<Delivered> got =
            callAndWait(loader, QStringLiteral("ID"), QString(), PatientListLoader::Delivery::AtOnceWhenIn);
        ASSERT_TRUE(got);
        // While the reply is on its way the handler still comes, but later through the event loop.
        EXPECT_EQ(got->inside, in);
        ASSERT_TRUE(got->result);
        EXPECT_EQ(*got->result, *all);
        // The count is also set when the list was asked for ahead.
        EXPECT_EQ(loader.patientCount(), int(all->size()));
    }
    // The stored recent patients are there at once too.
    PatientListLoader loader(nullptr, &store);
    bool called = false;
    // The recent patients need no reply, so the handler must have run by the next line, without a
    // turn of the event loop.
    loader.getPatients(true, QStringLiteral("ID"), QString(), [&](const PatientListLoader::Result&) { called = true; },
                       PatientListLoader::Delivery::AtOnceWhenIn);
    EXPECT_TRUE(called);
    BoxStore::instance().closeAll();
}

TEST_F(PatientSearch, OnlyTheNewestCallIsShownAnOlderOneOnlySetsTheCount)
{
    PatientListLoader loader;
    // The count to compare with; this load is also the first of the requests counted below.
    const int before = int(load(loader, QStringLiteral("ID"), QString())->size());

    // Holds back replies for 1500 ms, long enough for a newer call to overtake the older one.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("browsePatient"), 1500}}}});
    QList<QString> shown;
    loader.getPatients(false, QStringLiteral("Name"), QStringLiteral("Müller"), [&](const PatientListLoader::Result& r) {
        shown << QStringLiteral("older:%1").arg(r ? r->size() : -1);
    });
    // The older request has to reach the server while the delay is set; it is the second, after
    // the load above. Lifting the delay earlier would let it be answered at once.
    QDeadlineTimer sent(5000);
    while (server->requests().size() < 2 && !sent.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    server->control({{QStringLiteral("delays"), QJsonObject{}}});
    // Sent without a delay, so it is answered while the older one still waits.
    const PatientListLoader::Result newer = load(loader, QStringLiteral("ID"), QString());
    ASSERT_TRUE(newer);
    EXPECT_EQ(int(newer->size()), before);
    EXPECT_TRUE(shown.isEmpty());

    // A patient more on the server before the older reply is read: its count
    // reaches patientCount, its list nobody.
    QSignalSpy counts(&loader, &PatientListLoader::patientCountChanged);
    // The server puts the delayed reply together only after its wait, so a patient added now is in
    // it. The older reply thus brings a count that differs from the newer one, and
    // patientCountChanged shows when it is read.
    QFuture<GraphQLResult> added = QueryStorage::instance().send(QueryStorage::addPatient(
        Patient(990001, QStringLiteral("Zoë"), QStringLiteral("Spät"), QStringLiteral("2000-01-01"),
                QStringLiteral("FEMALE"))));
    QDeadlineTimer addDeadline(5000);
    while (!added.isFinished() && !addDeadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(added.isFinished());
    ASSERT_TRUE(added.result().ok());
    ASSERT_TRUE(counts.isEmpty()) << "the older reply came before the patient was added";
    QDeadlineTimer deadline(10000);
    while (counts.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(counts.count(), 1);
    // Counts follow the reply read last, whichever call it belongs to; lists follow the newest
    // call.
    EXPECT_EQ(loader.patientCount(), before + 1);
    // One more turn of the loop, so a handler queued by mistake would have run before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
}

// Replaces the debounce timer by one the test fires by hand, so the order of typing, changing the
// criterion and the end of the wait is exact and nothing depends on real time.
TEST(SearchFieldTest, SizeHintCriteriaAndTheDebounce)
{
    QStringList criteria;
    QStringList searches;
    // start() hands its callback out through the pointer instead of waiting, and ignores the
    // interval. The field owns the timer, so the test keeps its access through `pending`, which is
    // empty when no wait is running.
    struct Timer : DebounceTimer {
        std::function<void()>* out;
        explicit Timer(std::function<void()>* o) : out(o) {}
        void start(int, std::function<void()> cb) override { *out = std::move(cb); }
        void cancel() override { *out = nullptr; }
        bool isActive() const override { return bool(*out); }
    };
    std::function<void()> pending;
    SearchField field(
        QStringLiteral("Name"), [&](const QString& c) { criteria << c; }, [&](const QString& t) { searches << t; },
        nullptr, std::make_unique<Timer>(&pending));
    EXPECT_EQ(field.size(), QSize(400, 50));
    EXPECT_EQ(field.criteria(), QStringLiteral("Name"));
    EXPECT_EQ(field.input()->placeholderText(), QStringLiteral("Name des Patienten eingeben..."));
    ASSERT_EQ(field.criteriaBox()->count(), 2);
    EXPECT_EQ(field.criteriaBox()->itemText(0), QStringLiteral("ID"));
    EXPECT_EQ(field.criteriaBox()->itemText(1), QStringLiteral("Name"));
    EXPECT_TRUE(field.input()->text().isEmpty());

    field.input()->setText(QStringLiteral("Mül"));
    ASSERT_TRUE(pending);
    // Typing only starts the wait; nothing is searched before it ends.
    EXPECT_TRUE(searches.isEmpty());
    // The criterion changes during the wait: the wait is judged under "ID".
    field.criteriaBox()->setCurrentIndex(0);
    // Qt emits textActivated only for a choice made by the user, not for setCurrentIndex, so the
    // test emits it itself.
    emit field.criteriaBox()->textActivated(QStringLiteral("ID"));
    EXPECT_EQ(criteria, QStringList{QStringLiteral("ID")});
    EXPECT_EQ(field.input()->placeholderText(), QStringLiteral("ID des Patienten eingeben..."));
    // The callback is taken out and cleared before it runs, like a timer that has fired. Clearing
    // afterwards would wipe a wait that the callback itself had started.
    auto fire = std::move(pending);
    pending = nullptr;
    fire();
    // "Mül" was typed under "Name" but is no ID, and the criterion that counts is the one at the
    // end of the wait.
    EXPECT_TRUE(searches.isEmpty());
    // Emptying the field is reported at once, without the timer, so the full list comes back
    // without delay.
    field.input()->setText(QString());
    EXPECT_EQ(searches, QStringList{QString()});

    field.setCriteria(QStringLiteral("Name"));
    EXPECT_EQ(field.criteria(), QStringLiteral("Name"));
    EXPECT_EQ(criteria.size(), 1); // set by the dashboard: not reported back
}

} // namespace

namespace {

// Starts a server of its own with 60 generated patients and loads them all through the client. It
// uses no fixture, so the client is configured by hand and the event loop is turned here.
TEST(GeneratedPatients, TheStandInSeedsThemAndTheyReadWhole)
{
    PracticeServer::Options options;
    options.useXjvtool = false;
    options.extraArguments = {QStringLiteral("--seed-patients"), QStringLiteral("60")};
    PracticeServer generated(options);
    ASSERT_TRUE(generated.start()) << generated.error().toStdString();
    // The order matters: reset the settings, point them at this server, then connect anew.
    // QueryStorage is shared by the process and could still hold a connection to another server.
    Config::instance().resetToDefaults();
    generated.configureClient();
    QueryStorage::instance().reestablishConnection();

    PatientListLoader loader;
    bool done = false;
    PatientListLoader::Result out;
    loader.getPatients(false, QStringLiteral("ID"), QString(), [&](const PatientListLoader::Result& r) {
        out = r;
        done = true;
    });
    QDeadlineTimer deadline(15000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(out);
    // The 60 generated patients come on top of the server's twelve fixed ones.
    ASSERT_EQ(out->size(), 72);
    EXPECT_EQ(loader.patientCount(), 72);
    int anonymous = 0;
    int noBirthday = 0;
    int oddGender = 0;
    bool umlaut = false;
    // Skips the twelve fixed patients. Each comparison adds 1 or 0, so the sums count the
    // generated special cases.
    for (const Patient& p : out->mid(12)) {
        anonymous += p.firstname.isEmpty() && p.lastname == QStringLiteral("Anonym");
        noBirthday += p.birthday.isEmpty();
        // Odd is any gender besides the three names, an empty one included.
        oddGender += !QStringList{QStringLiteral("MALE"), QStringLiteral("FEMALE"), QStringLiteral("OTHER")}.contains(p.gender);
        umlaut = umlaut || p.lastname.contains(QStringLiteral("ü")) || p.firstname.contains(QStringLiteral("ä"));
    }
    // The generated patients are only useful for trying out the list if the awkward cases occur
    // among them, so each kind must appear at least once.
    EXPECT_GT(anonymous, 0);
    EXPECT_GT(noBirthday, 0);
    EXPECT_GT(oddGender, 0);
    EXPECT_TRUE(umlaut);
    // The generated ids start at 200001, well away from the fixed ones from 1001, and follow them
    // in the server's order.
    EXPECT_EQ(out->at(12).id, 200001);
}

} // namespace

namespace {

class SearchFieldScreens : public ScreenshotTest {};

TEST_F(SearchFieldScreens, EmptyAndWithText)
{
    // The handlers are empty because only the look matters here. The window is the parent and
    // deletes both fields.
    auto* empty = new SearchField(QStringLiteral("ID"), {}, {}, window.get());
    empty->move(900, 40);
    empty->show();
    auto* typed = new SearchField(QStringLiteral("Name"), {}, {}, window.get());
    typed->move(900, 120);
    typed->input()->setText(QStringLiteral("Müller"));
    typed->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(empty->size(), QSize(400, 50));
    // Checks only that the picture could be saved; how it looks is left to whoever opens it.
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("search_field.png"))));
}

} // namespace
