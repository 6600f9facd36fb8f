#pragma once

#include "helpers/ClickTracker.h"

#include "helpers/Config.h"

#include <QColor>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

// The pulsing action button of the import panels: a dark blue box with a
// label and the send icon that swells and darkens in a 700 ms rhythm while
// shown. A click runs onPressed.
class AnimatedButton : public QWidget {
    Q_OBJECT
public:
    AnimatedButton(std::function<void()> onPressed, qreal width, qreal height, const QString& text,
                   qreal iconSize, std::optional<TextStyle> textStyle = std::nullopt,
                   qreal pulseStrength = 1.0, QWidget* parent = nullptr);

    QString text() const { return _text; }
    qreal buttonWidth() const { return _width; }
    qreal buttonHeight() const { return _height; }
    qreal pulseStrength() const { return _pulseStrength; }
    TextStyle textStyle() const;
    // The label's font: the text style's, set smaller (see fittedFont) while
    // the label would not fit beside the icon.
    QFont labelFont() const;
    // The width the label has in the box.
    qreal labelRoom() const { return _width - 15 - 15 - _iconSize - 15; }

    // The controller's value v (0 .. 1 .. 0, 700 ms each way).
    qreal value() const { return _value; }
    void setValue(qreal v);
    bool isPulsing() const;
    QVariantAnimation* controller() { return &_controller; }

    // The scale the button is drawn with. Every change of the target scale
    // (scaleFor of the value) is animated linearly over 350 ms from the scale
    // shown at that moment, so the drawn scale follows the pulse smoothly.
    qreal shownScale() const { return _shownScale; }
    QVariantAnimation* scaleAnimation() { return &_scaleAnimation; }

    // Scale about the centre for a controller value: 1 + v * strength * 0.15.
    static qreal scaleFor(qreal v, qreal pulseStrength);
    // The fill between "#616F99" (v = 0) and "#0C1A44" (v = 1), linear in v.
    static QColor colorFor(qreal v);

    static constexpr int kControllerMs = 700;
    static constexpr int kScaleChangeMs = 350;
    // The label's font, set smaller (down to 70 %) while the text is wider
    // than `width`; what still does not fit is cut with an ellipsis.
    static QFont fittedFont(const QFont& font, const QString& text, qreal width);
    // Room around the box for the swelling and the shadow.
    QMargins paintMargins() const;

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF _boxRect() const;
    // The shadow and the filled box, in the painter's current coordinates.
    static void _paintBox(QPainter& painter, const QRectF& box, qreal scale, const QColor& fill);
    // The same on `painter`'s device, filled on a thread of the global pool
    // (see paintEvent); false when the device is not a picture this can
    // work on, and nothing was drawn.
    bool _paintBoxOnPool(QPainter& painter, const QRectF& box, qreal scale, const QColor& fill) const;

    std::function<void()> _onPressed;
    qreal _width;
    qreal _height;
    QString _text;
    qreal _iconSize;
    std::optional<TextStyle> _textStyle;
    qreal _pulseStrength;
    qreal _value = 0.0;
    qreal _shownScale = 1.0;
    ClickTracker _click;
    // Declared before the controller, so it outlives the controller's last
    // value change while the button is destroyed.
    QVariantAnimation _scaleAnimation;
    QVariantAnimation _controller;
};
