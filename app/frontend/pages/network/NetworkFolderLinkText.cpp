/*
 * Draws one line of text and, when it is wider than the widget, slides it sideways with a second
 * copy behind a gap. The position follows from the time since the text was first shown, so a late
 * frame lands where it should instead of slowing the run. Showing the widget starts the frame
 * timer, tick() takes over the new offset and repaints, and the timer stops at the end or on
 * hiding.
 */
#include "frontend/pages/network/NetworkFolderLinkText.h"

#include "frontend/pages/network/NetworkLinkScroll.h"

#include <QElapsedTimer>
#include <QPainter>

namespace {

qint64 steadyMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

NetworkFolderLinkText::NetworkFolderLinkText(const QString& text, QWidget* parent)
    : QWidget(parent), _text(text), _clock(steadyMs)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, &NetworkFolderLinkText::tick);
}

void NetworkFolderLinkText::setTextStyle(const QFont& font, const QColor& color)
{
    setFont(font);
    _color = color;
    updateGeometry();
    update();
}

void NetworkFolderLinkText::setClock(Clock clock)
{
    _clock = std::move(clock);
    // A start time taken from the old clock means nothing to the new one, so the run starts over.
    if (_shownAt >= 0)
        _shownAt = _clock();
}

int NetworkFolderLinkText::textWidth() const
{
    return fontMetrics().horizontalAdvance(_text);
}

int NetworkFolderLinkText::gapWidth() const
{
    return fontMetrics().horizontalAdvance(QString(NetworkLinkScroll::gapBlanks, QLatin1Char(' ')));
}

qint64 NetworkFolderLinkText::_elapsed() const
{
    return _shownAt < 0 ? 0 : _clock() - _shownAt;
}

bool NetworkFolderLinkText::isScrolling() const
{
    return NetworkLinkScroll::scrolls(textWidth(), width()) && !finished();
}

bool NetworkFolderLinkText::finished() const
{
    return NetworkLinkScroll::finished(_elapsed(), textWidth(), width(), gapWidth());
}

void NetworkFolderLinkText::tick()
{
    _offset = NetworkLinkScroll::offset(_elapsed(), textWidth(), width(), gapWidth());
    if (finished())
        _timer.stop();
    update();
}

QSize NetworkFolderLinkText::sizeHint() const
{
    return QSize(textWidth(), fontMetrics().height());
}

QSize NetworkFolderLinkText::minimumSizeHint() const
{
    // Zero width lets a layout make the widget narrower than its text, which is when it scrolls.
    return QSize(0, fontMetrics().height());
}

void NetworkFolderLinkText::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Set once: after hiding and showing again the run continues by the clock.
    if (_shownAt < 0)
        _shownAt = _clock();
    if (!finished())
        _timer.start();
}

void NetworkFolderLinkText::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}

void NetworkFolderLinkText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setPen(_color);
    // Centres the line: height 20, ascent 12 and descent 4 give 14, so the text spans 2 to 18.
    const int baseline = (height() + fontMetrics().ascent() - fontMetrics().descent()) / 2;
    painter.drawText(QPointF(-_offset, baseline), _text);
    if (NetworkLinkScroll::scrolls(textWidth(), width()))
        painter.drawText(QPointF(-_offset + NetworkLinkScroll::period(textWidth(), gapWidth()), baseline), _text);
}
