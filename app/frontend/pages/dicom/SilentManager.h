#pragma once

#include "backend/Patient.h"
#include "helpers/PelvaneDialog.h"

#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class AnimatedDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class UploadMessage;

// The silent-mode dialog for one DICOM device: it tells the practice system
// by a GDT result that an examination began, registers a DICOM job for the
// current patient on the server and shows the device's open jobs. No image
// passes through the client here.
//
// The start time is read once (ddMMyyyy-HHmmss, C locale); the GDT time and
// the job's time stamp both come from it, so the patient screen later finds
// the job by the reference the practice system sends back.
class SilentManager : public PelvaneDialog {
    Q_OBJECT
public:
    SilentManager(AnimatedDialog& dialog, int deviceIndex, QWidget* parent = nullptr);

    // Over `context`: sizeFade over 325 ms, closed also by a tap beside it.
    // Without a current patient nothing opens: a SHOUT line, a German notice,
    // and a finished future without a value.
    static QFuture<QVariant> show(QWidget* context, int deviceIndex);

    // The clock of the start time; tests set their own.
    using Clock = std::function<QDateTime()>;
    static void setClock(Clock clock);
    static QDateTime now();

    // "ddMMyyyy-HHmmss" in the C locale.
    static QString formatDate(const QDateTime& time);
    // The part after the "-": HHmmss.
    static QString silentTimeStamp(const QString& formattedDate);
    // The patient id of a job entry: the digits between the first "#" and the first " - ".
    static std::optional<qint64> patientIdOf(const QString& entry);
    // 275 loading; job list: 275 empty, else 575; confirmation 410.
    static int resolveHeight(bool loading, bool showJobList, int jobCount);
    static QColor rowColor(int index, bool current);

    // The requests alone (they outlive the dialog).
    static QFuture<bool> registerJob(qint64 patientId, int deviceIndex, const QString& timeStamp);
    static QFuture<QStringList> fetchJobs(int deviceIndex);

    // The work after the first frame (tests call it at once).
    QFuture<void> startWork();
    QFuture<void> openJobList();
    QFuture<void> removeJob(int row);
    QFuture<void> switchDevice(const QString& name);

    int deviceIndex() const { return _deviceIndex; }
    const std::optional<Patient>& currentPatient() const { return _currentPatient; }
    QString formattedDate() const { return _formattedDate; }
    const QStringList& devices() const { return _devices; }
    const std::optional<QString>& currentDevice() const { return _currentDevice; }
    const QStringList& jobs() const { return _jobs; }
    bool isLoading() const { return _isLoading; }
    bool showJobList() const { return _showJobList; }
    // Whether the last registration was answered true (absent while it runs).
    std::optional<bool> registered() const { return _registered; }

    QWidget* content() const { return _content; }
    QList<QWidget*> jobRows() const { return _jobRows; }
    QWidget* deviceDropdown() const { return _dropdown; }
    QPushButton* jobListButton() const { return _jobListButton; }
    QPushButton* backButton() const { return _backButton; }
    QPushButton* okButton() const { return _okButton; }

    static QString title() { return QStringLiteral("DICOM Silent Mode"); }
    static QString createdTitle() { return QStringLiteral("DICOM Job wurde angelegt!"); }
    static QString creatingTitle() { return QStringLiteral("DICOM Job wird angelegt..."); }
    static QString failedTitle() { return QStringLiteral("DICOM Job konnte nicht angelegt werden!"); }
    static QString noJobsText() { return QStringLiteral("Alle DICOM Jobs wurden geschlossen!"); }
    static constexpr int Width = 800;
    static constexpr int Duration = 325;

    void rebuild();

private:
    QFuture<bool> _addDicomJob(const QString& timeStamp, std::optional<int> sdIndex = std::nullopt);
    QFuture<QStringList> _fetchCurrentDICOMJobs(std::optional<int> deviceIndex = std::nullopt);
    QFuture<void> _removeDicomJob(qint64 patientId, int deviceIndex);
    bool _isCurrentPatient(const QString& entry) const;
    int _currentDeviceIndex() const;
    void _buildJobsList(QVBoxLayout* layout);

    QPointer<AnimatedDialog> _dialog;
    int _deviceIndex;
    std::optional<Patient> _currentPatient;
    QString _formattedDate;
    QStringList _devices;
    std::optional<QString> _currentDevice;
    QStringList _jobs;
    bool _isLoading = true;
    bool _showJobList = false;
    std::optional<bool> _registered;
    std::shared_ptr<UploadMessage> _message;
    QWidget* _content = nullptr;
    QList<QWidget*> _jobRows;
    QWidget* _dropdown = nullptr;
    QPushButton* _jobListButton = nullptr;
    QPushButton* _backButton = nullptr;
    QPushButton* _okButton = nullptr;
};
