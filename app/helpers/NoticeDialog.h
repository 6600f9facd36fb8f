#pragma once

#include "helpers/DialogTransitionType.h"

#include <QColor>
#include <QFuture>
#include <QSize>
#include <QString>
#include <QVariant>

class AnimatedDialog;
class PelvaneDialog;
class QWidget;

// A notice or error message: the title, an icon (a red warning by default)
// beside the text, and one button "OK" that closes it. Opens with `size` over
// 650 ms and closes also by a click beside it, e.g.
//
//   NoticeDialog::show(this, "Da ist etwas schief gelaufen!", message);
class NoticeDialog {
public:
    struct Options {
        QString icon = QStringLiteral("warning");
        QColor iconColor = QColor(0xF4, 0x43, 0x36);
        int iconSize = 35;
        // Height 0: as high as the text needs.
        QSize size = QSize(600, 0);
        QString buttonText = QStringLiteral("OK");
        bool barrierDismissible = true;
        DialogTransitionType transition = DialogTransitionType::size;
        int duration = 650;
    };

    static QFuture<QVariant> show(QWidget* context, const QString& title, const QString& text);
    static QFuture<QVariant> show(QWidget* context, const QString& title, const QString& text,
                                  const Options& options);
    // The dialog's frame, for callers that add more to it.
    static PelvaneDialog* build(AnimatedDialog& dialog, const QString& title, const QString& text,
                                const Options& options);
};
