#pragma once

#include "helpers/AnimatedDialog.h"
#include "helpers/DialogTransitionType.h"

#include <QFuture>
#include <QVariant>

// The one way the client opens a modal dialog: the builder makes the content
// (usually a PelvaneDialog) over the window of `context`. Notices and errors
// use `size` over 650 ms, questions, lists and progress `sizeFade` over 325 ms:
//
//   showAnimatedDialog(DialogTransitionType::size, builder, this,
//                      {.barrierDismissible = true, .duration = 650});
//
// The future completes when the dialog is closed, with the value given to
// AnimatedDialog::closeDialog (callers usually close without one). Without any
// window to show it on, the future is finished at once with no value.
QFuture<QVariant> showAnimatedDialog(DialogTransitionType transition, const AnimatedDialog::Builder& builder,
                                     QWidget* context, AnimatedDialogOptions options = {});
