#include "platform/qt/LazyCamera.h"

#include "platform/qt/MediaLibrary.h"

Camera* LazyCamera::camera() const
{
    if (!_camera)
        _camera.reset(MediaLibrary::createCamera());
    return _camera.get();
}

QStringList LazyCamera::availableCameras() const
{
    Camera* c = camera();
    return c ? c->availableCameras() : QStringList();
}
