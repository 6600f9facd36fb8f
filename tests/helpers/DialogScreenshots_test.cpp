// Writes pictures of the shared dialogs and controls to <build>/screenshots/
// for a look by eye, and checks their sizes and colours.
#include "frontend/AppWindow.h"
#include "helpers/AnimatedButton.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PelvaneLoadingIndicator.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "support/ScreenshotTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using DialogScreenshots = ScreenshotTest;

TEST_F(DialogScreenshots, NoticeDialog)
{
    // Probes single pixels of a grabbed window, so the fixed coordinates hold only for a 1420 wide
    // window and a device pixel ratio of 1.
    NoticeDialog::show(window.get(), QStringLiteral("Da ist etwas schief gelaufen!"),
                       QStringLiteral("2 Bilder konnten nicht gelöscht werden."));
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    // Lets pending layout and paint work run before the grab; without it the picture could show
    // the window before the dialog is laid out.
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    // The picture is saved before the colours are checked, so a failing colour still leaves a file
    // to look at.
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("notice_dialog.png"))));
    const QRect g = dialog->dialogGeometry();
    EXPECT_EQ(g.width(), 600);
    EXPECT_EQ(g.left(), (1420 - 600) / 2);
    // Dimmed background: #FEFBFF under black at 0x8A alpha.
    const QColor dim = shot.pixelColor(5, 700);
    // The background has lightness 253 and black at 138/255 leaves about 253 * 117 / 255 = 116, so
    // 140 leaves some room for rounding.
    EXPECT_LT(dim.lightness(), 140);
    // Title band dark, body white.
    EXPECT_LT(shot.pixelColor(g.left() + 40, g.top() + 8).lightness(), 50);
    EXPECT_EQ(shot.pixelColor(g.center().x(), g.bottom() - 5), QColor(Qt::white));
    // Rounded corner: the very corner shows the dimmed background.
    EXPECT_EQ(shot.pixelColor(g.topLeft()), dim);
    // topmost() is a static lookup, so the dialog is closed here to keep it from being found by a
    // later test.
    dialog->closeDialog();
}

TEST_F(DialogScreenshots, NoticeDialogHalfOpen)
{
    // Without this the dialog would not stay in a running animation that can be stopped halfway.
    // The switch is static and so counts for later dialogs too.
    AnimatedDialog::setInstantTransitions(false);
    NoticeDialog::show(window.get(), QStringLiteral("Da ist etwas schief gelaufen!"),
                       QStringLiteral("Keine Dateien wurden spezifiziert"));
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    // Paused first, so that the time set next holds through the grab and does not run on with the
    // clock.
    dialog->animation()->pause();
    dialog->animation()->setCurrentTime(325);
    const QImage shot = window->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("notice_dialog_half_open.png"))));
    // Half of the box shows, about its middle line; the barrier is half dimmed.
    const QRect g = dialog->dialogGeometry();
    // At half height about the middle line the visible strip runs from a quarter to three quarters
    // of the box. For a height of 200 that is 50 to 150, so the probes sit at 47 and 53, three
    // pixels clear of the edge.
    const int quarter = g.height() / 4;
    EXPECT_EQ(shot.pixelColor(g.left() + 300, g.top() + quarter - 3), shot.pixelColor(5, 700));
    EXPECT_NE(shot.pixelColor(g.left() + 300, g.top() + quarter + 3), shot.pixelColor(5, 700));
    // At half strength the barrier takes about 69/255 of the light, leaving a lightness near 184,
    // while the full barrier in the test above stays below 140.
    EXPECT_GT(shot.pixelColor(5, 700).lightness(), 140);
    dialog->closeDialog();
}

TEST_F(DialogScreenshots, FrameOfTheServerLostKind)
{
    // The builder gets the dialog and returns the frame that becomes its content. The button
    // handler is empty because only the look, the place and the focus are checked.
    showAnimatedDialog(
        DialogTransitionType::size,
        [](AnimatedDialog& d) {
            auto* frame = new PelvaneDialog(d, QStringLiteral("Verbindung zum Server verloren!"), QSize(600, 400));
            frame->addIconText(QStringLiteral("warning"), PelvaneDialog::warningRed(), 35,
                               QStringLiteral("Es scheint als wurde Ihr Pelvane Server beendet."));
            frame->addText(QStringLiteral("Was nun?"), Config::h4(QStringLiteral("OpenSans"), Qt::black, QFont::Bold));
            frame->addText(QStringLiteral(
                "Bitte überprüfen Sie zuerst den Status Ihres Pelvane Servers und starten Sie diesen Client "
                "danach neu, um so einen reibungslosen Programmablauf zu gewährleisten!"));
            frame->addStretch();
            frame->addButton(QStringLiteral("Pelvane beenden"), [] {});
            return frame;
        },
        window.get(), {.barrierDismissible = false, .duration = 650});
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("dialog_frame_600x400.png"))));
    // Centred in the 1420 x 720 window: (1420 - 600) / 2 = 410 and (720 - 400) / 2 = 160.
    EXPECT_EQ(dialog->dialogGeometry(), QRect(410, 160, 600, 400));
    // The keyboard starts on the dialog's button, not on its close button.
    auto* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // className() names the exact class, and a subclass with its own meta object would report its
    // own name, so this tells the plain button from the close button.
    EXPECT_EQ(focused->metaObject()->className(), QByteArray("QPushButton"));
    dialog->closeDialog();
}

TEST_F(DialogScreenshots, SharedControls)
{
    // The panel has no parent, so it is deleted by hand at the end and takes the controls in its
    // layout with it.
    auto* panel = new QWidget;
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    auto* row = new QHBoxLayout(panel);
    auto* big = new AnimatedButton([] {}, 300, 60, QStringLiteral("JETZT IMPORTIEREN"), 30);
    auto* small = new AnimatedButton([] {}, 200, 50, QStringLiteral("Direktimport"), 30, std::nullopt, 1);
    auto* close = new ClosePopupButton([] {});
    auto* hovered = new ClosePopupButton([] {}, 0);
    auto* loading = new PelvaneLoadingIndicator;
    row->addWidget(big);
    row->addWidget(small);
    row->addWidget(close);
    row->addWidget(hovered);
    row->addWidget(loading);
    panel->show();
    // The enter event is sent by hand, so the hover look does not depend on where the real pointer
    // is.
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(hovered, &e);
    // Both animations of the small button are paused before their time is set, otherwise the event
    // pass before the grab could move them on and the exact values below would not hold.
    small->controller()->pause();
    small->controller()->setCurrentTime(700); // fully swollen, darkest
    small->scaleAnimation()->pause();
    small->scaleAnimation()->setCurrentTime(AnimatedButton::kScaleChangeMs);
    // Held at its start, so the big button looks the same in each run.
    big->controller()->pause();
    big->controller()->setCurrentTime(0);
    QApplication::processEvents();
    const QImage shot = panel->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("shared_controls.png"))));
    EXPECT_EQ(hovered->boxColor(), QColor(0xFF, 0x52, 0x52));
    EXPECT_DOUBLE_EQ(small->value(), 1.0);
    EXPECT_DOUBLE_EQ(small->shownScale(), 1.15);
    EXPECT_EQ(close->size(), QSize(30, 30));
    delete panel;
}

} // namespace
