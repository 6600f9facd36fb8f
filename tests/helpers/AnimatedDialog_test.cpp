/*
 * Opens animated dialogs over a plain test window and checks where they lie, what they draw, which
 * clicks and keys they take and what their future returns. A test calls showAnimatedDialog with a
 * builder; the builder receives the dialog, keeps a pointer to it and returns the content widget.
 * Where timing matters, a test sets the animation's clock by hand instead of waiting, or turns on
 * instant transitions. Closing finishes the future at once, while the layer itself goes later
 * through a deferred delete, so tests call flush() before they check that it is gone. The instant
 * switch, the list of open dialogs and the main window are static state that outlives a single
 * dialog.
 */
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/ClosePopupButton.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A fixed-size box as the dialog's content.
QWidget* box(QSize size, const QColor& color = Qt::white)
{
    // Created without a parent: the builders return it to the dialog, and no test deletes it.
    auto* w = new QWidget;
    w->setFixedSize(size);
    // A child widget does not paint its own window colour unless this is set, and the tests that
    // grab the window look for that colour.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    return w;
}

// Gives each test a shown, active 1000 x 700 window that is also registered as the main window.
// The expected positions below are worked out from that size, so changing it means recalculating
// them.
class AnimatedDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        // Qt moves the keyboard focus into a window only while it is active; the tests on
        // hasFocus() and focusWidget() depend on this.
        QApplication::setActiveWindow(window.get());
        // Dialogs opened with a null or unusable context fall back to this window.
        AppWindow::setMainWindow(window.get());
        AnimatedDialog::setInstantTransitions(false);
    }
    void TearDown() override
    {
        // The switch is static, so a test that turned it on would otherwise change the tests that
        // run after it.
        AnimatedDialog::setInstantTransitions(false);
        // Dialogs still open are children of the window and are destroyed with it.
        window.reset();
        QApplication::processEvents();
    }
    // Runs deferred deletes.
    static void flush()
    {
        // processEvents() alone does not run deferred deletes when no event loop is running, so
        // they are sent explicitly first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // Clicks the widget that lies at `pos` of the layer, as the pointer would.
    static void clickAt(AnimatedDialog* d, QPoint pos)
    {
        // childAt() returns null where no child lies, which here means the bare layer beside the
        // box. The click then goes to the layer itself.
        QWidget* target = d->childAt(pos);
        if (!target)
            target = d;
        // mouseClick() expects a position in the target's own coordinates, hence the mapping from
        // the layer.
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(d, pos));
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(AnimatedDialogTest, DefaultsAreNotDismissibleAnd250ms)
{
    AnimatedDialog* opened = nullptr;
    QFuture<QVariant> f = showAnimatedDialog(
        DialogTransitionType::fade,
        [&](AnimatedDialog& d) {
            opened = &d;
            return box({300, 200});
        },
        window.get());
    // The builder has run by the time showAnimatedDialog returns, so the pointer it stored can be
    // used straight away.
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(opened->barrierDismissible());
    EXPECT_EQ(opened->duration(), 250);
    EXPECT_EQ(opened->animation()->duration(), 250);
    EXPECT_EQ(opened->parentWidget(), window.get());
    EXPECT_EQ(opened->geometry(), window->rect());
    // Centred in the window: (1000 - 300) / 2 = 350 and (700 - 200) / 2 = 250.
    EXPECT_EQ(opened->dialogGeometry(), QRect(350, 250, 300, 200));

    // Takes the opening to its end, so the click below meets a fully open dialog and is not
    // ignored merely because of the transition.
    opened->animation()->setCurrentTime(250);
    clickAt(opened, {20, 20});
    EXPECT_FALSE(f.isFinished());
    EXPECT_FALSE(opened->isClosing());
    // Escape does not close it either.
    QTest::keyClick(opened, Qt::Key_Escape);
    EXPECT_FALSE(f.isFinished());

    // The value passed to closeDialog becomes the result of the future.
    opened->closeDialog(QStringLiteral("done"));
    ASSERT_TRUE(f.isFinished());
    EXPECT_EQ(f.result().toString(), QStringLiteral("done"));
}

TEST_F(AnimatedDialogTest, ClickBesideClosesOnlyWhenDismissible)
{
    AnimatedDialog::setInstantTransitions(true);
    AnimatedDialog* dialog = nullptr;
    QFuture<QVariant> f = showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog& d) {
            dialog = &d;
            auto* content = box({400, 300});
            new QLabel(QStringLiteral("Inhalt"), content);
            return content;
        },
        window.get(), {.barrierDismissible = true, .duration = 650});
    ASSERT_NE(dialog, nullptr);
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching a dangling pointer.
    QPointer<AnimatedDialog> guard(dialog);
    // A click inside the box (on a label that does not take the click) keeps it open.
    clickAt(dialog, dialog->dialogGeometry().center());
    // The label has no layout and so sits in the box's top left corner, where this click lands.
    // Neither a QLabel with plain text nor a bare QWidget accepts a press, so Qt passes it on to
    // the parent; it still must not count as a click beside the box.
    clickAt(dialog, dialog->dialogGeometry().topLeft() + QPoint(5, 5));
    EXPECT_FALSE(f.isFinished());
    // A click beside it closes it without a value.
    clickAt(dialog, {10, 690});
    ASSERT_TRUE(f.isFinished());
    // An invalid QVariant is how the caller recognises a dialog that was dismissed without an
    // answer.
    EXPECT_FALSE(f.result().isValid());
    flush();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(AnimatedDialogTest, EscapeClosesADismissibleDialog)
{
    AnimatedDialog::setInstantTransitions(true);
    QLineEdit* edit = nullptr;
    QFuture<QVariant> f = showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [&](AnimatedDialog&) {
            auto* content = box({300, 100});
            auto* l = new QVBoxLayout(content);
            edit = new QLineEdit(content);
            l->addWidget(edit);
            return content;
        },
        window.get(), {.barrierDismissible = true, .duration = 325});
    ASSERT_NE(edit, nullptr);
    // The key goes to the field, not to the layer. A line edit leaves Escape unhandled, so the
    // dialog has to notice it from inside its content.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(f.isFinished());
}

TEST_F(AnimatedDialogTest, SizeAtHalfTheDurationShowsHalfTheHeightAtFullWidth)
{
    AnimatedDialog* dialog = nullptr;
    showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog& d) {
            dialog = &d;
            return box({400, 200}, QColor(0, 200, 0));
        },
        window.get(), {.barrierDismissible = false, .duration = 650});
    ASSERT_NE(dialog, nullptr);
    QVariantAnimation* a = dialog->animation();
    EXPECT_EQ(a->duration(), 650);
    // Paused so that real time cannot move the animation between setting the clock and grabbing
    // the picture.
    a->pause();
    a->setCurrentTime(325);
    EXPECT_NEAR(dialog->progress(), 0.5, 1e-9);
    EXPECT_NEAR(dialog->currentFrame().heightFactor, 0.5, 1e-9);

    // What is drawn: green only in the middle half of the box, over its full width.
    const QImage shot = window->grab().toImage();
    const QRect g = dialog->dialogGeometry();
    auto isGreen = [&](int x, int y) {
        // Thresholds instead of an exact match leave room for small differences in drawing.
        const QColor c = shot.pixelColor(x, y);
        return c.green() > 150 && c.red() < 60 && c.blue() < 60;
    };
    const int cx = g.center().x();
    EXPECT_TRUE(isGreen(cx, g.center().y()));
    EXPECT_TRUE(isGreen(g.left() + 2, g.center().y()));
    EXPECT_TRUE(isGreen(g.right() - 2, g.center().y()));
    // At a height factor of 0.5 the 200 high box shows 100 rows, so 50 are cut off at the top and
    // 50 at the bottom. The checks look 3 px to either side of both edges.
    EXPECT_TRUE(isGreen(cx, g.top() + 50 + 3));
    EXPECT_TRUE(isGreen(cx, g.bottom() - 50 - 3));
    EXPECT_FALSE(isGreen(cx, g.top() + 50 - 3));
    EXPECT_FALSE(isGreen(cx, g.bottom() - 50 + 3));

    a->setCurrentTime(650);
    a->stop();
    // Sets the end value directly as well, so the full height does not depend on the animation's
    // last tick.
    dialog->setProgress(1.0);
    EXPECT_DOUBLE_EQ(dialog->currentFrame().heightFactor, 1.0);
}

// A box that counts the presses it takes.
class TapBox : public QWidget {
public:
    TapBox()
    {
        setFixedSize(300, 200);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(220, 0, 0));
        setPalette(pal);
    }
    int taps = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++taps;
        // An accepted press ends here. QWidget's own handler would ignore it, and Qt would pass it
        // to the parent, where it could be taken for a tap on the barrier.
        event->accept();
    }
};

// Slides eight boxes in, stops each shortly before its final place and taps two points: one
// covered only by the drawn box, one covered only by the final place. For the fading slides the
// drawn box takes the tap, for the plain ones the final place does.
TEST_F(AnimatedDialogTest, FadingSlidesTakeTapsWhereTheyAreDrawnPlainSlidesAtTheirFinalPlace)
{
    using T = DialogTransitionType;
    const struct {
        T type;
        QPoint from; // the side it slides in from
        bool tapsFollowTheSlide;
    } cases[] = {
        {T::slideFromRight, {1, 0}, false},     {T::slideFromLeft, {-1, 0}, false},
        {T::slideFromTop, {0, -1}, false},      {T::slideFromBottom, {0, 1}, false},
        {T::slideFromRightFade, {1, 0}, true},  {T::slideFromLeftFade, {-1, 0}, true},
        {T::slideFromTopFade, {0, -1}, true},   {T::slideFromBottomFade, {0, 1}, true},
    };
    // The final place of the 300 x 200 box in the 1000 x 700 window.
    const QRect finalPlace(350, 250, 300, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(dialogTransitionTypeName(c.type).toStdString());
        // At 3/4 of the duration the box is 1/16 of the window away from its
        // final place (ease-in-out cubic): 62.5 across, 43.75 down or up.
        const QPoint half(c.from.x() * 150, c.from.y() * 100);
        // Shifts both points 20 px towards the side the box comes from. This is less than the
        // smallest remaining slide of 43.75, so each point lies in just one of the two places.
        const QPoint inset(c.from.x() * 20, c.from.y() * 20);
        // Example from the right: the final place spans x = 350 to 649 and the drawn box about 412
        // to 712. This point is at x = 499 + 150 + 20 = 669, inside the drawn box alone.
        const QPoint onlyWhereDrawn = finalPlace.center() + half + inset;
        // In the same example x = 499 - 150 + 20 = 369, inside the final place but left of the
        // drawn box.
        const QPoint onlyAtFinalPlace = finalPlace.center() - half + inset;

        // Each tap gets a new dialog, because a tap on the barrier closes the one it hits.
        for (const QPoint& tap : {onlyWhereDrawn, onlyAtFinalPlace}) {
            TapBox* content = nullptr;
            AnimatedDialog* dialog = nullptr;
            QFuture<QVariant> f = showAnimatedDialog(
                c.type,
                [&](AnimatedDialog& d) {
                    dialog = &d;
                    content = new TapBox;
                    return content;
                },
                window.get(), {.barrierDismissible = true, .duration = 1000});
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->dialogGeometry(), finalPlace);
            dialog->animation()->pause();
            dialog->animation()->setCurrentTime(750);

            // Both kinds draw the box where it slides.
            const QImage shot = window->grab().toImage();
            // Compares red with green instead of testing an exact colour, since a fading box is
            // mixed with what lies under it.
            const auto reddish = [&](QPoint p) {
                const QColor color = shot.pixelColor(p);
                return color.red() - color.green() > 80;
            };
            EXPECT_TRUE(reddish(onlyWhereDrawn));
            EXPECT_FALSE(reddish(onlyAtFinalPlace));

            clickAt(dialog, tap);
            // True when the tapped point is the one this kind listens to. A plain slide tapped
            // where drawn gives true == false, a miss; tapped at the final place it gives false ==
            // false, a hit.
            const bool hitsTheBox = (tap == onlyWhereDrawn) == c.tapsFollowTheSlide;
            EXPECT_EQ(content->taps, hitsTheBox ? 1 : 0) << (tap == onlyWhereDrawn ? "where drawn" : "final place");
            // A tap beside the box is a tap on the barrier.
            EXPECT_EQ(f.isFinished(), !hitsTheBox);
            QPointer<AnimatedDialog> guard(dialog);
            // Closes the dialog if the tap hit the box; after a tap on the barrier it is already
            // closing and this changes nothing.
            dialog->closeDialog();
            // The clock now belongs to the exit animation; setting it to the end lets the layer be
            // removed without waiting.
            dialog->animation()->setCurrentTime(dialog->animation()->duration());
            flush();
            EXPECT_TRUE(guard.isNull());
        }
    }
    EXPECT_TRUE(AnimatedDialog::openDialogs().isEmpty());
}

TEST_F(AnimatedDialogTest, FadeScaleIsFullSizeAtHalfTimeWhileStillFading)
{
    AnimatedDialog* dialog = nullptr;
    showAnimatedDialog(
        DialogTransitionType::fadeScale,
        [&](AnimatedDialog& d) {
            dialog = &d;
            return box({200, 200});
        },
        window.get());
    ASSERT_NE(dialog, nullptr);
    dialog->animation()->pause();
    // Half of the default 250 ms: the scale has already reached 1.0 while the opacity is at 0.5.
    // At 200 ms the fade is still under way.
    dialog->animation()->setCurrentTime(125);
    EXPECT_DOUBLE_EQ(dialog->currentFrame().scale, 1.0);
    EXPECT_NEAR(dialog->currentFrame().opacity, 0.5, 1e-9);
    dialog->animation()->setCurrentTime(200);
    EXPECT_GT(dialog->currentFrame().opacity, 0.5);
    EXPECT_LT(dialog->currentFrame().opacity, 1.0);
}

TEST_F(AnimatedDialogTest, NoneShowsAndHidesAtOnce)
{
    AnimatedDialog* dialog = nullptr;
    QFuture<QVariant> f = showAnimatedDialog(
        DialogTransitionType::none,
        [&](AnimatedDialog& d) {
            dialog = &d;
            return box({200, 100});
        },
        window.get(), {.barrierDismissible = false, .duration = 650});
    ASSERT_NE(dialog, nullptr);
    // The duration of 650 passed above has no effect for this type: progress is at its end at once
    // and no animation runs.
    EXPECT_DOUBLE_EQ(dialog->progress(), 1.0);
    EXPECT_NE(dialog->animation()->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(dialog->content()->isVisible());
    QPointer<AnimatedDialog> guard(dialog);
    dialog->closeDialog();
    EXPECT_TRUE(f.isFinished());
    // Hidden immediately, but still a live object until flush() runs the deferred delete.
    EXPECT_FALSE(dialog->isVisible());
    flush();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(AnimatedDialogTest, ClosingRunsTheExitAnimationThenRemovesTheLayer)
{
    AnimatedDialog* dialog = nullptr;
    QFuture<QVariant> f = showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog& d) {
            dialog = &d;
            return box({200, 100});
        },
        window.get(), {.barrierDismissible = false, .duration = 650});
    ASSERT_NE(dialog, nullptr);
    dialog->animation()->setCurrentTime(650); // opened
    EXPECT_DOUBLE_EQ(dialog->progress(), 1.0);
    QPointer<AnimatedDialog> guard(dialog);
    QSignalSpy closed(dialog, &AnimatedDialog::closed);
    dialog->closeDialog(42);
    EXPECT_TRUE(f.isFinished()); // completes when closed, before the exit ends
    EXPECT_EQ(f.result().toInt(), 42);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(dialog->isVisible());
    // The dialog leaves the list when it is closed, although its layer is still visible during the
    // exit.
    EXPECT_TRUE(AnimatedDialog::openDialogs().isEmpty());
    dialog->closeDialog(7); // a second close changes nothing
    EXPECT_EQ(f.result().toInt(), 42);
    QVariantAnimation* a = dialog->animation();
    EXPECT_EQ(a->duration(), 650);
    // The exit runs the clock forward from 0 again while progress falls from 1 to 0: 325 of 650 ms
    // gives 0.5, and 650 ms gives 0.0 and triggers the removal.
    a->setCurrentTime(325);
    EXPECT_NEAR(dialog->progress(), 0.5, 1e-9);
    a->setCurrentTime(650);
    EXPECT_DOUBLE_EQ(dialog->progress(), 0.0);
    flush();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(AnimatedDialogTest, ClosingTheTopmostLeavesTheOneBelow)
{
    AnimatedDialog::setInstantTransitions(true);
    QFuture<QVariant> first = showAnimatedDialog(
        DialogTransitionType::sizeFade, [](AnimatedDialog&) { return box({300, 300}); }, window.get());
    QFuture<QVariant> second = showAnimatedDialog(
        DialogTransitionType::size, [](AnimatedDialog&) { return box({200, 200}); }, window.get());
    ASSERT_EQ(AnimatedDialog::openDialogs().size(), 2);
    // The dialog opened last is the topmost, so the second future finishes first.
    AnimatedDialog::closeTopmost();
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(first.isFinished());
    AnimatedDialog::closeTopmost();
    EXPECT_TRUE(first.isFinished());
    AnimatedDialog::closeTopmost(); // nothing left: no effect
    flush();
}

TEST_F(AnimatedDialogTest, OpensOverTheMainWindowWhenTheContextIsGone)
{
    AnimatedDialog::setInstantTransitions(true);
    auto* gone = new QWidget; // never shown: its screen is not on display
    AnimatedDialog* dialog = nullptr;
    showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog& d) {
            dialog = &d;
            return box({100, 100});
        },
        gone);
    // The dialog survives this because it was parented to the main window; as a child of this
    // widget it would be destroyed here.
    delete gone;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window.get());

    AnimatedDialog* second = nullptr;
    showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog& d) {
            second = &d;
            return box({100, 100});
        },
        nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->parentWidget(), window.get());
    dialog->closeDialog();
    second->closeDialog();
    flush();
}

TEST_F(AnimatedDialogTest, WithoutAnyWindowTheFutureIsFinishedAtOnce)
{
    window.reset();
    // With neither a context nor a main window there is nothing to lay a dialog over. The future
    // must still finish, or a caller waiting for it would hang, and the builder is not run.
    AppWindow::setMainWindow(nullptr);
    bool built = false;
    QFuture<QVariant> f = showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog&) {
            built = true;
            return box({100, 100});
        },
        nullptr);
    EXPECT_TRUE(f.isFinished());
    EXPECT_FALSE(built);
}

TEST_F(AnimatedDialogTest, KeysDoNotReachTheScreenBelow)
{
    AnimatedDialog::setInstantTransitions(true);
    auto* below = new QLineEdit(window.get());
    below->show();
    below->setFocus();
    QLineEdit* inside = nullptr;
    showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog&) {
            auto* content = box({300, 100});
            auto* l = new QVBoxLayout(content);
            inside = new QLineEdit(content);
            l->addWidget(inside);
            return content;
        },
        window.get());
    ASSERT_NE(inside, nullptr);
    // keyClicks() delivers to the named widget wherever the focus is, so moving the focus into the
    // dialog would not be enough to keep these keys out.
    QTest::keyClicks(below, QStringLiteral("abc"));
    EXPECT_TRUE(below->text().isEmpty());
    QTest::keyClicks(inside, QStringLiteral("abc"));
    EXPECT_EQ(inside->text(), QStringLiteral("abc"));
    AnimatedDialog::closeTopmost();
    flush();
    QTest::keyClicks(below, QStringLiteral("x"));
    // Exactly "x": the earlier "abc" was dropped, not held back until the dialog closed.
    EXPECT_EQ(below->text(), QStringLiteral("x"));
}

TEST_F(AnimatedDialogTest, ANoticeOpenedWhileAListClosesGivesTheFocusBackToTheScreen)
{
    // A list closes with an exit animation while the notice that follows it
    // opens; once both are gone the screen below has the keyboard again.
    auto* below = new QLineEdit(window.get());
    below->show();
    below->setFocus();
    ASSERT_TRUE(below->hasFocus());
    // Both dialogs contain a line edit, so each has something that can take the focus.
    auto withField = [](QSize size) {
        auto* content = box(size);
        auto* l = new QVBoxLayout(content);
        l->addWidget(new QLineEdit(content));
        return content;
    };
    AnimatedDialog* list = nullptr;
    showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog& d) {
            list = &d;
            return withField({300, 300});
        },
        window.get(), {.duration = 300});
    ASSERT_NE(list, nullptr);
    list->animation()->setCurrentTime(300);
    // Starts the exit but does not finish it, so the list's layer still exists when the notice
    // opens.
    list->closeDialog();
    AnimatedDialog* notice = nullptr;
    showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog& d) {
            notice = &d;
            return withField({200, 100});
        },
        window.get(), {.duration = 300});
    ASSERT_NE(notice, nullptr);
    notice->animation()->setCurrentTime(300);
    // The list's exit ends after the notice took the focus: the notice keeps it.
    list->animation()->setCurrentTime(300);
    flush();
    EXPECT_TRUE(notice->isAncestorOf(QApplication::focusWidget()));
    notice->closeDialog();
    notice->animation()->setCurrentTime(300);
    flush();
    // The focus must return to the screen's field and not to the list's, which had been deleted by
    // then.
    EXPECT_EQ(QApplication::focusWidget(), below);
}

TEST_F(AnimatedDialogTest, FollowsTheWindowsSize)
{
    AnimatedDialog::setInstantTransitions(true);
    AnimatedDialog* dialog = nullptr;
    showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog& d) {
            dialog = &d;
            return box({200, 100});
        },
        window.get());
    ASSERT_NE(dialog, nullptr);
    window->resize(1400, 900);
    QApplication::processEvents();
    EXPECT_EQ(dialog->geometry(), QRect(0, 0, 1400, 900));
    // Centred again in the new size: (1400 - 200) / 2 = 600 and (900 - 100) / 2 = 400.
    EXPECT_EQ(dialog->content()->geometry(), QRect(600, 400, 200, 100));
    dialog->closeDialog();
    flush();
}

TEST_F(AnimatedDialogTest, NoticeDialogClosesWithOkOrItsCloseButton)
{
    AnimatedDialog::setInstantTransitions(true);
    QFuture<QVariant> f = NoticeDialog::show(window.get(), QStringLiteral("Da ist etwas schief gelaufen!"),
                                             QStringLiteral("<b>1 Bild</b> konnte nicht gelöscht werden."));
    // NoticeDialog::show returns just the future, so the dialog is fetched as the topmost open
    // one.
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->transition(), DialogTransitionType::size);
    EXPECT_EQ(dialog->duration(), 650);
    EXPECT_TRUE(dialog->barrierDismissible());
    auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width(), 600);
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Da ist etwas schief gelaufen!"));
    // Outside text stays plain text.
    auto* text = frame->findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    // As plain text the <b> tags in the message appear literally and are not interpreted as
    // formatting.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(frame->titleLabel()->textFormat(), Qt::PlainText);
    auto* ok = frame->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->hasFocus());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(f.isFinished());
    // Removes the first notice completely before the second one opens.
    flush();

    QFuture<QVariant> g = NoticeDialog::show(window.get(), QStringLiteral("Titel"), QStringLiteral("Text"));
    dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    auto* close = dialog->content()->findChild<ClosePopupButton*>();
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(g.isFinished());
    flush();
}

TEST_F(AnimatedDialogTest, FrameWithACustomCloseAction)
{
    AnimatedDialog::setInstantTransitions(true);
    bool warned = false;
    QFuture<QVariant> f = showAnimatedDialog(
        DialogTransitionType::size,
        [&](AnimatedDialog& d) {
            // The close action runs long after the builder has returned, so it holds its own copy
            // of this pointer. The flag may be captured by reference because it lives in the test
            // body.
            QPointer<AnimatedDialog> dp(&d);
            auto* frame = new PelvaneDialog(QStringLiteral("Verbindung zum Server verloren!"), QSize(600, 400), [&, dp] {
                // The custom action closes the dialog itself, then records that it ran; the test
                // checks both.
                dp->closeDialog();
                warned = true;
            });
            frame->addText(QStringLiteral("Was nun?"));
            return frame;
        },
        window.get(), {.barrierDismissible = false, .duration = 650});
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->content()->size(), QSize(600, 400));
    EXPECT_EQ(dialog->dialogGeometry(), QRect(200, 150, 600, 400));
    // The frame covers x = 200 to 799 and y = 150 to 549, so this click lands on the barrier,
    // which is not dismissible here.
    clickAt(dialog, QPoint(5, 5));
    EXPECT_FALSE(f.isFinished());
    auto* close = dialog->content()->findChild<ClosePopupButton*>();
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(f.isFinished());
    EXPECT_TRUE(warned);
    flush();
}

} // namespace
