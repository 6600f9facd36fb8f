#pragma once

#include <QAbstractButton>
#include <QColor>

// An on/off switch in the Material look: a rounded track with a round thumb,
// the brand colour when on. `scale` shrinks the whole switch (the settings
// rows use 0.85). A click toggles it and reports the new state (toggled).
class PelvaneSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit PelvaneSwitch(bool value, qreal scale = 1.0, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    qreal switchScale() const { return _scale; }

    // The switch's natural size before scaling.
    static constexpr int kWidth = 59;
    static constexpr int kHeight = 40;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    qreal _scale;
};
