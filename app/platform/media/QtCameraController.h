#pragma once

#include "platform/Camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaRecorder>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <deque>

// One started camera: live frames through a QVideoSink, stills through
// QImageCapture (one at a time, so further ones queue), videos through
// QMediaRecorder as MPEG-4/H.264 without sound. Every capture and stop has a
// time limit, so a back-end that never answers cannot leave a caller waiting.
class QtCameraController : public QObject, public CameraController {
    Q_OBJECT
public:
    static constexpr int captureLimitMs = 10000;
    static constexpr int recorderLimitMs = 10000;
    static constexpr int startLimitMs = 8000;
    static constexpr int settleMs = 300;

    QtCameraController(const QCameraDevice& device, std::function<void()> onReady,
                       std::function<void(QString)> onError);
    ~QtCameraController() override;

    void setFrameHandler(std::function<void(const QImage&)> handler) override;
    void takePicture(std::function<void(CameraStill)> done) override;
    void startRecording(const QString& outputPath, std::function<void(QString)> done) override;
    void stopRecording(std::function<void(CameraVideo)> done) override;
    bool isRecording() const override;
    QString deviceId() const override { return _deviceId; }
    void stopImageStream() override;
    void destroy() override;
    // The last holder let go: the object deletes itself once its work is done.
    void release();

private:
    void onFrame(const QVideoFrame& frame);
    void deliverFrame();
    void nextStill();
    void finishStill(CameraStill result);
    void finishStart(const QString& error);
    void finishStop(CameraVideo result);
    void maybeEnd();

    QCamera* _camera = nullptr;
    QMediaCaptureSession* _session = nullptr;
    QVideoSink* _sink = nullptr;
    QImageCapture* _capture = nullptr;
    QMediaRecorder* _recorder = nullptr;
    std::function<void()> _onReady;
    std::function<void(QString)> _onError;
    bool _ready = false;
    QString _deviceId;
    QTimer _startTimer;

    std::function<void(const QImage&)> _frameHandler;
    QMutex _frameLock;
    QVideoFrame _latest;
    bool _framePosted = false;

    std::deque<std::function<void(CameraStill)>> _stills;
    int _stillId = -1;
    QTimer _stillTimer;

    std::function<void(QString)> _startDone;
    std::function<void(CameraVideo)> _stopDone;
    QTimer _recorderTimer;
    QString _outputPath;
    bool _recording = false;
    bool _ending = false;
    bool _released = false;
    bool _endScheduled = false;
    bool _ended = false;
};
