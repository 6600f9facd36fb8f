/*
 * Animates the loading surfaces of all subscribed widgets from one timer and one clock, so that
 * they show the same phase. The timer only asks visible widgets to repaint; the look comes from
 * paint with the value of phase.
 */
#include "helpers/LoadingShimmer.h"

#include "helpers/Config.h"

#include <QLinearGradient>
#include <QPainter>

LoadingShimmer::LoadingShimmer()
{
    _timer.setInterval(FrameMs);
    connect(&_timer, &QTimer::timeout, this, &LoadingShimmer::_tick);
    _clock.start();
}

LoadingShimmer& LoadingShimmer::instance()
{
    static LoadingShimmer shimmer;
    return shimmer;
}

void LoadingShimmer::subscribe(QWidget* widget)
{
    if (!widget || _widgets.contains(widget))
        return;
    _widgets.insert(widget);
    if (Config::instance().animations_activated && !_timer.isActive())
        _timer.start();
}

void LoadingShimmer::unsubscribe(QWidget* widget)
{
    // _tick uses the stored pointers without a check, so a widget must unsubscribe before it is
    // destroyed.
    _widgets.remove(widget);
    if (_widgets.isEmpty())
        _timer.stop();
}

qreal LoadingShimmer::phase() const
{
    // 0.5 rests the band in the middle of the surface as a still picture.
    if (!Config::instance().animations_activated)
        return 0.5;
    return static_cast<qreal>(_clock.elapsed() % PeriodMs) / PeriodMs;
}

void LoadingShimmer::_tick()
{
    if (!Config::instance().animations_activated) {
        _timer.stop();
        return;
    }
    for (QWidget* widget : std::as_const(_widgets)) {
        if (widget->isVisible() && !widget->visibleRegion().isEmpty())
            widget->update();
    }
}

void LoadingShimmer::paint(QPainter& painter, const QRectF& rect, qreal phase)
{
    painter.fillRect(rect, baseColor());
    // The band is half the surface wide and travels from fully left of it to
    // fully right of it.
    const qreal band = rect.width() * 0.5;
    // For a width of 200 from 0 the band is 100 wide and its centre runs from -100 to 300.
    const qreal centre = rect.left() - band + phase * (rect.width() + 2 * band);
    QLinearGradient gradient(QPointF(centre - band / 2, 0), QPointF(centre + band / 2, 0));
    gradient.setColorAt(0.0, baseColor());
    gradient.setColorAt(0.5, highlightColor());
    gradient.setColorAt(1.0, baseColor());
    painter.fillRect(rect.intersected(QRectF(centre - band / 2, rect.top(), band, rect.height())), gradient);
}
