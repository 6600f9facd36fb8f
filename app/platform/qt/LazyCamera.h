#pragma once

#include "platform/Camera.h"

#include <memory>

// The camera layer: the real one lives in the media module and is made on
// first use.
class LazyCamera : public Camera {
public:
    QStringList availableCameras() const override;
    void listDevices(std::function<void(CameraListing)> done) override;
    std::shared_ptr<CameraController> open(const QString& deviceId, std::function<void()> onReady,
                                           std::function<void(QString)> onError) override;

private:
    Camera* camera() const;
    mutable std::unique_ptr<Camera> _camera;
};
