/*
 * Computes the page's box from the window size, centres it in the content area and scales it for
 * the grow-in run, without keeping any state.
 */
#include "frontend/layout/ContentScaleGeometry.h"

#include <algorithm>

// A 1200 x 800 window gives a 1090 x 750 page.
QSize ContentScaleGeometry::pageSize(const QSize& windowSize)
{
    return QSize(std::max(0, windowSize.width() - kSideBarsWidth),
                 std::max(0, windowSize.height() - kWindowBarHeight));
}

QRect ContentScaleGeometry::pageRect(const QRect& area, const QSize& windowSize)
{
    const QSize size = pageSize(windowSize);
    const int x = area.left() + (area.width() - size.width()) / 2;
    const int y = area.top() + (area.height() - size.height()) / 2;
    return QRect(QPoint(x, y), size);
}

QRectF ContentScaleGeometry::scaledRect(const QRectF& pageRect, double scale)
{
    const QPointF c = pageRect.center();
    const double w = pageRect.width() * scale;
    const double h = pageRect.height() * scale;
    return QRectF(c.x() - w / 2.0, c.y() - h / 2.0, w, h);
}

double ContentScaleGeometry::scaleAt(int elapsedMs, int durationMs)
{
    if (durationMs <= 0 || elapsedMs >= durationMs)
        return kEndScale;
    // Negative elapsed time counts as 0. At 50 of 200 ms, t is 0.25 and the scale 0.7.
    const double t = std::max(0, elapsedMs) / double(durationMs);
    return kStartScale + (kEndScale - kStartScale) * t;
}
