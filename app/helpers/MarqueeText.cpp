/*
 * Scrolls a line of text by measured time: each timer tick passes the milliseconds since the last
 * one to advance(), which moves the offset and asks for a repaint. Showing and resizing decide
 * anew whether the timer must run.
 */
#include "helpers/MarqueeText.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

MarqueeText::MarqueeText(const QString& text, QWidget* parent) : QWidget(parent), _text(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        const qint64 ms = _clock.restart();
        advance(int(ms));
    });
}

int MarqueeText::_textWidth() const
{
    return QFontMetrics(font()).horizontalAdvance(_text);
}

bool MarqueeText::isScrolling() const
{
    return _textWidth() > width();
}

void MarqueeText::advance(int ms)
{
    if (!isScrolling()) {
        _offset = 0.0;
        return;
    }
    const double period = _textWidth() + kGap;
    // With a text 300 pixels wide the period is 340: offset 339 plus 1.28 for 16 ms wraps to 0.28.
    // The jump is invisible because the second copy has just reached the first one's place.
    _offset = std::fmod(_offset + kPixelsPerSecond * ms / 1000.0, period);
    update();
}

QSize MarqueeText::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(_text), fm.height());
}

QSize MarqueeText::minimumSizeHint() const
{
    return QSize(0, QFontMetrics(font()).height());
}

void MarqueeText::_updateTimer()
{
    if (isVisible() && isScrolling()) {
        if (!_timer.isActive()) {
            // Restarted with the timer, so time spent hidden does not make the text leap.
            _clock.start();
            _timer.start();
        }
    } else {
        _timer.stop();
        _offset = 0.0;
    }
}

void MarqueeText::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _updateTimer();
}

void MarqueeText::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}

void MarqueeText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _updateTimer();
}

void MarqueeText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    // drawText takes the baseline, hence the ascent added to the centred top edge.
    const int y = (height() - fm.height()) / 2 + fm.ascent();
    if (!isScrolling()) {
        painter.drawText(0, y, _text);
        return;
    }
    const double x = -_offset;
    painter.drawText(QPointF(x, y), _text);
    painter.drawText(QPointF(x + _textWidth() + kGap, y), _text);
}
