// The GDT intake against the practice-server stand-in: when the request file
// is looked for, which patient opens with which reference, the pause while
// the share is missing, every failure, and requests that must not be taken.
#include "frontend/layout/GDTIntake.h"

#include "backend/util/Logger.h"
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>

#include <deque>
#include <memory>
#include <vector>

// Takes requests through the intake by writing a GDT file, calling check() and running the waits
// one at a time with step(). The fixture replaces the intake's delay, patient opener and dashboard
// call by functions that record what they get, so no test waits for real seconds and no patient
// screen is built. Server lookups stay real and asynchronous: after the step that reads the file,
// tests wait for an entry in opened or for handledCount. Log lines, counted server requests and
// the title of the topmost dialog show the rest.
void PrintTo(const Patient& p, std::ostream* os)
{
    *os << p.id << " " << p.firstname.toStdString() << " " << p.lastname.toStdString() << " "
        << p.birthday.toStdString() << " " << p.gender.toStdString() << " "
        << p.gdtName.value_or(QStringLiteral("<none>")).toStdString();
}

namespace {

// One line in code page 1252 (the source's UTF-8 turned into single bytes).
QByteArray line(const char* id, const QByteArray& utf8)
{
    // The size must count single bytes: "Schäfer" is 8 bytes in UTF-8 but 7 after this conversion.
    const QByteArray content = QString::fromUtf8(utf8).toLatin1();
    // The leading number is the length of the whole line: 3 digits for itself, 4 for the field id
    // and 2 for the line end make the 9. "8000" with "6301" gives 4 + 9 = 13, so the line starts
    // with 013.
    return QByteArray::number(content.size() + 9).rightJustified(3, '0') + id + content + "\r\n";
}

// Builds a request whose birthday and 3110 value are fixed; expected patients made from it
// therefore have 1980-05-17 and FEMALE. Mind the order: last name before first name here, the
// reverse of Patient's constructor. Extra fields go at the end.
QByteArray request(const QByteArray& id, const QByteArray& last, const QByteArray& first,
                   const QList<std::pair<const char*, QByteArray>>& extra = {})
{
    QByteArray bytes = line("8000", "6301") + line("8100", "00000") + line("9206", "3");
    bytes += line("3000", id) + line("3101", last) + line("3102", first) + line("3103", "17051980")
             + line("3110", "2");
    for (const auto& [field, content] : extra)
        bytes += line(field, content);
    return bytes;
}

// Runs the event loop until the condition holds or the time is up. The condition is asked again at
// the end, so one met in the last round still counts.
bool waitFor(const std::function<bool()>& done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// What the opener was called with, kept as copies so that tests can look at it after the call.
struct Opened {
    Patient patient;
    QString reference;
};

// Gives the tests a server, an empty GDT folder, a box store of their own and a fresh intake whose
// waits run when a test says so.
class GDTIntakeTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal failure in the base SetUp() leaves just that function, so without this check the
        // code would go on with a server that may not be there.
        if (HasFatalFailure())
            return;
        // Tests look for log lines by their text, so the level is lowered to let the finer
        // messages through.
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) { records << r.loggerName + QLatin1Char('|') + r.message; });
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        BoxStore::instance().openBox(QStringLiteral("application"));
        // With the dashboard already current the intake has no page to switch first, so in most
        // tests a single step() goes from the look to reading the file.
        BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("DASHBOARD"));
        folder = work.filePath(QStringLiteral("GDT"));
        QDir().mkpath(folder);
        Config::instance().gdt_importfolder = folder;
        window = std::make_unique<QWidget>();
        window->resize(1000, 600);
        window->show();
        AppWindow::setMainWindow(window.get());
        intake = std::make_unique<GDTIntake>();
        // Takes the place of the timer: the length goes to waits, the function to pending, and
        // nothing runs until step(). The context object is ignored.
        intake->setDelay([this](int ms, QObject*, std::function<void()> then) {
            waits.push_back(ms);
            pending.push_back(std::move(then));
        });
        intake->setOpener([this](const Patient& p, const QString& ref) { opened.push_back({p, ref}); });
        // Also marks the dashboard as current, as a real switch would, so the intake finds it
        // there when its wait is over.
        intake->setDashboardCaller([this] {
            ++dashboardCalls;
            BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("DASHBOARD"));
        });
        // Counts a finished request whatever its outcome; tests where nothing opens wait for this
        // instead.
        QObject::connect(intake.get(), &GDTIntake::handled, [this](bool) { ++handledCount; });
        server->clearRequests();
    }
    void TearDown() override
    {
        // Dialogs a test left open go before the window and the intake; the loop ends when none is
        // on top.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        intake.reset();
        AppWindow::setMainWindow(nullptr);
        window.reset();
        // The subscriber writes into this test's records, so it must be gone before the test
        // object is.
        Logger::setRootSubscriber({});
        BoxStore::instance().closeAll();
    }

    QString requestPath() const { return folder + QStringLiteral("/PVT2MD.gdt"); }
    void writeRequest(const QByteArray& bytes) const
    {
        // Opening for writing empties an older file of this name, and leaving the function closes
        // it, so the bytes are on disk before the next look.
        QFile f(requestPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Runs the earliest wait; false when none is pending.
    bool step()
    {
        if (pending.empty())
            return false;
        // Taken out of the queue before it runs, so a wait it adds in turn stays behind for a
        // later step.
        auto then = std::move(pending.front());
        pending.pop_front();
        then();
        return true;
    }
    // Counts requests whose GraphQL query calls the operation. The bracket after the name keeps a
    // longer name that merely begins the same from being counted.
    int sent(const QString& operation)
    {
        int n = 0;
        for (const QJsonValue& v : server->requests()) {
            const QString body = v.toObject().value(QStringLiteral("body")).toString();
            const QString query =
                QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("query")).toString();
            if (query.contains(operation + QLatin1Char('(')))
                ++n;
        }
        return n;
    }
    // Each record is the logger's name, a bar and the message; any part of that can be matched.
    bool logged(const QString& text) const
    {
        for (const QString& r : records)
            if (r.contains(text))
                return true;
        return false;
    }
    // Empty when no dialog is open and also when the topmost one holds something other than a
    // PelvaneDialog.
    QString topDialogTitle() const
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        if (!d)
            return QString();
        auto* frame = qobject_cast<PelvaneDialog*>(d->content());
        return frame ? frame->titleLabel()->text() : QString();
    }
    // Invalid, not false, when the entry is absent; tests use that to show the flag was not left
    // behind.
    QVariant actionFromGDT() const { return BoxStore::application()->get(QStringLiteral("isActionFromGDT")); }

    TempWorkDir work;
    QString folder;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<GDTIntake> intake;
    std::deque<std::function<void()>> pending;
    // Keeps growing with each delay asked for, while pending shrinks as steps run; a test can thus
    // check the lengths of waits already over.
    std::vector<int> waits;
    std::vector<Opened> opened;
    QStringList records;
    int dashboardCalls = 0;
    int handledCount = 0;
};

// A reference needs both values. The day is turned round from 24122026 to 20261224 and the time
// follows unchanged after three dashes, whether it has four digits or six.
TEST(GDTIntakeRules, ExaminationReferences)
{
    struct Case {
        std::optional<QString> day, time;
        QString expected;
    };
    // Besides absent values, days of 7, 9 and 0 characters give no reference. "24.12.26" has the
    // right 8 characters but is refused for its dots, so length alone does not decide.
    const std::vector<Case> cases = {
        {QStringLiteral("24122026"), QStringLiteral("101530"), QStringLiteral("20261224---101530")},
        {QStringLiteral("01011999"), QStringLiteral("0800"), QStringLiteral("19990101---0800")},
        {QStringLiteral("24122026"), std::nullopt, QString()},
        {std::nullopt, QStringLiteral("101530"), QString()},
        {QStringLiteral("2412202"), QStringLiteral("101530"), QString()},
        {QStringLiteral("241220261"), QStringLiteral("101530"), QString()},
        {QStringLiteral(""), QStringLiteral("101530"), QString()},
        {QStringLiteral("24.12.26"), QStringLiteral("101530"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GDTIntake::examinationReference(c.day, c.time), c.expected)
            << c.day.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_EQ(GDTIntake::formatToXMLTimestamp(QStringLiteral("24122026")), QStringLiteral("20261224"));
    EXPECT_EQ(GDTIntake::formatToXMLTimestamp(QStringLiteral("2412")), QString());
}

// The file name must name something directly in the folder: separators of either kind, "." and
// "..", and an empty name or folder give no path. A slash at the end of the folder is not doubled.
TEST(GDTIntakeRules, RequestPathTakesOnlyAPlainNameDirectlyInTheFolder)
{
    struct Case {
        const char *folder, *file;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"/home/u/GDT", "PVT2MD.gdt", QStringLiteral("/home/u/GDT/PVT2MD.gdt")},
        {"/home/u/GDT/", "PVT2MD.gdt", QStringLiteral("/home/u/GDT/PVT2MD.gdt")},
        {"C:/GDT/", "PVT2MD.gdt", QStringLiteral("C:/GDT/PVT2MD.gdt")},
        {"/home/u/GDT", "../x.gdt", std::nullopt},
        {"/home/u/GDT", "sub/x.gdt", std::nullopt},
        {"/home/u/GDT", "/etc/x.gdt", std::nullopt},
        {"/home/u/GDT", "..\\x.gdt", std::nullopt},
        {"/home/u/GDT", "..", std::nullopt},
        {"/home/u/GDT", ".", std::nullopt},
        {"/home/u/GDT", "", std::nullopt},
        {"", "PVT2MD.gdt", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GDTIntake::requestPath(QString::fromLatin1(c.folder), QString::fromLatin1(c.file)), c.expected)
            << c.folder << " + " << c.file;
}

// No file: three looks a second apart, then idle; a file written before the
// third look is found by it; a file present at once by the first.
TEST_F(GDTIntakeTest, FileTiming)
{
    struct Case {
        const char* name;
        // Counts from 1; the file is written just before that look runs, so 3 stands for a time
        // between the second and third second.
        int writeBeforeLook; // 0: never
        int expectedLooks;
    };
    const std::vector<Case> cases = {{"no file", 0, 3}, {"written at 2.5 s", 3, 3}, {"present at once", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one intake and one server, so whatever the checks below count is emptied
        // first.
        records.clear();
        waits.clear();
        opened.clear();
        server->clearRequests();
        intake->check(window.get());
        // check() has queued its first look but not run it; the intake already counts as checking.
        EXPECT_TRUE(intake->isCheckingGDT());
        int looks = 0;
        for (int look = 1; look <= 3 && !pending.empty(); ++look) {
            if (look == c.writeBeforeLook)
                writeRequest(request("1003", "Schäfer", "Björn"));
            step();
            ++looks;
        }
        EXPECT_EQ(looks, c.expectedLooks);
        // The number of waits equals the number of looks, which shows that no further wait is
        // asked for after the last look or once the file is found.
        EXPECT_EQ(waits, std::vector<int>(size_t(looks), GDTIntake::LookIntervalMs));
        EXPECT_EQ(records.filter(QStringLiteral("Checking GDT File ")).size(), looks);
        EXPECT_TRUE(pending.empty());
        EXPECT_FALSE(intake->isCheckingGDT());
        if (c.writeBeforeLook == 0) {
            EXPECT_EQ(sent(QStringLiteral("readPatient")), 0);
            EXPECT_TRUE(opened.empty());
        } else {
            // The step has read the file, but the patient opens when the server's answer arrives.
            ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
            EXPECT_EQ(opened[0].patient.id, 1003);
            EXPECT_FALSE(QFile::exists(requestPath())) << "the request is consumed";
            EXPECT_TRUE(logged(QStringLiteral("Found GDT file: ") + requestPath()));
            EXPECT_TRUE(logged(QStringLiteral("Opening patient #1003")));
        }
    }
}

// The request patient absent, anonymous or named differently on the server,
// under each name resolution mode.
TEST_F(GDTIntakeTest, PatientsAndModes)
{
    struct Case {
        const char* name;
        QByteArray id, last, first;
        const char* mode;
        Patient expected;
        // Null where the server's record is used as it is and no changing request may be sent.
        const char* operation; // the changing request sent, or none
    };
    const QString female = QStringLiteral("FEMALE");
    // An absent or anonymous patient ends up with the request's data. A known one keeps the
    // server's name, and the differing name from the request goes along as "Anne---Köhler" in the
    // automatic and asking modes but not in the manual one. A difference in case alone counts as
    // another name.
    const std::vector<Case> cases = {
        {"absent", "4711", "Muster", "Anne", "Automatisiert",
         Patient(4711, QStringLiteral("Anne"), QStringLiteral("Muster"), QStringLiteral("1980-05-17"), female),
         "addPatient"},
        {"absent, manual", "4712", "Muster", "Anne", "Manuell",
         Patient(4712, QStringLiteral("Anne"), QStringLiteral("Muster"), QStringLiteral("1980-05-17"), female),
         "addPatient"},
        {"anonymous", "1012", "Neumann", "Ida", "Automatisiert",
         Patient(1012, QStringLiteral("Ida"), QStringLiteral("Neumann"), QStringLiteral("1980-05-17"), female),
         "convertAnonymizedPatient"},
        {"renamed, automatic", "1006", "Köhler", "Anne", "Automatisiert",
         Patient(1006, QStringLiteral("Änne"), QStringLiteral("Köhler"), QStringLiteral("1987-03-17"),
                 QStringLiteral("---"), QStringLiteral("Anne---Köhler")),
         nullptr},
        {"renamed, ask", "1006", "Köhler", "Anne", "Nachfragen",
         Patient(1006, QStringLiteral("Änne"), QStringLiteral("Köhler"), QStringLiteral("1987-03-17"),
                 QStringLiteral("---"), QStringLiteral("Anne---Köhler")),
         nullptr},
        {"renamed, manual", "1006", "Köhler", "Anne", "Manuell",
         Patient(1006, QStringLiteral("Änne"), QStringLiteral("Köhler"), QStringLiteral("1987-03-17"),
                 QStringLiteral("---")),
         nullptr},
        {"case differs", "1006", "köhler", "Änne", "Automatisiert",
         Patient(1006, QStringLiteral("Änne"), QStringLiteral("Köhler"), QStringLiteral("1987-03-17"),
                 QStringLiteral("---"), QStringLiteral("Änne---köhler")),
         nullptr},
        {"same name", "1006", "Köhler", "Änne", "Automatisiert",
         Patient(1006, QStringLiteral("Änne"), QStringLiteral("Köhler"), QStringLiteral("1987-03-17"),
                 QStringLiteral("---")),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that add or convert change the server's records, and four cases after them use one
        // and the same patient; none may depend on what ran before.
        server->reset();
        server->clearRequests();
        opened.clear();
        Config::instance().gdt_nameresolutionmode = QString::fromLatin1(c.mode);
        writeRequest(request(c.id, c.last, c.first));
        intake->check(window.get());
        step();
        ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
        EXPECT_EQ(opened[0].patient, c.expected);
        EXPECT_EQ(opened[0].reference, QString());
        EXPECT_EQ(sent(QStringLiteral("readPatient")), 1);
        // Both changing operations are counted in each case: 1 for the one named, 0 for the other,
        // and 0 for both where none is named.
        for (const char* op : {"addPatient", "convertAnonymizedPatient"})
            EXPECT_EQ(sent(QString::fromLatin1(op)), c.operation && qstrcmp(c.operation, op) == 0 ? 1 : 0) << op;
        EXPECT_EQ(actionFromGDT(), QVariant(true));
        // Removed so that the next case has to set the flag itself to pass.
        BoxStore::application()->remove(QStringLiteral("isActionFromGDT"));
    }
}

// A missing or malformed date or time costs the request its reference, not its opening: the
// patient opens in each of these cases.
TEST_F(GDTIntakeTest, References)
{
    struct Case {
        QList<std::pair<const char*, QByteArray>> fields;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{{"6200", "24122026"}, {"6201", "101530"}}, QStringLiteral("20261224---101530")},
        {{{"6200", "24122026"}}, QString()},
        {{{"6201", "101530"}}, QString()},
        {{{"6200", "2412202"}, {"6201", "101530"}}, QString()},
        {{{"6200", "241220260"}, {"6201", "101530"}}, QString()},
    };
    for (const Case& c : cases) {
        opened.clear();
        writeRequest(request("1001", "Müller", "Jürgen", c.fields));
        intake->check(window.get());
        step();
        ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
        EXPECT_EQ(opened[0].reference, c.expected) << c.fields.first().second.toStdString();
    }
}

// The share missing: the check pauses at its first look and starts again with
// a first look once stop_GDT_for_mount is deleted; putting it again changes nothing.
TEST_F(GDTIntakeTest, PauseAndResume)
{
    Box* box = BoxStore::application();
    box->put(QStringLiteral("stop_GDT_for_mount"), true);
    writeRequest(request("1001", "Müller", "Jürgen"));
    intake->check(window.get());
    // The first look meets the entry and pauses: no further wait is queued and the file stays, yet
    // the intake still counts as checking.
    step();
    EXPECT_TRUE(intake->isPaused());
    EXPECT_TRUE(intake->isCheckingGDT());
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(logged(QStringLiteral("should stop GDT for share mount")));
    EXPECT_TRUE(QFile::exists(requestPath()));

    intake->check(window.get()); // a focus while paused
    EXPECT_TRUE(pending.empty());
    // Writing the entry again is a change to the box too, but just its deletion may resume the
    // check.
    box->put(QStringLiteral("stop_GDT_for_mount"), true);
    EXPECT_TRUE(intake->isPaused());

    box->remove(QStringLiteral("stop_GDT_for_mount"));
    EXPECT_TRUE(logged(QStringLiteral("stop_GDT_for_mount was deleted, resuming GDT check")));
    EXPECT_FALSE(intake->isPaused());
    // Resuming goes through the delay again, so one new wait is queued and the file is read by the
    // step after it.
    ASSERT_EQ(pending.size(), 1u);
    step();
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0].patient.id, 1001);
}

// Two triggers at once, a focus during the dashboard wait, and a second bar:
// the request is read once and opens once.
TEST_F(GDTIntakeTest, TwoTriggersOpenOnce)
{
    QWidget otherBar;
    // A page other than the dashboard, which makes the intake switch first and adds a second wait.
    BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("ImportManager"));
    writeRequest(request("1001", "Müller", "Jürgen"));
    intake->check(window.get());
    intake->check(&otherBar);
    // The second trigger joined the check already running instead of queueing a look of its own.
    ASSERT_EQ(pending.size(), 1u);
    step(); // found; the dashboard becomes the page, one second's wait
    EXPECT_EQ(dashboardCalls, 1);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(waits.back(), GDTIntake::DashboardWaitMs);
    EXPECT_TRUE(QFile::exists(requestPath())) << "the file stays during the switch";
    intake->check(&otherBar); // focus during the wait
    EXPECT_EQ(pending.size(), 1u);
    step(); // read and consumed
    EXPECT_FALSE(QFile::exists(requestPath()));
    // Checking ends when the file has been read, before the server has answered; handled comes
    // after the answer.
    EXPECT_FALSE(intake->isCheckingGDT());
    ASSERT_TRUE(waitFor([&] { return handledCount == 1; }));
    // A new check after the request is done may look again, but the file is gone, so its looks run
    // out and nothing opens a second time.
    intake->check(&otherBar);
    while (step()) {
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(sent(QStringLiteral("readPatient")), 1);
}

TEST_F(GDTIntakeTest, LookupFailingShowsANoticeAndOpensNothing)
{
    // Makes the server answer readPatient with an error while other operations go on working.
    server->control(QJsonObject{{QStringLiteral("errors"), QJsonObject{{QStringLiteral("readPatient"), "kaputt"}}}});
    writeRequest(request("1001", "Müller", "Jürgen"));
    intake->check(window.get());
    step();
    // Nothing opens here, so the handled signal is the one sign that the request is over.
    ASSERT_TRUE(waitFor([&] { return handledCount == 1; }));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(logged(QStringLiteral("Could not look if patient already exists!")));
    EXPECT_EQ(topDialogTitle(), GDTIntake::lookupFailedTitle());
    EXPECT_FALSE(actionFromGDT().isValid()) << "no patient screen will consume it";
}

TEST_F(GDTIntakeTest, AddingOrConvertingFailingShowsTheDialogAndOpensAllTheSame)
{
    struct Case {
        const char* operation;
        QByteArray id;
        Patient expected;
    };
    // The stand-in keeps its records for the whole suite: fresh ids, and an
    // anonymous record of this test's own.
    bool added = false;
    // Sent before any error is set up, so that a patient named Anonym exists for the converting
    // case to fail on.
    QueryStorage::instance()
        .send(QueryStorage::addPatient(Patient(5012, QString(), QStringLiteral("Anonym"), QStringLiteral("1900-01-01"))))
        .then([&added](const GraphQLResult& r) { added = r.ok(); });
    ASSERT_TRUE(waitFor([&] { return added; }));
    // What opens depends on which step failed: after a failed add it is the patient as the request
    // describes it, after a failed conversion the server's anonymous record, unchanged.
    const std::vector<Case> cases = {
        {"addPatient", "4799",
         Patient(4799, QStringLiteral("Jürgen"), QStringLiteral("Müller"), QStringLiteral("1980-05-17"),
                 QStringLiteral("FEMALE"))},
        {"convertAnonymizedPatient", "5012",
         Patient(5012, QString(), QStringLiteral("Anonym"), QStringLiteral("1900-01-01"), QStringLiteral("---"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        opened.clear();
        server->control(QJsonObject{{QStringLiteral("errors"), QJsonObject{{QString::fromLatin1(c.operation), "nein"}}}});
        writeRequest(request(c.id, "Müller", "Jürgen"));
        intake->check(window.get());
        step();
        ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
        EXPECT_EQ(opened[0].patient, c.expected);
        EXPECT_EQ(topDialogTitle(), GDTIntake::cannotAddTitle());
        // Closed so that the title read in the next case belongs to that case's own dialog.
        AnimatedDialog::closeTopmost();
        QCoreApplication::processEvents();
    }
}

TEST_F(GDTIntakeTest, UnreadableRequestOpensNothing)
{
    // The letter in the id makes the request unreadable as a patient number.
    writeRequest(request("47a1", "Müller", "Jürgen"));
    intake->check(window.get());
    step();
    EXPECT_FALSE(intake->isCheckingGDT());
    // No server is asked, so the request is handled within the step itself, without an event
    // round. The round that follows would let a late opening show.
    EXPECT_EQ(handledCount, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(sent(QStringLiteral("readPatient")), 0);
    EXPECT_FALSE(actionFromGDT().isValid());
}

TEST_F(GDTIntakeTest, BarGoneBeforeOpening)
{
    auto bar = std::make_unique<QWidget>();
    // The answer is held back 300 ms, which leaves time to delete the bar while the lookup is
    // still under way.
    server->control(QJsonObject{{QStringLiteral("delays"), QJsonObject{{QStringLiteral("readPatient"), 300}}}});
    writeRequest(request("1001", "Müller", "Jürgen"));
    intake->check(bar.get());
    step();
    bar.reset();
    // The request still ends with its handled signal although the bar that asked for it is gone.
    ASSERT_TRUE(waitFor([&] { return handledCount == 1; }));
    EXPECT_TRUE(opened.empty());
    // The flag is for the patient screen; as none opens, it must not stay for a later one.
    EXPECT_FALSE(actionFromGDT().isValid());
}

// A link at the request's name (to a request elsewhere), a folder there, and a
// file name that points outside the folder: nothing is taken, each is logged.
TEST_F(GDTIntakeTest, LinksFoldersAndEscapingNamesAreNotTaken)
{
    // Written directly in the work directory, one level above the GDT folder, so "../x.gdt" in the
    // last case leads to exactly this file.
    const QString outside = work.write(QStringLiteral("x.gdt"), request("1001", "Müller", "Jürgen"));
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"link", [&] { ASSERT_TRUE(QFile::link(outside, requestPath())); }, "is a symbolic link, ignored"},
        {"folder", [&] { QDir().mkpath(requestPath()); }, "is not a regular file, ignored"},
        {"../x.gdt", [&] { Config::instance().gdt_importfile = QStringLiteral("../x.gdt"); },
         "is not a plain file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        // Undoes the case before: remove() takes away a link but not its target, and a folder
        // needs the call after it. The file name is set back as well, since the last case changes
        // it.
        QFile::remove(requestPath());
        QDir(requestPath()).removeRecursively();
        Config::instance().gdt_importfile = QStringLiteral("PVT2MD.gdt");
        c.prepare();
        intake->check(window.get());
        // Runs whatever waits the case leads to, so the test does not depend on how many looks a
        // refused name gets.
        while (step()) {
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(intake->isCheckingGDT());
        EXPECT_TRUE(logged(QString::fromLatin1(c.logLine)));
        EXPECT_TRUE(QFile::exists(outside)) << "the file outside is not consumed";
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(sent(QStringLiteral("readPatient")), 0);
    }
}

// The intake's two dialogs, for a look by eye.
TEST_F(GDTIntakeTest, Screenshots)
{
    // The directory is joined on at compile time from the build's macro, and created in case no
    // other test has made it.
    const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    struct Case {
        const char* file;
        const char* operation;
        QByteArray id;
    };
    // 4798 is not on the server, so the intake gets as far as addPatient and fails there; 1001
    // already fails at the lookup.
    for (const Case& c : std::vector<Case>{{"gdt_intake_cannot_add.png", "addPatient", "4798"},
                                           {"gdt_intake_lookup_failed.png", "readPatient", "1001"}}) {
        // Set back because the wait below is for exactly 1, which the first case has already
        // reached.
        handledCount = 0;
        server->control(QJsonObject{{QStringLiteral("errors"), QJsonObject{{QString::fromLatin1(c.operation), "x"}}}});
        writeRequest(request(c.id, "Müller", "Jürgen"));
        intake->check(window.get());
        step();
        ASSERT_TRUE(waitFor([&] { return handledCount == 1; }));
        ASSERT_NE(AnimatedDialog::topmost(), nullptr);
        // Lets the dialog be laid out and drawn before the picture is taken. The picture is saved,
        // not compared.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(c.file)));
        AnimatedDialog::closeTopmost();
        QCoreApplication::processEvents();
    }
}

} // namespace
