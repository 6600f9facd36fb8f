// Pictures of the settings frame (top and scrolled), the GDT dialogs and the
// message bar, written to <build>/screenshots/ for a look by eye, with checks
// of their sizes and colours.
#include "backend/QueryStorage.h"
#include "frontend/pages/dicom/DicomDevicesDialog.h"
#include "frontend/pages/settings/GDTAdvancedSettings.h"
#include "frontend/pages/settings/GDTGeneralSettings.h"
#include "frontend/pages/settings/GeneralSettings.h"
#include "frontend/pages/settings/SettingsSection.h"
#include "frontend/pages/settings/SettingsSnackBar.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "support/PracticeServer.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Keeps handling events until the condition holds or the time is up, and returns the condition's
// last state, so callers have to check the result.
bool waitFor(const std::function<bool()>& condition, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// Three rounds of events and deferred deletes, since a deleted widget can cause a new layout and
// that layout a new paint.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Adds up the differences of red, green and blue, so the default of 30 allows 10 on each channel
// or 30 on a single one. Alpha is left out.
bool near(const QColor& a, const QColor& b, int tolerance = 30)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

class FrameScreenshots : public ScreenshotTest {
protected:
    // One server serves the whole suite. The result of start() is only kept here and checked in
    // each SetUp().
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
        // Ends the test before the frame is built if the server didn't start, with the server's
        // own message.
        ASSERT_TRUE(started) << server->error().toStdString();
        ScreenshotTest::SetUp();
        // The defaults come first, so that they can't overwrite what configureClient() sets. The
        // connection is made anew after that and before the frame is built.
        Config::instance().resetToDefaults();
        server->reset();
        server->configureClient();
        QueryStorage::instance().reestablishConnection();
        frame = new GeneralSettings([] {}, window.get());
        frame->setGeometry(window->rect());
        frame->show();
        settle();
    }
    void TearDown() override
    {
        ScreenshotTest::TearDown();
        Config::instance().resetToDefaults();
    }
    // Settles before grabbing, so pending layouts and paints are in the picture. A failed save is
    // reported, but the picture is still returned and the test goes on.
    QImage shoot(const QString& name)
    {
        settle();
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(shotPath(name)));
        return shot;
    }

    static inline PracticeServer* server = nullptr;
    static inline bool started = false;
    TempWorkDir work;
    GeneralSettings* frame = nullptr;
};

TEST_F(FrameScreenshots, FrameTopAndScrolled)
{
    const QImage top = shoot(QStringLiteral("settings_frame_top.png"));
    // The GDT pill: the brand colour, white title.
    auto* pill = frame->findChildren<SettingsSection*>().first()->findChild<QWidget*>(QStringLiteral("pill"));
    // A point 8 pixels in from the pill's left edge, at half its height. mapTo() turns it into
    // window coordinates, which match those of the picture at a device pixel ratio of 1.
    const QPoint inPill = pill->mapTo(window.get(), QPoint(8, pill->height() / 2));
    EXPECT_TRUE(near(top.pixelColor(inPill), Config::primaryColor())) << top.pixelColor(inPill).name().toStdString();

    QScrollBar* bar = frame->scrollArea()->verticalScrollBar();
    // The maximum depends on the height of the content, so the positions are taken from the bar
    // and not fixed in pixels.
    bar->setValue(bar->maximum() / 2);
    shoot(QStringLiteral("settings_frame_middle.png"));
    bar->setValue(bar->maximum());
    const QImage bottom = shoot(QStringLiteral("settings_frame_bottom.png"));
    // The connection card's read-only values and the heavy bar are on screen.
    auto* ip = frame->findChild<QLabel*>(QStringLiteral("serverIp"));
    ASSERT_NE(ip, nullptr);
    // The visible region is empty for a label scrolled out of view, so this fails if the end of
    // the page isn't on screen.
    EXPECT_TRUE(ip->visibleRegion().boundingRect().height() > 0);
    auto* brand = frame->findChild<QWidget*>(QStringLiteral("brandBar"));
    const QPoint mid = brand->mapTo(window.get(), QPoint(brand->width() / 2, 2));
    // The colour expected on screen is a blend: a channel of 100 over a ground of 0xFE comes to
    // 100 * 0.8 + 254 * 0.2, which is 130 after cutting off the fraction.
    QColor expected = Config::primaryColor();
    const QColor seen = bottom.pixelColor(mid);
    // 80 % of the brand colour over the light page.
    EXPECT_TRUE(near(seen, QColor(int(expected.red() * 0.8 + 0xFE * 0.2), int(expected.green() * 0.8 + 0xFB * 0.2),
                                  int(expected.blue() * 0.8 + 0xFF * 0.2)),
                     40))
        << seen.name().toStdString();
}

TEST_F(FrameScreenshots, RecordDialogAndFileNameWarning)
{
    auto* gdt = frame->findChild<GDTGeneralSettings*>();
    gdt->_openRecordSettings();
    shoot(QStringLiteral("settings_gdt_record_dialog.png"));
    ASSERT_NE(AnimatedDialog::topmost(), nullptr);
    EXPECT_EQ(AnimatedDialog::topmost()->dialogGeometry().width(), 750);
    // The dialog has to go before the next picture, or it would still be in it.
    AnimatedDialog::topmost()->closeDialog();
    settle();
    gdt->takeExportFile(QStringLiteral("x.txt"));
    shoot(QStringLiteral("settings_gdt_no_gdt_file.png"));
    AnimatedDialog::topmost()->closeDialog();
    settle();
    // The second warning: this name has the right ending but leads out of the folder, while
    // "x.txt" above fails on its ending.
    gdt->takeExportFile(QStringLiteral("../x.gdt"));
    shoot(QStringLiteral("settings_gdt_file_names_folder.png"));
}

TEST_F(FrameScreenshots, SilentModeChooserAndTheDeviceRow)
{
    auto* card = frame->findChild<GDTAdvancedSettings*>();
    // The device list comes from the server, so the chooser opens only when the future has
    // finished.
    QFuture<void> f = card->_onChangeSilentDevice(true);
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    settle();
    ASSERT_NE(AnimatedDialog::topmost(), nullptr);
    shoot(QStringLiteral("settings_gdt_silent_chooser.png"));
    // findChild() looks below the content but never returns the content itself, so the cast that
    // follows covers the other arrangement.
    auto* chooser = AnimatedDialog::topmost()->content()->findChild<DicomDevicesDialog*>();
    if (!chooser)
        chooser = qobject_cast<DicomDevicesDialog*>(AnimatedDialog::topmost()->content());
    ASSERT_NE(chooser, nullptr);
    chooser->clickRow(0);
    chooser->clickRow(0);
    settle();
    shoot(QStringLiteral("settings_gdt_silent_on.png"));
    EXPECT_TRUE(card->isSilentMode());
}

TEST_F(FrameScreenshots, SavedMessageBar)
{
    // The callback takes the frame away as a page would. The message bar is a child of the window,
    // so it stays when the frame goes.
    GeneralSettings::saveAndLeave(window.get(), frame, [this] { frame->hide(); frame->deleteLater(); });
    const QImage shot = shoot(QStringLiteral("settings_saved_snackbar.png"));
    auto* bar = window->findChild<SettingsSnackBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Konfiguration wurde gespeichert!"));
    EXPECT_EQ(bar->x(), 66);
    // With 66 pixels on the left, a width of 132 less than the window leaves the same 66 on the
    // right.
    EXPECT_EQ(bar->width(), window->width() - 132);
    // Read 4 pixels inside the top left corner, to stay off the very edge of the bar.
    EXPECT_TRUE(near(shot.pixelColor(bar->geometry().topLeft() + QPoint(4, 4)), QColor(0x21, 0x21, 0x21)));
}

} // namespace
