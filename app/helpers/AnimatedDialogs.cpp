/*
 * Opens a dialog and hands back its future; when open() returns null, the future is already
 * finished with an invalid QVariant, so waiting callers still continue.
 */
#include "helpers/AnimatedDialogs.h"

#include <QPromise>

QFuture<QVariant> showAnimatedDialog(DialogTransitionType transition, const AnimatedDialog::Builder& builder,
                                     QWidget* context, AnimatedDialogOptions options)
{
    if (AnimatedDialog* dialog = AnimatedDialog::open(transition, builder, context, options))
        return dialog->result();
    QPromise<QVariant> promise;
    promise.start();
    promise.addResult(QVariant());
    promise.finish();
    return promise.future();
}
