// The done dialog that the export and the opening in other programs share:
// its texts and look, that a click beside it keeps it, and that it closes
// itself after its time.
#include "helpers/AnimatedDialog.h"
#include "helpers/DoneDialog.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "support/ScreenshotTest.h"

#include <gtest/gtest.h>

namespace {

// Counts done dialogs by the object name of their content, so other open dialogs do not disturb
// the number. The content is tested for null before its name is read.
class DoneDialogTest : public ScreenshotTest {
protected:
    static int openDone()
    {
        int n = 0;
        for (AnimatedDialog* d : AnimatedDialog::openDialogs())
            n += d->content() && d->content()->objectName() == QLatin1String("doneDialog") ? 1 : 0;
        return n;
    }
};

TEST_F(DoneDialogTest, ShowsTitleCheckAndLineAndStaysOnAClickBeside)
{
    // Both titles go through the same checks. Each round closes and deletes its dialog, so
    // topmost() in the second round cannot return the first one.
    for (const QString& title : {QStringLiteral("Dateien wurden exportiert!"), QStringLiteral("Dateien wurden geöffnet!")}) {
        SCOPED_TRACE(title.toStdString());
        DoneDialog::show(window.get(), title);
        AnimatedDialog* dialog = AnimatedDialog::topmost();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->transition(), DialogTransitionType::sizeFade);
        EXPECT_EQ(dialog->duration(), 325);
        EXPECT_FALSE(dialog->barrierDismissible());
        auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->titleLabel()->text(), title);
        EXPECT_EQ(frame->titleLabel()->font().family(), Fonts::varelaFamily());
        EXPECT_TRUE(frame->titleLabel()->font().bold());
        EXPECT_EQ(frame->titleLabel()->font().pixelSize(), Config::h4().font.pixelSize());
        auto* line = frame->findChild<QLabel*>(QStringLiteral("autoClose"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), QStringLiteral("Dialog schließt sich automatisch."));
        EXPECT_EQ(line->palette().color(QPalette::WindowText), DoneDialog::lineColor());

        // The timer is looked up below the dialog in the object tree, so it is destroyed together
        // with the dialog and cannot fire for one that is gone.
        auto* timer = dialog->findChild<QTimer*>(DoneDialog::closeTimerName());
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->isActive());
        EXPECT_TRUE(timer->isSingleShot());
        // No time was passed to show(), so this is the default; the test below passes its own.
        EXPECT_EQ(timer->interval(), 1750);

        QApplication::processEvents();
        const QImage shot = window->grab().toImage();
        // The two rounds differ only in their title, so one picture is enough.
        if (title.contains(QStringLiteral("exportiert"))) {
            EXPECT_TRUE(shot.save(shotPath(QStringLiteral("done_dialog.png"))));
        }
        auto* check = frame->findChild<QLabel*>(QStringLiteral("check"));
        ASSERT_NE(check, nullptr);
        // The shot covers the whole window, so the label's corner is mapped into window
        // coordinates before pixels are read.
        const QRect r(check->mapTo(window.get(), QPoint(0, 0)), check->size());
        EXPECT_EQ(r.size(), QSize(60, 60));
        int green = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                green += shot.pixelColor(x, y) == DoneDialog::checkColor() ? 1 : 0;
        // Only pixels of exactly the check colour count. The smoothed edges of the glyph fall out,
        // hence the low bound of 50 among 60 * 60 = 3600 pixels.
        EXPECT_GT(green, 50) << "a light-green check";

        // A click beside it does not close it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(openDone(), 1);
        dialog->closeDialog();
        QApplication::processEvents();
        delete dialog;
    }
}

TEST_F(DoneDialogTest, ClosesItselfAfterItsTime)
{
    // 150 ms replaces the default time to keep the test short. The returned future finishes when
    // the dialog has closed.
    QFuture<QVariant> closed = DoneDialog::show(window.get(), QStringLiteral("Dateien wurden exportiert!"), 150);
    EXPECT_EQ(openDone(), 1);
    // Well below 150 ms, so a dialog that closes at once is caught here.
    QTest::qWait(60);
    EXPECT_EQ(openDone(), 1) << "not before its time";
    QDeadlineTimer deadline(5000);
    // Polls while running the event loop, because a blocking wait on the future would also stop
    // the timer that closes the dialog. The 5 seconds are an upper bound for a slow machine; the
    // loop ends as soon as the future is finished.
    while (!closed.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(closed.isFinished());
    EXPECT_EQ(openDone(), 0);
}

} // namespace
