#pragma once

#include "frontend/pages/network/NetworkFolderManager.h"

#include <QPointer>
#include <QWidget>

class NFFilesStorageModel;

// The network-folder page as the content area shows it: one
// NFFilesStorageModel for this opening (a child, so it goes with the page)
// and under it the NetworkFolderManager, shown anew on each notification.
class NetworkFolderPageAssembly : public QWidget {
    Q_OBJECT
public:
    explicit NetworkFolderPageAssembly(QWidget* parent = nullptr);

    // The first build: the model and the page. Once only.
    void build();
    bool isBuilt() const { return _model != nullptr; }

    NFFilesStorageModel* model() const { return _model; }
    NetworkFolderManager* page() const { return _page; }

private:
    void _rebuild();

    NFFilesStorageModel* _model = nullptr;
    QPointer<NetworkFolderManager> _page;
};
