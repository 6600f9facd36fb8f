#include "platform/media/QtCamera.h"

QStringList QtCamera::availableCameras() const
{
    QStringList names;
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        names << d.description();
    return names;
}
