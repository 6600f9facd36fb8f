/*
 * Delays creating the model and the page until build() is called, and from then on passes the
 * model's change signal to the page. Both are children of this widget.
 */
#include "frontend/pages/network/NetworkFolderPageAssembly.h"

#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/network/NFFilesStorageModel.h"
#include "frontend/pages/network/NetworkFolderManager.h"

#include <QVBoxLayout>

NetworkFolderPageAssembly::NetworkFolderPageAssembly(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("networkFolderPageAssembly"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void NetworkFolderPageAssembly::build()
{
    if (_model)
        return;
    // Without a patient nothing is created: _model stays null, isBuilt() stays false, and a later
    // build() asks again.
    const std::optional<Patient> patient = ModuleEntry::requirePatient(this, NetworkFolderManager::moduleName());
    if (!patient)
        return;
    _model = new NFFilesStorageModel(this);
    _page = new NetworkFolderManager(_model, *patient, this);
    layout()->addWidget(_page);
    connect(_model, &NFFilesStorageModel::changed, this, [this] { _rebuild(); });
}

void NetworkFolderPageAssembly::_rebuild()
{
    // Every notification shows the page anew; the grid adds only new tiles.
    if (_page)
        _page->modelChanged();
}
