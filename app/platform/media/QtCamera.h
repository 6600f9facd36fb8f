#pragma once

#include "platform/Camera.h"

#include <QCameraDevice>
#include <QMediaDevices>

class QtCamera : public Camera {
public:
    QStringList availableCameras() const override;
};
