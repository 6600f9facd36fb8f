#pragma once

#include "frontend/pages/importmanager/Runmode.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

// The one way a module page is opened, by the left bar and by the patient
// screen's start argument alike: the module-opening step, the page
// assemblies, the DICOM device choice and the silent mode.
//
// Every opener takes the context it is called from: the content model and
// the side-bar model are the ones provided above it. An opener that opens
// nothing (no current patient, no category, no content model) says so with
// false; the reason was logged and, where the user must act, shown.
class ModuleOpener : public QObject {
    Q_OBJECT
public:
    static ModuleOpener& instance();

    // The module-opening step: `current_content` := the page's type name,
    // then the page becomes the content, the side bars kept as they are.
    // When the content is already a page of the same kind, that page stays
    // with its state and model and takes the new page's parameters; the new
    // page is dropped. Takes ownership of `page`.
    static bool pushRouteToWidget(QWidget* page, QWidget* context);

    // "Importmanager" (normal) and "TWAIN Scanner" (scanner) with the
    // configured category; without any category the no-categories notice.
    static bool openImportManager(Runmode runmode, QWidget* context);
    static bool openVideoGrabber(QWidget* context);
    // The network-folder page assembly.
    static bool openNetworkFolders(QWidget* context);
    // The DICOM page assembly for `deviceIndex`; logs nothing of its own.
    static bool openDicomScreen(int deviceIndex, QWidget* context);

    // The silent-mode dialog for the device (sizeFade, 325 ms, dismissible).
    static QFuture<QVariant> showSilentMode(int deviceIndex, QWidget* context);
    // The silent entry: the dashboard becomes the content (the bars slide
    // out), then the silent-mode dialog for the device. Without a current
    // patient nothing changes.
    static bool enterSilentMode(int deviceIndex, QWidget* context);

    // The DICOM start for a device already found (the patient screen's start
    // argument): with `gdt_silentmode` the silent entry for that device,
    // else the line "Opening DICOM WorkList" and the DICOM page.
    static bool startDicom(int deviceIndex, QWidget* context);

    // The device choice. A remembered `dicomdevice_index` is the device at
    // once (the current device keys are left alone). Otherwise the
    // `dicomdevices` query, then, while `context` is still shown, the device
    // dialog; the future then completes with none at once, and a choice in
    // the dialog closes it, stores the current device (and, with the skip
    // box ticked, the remembered one) and calls `onChosen`. A failed query
    // completes with none and logs three lines.
    // Built on chooseDicomDevice(): `onChosen` runs once the dialog closed with a choice.
    static QFuture<std::optional<int>> selectDicomDevice(QWidget* context, std::function<void(int)> onChosen);

    // The one device choice of the left bar and the patient screen: the
    // remembered device at once; otherwise the query and, while `context` is
    // shown, the device dialog. Completes after the dialog with the chosen
    // device (the keys stored as chooseDevice does), or with none when it was
    // closed without a choice, the query failed or the context went.
    // `onChosen` runs right after the choice is stored (before the future
    // completes), `dialogShown` when the dialog opens.
    static QFuture<std::optional<int>> chooseDicomDevice(QWidget* context, std::function<void(int)> onChosen = {},
                                                         std::function<void()> dialogShown = {});

    // `dicomdevice_index` of the box "application" when it holds a device
    // index (a whole number, not negative).
    static std::optional<int> rememberedDevice();

    // What the dialog's select handler does with the chosen index `c` of
    // `names`: close the dialog, store the keys, go on with `onChosen`.
    static void chooseDevice(const QStringList& names, int c, bool skip, const std::function<void(int)>& onChosen);

    static QString deviceDialogTitle() { return QStringLiteral("DICOM Gerät auswählen"); }

private:
    ModuleOpener() = default;
};
