#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

// Where the content area draws its page: in a box as wide as the window less
// both side bars (2 x 55) and as high as the window less the window bar (50),
// centred in the area, scaled about its centre while a new page grows in from
// 60 % to full size.
class ContentScaleGeometry {
public:
    static constexpr int kSideBarsWidth = 110;
    static constexpr int kWindowBarHeight = 50;
    static constexpr double kStartScale = 0.6;
    static constexpr double kEndScale = 1.0;
    static constexpr int kDurationMs = 200;

    // The page's box for a window of this size (never negative).
    static QSize pageSize(const QSize& windowSize);
    // That box centred in the content area's own rectangle.
    static QRect pageRect(const QRect& area, const QSize& windowSize);
    // The box scaled about its centre.
    static QRectF scaledRect(const QRectF& pageRect, double scale);
    // 200 ms with animations on, else no time.
    static int durationMs(bool animationsActivated) { return animationsActivated ? kDurationMs : 0; }
    // The scale at `elapsedMs` of a run of `durationMs` (linear; full size
    // for a run of no length and at its end).
    static double scaleAt(int elapsedMs, int durationMs);
};
