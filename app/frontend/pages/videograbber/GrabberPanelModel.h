#pragma once

#include "backend/Patient.h"
#include "backend/util/Logger.h"
#include "backend/util/VoidCallbackShortcut.h"
#include "frontend/pages/videograbber/GrabberCapture.h"
#include "platform/Camera.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class Box;

// The rules of the camera panel, without widgets: camera states and device
// choice, captures, the recording flag and its blinking dot, sounds, the two
// three-key shortcuts and their recording, and the settings in the box
// "videograbber". The panel widget shows this state and forwards its input.
class GrabberPanelModel : public QObject {
    Q_OBJECT
public:
    enum class ShortcutRow { Image, Video };

    struct Inputs {
        Patient patient;
        std::shared_ptr<GrabberCaptureContext> capture;
        // The number of captures on the page (the panel only tests for none).
        std::function<int()> itemCount;
    };

    explicit GrabberPanelModel(Inputs inputs, QObject* parent = nullptr);
    ~GrabberPanelModel() override;

    // Lists the cameras (the panel calls it after its first frame) and
    // starts the live view.
    void start();
    // Closing the panel: a recording is stopped (its video still reaches the
    // page), the camera goes, the blink tick ends.
    void dispose();

    // --- state
    bool overlay() const { return _overlay; }
    bool recording() const { return _recording; }
    bool noCamera() const { return _noCamera; }
    qreal dotOpacity() const { return _dotOpacity; }
    int horizontal() const { return _horizontal; }
    int vertical() const { return _vertical; }
    double patientInfoSize() const { return _patientInfoSize; }
    bool imageFeedback() const { return _imageFeedback; }
    bool videoFeedback() const { return _videoFeedback; }
    const QList<qint64>& imageActivator() const { return _imageActivator; }
    const QList<qint64>& videoActivator() const { return _videoActivator; }
    QString imageShortcutString() const { return _imageShortcutString; }
    QString videoShortcutString() const { return _videoShortcutString; }
    bool trackingImage() const { return _trackImage; }
    bool trackingVideo() const { return _trackVideo; }
    const QList<qint64>& keyBuffer() const { return _keyBuffer; }
    const QList<CameraDevice>& devices() const { return _devices; }
    int numberOfDevices() const { return _devices.size(); }
    int chosenIndex() const { return _chosenIndex; }
    std::optional<QString> chosenId() const { return _chosenId; }
    bool changingCamera() const { return _changingCamera; }
    bool cameraReady() const { return _cameraReady; }
    bool hasController() const { return bool(_controller); }
    bool starting() const { return !_noCamera && !_startedOk; }
    bool disposed() const { return _disposed; }
    bool hasItems() const { return _inputs.itemCount && _inputs.itemCount() > 0; }
    const Patient& patient() const { return _inputs.patient; }

    // The caption (empty without camera) and its on-screen size.
    QString captionText() const;
    std::optional<int> captionScreenSize() const;
    // "1: Name" / "2: Gerät 2".
    QString camSourceName(int index) const;
    // The view's key: the chosen id, or "default" while none is known; and
    // the device the view asks for (empty: the system's default camera).
    QString viewKey() const;
    QString viewDevice() const;

    // --- input
    void setOverlay(bool on);
    void setPatientInfoSize(double value);
    void setHorizontal(double value);
    void setVertical(double value);
    void changeImageFeedback();
    void changeVideoFeedback();
    void changeCamera(int index);
    void captureImage();
    void captureVideo();
    // The shortcut bindings (unless that shortcut is being recorded).
    void imageShortcut();
    void videoShortcut();
    // A tap on a shortcut row's text.
    void trackShortcut(ShortcutRow row);
    // A key event that reached a shortcut row; true when it was taken.
    bool shortcutKey(ShortcutRow row, qint64 logicalKey, const QString& physicalKey);
    // One blink tick (750 ms apart).
    void blinkTick();

    QTimer* blinkTimer() { return &_blink; }

    // Reads a stored activator; the defaults (written for the photo set).
    static QList<qint64> defaultImageActivator();
    static QList<qint64> defaultVideoActivator();
    static QString shortcutString(const QList<qint64>& keys);
    static QString loadingText() { return QStringLiteral("Grabber wird geladen..."); }
    static QString noSignalText() { return QStringLiteral("Kein Signal gefunden!"); }
    static QString recordShortcutText() { return QStringLiteral("3 Tasten für Shortcut betätigen..."); }
    static QString imageSound() { return QStringLiteral("sound/imagesound.mp3"); }
    static QString videoSound() { return QStringLiteral("sound/videosound.mp3"); }

signals:
    void changed();
    void frameArrived(const QImage& frame);
    // A shortcut row wants the keyboard focus.
    void focusRow(ShortcutRow row);

private:
    QList<qint64> _readActivator(const QString& prefix, bool writeDefaults);
    void _storeActivator(const QString& prefix, const QList<qint64>& keys);
    void _listed(const CameraListing& listing);
    void _updateView();
    void _open(const QString& device);
    void _ready(const std::shared_ptr<CameraController>& controller);
    void _play(const QString& asset, bool kindOn);
    void _stopRecording();

    Inputs _inputs;
    Box* _box = nullptr;
    Logger _log{QStringLiteral("VideoGrabber")};

    bool _overlay = true;
    bool _recording = false;
    bool _noCamera = false;
    qreal _dotOpacity = 1.0;
    int _horizontal = 0;
    int _vertical = 0;
    double _patientInfoSize = 23.0;
    bool _imageFeedback = true;
    bool _videoFeedback = true;
    QList<qint64> _imageActivator;
    QList<qint64> _videoActivator;
    QString _imageShortcutString;
    QString _videoShortcutString;
    bool _trackImage = false;
    bool _trackVideo = false;
    QList<qint64> _keyBuffer;
    QList<QString> _keyLabels;
    QList<CameraDevice> _devices;
    int _chosenIndex = 0;
    std::optional<QString> _chosenId;
    bool _changingCamera = false;
    bool _cameraReady = false;
    bool _startedOk = false;
    bool _disposed = false;
    bool _soundWarned = false;
    int _startRetries = 0;
    static constexpr int kStartRetries = 3;

    std::shared_ptr<CameraController> _controller; // ready
    std::shared_ptr<CameraController> _opening;    // started, not yet ready
    QString _openKey, _openDevice;
    bool _viewStarted = false;
    std::optional<GrabberCapture::Recording> _currentRecording;
    QTimer _blink;
};
