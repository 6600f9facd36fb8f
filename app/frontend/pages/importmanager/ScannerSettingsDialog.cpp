/*
 * Shows the advanced scan settings in an animated dialog and writes each choice straight into the
 * shared options. There is no working copy: OK merely closes the dialog, and a click beside it
 * keeps the changes just the same. Each control starts from the current option value, so reopening
 * the dialog shows what was chosen before.
 */
#include "frontend/pages/importmanager/ScannerSettingsDialog.h"

#include "frontend/pages/importmanager/ImportFormParts.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/SettingsDropdown.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

// Returns a future rather than waiting for the dialog. The callbacks therefore hold the options
// and onChanged by value: the shared pointer keeps the options alive as long as a control can
// still write to them, even if the caller has let go.
QFuture<QVariant> ScannerSettingsDialog::show(QWidget* context, std::shared_ptr<ScannerOptions> options,
                                              std::function<void()> onChanged)
{
    // Wraps the optional callback so the controls can call it without a check; calling an empty
    // std::function would throw.
    auto changed = [onChanged] {
        if (onChanged)
            onChanged();
    };
    return showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [options, changed](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, title(), QSize(520, 0));
            frame->setObjectName(QStringLiteral("scannerSettings"));
            auto* format = new SettingsDropdown(
                ScannerOptions::formatNames(),
                [options, changed](const QString& v) {
                    // The option is written before changed() runs, so a listener that reads the
                    // options sees the new value. The other controls keep this order too.
                    options->format = ScannerOptions::formatFromName(v);
                    changed();
                },
                ScannerOptions::name(options->format));
            format->setObjectName(QStringLiteral("Papierformat"));
            frame->addWidget(ImportFormParts::row(QStringLiteral("Papierformat"), format));
            // The dropdown works with text, so the numbers are converted here and back again in
            // the callback: 300 becomes "300" and toInt makes it 300 again. toInt would give 0 for
            // text that is no number, so the entries must stay plain digits.
            QStringList dpis;
            for (int d : ScannerOptions::dpiValues())
                dpis << QString::number(d);
            auto* dpi = new SettingsDropdown(
                dpis,
                [options, changed](const QString& v) {
                    options->dpi = v.toInt();
                    changed();
                },
                QString::number(options->dpi));
            dpi->setObjectName(QStringLiteral("DPI"));
            frame->addWidget(ImportFormParts::row(QStringLiteral("DPI"), dpi));
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: #BDBDBD;"));
            frame->addWidget(divider);
            frame->addWidget(ImportFormParts::switchRow(QStringLiteral("Duplex"),
                                                        QStringLiteral("Scanner arbeitet beidseitig"),
                                                        options->duplex, [options, changed](bool v) {
                                                            options->duplex = v;
                                                            changed();
                                                        }));
            frame->addWidget(ImportFormParts::switchRow(
                QStringLiteral("Autoscan & Autofeed"),
                QStringLiteral("Stoppt den Scanner automatisch bei der letzten Seite"), options->autoFeed,
                [options, changed](bool v) {
                    options->autoFeed = v;
                    changed();
                }));
            frame->addWidget(ImportFormParts::switchRow(QStringLiteral("Erkennung von Blancoseiten"),
                                                        QStringLiteral("Leere Seiten werden übersprungen"),
                                                        options->discardBlank, [options, changed](bool v) {
                                                            options->discardBlank = v;
                                                            changed();
                                                        }));
            // The reference to the dialog is captured, not a copy, so this button must not outlive
            // the dialog it sits in.
            frame->addButton(QStringLiteral("OK"), [&dialog] { dialog.closeDialog(); });
            return frame;
        },
        context, {.barrierDismissible = true, .duration = 325});
}
