#pragma once

#include "backend/Patient.h"

#include <QWidget>

#include <optional>

class ModulePlaceholder;

// The capture page of the camera and video grabber. It reads the current
// patient from `current_patient` of the box "patient" when it starts. Until
// its screen comes, it shows the module and the patient, and closes back to
// the patient screen.
class VideoGrabberManager : public QWidget {
    Q_OBJECT
public:
    explicit VideoGrabberManager(QWidget* parent = nullptr);

    // The page for the current patient; without one nothing opens: a SHOUT
    // line, a German notice over `context`, and nullptr.
    static VideoGrabberManager* create(QWidget* context);

    const std::optional<Patient>& currentPatient() const { return _currentPatient; }
    ModulePlaceholder* placeholder() const { return _placeholder; }

    static QString moduleName() { return QStringLiteral("Videograbber"); }

private:
    std::optional<Patient> _currentPatient;
    ModulePlaceholder* _placeholder = nullptr;
};
