#pragma once

#include "platform/Camera.h"

#include <memory>

// The camera layer: the real one lives in the media module and is made on
// first use.
class LazyCamera : public Camera {
public:
    QStringList availableCameras() const override;

private:
    Camera* camera() const;
    mutable std::unique_ptr<Camera> _camera;
};
