#pragma once

#include "backend/Patient.h"
#include "helpers/PelvaneDialog.h"

#include <QFuture>
#include <QVariant>

#include <optional>

class AnimatedDialog;

// The silent-mode dialog for one DICOM device. It reads the current patient
// from `current_patient` of the box "patient" when it is created. Until the
// silent GDT step comes, it is a notice naming the device and the patient
// with "Dieses Modul ist in dieser Version noch nicht verfügbar." and "OK".
class SilentManager : public PelvaneDialog {
    Q_OBJECT
public:
    SilentManager(AnimatedDialog& dialog, int deviceIndex, QWidget* parent = nullptr);

    // Over `context`: sizeFade over 325 ms, closed also by a tap beside it.
    // Without a current patient nothing opens: a SHOUT line, a German notice,
    // and a finished future without a value.
    static QFuture<QVariant> show(QWidget* context, int deviceIndex);

    int deviceIndex() const { return _deviceIndex; }
    const std::optional<Patient>& currentPatient() const { return _currentPatient; }

    static QString title() { return QStringLiteral("DICOM Silent Mode"); }
    static constexpr int Duration = 325;

private:
    int _deviceIndex;
    std::optional<Patient> _currentPatient;
};
