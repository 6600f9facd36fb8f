#pragma once

#include "backend/Patient.h"

#include <QWidget>

#include <optional>

class ModulePlaceholder;

// The network-folder import page. It reads the current patient from
// `current_patient` of the box "patient" when it starts; its records live in
// the NFFilesStorageModel of its opening. Until its screen comes, it shows
// the module and the patient, and closes back to the patient screen.
class NetworkFolderManager : public QWidget {
    Q_OBJECT
public:
    explicit NetworkFolderManager(QWidget* parent = nullptr);

    // The page for the current patient; without one nothing opens: a SHOUT
    // line, a German notice over `context`, and nullptr.
    static NetworkFolderManager* create(QWidget* context);

    const std::optional<Patient>& currentPatient() const { return _currentPatient; }
    ModulePlaceholder* placeholder() const { return _placeholder; }

    static QString moduleName() { return QStringLiteral("Netzwerk Ordner"); }

private:
    std::optional<Patient> _currentPatient;
    ModulePlaceholder* _placeholder = nullptr;
};
