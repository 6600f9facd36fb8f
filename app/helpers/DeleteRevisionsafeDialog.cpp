/*
 * Builds the question asked before files are deleted and the notice shown when some could not be.
 * Both go through showAnimatedDialog with a builder: the question's fills a PelvaneDialog itself,
 * the notice's restyles the frame it gets from NoticeDialog::build. Nothing is deleted here; that
 * work lies in the callback handed to showConfirmation. Both buttons of the question close it
 * without a value, so the choice to delete reaches the caller through the callback and not through
 * the future.
 */
#include "helpers/DeleteRevisionsafeDialog.h"

#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PlainLabel.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace {

QLabel* centredLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    // Word wrap lets the long hint break to the width of the dialog instead of widening it.
    QLabel* label = plainLabel(text, style, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

// The buttons of this dialog in their own colours: black text, and a red box.
void styleKeepButton(QPushButton* button)
{
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: black; border: none; border-radius: 10px; padding: 8px 16px; }"
        "QPushButton:hover { background: rgba(0, 0, 0, 20); }"
        "QPushButton:focus { border: 2px solid #8C9AC4; }"));
}

void styleDeleteButton(QPushButton* button)
{
    // The hover and pressed shades are derived from the one red, so a change to warningRed()
    // carries over to all three: lighter(115) raises its brightness by 15 percent, darker(125)
    // lowers it to 80 percent.
    const QColor red = PelvaneDialog::warningRed();
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 10px; padding: 8px 22px; }"
        "QPushButton:hover { background: %2; }"
        "QPushButton:pressed { background: %3; }"
        "QPushButton:focus { border: 2px solid #8C9AC4; }")
        .arg(red.name(), red.lighter(115).name(), red.darker(125).name()));
}

} // namespace

QString DeleteRevisionsafeDialog::confirmationTitle(int count)
{
    // Only exactly 1 takes the singular; 0 gives "0 Dateien löschen".
    if (count == 1)
        return QStringLiteral("Datei löschen");
    return QString::number(count) + QStringLiteral(" Dateien löschen");
}

QString DeleteRevisionsafeDialog::hintText()
{
    return QStringLiteral("Gelöschte Dateien können jederzeit wiederhergestellt werden.\nBenutzen Sie diesen Shortcut "
                          "um gelöschte Elemente anzuzeigen:");
}

QString DeleteRevisionsafeDialog::noticeText(int failures)
{
    // The parentheses are needed because + binds tighter than ?:. Without them the common ending
    // would be joined to the plural alone, and one failure would read just "1 Bild konnte". A
    // count of 0 takes the plural.
    return (failures == 1 ? QStringLiteral("1 Bild konnte") : QString::number(failures) + QStringLiteral(" Bilder konnten"))
           + QStringLiteral(" nicht gelöscht werden.");
}

QFuture<QVariant> DeleteRevisionsafeDialog::showConfirmation(QWidget* context, int count,
                                                             std::function<void()> onConfirm)
{
    return showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [count, onConfirm = std::move(onConfirm)](AnimatedDialog& dialog) -> QWidget* {
            // The builder is not mutable, so its onConfirm is const here and is passed on as a
            // copy.
            return buildConfirmation(dialog, count, onConfirm);
        },
        context, {.barrierDismissible = false, .duration = ConfirmationDuration});
}

PelvaneDialog* DeleteRevisionsafeDialog::buildConfirmation(AnimatedDialog& dialog, int count,
                                                           std::function<void()> onConfirm)
{
    auto* frame = new PelvaneDialog(dialog, confirmationTitle(count), confirmationSize());
    frame->setObjectName(QStringLiteral("deleteRevisionsafeDialog"));
    frame->setTitleStyle(Config::h3(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));

    QLabel* icon = Fonts::iconLabel(QStringLiteral("warning"), 50, PelvaneDialog::warningRed(), frame->body());
    icon->setObjectName(QStringLiteral("icon"));
    frame->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* hint = centredLabel(hintText(), Config::h6(QStringLiteral("OpenSans"), Qt::black, QFont::Bold), frame->body());
    hint->setObjectName(QStringLiteral("hint"));
    frame->addWidget(hint);
    QLabel* shortcut = centredLabel(shortcutText(), Config::h5(Fonts::varelaFamily(), Qt::black, QFont::Bold),
                                    frame->body());
    shortcut->setObjectName(QStringLiteral("shortcut"));
    frame->addWidget(shortcut);
    frame->addStretch();

    // Shared by both buttons as a guarded pointer: it turns null when the dialog is destroyed, and
    // the handlers check it before use.
    QPointer<AnimatedDialog> d(&dialog);
    QPushButton* keep = frame->addButton(keepText(), [d] {
        if (d)
            d->closeDialog();
    }, PelvaneDialog::ButtonKind::Text);
    keep->setObjectName(QStringLiteral("keep"));
    styleKeepButton(keep);
    QPushButton* remove = frame->addButton(deleteText(), [d, onConfirm = std::move(onConfirm)] {
        // Once only, even when clicked again during the exit animation.
        if (!d || d->isClosing())
            return;
        // Copied to the stack first, since closing may destroy the button together with this
        // lambda and its captures; `run` stays callable even then. Closing comes before the call,
        // so the callback starts with the question already on its way out and can open a dialog of
        // its own.
        const std::function<void()> run = onConfirm;
        d->closeDialog();
        // Calling an empty std::function throws std::bad_function_call, so without a callback the
        // button just closes the dialog.
        if (run)
            run();
    });
    remove->setObjectName(QStringLiteral("delete"));
    styleDeleteButton(remove);
    // The keyboard starts on the harmless choice.
    frame->setFocusProxy(keep);
    return frame;
}

QFuture<QVariant> DeleteRevisionsafeDialog::showCannotDelete(QWidget* context, int failures)
{
    // One set of options feeds both the builder and showAnimatedDialog, so the frame and the
    // overlay around it cannot disagree about duration or dismissal.
    NoticeDialog::Options options;
    options.size = noticeSize();
    options.transition = DialogTransitionType::size;
    options.duration = NoticeDuration;
    options.barrierDismissible = true;
    // Put together now and captured by value, so the builder needs nothing from this call's stack.
    const QString text = noticeText(failures);
    return showAnimatedDialog(
        options.transition,
        [text, options](AnimatedDialog& dialog) -> QWidget* {
            PelvaneDialog* frame = NoticeDialog::build(dialog, noticeTitle(), text, options);
            frame->setObjectName(QStringLiteral("cannotDeleteDialog"));
            // Set after build() so that the notice's title has the same white, bold h3 as the
            // question's.
            frame->setTitleStyle(Config::h3(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
            return frame;
        },
        context, {.barrierDismissible = options.barrierDismissible, .duration = options.duration});
}
