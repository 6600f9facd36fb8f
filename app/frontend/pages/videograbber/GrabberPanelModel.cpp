/*
 * Keeps the capture panel's state and drives the camera. start opens the default camera and asks
 * for the device list; _listed, _ready and changeCamera update the choice and call _updateView,
 * which opens a device only if it differs from the one last opened. A starting controller waits in
 * _opening and moves to _controller in _ready, where frames, stills and recordings come from.
 * Capture results travel through the shared context instead of this object, so they arrive even
 * after dispose. Shortcuts, sounds and caption size are loaded from the box at construction and
 * written back on change.
 */
#include "frontend/pages/videograbber/GrabberPanelModel.h"

#include "backend/util/LogicalKey.h"
#include "helpers/Assets.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "platform/AudioPlayer.h"
#include "platform/Platform.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QDir>
#include <QFile>

#include <exception>

GrabberPanelModel::GrabberPanelModel(Inputs inputs, QObject* parent)
    : QObject(parent), _inputs(std::move(inputs)), _box(BoxStore::videograbber())
{
    // With nothing usable stored, the image shortcut writes its defaults to the box, while the
    // video shortcut uses its defaults in memory only.
    _imageActivator = _readActivator(QStringLiteral("image_"), true);
    _videoActivator = _readActivator(QStringLiteral("video_"), false);
    _imageShortcutString = shortcutString(_imageActivator);
    _videoShortcutString = shortcutString(_videoActivator);
    if (_box) {
        _imageFeedback = _box->get(QStringLiteral("useImageFeedback"), true).toBool();
        _videoFeedback = _box->get(QStringLiteral("useVideoFeedback"), true).toBool();
        bool ok = false;
        const double stored = _box->get(QStringLiteral("patientInfoSize"), 23.0).toDouble(&ok);
        // A stored value that is not a number falls back to 23. One that lies between the steps is
        // snapped for this session, but the box keeps the old value until the user picks a size.
        _patientInfoSize = ok ? GrabberCaption::snapSize(stored) : 23.0;
        if (ok && _patientInfoSize != stored)
            _log.warning(QStringLiteral("Stored caption size ") + QString::number(stored)
                         + QStringLiteral(" is not one of the slider's steps, using ")
                         + QString::number(_patientInfoSize));
    }
    _blink.setInterval(750);
    connect(&_blink, &QTimer::timeout, this, &GrabberPanelModel::blinkTick);
    // The timer runs until dispose; blinkTick ignores its ticks while nothing is being recorded.
    _blink.start();
}

GrabberPanelModel::~GrabberPanelModel()
{
    dispose();
}

QList<qint64> GrabberPanelModel::defaultImageActivator()
{
    // The defaults have three keys, the same number that shortcutKey collects and _storeActivator
    // saves.
    return {LogicalKey::controlLeft, LogicalKey::altLeft, 0x61};
}

QList<qint64> GrabberPanelModel::defaultVideoActivator()
{
    return {LogicalKey::controlLeft, LogicalKey::altLeft, 0x76};
}

QString GrabberPanelModel::shortcutString(const QList<qint64>& keys)
{
    QStringList labels;
    for (qint64 key : keys)
        labels << LogicalKey::label(key);
    return labels.join(QStringLiteral(" + "));
}

QList<qint64> GrabberPanelModel::_readActivator(const QString& prefix, bool writeDefaults)
{
    // Only the first letter of the prefix decides: "image_" gets the image defaults, a prefix with
    // another first letter the video ones.
    const QList<qint64> defaults = prefix.startsWith(QLatin1Char('i')) ? defaultImageActivator() : defaultVideoActivator();
    if (_box) {
        // A missing entry, a stored null and the text "null" in upper or lower case count as
        // nothing stored. Otherwise the ids are read from entries such as image_1 to image_3. An
        // entry that is no number is dropped, so the result can have fewer than three keys, and
        // the defaults apply only when none is left.
        const QVariant first = _box->get(prefix + QStringLiteral("1"));
        const QString text = first.isNull() ? QStringLiteral("null") : first.toString().toLower();
        if (_box->containsKey(prefix + QStringLiteral("1")) && text != QLatin1String("null")) {
            QList<qint64> keys;
            for (int i = 1; i <= 3; ++i) {
                bool ok = false;
                const qint64 id = _box->get(prefix + QString::number(i)).toLongLong(&ok);
                if (ok)
                    keys << id;
            }
            if (!keys.isEmpty())
                return keys;
        }
    }
    if (writeDefaults)
        _storeActivator(prefix, defaults);
    return defaults;
}

void GrabberPanelModel::_storeActivator(const QString& prefix, const QList<qint64>& keys)
{
    if (!_box)
        return;
    BoxWrites::run(QStringLiteral("the shortcut ") + prefix + QStringLiteral("1..3"), [&] {
        // Entries count from 1 while the list counts from 0, so the first image key lands in
        // image_1.
        for (int i = 0; i < 3 && i < keys.size(); ++i)
            _box->put(prefix + QString::number(i + 1), keys.at(i));
    });
}

QString GrabberPanelModel::captionText() const
{
    return _noCamera ? QString() : GrabberCaption::text(_inputs.patient);
}

std::optional<int> GrabberPanelModel::captionScreenSize() const
{
    return GrabberCaption::realFontSize(_patientInfoSize);
}

QString GrabberPanelModel::camSourceName(int index) const
{
    // A label comes out for any index: index 1 without a display name, or outside the list, gives
    // "2: Gerät 2".
    QString name = QStringLiteral("Gerät ") + QString::number(index + 1);
    if (index >= 0 && index < _devices.size() && _devices.at(index).displayName)
        name = *_devices.at(index).displayName;
    return QString::number(index + 1) + QStringLiteral(": ") + name;
}

QString GrabberPanelModel::viewKey() const
{
    return _chosenId.value_or(QStringLiteral("default"));
}

QString GrabberPanelModel::viewDevice() const
{
    // An empty device means the default camera. Until the first camera is ready this stays empty
    // even if the list has already chosen a device, so an arriving list does not interrupt a
    // camera that is still starting.
    return _cameraReady ? _chosenId.value_or(QString()) : QString();
}

void GrabberPanelModel::start()
{
    if (_disposed)
        return;
    // The default camera starts opening before the list is requested, so the picture need not wait
    // for the listing.
    _updateView();
    Camera* camera = Platform::camera();
    if (!camera) {
        _listed(CameraListing{{}, QStringLiteral("no camera layer")});
        return;
    }
    QPointer<GrabberPanelModel> self(this);
    // The answer may come after this object is deleted or disposed, so both are checked before it
    // is used.
    camera->listDevices([self](CameraListing listing) {
        if (self && !self->_disposed)
            self->_listed(listing);
    });
}

void GrabberPanelModel::_listed(const CameraListing& listing)
{
    if (!listing.error.isEmpty()) {
        _log.severe(QStringLiteral("Error listing cameras: ") + listing.error);
        _devices.clear();
        _noCamera = true;
    } else if (listing.devices.isEmpty()) {
        _devices.clear();
        _noCamera = true;
        _log.warning(QStringLiteral("No cameras found"));
    } else {
        _devices = listing.devices;
        _noCamera = false;
        _chosenIndex = 0;
        _chosenId = _devices.first().id;
        for (int i = 0; i < _devices.size(); ++i) {
            const CameraDevice& d = _devices.at(i);
            _log.info(QStringLiteral("Camera ") + QString::number(i + 1) + QStringLiteral(": ")
                      + d.displayName.value_or(QString()) + QStringLiteral(" (") + d.type + QStringLiteral(") - ID: ")
                      + d.id);
        }
    }
    if (_noCamera) {
        // No camera for the life of the panel.
        _opening.reset();
        if (_controller)
            _controller->destroy();
        _controller.reset();
    }
    // This has no effect without a camera. If the default camera became ready before the list
    // came, viewDevice now names the first device of the list, and that one is opened by its id.
    _updateView();
    emit changed();
}

void GrabberPanelModel::_updateView()
{
    if (_noCamera || _disposed)
        return;
    // The camera starts again only for another device: stopping a camera
    // that is still starting stalls the media back-end.
    const QString key = viewKey();
    const QString device = viewDevice();
    // The device wanted first is the empty one, so a comparison alone could not tell an open
    // default camera from none at all. _viewStarted lets the first call through.
    if (_viewStarted && device == _openDevice)
        return;
    _viewStarted = true;
    _openKey = key;
    _openDevice = device;
    _open(device);
}

void GrabberPanelModel::_open(const QString& device)
{
    Camera* camera = Platform::camera();
    if (!camera)
        return;
    // A recording runs on the controller it started on; the old camera goes.
    if (_controller && !_recording) {
        _controller->stopImageStream();
        _controller->destroy();
        _controller.reset();
    }
    // A start still under way is replaced. The callbacks below compare their controller with
    // _opening, so late reports from the replaced one are ignored.
    if (_opening)
        _opening->destroy();
    _opening.reset();
    _startedOk = false;
    emit changed();
    QPointer<GrabberPanelModel> self(this);
    // The callbacks must know their own controller, but open returns it only after they were
    // handed over, so they find it through this token. It is weak so that the callbacks do not
    // keep the controller alive. If ready is reported inside open, the token is still empty;
    // readyEarly notes it and _ready runs at the end of this method.
    auto token = std::make_shared<std::weak_ptr<CameraController>>();
    auto readyEarly = std::make_shared<bool>(false);
    std::shared_ptr<CameraController> controller = camera->open(
        device,
        [self, token, readyEarly] {
            if (!self || self->_disposed)
                return;
            auto c = token->lock();
            if (!c) {
                *readyEarly = true; // reported before open() returned
                return;
            }
            if (c == self->_opening)
                self->_ready(c);
        },
        [self, device, token](const QString& error) {
            if (!self || self->_disposed)
                return;
            self->_log.warning(QStringLiteral("Camera ") + (device.isEmpty() ? QStringLiteral("default") : device)
                               + QStringLiteral(" failed to start: ") + error);
            // A start that failed is tried again a few times; the view keeps
            // showing that the grabber is loading.
            auto c = token->lock();
            // The count is shared by successive attempts and goes back to zero in _ready once a
            // camera has started.
            if (c && c == self->_opening && self->_startRetries < kStartRetries) {
                ++self->_startRetries;
                // After the 300 ms the retry runs only if the failed controller is still in
                // _opening; a camera change in between has put another one there. Holding the
                // failed controller until then also keeps its address from being reused, which the
                // comparison needs.
                QTimer::singleShot(300, self.data(), [self, c] {
                    if (self && !self->_disposed && c == self->_opening)
                        self->_open(self->_openDevice);
                });
            }
        });
    *token = controller;
    _opening = controller;
    if (controller && *readyEarly)
        _ready(controller);
}

void GrabberPanelModel::_ready(const std::shared_ptr<CameraController>& controller)
{
    _log.info(QStringLiteral("onCameraInitialized callback triggered"));
    if (_controller && _controller != controller && !_recording) {
        _controller->stopImageStream();
        _controller->destroy();
    }
    _controller = controller;
    // With _opening empty, an error this controller reports later no longer matches and sets off
    // no retry.
    _opening.reset();
    _startedOk = true;
    _startRetries = 0;
    QPointer<GrabberPanelModel> self(this);
    _controller->setFrameHandler([self](const QImage& frame) {
        if (self && !self->_disposed)
            emit self->frameArrived(frame);
    });
    _changingCamera = false;
    // From here on viewDevice returns the chosen id. If A was opened as the default and A is
    // chosen, _openDevice becomes A and the _updateView below does nothing. If B is chosen, it
    // opens B, and the next _ready finds B already in _openDevice.
    _cameraReady = true;
    // The system's default camera may be the chosen one already.
    if (_chosenId && _controller->deviceId() == *_chosenId)
        _openDevice = *_chosenId;
    _log.info(QStringLiteral("Camera initialized successfully with deviceId: ") + _chosenId.value_or(QString()));
    emit changed();
    _updateView();
}

void GrabberPanelModel::changeCamera(int index)
{
    // Refusing a change while recording keeps the video on the controller it was started on. The
    // range check also catches the -1 of an unknown name.
    if (index == _chosenIndex || index < 0 || index >= _devices.size() || _recording)
        return;
    _log.info(QStringLiteral("Changing to camera at index ") + QString::number(index));
    // The flag stays set until _ready clears it, and the signal goes out before the camera is
    // touched so the panel can show the wait.
    _changingCamera = true;
    _chosenIndex = index;
    _chosenId = _devices.at(index).id;
    emit changed();
    _updateView();
}

void GrabberPanelModel::setOverlay(bool on)
{
    // The overlay switch and the caption position are kept in memory only, unlike the caption
    // size.
    _overlay = on;
    emit changed();
}

void GrabberPanelModel::setPatientInfoSize(double value)
{
    // Nothing is snapped here, unlike in the constructor, so the caller has to pass one of the
    // slider's steps.
    _patientInfoSize = value;
    if (_box)
        BoxWrites::put(_box, QStringLiteral("patientInfoSize"), value);
    emit changed();
}

void GrabberPanelModel::setHorizontal(double value)
{
    // The fraction is cut before the range is applied: 42.9 gives 42 and 130 gives 100.
    _horizontal = qBound(0, int(value), 100);
    emit changed();
}

void GrabberPanelModel::setVertical(double value)
{
    _vertical = qBound(0, int(value), 100);
    emit changed();
}

void GrabberPanelModel::changeImageFeedback()
{
    // The write comes first and the flag flips only if it succeeded, so the setting in use and the
    // stored one do not drift apart. Without a box the flag flips in memory.
    if (_box && !BoxWrites::put(_box, QStringLiteral("useImageFeedback"), !_imageFeedback))
        return;
    _imageFeedback = !_imageFeedback;
    emit changed();
}

void GrabberPanelModel::changeVideoFeedback()
{
    if (_box && !BoxWrites::put(_box, QStringLiteral("useVideoFeedback"), !_videoFeedback))
        return;
    _videoFeedback = !_videoFeedback;
    emit changed();
}

void GrabberPanelModel::_play(const QString& asset, bool kindOn)
{
    if (!Config::instance().using_sounds || !kindOn)
        return;
    AudioPlayer* player = Platform::audioPlayer();
    if (!player || !player->hasOutput()) {
        // The output is looked for at each sound, but its absence is logged only the first time.
        if (!_soundWarned)
            _log.warning(QStringLiteral("No sound device: feedback sounds are skipped"));
        _soundWarned = true;
        return;
    }
    player->play(Assets::path(asset));
}

void GrabberPanelModel::captureImage()
{
    if (!_controller) {
        _log.warning(QStringLiteral("Camera controller not initialized"));
        return;
    }
    _log.info(QStringLiteral("capturing image"));
    _play(imageSound(), _imageFeedback);
    std::optional<StillEncoder::Caption> caption;
    if (_overlay)
        caption = StillEncoder::Caption{GrabberCaption::text(_inputs.patient), _patientInfoSize, _horizontal, _vertical,
                                        QDir::currentPath()};
    // The callback holds the shared context and a copy of the caption, not this object, so a
    // picture that arrives after the panel closed can still be stored.
    auto context = _inputs.capture;
    _controller->takePicture([context, caption](CameraStill still) {
        GrabberCapture::stillArrived(context, still, caption);
    });
}

void GrabberPanelModel::captureVideo()
{
    if (!_controller) {
        _log.warning(QStringLiteral("Camera controller not initialized"));
        return;
    }
    // The state flips before the recorder has answered, so the button changes at once. If the
    // start fails, the callback below takes it back.
    _recording = !_recording;
    emit changed();
    if (_recording) {
        const GrabberCapture::Recording recording = GrabberCapture::reserveVideo(*_inputs.capture);
        _currentRecording = recording;
        // The recorder gets a path inside this folder, so the folder is created first; mkpath also
        // succeeds when it already exists.
        QDir().mkpath(_inputs.capture->store->folder());
        QPointer<GrabberPanelModel> self(this);
        auto context = _inputs.capture;
        _controller->startRecording(recording.path, [self, context, recording](const QString& error) {
            if (error.isEmpty())
                return;
            // The model may be gone when the error arrives, so a separate logger is built instead
            // of using the member.
            Logger(QStringLiteral("VideoGrabber")).severe(QStringLiteral("Recording did not start: ") + error);
            QFile::remove(recording.path);
            // A late error from an earlier recording must not end the one running now, so the
            // state is reset only when the path is that of the current recording.
            if (self && self->_recording && self->_currentRecording && self->_currentRecording->path == recording.path) {
                self->_recording = false;
                self->_currentRecording.reset();
                emit self->changed();
            }
            if (context->onFailure && !context->store->isClosed())
                context->onFailure(GrabberCapture::videoNotStartedTitle(), GrabberCapture::videoNotStartedText());
        });
        _log.info(QStringLiteral("start recording"));
        _play(videoSound(), _videoFeedback);
    } else {
        _log.info(QStringLiteral("stop recording"));
        _stopRecording();
    }
}

void GrabberPanelModel::_stopRecording()
{
    if (!_controller || !_currentRecording)
        return;
    auto context = _inputs.capture;
    const GrabberCapture::Recording recording = *_currentRecording;
    // Cleared before the stop, so a second call finds nothing to stop and a late start error no
    // longer matches a current recording.
    _currentRecording.reset();
    _controller->stopRecording([context, recording](CameraVideo video) {
        GrabberCapture::videoStopped(context, recording, video);
    });
}

void GrabberPanelModel::imageShortcut()
{
    // While a new image shortcut is being recorded, pressing the old one must not take a picture.
    if (_trackImage)
        return;
    _log.info(QStringLiteral("Capturing image"));
    captureImage();
}

void GrabberPanelModel::videoShortcut()
{
    if (_trackVideo)
        return;
    _log.info(QStringLiteral("Capturing video"));
    captureVideo();
}

void GrabberPanelModel::trackShortcut(ShortcutRow row)
{
    // A second call while recording cancels it and the old shortcut stays. The key buffer serves
    // both rows, so it is emptied whenever recording is switched on or off.
    bool& flag = row == ShortcutRow::Image ? _trackImage : _trackVideo;
    flag = !flag;
    _keyBuffer.clear();
    _keyLabels.clear();
    // changed comes before focusRow because the panel rebuilds its rows on it; the other way round
    // the focus would go to a row about to be removed.
    emit changed();
    if (flag)
        emit focusRow(row);
}

bool GrabberPanelModel::shortcutKey(ShortcutRow row, qint64 logicalKey, const QString& physicalKey)
{
    const bool image = row == ShortcutRow::Image;
    if (!(image ? _trackImage : _trackVideo))
        return false;
    if (_keyBuffer.size() >= 3)
        return true;
    if (image)
        _log.fine(QStringLiteral("adding ") + physicalKey);
    // A held key repeats its event, so a key already in the buffer is used up without counting:
    // Ctrl, Ctrl, Alt, A gives Ctrl, Alt, A.
    if (_keyBuffer.contains(logicalKey))
        return true;
    if (!image)
        _log.fine(QStringLiteral("adding ") + LogicalKey::label(logicalKey));
    _keyBuffer << logicalKey;
    _keyLabels << LogicalKey::label(logicalKey);
    // Until the third key the old shortcut stays in force and the box is untouched. Then the new
    // one is stored, made active and tracking ends, and the changed signal below brings its text
    // and keys to the panel.
    if (_keyBuffer.size() == 3) {
        const QString prefix = image ? QStringLiteral("image_") : QStringLiteral("video_");
        _storeActivator(prefix, _keyBuffer);
        (image ? _imageActivator : _videoActivator) = _keyBuffer;
        (image ? _trackImage : _trackVideo) = false;
        const QString text = _keyLabels.join(QStringLiteral(" + "));
        (image ? _imageShortcutString : _videoShortcutString) = text;
        _log.info(QStringLiteral("Got all 3 keys: ") + text);
    }
    emit changed();
    return true;
}

void GrabberPanelModel::blinkTick()
{
    if (!_recording)
        return;
    // The opacity is assigned and never calculated, so the exact comparison holds: 1.0 turns to
    // 0.1 and back at each tick.
    _dotOpacity = _dotOpacity == 1.0 ? 0.1 : 1.0;
    emit changed();
}

void GrabberPanelModel::dispose()
{
    if (_disposed)
        return;
    _log.info(QStringLiteral("Disposing Grabberpanel"));
    // Set before anything is torn down, so camera callbacks that arrive meanwhile return at once.
    // It also makes the second call, from the destructor, do nothing.
    _disposed = true;
    _blink.stop();
    // This runs from destructors, where an escaping exception would end the program. A recording
    // is stopped before its controller is destroyed, since the stop request goes through that
    // controller.
    try {
        if (_recording && _controller)
            _stopRecording(); // the video still reaches the page
        _recording = false;
        if (_controller) {
            _controller->stopImageStream();
            _controller->destroy();
        }
        if (_opening)
            _opening->destroy();
    } catch (const std::exception& e) {
        _log.warning(QStringLiteral("Error disposing camera: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        _log.warning(QStringLiteral("Error disposing camera: unknown error"));
    }
    // Outside the try block, so both controllers are released even when the shutdown above threw.
    _controller.reset();
    _opening.reset();
}
