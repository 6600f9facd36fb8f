// Writes pictures of the delete confirmation (one and three files) and of the
// cannot-delete notice to <build>/screenshots/ for a look by eye, and checks
// their sizes, colours and texts.
#include "backend/ExaminationFile.h"
#include "backend/SelectedImageStorage.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Config.h"
#include "helpers/DeleteRevisionsafeDialog.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "support/ScreenshotTest.h"

#include <gtest/gtest.h>

namespace {

// The files differ only in their id; everything else is fixed, since the dialogs are checked for
// the number of files and not for their details.
ExaminationFile file(qint64 id)
{
    return ExaminationFile(GraphQLNumber(id), GraphQLNumber(5001), QStringLiteral("2024-02-12T09:15:00"),
                           QStringLiteral("Front"), QStringLiteral("png"), QString(), QString(), QStringLiteral("Foto"),
                           true);
}

// A range instead of one exact colour, because smoothed edges mix the red with what lies behind
// it.
bool isRed(const QColor& c)
{
    return c.red() > 200 && c.green() < 110 && c.blue() < 110;
}

// shoot() has to run first in each test: it takes the picture and the dialog's rectangle that
// redIn() and checkConfirmation() work on.
class DeleteDialogScreenshots : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        // The selection is one shared instance. Files left from another test would change the
        // count in the title.
        SelectedImageStorage::instance().clear();
    }
    void TearDown() override
    {
        SelectedImageStorage::instance().clear();
        ScreenshotTest::TearDown();
    }

    // Writes the picture and checks what every dialog of the client has.
    PelvaneDialog* shoot(const QString& name, int width)
    {
        AnimatedDialog* dialog = AnimatedDialog::topmost();
        EXPECT_NE(dialog, nullptr);
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // above and null is returned. The callers assert on that pointer.
        if (!dialog)
            return nullptr;
        // Pending layout and paint events have to run before the picture is taken.
        QApplication::processEvents();
        shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(shotPath(name)));
        box = dialog->dialogGeometry();
        EXPECT_EQ(box.width(), width);
        // The dialog must sit in the middle of the 1420 by 720 window. Both centres are rounded
        // the same way, here to (709, 359).
        EXPECT_EQ(box.center(), QRect(0, 0, 1420, 720).center());
        // A point near the lower left corner of the window. A dialog 700 wide starts at x = 360,
        // so this shows the dimmed window beside it.
        const QColor dim = shot.pixelColor(5, 700);
        EXPECT_LT(dim.lightness(), 140);
        EXPECT_EQ(shot.pixelColor(box.topLeft()), dim); // rounded corner
        // Title band in the secondary colour at its left, body white.
        const QColor band = shot.pixelColor(box.left() + 12, box.top() + 8);
        EXPECT_LE(qAbs(band.red() - Config::secondaryColor().red()), 3);
        EXPECT_EQ(band.red(), band.blue()); // grey, as the secondary colour
        EXPECT_EQ(shot.pixelColor(box.left() + 8, box.center().y()), QColor(Qt::white));
        auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return nullptr;
        // Title white and bold, in one line; the close button's white box in the band.
        QLabel* title = frame->titleLabel();
        EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_TRUE(title->font().bold());
        // The title's full width must fit its label, otherwise it would be cut or broken.
        EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
        EXPECT_EQ(shot.pixelColor(frame->closeButton()->mapTo(window.get(), QPoint(3, 20))), QColor(Qt::white));
        // Every text inside the box and not cut.
        for (QLabel* label : frame->findChildren<QLabel*>()) {
            // Mapped to window coordinates, the system in which both the picture and box are
            // measured.
            const QRect r(label->mapTo(window.get(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(box.contains(r)) << label->text().toStdString();
            if (label->wordWrap()) {
                // heightForWidth() is the height the wrapped text needs at the label's present
                // width. A lower label would cut its last line.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            }
        }
        for (QPushButton* b : frame->findChildren<QPushButton*>())
            EXPECT_TRUE(box.contains(QRect(b->mapTo(window.get(), QPoint(0, 0)), b->size()))) << b->text().toStdString();
        return frame;
    }

    // Looks at the picture that shoot() took, not at the live widget. The loops include the right
    // and bottom edges because QRect counts them as part of the rectangle.
    bool redIn(const QWidget* w) const
    {
        const QRect r(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        for (int x = r.left(); x <= r.right(); ++x) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                if (isRed(shot.pixelColor(x, y)))
                    return true;
            }
        }
        return false;
    }

    QPushButton* button(PelvaneDialog* frame, const char* objectName) const
    {
        return frame->findChild<QPushButton*>(QString::fromLatin1(objectName));
    }

    // Checks the confirmation's content and its two buttons.
    void checkConfirmation(PelvaneDialog* frame)
    {
        // A failed ASSERT ends only this function, so it is the last call in the tests that use
        // it.
        const QLabel* icon = frame->findChild<QLabel*>(QStringLiteral("icon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(redIn(icon));
        const QLabel* hint = frame->findChild<QLabel*>(QStringLiteral("hint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), QStringLiteral("Gelöschte Dateien können jederzeit wiederhergestellt werden.\n"
                                               "Benutzen Sie diesen Shortcut um gelöschte Elemente anzuzeigen:"));
        EXPECT_TRUE(hint->font().bold());
        EXPECT_TRUE(hint->alignment() & Qt::AlignHCenter);
        // Each of its two lines fits the width: no line is broken.
        for (const QString& line : hint->text().split(QLatin1Char('\n')))
            EXPECT_LE(hint->fontMetrics().horizontalAdvance(line), hint->width()) << line.toStdString();
        // The icon sits in the middle above the text.
        const QRect iconRect(icon->mapTo(window.get(), QPoint(0, 0)), icon->size());
        // Two pixels of play for rounding when the widths are odd and even.
        EXPECT_NEAR(iconRect.center().x(), box.center().x(), 2);
        const QLabel* shortcut = frame->findChild<QLabel*>(QStringLiteral("shortcut"));
        ASSERT_NE(shortcut, nullptr);
        EXPECT_EQ(shortcut->text(), QStringLiteral("STRG + SHIFT + ALT + L"));
        // QFontInfo names the font really in use and not the one asked for, so a replacement for a
        // font that was not loaded is noticed.
        EXPECT_EQ(QFontInfo(shortcut->font()).family(), QStringLiteral("Varela"));
        EXPECT_TRUE(shortcut->font().bold());
        EXPECT_TRUE(shortcut->alignment() & Qt::AlignHCenter);

        QPushButton* keep = button(frame, "keep");
        QPushButton* remove = button(frame, "delete");
        ASSERT_NE(keep, nullptr);
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(keep->text(), QStringLiteral("Nicht löschen"));
        EXPECT_EQ(remove->text(), QStringLiteral("Wirklich löschen"));
        // "Wirklich löschen" on the right, a red box with white text.
        EXPECT_GT(remove->x(), keep->x());
        // Six pixels in from the left edge at half height there is only the fill, not yet the
        // text, so the colour can be compared exactly.
        const QPoint inRed = remove->mapTo(window.get(), QPoint(6, remove->height() / 2));
        EXPECT_EQ(shot.pixelColor(inRed), PelvaneDialog::warningRed());
        bool whiteText = false;
        bool blackText = false;
        const QRect removeRect(remove->mapTo(window.get(), QPoint(0, 0)), remove->size());
        const QRect keepRect(keep->mapTo(window.get(), QPoint(0, 0)), keep->size());
        // One row through the middle of the text is enough to meet white strokes. Leaving out 20
        // pixels on each side keeps light pixels at the button's edge from counting as text.
        for (int x = removeRect.left() + 20; x < removeRect.right() - 20; ++x)
            whiteText |= shot.pixelColor(x, removeRect.center().y()).lightness() > 230;
        // Searches the whole inside of the button, without its edges, for dark pixels. Low
        // saturation is required as well, so that a dark colour does not pass for black.
        for (int x = keepRect.left() + 10; x < keepRect.right() - 10; ++x) {
            for (int y = keepRect.top() + 8; y < keepRect.bottom() - 8; ++y) {
                const QColor c = shot.pixelColor(x, y);
                blackText |= c.lightness() < 40 && c.saturation() < 40;
            }
        }
        EXPECT_TRUE(whiteText);
        EXPECT_TRUE(blackText) << "\"Nicht löschen\" in black";
    }

    QImage shot;
    QRect box;
};

TEST_F(DeleteDialogScreenshots, ConfirmationForOneFile)
{
    SelectedImageStorage::instance().add(file(70001));
    // Opened through the selection and not directly, so the title must follow the number of files:
    // one gives "Datei löschen", the three of the next test "3 Dateien löschen".
    SelectedImageStorage::instance().deleteRevisionsafeDialog(window.get());
    PelvaneDialog* frame = shoot(QStringLiteral("delete_confirmation_1.png"), 700);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Datei löschen"));
    EXPECT_EQ(AnimatedDialog::topmost()->transition(), DialogTransitionType::sizeFade);
    EXPECT_EQ(AnimatedDialog::topmost()->duration(), 325);
    checkConfirmation(frame);
}

TEST_F(DeleteDialogScreenshots, ConfirmationForThreeFiles)
{
    SelectedImageStorage::instance().addAll({file(70001), file(70002), file(70003)});
    SelectedImageStorage::instance().deleteRevisionsafeDialog(window.get());
    PelvaneDialog* frame = shoot(QStringLiteral("delete_confirmation_3.png"), 700);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("3 Dateien löschen"));
    checkConfirmation(frame);
}

TEST_F(DeleteDialogScreenshots, CannotDeleteNotice)
{
    // Both numbers are tried because the sentence changes: plural "2 Bilder konnten", singular "1
    // Bild konnte".
    for (int failures : {2, 1}) {
        DeleteRevisionsafeDialog::showCannotDelete(window.get(), failures);
        PelvaneDialog* frame = shoot(failures == 2 ? QStringLiteral("delete_notice_2.png")
                                                   : QStringLiteral("delete_notice_1.png"),
                                     600);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Da ist etwas schief gelaufen!"));
        // Heading level 3.
        EXPECT_EQ(frame->titleLabel()->font().pixelSize(), Config::h3().font.pixelSize());
        const QLabel* text = frame->findChild<QLabel*>(QStringLiteral("text"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), failures == 2 ? QStringLiteral("2 Bilder konnten nicht gelöscht werden.")
                                              : QStringLiteral("1 Bild konnte nicht gelöscht werden."));
        const QLabel* icon = frame->findChild<QLabel*>(QStringLiteral("icon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(redIn(icon));
        const QList<QPushButton*> buttons = frame->findChildren<QPushButton*>();
        // OK is the only choice a notice offers. The check also guards first() below against an
        // empty list.
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.first()->text(), QStringLiteral("OK"));
        EXPECT_EQ(AnimatedDialog::topmost()->transition(), DialogTransitionType::size);
        EXPECT_EQ(AnimatedDialog::topmost()->duration(), 650);
        EXPECT_TRUE(AnimatedDialog::topmost()->barrierDismissible());
        // Closing may delete the dialog while events are processed. The QPointer is then null and
        // the delete below does nothing; otherwise the delete removes the dialog now, so that
        // topmost() finds the new one in the next round.
        QPointer<AnimatedDialog> dialog = AnimatedDialog::topmost();
        dialog->closeDialog();
        QApplication::processEvents();
        delete dialog.data();
    }
}

} // namespace
