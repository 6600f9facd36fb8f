#pragma once

#include "platform/PluginRegistry.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// One camera or video grabber the system offers.
struct CameraDevice {
    QString id;
    std::optional<QString> displayName;
    QString type; // e.g. "Video/Source"
};

struct CameraListing {
    QList<CameraDevice> devices;
    QString error; // empty when listed
};

struct CameraStill {
    QImage image; // null when no picture came
    QString error;
};

struct CameraVideo {
    QString path; // empty when no file came
    QString error;
};

// A started camera. Callbacks come on the UI thread; each operation's
// callback comes exactly once, also when the camera fails or is destroyed
// (then with an error), and never after the controller's owner let go of
// the result it waits for.
class CameraController {
public:
    virtual ~CameraController() = default;
    // The live frames (the newest only when the UI is slower than the camera).
    virtual void setFrameHandler(std::function<void(const QImage&)> handler) = 0;
    // A still at the camera's largest resolution. Stills asked for while one
    // is taken wait their turn.
    virtual void takePicture(std::function<void(CameraStill)> done) = 0;
    // Records MPEG-4/H.264 without sound into `outputPath`; done(error), an
    // empty error once recording runs.
    virtual void startRecording(const QString& outputPath, std::function<void(QString)> done) = 0;
    virtual void stopRecording(std::function<void(CameraVideo)> done) = 0;
    virtual bool isRecording() const = 0;
    // The id of the device this camera runs on.
    virtual QString deviceId() const = 0;
    virtual void stopImageStream() = 0;
    // Ends the camera; stills and a recording still running are finished
    // first (within their time limits).
    virtual void destroy() = 0;
};

class Camera : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "CameraPlugin";
    // Names of the cameras and video grabbers the system offers.
    virtual QStringList availableCameras() const = 0;
    // Every device, whatever its type; done comes on the UI thread.
    virtual void listDevices(std::function<void(CameraListing)> done) = 0;
    // Starts the device (an empty id: the system's default camera). onReady
    // once it delivers, onError when it cannot start; the controller lives
    // as long as someone holds it.
    virtual std::shared_ptr<CameraController> open(const QString& deviceId, std::function<void()> onReady,
                                                   std::function<void(QString)> onError) = 0;
};
