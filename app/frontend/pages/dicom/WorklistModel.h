#pragma once

#include "backend/Patient.h"

#include <QFuture>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The modality worklist of one DICOM device as the worklist card shows it:
// the first four distinct patients of the server's list, plus the current
// patient when it comes later, the current patient first. The list lives on
// the server; the model reads and changes it through GraphQL only.
//
// Entries whose id is no integer or whose birthday is not YYYY-MM-DD are
// skipped with a WARNING line.
class WorklistModel : public QObject {
    Q_OBJECT
public:
    explicit WorklistModel(QObject* parent = nullptr);

    const QList<Patient>& shownPatients() const { return _shownPatients; }
    const QList<Patient>& allPatients() const { return _allPatients; }
    int remainingCount() const { return _remainingCount; }
    int currentPatientIndex() const { return _currentPatientIndex; }
    qint64 currentPatientId() const { return _currentPatientId; }

    // Sets the current patient, waits loadDelayMs, loads the device's list.
    QFuture<void> initialize(int deviceIndex, qint64 patientId, bool withNotify = true);
    QFuture<void> removePatient(int deviceIndex, qint64 patientId, bool withNotify = true);
    // Moves the patient from the old device to the new one (and doctor), then reloads.
    QFuture<void> reinitialize(int newDeviceIndex, const std::optional<QString>& docName, int oldDeviceIndex,
                               qint64 patientId);

    void setCurrentPatientId(qint64 id) { _currentPatientId = id; }
    // The rows of a server reply (the worklist field), as a load takes them.
    void takeEntries(const QJsonArray& entries);
    // "1964-08-12" -> "12.08.1964"; nothing for any other form.
    static std::optional<QString> _decodeBirthday(const QString& text);
    bool _hasPatientId(qint64 id) const;
    void _removePatient(qint64 id);
    void _resetModel();
    // "ADDED", "REDUNDANT" or "ERROR".
    QFuture<QString> _addPatientServerWise(int deviceIndex, const std::optional<QString>& docName, qint64 patientId);

    // The wait before a load (500 ms; tests shorten it).
    static void setLoadDelay(int ms);
    static int loadDelay();

    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    QFuture<void> _loadWorklist(int deviceIndex);
    void _recompute();

    QList<Patient> _shownPatients;
    QList<Patient> _allPatients;
    int _remainingCount = 0;
    int _currentPatientIndex = -1;
    qint64 _currentPatientId = -1;
};
