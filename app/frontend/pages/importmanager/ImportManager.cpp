#include "frontend/pages/importmanager/ImportManager.h"

#include "frontend/pages/ModuleEntry.h"
#include "helpers/ModulePlaceholder.h"

#include <QVBoxLayout>

#include <utility>

ImportManager::ImportManager(Runmode runmode, Category category, QWidget* parent)
    : QWidget(parent), _runmode(runmode), _category(std::move(category)), _currentPatient(ModuleEntry::currentPatient())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _placeholder = new ModulePlaceholder(moduleName(_runmode), [this] { ModuleEntry::returnToPatient(this); }, this);
    layout->addWidget(_placeholder);
    _placeholder->setPatient(_currentPatient);
    _showParameters();
}

ImportManager* ImportManager::create(Runmode runmode, const Category& category, QWidget* context)
{
    if (!ModuleEntry::requirePatient(context, moduleName(runmode)))
        return nullptr;
    return new ImportManager(runmode, category);
}

void ImportManager::setParameters(Runmode runmode, const Category& category)
{
    _runmode = runmode;
    _category = category;
    _showParameters();
}

QString ImportManager::moduleName(Runmode runmode)
{
    return runmode == Runmode::scanner ? QStringLiteral("TWAIN Scanner") : QStringLiteral("Importmanager");
}

void ImportManager::_showParameters()
{
    _placeholder->setModule(moduleName(_runmode));
    _placeholder->setDetails({QStringLiteral("Kategorie: ") + _category.name});
}
