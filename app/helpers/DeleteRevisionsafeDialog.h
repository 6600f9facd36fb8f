#pragma once

#include <QFuture>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>

class AnimatedDialog;
class PelvaneDialog;
class QWidget;

// The two dialogs of deleting selected files with revision safety: the
// question before anything is sent ("Datei löschen", `sizeFade` over
// 325 ms), and the notice when the server refused some files ("Da ist etwas
// schief gelaufen!", `size` over 650 ms, closed also by a click beside it).
class DeleteRevisionsafeDialog {
public:
    static constexpr int ConfirmationDuration = 325;
    static constexpr int NoticeDuration = 650;
    static QSize confirmationSize() { return QSize(700, 0); }
    static QSize noticeSize() { return QSize(600, 0); }

    // "Datei löschen" for one file, else e.g. "3 Dateien löschen".
    static QString confirmationTitle(int count);
    static QString hintText();
    static QString shortcutText() { return QStringLiteral("STRG + SHIFT + ALT + L"); }
    static QString keepText() { return QStringLiteral("Nicht löschen"); }
    static QString deleteText() { return QStringLiteral("Wirklich löschen"); }
    static QString noticeTitle() { return QStringLiteral("Da ist etwas schief gelaufen!"); }
    // "1 Bild konnte nicht gelöscht werden." or e.g. "2 Bilder konnten nicht gelöscht werden."
    static QString noticeText(int failures);

    // The question over `context`. "Nicht löschen" and the close button only
    // close it; "Wirklich löschen" closes it and then runs `onConfirm`.
    static QFuture<QVariant> showConfirmation(QWidget* context, int count, std::function<void()> onConfirm);
    static PelvaneDialog* buildConfirmation(AnimatedDialog& dialog, int count, std::function<void()> onConfirm);

    // The notice of `failures` refused files.
    static QFuture<QVariant> showCannotDelete(QWidget* context, int failures);
};
