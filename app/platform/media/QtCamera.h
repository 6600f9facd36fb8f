#pragma once

#include "platform/Camera.h"

#include <QCameraDevice>
#include <QMediaDevices>

// Cameras through Qt Multimedia (its GStreamer back-end on this system).
// Devices are listed sorted by id: the back-end gives them in hash order.
class QtCamera : public Camera {
public:
    QStringList availableCameras() const override;
    void listDevices(std::function<void(CameraListing)> done) override;
    std::shared_ptr<CameraController> open(const QString& deviceId, std::function<void()> onReady,
                                           std::function<void(QString)> onError) override;

    static QList<QCameraDevice> sortedInputs();
};
