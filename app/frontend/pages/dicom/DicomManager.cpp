#include "frontend/pages/dicom/DicomManager.h"

#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/dicom/DicomLooper.h"
#include "helpers/ModulePlaceholder.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QVBoxLayout>

DicomManager::DicomManager(int deviceIndex, QWidget* parent)
    : QWidget(parent), _deviceIndex(deviceIndex), _currentPatient(ModuleEntry::currentPatient())
{
    if (Box* app = BoxStore::application()) {
        bool ok = false;
        const QVariant index = app->get(QStringLiteral("currentdevice_index"));
        const qlonglong value = index.toLongLong(&ok);
        if (index.isValid() && !index.isNull() && ok)
            _currentDeviceIndex = int(value);
        _currentDeviceName = app->get(QStringLiteral("currentdevice_name")).toString();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _placeholder = new ModulePlaceholder(moduleName(), [this] { ModuleEntry::returnToPatient(this); }, this);
    layout->addWidget(_placeholder);
    _placeholder->setPatient(_currentPatient);
    _placeholder->setDetails({deviceText()});
}

DicomManager::~DicomManager()
{
    DicomLooper::stopLoop();
}

DicomManager* DicomManager::create(int deviceIndex, QWidget* context)
{
    if (!ModuleEntry::requirePatient(context, moduleName()))
        return nullptr;
    return new DicomManager(deviceIndex);
}

void DicomManager::setDeviceIndex(int deviceIndex)
{
    _deviceIndex = deviceIndex;
    _placeholder->setDetails({deviceText()});
}

QString DicomManager::deviceText() const
{
    const QString number = QStringLiteral("Nr. ") + QString::number(_deviceIndex);
    if (_currentDeviceIndex == _deviceIndex && !_currentDeviceName.isEmpty())
        return QStringLiteral("Gerät: ") + _currentDeviceName + QStringLiteral(" (") + number + QLatin1Char(')');
    return QStringLiteral("Gerät: ") + number;
}
