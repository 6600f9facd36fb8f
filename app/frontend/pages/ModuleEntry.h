#pragma once

#include "backend/Patient.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What every module page (import manager, TWAIN scanner, video grabber, DICOM,
// network folders, silent mode) needs at its entry and exit:
//
// - the current patient, `current_patient` of the box "patient", which the
//   patient screen stores when it opens. A module opened without one opens
//   nothing: requirePatient() logs SHOUT, shows a German notice over the
//   context and gives nothing, so the opener stops there.
// - the way back: a module page closes to the patient screen of the current
//   patient, keeping the side bars. The patient screen wires that step in
//   with setReturnHandler(); the pages call returnToPatient().
class ModuleEntry {
public:
    // The Patient under `current_patient`, or nothing (box not open, key
    // missing, or not a patient record).
    static std::optional<Patient> currentPatient();

    // The current patient; without one: the SHOUT line, the notice, nothing.
    static std::optional<Patient> requirePatient(QWidget* context, const QString& module);

    static QString noPatientTitle() { return QStringLiteral("Kein Patient geöffnet"); }
    // "Das Modul Importmanager kann nur für einen geöffneten Patienten gestartet werden. ..."
    static QString noPatientText(const QString& module);

    // Makes the patient screen of the current patient the content, keeping the
    // side bars; the page asking is the context of the content switch.
    using ReturnHandler = std::function<void(QWidget* page)>;
    static void setReturnHandler(ReturnHandler handler);
    static bool hasReturnHandler();
    // Runs the handler; without one it logs and the page stays. Never throws.
    static void returnToPatient(QWidget* page);

    // The patient as one line of plain text: "Erika Mustermann, geb. 12.08.1964".
    static QString describePatient(const Patient& patient);
};
