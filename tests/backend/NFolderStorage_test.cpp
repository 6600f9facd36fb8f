// The network-folder list against the practice-server stand-in: loading,
// adding with the mapping of a local mount to its share path (mount table
// from a fake process runner), the server's reasons in the dialog, removing.
#include "backend/NFolderStorage.h"
#include "backend/QueryStorage.h"
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "platform/ProcessRunner.h"
#include "support/PracticeServer.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Pumps the event loop while waiting, so work that needs this thread can go on. result() rethrows
// an exception stored in the future, and T cannot be void, which is why the two helpers below turn
// void futures into bool ones.
template <typename T>
T waitFor(QFuture<T> future, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isFinished());
    return future.result();
}

// On an exception the then() step is skipped and onFailed() supplies false, so a failure becomes a
// value the test can check.
bool succeeded(QFuture<void> future)
{
    return waitFor(future.then([] { return true; }).onFailed([] { return false; }));
}

// Has no onFailed(), so an exception in the future is rethrown here and fails the test. Use it
// where the operation must end without an exception, even when the server refuses.
void settle(QFuture<void> future)
{
    waitFor(future.then([] { return true; }));
}

// Answers `mount` with a prepared table.
struct FakeMountRunner : ProcessRunner {
    // Ignores the arguments and returns a future that is already finished, so callers never wait
    // for a real process.
    QFuture<ProcessResult> run(const QString& program, const QStringList&, const QString&,
                               std::optional<std::chrono::milliseconds>) override
    {
        programs << program;
        ProcessResult r;
        r.exitCode = 0;
        r.standardOutput = table.toLocal8Bit();
        return QtFuture::makeReadyFuture(r);
    }
    QString table;
    // Records each program started, so a test can prove that the mount table was read once or not
    // at all.
    QStringList programs;
};

// NFolderStorage and the process runner are shared by the whole process, so SetUp and TearDown
// both put them into a known state. Without that, folders or the fake runner of one test would
// reach the next.
class NFolderStorageTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this one has to stop
        // by itself before it uses the server.
        if (HasFatalFailure())
            return;
        NFolderStorage::instance().setNetworkFolders({});

        volumesRoot = work.filePath(QStringLiteral("Volumes"));
        QDir().mkpath(volumesRoot + QStringLiteral("/Bilder/2024"));
        qputenv("PELVANE_VOLUMES_ROOT", volumesRoot.toUtf8());
        runner = std::make_shared<FakeMountRunner>();
        // arg() fills in both %1 places. The table holds a local disk, one smbfs share with a user
        // name in its source, and a local stick that lies under the volumes root but is no share.
        runner->table = QStringLiteral("/dev/disk1s1 on / (apfs, local, journaled)\n"
                                       "//praxis@nas.local/Bilder on %1/Bilder (smbfs, nodev, nosuid)\n"
                                       "/dev/disk4s1 on %1/STICK (msdos, local, nodev, nosuid)\n")
                            .arg(volumesRoot);
        ProcessRunner::setInstance(runner);

        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        window->show();
        AppWindow::setMainWindow(window.get());
        // Drops what was logged during set-up, so first(), last() and addRequests() see only
        // requests made after this point.
        server->clearRequests();
    }

    void TearDown() override
    {
        // Each dialog is deleted before topmost() is asked again, so the loop works through
        // stacked dialogs until none is left.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        window.reset();
        ProcessRunner::setInstance(nullptr);
        qunsetenv("PELVANE_VOLUMES_ROOT");
        NFolderStorage::instance().setNetworkFolders({});
        AnimatedDialog::setInstantTransitions(false);
    }

    // Counts the logged requests whose body contains the add mutation; zero proves that a path was
    // turned down before anything was sent.
    int addRequests()
    {
        int n = 0;
        for (const QJsonValue& v : server->requests()) {
            if (v.toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("mutation addNF")))
                ++n;
        }
        return n;
    }

    // The message of the open dialog, or empty.
    QString dialogMessage()
    {
        // Empty also stands for a dialog with other content or without a text label, so only a
        // comparison with a non-empty text proves that the expected dialog is open.
        AnimatedDialog* d = AnimatedDialog::topmost();
        if (!d)
            return {};
        auto* frame = qobject_cast<PelvaneDialog*>(d->content());
        if (!frame)
            return {};
        EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Netzwerkordner konnte nicht hinzugefügt werden!"));
        const auto* text = frame->findChild<QLabel*>(QStringLiteral("text"));
        return text ? text->text() : QString();
    }

    // Runs the add to its end, with the main window as context unless the test passes another
    // widget.
    std::optional<NetworkFolder> add(const QString& path, QWidget* context = nullptr)
    {
        return waitFor(NFolderStorage::instance().addNetworkFolder(context ? context : window.get(), path));
    }

    TempWorkDir work;
    QString volumesRoot;
    std::shared_ptr<FakeMountRunner> runner;
    std::unique_ptr<QWidget> window;
};


TEST_F(NFolderStorageTest, FillLoadsRegisteredFolders)
{
    // The list was emptied in SetUp, so the folder found later must come from the server.
    EXPECT_FALSE(NFolderStorage::instance().first().has_value());
    QSignalSpy changed(&NFolderStorage::instance(), &NFolderStorage::networkFoldersChanged);
    ASSERT_TRUE(succeeded(NFolderStorage::instance().fillNetworkFolderList()));
    EXPECT_EQ(changed.count(), 1);
    const QList<NetworkFolder>& list = NFolderStorage::instance().networkFolders();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first().id, GraphQLNumber(300));
    EXPECT_EQ(list.first().link, QStringLiteral("//127.0.0.1/Netzwerk/Scanner"));
    EXPECT_EQ(NFolderStorage::instance().first()->id, GraphQLNumber(300));
    EXPECT_EQ(server->requests().first().toObject().value(QStringLiteral("endpoint")).toString(),
              QStringLiteral("internal"));
}

TEST_F(NFolderStorageTest, FailedFillKeepsList)
{
    NFolderStorage::instance().setNetworkFolders({NetworkFolder(GraphQLNumber(1), QStringLiteral("//h/s"))});
    server->control({{"errors", QJsonObject{{"browseNetworkFolder", "weg"}}}});
    EXPECT_FALSE(succeeded(NFolderStorage::instance().fillNetworkFolderList()));
    // The forced error is cleared first so that the second failure comes from the raw reply: its
    // only entry has an id but no link.
    server->control({{"errors", QJsonObject{}},
                     {"raw", QJsonObject{{"body", "{\"data\":{\"browseNetworkFolder\":[{\"id\":5}]}}"}}}});
    EXPECT_FALSE(succeeded(NFolderStorage::instance().fillNetworkFolderList()));
    // Both failures must leave the old entry in place; a fill that emptied the list before
    // checking the reply would fail here.
    ASSERT_EQ(NFolderStorage::instance().networkFolders().size(), 1);
    EXPECT_EQ(NFolderStorage::instance().networkFolders().first().link, QStringLiteral("//h/s"));
}

TEST_F(NFolderStorageTest, AddMapsMountedShareToLink)
{
    testing::internal::CaptureStdout();
    const std::optional<NetworkFolder> added = add(volumesRoot + QStringLiteral("/Bilder/2024"));
    // Ends the capture before the first ASSERT, which could otherwise leave the test with stdout
    // still redirected.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(added.has_value());
    // The user part of the mount line never reaches the link; backslashes become slashes.
    EXPECT_EQ(added->link, QStringLiteral("//nas.local/Bilder/2024"));
    EXPECT_TRUE(added->id.isValid());
    EXPECT_EQ(NFolderStorage::instance().networkFolders().last().id, added->id);
    EXPECT_NE(out.find("link: " + (volumesRoot + QStringLiteral("/Bilder/2024")).toStdString()), std::string::npos)
        << out;
    // The log shows the share path in its backslash form. The mount point <root>/Bilder is
    // replaced by \\nas.local\Bilder and the rest, 2024, is appended; the stored link is the same
    // path with forward slashes.
    EXPECT_NE(out.find(R"(unc: \\nas.local\Bilder\2024)"), std::string::npos) << out;
    EXPECT_EQ(runner->programs, QStringList{QStringLiteral("mount")});
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    // The link as sent.
    const QString body = server->requests().last().toObject().value(QStringLiteral("body")).toString();
    EXPECT_TRUE(body.contains(QStringLiteral("\"link\":\"//nas.local/Bilder/2024\""))) << body.toStdString();
}

TEST_F(NFolderStorageTest, AddOutsideVolumesKeepsPath)
{
    // This path lies beside the Volumes directory, not below it, so it is kept as typed and the
    // mount table is not read.
    const QString path = work.filePath(QStringLiteral("scans/eingang"));
    const std::optional<NetworkFolder> added = add(path);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->link, path);
    EXPECT_TRUE(runner->programs.isEmpty());
}

TEST_F(NFolderStorageTest, AddOnVolumeThatIsNoShareShowsNotMounted)
{
    // The two paths fail for different reasons: STICK is in the table but is a local msdos volume,
    // while Fehlt has no entry at all. Both lead to the same message.
    for (const QString& path : {volumesRoot + QStringLiteral("/STICK/bilder"), volumesRoot + QStringLiteral("/Fehlt")}) {
        const std::optional<NetworkFolder> added = add(path);
        EXPECT_FALSE(added.has_value()) << path.toStdString();
        EXPECT_EQ(dialogMessage(), QStringLiteral("Share is not mounted.")) << path.toStdString();
        // The dialog has to go before the next path, or dialogMessage() could read the old one.
        AnimatedDialog::topmost()->closeDialog();
        QCoreApplication::processEvents();
        delete AnimatedDialog::topmost();
    }
    EXPECT_EQ(addRequests(), 0);
    EXPECT_TRUE(NFolderStorage::instance().networkFolders().isEmpty());
}

TEST_F(NFolderStorageTest, ServerRefusalShowsItsReason)
{
    struct Case {
        const char* what;
        QJsonObject control;
        const char* expected;
    };
    const QString path = work.filePath(QStringLiteral("doppelt"));
    // Registers the path once, so that the first case below is refused by the server as a
    // duplicate without a forced error.
    ASSERT_TRUE(add(path).has_value());
    const qsizetype count = NFolderStorage::instance().networkFolders().size();
    const Case cases[] = {
        // The stand-in's own refusal: "Exception while fetching data (/addNetworkFolder) : ..."
        {"marker", {}, "Network folder already exists"},
        {"no marker", {{"errors", QJsonObject{{"addNetworkFolder", "Zugriff verweigert"}}}}, "Zugriff verweigert"},
        {"marker twice",
         {{"errors", QJsonObject{{"addNetworkFolder", "x (/addNetworkFolder) : y (/addNetworkFolder) : Grund"}}}},
         "Grund"},
    };
    for (const Case& c : cases) {
        // Clears the error forced by the previous case; control() then sets the one for this case,
        // or nothing for the first.
        server->reset();
        server->control(c.control);
        EXPECT_FALSE(add(path).has_value()) << c.what;
        EXPECT_EQ(dialogMessage(), QString::fromUtf8(c.expected)) << c.what;
        // A refused add must not leave an entry behind, so the size stays at the value taken after
        // the one successful add.
        EXPECT_EQ(NFolderStorage::instance().networkFolders().size(), count) << c.what;
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
    }
}

TEST_F(NFolderStorageTest, NoDialogWhenContextGoneOrServerUnreachable)
{
    server->control({{"errors", QJsonObject{{"addNetworkFolder", "nein"}}}});
    auto* screen = new QWidget(window.get());
    screen->show();
    QFuture<std::optional<NetworkFolder>> pending =
        NFolderStorage::instance().addNetworkFolder(screen, work.filePath(QStringLiteral("a")));
    // The widget is deleted before any events are pumped here, so the refusal is handled when its
    // context no longer exists. The add must still finish, with an empty result and no dialog.
    delete screen;
    EXPECT_FALSE(waitFor(pending).has_value());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);

    // A server that does not answer: only the log line, no dialog.
    server->reset();
    server->control({{"silent", true}});
    // A short timeout lets the unanswered request fail after 200 ms, well inside the 15 seconds
    // that waitFor allows.
    QueryStorage::instance().setDefaultTimeout(200);
    QueryStorage::instance().reestablishConnection();
    EXPECT_FALSE(add(work.filePath(QStringLiteral("b"))).has_value());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    server->control({{"silent", false}});
}

TEST_F(NFolderStorageTest, RemoveDeletesByIdOrKeepsListOnRefusal)
{
    const std::optional<NetworkFolder> a = add(work.filePath(QStringLiteral("weg1")));
    ASSERT_TRUE(a.has_value());
    NFolderStorage& s = NFolderStorage::instance();
    // Two entries with one id: both go.
    QList<NetworkFolder> list = s.networkFolders();
    // The list already holds the added folder, so it now has that entry twice plus 77. Removing by
    // id takes out both copies and leaves one entry.
    list << *a << NetworkFolder(GraphQLNumber(77), QStringLiteral("//x/y"));
    // Changes only the local list, so the server never learns of folder 77 and refuses to remove
    // it below.
    s.setNetworkFolders(list);

    settle(s.removeNetworkFolder(*a));
    ASSERT_EQ(s.networkFolders().size(), 1);
    EXPECT_EQ(s.networkFolders().first().id, GraphQLNumber(77));

    // Unknown on the server: refused, the list stays, no dialog.
    settle(s.removeNetworkFolder(NetworkFolder(GraphQLNumber(77), QStringLiteral("//x/y"))));
    EXPECT_EQ(s.networkFolders().size(), 1);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(NFolderStorageTest, ReasonOfServerError)
{
    // The reason is what follows the last marker. Without a marker the whole message is used, and
    // a marker at the very end gives an empty reason.
    const std::pair<const char*, const char*> cases[] = {
        {"Exception while fetching data (/addNetworkFolder) : Ordner fehlt", "Ordner fehlt"},
        {"ohne Kennung", "ohne Kennung"},
        {"a (/addNetworkFolder) : b (/addNetworkFolder) : c", "c"},
        {"(/addNetworkFolder) : ", ""},
    };
    for (const auto& [message, reason] : cases) {
        // The second message must not show up in the result: only the first one is used for the
        // reason.
        const GraphQLError error(GraphQLError::Kind::GraphQL, QStringLiteral("GraphQL error"),
                                 {QString::fromUtf8(message), QStringLiteral("zweiter Fehler")});
        EXPECT_EQ(NFolderStorage::serverReason(error), QString::fromUtf8(reason)) << message;
    }
}

} // namespace
