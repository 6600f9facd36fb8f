#pragma once

#include <QColor>
#include <QFuture>
#include <QString>
#include <QVariant>

class AnimatedDialog;
class PelvaneDialog;
class QWidget;

// The short message that a job on the selected files is done, e.g.
// "Dateien wurden exportiert!" after an export or "Dateien wurden geöffnet!"
// after handing files to other programs: the title (h4, bold, "Varela"), a
// light-green check of 60 and the grey line "Dialog schließt sich
// automatisch.". It opens with `sizeFade` over 325 ms, a click beside it does
// not close it, and it closes itself 1750 ms after it was opened.
//
//   DoneDialog::show(this, QStringLiteral("Dateien wurden exportiert!"));
class DoneDialog {
public:
    static constexpr int kDuration = 325;
    static constexpr int kCloseAfterMs = 1750;
    static constexpr int kIconSize = 60;
    static constexpr int kWidth = 500;

    static QString autoCloseText() { return QStringLiteral("Dialog schließt sich automatisch."); }
    // Material's light green.
    static QColor checkColor() { return QColor(0x8B, 0xC3, 0x4A); }
    // Material's grey.
    static QColor lineColor() { return QColor(0x9E, 0x9E, 0x9E); }

    // Opens the dialog over `context`; the future completes when it has
    // closed. `closeAfterMs` counts from the opening (tests shorten it).
    static QFuture<QVariant> show(QWidget* context, const QString& title, int closeAfterMs = kCloseAfterMs);
    static PelvaneDialog* build(AnimatedDialog& dialog, const QString& title, int closeAfterMs = kCloseAfterMs);

    // The object name of the timer (a child of the dialog) that closes it.
    static QString closeTimerName() { return QStringLiteral("doneDialogCloseTimer"); }
};
