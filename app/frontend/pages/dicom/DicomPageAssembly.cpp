#include "frontend/pages/dicom/DicomPageAssembly.h"

#include "backend/util/Logger.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/dicom/DicomLooper.h"
#include "frontend/pages/dicom/DicomManager.h"
#include "frontend/pages/dicom/ImageStorageModel.h"

#include <QVBoxLayout>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("DicomPageAssembly"));
    return log;
}

} // namespace

DicomPageAssembly::DicomPageAssembly(int deviceIndex, QWidget* parent) : QWidget(parent), _deviceIndex(deviceIndex)
{
    setObjectName(QStringLiteral("dicomPageAssembly"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void DicomPageAssembly::build()
{
    if (_model)
        return;
    _model = new ImageStorageModel(this);
    connect(_model, &ImageStorageModel::changed, this, [this] { _rebuild(); });
    _rebuild();
}

void DicomPageAssembly::setDeviceIndex(int deviceIndex)
{
    if (deviceIndex != _deviceIndex) {
        logger().info(QStringLiteral("Switching DICOM page from device #") + QString::number(_deviceIndex)
                      + QStringLiteral(" to device #") + QString::number(deviceIndex));
        _deviceIndex = deviceIndex;
        DicomLooper::stopLoop();
        if (_model) {
            // clear() notifies, which rebuilds for the new device.
            _model->clear();
            return;
        }
    }
    if (_model)
        _rebuild();
}

void DicomPageAssembly::_rebuild()
{
    // The page first, so the watch below starts for the device it shows.
    if (!_page) {
        _page = new DicomManager(_deviceIndex, this);
        layout()->addWidget(_page);
    } else if (_page->deviceIndex() != _deviceIndex) {
        _page->setDeviceIndex(_deviceIndex);
    }
    // The intake stops for the review and the direct import; a change of
    // the model starts it again only in panel mode, for the current device.
    const bool review = _page && _page->intakePaused();
    if (!DicomLooper::running() && !review) {
        if (const std::optional<Patient> patient = ModuleEntry::currentPatient())
            DicomLooper::startLoop(patient->id, _page ? static_cast<QWidget*>(_page) : this,
                                   _page ? _page->currentDeviceIndex().value_or(_deviceIndex) : _deviceIndex);
        else
            logger().shout(QStringLiteral("Cannot watch DICOM device #") + QString::number(_deviceIndex)
                           + QStringLiteral(": no current_patient stored"));
    }
}
