#pragma once

#include "helpers/ClickTracker.h"
#include "helpers/ResponsiveBarItem.h"

#include <QColor>
#include <QList>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The vertical icon bar of both side bars: 55 wide, one 55 x 80 cell per item
// from the top, the item's round Material icon (30) centred in it, the label
// as tooltip after 500 ms for 500 ms. The owner keeps the selection and hands
// it in (setActiveIndex); the selected icon pops from 1.0 to 1.5 and stays.
// A tap reports the item's index through onTap, preceded by -1 when the item
// is the selected one.
class ResponsiveBar : public QWidget {
    Q_OBJECT
public:
    ResponsiveBar(QList<ResponsiveBarItem> items, int activeIndex, std::function<void(int)> onTap,
                  QColor backgroundColor, QColor activeIconColor, QColor inactiveIconColor,
                  int iconAnimationDurationMs, QWidget* parent = nullptr);

    // The owner's redraw: new items keep the state.
    void setItems(QList<ResponsiveBarItem> items);
    // A new selection restarts the pop.
    void setActiveIndex(int index);
    void setOnTap(std::function<void(int)> onTap) { _onTap = std::move(onTap); }

    const QList<ResponsiveBarItem>& items() const { return _items; }
    int activeIndex() const { return _activeIndex; }
    // The current scale of item `index`.
    double iconScale(int index) const;
    QVariantAnimation* scaleIconController() { return &_scaleIconController; }
    QTimer* tooltipTimer() { return &_tooltipWait; }

    // The tap on item `index`.
    void _onItemTap(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _resetPop();
    void _runPop();
    void _hoverItem(int index);

    QList<ResponsiveBarItem> _items;
    int _activeIndex;
    std::function<void(int)> _onTap;
    QColor _backgroundColor;
    QColor _activeIconColor;
    QColor _inactiveIconColor;
    int _durationMs;
    QVariantAnimation _scaleIconController;
    double _popScale = 1.0;
    ClickTracker _click;
    int _pressedIndex = -1;
    int _hoveredIndex = -1;
    QTimer _tooltipWait;
};
