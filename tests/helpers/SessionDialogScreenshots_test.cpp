// Writes pictures of the server-lost dialog and of the emergency-mode
// warning behind it to <build>/screenshots/ for a look by eye, and checks
// their sizes, colours and texts.
#include "backend/util/Session.h"
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "support/ScreenshotTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SessionDialogScreenshots : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        Session::instance().setExitHandler([this](int code) { exitCodes << code; });
    }
    void TearDown() override
    {
        Session::instance().resetSeams();
        ScreenshotTest::TearDown();
    }

    // Checks the box and writes the picture; gives the dialog's place.
    QRect shoot(const QString& file, QSize size)
    {
        AnimatedDialog* dialog = AnimatedDialog::topmost();
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return {};
        QApplication::processEvents();
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(shotPath(file)));
        const QRect g = dialog->dialogGeometry();
        EXPECT_EQ(g.size(), size);
        // Centred in the window.
        EXPECT_EQ(g.center(), QRect(0, 0, 1420, 720).center());
        // Dimmed around, dark title band, white body, corners rounded.
        const QColor dim = shot.pixelColor(5, 700);
        EXPECT_LT(dim.lightness(), 140);
        EXPECT_LT(shot.pixelColor(g.left() + 40, g.top() + 8).lightness(), 50);
        EXPECT_EQ(shot.pixelColor(g.left() + 10, g.center().y()), QColor(Qt::white));
        EXPECT_EQ(shot.pixelColor(g.topLeft()), dim);
        // The close button: a white box in the band.
        auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
        EXPECT_NE(frame, nullptr);
        if (frame) {
            const QPoint button = frame->closeButton()->mapTo(window.get(), QPoint(3, 20));
            EXPECT_EQ(shot.pixelColor(button), QColor(Qt::white));
            // The title is not cut: it fits the band in one line.
            EXPECT_LE(frame->titleLabel()->fontMetrics().horizontalAdvance(frame->titleLabel()->text()),
                      frame->titleLabel()->width());
        }
        lastShot = shot;
        return g;
    }

    QImage lastShot;
    QList<int> exitCodes;
};

TEST_F(SessionDialogScreenshots, ServerLostDialog)
{
    Session::instance().serverNotReachableDialog(window.get());
    const QRect g = shoot(QStringLiteral("server_lost_dialog.png"), QSize(600, 400));
    auto* frame = qobject_cast<PelvaneDialog*>(AnimatedDialog::topmost()->content());
    ASSERT_NE(frame, nullptr);
    // The warning icon is red.
    const QLabel* icon = frame->findChild<QLabel*>(QStringLiteral("icon"));
    ASSERT_NE(icon, nullptr);
    bool red = false;
    const QRect iconRect(icon->mapTo(window.get(), QPoint(0, 0)), icon->size());
    for (int x = iconRect.left(); x <= iconRect.right() && !red; ++x) {
        for (int y = iconRect.top(); y <= iconRect.bottom() && !red; ++y) {
            const QColor c = lastShot.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 110 && c.blue() < 110;
        }
    }
    EXPECT_TRUE(red);
    // Every text lies inside the box and is not cut at the bottom.
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        const QRect r(label->mapTo(window.get(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(g.contains(r)) << label->text().toStdString();
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    QPushButton* quit = frame->findChild<QPushButton*>();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("Pelvane beenden"));
    EXPECT_TRUE(g.contains(QRect(quit->mapTo(window.get(), QPoint(0, 0)), quit->size())));
}

TEST_F(SessionDialogScreenshots, EmergencyWarning)
{
    // The warning as closing the server-lost dialog of a running session
    // opens it (without a session, closing that dialog asks for one instead).
    Session::instance()._confirmDiscarding(window.get());
    QCoreApplication::processEvents();
    const QRect g = shoot(QStringLiteral("server_lost_warning.png"), QSize(700, 425));
    auto* frame = qobject_cast<PelvaneDialog*>(AnimatedDialog::topmost()->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), Session::warningTitle());
    const QLabel* muted = frame->findChild<QLabel*>(QStringLiteral("muted"));
    ASSERT_NE(muted, nullptr);
    EXPECT_EQ(muted->palette().color(QPalette::WindowText), QColor(0x75, 0x75, 0x75));
    const QLabel* emphasis = frame->findChild<QLabel*>(QStringLiteral("emphasis"));
    ASSERT_NE(emphasis, nullptr);
    EXPECT_TRUE(emphasis->font().bold());
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        const QRect r(label->mapTo(window.get(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(g.contains(r)) << label->text().toStdString();
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    QPushButton* quit = frame->findChild<QPushButton*>();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("Stattdessen Pelvane beenden"));
    EXPECT_TRUE(exitCodes.isEmpty());
}

} // namespace
