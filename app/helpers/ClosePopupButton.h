#pragma once

#include "helpers/ClickTracker.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The close button in the title band of the client's dialogs: the rounded
// close icon (30) in a box of its size (30 x 30) with corners rounded 10;
// white box and dark icon, red box and white icon while the pointer is over
// it. A click runs onPressed.
class ClosePopupButton : public QWidget {
    Q_OBJECT
public:
    explicit ClosePopupButton(std::function<void()> onPressed, int durationMs = 300,
                              QWidget* parent = nullptr);

    bool isHovered() const { return _isHovered; }
    // 0 = normal look, 1 = hover look; animated over the duration.
    qreal hoverProgress() const { return _hoverProgress; }
    QColor boxColor() const;
    QColor iconColor() const;
    QVariantAnimation* hoverAnimation() { return &_animation; }

    static constexpr int kIconSize = 30;
    static constexpr int kBoxSize = kIconSize;
    static QColor hoverBoxColor() { return QColor(0xFF, 0x52, 0x52); }

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _setHovered(bool hovered);

    std::function<void()> _onPressed;
    bool _isHovered = false;
    ClickTracker _click;
    qreal _hoverProgress = 0.0;
    QVariantAnimation _animation;
};
