#include "frontend/pages/network/NetworkFolderPageAssembly.h"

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
    _model = new NFFilesStorageModel(this);
    connect(_model, &NFFilesStorageModel::changed, this, [this] { _rebuild(); });
    _rebuild();
}

void NetworkFolderPageAssembly::_rebuild()
{
    // The page follows the model; until its screen comes there is nothing
    // of the records to show, so the one page stays.
    if (!_page) {
        _page = new NetworkFolderManager(this);
        layout()->addWidget(_page);
    }
    _page->update();
}
