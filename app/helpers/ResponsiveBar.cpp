/*
 * Paints a column of icon cells and turns mouse events into tooltips and tap reports. Painting,
 * hit testing and accessibility take their cells from ResponsiveBarLayout, so they agree. A tap
 * runs from the press through the click tracker to _onItemTap, which calls the owner's callback;
 * _activeIndex changes only when the owner calls setActiveIndex. The animation writes _popScale,
 * which iconScale applies to the active item alone. Hovering starts a single-shot timer whose
 * timeout shows the label.
 */
#include "helpers/ResponsiveBar.h"

#include "helpers/Fonts.h"
#include "helpers/PaintedItemsAccessible.h"
#include "helpers/PlainToolTip.h"
#include "helpers/ResponsiveBarLayout.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

// Material's standard ease-in-out: cubic (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

ResponsiveBar::ResponsiveBar(QList<ResponsiveBarItem> items, int activeIndex, std::function<void(int)> onTap,
                             QColor backgroundColor, QColor activeIconColor, QColor inactiveIconColor,
                             int iconAnimationDurationMs, QWidget* parent)
    : QWidget(parent), _items(std::move(items)), _activeIndex(activeIndex), _onTap(std::move(onTap)),
      _backgroundColor(backgroundColor), _activeIconColor(activeIconColor), _inactiveIconColor(inactiveIconColor),
      _durationMs(std::max(0, iconAnimationDurationMs))
{
    Fonts::load();
    setFixedWidth(ResponsiveBarLayout::kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Without tracking, move events arrive only while a button is held, and hovering would start
    // no tooltip.
    setMouseTracking(true);
    // The items are painted: accessibility tools reach them by their labels.
    PaintedItemsAccessible::registerClass("ResponsiveBar", [](QWidget* w) {
        QList<PaintedItemsAccessible::Item> items;
        // The items are read from the widget passed in at the time of the call, so a later
        // setItems is seen.
        const auto* bar = static_cast<ResponsiveBar*>(w);
        for (int i = 0; i < bar->items().size(); ++i)
            items.append({bar->items()[i].label, ResponsiveBarLayout::cellRect(i)});
        return items;
    });
    _scaleIconController.setStartValue(1.0);
    _scaleIconController.setEndValue(ResponsiveBarLayout::kActiveScale);
    _scaleIconController.setEasingCurve(easeInOut());
    // A duration of 0 never runs the animation, because _runPop then sets the end scale directly.
    _scaleIconController.setDuration(std::max(1, _durationMs));
    connect(&_scaleIconController, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _popScale = v.toDouble();
        update();
    });
    _tooltipWait.setSingleShot(true);
    _tooltipWait.setInterval(ResponsiveBarLayout::kTooltipWaitMs);
    connect(&_tooltipWait, &QTimer::timeout, this, [this] {
        if (_hoveredIndex < 0 || _hoveredIndex >= _items.size())
            return;
        const QRect cell = ResponsiveBarLayout::cellRect(_hoveredIndex);
        // To the right of the cell: for item 1 the point is (58, 107) in the bar, from a right
        // edge of 54 and a centre y of 119.
        PlainToolTip::show(this, mapToGlobal(QPoint(cell.right() + 4, cell.center().y() - 12)),
                           _items[_hoveredIndex].label, ResponsiveBarLayout::kTooltipShowMs);
    });
    // A selection handed in at creation pops like any later one.
    if (_activeIndex >= 0)
        _runPop();
}

QSize ResponsiveBar::sizeHint() const
{
    return QSize(ResponsiveBarLayout::kWidth, int(_items.size()) * ResponsiveBarLayout::kItemHeight);
}

void ResponsiveBar::setItems(QList<ResponsiveBarItem> items)
{
    _items = std::move(items);
    // The hovered index belongs to the old list, so it is cleared and a waiting tooltip is
    // cancelled. The active index is kept.
    _hoverItem(-1);
    updateGeometry();
    update();
}

void ResponsiveBar::setActiveIndex(int index)
{
    // Handing in the same index again must not restart the pop. With -1 the animation still runs,
    // but iconScale gives every item 1.0.
    if (index == _activeIndex)
        return;
    _activeIndex = index;
    _runPop();
}

double ResponsiveBar::iconScale(int index) const
{
    return ResponsiveBarLayout::iconScale(index, _activeIndex, _popScale);
}

void ResponsiveBar::_resetPop()
{
    _scaleIconController.stop();
    _popScale = 1.0;
    update();
}

// Stops a running pop and grows the active icon from 1.0 again; with a duration of 0 it takes the
// full scale at once.
void ResponsiveBar::_runPop()
{
    _scaleIconController.stop();
    if (_durationMs <= 0) {
        _popScale = ResponsiveBarLayout::kActiveScale;
        update();
        return;
    }
    _popScale = 1.0;
    _scaleIconController.setCurrentTime(0);
    _scaleIconController.start();
    update();
}

// The callback may delete the bar or replace _onTap, so it is copied first, and the guarded
// pointer is checked after each call before members are touched. With item 2 active, a tap on it
// reports -1 and then 2, while a tap on item 1 reports just 1.
void ResponsiveBar::_onItemTap(int index)
{
    QPointer<ResponsiveBar> self(this);
    const std::function<void(int)> onTap = _onTap;
    if (index == _activeIndex) {
        if (onTap)
            onTap(-1);
        if (!self)
            return;
        _resetPop();
    }
    if (onTap)
        onTap(index);
    if (!self)
        return;
    // Needed even when the callback leaves the active index unchanged, as setActiveIndex would
    // then start no pop.
    _runPop();
}

void ResponsiveBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), _backgroundColor);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(Fonts::iconFont(ResponsiveBarLayout::kIconSize));
    const double half = ResponsiveBarLayout::kIconSize / 2.0;
    for (int i = 0; i < _items.size(); ++i) {
        const bool selected = i == _activeIndex;
        const QRect cell = ResponsiveBarLayout::cellRect(i);
        painter.save();
        // With the origin at the cell's centre, (27.5, 120) for item 1, the icon grows evenly to
        // all sides. At 1.5 its box of 30 covers 45, within the cell's width of 55. Save and
        // restore keep the transform from adding up over the cells.
        painter.translate(QRectF(cell).center());
        const double s = iconScale(i);
        painter.scale(s, s);
        painter.setPen(selected ? _activeIconColor : _inactiveIconColor);
        painter.drawText(QRectF(-half, -half, 2 * half, 2 * half), Qt::AlignCenter,
                         selected ? _items[i].activeIcon : _items[i].icon);
        painter.restore();
    }
}

void ResponsiveBar::mousePressEvent(QMouseEvent* event)
{
    const int index = ResponsiveBarLayout::itemAt(event->position().toPoint(), int(_items.size()));
    if (index >= 0 && _click.press(event)) {
        _pressedIndex = index;
        PlainToolTip::hide();
        // Keeps a tooltip that is still waiting from appearing right after the press.
        _tooltipWait.stop();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ResponsiveBar::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = _pressedIndex;
    // The tracker gets the cell of the pressed item, not of the one under the pointer.
    const QRect area = pressed >= 0 ? ResponsiveBarLayout::cellRect(pressed) : QRect();
    switch (_click.release(event, area)) {
    case ClickTracker::Release::NotMine: QWidget::mouseReleaseEvent(event); break;
    case ClickTracker::Release::Outside: _pressedIndex = -1; break;
    case ClickTracker::Release::Clicked:
        // Cleared before the tap, since the callback may delete the bar.
        _pressedIndex = -1;
        // The list may have become shorter between press and release through setItems.
        if (pressed < _items.size())
            _onItemTap(pressed);
        break;
    }
}

void ResponsiveBar::mouseMoveEvent(QMouseEvent* event)
{
    _hoverItem(ResponsiveBarLayout::itemAt(event->position().toPoint(), int(_items.size())));
    QWidget::mouseMoveEvent(event);
}

void ResponsiveBar::leaveEvent(QEvent* event)
{
    _hoverItem(-1);
    QWidget::leaveEvent(event);
}

// Each change of item starts the 500 ms wait anew, while moves within one cell let it run on. An
// index of -1 just stops it.
void ResponsiveBar::_hoverItem(int index)
{
    if (index == _hoveredIndex)
        return;
    _hoveredIndex = index;
    _tooltipWait.stop();
    if (index >= 0)
        _tooltipWait.start();
}
