/*
 * Lists the video inputs and opens one as a QtCameraController. The ids given by listDevices are
 * the ones open expects, since both turn the raw device id into text the same way.
 */
#include "platform/media/QtCamera.h"

#include "platform/media/QtCameraController.h"

#include <algorithm>

QList<QCameraDevice> QtCamera::sortedInputs()
{
    QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    std::sort(devices.begin(), devices.end(),
              [](const QCameraDevice& a, const QCameraDevice& b) { return a.id() < b.id(); });
    return devices;
}

QStringList QtCamera::availableCameras() const
{
    QStringList names;
    for (const QCameraDevice& d : sortedInputs())
        names << d.description();
    return names;
}

// Answers before it returns; a device without a description keeps displayName unset.
void QtCamera::listDevices(std::function<void(CameraListing)> done)
{
    CameraListing listing;
    for (const QCameraDevice& d : sortedInputs()) {
        CameraDevice device;
        device.id = QString::fromUtf8(d.id());
        if (!d.description().isEmpty())
            device.displayName = d.description();
        device.type = QStringLiteral("Video/Source");
        listing.devices << device;
    }
    done(listing);
}

std::shared_ptr<CameraController> QtCamera::open(const QString& deviceId, std::function<void()> onReady,
                                                 std::function<void(QString)> onError)
{
    QCameraDevice device;
    if (deviceId.isEmpty()) {
        // An empty id means the system's default camera, not the first of the sorted list.
        device = QMediaDevices::defaultVideoInput();
    } else {
        for (const QCameraDevice& d : sortedInputs())
            if (QString::fromUtf8(d.id()) == deviceId)
                device = d;
    }
    // Reached with no default camera or an id that matches no device; the error is reported before
    // the null return.
    if (device.isNull()) {
        if (onError)
            onError(deviceId.isEmpty() ? QStringLiteral("no camera found") : QStringLiteral("no camera ") + deviceId);
        return nullptr;
    }
    auto* controller = new QtCameraController(device, std::move(onReady), std::move(onError));
    // The object goes once its last holder let go and its work is done.
    return std::shared_ptr<CameraController>(controller, [](CameraController* c) {
        // release() is not part of CameraController, hence the cast; a plain delete here would cut
        // off pictures and videos still pending.
        static_cast<QtCameraController*>(c)->release();
    });
}
