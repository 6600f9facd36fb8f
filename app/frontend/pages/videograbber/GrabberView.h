#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PelvaneLoadingIndicator;

// The live picture of the camera panel: the newest frame stretched to the
// box and shown mirrored left to right, with the caption preview and the
// recording dot drawn over it (not mirrored), or one of the placeholders:
// "Kein Signal gefunden!" without camera, "Grabber wird geladen..." with the
// loading indicator while the camera starts, a shimmering white box once the
// camera was destroyed.
class GrabberView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Live, Loading, NoSignal, Destroyed };
    explicit GrabberView(QWidget* parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return _mode; }
    void setFrame(const QImage& frame);
    const QImage& frame() const { return _frame; }
    // The caption preview (none: not shown) in yellow Varela.
    void setCaption(const std::optional<QString>& text, int pixelSize, int horizontalPercent, int verticalPercent);
    // The red dot at 10, 10 while recording; its opacity animates over 750 ms.
    void setDot(bool shown, qreal opacity);
    qreal shownDotOpacity() const { return _dotShown; }
    // Frames painted since the view was made (the benchmark counts them).
    quint64 paintedFrames() const { return _painted; }
    // Called after a frame was painted, with the frame.
    std::function<void(const QImage&)> onFramePainted;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mode _mode = Mode::Loading;
    QImage _frame;
    bool _framePending = false;
    std::optional<QString> _caption;
    int _captionSize = 23;
    int _h = 0, _v = 0;
    bool _dot = false;
    qreal _dotTarget = 1.0;
    qreal _dotShown = 1.0;
    qint64 _dotSince = 0;
    qreal _dotFrom = 1.0;
    quint64 _painted = 0;
    PelvaneLoadingIndicator* _loading = nullptr;
};
