#pragma once

#include "frontend/pages/dicom/DicomManager.h"

#include <QPointer>
#include <QWidget>

class ImageStorageModel;

// The DICOM page as the content area shows it: one ImageStorageModel for this
// opening, and under it the DicomManager of the device, built again each time
// the model notifies. Every build starts the device-folder watcher for the
// current patient unless one runs already.
//
// Nothing is built before build(): an assembly that is only handed to an
// already shown one (which takes its device) never touches the watcher.
//
// The model is a child of the page, so it goes with the page.
class DicomPageAssembly : public QWidget {
    Q_OBJECT
public:
    explicit DicomPageAssembly(int deviceIndex, QWidget* parent = nullptr);

    // The first build: the model, the page and the watcher. Once only.
    void build();
    bool isBuilt() const { return _model != nullptr; }

    // An opening for this device while this page is shown. For another
    // device the watcher of the old one ends and the model is emptied
    // first, so the new device is the one watched and nothing received from
    // the old one stays on the page.
    void setDeviceIndex(int deviceIndex);

    int deviceIndex() const { return _deviceIndex; }
    ImageStorageModel* model() const { return _model; }
    DicomManager* page() const { return _page; }

private:
    // Starts the watcher when none runs, then shows the page for the device.
    void _rebuild();

    int _deviceIndex;
    ImageStorageModel* _model = nullptr;
    QPointer<DicomManager> _page;
};
