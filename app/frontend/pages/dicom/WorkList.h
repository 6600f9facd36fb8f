#pragma once

#include "backend/Patient.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;
class WorklistModel;

// The worklist card of the DICOM panel: the device's worklist with the
// patient of the DICOM screen first, the device and the treating doctor, and
// a minus button on every row. Rebuilt on every notification of its model;
// its own state (device, doctor, loading) survives the rebuilds.
class WorkList : public QWidget {
    Q_OBJECT
public:
    WorkList(Patient patient, int deviceIndex, WorklistModel* model, QWidget* parent = nullptr);

    // After the first frame: the first load (tests call it at once).
    void start();

    // Card height for n rows: 245 for one, else 55 n + 200; 30 more with the
    // remaining line. Row height: 65 for one, else 55.
    static int cardHeight(int rows, int remaining);
    static int rowHeight(int rows);
    // "#17 - Mustermann, Erika - 12.08.1964"
    static QString patientString(const Patient& patient);
    // "... 1 weiterer Patient in der Liste", "... 5 weitere Patienten in der Liste"
    static QString remainingText(int count);
    static QString loadingText() { return QStringLiteral("Patienten werden geladen..."); }
    static QString emptyText() { return QStringLiteral("Es wurden keine Patienten\nin der Arbeitsliste gefunden!"); }
    static QString noDoctorText() { return QStringLiteral("Kein Arzt ausgewählt"); }

    int currentIndex() const { return _currentIndex; }
    QString currentDoc() const { return _currentDoc; }
    bool isLoading() const { return _isLoading; }
    WorklistModel* model() const { return _model; }

    // The card's actions (the row taps and minus buttons call them).
    QFuture<void> removeRow(int row);
    QFuture<std::optional<int>> selectDicomDevice();
    QFuture<std::optional<QString>> selectDoc();
    void deviceSwitch();
    void doctorChoice();

    QWidget* card() const { return _card; }
    QList<QWidget*> rows() const { return _rows; }
    QLabel* badge() const { return _badge; }
    QLabel* deviceLabel() const { return _deviceLabel; }
    QLabel* doctorLabel() const { return _doctorLabel; }
    QLabel* remainingLabel() const { return _remaining; }
    QLabel* noticeLabel() const { return _notice; }

    void rebuild();

private:
    void _buildCard();
    void _setLoading(bool loading);
    void _updateBadge();
    void _followImages();

    Patient _patient;
    int _deviceIndex;
    QPointer<WorklistModel> _model;
    QPointer<QObject> _images;
    int _currentIndex;
    QString _currentDoc;
    bool _isLoading = true;
    QVBoxLayout* _layout = nullptr;
    QWidget* _card = nullptr;
    QList<QWidget*> _rows;
    QLabel* _badge = nullptr;
    QLabel* _deviceLabel = nullptr;
    QLabel* _doctorLabel = nullptr;
    QLabel* _remaining = nullptr;
    QLabel* _notice = nullptr;
};
