#pragma once

#include "backend/Patient.h"
#include "frontend/pages/UploadPagePolicy.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "helpers/ImportItemList.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class DicomPanel;
class ImageStorageModel;
class ImportImagePreview;
class PatientInfo;
class QLabel;
class QProgressBar;
class UploadPageFlow;
class WorklistReviewPanel;

// The DICOM work screen for one device and the current patient: the patient
// on the device's worklist, on the left the DICOM panel or (review mode) the
// review panel, on the right the preview grid of the received images, and
// the upload of them as one examination, after which the server deletes
// exactly what it stored.
//
// The received images are the receivedItems of the ImageStorageModel of the
// page that holds the screen (DicomPageAssembly).
class DicomManager : public QWidget, public UploadPagePolicy {
    Q_OBJECT
public:
    explicit DicomManager(int deviceIndex, QWidget* parent = nullptr);
    ~DicomManager() override;

    // The page for the current patient; without one nothing opens: a SHOUT
    // line, a German notice over `context`, and nullptr.
    static DicomManager* create(int deviceIndex, QWidget* context);

    // An opening for another device while this screen is shown: the device
    // the worklist, the watch and the deletes address from now on.
    void setDeviceIndex(int deviceIndex);

    int deviceIndex() const { return _deviceIndex; }
    const std::optional<Patient>& currentPatient() const { return _currentPatient; }
    std::optional<int> currentDeviceIndex() const;
    QString currentDeviceName() const;
    static QString moduleName() { return QStringLiteral("DICOM Arbeitsliste"); }
    // "Gerät: OPG (Nr. 0)", or "Gerät: Nr. 2" when no name is known for it.
    QString deviceText() const;

    bool reviewMode() const { return _reviewMode; }
    // In review mode after the first frame: the intake waits for the way back.
    bool intakePaused() const { return _reviewMode && _firstFrameDone; }
    int currentItemIndex() const { return _currentItemIndex; }
    ImportItemList& selectedItems() { return _selectedItems; }
    UploadPageFlow* flow() const { return _flow.get(); }
    ImageStorageModel* model() const { return _model; }
    DicomPanel* dicomPanel() const { return _panel; }
    WorklistReviewPanel* reviewPanel() const { return _review; }
    ImportImagePreview* preview() const { return _preview; }
    QProgressBar* progressBar() const { return _progress; }
    PatientInfo* patientInfo() const { return _patientInfo; }

    // After the first frame: panel mode and the worklist entry (tests call it).
    void firstFrame();
    QFuture<QString> addCurrentPatientToWorklist();
    void startUpload();
    void closeDicomManager();
    void _backToWorklist();
    void showDetails();
    void selectIndex(int index);
    void rebuild();

    static QString openDataTitle() { return QStringLiteral("Offene Untersuchungsdaten erkannt!"); }

    // UploadPagePolicy
    QWidget* uploadContext() override { return this; }
    ImportItemList& itemList() override;
    ImportItemList& selectionList() override { return _selectedItems; }
    std::optional<Category> presetCategory() const override;
    bool closeWhenDone(bool) const override { return false; }
    void uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome) override;
    void rebuildAfterPartUpload() override;

private:
    void _removeItem(int index);
    void _deleteUploaded(const ImportItemList& uploaded, std::function<void()> then);
    void _returnToPatient();
    void _layoutSides();
    void _writeCurrentDevice();
    void _scheduleRebuild();

    int _deviceIndex;
    std::optional<Patient> _currentPatient;
    QPointer<ImageStorageModel> _model;
    ImportItemList _emptyItems;
    ImportItemList _selectedItems;
    std::unique_ptr<UploadPageFlow> _flow;
    bool _reviewMode = true;
    int _currentItemIndex = -1;
    QString _patientFolder; // the watched folder, for the whole-folder delete
    QWidget* _left = nullptr;
    QWidget* _right = nullptr;
    DicomPanel* _panel = nullptr;
    WorklistReviewPanel* _review = nullptr;
    ImportImagePreview* _preview = nullptr;
    QProgressBar* _progress = nullptr;
    PatientInfo* _patientInfo = nullptr;
    QLabel* _title = nullptr;
    bool _leaving = false;
    bool _firstFrameDone = false;
    bool _rebuildPending = false;
    bool _shownDetailMode = true;
    int _shownItemIndex = -1;
    ImportItemList _shownItems;
};
