#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// The settings gear of the dashboard: a gear icon 28 large in the brand
// colour inside a transparent hit area of 60 x 50 with the hand pointer.
// While the pointer is over it, the gear turns a quarter turn forward in
// 200 ms and back when the pointer leaves; with animations switched off it
// does not turn.
class SettingsGear : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kIconSize = 28;
    static constexpr int kHitWidth = 60;
    static constexpr int kHitHeight = 50;
    static constexpr int kTurnMs = 200;

    explicit SettingsGear(bool animated, QWidget* parent = nullptr);

    // 0 at rest, 1 after the quarter turn.
    qreal turn() const { return _turn; }
    const QVariantAnimation& animation() const { return _animation; }

    QSize sizeHint() const override { return QSize(kHitWidth, kHitHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _run(QAbstractAnimation::Direction direction);

    QVariantAnimation _animation;
    bool _animated;
    qreal _turn = 0.0;
};
