#include "frontend/pages/network/NetworkFolderManager.h"

#include "frontend/pages/ModuleEntry.h"
#include "helpers/ModulePlaceholder.h"

#include <QVBoxLayout>

NetworkFolderManager::NetworkFolderManager(QWidget* parent)
    : QWidget(parent), _currentPatient(ModuleEntry::currentPatient())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _placeholder = new ModulePlaceholder(moduleName(), [this] { ModuleEntry::returnToPatient(this); }, this);
    layout->addWidget(_placeholder);
    _placeholder->setPatient(_currentPatient);
}

NetworkFolderManager* NetworkFolderManager::create(QWidget* context)
{
    if (!ModuleEntry::requirePatient(context, moduleName()))
        return nullptr;
    return new NetworkFolderManager;
}
