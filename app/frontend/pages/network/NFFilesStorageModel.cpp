#include "frontend/pages/network/NFFilesStorageModel.h"

NFFilesStorageModel::NFFilesStorageModel(QObject* parent) : QObject(parent) {}

void NFFilesStorageModel::clear()
{
    _items.clear();
    notifyListeners();
}
