// The view cards: the module switches and the left bar, the quality marker,
// downscaling, thumbnails and animations.
#include "frontend/AppWindow.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/pages/settings/QualityMarker.h"
#include "frontend/pages/settings/ViewAdvancedSettings.h"
#include "frontend/pages/settings/ViewGeneralSettings.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/SettingsDropdown.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <gtest/gtest.h>

#include <memory>

namespace {

QStringList markers(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class ViewSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Config::instance().resetToDefaults();
        AnimatedDialog::setInstantTransitions(true);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        model.provideTo(window.get());
        window->show();
        AppWindow::setMainWindow(window.get());
        folder = work.filePath(QStringLiteral("assets/utilities/tarvex"));
    }
    void TearDown() override
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        window.reset();
        QCoreApplication::processEvents();
        Config::instance().resetToDefaults();
    }
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TempWorkDir work;
    SidebarTransformerModel model;
    std::unique_ptr<QWidget> window;
    QString folder;
};

// --- modules

TEST_F(ViewSettingsTest, TheLastModuleThatIsOnStaysOn)
{
    Config& c = Config::instance();
    c.importmanager_activated = c.twainscanner_activated = c.dicom_activated = false;
    auto* card = new ViewGeneralSettings(window.get());
    EXPECT_EQ(card->activatedCount(), 2);
    QSignalSpy reloaded(&model, &SidebarTransformerModel::changed);
    card->updateNetworkImport(false);
    EXPECT_FALSE(c.networkimport_activated);
    EXPECT_EQ(reloaded.count(), 1);
    card->updateVideoGrabber(false);
    EXPECT_TRUE(c.videograbber_activated);
    EXPECT_TRUE(card->shownValue(4));
    EXPECT_EQ(card->activatedCount(), 1);
    EXPECT_EQ(reloaded.count(), 1);
    settle();
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(ViewSettingsTest, SwitchingOnWorksWhenALoadedConfigurationTurnedEveryModuleOff)
{
    Config& c = Config::instance();
    c.importmanager_activated = c.twainscanner_activated = c.dicom_activated = c.networkimport_activated =
        c.videograbber_activated = false;
    auto* card = new ViewGeneralSettings(window.get());
    EXPECT_EQ(card->activatedCount(), 0);
    QSignalSpy reloaded(&model, &SidebarTransformerModel::changed);
    card->updateDicom(true);
    EXPECT_TRUE(c.dicom_activated);
    EXPECT_EQ(card->activatedCount(), 1);
    EXPECT_EQ(reloaded.count(), 1);
    card->updateTwainScanner(true);
    EXPECT_EQ(card->activatedCount(), 2);
    // Wanted equals the key: nothing.
    card->updateTwainScanner(true);
    EXPECT_EQ(card->activatedCount(), 2);
    EXPECT_EQ(reloaded.count(), 2);
}

// --- quality marker

TEST_F(ViewSettingsTest, AnEmptyFolderGetsTheDefaultMarker)
{
    ViewAdvancedSettings card(Config::instance(), folder);
    EXPECT_EQ(markers(folder), QStringList{QStringLiteral("50%.setting")});
    EXPECT_DOUBLE_EQ(card.quality(), 0.5);
    EXPECT_EQ(card.qualityLabel(), QStringLiteral("50%"));
    EXPECT_EQ(card.sliderPosition(), 4);
}

TEST_F(ViewSettingsTest, AStoredMarkerIsShownAndNothingIsWritten)
{
    touch(folder + QStringLiteral("/70%.setting"));
    ViewAdvancedSettings card(Config::instance(), folder);
    settle();
    EXPECT_DOUBLE_EQ(card.quality(), 0.7);
    EXPECT_EQ(card.sliderPosition(), 8);
    EXPECT_EQ(markers(folder), QStringList{QStringLiteral("70%.setting")});
}

TEST_F(ViewSettingsTest, MovingTheSliderLeavesExactlyOneMarker)
{
    touch(folder + QStringLiteral("/70%.setting"));
    touch(folder + QStringLiteral("/x.setting"));
    touch(folder + QStringLiteral("/Tarvex.jar"));
    ViewAdvancedSettings card(Config::instance(), folder);
    settle();
    auto* slider = card.findChild<QSlider*>(QStringLiteral("qualitySlider"));
    ASSERT_NE(slider, nullptr);
    slider->setValue(11); // 30 + 11 * 5
    EXPECT_EQ(markers(folder), QStringList({QStringLiteral("85%.setting"), QStringLiteral("Tarvex.jar")}));
    EXPECT_DOUBLE_EQ(card.quality(), 0.85);
    EXPECT_EQ(card.qualityLabel(), QStringLiteral("85%"));
}

TEST_F(ViewSettingsTest, AMarkerOutsideTheRangeIsShownClampedAndNotRewritten)
{
    touch(folder + QStringLiteral("/20%.setting"));
    ViewAdvancedSettings card(Config::instance(), folder);
    settle();
    EXPECT_EQ(card.sliderPosition(), 0);
    EXPECT_EQ(card.qualityLabel(), QStringLiteral("30%"));
    EXPECT_EQ(markers(folder), QStringList{QStringLiteral("20%.setting")});
}

struct MarkerName {
    const char* name;
    QString file;
    std::optional<int> percent;
};

TEST(QualityMarkerNames, ReadTheFirstAsciiDigitsBeforeTheSuffix)
{
    const MarkerName cases[] = {
        {"plain", QStringLiteral("50%.setting"), 50},
        {"prefix", QStringLiteral("q12a70%.setting"), 70},
        {"hundred", QStringLiteral("100%.setting"), 100},
        {"no_digits", QStringLiteral("abc%.setting"), std::nullopt},
        {"no_percent", QStringLiteral("50.setting"), std::nullopt},
        {"arabic_indic", QStringLiteral("\u0667\u0660%.setting"), std::nullopt},
        {"fullwidth", QStringLiteral("\uFF17\uFF10%.setting"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QualityMarker::percentFromName(c.file), c.percent) << c.name;
}

TEST_F(ViewSettingsTest, TheFirstMarkerByNameCountsAndOneWithoutDigitsLeavesTheDefault)
{
    touch(folder + QStringLiteral("/60%.setting"));
    touch(folder + QStringLiteral("/40%.setting"));
    EXPECT_EQ(QualityMarker(folder).read().percent, std::optional<int>(40));

    const QString other = work.filePath(QStringLiteral("other"));
    touch(other + QStringLiteral("/abc%.setting"));
    ViewAdvancedSettings card(Config::instance(), other);
    EXPECT_DOUBLE_EQ(card.quality(), 0.5);
    EXPECT_EQ(markers(other), QStringList{QStringLiteral("abc%.setting")});
    // Deleted at the next change of the slider.
    card.setQualityPercent(55);
    EXPECT_EQ(markers(other), QStringList{QStringLiteral("55%.setting")});
}

// --- downscaling, thumbnails, animations

TEST_F(ViewSettingsTest, ChoosingTheThresholdFollowsTheRules)
{
    ViewAdvancedSettings card(Config::instance(), folder);
    card.chooseFromHeight(QStringLiteral("1080p"));
    settle();
    EXPECT_EQ(Config::instance().downscale_fromHeight, 1080);
    EXPECT_EQ(Config::instance().downscale_toHeight, 720);
    auto* fixed = card.findChild<QLabel*>(QStringLiteral("downscaleToFixed"));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->text(), QStringLiteral("720p"));
    card.chooseFromHeight(QStringLiteral("2160p"));
    settle();
    EXPECT_EQ(Config::instance().downscale_toHeight, 720);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("downscaleToFixed")), nullptr);
    const QList<SettingsDropdown*> boxes = card.findChildren<SettingsDropdown*>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1]->count(), 3);
    EXPECT_EQ(boxes[1]->currentText(), QStringLiteral("720p"));
}

TEST_F(ViewSettingsTest, AStoredHeightThatIsNoEntryShowsUnselectedAndIsKept)
{
    Config::instance().downscale_fromHeight = 1200;
    Config::instance().downscale_toHeight = 999;
    ViewAdvancedSettings card(Config::instance(), folder);
    settle();
    const QList<SettingsDropdown*> boxes = card.findChildren<SettingsDropdown*>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0]->currentIndex(), -1);
    EXPECT_EQ(boxes[1]->currentIndex(), -1);
    EXPECT_EQ(Config::instance().downscale_fromHeight, 1200);
    EXPECT_EQ(Config::instance().downscale_toHeight, 999);
}

TEST_F(ViewSettingsTest, DownscalingGoesOffOnlyThroughDeaktivieren)
{
    ViewAdvancedSettings* card = new ViewAdvancedSettings(Config::instance(), folder, window.get());
    card->updateDownscaling(false);
    AnimatedDialog* d = AnimatedDialog::topmost();
    ASSERT_NE(d, nullptr);
    auto* frame = qobject_cast<PelvaneDialog*>(d->content());
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Downscaling wirklich abschalten?"));
    EXPECT_TRUE(Config::instance().using_downscaling);
    QPushButton* keep = nullptr;
    for (QPushButton* b : frame->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Nicht deaktivieren"))
            keep = b;
    ASSERT_NE(keep, nullptr);
    keep->click();
    EXPECT_TRUE(Config::instance().using_downscaling);
    EXPECT_TRUE(card->downscaling());

    card->updateDownscaling(false);
    frame = qobject_cast<PelvaneDialog*>(AnimatedDialog::topmost()->content());
    for (QPushButton* b : frame->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Deaktivieren"))
            b->click();
    settle();
    EXPECT_FALSE(Config::instance().using_downscaling);
    EXPECT_TRUE(card->findChildren<SettingsDropdown*>().isEmpty());
    card->updateDownscaling(true);
    settle();
    EXPECT_TRUE(Config::instance().using_downscaling);
    EXPECT_EQ(card->findChildren<SettingsDropdown*>().size(), 2);
}

TEST_F(ViewSettingsTest, ThumbnailsAndAnimationsAreStoredAtOnce)
{
    ViewAdvancedSettings card(Config::instance(), folder);
    card.updateThumbnails(false);
    card.updateAnimations(false);
    EXPECT_FALSE(Config::instance().thumbnails_activated);
    EXPECT_FALSE(Config::instance().animations_activated);
}

} // namespace
