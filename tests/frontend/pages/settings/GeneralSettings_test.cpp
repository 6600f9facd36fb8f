// The settings frame: its sections, the read-only connection card, smooth
// wheel scrolling, and the ways of leaving it (Escape, the dashboard's
// save-and-leave, a failed save, two ways at once, the window closed while
// the frame is open).
#include "backend/util/Logger.h"
#include "backend/util/VoidCallbackShortcut.h"
#include "frontend/AppWindow.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/layout/WindowGeometryKeeper.h"
#include "frontend/pages/settings/ConnectionSettings.h"
#include "frontend/pages/settings/GDTAdvancedSettings.h"
#include "frontend/pages/settings/GDTGeneralSettings.h"
#include "frontend/pages/settings/GeneralSettings.h"
#include "frontend/pages/settings/SettingsSection.h"
#include "frontend/pages/settings/SettingsSnackBar.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "frontend/pages/settings/ViewGeneralSettings.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/SettingsTextField.h"
#include "platform/boxes/FullDisk.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Several rounds are needed because leaving the frame happens in steps: the key posts the leave,
// and the leave asks for the frame to be deleted later.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Collects the titles in the order of the object tree, which is the order in which the sections
// were added. The flag picks either the group headers or the cards, so both orders can be checked
// apart.
QStringList sectionTitles(const QWidget* root, bool headers)
{
    QStringList out;
    for (auto* s : root->findChildren<SettingsSection*>())
        if (s->isHeader() == headers)
            out << s->title();
    return out;
}

// A stand-in for the dashboard: holds the frame and closes it on request.
class SettingsFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Config::instance().resetToDefaults();
        AnimatedDialog::setInstantTransitions(true);
        // Lets fine messages through as well, so that countLog() isn't misled by a message dropped
        // for its level.
        Logger::setRootLevel(LogLevel::Fine);
        // The subscriber holds a pointer to this fixture, so TearDown() has to take it away again
        // before the fixture is destroyed.
        Logger::setRootSubscriber([this](const LogRecord& r) { records << r; });
        dashboard = std::make_unique<QWidget>();
        dashboard->resize(1420, 720);
        // Attached to the dashboard before the frame opens, so that a leave can reach the model
        // from the window. The tests watch its changed signal.
        model.provideTo(dashboard.get());
        dashboard->show();
        QApplication::setActiveWindow(dashboard.get());
        AppWindow::setMainWindow(dashboard.get());
        open();
    }
    void TearDown() override
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        // Destroys the frame along with the dashboard. The subscriber is removed only afterwards,
        // so messages logged on the way out still find a living list.
        dashboard.reset();
        settle();
        Logger::setRootSubscriber({});
        Config::instance().resetToDefaults();
    }

    void open()
    {
        // The callback goes the way of the real dashboard: a request to close leads to
        // saveAndLeave(), which in turn calls back to remove the frame. Each stage has its own
        // counter, so a test can tell a request from an actual close.
        frame = new GeneralSettings([this] {
            ++onCloseCalls;
            GeneralSettings::saveAndLeave(dashboard.get(), frame, [this] {
                ++closeFrameCalls;
                // frame is a QPointer and turns null when the frame is destroyed, so a late call
                // does nothing.
                if (frame) {
                    frame->hide();
                    frame->deleteLater();
                }
            });
        }, dashboard.get());
        frame->setGeometry(0, 0, 1420, 720);
        frame->show();
        settle();
    }

    int countLog(const QString& logger, const QString& message) const
    {
        int n = 0;
        // The conditional takes the whole comparison as its condition, so a record counts only if
        // both logger and message match exactly.
        for (const LogRecord& r : records)
            n += r.loggerName == logger && r.message == message ? 1 : 0;
        return n;
    }
    // Reads the file in the temporary working directory. A missing file gives empty bytes, which
    // the test on closing without a frame relies on.
    QByteArray configFile() const { return work.read(Config::configPath()); }
    SettingsSnackBar* snackBar() const { return dashboard->findChild<SettingsSnackBar*>(); }
    void pressEscape()
    {
        // The key goes straight to the shortcut widget, wherever the focus is. The leave runs
        // later from the event loop, so settle() is part of the key press.
        QTest::keyClick(frame->shortcut(), Qt::Key_Escape);
        settle();
    }

    TempWorkDir work;
    SidebarTransformerModel model;
    std::unique_ptr<QWidget> dashboard;
    QPointer<GeneralSettings> frame;
    QList<LogRecord> records;
    int onCloseCalls = 0;
    int closeFrameCalls = 0;
};

TEST_F(SettingsFrameTest, ShowsTheSectionsInTheirOrder)
{
    EXPECT_EQ(sectionTitles(frame, true),
              QStringList({QStringLiteral("GDT"), QStringLiteral("ARCHIV"), QStringLiteral("ANSICHT"),
                           QStringLiteral("SERVER")}));
    EXPECT_EQ(sectionTitles(frame, false),
              QStringList({QStringLiteral("Import / Export"), QStringLiteral("Konfiguration"),
                           QStringLiteral("Alle Kategorien"), QStringLiteral("Standardkategorien"),
                           QStringLiteral("Importoptionen"), QStringLiteral("Performance"),
                           QStringLiteral("Verbindung")}));
    EXPECT_EQ(frame->findChild<QLabel*>(QStringLiteral("heading"))->text(), QStringLiteral("Allgemeine Einstellungen"));
    EXPECT_NE(frame->findChild<GDTGeneralSettings*>(), nullptr);
    EXPECT_NE(frame->findChild<GDTAdvancedSettings*>(), nullptr);
    for (auto* s : frame->findChildren<SettingsSection*>()) {
        if (s->isHeader()) {
            // Headers have a fixed width of 150, while cards may stretch between 200 and 700
            // pixels.
            EXPECT_EQ(s->findChild<QWidget*>(QStringLiteral("pill"))->width(), 150);
            EXPECT_GE(s->findChild<QWidget*>(QStringLiteral("pill"))->height(), 50);
        } else {
            EXPECT_GE(s->card()->width(), 200) << s->title().toStdString();
            EXPECT_LE(s->card()->width(), 700) << s->title().toStdString();
            EXPECT_GE(s->card()->height(), 150) << s->title().toStdString();
        }
    }
    // The frame holds the keyboard focus.
    EXPECT_TRUE(frame->shortcut()->hasFocus() || frame->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(SettingsFrameTest, TheConnectionCardIsReadOnlyInTheFrame)
{
    auto* card = frame->findChild<ConnectionSettings*>();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->editable());
    // No line edit at all, not just a disabled one: the values are shown in labels.
    EXPECT_TRUE(card->findChildren<QLineEdit*>().isEmpty());
    auto* ip = card->findChild<QLabel*>(QStringLiteral("serverIp"));
    auto* port = card->findChild<QLabel*>(QStringLiteral("serverPort"));
    ASSERT_NE(ip, nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(ip->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(port->text(), QStringLiteral("33010"));
    // Plain text, so that an address containing markup would be shown as it is and not be
    // formatted.
    EXPECT_EQ(ip->textFormat(), Qt::PlainText);
}

TEST(ConnectionSettingsEditable, AReportedTextIsWrittenAsTyped)
{
    Config::instance().resetToDefaults();
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    // The first argument makes the card editable, and its address is then a text field where the
    // frame shows a label.
    auto* card = new ConnectionSettings(true, &window);
    auto* other = new QLineEdit(&window);
    card->show();
    other->show();
    auto* ip = card->findChild<SettingsTextField*>(QStringLiteral("serverIp"));
    ASSERT_NE(ip, nullptr);
    ip->setFocus();
    QTest::keyClicks(ip, QStringLiteral("x"));
    other->setFocus();
    settle();
    EXPECT_EQ(Config::instance().server_ip, QStringLiteral("127.0.0.1x")); // nothing validates it
    card->takePort(QStringLiteral("4"));
    EXPECT_EQ(Config::instance().server_port, QStringLiteral("4"));
    // There is no fixture here to put the defaults back, and the altered address would otherwise
    // reach the next test.
    Config::instance().resetToDefaults();
}

TEST_F(SettingsFrameTest, EscapeAfterSwitchingAModuleOffSavesAndReloadsTheLeftBar)
{
    auto* view = frame->findChild<ViewGeneralSettings*>();
    ASSERT_NE(view, nullptr);
    view->updateDicom(false);
    // Set up after the switch was flipped, so it counts only the reload that comes from leaving.
    QSignalSpy reloaded(&model, &SidebarTransformerModel::changed);
    pressEscape();
    // The line breaks on both sides make this match the whole line and not the tail of a longer
    // key or value.
    EXPECT_TRUE(configFile().contains("\ndicom_activated=false\n"));
    EXPECT_EQ(onCloseCalls, 1);
    EXPECT_EQ(closeFrameCalls, 1);
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_EQ(countLog(QStringLiteral("Dashboard"), QStringLiteral("Saving configuration")), 1);
    EXPECT_EQ(countLog(QStringLiteral("Dashboard"), QStringLiteral("Closing settings\n")), 1);
    ASSERT_NE(snackBar(), nullptr);
    EXPECT_EQ(snackBar()->text(), GeneralSettings::savedText());
    // The bar is 48 high and ends 20 above the lower edge, so it starts at 720 - 20 - 48 = 652.
    // With 66 free on each side it is 1288 wide.
    EXPECT_EQ(snackBar()->geometry(), QRect(66, 720 - 20 - 48, 1420 - 132, 48));
    EXPECT_EQ(snackBar()->timer()->interval(), 2000);
    EXPECT_TRUE(snackBar()->timer()->isActive());
    // Gone once its time is up.
    snackBar()->timer()->start(1);
    // The timer was restarted with 1 ms in place of its 2000, so a short wait is enough to see the
    // bar go.
    QTest::qWait(30);
    settle();
    EXPECT_EQ(snackBar(), nullptr);
}

TEST_F(SettingsFrameTest, AFailedSaveStillClosesAndReloadsAndIsNotReportedAsSaved)
{
    // Writes a good file first, so there is something that the failed save could damage.
    ASSERT_TRUE(Config::saveCurrentConfig());
    const QByteArray before = configFile();
    frame->findChild<ViewGeneralSettings*>()->updateDicom(false);
    QSignalSpy reloaded(&model, &SidebarTransformerModel::changed);
    {
        // Writes fail only while this object lives. pressEscape() settles inside the block, so the
        // save surely falls into that time, and later tests can write again.
        FullDisk full;
        ASSERT_TRUE(full.active());
        pressEscape();
    }
    // The old content must survive byte for byte; a file cut short by the failed write would
    // differ.
    EXPECT_EQ(configFile(), before);
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(reloaded.count(), 1);
    ASSERT_NE(snackBar(), nullptr);
    EXPECT_EQ(snackBar()->text(), GeneralSettings::notSavedText());
}

TEST_F(SettingsFrameTest, EscapeHeldDownAndTheButtonAtOnceLeaveOnceAndNeverTouchTheGoneFrame)
{
    QTest::keyPress(frame->shortcut(), Qt::Key_Escape);
    // A second press without a release in between, as from a key held down. Neither leave has run
    // yet, as no events have been handled.
    QTest::keyPress(frame->shortcut(), Qt::Key_Escape, {}, -1);
    // The dashboard's button before the key's leave ran, closing at once.
    GeneralSettings* raw = frame;
    // Deletes the frame at once and not with deleteLater(), the harshest case for the leave still
    // waiting in the event loop: anything that touches the frame after this would use freed
    // memory.
    GeneralSettings::saveAndLeave(dashboard.get(), raw, [&] {
        ++closeFrameCalls;
        delete raw;
    });
    settle();
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(closeFrameCalls, 1);
    // The waiting leave found the frame already left, so its callback never ran.
    EXPECT_EQ(onCloseCalls, 0);
}

TEST_F(SettingsFrameTest, TypingANameAndPressingEscapeKeepsTheOldNameInTheFile)
{
    auto* f = frame->findChild<GDTGeneralSettings*>()->findChild<SettingsTextField*>(QStringLiteral("importFile"));
    ASSERT_NE(f, nullptr);
    f->setFocus();
    // Leaves "PVT2MD.gdtx" unreported in the field, with the focus still inside. Leaving must drop
    // this text without storing it or warning about it.
    QTest::keyClicks(f, QStringLiteral("x"));
    pressEscape();
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(configFile().contains("\ngdt_importfile=PVT2MD.gdt\n"));
    EXPECT_EQ(Config::instance().gdt_importfile, QStringLiteral("PVT2MD.gdt"));
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(SettingsFrameTest, ClosingTheWindowWithTheFrameOpenSavesTheConfiguration)
{
    // Changes only the configuration in memory, which makes the file below proof that closing the
    // window wrote it.
    frame->findChild<ViewGeneralSettings*>()->updateVideoGrabber(false);
    Config::instance().gdt_deviceid = QStringLiteral("PRAX7");
    WindowGeometryKeeper keeper(nullptr);
    keeper.onWindowEvent(QStringLiteral("close"));
    EXPECT_TRUE(configFile().contains("\nvideograbber_activated=false\n"));
    EXPECT_TRUE(configFile().contains("\ngdt_deviceid=PRAX7\n"));
    // The frame still exists after this, but is marked as leaving, so its fields no longer report.
    EXPECT_TRUE(frame->isLeaving());
    // Without a frame, closing writes nothing.
    delete frame;
    // With the file removed, any write by the second close would create it again and be seen.
    QFile::remove(work.filePath(Config::configPath()));
    keeper.onWindowEvent(QStringLiteral("close"));
    EXPECT_TRUE(configFile().isEmpty());
}

TEST_F(SettingsFrameTest, WheelStepsGlideOver200MsAndBounceAtTheEnds)
{
    SmoothScrollArea* area = frame->scrollArea();
    // The page must be long enough to scroll, or the wheel step would be cut off at the end and
    // the numbers below would not hold.
    ASSERT_GT(area->verticalScrollBar()->maximum(), 200);
    EXPECT_EQ(area->scrollAnimation()->duration(), 200);
    EXPECT_EQ(area->scrollAnimation()->easingCurve().type(), QEasingCurve::OutCubic);

    // One notch of a common wheel, an angle of -120, moves the target 60 pixels down.
    QWheelEvent down(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area->viewport(), &down);
    EXPECT_EQ(area->targetValue(), 60);
    EXPECT_EQ(area->scrollAnimation()->state(), QAbstractAnimation::Running);
    // The time is set by hand, so the check doesn't depend on how fast the machine is. At half the
    // time OutCubic has covered 1 - 0.5³ = 0.875 of the way, about 52 of the 60 pixels.
    area->scrollAnimation()->setCurrentTime(100);
    const int halfway = area->verticalScrollBar()->value();
    EXPECT_GT(halfway, 45); // decelerating: well past half the way at half the time
    EXPECT_LT(halfway, 60);
    area->scrollAnimation()->setCurrentTime(200);
    EXPECT_EQ(area->verticalScrollBar()->value(), 60);

    // Up beyond the top end: the content gives way and springs back to rest.
    area->scrollByWheel(-400);
    // From 60 a step of -400 would lead to -340. The target stops at 0 and the excess goes into
    // the bounce.
    EXPECT_EQ(area->targetValue(), 0);
    ASSERT_EQ(area->bounceAnimation()->state(), QAbstractAnimation::Running);
    area->scrollAnimation()->setCurrentTime(200);
    // Stops the bounce at 35 % of its time, where the content is pushed away from its end.
    area->bounceAnimation()->setCurrentTime(area->bounceAnimation()->duration() * 35 / 100);
    EXPECT_GT(area->overscroll(), 0);
    // With the bar at 0 the content's own position is nothing but the overscroll, positive when
    // pushed down.
    EXPECT_EQ(area->widget()->y(), area->overscroll());
    area->bounceAnimation()->setCurrentTime(area->bounceAnimation()->duration());
    settle();
    EXPECT_EQ(area->overscroll(), 0);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    // The bounce must leave no remainder, or the page would stay shifted against its scroll bar.
    EXPECT_EQ(area->widget()->y(), 0);

    // Beyond the bottom end: pushed up.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    // The bar is already at its maximum, so the whole step is excess. The sign turns round here: a
    // negative overscroll moves the content up.
    area->scrollByWheel(400);
    area->bounceAnimation()->setCurrentTime(area->bounceAnimation()->duration() * 35 / 100);
    EXPECT_LT(area->overscroll(), 0);
    area->bounceAnimation()->setCurrentTime(area->bounceAnimation()->duration());
    EXPECT_EQ(area->overscroll(), 0);
}

} // namespace
