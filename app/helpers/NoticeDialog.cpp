/*
 * Shows a message by handing showAnimatedDialog a builder that fills a PelvaneDialog with icon,
 * text and one button. The short show() goes through the full one with default options, so both
 * look alike.
 */
#include "helpers/NoticeDialog.h"

#include "helpers/AnimatedDialogs.h"
#include "helpers/PelvaneDialog.h"

#include <QPointer>
#include <QPushButton>

QFuture<QVariant> NoticeDialog::show(QWidget* context, const QString& title, const QString& text)
{
    return show(context, title, text, Options());
}

QFuture<QVariant> NoticeDialog::show(QWidget* context, const QString& title, const QString& text,
                                     const Options& options)
{
    // Title, text and options are captured by value, so the builder does not depend on the
    // caller's variables.
    return showAnimatedDialog(
        options.transition,
        [title, text, options](AnimatedDialog& dialog) -> QWidget* { return build(dialog, title, text, options); },
        context, {.barrierDismissible = options.barrierDismissible, .duration = options.duration});
}

PelvaneDialog* NoticeDialog::build(AnimatedDialog& dialog, const QString& title, const QString& text,
                                   const Options& options)
{
    auto* frame = new PelvaneDialog(dialog, title, options.size);
    // Replaces the larger h3 title style that the frame sets for itself.
    frame->setTitleStyle(Config::h4(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
    frame->addIconText(options.icon, options.iconColor, options.iconSize, text);
    frame->addStretch();
    // The guarded pointer turns a click into nothing once the dialog is gone.
    QPointer<AnimatedDialog> d(&dialog);
    QPushButton* ok = frame->addButton(options.buttonText, [d] {
        if (d)
            d->closeDialog();
    });
    // The keyboard starts on "OK".
    frame->setFocusProxy(ok);
    return frame;
}
