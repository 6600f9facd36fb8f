#pragma once

#include "backend/ExaminationFile.h"
#include "backend/export/ExportRun.h"
#include "helpers/DoneDialog.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class AnimatedDialog;
class ImageLoader;
class QWidget;

// The export dialog and its run: the user picks a folder and a format (as
// stored, JPEG, PNG, TIFF, or one multipage TIFF from two files on), or a ZIP
// archive with an optional password; then the files are written one after
// another (ExportRun) behind a progress dialog, and a done dialog closes
// itself after 1750 ms. Every manager starts without a folder, with
// "ORIGINAL" and without ZIP.
//
// The caller hands over the files to export (the right bar: the current
// selection, SelectedImageStorage::selectedImageDetails()):
//
//   ExportManager(this, SelectedImageStorage::selectedImageDetails()).start();
//
// The manager may be dropped once start() has returned: its dialogs keep what
// they need. A run that ends early, a merge that failed, or files that could
// not be loaded are told in a German notice instead of the done dialog.
class ExportManager {
public:
    // Lengths of the transitions and waits (tests shorten the done dialog's).
    struct Timing {
        int exportDialogMs = 650;
        int progressDialogMs = 325;
        int waitBeforeRunMs = 250;
        int beforeEachFileMs = 5;
        int doneCloseMs = DoneDialog::kCloseAfterMs;
    };

    ExportManager(QWidget* context, QList<ExaminationFile> files);
    // `loader`: the process's image loader when none is given.
    ExportManager(QWidget* context, QList<ExaminationFile> files, Timing timing, ImageLoader* loader = nullptr);

    // Opens the export dialog (`size` over 650 ms, closed also by a click
    // beside it). The future completes when the export is over: the dialog
    // left without exporting, or the run ended and its last dialog is open.
    QFuture<void> start();

    // The dialog's fields.
    std::optional<QString> exportFolder() const;
    QString exportFormat() const;
    bool zipExport() const;
    bool passwordVisible() const;
    // How the run ended, once it has.
    std::optional<ExportOutcome> outcome() const;

    // A notice for a run that did not do all it should (title and text), or
    // none for a complete one.
    struct Notice {
        QString title;
        QString text;
    };
    static std::optional<Notice> noticeFor(const ExportOutcome& outcome, const QString& folder);

    static constexpr int kDialogWidth = 640;
    static constexpr int kLabelWidth = 150;
    static constexpr int kRowHeight = 50;
    static constexpr qreal kSwitchScale = 0.6;
    static QColor greyText() { return QColor(0x9E, 0x9E, 0x9E); }
    static QColor hintGrey() { return QColor(0xAD, 0xAD, 0xAD); }

private:
    struct State;
    std::shared_ptr<State> _state;
};
