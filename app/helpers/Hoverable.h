#pragma once

#include "helpers/ClickTracker.h"

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// Wraps a control: while the pointer is over it, it lies on a background of
// black at 31/255 opacity with corners rounded 7.5 (faded over 150 ms); a
// click anywhere on it that the control does not take itself runs the tap action.
class Hoverable : public QWidget {
    Q_OBJECT
public:
    explicit Hoverable(QWidget* child, std::function<void()> onTap, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    bool isHovered() const { return _hovered; }
    // Alpha of the background now (0 .. 31).
    int backgroundAlpha() const { return qRound(_progress * kHoverAlpha); }
    QVariantAnimation* hoverAnimation() { return &_animation; }

    static constexpr int kHoverAlpha = 31;
    static constexpr int kDurationMs = 150;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _setHovered(bool hovered);

    QWidget* _child;
    std::function<void()> _onTap;
    bool _hovered = false;
    ClickTracker _click;
    qreal _progress = 0.0;
    QVariantAnimation _animation;
};
