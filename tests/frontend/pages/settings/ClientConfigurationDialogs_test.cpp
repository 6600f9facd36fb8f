// The stored configurations against the practice-server stand-in: saving
// (new, taken and overridden, refused, empty name), what an upload holds,
// loading (good and refused ones), the list and deleting.
#include "frontend/AppWindow.h"
#include "frontend/pages/settings/ClientConfigurationDialogs.h"
#include "frontend/pages/settings/ClientConfigurationListRow.h"
#include "frontend/pages/settings/ClientConfigurationRules.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "support/PracticeServer.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs the dialogs against a live test server and checks three things afterwards: the dialog on
// top, the local file and what the server holds. Dialogs, requests and futures move on only while
// the event loop runs, so the helpers pump it instead of sleeping. The lookup helpers start from
// the topmost dialog at each call, because one dialog gives way to the next during a flow. Config
// and QueryStorage are singletons shared by the tests and the dialogs, so a test sets its values
// before it starts a flow. The server log also records the helpers' own queries, which matters
// wherever a test counts requests.
void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The condition is checked before the first pump and once more at the end, so it must bear being
// called repeatedly. Some conditions send a query of their own and pump the loop inside this one.
// The limit is looked at only between calls, so a slow condition can run past it.
bool waitFor(const std::function<bool()>& condition, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// A timeout is recorded as a failure but does not end the test. A finished future says nothing
// about a dialog that opens afterwards, which is why several tests follow this with a waitFor on
// the title.
void await(QFuture<void> future)
{
    EXPECT_TRUE(waitFor([&] { return future.isFinished(); }));
}

// Sends an operation through the same QueryStorage the dialogs use and pumps until it is answered.
// After a timeout a default result is returned, because result() on an unfinished future would
// block the thread that has to deliver the answer.
GraphQLResult run(const GraphQLOperation& op)
{
    QFuture<GraphQLResult> f = QueryStorage::instance().send(op);
    waitFor([&] { return f.isFinished(); });
    return f.isFinished() ? f.result() : GraphQLResult();
}

// Asks the server afresh at each call, so it can be polled until a save arrives. A result without
// data gives an empty list, just like a server that holds no configurations. Each call adds a
// request to the server log.
QStringList storedNames()
{
    const GraphQLResult r = run(QueryStorage::gatherClientConfigurations());
    QStringList out;
    if (r.data) {
        for (const QJsonValue& v : r.data->value(QStringLiteral("gatherClientConfigurations")).toArray())
            out << v.toString();
    }
    return out;
}

// Gives an empty string when the result has no data or the value is not a string, so a poll for
// some expected text simply goes on.
QString storedContent(const QString& name)
{
    const GraphQLResult r = run(QueryStorage::loadConfiguration(name));
    return r.data ? r.data->value(QStringLiteral("loadClientConfiguration")).toString() : QString();
}

// A dialog that is already closing counts as gone, so a null result means that nothing is open for
// the user, even if the object still exists. Content of another type gives null as well.
PelvaneDialog* topFrame()
{
    AnimatedDialog* d = AnimatedDialog::topmost();
    return d && !d->isClosing() ? qobject_cast<PelvaneDialog*>(d->content()) : nullptr;
}

// Empty when no dialog is open, so it can be polled during the gap between two dialogs.
QString topTitle()
{
    PelvaneDialog* f = topFrame();
    return f ? f->titleLabel()->text() : QString();
}

// The text must match exactly and the first match wins. The pointer belongs to the dialog on top
// at this moment, so look the button up again after each step that may replace the dialog.
QPushButton* button(const QString& text)
{
    PelvaneDialog* f = topFrame();
    if (!f)
        return nullptr;
    for (QPushButton* b : f->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Every text shown in the dialog on top.
QStringList shownTexts()
{
    QStringList out;
    if (PelvaneDialog* f = topFrame()) {
        for (QLabel* l : f->findChildren<QLabel*>())
            out << l->text();
    }
    return out;
}

// Looks for a part of a label's text, unlike button(), so a test can check for a key or a server
// message inside a longer sentence.
bool shows(const QString& text)
{
    for (const QString& t : shownTexts()) {
        if (t.contains(text))
            return true;
    }
    return false;
}

// Tests pick a row by the position of its name in storedNames(), so this relies on the rows being
// found in the order in which the server lists the names.
QList<ClientConfigurationListRow*> listRows()
{
    PelvaneDialog* f = topFrame();
    return f ? f->findChildren<ClientConfigurationListRow*>() : QList<ClientConfigurationListRow*>();
}

// Counts by searching the raw body text. This lets a test rule out one kind of request although
// storedNames() and the list itself have filled the log with others.
int requestsNamed(PracticeServer& s, const QString& operation)
{
    int n = 0;
    for (const QJsonValue& e : s.requests()) {
        if (e.toObject().value(QStringLiteral("body")).toString().contains(operation))
            ++n;
    }
    return n;
}

// Gives each test a working folder, a shown window and a page inside it that stands for the
// settings page. Hiding the page is how a test plays the user leaving it.
class ClientConfigurationDialogsTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the server is used.
        if (HasFatalFailure())
            return;
        work = std::make_unique<TempWorkDir>();
        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        // The window owns the page, and no layout is set, so the page needs its own size.
        page = new QWidget(window.get());
        page->resize(1420, 720);
        window->show();
        AppWindow::setMainWindow(window.get());
        // Comes last so that the log starts empty for the test body; the checks for zero requests
        // depend on it.
        server->clearRequests();
    }

    void TearDown() override
    {
        // Several dialogs may be stacked, so the topmost is closed and deleted until none is left.
        // This happens before the window goes, so no dialog outlives the window it was opened
        // over.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        window.reset();
        QCoreApplication::processEvents();
        // The folder goes after the window and one more round of events, so late work still finds
        // it.
        work.reset();
    }

    // The file as the client has it now.
    QByteArray file() const { return work->read(Config::configPath()); }

    std::unique_ptr<TempWorkDir> work;
    std::unique_ptr<QWidget> window;
    // Owned by window and deleted with it, so it must not be deleted on its own.
    QWidget* page = nullptr;
};

// --- saving

TEST_F(ClientConfigurationDialogsTest, SavesUnderANewNameTheFileJustWrittenLessItsVersion)
{
    // Both values are set in memory only. Finding them in the file later proves that the dialog
    // wrote it before uploading.
    Config::instance().version = 7;
    Config::instance().archive_imcategory = QStringLiteral("Röntgen");
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->saveConfiguration(page);
    EXPECT_EQ(topTitle(), QStringLiteral("Netzwerkkonfiguration speichern"));
    EXPECT_EQ(topFrame()->size(), QSize(750, 325));
    dialogs->nameController().setText(QStringLiteral("Empfang Süd"));
    ASSERT_NE(button(QStringLiteral("Speichern")), nullptr);
    button(QStringLiteral("Speichern"))->click();
    ASSERT_TRUE(waitFor([] { return storedNames().contains(QStringLiteral("Empfang Süd")); }));

    // Unsaved changes are part of the copy: the file was written first.
    const QString written = QString::fromLatin1(file());
    EXPECT_TRUE(written.contains(QStringLiteral("version=7\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("archive_imcategory=Röntgen\n")));
    // Compares the whole text, not a part: the upload must equal the written file with just the
    // version line taken out, so a lost or reordered line would show up here too.
    EXPECT_EQ(storedContent(QStringLiteral("Empfang Süd")), QString(written).remove(QStringLiteral("version=7\n")));
    // No message after success.
    spin(100);
    EXPECT_EQ(topFrame(), nullptr);
}

TEST_F(ClientConfigurationDialogsTest, ATakenNameAsksAndOverridesTheStoredContent)
{
    // Stored directly and not through the dialogs, so the name is already taken when the dialog
    // flow starts.
    ASSERT_TRUE(run(QueryStorage::saveConfiguration(QStringLiteral("Behandlung 1"), QStringLiteral("server_ip=1.1.1.1\n"))).ok());
    Config::instance().gdt_record = QStringLiteral("Neu überschrieben");
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->nameController().setText(QStringLiteral("Behandlung 1"));
    // Starts behind the name dialog, with the name put into its controller beforehand. The
    // question about the taken name may open only after this future has finished, hence the
    // separate wait.
    await(dialogs->readAndSaveConfiguration(page));
    ASSERT_TRUE(waitFor([] { return topTitle() == QStringLiteral("Diese Bezeichnung existiert bereits"); }));
    EXPECT_TRUE(shows(QStringLiteral("Soll die Konfiguration überschrieben werden?")));
    // One button only.
    EXPECT_EQ(topFrame()->findChildren<QPushButton*>().size(), 1);
    button(QStringLiteral("Überschreiben"))->click();
    // Polls the content because the name was there from the start and would prove nothing about
    // the override.
    ASSERT_TRUE(waitFor([] { return storedContent(QStringLiteral("Behandlung 1")).contains(QStringLiteral("Neu überschrieben")); }));
    EXPECT_FALSE(storedContent(QStringLiteral("Behandlung 1")).contains(QStringLiteral("version=")));
    spin(100);
    EXPECT_EQ(topFrame(), nullptr);
}

TEST_F(ClientConfigurationDialogsTest, AReplaceAnsweredFalseGetsAGermanText)
{
    ASSERT_TRUE(run(QueryStorage::saveConfiguration(QStringLiteral("Weg"), QStringLiteral("server_ip=1.1.1.1\n"))).ok());
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->nameController().setText(QStringLiteral("Weg"));
    await(dialogs->readAndSaveConfiguration(page));
    // Waits until the question is open before the entry is deleted. Deleted any earlier, the name
    // might be free when the save arrives and no question would come up.
    ASSERT_TRUE(waitFor([] { return button(QStringLiteral("Überschreiben")) != nullptr; }));
    // Gone before the question is answered: the server answers false.
    ASSERT_TRUE(run(QueryStorage::deleteConfiguration(QStringLiteral("Weg"))).ok());
    button(QStringLiteral("Überschreiben"))->click();
    ASSERT_TRUE(waitFor([] { return topTitle() == QStringLiteral("Konfiguration konnte nicht gespeichert werden"); }));
    EXPECT_TRUE(shows(ClientConfigurationDialogs::replaceRefusedText()));
    // The notice is taller than the 750 by 325 dialog that asks for the name.
    EXPECT_EQ(topFrame()->size(), QSize(750, 500));
}

TEST_F(ClientConfigurationDialogsTest, AnEmptyNameSendsNothingAndShowsNothing)
{
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->saveConfiguration(page);
    button(QStringLiteral("Speichern"))->click();
    spin(200);
    EXPECT_EQ(topFrame(), nullptr);
    // Holds only because nothing in this test queries the server itself; a storedNames() call
    // above would already count as a request.
    EXPECT_EQ(server->requests().size(), 0);
}

TEST_F(ClientConfigurationDialogsTest, AFailedLocalSaveSendsNothingAndSaysSo)
{
    // The file's place is taken by a folder: it cannot be written.
    QDir().mkpath(work->filePath(Config::configPath()));
    // With a folder at the file's path the local write fails, and the flow has to stop there,
    // before anything is uploaded.
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->nameController().setText(QStringLiteral("Geht nicht"));
    await(dialogs->readAndSaveConfiguration(page));
    EXPECT_EQ(topTitle(), QStringLiteral("Konfiguration konnte nicht gespeichert werden"));
    EXPECT_TRUE(shows(ClientConfigurationDialogs::saveFailedText()));
    EXPECT_EQ(server->requests().size(), 0);
}

TEST_F(ClientConfigurationDialogsTest, AnotherRefusalShowsTheServersTextAndOkTriesAgain)
{
    // Makes the server answer this one operation with an error of its own, which has to reach the
    // user as it is and must not be taken for a name that already exists.
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("saveClientConfiguration"), QStringLiteral("Speicher voll")}}}});
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->nameController().setText(QStringLiteral("Zweiter Versuch"));
    await(dialogs->readAndSaveConfiguration(page));
    ASSERT_TRUE(waitFor([] { return shows(QStringLiteral("Speicher voll")); }));
    // The forced error has to be lifted before the click, or the second attempt would be refused
    // too. The retry needs no new input because the name is still in the controller.
    server->reset();
    button(QStringLiteral("Ok"))->click();
    EXPECT_TRUE(waitFor([] { return storedNames().contains(QStringLiteral("Zweiter Versuch")); }));
}

TEST_F(ClientConfigurationDialogsTest, NoFollowUpOnceThePageIsLeft)
{
    ASSERT_TRUE(run(QueryStorage::saveConfiguration(QStringLiteral("Belegt"), QStringLiteral("server_ip=1.1.1.1\n"))).ok());
    // The delay keeps the save under way while the page is hidden. The name is taken, so on a
    // visible page the answer would lead to the overwrite question.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("saveClientConfiguration"), 300}}}});
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->nameController().setText(QStringLiteral("Belegt"));
    QFuture<void> f = dialogs->readAndSaveConfiguration(page);
    page->hide();
    await(f);
    spin(100);
    // Asks AnimatedDialog directly, not topFrame(), so even a dialog that opened and is already
    // closing would fail the test.
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(ClientConfigurationDialogsTest, ALateListOrLoadIsDroppedOnceThePageIsLeft)
{
    // Writes the file first, so that the comparison at the end is made against real content.
    ASSERT_TRUE(Config::saveCurrentConfig());
    const QByteArray before = file();
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("gatherClientConfigurations"), 300},
                                                            {QStringLiteral("loadClientConfiguration"), 300}}}});
    auto dialogs = ClientConfigurationDialogs::create();
    // List and load both run before the page is hidden, and both answers arrive 300 ms late. Each
    // has to notice on its own that the page is gone.
    QFuture<void> list = dialogs->loadAllConfigurations(page, [] {});
    bool loaded = false;
    QFuture<void> load = dialogs->fetchAndLoadConfiguration(page, QStringLiteral("Röntgenraum"), [&] { loaded = true; });
    page->hide();
    await(list);
    await(load);
    spin(100);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(file(), before);
}

// Does not use the fixture, because the server must be started with a key of its own. The steps
// the fixture would take are therefore done by hand here.
TEST(ClientConfigurationSecrets, TheApiKeyIsInNoRequestBodyAndNoStoredContent)
{
    const QString key = QStringLiteral("K3y-Unverwechselbar-5150");
    PracticeServer::Options options;
    options.extraArguments = {QStringLiteral("--api-key"), key};
    PracticeServer own(options);
    ASSERT_TRUE(own.start()) << own.error().toStdString();
    TempWorkDir work;
    Config::instance().resetToDefaults();
    // The key is set after the reset, which would wipe it, and before the reconnect, so that the
    // new connection is made with it.
    Config::instance().apiKey = key;
    own.configureClient();
    QueryStorage::instance().reestablishConnection();
    AnimatedDialog::setInstantTransitions(true);
    QWidget window;
    window.show();
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->nameController().setText(QStringLiteral("Geheim"));
    await(dialogs->readAndSaveConfiguration(&window));
    ASSERT_TRUE(waitFor([] { return storedNames().contains(QStringLiteral("Geheim")); }));

    const QJsonArray log = own.requests();
    // Two requests at the least: the save and the name query that confirmed it.
    ASSERT_GE(log.size(), 2);
    for (const QJsonValue& e : log) {
        // Shows that the key did reach the server with each request. Without this, its absence
        // from the bodies could just mean that it was never sent.
        EXPECT_TRUE(e.toObject().value(QStringLiteral("apiKeyValid")).toBool());
        EXPECT_FALSE(e.toObject().value(QStringLiteral("body")).toString().contains(key));
    }
    EXPECT_FALSE(storedContent(QStringLiteral("Geheim")).contains(key));
    EXPECT_FALSE(work.read(Config::configPath()).contains(key.toLatin1()));
    QFile data(own.dataDir() + QStringLiteral("/practice-server.json"));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    const QByteArray stored = data.readAll();
    // Finding the saved name first proves that this is the file the server writes to; otherwise
    // the next check would hold for an unrelated or empty file.
    EXPECT_TRUE(stored.contains("Geheim"));
    EXPECT_FALSE(stored.contains(key.toUtf8()));
    // Config outlives this test, so the key must not stay in it for the tests that follow.
    Config::instance().resetToDefaults();
}

// --- loading

TEST_F(ClientConfigurationDialogsTest, LoadsACategoryWithAnUmlautAsLatin1AndRunsOnLoaded)
{
    Config::saveCurrentConfig();
    int loaded = 0;
    auto dialogs = ClientConfigurationDialogs::create();
    await(dialogs->fetchAndLoadConfiguration(page, QStringLiteral("Röntgenraum"), [&] { ++loaded; }));
    EXPECT_EQ(loaded, 1);
    // Checks the raw byte: ö is the single byte F6 in Latin-1 but the two bytes C3 B6 in UTF-8.
    // The escape ends after F6 because n is not a hex digit.
    EXPECT_TRUE(file().contains("archive_imcategory=R\xF6ntgen\n"));
    EXPECT_EQ(Config::instance().archive_imcategory, QStringLiteral("Röntgen"));
    EXPECT_EQ(topFrame(), nullptr);
}

TEST_F(ClientConfigurationDialogsTest, TheLoadedCopyKeepsTheClientsOwnVersion)
{
    // The number is saved before the load, so the client has a version of its own both in memory
    // and in the file, and both must still hold 42 afterwards.
    Config::instance().version = 42;
    Config::saveCurrentConfig();
    auto dialogs = ClientConfigurationDialogs::create();
    await(dialogs->fetchAndLoadConfiguration(page, QStringLiteral("Röntgenraum"), [] {}));
    EXPECT_EQ(Config::instance().version, 42);
    EXPECT_TRUE(file().contains("version=42\n"));
}

// The name becomes part of the test's name and of the stored configuration's name. The last field
// is any text the notice must show: a key when one setting is at fault, otherwise a piece of the
// sentence.
struct BadCase {
    const char* name;
    QString content;
    QString shownKey;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second test base
// class next to the fixture's own.
class RefusedConfigurations : public ClientConfigurationDialogsTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(RefusedConfigurations, LeaveTheFileByteForByte)
{
    const QString name = QStringLiteral("Kaputt ") + QString::fromLatin1(GetParam().name);
    // Saves only when the name is missing, since saving under a name that is already taken does
    // not simply succeed.
    if (!storedNames().contains(name)) {
        ASSERT_TRUE(run(QueryStorage::saveConfiguration(name, GetParam().content)).ok());
    }
    // A marker that must survive both in the file and in memory, so a load that changed Config
    // before checking the content would be noticed.
    Config::instance().gdt_record = QStringLiteral("Vorher");
    ASSERT_TRUE(Config::saveCurrentConfig());
    const QByteArray before = file();
    int loaded = 0;
    auto dialogs = ClientConfigurationDialogs::create();
    await(dialogs->fetchAndLoadConfiguration(page, name, [&] { ++loaded; }));
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(Config::instance().gdt_record, QStringLiteral("Vorher"));
    EXPECT_EQ(topTitle(), QStringLiteral("Konfiguration konnte nicht gespeichert werden"));
    EXPECT_TRUE(shows(GetParam().shownKey));
}

// Each content breaks one rule. For instance 99999 lies above the highest port 65535, and € has no
// Latin-1 code. The names must be unique and made of letters, digits and underscores, because they
// become test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConfigurations,
    ::testing::Values(BadCase{"gdt_folder", QStringLiteral("gdt_importfile=../../x.gdt\n"), QStringLiteral("gdt_importfile")},
                      BadCase{"gdt_name", QStringLiteral("gdt_exportfile=x.txt\n"), QStringLiteral("gdt_exportfile")},
                      BadCase{"address", QStringLiteral("server_ip=a/b\n"), QStringLiteral("server_ip")},
                      BadCase{"port", QStringLiteral("server_port=99999\n"), QStringLiteral("server_port")},
                      BadCase{"latin1", QStringLiteral("gdt_record=€\n"), QStringLiteral("nicht gespeichert werden können")},
                      BadCase{"nul", QStringLiteral("gdt_record=a") + QChar(0) + QStringLiteral("\n"), QStringLiteral("ungültige Zeichen")},
                      BadCase{"nothing_of_ours", QStringLiteral("hallo=welt\n"), QStringLiteral("keine Einstellungen")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientConfigurationDialogsTest, TheSeededConfigurationWithAFolderInItsGdtNameIsRefused)
{
    ASSERT_TRUE(Config::saveCurrentConfig());
    const QByteArray before = file();
    bool loaded = false;
    auto dialogs = ClientConfigurationDialogs::create();
    // Uses an entry the server brings along, so the refusal is also shown for content this test
    // did not save itself.
    await(dialogs->fetchAndLoadConfiguration(page, QStringLiteral("Fehlerhaft"), [&] { loaded = true; }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(file(), before);
    EXPECT_TRUE(shows(QStringLiteral("gdt_importfile")));
}

TEST_F(ClientConfigurationDialogsTest, ALoadErrorShowsItsTextAndChangesNothing)
{
    ASSERT_TRUE(Config::saveCurrentConfig());
    const QByteArray before = file();
    bool loaded = false;
    auto dialogs = ClientConfigurationDialogs::create();
    await(dialogs->fetchAndLoadConfiguration(page, QStringLiteral("Gibt es nicht"), [&] { loaded = true; }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(file(), before);
    // The server's own English text is passed on, unlike the refusals the client words itself.
    EXPECT_TRUE(shows(QStringLiteral("does not exist")));
    // Loading has no name to save again: "Ok" does nothing.
    button(QStringLiteral("Ok"))->click();
    spin(50);
    EXPECT_EQ(topTitle(), QStringLiteral("Konfiguration konnte nicht gespeichert werden"));
}

TEST_F(ClientConfigurationDialogsTest, AFailedListShowsTheNoticeNotAnEmptyList)
{
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("gatherClientConfigurations"), QStringLiteral("Liste nicht lesbar")}}}});
    auto dialogs = ClientConfigurationDialogs::create();
    // Even a failed request finishes the future, so the notice can be checked right after it.
    await(dialogs->loadAllConfigurations(page, [] {}));
    EXPECT_EQ(topTitle(), QStringLiteral("Konfiguration konnte nicht gespeichert werden"));
    EXPECT_TRUE(shows(QStringLiteral("Liste nicht lesbar")));
    EXPECT_FALSE(shows(QStringLiteral("Keine Konfigurationen vorhanden")));
}

TEST_F(ClientConfigurationDialogsTest, TheListSelectsAndLoadsTheSelectedRow)
{
    auto dialogs = ClientConfigurationDialogs::create();
    int loaded = 0;
    await(dialogs->loadAllConfigurations(page, [&] { ++loaded; }));
    ASSERT_EQ(topTitle(), QStringLiteral("Netzwerkkonfiguration laden"));
    EXPECT_EQ(topFrame()->size(), QSize(750, 500));
    const QStringList names = storedNames();
    const QList<ClientConfigurationListRow*> rows = listRows();
    ASSERT_EQ(rows.size(), names.size());
    // Position in the name list equals position in the row list, which the size check above
    // supports. The index is tested before it is used on rows.
    const int index = int(names.indexOf(QStringLiteral("Röntgenraum")));
    ASSERT_GE(index, 0);
    // "Laden" does nothing without a selection.
    button(QStringLiteral("Laden"))->click();
    spin(50);
    // Counts one operation only, since loading the list and storedNames() have already sent
    // requests.
    EXPECT_EQ(requestsNamed(*server, QStringLiteral("loadConfig")), 0);
    // A click selects, a second deselects, a third selects again.
    QTest::mouseClick(rows[index], Qt::LeftButton, {}, QPoint(40, 25));
    EXPECT_EQ(dialogs->selectedIndex(), index);
    EXPECT_EQ(rows[index]->background(), Config::primaryColor());
    QTest::mouseClick(rows[index], Qt::LeftButton, {}, QPoint(40, 25));
    EXPECT_EQ(dialogs->selectedIndex(), -1);
    QTest::mouseClick(rows[index], Qt::LeftButton, {}, QPoint(40, 25));
    button(QStringLiteral("Laden"))->click();
    ASSERT_TRUE(waitFor([&] { return loaded == 1; }));
    EXPECT_EQ(Config::instance().archive_imcategory, QStringLiteral("Röntgen"));
}

TEST_F(ClientConfigurationDialogsTest, TheOpenListAnswersWhenItsCallerKeptNoHold)
{
    // The settings frame starts the load and keeps nothing of it.
    int loaded = 0;
    // The object from create() is held only by a temporary that ends with this statement. The open
    // list must itself keep alive what its buttons and rows need, or the clicks below would reach
    // nothing.
    await(ClientConfigurationDialogs::create()->loadAllConfigurations(page, [&] { ++loaded; }));
    ASSERT_EQ(topTitle(), QStringLiteral("Netzwerkkonfiguration laden"));
    const int index = int(storedNames().indexOf(QStringLiteral("Röntgenraum")));
    const QList<ClientConfigurationListRow*> rows = listRows();
    ASSERT_TRUE(index >= 0 && index < rows.size());
    QTest::mouseClick(rows[index], Qt::LeftButton, {}, QPoint(40, 25));
    EXPECT_EQ(rows[index]->background(), Config::primaryColor());
    button(QStringLiteral("Laden"))->click();
    ASSERT_TRUE(waitFor([&] { return loaded == 1; }));
    EXPECT_EQ(Config::instance().archive_imcategory, QStringLiteral("Röntgen"));
}

TEST_F(ClientConfigurationDialogsTest, ADoubleClickLoadsAtOnce)
{
    auto dialogs = ClientConfigurationDialogs::create();
    int loaded = 0;
    await(dialogs->loadAllConfigurations(page, [&] { ++loaded; }));
    const int index = int(storedNames().indexOf(QStringLiteral("Röntgenraum")));
    ASSERT_GE(index, 0);
    QTest::mouseDClick(listRows().at(index), Qt::LeftButton, {}, QPoint(40, 25));
    ASSERT_TRUE(waitFor([&] { return loaded == 1; }));
    // The row must end up selected, although a second plain click on a selected row clears the
    // selection again.
    EXPECT_EQ(dialogs->selectedIndex(), index);
}

TEST_F(ClientConfigurationDialogsTest, RowColoursFollowSelectionHoverAndParity)
{
    auto dialogs = ClientConfigurationDialogs::create();
    // The colour depends only on the index and the selection here, so no list has to be open. Even
    // rows are white and odd ones light grey; in a selected row the primary colour wins over both.
    EXPECT_EQ(dialogs->_resolveContentBackgroundColor(0), QColor(Qt::white));
    EXPECT_EQ(dialogs->_resolveContentBackgroundColor(1), QColor(0xF7, 0xF7, 0xF7));
    dialogs->setSelectedIndex(1);
    EXPECT_EQ(dialogs->_resolveContentBackgroundColor(1), Config::primaryColor());
}

TEST_F(ClientConfigurationDialogsTest, LadenWithTheSelectionPastTheEndDoesNothing)
{
    auto dialogs = ClientConfigurationDialogs::create();
    const int count = int(storedNames().size());
    // With three stored names this would be index 5, while the last row is 2. It is set before the
    // list opens, as if left over from a longer list.
    dialogs->setSelectedIndex(count + 2);
    await(dialogs->loadAllConfigurations(page, [] {}));
    ASSERT_EQ(topTitle(), QStringLiteral("Netzwerkkonfiguration laden"));
    for (ClientConfigurationListRow* row : listRows())
        EXPECT_FALSE(row->isSelected());
    // The name query and the list have been logged by now and would spoil the count of zero.
    server->clearRequests();
    button(QStringLiteral("Laden"))->click();
    spin(100);
    EXPECT_EQ(server->requests().size(), 0);
    EXPECT_EQ(topTitle(), QStringLiteral("Netzwerkkonfiguration laden"));
}

// --- deleting

TEST_F(ClientConfigurationDialogsTest, DeletingTheLastEntryReopensAnEmptyList)
{
    QStringList names = storedNames();
    ASSERT_FALSE(names.isEmpty());
    // Names and contents are read before the first delete, as they could not be fetched
    // afterwards.
    QList<std::pair<QString, QString>> seeds;
    for (const QString& n : names)
        seeds.append({n, storedContent(n)});
    // Leaves the last name out of the deletion, so exactly one entry remains for the dialog to
    // delete.
    names.removeLast();
    for (const QString& n : names)
        ASSERT_TRUE(run(QueryStorage::deleteConfiguration(n)).ok());
    int loaded = 0;
    auto dialogs = ClientConfigurationDialogs::create();
    await(dialogs->loadAllConfigurations(page, [&] { ++loaded; }));
    ASSERT_EQ(listRows().size(), 1);
    // The remove icon asks first.
    ClientConfigurationListRow* row = listRows().first();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->removeIconRect().center());
    ASSERT_TRUE(waitFor([] { return topTitle() == QStringLiteral("Netzwerkkonfiguration löschen"); }));
    EXPECT_TRUE(shows(QStringLiteral("Soll die Konfiguration wirklich gelöscht werden?")));
    button(QStringLiteral("Wirklich löschen"))->click();
    // The reopened list has the same title as the first one. The wait still works because the
    // question with its own title was on top in between.
    ASSERT_TRUE(waitFor([] { return topTitle() == QStringLiteral("Netzwerkkonfiguration laden"); }));
    EXPECT_TRUE(shows(QStringLiteral("Keine Konfigurationen vorhanden")));
    ASSERT_NE(button(QStringLiteral("Ok")), nullptr);
    EXPECT_TRUE(storedNames().isEmpty());
    // "Ok" of an empty list does nothing.
    button(QStringLiteral("Ok"))->click();
    spin(50);
    EXPECT_EQ(topTitle(), QStringLiteral("Netzwerkkonfiguration laden"));
    EXPECT_EQ(loaded, 0);
    // Put the seeds back for the tests that follow.
    for (const auto& [n, content] : seeds)
        run(QueryStorage::saveConfiguration(n, content));
}

TEST_F(ClientConfigurationDialogsTest, ADeleteAnsweredFalseGetsAGermanText)
{
    auto dialogs = ClientConfigurationDialogs::create();
    await(dialogs->loadAllConfigurations(page, [] {}));
    // The list is closed first, so that the delete question is the dialog the helpers find on top.
    AnimatedDialog::topmost()->closeDialog();
    // Calls the step behind the remove icon directly, since no row exists for a name the server
    // does not have.
    dialogs->_requestDelete(page, QStringLiteral("Gibt es nicht"), [] {});
    button(QStringLiteral("Wirklich löschen"))->click();
    ASSERT_TRUE(waitFor([] { return topTitle() == QStringLiteral("Konfiguration konnte nicht gespeichert werden"); }));
    EXPECT_TRUE(shows(ClientConfigurationDialogs::deleteRefusedText()));
}

} // namespace
