/*
 * Forwards each call to a camera layer made on first use. Without the media module callers still
 * get an answer: an empty list, a listing with an error text, or onError and a null controller.
 */
#include "platform/qt/LazyCamera.h"

#include "platform/qt/MediaLibrary.h"

namespace {
const QString kNoModule = QStringLiteral("the media module is not available");
}

Camera* LazyCamera::camera() const
{
    // A failed creation leaves the pointer null, so the next call tries again.
    if (!_camera)
        _camera.reset(MediaLibrary::createCamera());
    return _camera.get();
}

QStringList LazyCamera::availableCameras() const
{
    Camera* c = camera();
    return c ? c->availableCameras() : QStringList();
}

void LazyCamera::listDevices(std::function<void(CameraListing)> done)
{
    if (Camera* c = camera()) {
        c->listDevices(std::move(done));
        return;
    }
    done(CameraListing{{}, kNoModule});
}

std::shared_ptr<CameraController> LazyCamera::open(const QString& deviceId, std::function<void()> onReady,
                                                   std::function<void(QString)> onError)
{
    if (Camera* c = camera())
        return c->open(deviceId, std::move(onReady), std::move(onError));
    if (onError)
        onError(kNoModule);
    return nullptr;
}
