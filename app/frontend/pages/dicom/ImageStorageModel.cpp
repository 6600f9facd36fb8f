#include "frontend/pages/dicom/ImageStorageModel.h"

ImageStorageModel::ImageStorageModel(QObject* parent) : QObject(parent) {}

void ImageStorageModel::clear()
{
    _items.clear();
    notifyListeners();
}
