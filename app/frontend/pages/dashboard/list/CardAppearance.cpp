/*
 * Works out from plain rectangles and times when cards appear, and leaves timers and drawing to
 * the caller.
 */
#include "frontend/pages/dashboard/list/CardAppearance.h"

#include <algorithm>

double CardAppearance::visibleShare(const QRectF& card, const QRectF& viewport)
{
    const double area = card.width() * card.height();
    if (area <= 0.0)
        return 0.0;
    const QRectF inside = card.intersected(viewport);
    return std::clamp(inside.width() * inside.height() / area, 0.0, 1.0);
}

int CardAppearance::delayFor(qint64 nowMs)
{
    if (!_animated)
        return 0;
    // Three cards seen at 0, 0 and 10 ms start at 0, 50 and 100, so their delays are 0, 50 and 90.
    const qint64 start = _any ? std::max(nowMs, _lastStartMs + kSpacingMs) : nowMs;
    _any = true;
    _lastStartMs = start;
    return int(start - nowMs);
}
