/*
 * Runs one camera: live frames, stills and videos each go through their own part of one capture
 * session. Back-end signals and time limits end in finishStill, finishStart or finishStop, which
 * take the waiting callback and call it, so whichever comes first gives the answer. Frames pass
 * from onFrame, on the back-end's thread, through the single slot _latest to deliverFrame on the
 * object's own thread. destroy() marks the end and stops a running recording; maybeEnd, called
 * again as jobs finish, takes the session apart once nothing is pending, and release() adds the
 * deletion.
 */
#include "platform/media/QtCameraController.h"

#include <QCameraFormat>
#include <QFileInfo>
#include <QMediaFormat>
#include <QUrl>

QtCameraController::QtCameraController(const QCameraDevice& device, std::function<void()> onReady,
                                       std::function<void(QString)> onError)
    : _onReady(std::move(onReady)), _onError(std::move(onError)), _deviceId(QString::fromUtf8(device.id()))
{
    _camera = new QCamera(device, this);
    // The largest picture the device offers, at its highest rate.
    QCameraFormat best;
    // Areas are 64-bit so that large sizes cannot overflow an int. 1920 x 1080 at 30 beats 1280 x
    // 720 at 60 (2073600 against 921600 pixels); the rate decides only between equal areas.
    for (const QCameraFormat& f : device.videoFormats()) {
        const qint64 area = qint64(f.resolution().width()) * f.resolution().height();
        const qint64 bestArea = qint64(best.resolution().width()) * best.resolution().height();
        if (best.isNull() || area > bestArea || (area == bestArea && f.maxFrameRate() > best.maxFrameRate()))
            best = f;
    }
    if (!best.isNull())
        _camera->setCameraFormat(best);

    _session = new QMediaCaptureSession(this);
    _sink = new QVideoSink(this);
    _capture = new QImageCapture(this);
    _recorder = new QMediaRecorder(this);
    _session->setCamera(_camera);
    _session->setVideoSink(_sink);
    _session->setImageCapture(_capture);
    _session->setRecorder(_recorder);
    // No audio input in the session: the videos carry no sound.

    QSize largest;
    // An unset QSize is -1 by -1, a product of 1, so the first size above one pixel replaces it.
    // With no sizes listed it stays invalid and the video format's size is used, if there is one.
    for (const QSize& s : device.photoResolutions())
        if (qint64(s.width()) * s.height() > qint64(largest.width()) * largest.height())
            largest = s;
    if (largest.isValid())
        _capture->setResolution(largest);
    else if (!best.isNull())
        _capture->setResolution(best.resolution());

    QMediaFormat format;
    format.setFileFormat(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::Unspecified);
    _recorder->setMediaFormat(format);
    _recorder->setQuality(QMediaRecorder::HighQuality);

    // Frames arrive on the back-end's thread: keep the newest, post one delivery.
    connect(_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) { onFrame(f); },
            Qt::DirectConnection);

    // Ready once the first picture arrived: an active camera whose pictures
    // never reach the sink is no camera to the user.
    _startTimer.setSingleShot(true);
    connect(&_startTimer, &QTimer::timeout, this, [this] {
        if (!_ready && _onError)
            _onError(QStringLiteral("the camera gave no picture in time"));
    });
    // Before the first picture an error also stops the start timer, so the time limit does not
    // report on top of it; afterwards camera errors no longer reach _onError.
    connect(_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        if (!_ready && _onError) {
            _startTimer.stop();
            _onError(text.isEmpty() ? QStringLiteral("the camera failed") : text);
        }
    });
    _startTimer.start(startLimitMs);

    _stillTimer.setSingleShot(true);
    connect(&_stillTimer, &QTimer::timeout, this,
            [this] { finishStill({{}, QStringLiteral("the camera gave no picture in time")}); });
    connect(_capture, &QImageCapture::imageCaptured, this, [this](int id, const QImage& image) {
        // A late answer for a still that already timed out carries an old id and is dropped.
        if (id == _stillId)
            finishStill({image, image.isNull() ? QStringLiteral("the camera gave an empty picture") : QString()});
    });
    connect(_capture, &QImageCapture::errorOccurred, this,
            [this](int id, QImageCapture::Error, const QString& text) {
                // An error with id -1 belongs to a capture that got no id, so it is charged to the
                // still at the front.
                if (id == _stillId || id == -1)
                    finishStill({{}, text.isEmpty() ? QStringLiteral("the picture failed") : text});
            });

    _recorderTimer.setSingleShot(true);
    // One timer serves both starting and stopping: each is refused while the other is pending, so
    // at most one callback is set and it tells which limit ran out.
    connect(&_recorderTimer, &QTimer::timeout, this, [this] {
        if (_startDone)
            finishStart(QStringLiteral("the recording did not start in time"));
        else if (_stopDone)
            finishStop({{}, QStringLiteral("the recording did not stop in time")});
    });
    connect(_recorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
        if (state == QMediaRecorder::RecordingState && _startDone)
            finishStart({});
        else if (state == QMediaRecorder::StoppedState) {
            _recording = false;
            if (_startDone)
                finishStart(QStringLiteral("the recording stopped at once"));
            else if (_stopDone) {
                // The recorder may write to another place than the one asked for, so its own
                // location goes first and _outputPath is the fallback.
                const QUrl actual = _recorder->actualLocation();
                const QString path = actual.isLocalFile() ? actual.toLocalFile() : _outputPath;
                finishStop({QFileInfo::exists(path) ? path : QString(),
                            QFileInfo::exists(path) ? QString() : QStringLiteral("the recorder wrote no file")});
            }
        }
    });
    connect(_recorder, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error, const QString& text) {
        const QString why = text.isEmpty() ? QStringLiteral("the recorder failed") : text;
        if (_startDone)
            finishStart(why);
        else if (_stopDone)
            finishStop({{}, why});
    });

    // Started last, so that the handlers above are connected before the camera can signal.
    _camera->start();
}

QtCameraController::~QtCameraController() = default;

// If three frames arrive before the event loop runs, the first posts a delivery, the next two only
// replace _latest, and deliverFrame sees the third.
void QtCameraController::onFrame(const QVideoFrame& frame)
{
    QMutexLocker lock(&_frameLock);
    _latest = frame;
    if (_framePosted)
        return;
    _framePosted = true;
    QMetaObject::invokeMethod(this, [this] { deliverFrame(); }, Qt::QueuedConnection);
}

void QtCameraController::deliverFrame()
{
    QVideoFrame frame;
    {
        // The slot is emptied and the flag cleared under the lock, but the handler runs outside
        // it: the back-end's thread is not held up meanwhile, and a frame arriving then posts a
        // new delivery.
        QMutexLocker lock(&_frameLock);
        frame = _latest;
        _latest = QVideoFrame();
        _framePosted = false;
    }
    if (!frame.isValid())
        return;
    if (!_ready && !_ending) {
        _ready = true;
        _startTimer.stop();
        if (_onReady)
            _onReady();
    }
    if (_frameHandler)
        _frameHandler(frame.toImage());
}

// deliverFrame reads the handler without _frameLock, so set it on the object's own thread.
void QtCameraController::setFrameHandler(std::function<void(const QImage&)> handler)
{
    _frameHandler = std::move(handler);
}

void QtCameraController::takePicture(std::function<void(CameraStill)> done)
{
    if (_ending) {
        done({{}, QStringLiteral("the camera is closing")});
        return;
    }
    _stills.push_back(std::move(done));
    // A single entry means no other still was waiting; further ones are started by finishStill in
    // turn.
    if (_stills.size() == 1)
        nextStill();
}

void QtCameraController::nextStill()
{
    if (_stills.empty())
        return;
    _stillTimer.start(captureLimitMs);
    _stillId = _capture->capture();
    // capture() may report its error before it returns. With stills A and B queued, finishStill
    // has then removed A and stopped the timer; without the timer check B would be failed with A's
    // error.
    if (_stillId == -1 && !_stills.empty() && _stillTimer.isActive())
        finishStill({{}, _capture->errorString().isEmpty() ? QStringLiteral("the camera cannot take a picture now")
                                                           : _capture->errorString()});
}

void QtCameraController::finishStill(CameraStill result)
{
    if (_stills.empty())
        return;
    _stillTimer.stop();
    _stillId = -1;
    auto done = std::move(_stills.front());
    _stills.pop_front();
    done(std::move(result));
    // The next still starts from the event loop, not from inside the back-end's signal; when none
    // is left, a close that was waiting can go on.
    if (!_stills.empty())
        QMetaObject::invokeMethod(this, [this] { nextStill(); }, Qt::QueuedConnection);
    else
        maybeEnd();
}

void QtCameraController::startRecording(const QString& outputPath, std::function<void(QString)> done)
{
    if (_ending || _recording || _startDone || _stopDone) {
        done(QStringLiteral("the camera cannot record now"));
        return;
    }
    _outputPath = outputPath;
    _startDone = std::move(done);
    // Set before the recorder confirms, so isRecording() is already true while the start is
    // pending; finishStart takes it back on an error.
    _recording = true;
    _recorder->setOutputLocation(QUrl::fromLocalFile(outputPath));
    // The callback and the timer are in place before record(), which may signal a state or an
    // error before it returns.
    _recorderTimer.start(recorderLimitMs);
    _recorder->record();
}

void QtCameraController::finishStart(const QString& error)
{
    _recorderTimer.stop();
    // The member is cleared before anything else runs: a stop signal caused below then finds no
    // start to answer, and the callback itself may already call stopRecording. An empty error
    // means success.
    auto done = std::move(_startDone);
    _startDone = nullptr;
    if (!error.isEmpty()) {
        _recording = false;
        if (_recorder->recorderState() != QMediaRecorder::StoppedState)
            _recorder->stop();
    }
    if (done)
        done(error);
    maybeEnd();
}

void QtCameraController::stopRecording(std::function<void(CameraVideo)> done)
{
    // A stop is also refused while the start is still unanswered, so wait for startRecording's
    // callback first.
    if (!_recording || _startDone || _stopDone) {
        done({{}, QStringLiteral("no recording runs")});
        return;
    }
    _stopDone = std::move(done);
    _recorderTimer.start(recorderLimitMs);
    _recorder->stop();
}

void QtCameraController::finishStop(CameraVideo result)
{
    _recorderTimer.stop();
    _recording = false;
    auto done = std::move(_stopDone);
    _stopDone = nullptr;
    if (done)
        done(std::move(result));
    maybeEnd();
}

bool QtCameraController::isRecording() const
{
    return _recording;
}

void QtCameraController::stopImageStream()
{
    _frameHandler = nullptr;
}

// From here new pictures and recordings are refused, but stills already queued are still taken and
// answered.
void QtCameraController::destroy()
{
    _ending = true;
    _frameHandler = nullptr;
    // A recording still running is ended and its file kept for the caller
    // that stops it; nobody is left to, so it is stopped here.
    if (_recording && !_startDone && !_stopDone)
        stopRecording([](CameraVideo) {});
    maybeEnd();
}

// Called by the deleter of the shared pointer made in QtCamera::open. After a finished teardown
// only the deletion is left; otherwise the teardown does it at its end.
void QtCameraController::release()
{
    _released = true;
    if (_ended) {
        deleteLater();
        return;
    }
    destroy();
}

// Each finished job calls this again, and it returns until the last one is done; _endScheduled
// keeps the teardown from being set up twice.
void QtCameraController::maybeEnd()
{
    if (!_ending || !_stills.empty() || _startDone || _stopDone || _recording || _endScheduled)
        return;
    // The pipeline settles first (a recorder that just stopped reconfigures
    // it): tearing it down in the middle stalls the back-end's threads.
    _endScheduled = true;
    QTimer::singleShot(settleMs, this, [this] {
        // onFrame is called directly on the back-end's thread, so frames are cut off before the
        // session is taken apart.
        disconnect(_sink, nullptr, this, nullptr);
        _frameHandler = nullptr;
        if (_camera && _camera->isActive())
            _camera->stop();
        // Parts leave the session one by one, the camera last.
        _session->setRecorder(nullptr);
        _session->setImageCapture(nullptr);
        _session->setVideoSink(nullptr);
        _session->setCamera(nullptr);
        // After destroy() alone the object stays, as its holder still has a pointer to it;
        // release() then deletes it.
        _ended = true;
        if (_released)
            QTimer::singleShot(0, this, [this] { deleteLater(); });
    });
}
