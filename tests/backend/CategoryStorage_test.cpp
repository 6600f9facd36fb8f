// The category list against the practice-server stand-in: loaded and added
// through the admin endpoint, the lookups by name and id, the filling of
// empty category settings, and an empty list.
#include "backend/CategoryStorage.h"
#include "backend/QueryStorage.h"
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "support/PracticeServer.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// True when the future completed without an exception.
bool succeeded(QFuture<void> future, int ms = 15000)
{
    // Turns both outcomes into a plain bool, so an exception held by the future does not escape
    // into the test.
    QFuture<bool> outcome = future.then([] { return true; }).onFailed([] { return false; });
    QDeadlineTimer deadline(ms);
    // Replies arrive through this thread's event loop, so a blocking wait would hold up the very
    // events it waits for. Each pass handles events for at most about 10 ms before the deadline is
    // looked at again.
    while (!outcome.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Running out of time is a test failure of its own. Otherwise a hanging call would pass
    // wherever the caller expects false.
    EXPECT_TRUE(outcome.isFinished());
    // The order matters: result() on an unfinished future would block.
    return outcome.isFinished() && outcome.result();
}

QStringList names(const QList<Category>& list)
{
    QStringList n;
    for (const Category& c : list)
        n << c.name;
    return n;
}

int freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port, and the destructor closes it on return.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again at once: nothing listens there
}

class CategoryStorageTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // code below would go on using a server that may not be there.
        if (HasFatalFailure())
            return;
        // The list lives in a singleton and would otherwise carry over from the test before.
        CategoryStorage::instance().setCategories({});
        // Requests made during set-up must not count; the first test below expects exactly one.
        server->clearRequests();
    }

    void TearDown() override
    {
        CategoryStorage::instance().setCategories({});
        Config::instance().resetToDefaults();
    }

    TempWorkDir work;
};


TEST_F(CategoryStorageTest, FillLoadsServerOrderThroughAdminEndpoint)
{
    ASSERT_TRUE(succeeded(CategoryStorage::instance().fillCategoriesList()));
    const QList<Category> list = CategoryStorage::categoriesList();
    // The server may offer more than four categories, so only the first four are compared. ASSERT
    // stops here on a short list, before first() is used.
    ASSERT_GE(list.size(), 4);
    EXPECT_EQ(names(list).mid(0, 4),
              (QStringList{QStringLiteral("Foto"), QStringLiteral("Röntgen"), QStringLiteral("Intraoral"),
                           QStringLiteral("Dokument")}));
    EXPECT_EQ(list.first().id, GraphQLNumber(1));

    const QJsonArray requests = server->requests();
    // One load is one request; a second one or a retry would fail here.
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests.first().toObject();
    EXPECT_EQ(request.value(QStringLiteral("endpoint")).toString(), QStringLiteral("admin"));
    EXPECT_EQ(request.value(QStringLiteral("url")).toString(), QStringLiteral("/admin/graphql"));
    EXPECT_TRUE(request.value(QStringLiteral("apiKeyValid")).toBool());
}

TEST_F(CategoryStorageTest, EachCallBuildsItsClientFromCurrentSettings)
{
    // Shows that the settings work to begin with, so the failure after the port change can only
    // come from the port.
    ASSERT_TRUE(succeeded(CategoryStorage::instance().fillCategoriesList()));
    // No client is kept between calls: a changed special port is used at once.
    Config::instance().specialport = QString::number(freePort());
    EXPECT_FALSE(succeeded(CategoryStorage::instance().fillCategoriesList()));
    // Back to the working port on the same storage object: the failed call must leave nothing
    // behind that blocks the next.
    Config::instance().specialport = QString::number(server->adminPort());
    EXPECT_TRUE(succeeded(CategoryStorage::instance().fillCategoriesList()));
}

TEST_F(CategoryStorageTest, FillRunsCheckConfigOnlyOnEmptyKeys)
{
    Config& c = Config::instance();
    c.archive_imcategory = QStringLiteral("Röntgen");
    c.archive_tscategory = QStringLiteral("Dokument");
    c.archive_dcmcategory.clear();
    c.archive_nwcategory = QStringLiteral("Intraoral");
    c.archive_vgcategory.clear();
    // The list begins with "Foto", so the two cleared keys receive that name. The three keys set
    // above keep theirs, even though none of them is the first category.
    ASSERT_TRUE(succeeded(CategoryStorage::instance().fillCategoriesList()));
    EXPECT_EQ(c.archive_imcategory, QStringLiteral("Röntgen"));
    EXPECT_EQ(c.archive_tscategory, QStringLiteral("Dokument"));
    EXPECT_EQ(c.archive_dcmcategory, QStringLiteral("Foto"));
    EXPECT_EQ(c.archive_nwcategory, QStringLiteral("Intraoral"));
    EXPECT_EQ(c.archive_vgcategory, QStringLiteral("Foto"));
}

TEST_F(CategoryStorageTest, FailedFillKeepsListAndConfig)
{
    ASSERT_TRUE(succeeded(CategoryStorage::instance().fillCategoriesList()));
    const QList<Category> before = CategoryStorage::categoriesList();
    // A successful load would fill this key with "Foto". It therefore shows in each case below
    // whether a failed load still touched the settings.
    Config::instance().archive_dcmcategory.clear();

    struct Case {
        const char* what;
        QJsonObject control;
    };
    // In the three cases with a "data" body the reply is valid JSON and only its shape is wrong,
    // so parsing alone does not catch them. The others report an error through GraphQL or through
    // the HTTP status.
    const Case cases[] = {
        {"GraphQL error", {{"errors", QJsonObject{{"browseCategory", "kaputt"}}}}},
        {"id not digits", {{"raw", QJsonObject{{"body", "{\"data\":{\"browseCategory\":[{\"id\":\"x1\",\"name\":\"A\"}]}}"}}}}},
        {"element not an object", {{"raw", QJsonObject{{"body", "{\"data\":{\"browseCategory\":[7]}}"}}}}},
        {"list missing", {{"raw", QJsonObject{{"body", "{\"data\":{}}"}}}}},
        {"HTTP error", {{"raw", QJsonObject{{"status", 500}, {"body", "oops"}}}}},
    };
    for (const Case& c : cases) {
        // Clears the server's state first, so that the reply set for one case does not reach into
        // the next.
        server->reset();
        server->control(c.control);
        EXPECT_FALSE(succeeded(CategoryStorage::instance().fillCategoriesList())) << c.what;
        EXPECT_EQ(names(CategoryStorage::categoriesList()), names(before)) << c.what;
        EXPECT_TRUE(Config::instance().archive_dcmcategory.isEmpty()) << c.what;
    }
}

TEST_F(CategoryStorageTest, LookupsByNameAndId)
{
    CategoryStorage& s = CategoryStorage::instance();
    // 24 digits, more than a 64-bit integer holds, so the id must be kept digit by digit.
    const GraphQLNumber bigId(QStringLiteral("123456789012345678901234"));
    s.setCategories({Category(GraphQLNumber(1), QStringLiteral("Foto")),
                     Category(GraphQLNumber(2), QStringLiteral("Röntgen")), Category(bigId, QStringLiteral("Video"))});

    // Names match exactly, with case and blanks: "röntgen" and "Röntgen " both miss. A miss yields
    // the first entry, "Foto", instead of nothing.
    const std::pair<const char*, const char*> byName[] = {
        {"Röntgen", "Röntgen"}, {"röntgen", "Foto"}, {"Video", "Video"}, {"", "Foto"}, {"Röntgen ", "Foto"}};
    for (const auto& [asked, expected] : byName) {
        const std::optional<Category> c = s.getFromString(QString::fromUtf8(asked));
        ASSERT_TRUE(c.has_value()) << asked;
        EXPECT_EQ(c->name, QString::fromUtf8(expected)) << asked;
    }

    EXPECT_EQ(s.getFromId(GraphQLNumber(2))->name, QStringLiteral("Röntgen"));
    EXPECT_EQ(s.getFromId(bigId)->name, QStringLiteral("Video"));
    // Differs from bigId in the last digit only. As doubles the two would be equal and "Video"
    // would be found; compared exactly, it is a miss and gives the first entry.
    EXPECT_EQ(s.getFromId(GraphQLNumber(QStringLiteral("123456789012345678901235")))->name, QStringLiteral("Foto"));
    EXPECT_EQ(s.getFromId(GraphQLNumber(-1))->name, QStringLiteral("Foto"));
}

TEST_F(CategoryStorageTest, EmptyListGivesNothingAndLeavesKeysEmpty)
{
    // An empty list is a valid answer, so the load below succeeds, unlike the reply without a list
    // in the test of failed loads.
    server->control({{"raw", QJsonObject{{"body", "{\"data\":{\"browseCategory\":[]}}"}}}});
    ASSERT_TRUE(succeeded(CategoryStorage::instance().fillCategoriesList()));
    CategoryStorage& s = CategoryStorage::instance();
    EXPECT_TRUE(s.isEmpty());
    // The fallback for a miss is the first entry. With no entry there is nothing to fall back on,
    // so the result is empty.
    EXPECT_FALSE(s.getFromString(QStringLiteral("Foto")).has_value());
    EXPECT_FALSE(s.getFromId(GraphQLNumber(1)).has_value());
    EXPECT_TRUE(Config::instance().archive_imcategory.isEmpty());
    EXPECT_TRUE(Config::instance().archive_vgcategory.isEmpty());
    // Called directly as well: without a first category it has to leave the keys alone.
    s.checkConfig();
    EXPECT_TRUE(Config::instance().archive_nwcategory.isEmpty());
}

TEST_F(CategoryStorageTest, NoCategoriesNoticeForCallers)
{
    // Without transitions the dialog can be examined and closed in one go, with no waiting for an
    // animation.
    AnimatedDialog::setInstantTransitions(true);
    auto window = std::make_unique<QWidget>();
    window->resize(1420, 720);
    window->show();
    AppWindow::setMainWindow(window.get());

    QFuture<QVariant> shown = CategoryStorage::showNoCategoriesDialog(window.get());
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), CategoryStorage::noCategoriesTitle());
    QStringList texts;
    // findChildren also searches nested widgets, so the test does not depend on where in the frame
    // the message stands.
    for (QLabel* l : frame->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(CategoryStorage::noCategoriesMessage()));
    dialog->closeDialog();
    // Checked before any event is processed, so closing the dialog itself must complete the
    // future.
    EXPECT_TRUE(shown.isFinished());
    QCoreApplication::processEvents();
    // Removes a dialog that is still left, before its window goes. Deleting a null pointer does
    // nothing, so this also holds when none remains.
    delete AnimatedDialog::topmost();
    window.reset();
    // The switch is static and would stay on for later tests.
    AnimatedDialog::setInstantTransitions(false);
}

TEST_F(CategoryStorageTest, AddCategoryAppendsOrFails)
{
    ASSERT_TRUE(succeeded(CategoryStorage::instance().fillCategoriesList()));
    const qsizetype before = CategoryStorage::categoriesList().size();
    server->clearRequests();

    // The quotation marks in the name show that it is escaped on the way out and comes back
    // unchanged.
    ASSERT_TRUE(succeeded(CategoryStorage::instance().addCategory(QStringLiteral("Panorama \"neu\""))));
    const QList<Category> after = CategoryStorage::categoriesList();
    // Exactly one more entry; being an ASSERT, it also keeps last() from running on an empty list.
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.last().name, QStringLiteral("Panorama \"neu\""));
    EXPECT_TRUE(after.last().id.isValid());
    const QJsonObject request = server->requests().last().toObject();
    EXPECT_EQ(request.value(QStringLiteral("endpoint")).toString(), QStringLiteral("admin"));

    server->control({{"errors", QJsonObject{{"addCategory", "nein"}}}});
    EXPECT_FALSE(succeeded(CategoryStorage::instance().addCategory(QStringLiteral("Abgelehnt"))));
    // Still only the one entry added earlier: a refused category is not put in the list.
    EXPECT_EQ(CategoryStorage::categoriesList().size(), before + 1);
}

TEST_F(CategoryStorageTest, ListTakenBeforeLoadKeepsItsContent)
{
    CategoryStorage::instance().setCategories({Category(GraphQLNumber(9), QStringLiteral("Alt"))});
    // A list value of its own. QList shares its data until one side changes, so the load that
    // follows must not alter what was taken here.
    const QList<Category> taken = CategoryStorage::categoriesList();
    ASSERT_TRUE(succeeded(CategoryStorage::instance().fillCategoriesList()));
    EXPECT_EQ(names(taken), QStringList{QStringLiteral("Alt")});
    EXPECT_EQ(CategoryStorage::categoriesList().first().name, QStringLiteral("Foto"));
}

} // namespace
