/*
 * Shows a notice that closes itself: show() passes build() to showAnimatedDialog as the builder of
 * the content, and build() fills the frame and starts the single-shot timer that ends the dialog.
 */
#include "helpers/DoneDialog.h"

#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

QFuture<QVariant> DoneDialog::show(QWidget* context, const QString& title, int closeAfterMs)
{
    // The builder holds its own copies of the title and the time, so it does not depend on the
    // caller's arguments when it runs.
    return showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [title, closeAfterMs](AnimatedDialog& dialog) -> QWidget* { return build(dialog, title, closeAfterMs); },
        context, {.barrierDismissible = false, .duration = kDuration});
}

PelvaneDialog* DoneDialog::build(AnimatedDialog& dialog, const QString& title, int closeAfterMs)
{
    auto* frame = new PelvaneDialog(dialog, title, QSize(kWidth, 0));
    frame->setObjectName(QStringLiteral("doneDialog"));
    frame->setTitleStyle(Config::h4(Fonts::varelaFamily(), Qt::white, QFont::Bold));

    QLabel* check = Fonts::iconLabel(QStringLiteral("check"), kIconSize, checkColor(), frame->body());
    check->setObjectName(QStringLiteral("check"));
    frame->addWidget(check, 0, Qt::AlignHCenter);
    QLabel* line = frame->addText(autoCloseText(), Config::h6(QStringLiteral("OpenSans"), lineColor()));
    line->setObjectName(QStringLiteral("autoClose"));
    line->setAlignment(Qt::AlignHCenter);

    // The timer belongs to the dialog: it goes when the dialog goes, and it
    // closes only a dialog that is still open.
    auto* timer = new QTimer(&dialog);
    timer->setObjectName(closeTimerName());
    timer->setSingleShot(true);
    timer->setInterval(closeAfterMs);
    QPointer<AnimatedDialog> d(&dialog);
    QObject::connect(timer, &QTimer::timeout, &dialog, [d] {
        if (d && !d->isClosing())
            d->closeDialog();
    });
    // The countdown starts while the content is built, not when the entrance ends: with the
    // defaults, 1750 ms less 325 ms leave about 1425 ms of the fully opened dialog.
    timer->start();
    return frame;
}
