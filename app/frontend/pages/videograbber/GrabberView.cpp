/*
 * Draws the picture box of the camera panel from state the setters leave behind: each setter
 * stores its values and asks for a repaint, and paintEvent puts them on screen. The mode picks
 * what fills the box, and an arriving frame switches it to live. The shimmer and the dot's fade
 * have no animation object; paintEvent works out their state from the wall clock and queues the
 * next repaint itself.
 */
#include "frontend/pages/videograbber/GrabberView.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneLoadingIndicator.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>

GrabberView::GrabberView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Has to exist before setMode runs below, since setMode shows or hides it.
    _loading = new PelvaneLoadingIndicator(this);
    _loading->hide();
    setMode(Mode::Loading);
}

void GrabberView::setMode(Mode mode)
{
    _mode = mode;
    _loading->setVisible(mode == Mode::Loading);
    // Outside live mode no picture is kept, so frame() is null until setFrame brings a new one.
    if (mode != Mode::Live)
        _frame = QImage();
    update();
}

void GrabberView::setFrame(const QImage& frame)
{
    if (_mode != Mode::Live)
        setMode(Mode::Live);
    _frame = frame;
    _framePending = true;
    update();
}

void GrabberView::setCaption(const std::optional<QString>& text, int pixelSize, int horizontalPercent,
                             int verticalPercent)
{
    _caption = text;
    _captionSize = pixelSize;
    _h = horizontalPercent;
    _v = verticalPercent;
    update();
}

void GrabberView::setDot(bool shown, qreal opacity)
{
    // A new target starts the fade from the opacity on screen now, so a change in mid-fade does
    // not jump.
    if (shown && opacity != _dotTarget) {
        _dotFrom = _dotShown;
        _dotSince = QDateTime::currentMSecsSinceEpoch();
    }
    // A dot that was hidden appears at its target at once, without a fade. This reads the old
    // _dot, so it must stay above the assignment.
    if (shown && !_dot)
        _dotShown = _dotFrom = opacity;
    _dot = shown;
    _dotTarget = opacity;
    update();
}

void GrabberView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect box = rect();
    p.fillRect(box, QColor(0x21, 0x21, 0x21));
    if (_mode == Mode::Live && !_frame.isNull()) {
        // Mirrored, stretched to the whole box.
        p.save();
        // Maps x to width - x: in a box 640 wide, the frame's left edge lands at 640 and its right
        // edge at 0.
        p.translate(box.width(), 0);
        p.scale(-1, 1);
        p.drawImage(QRect(0, 0, box.width(), box.height()), _frame);
        p.restore();
    } else if (_mode == Mode::NoSignal) {
        const QPixmap icon = Fonts::iconPixmap(QStringLiteral("warning"), 40, QColor(0xF4, 0x43, 0x36));
        p.drawPixmap(box.center().x() - 20, box.center().y() - 45, icon);
        p.setPen(Qt::white);
        p.setFont(Config::h5().font);
        p.drawText(QRect(0, box.center().y() + 5, box.width(), 30), Qt::AlignCenter,
                   QStringLiteral("Kein Signal gefunden!"));
    } else if (_mode == Mode::Loading) {
        p.setPen(Qt::white);
        p.setFont(Config::h6().font);
        p.drawText(QRect(0, box.center().y() - 70, box.width(), 30), Qt::AlignCenter,
                   QStringLiteral("Grabber wird geladen..."));
        _loading->move(box.center().x() - _loading->width() / 2, box.center().y() - _loading->height() / 2 + 10);
    } else if (_mode == Mode::Destroyed) {
        const qreal phase = (QDateTime::currentMSecsSinceEpoch() % 1500) / 1500.0;
        // The grey middle sits at phase * width and crosses the box once in 1500 ms; at 750 ms it
        // is in the centre.
        QLinearGradient shimmer(box.width() * (phase - 0.5), 0, box.width() * (phase + 0.5), 0);
        shimmer.setColorAt(0, QColor(255, 255, 255));
        shimmer.setColorAt(0.5, QColor(235, 235, 235));
        shimmer.setColorAt(1, QColor(255, 255, 255));
        p.fillRect(box, shimmer);
        QTimer::singleShot(50, this, qOverload<>(&QWidget::update));
    }
    if (_caption && _mode == Mode::Live) {
        QFont font(Fonts::varelaFamily());
        font.setPixelSize(_captionSize);
        p.setFont(font);
        p.setPen(QColor(255, 255, 0));
        const QFontMetrics m(font);
        // drawText takes the baseline, so the ascent is added to put the top of the text at the
        // given percentage.
        p.drawText(QPoint(int(box.width() * _h * 0.01), int(box.height() * _v * 0.01) + m.ascent()), *_caption);
    }
    if (_dot) {
        const qint64 since = QDateTime::currentMSecsSinceEpoch() - _dotSince;
        // From 1.0 to 0.2, 375 ms give t = 0.5 and an opacity of 0.6. The bound holds the target
        // after 750 ms.
        const qreal t = qBound<qreal>(0.0, since / 750.0, 1.0);
        _dotShown = _dotFrom + (_dotTarget - _dotFrom) * t;
        p.setOpacity(_dotShown);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF4, 0x43, 0x36));
        p.drawEllipse(QRectF(10, 10, 25, 25));
        p.setOpacity(1.0);
        if (t < 1.0)
            QTimer::singleShot(16, this, qOverload<>(&QWidget::update));
    }
    if (_framePending) {
        // Cleared so that repaints for the dot or caption do not count again; frames replaced
        // before a paint are not counted.
        _framePending = false;
        ++_painted;
        if (onFramePainted)
            onFramePainted(_frame);
    }
}
