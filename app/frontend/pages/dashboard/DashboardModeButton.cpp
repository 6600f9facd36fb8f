/*
 * Draws a pill-shaped button by hand and sizes it from its text. The setters store the state and
 * ask for a repaint, and paintEvent then reads that state through the colour getters. sizeHint and
 * paintEvent add up the same padding, pill width and gap, so a change to one needs the same change
 * in the other, or the label is cut off.
 */
#include "frontend/pages/dashboard/DashboardModeButton.h"

#include "helpers/Config.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kPadding = 20;
constexpr int kPillHeight = 24;
constexpr int kPillGap = 10;

QFont labelFont()
{
    return Config::p({.weight = QFont::DemiBold}).font;
}

QFont pillFont()
{
    QFont f = Config::p({.weight = QFont::Bold}).font;
    // pixelSize() is not positive when the font was set in points, and 12 is used then. A 16 pixel
    // font gives 14, and an 11 pixel font stops at the floor of 10.
    f.setPixelSize(std::max(10, f.pixelSize() > 0 ? f.pixelSize() - 2 : 12));
    return f;
}

} // namespace

DashboardModeButton::DashboardModeButton(const QString& label, QWidget* parent) : QAbstractButton(parent)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DashboardModeButton::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    update();
}

void DashboardModeButton::setCount(int count)
{
    if (_count == count)
        return;
    _count = count;
    // The count changes the width the button needs. updateGeometry tells a surrounding layout, and
    // the resize applies the new width at once, also without a layout.
    updateGeometry();
    resize(sizeHint());
    update();
}

QColor DashboardModeButton::background() const
{
    return _active ? Config::primaryColor() : QColor(0xE4, 0xE4, 0xEE);
}

QColor DashboardModeButton::textColor() const
{
    return _active ? QColor(Qt::white) : QColor(Qt::black);
}

QColor DashboardModeButton::pillColor() const
{
    if (_active)
        return Qt::white;
    QColor c = Config::primaryColor();
    c.setAlphaF(0.75f);
    return c;
}

QColor DashboardModeButton::pillTextColor() const
{
    return _active ? Config::primaryColor() : QColor(Qt::white);
}

int DashboardModeButton::_pillWidth() const
{
    if (_count < 0)
        return 0;
    // The pill is never narrower than it is high, so its ends stay round: a number 7 wide gives 23
    // and is raised to 24, one 20 wide gives 36.
    return std::max(kPillHeight, QFontMetrics(pillFont()).horizontalAdvance(_pillText()) + 16);
}

QSize DashboardModeButton::sizeHint() const
{
    int w = 2 * kPadding + QFontMetrics(labelFont()).horizontalAdvance(text());
    if (_count >= 0)
        w += _pillWidth() + kPillGap;
    return QSize(w, kHeight);
}

void DashboardModeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath body;
    body.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(body, background());

    int x = kPadding;
    if (_count >= 0) {
        const QRectF pill(x, (height() - kPillHeight) / 2.0, _pillWidth(), kPillHeight);
        QPainterPath pillPath;
        pillPath.addRoundedRect(pill, kPillHeight / 2.0, kPillHeight / 2.0);
        p.fillPath(pillPath, pillColor());
        p.setFont(pillFont());
        p.setPen(pillTextColor());
        p.drawText(pill, Qt::AlignCenter, _pillText());
        x += _pillWidth() + kPillGap;
    }
    p.setFont(labelFont());
    p.setPen(textColor());
    // With a label 100 wide and a pill 24 wide the button is 174 wide and x is 54, which leaves
    // 101 here: the label plus one pixel to spare.
    p.drawText(QRect(x, 0, width() - x - kPadding + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
