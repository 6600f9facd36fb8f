#pragma once

#include "backend/Patient.h"

#include <QString>
#include <QWidget>

#include <optional>

class ModulePlaceholder;

// The DICOM work page for one device. It reads the current patient from
// `current_patient` of the box "patient" and the device of this run from
// `currentdevice_index` (and its name) of the box "application" when it
// starts. The device-folder watcher belongs to the page: when the page goes,
// DicomLooper.stopLoop ends it. Until its screen comes, it shows the module,
// the device and the patient, and closes back to the patient screen.
class DicomManager : public QWidget {
    Q_OBJECT
public:
    explicit DicomManager(int deviceIndex, QWidget* parent = nullptr);
    ~DicomManager() override;

    // The page for the current patient; without one nothing opens: a SHOUT
    // line, a German notice over `context`, and nullptr.
    static DicomManager* create(int deviceIndex, QWidget* context);

    // A page of this kind that is shown already takes the new device.
    void setDeviceIndex(int deviceIndex);

    int deviceIndex() const { return _deviceIndex; }
    const std::optional<Patient>& currentPatient() const { return _currentPatient; }
    // `currentdevice_index` and `currentdevice_name` as read at the start.
    std::optional<int> currentDeviceIndex() const { return _currentDeviceIndex; }
    QString currentDeviceName() const { return _currentDeviceName; }
    ModulePlaceholder* placeholder() const { return _placeholder; }

    static QString moduleName() { return QStringLiteral("DICOM Arbeitsliste"); }
    // "Gerät: OPG (Nr. 0)", or "Gerät: Nr. 2" when no name is known for it.
    QString deviceText() const;

private:
    int _deviceIndex;
    std::optional<Patient> _currentPatient;
    std::optional<int> _currentDeviceIndex;
    QString _currentDeviceName;
    ModulePlaceholder* _placeholder = nullptr;
};
