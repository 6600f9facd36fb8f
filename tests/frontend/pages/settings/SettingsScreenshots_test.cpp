// Pictures of the dialogs of stored configurations and of the archive and
// view cards, written to <build>/screenshots/ for a look by eye, with checks
// of their sizes and colours.
#include "backend/QueryStorage.h"
#include "frontend/pages/settings/ArchiveAdvancedSettings.h"
#include "frontend/pages/settings/ArchiveGeneralSettings.h"
#include "frontend/pages/settings/ClientConfigurationDialogs.h"
#include "frontend/pages/settings/ClientConfigurationListRow.h"
#include "frontend/pages/settings/ViewAdvancedSettings.h"
#include "frontend/pages/settings/ViewGeneralSettings.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/PelvaneDialog.h"
#include "support/PracticeServer.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()>& condition, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

class SettingsScreenshots : public ScreenshotTest {
protected:
    static void SetUpTestSuite()
    {
        server = new PracticeServer;
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(started) << server->error().toStdString();
        ScreenshotTest::SetUp();
        Config::instance().resetToDefaults();
        server->reset();
        server->configureClient();
        QueryStorage::instance().reestablishConnection();
    }
    void TearDown() override
    {
        ScreenshotTest::TearDown();
        Config::instance().resetToDefaults();
    }

    // The picture of the window with the dialog on top; checks its size.
    QImage shoot(const QString& name, QSize expected = QSize())
    {
        QCoreApplication::processEvents();
        AnimatedDialog* d = AnimatedDialog::topmost();
        EXPECT_NE(d, nullptr);
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(shotPath(name)));
        if (d && expected.isValid()) {
            EXPECT_EQ(d->dialogGeometry().size(), expected) << name.toStdString();
        }
        return shot;
    }

    QPushButton* button(const QString& text)
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        for (QPushButton* b : d ? d->content()->findChildren<QPushButton*>() : QList<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    // A page in the test window as the settings frame would hold it.
    void showCard(QWidget* card, const QString& name, int height)
    {
        auto* frame = new QWidget(window.get());
        frame->setGeometry(100, 120, 900, height);
        frame->setStyleSheet(QStringLiteral("background: white;"));
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(20, 20, 20, 20);
        card->setParent(frame);
        layout->addWidget(card);
        frame->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->grab().toImage().save(shotPath(name)));
    }

    TempWorkDir work;
    static inline PracticeServer* server = nullptr;
    static inline bool started = false;
};

TEST_F(SettingsScreenshots, SaveDialogAndOverrideQuestion)
{
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->saveConfiguration(window.get());
    dialogs->nameController().setText(QStringLiteral("Standard"));
    const QImage shot = shoot(QStringLiteral("configuration_save.png"), QSize(750, 325));
    const QRect g = AnimatedDialog::topmost()->dialogGeometry();
    // Title band: the secondary colour at the left.
    EXPECT_LT(shot.pixelColor(g.left() + 30, g.top() + 40).lightness(), 50);
    button(QStringLiteral("Speichern"))->click();
    ASSERT_TRUE(waitFor([&] { return button(QStringLiteral("Überschreiben")) != nullptr; }));
    shoot(QStringLiteral("configuration_override.png"));
}

TEST_F(SettingsScreenshots, ListWithSelectedAndHoveredRows)
{
    auto dialogs = ClientConfigurationDialogs::create();
    dialogs->setSelectedIndex(1);
    QFuture<void> f = dialogs->loadAllConfigurations(window.get(), [] {});
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    const QList<ClientConfigurationListRow*> rows =
        AnimatedDialog::topmost()->content()->findChildren<ClientConfigurationListRow*>();
    ASSERT_GE(rows.size(), 3);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(rows[2], &enter);
    const QImage shot = shoot(QStringLiteral("configuration_list.png"), QSize(750, 500));
    const QPoint selected = rows[1]->mapTo(window.get(), QPoint(10, 25));
    EXPECT_EQ(shot.pixelColor(selected), Config::primaryColor());
    const QPoint even = rows[0]->mapTo(window.get(), QPoint(10, 25));
    EXPECT_EQ(shot.pixelColor(even), QColor(Qt::white));
    EXPECT_EQ(rows[0]->width(), 400);
}

TEST_F(SettingsScreenshots, EmptyListDeleteQuestionAndNotice)
{
    auto dialogs = ClientConfigurationDialogs::create();
    QFuture<void> f = dialogs->loadAllConfigurations(window.get(), [] {});
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    AnimatedDialog::topmost()->closeDialog();
    dialogs->_requestDelete(window.get(), QStringLiteral("Standard"), [] {});
    const QImage q = shoot(QStringLiteral("configuration_delete.png"));
    QPushButton* really = button(QStringLiteral("Wirklich löschen"));
    ASSERT_NE(really, nullptr);
    EXPECT_EQ(q.pixelColor(really->mapTo(window.get(), QPoint(6, really->height() / 2))), QColor(0xF4, 0x43, 0x36));
    AnimatedDialog::topmost()->closeDialog();

    dialogs->_cannotSaveConfig(window.get(), QStringLiteral("Configuration Gibt es nicht does not exist"));
    shoot(QStringLiteral("configuration_notice.png"), QSize(750, 500));
    AnimatedDialog::topmost()->closeDialog();

    // The server without stored configurations.
    for (const QString& n : {QStringLiteral("Standard"), QStringLiteral("Röntgenraum"), QStringLiteral("Fehlerhaft")}) {
        QFuture<GraphQLResult> r = QueryStorage::instance().send(QueryStorage::deleteConfiguration(n));
        waitFor([&] { return r.isFinished(); });
    }
    f = dialogs->loadAllConfigurations(window.get(), [] {});
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    const QImage empty = shoot(QStringLiteral("configuration_list_empty.png"), QSize(750, 500));
    QPushButton* ok = button(QStringLiteral("Ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(empty.pixelColor(ok->mapTo(window.get(), QPoint(6, ok->height() / 2))), QColor(0xAD, 0xAD, 0xAD));
}

TEST_F(SettingsScreenshots, ArchiveCardsAndNewCategoryDialog)
{
    auto names = std::make_shared<QStringList>(
        QStringList{QStringLiteral("Foto"), QStringLiteral("Röntgen"), QStringLiteral("Intraoral"), QStringLiteral("Dokument")});
    auto* general = new ArchiveGeneralSettings(names);
    showCard(general, QStringLiteral("archive_general.png"), 330);
    general->nameController().setText(QStringLiteral("Panorama"));
    general->requestCategoryName();
    shoot(QStringLiteral("archive_new_category.png"));
    AnimatedDialog::topmost()->closeDialog();
    QCoreApplication::processEvents();
    delete general->parentWidget();

    Config::instance().archive_imcategory = QStringLiteral("Röntgen");
    showCard(new ArchiveAdvancedSettings(names), QStringLiteral("archive_advanced.png"), 330);
}

TEST_F(SettingsScreenshots, ArchiveAdvancedWithoutCategories)
{
    showCard(new ArchiveAdvancedSettings(std::make_shared<QStringList>()), QStringLiteral("archive_advanced_empty.png"), 330);
}

TEST_F(SettingsScreenshots, ViewCardsAndConfirmation)
{
    Config::instance().twainscanner_activated = false;
    showCard(new ViewGeneralSettings, QStringLiteral("view_general.png"), 330);
    auto* advanced = new ViewAdvancedSettings(Config::instance(), work.filePath(QStringLiteral("tarvex")));
    showCard(advanced, QStringLiteral("view_advanced.png"), 420);
    advanced->updateDownscaling(false);
    shoot(QStringLiteral("view_downscaling_confirm.png"));
}

} // namespace
