#pragma once

#include "platform/PluginRegistry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class Camera : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "CameraPlugin";
    // Names of the cameras and video grabbers the system offers.
    virtual QStringList availableCameras() const = 0;
};
