#pragma once

#include "backend/Category.h"
#include "backend/Patient.h"
#include "frontend/pages/importmanager/Runmode.h"

#include <QWidget>

#include <optional>

class ModulePlaceholder;

// The import page: files and folders (`normal`) or the TWAIN scanner
// (`scanner`), with the category preset for the new examination. It reads
// the current patient from `current_patient` of the box "patient" when it
// starts. Until its screen comes, it shows the module, the category and the
// patient, and closes back to the patient screen.
class ImportManager : public QWidget {
    Q_OBJECT
public:
    ImportManager(Runmode runmode, Category category, QWidget* parent = nullptr);

    // The page for the current patient; without one nothing opens: a SHOUT
    // line, a German notice over `context`, and nullptr.
    static ImportManager* create(Runmode runmode, const Category& category, QWidget* context);

    // A page of this kind that is shown already takes new parameters.
    void setParameters(Runmode runmode, const Category& category);

    Runmode runmode() const { return _runmode; }
    const Category& category() const { return _category; }
    const std::optional<Patient>& currentPatient() const { return _currentPatient; }
    ModulePlaceholder* placeholder() const { return _placeholder; }

    // "Importmanager" or "TWAIN Scanner".
    static QString moduleName(Runmode runmode);

private:
    void _showParameters();

    Runmode _runmode;
    Category _category;
    std::optional<Patient> _currentPatient;
    ModulePlaceholder* _placeholder = nullptr;
};
