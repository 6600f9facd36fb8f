// The empty dashboard page and the `current_content` key it keeps.
#include "frontend/pages/dashboard/Dashboard.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class DashboardPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        app = BoxStore::instance().openBox(QStringLiteral("application"));
    }
    void TearDown() override { BoxStore::instance().closeAll(); }
    QVariant currentContent() const { return app->get(QStringLiteral("current_content")); }

    TempWorkDir work;
    Box* app = nullptr;
};

TEST_F(DashboardPage, HoldsDashboardWhileShownAndDeletesItAtItsEnd)
{
    auto page = std::make_unique<Dashboard>();
    // Made but not yet the content: the page being left is still the old one.
    EXPECT_FALSE(currentContent().isValid());
    page->show();
    EXPECT_EQ(currentContent().toString(), QStringLiteral("DASHBOARD"));
    // Hidden and shown again (a minimised window): still the same start.
    page->hide();
    page->show();
    EXPECT_EQ(Dashboard::activeCount(), 1);
    page.reset();
    EXPECT_FALSE(currentContent().isValid());
    EXPECT_FALSE(app->containsKey(QStringLiteral("current_content")));
    EXPECT_EQ(Dashboard::activeCount(), 0);
    // The key survives a reopening of the box as written.
    BoxStore::instance().closeAll();
    app = BoxStore::instance().openBox(QStringLiteral("application"));
    EXPECT_FALSE(currentContent().isValid());
}

TEST_F(DashboardPage, ADashboardReplacedByADashboardKeepsTheKey)
{
    auto first = std::make_unique<Dashboard>();
    first->show();
    auto second = std::make_unique<Dashboard>();
    second->show();
    // The old page is deleted after the new one started.
    first.reset();
    EXPECT_EQ(currentContent().toString(), QStringLiteral("DASHBOARD"));
    second.reset();
    EXPECT_FALSE(currentContent().isValid());
}

TEST_F(DashboardPage, AModuleNamePutMeanwhileStays)
{
    auto page = std::make_unique<Dashboard>();
    page->show();
    app->put(QStringLiteral("current_content"), QStringLiteral("VideoGrabber"));
    page.reset();
    EXPECT_EQ(currentContent().toString(), QStringLiteral("VideoGrabber"));
}

TEST_F(DashboardPage, WithoutTheBoxNothingIsWritten)
{
    BoxStore::instance().closeAll();
    auto page = std::make_unique<Dashboard>();
    page->show();
    page.reset();
    EXPECT_EQ(Dashboard::activeCount(), 0);
}

} // namespace
