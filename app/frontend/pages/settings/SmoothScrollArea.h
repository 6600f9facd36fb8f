#pragma once

#include <QEasingCurve>
#include <QScrollArea>
#include <QVariantAnimation>

// A vertical scroll view whose mouse wheel scrolls smoothly: each wheel step
// moves the target by the wheel's distance times the speed factor (0.5) and
// the view glides there over 200 ms on a decelerating curve (OutCubic).
// Pushed beyond an end, the content gives way a little and springs back
// (a short bounce), then rests at the end.
class SmoothScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit SmoothScrollArea(QWidget* parent = nullptr);

    static constexpr int kDurationMs = 200;
    static constexpr qreal kSpeedFactor = 0.5;
    static constexpr int kBounceMs = 250;
    static constexpr int kMaxBounce = 40;

    // Where the current glide ends.
    int targetValue() const { return _target; }
    // How far the content is pushed beyond an end now (positive: below the
    // top end, negative: above the bottom end).
    int overscroll() const { return _overscroll; }
    QVariantAnimation* scrollAnimation() { return &_scroll; }
    QVariantAnimation* bounceAnimation() { return &_bounce; }
    // Without animations (animations_activated off), steps jump to their end.
    void setAnimated(bool animated) { _animated = animated; }

    // One wheel step of this many pixels (positive: down).
    void scrollByWheel(int pixels);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _setOverscroll(int value);
    void _placeWidget();

    QVariantAnimation _scroll;
    QVariantAnimation _bounce;
    int _target = 0;
    int _overscroll = 0;
    bool _animated = true;
};
