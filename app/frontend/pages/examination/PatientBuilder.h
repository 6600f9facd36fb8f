#pragma once

#include "backend/Patient.h"
#include "backend/util/Logger.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The patient screen: the frame around one patient's content. Opening it
// (constructing it) makes the page's copy of the patient (gender "---"),
// moves that copy to the front of the recent patients and stores the given
// patient as `current_patient` in the box "patient". Opening another patient
// than the stored one first empties the image selection, so images selected
// for one patient never reach another's GDT result, export or deletion.
//
// Until the header and the examination lists come with their screens, the
// page shows the patient's name, id and birthday as plain text and a close
// action.
class PatientBuilder : public QWidget {
    Q_OBJECT
public:
    PatientBuilder(const Patient& patient, const QString& examinationTimestamp, QWidget* parent = nullptr);

    // The page's copy (what the header shows and the recent patients hold).
    const Patient& patient() const { return _patient; }
    // The patient given to the screen.
    const Patient& givenPatient() const { return _givenPatient; }
    const QString& examinationTimestamp() const { return _examinationTimestamp; }
    bool workdeskOpen() const { return _workdeskOpen; }
    void setWorkdeskOpen(bool open);

    // Empties the selection and makes a new dashboard the content (the side
    // bars slide out).
    void closeCurrentPatient();
    // Opens the patient screen anew for the same patient, keeping the side bars.
    void closeWorkdesk();

    QLabel* nameLabel() const { return _name; }
    QLabel* idLabel() const { return _id; }
    QLabel* birthdayLabel() const { return _birthday; }
    QPushButton* closeButton() const { return _close; }

signals:
    void workdeskOpenChanged(bool open);

private:
    void _open();

    Patient _givenPatient;
    Patient _patient;
    QString _examinationTimestamp;
    bool _workdeskOpen = false;
    Logger _log{QStringLiteral("PatientBuilder")};
    QLabel* _name = nullptr;
    QLabel* _id = nullptr;
    QLabel* _birthday = nullptr;
    QPushButton* _close = nullptr;
};
