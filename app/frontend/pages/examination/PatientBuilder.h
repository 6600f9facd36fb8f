#pragma once

#include "backend/Patient.h"
#include "backend/util/Logger.h"

#include <QString>
#include <QWidget>

class PatientContent;
class PatientHeader;
class QPushButton;

// The patient screen: the frame around one patient's content. Opening it
// (constructing it) makes the page's copy of the patient (gender "---"),
// moves that copy to the front of the recent patients and stores the given
// patient as `current_patient` in the box "patient". Opening another patient
// than the stored one first empties the image selection, so images selected
// for one patient never reach another's GDT result, export or deletion.
//
// The page shows the patient header, a black line 2 px high and the content
// (PatientContent) below it. `workdeskOpen` switches the content between the
// examinations and the work desk; the header follows it.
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

    // Flips workdeskOpen (the examination list's "Workdesk öffnen").
    void toggleWorkdesk() { setWorkdeskOpen(!_workdeskOpen); }

    // The one place where the work desk is made, each time it opens (the
    // content shows it in place of the examinations, Escape around it calls
    // the content's close action). Until the desk comes it is an empty area.
    QWidget* createWorkdesk();

    PatientHeader* header() const { return _header; }
    PatientContent* content() const { return _content; }
    // The header's close button: the cross, or the back arrow while the desk is open.
    QPushButton* closeButton() const;

signals:
    void workdeskOpenChanged(bool open);

private:
    void _open();

    Patient _givenPatient;
    Patient _patient;
    QString _examinationTimestamp;
    bool _workdeskOpen = false;
    Logger _log{QStringLiteral("PatientBuilder")};
    PatientHeader* _header = nullptr;
    PatientContent* _content = nullptr;
};
