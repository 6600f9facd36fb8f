/*
 * Paints one list row and turns pointer events into calls of the handlers it was built with;
 * hovering or clicking changes neither its colours nor its selection from inside. setLook() stores
 * both and schedules a repaint, and paintEvent() reads them back together with the current size.
 * removeIconRect() serves painting and hit testing alike, so the icon and its click area stay in
 * the same place. Qt reports a double click as press, release, double click, release, and
 * _afterDoubleClick carries the third event's result to the fourth.
 */
#include "frontend/pages/settings/ClientConfigurationListRow.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace {
QColor removeRed() { return QColor(0xFF, 0x52, 0x52); }

// Runs a handler; nothing it throws leaves the event handler.
void run(const std::function<void()>& handler)
{
    // Calling an empty std::function would throw, so a handler that was not set simply means
    // nothing happens.
    if (!handler)
        return;
    try {
        handler();
    } catch (...) {
        qWarning("A list row's handler failed");
    }
}
} // namespace

ClientConfigurationListRow::ClientConfigurationListRow(const QString& name, Handlers handlers, QWidget* parent)
    : QWidget(parent), _name(name), _handlers(std::move(handlers))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    setAccessibleName(name);
}

void ClientConfigurationListRow::setLook(const QColor& background, bool selected)
{
    if (_background == background && _selected == selected)
        return;
    _background = background;
    _selected = selected;
    update();
}

QRect ClientConfigurationListRow::removeIconRect() const
{
    // In a row 400 wide the icon starts at x = 400 - 15 - 27 = 358 and y = (50 - 27) / 2 = 11.
    return QRect(width() - kIconMargin - kIconSize, (height() - kIconSize) / 2, kIconSize, kIconSize);
}

void ClientConfigurationListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), _background);

    const QColor textColor = _selected ? QColor(Qt::white) : QColor(Qt::black);
    const TextStyle style = Config::h6(Fonts::varelaFamily(), textColor, QFont::Normal, TextOverflow::fade);
    const QRect icon = removeIconRect();
    // The name is centred in the row; the space beside the icon stays free.
    const int side = kIconMargin + kIconSize + 5;
    // Both sides give up 47, not just the icon's side, so the name is centred on the whole row:
    // 400 wide leaves 306 for it.
    const QRectF textRect(side, 0, width() - 2 * side, height());
    const qreal textWidth = QFontMetricsF(style.font).horizontalAdvance(_name);
    painter.setFont(style.font);
    if (textWidth <= textRect.width()) {
        painter.setPen(textColor);
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, _name);
    } else {
        // Too long: drawn from the start and faded out towards the end.
        QLinearGradient fade(textRect.right() - 30, 0, textRect.right(), 0);
        fade.setColorAt(0, textColor);
        // The same colour with alpha 0, so only the opacity falls over the last 30 pixels.
        QColor clear = textColor;
        clear.setAlpha(0);
        fade.setColorAt(1, clear);
        painter.setPen(QPen(QBrush(fade), 1));
        painter.setClipRect(textRect);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _name);
        painter.setClipping(false);
    }
    const QPixmap pix = Fonts::iconPixmap(QStringLiteral("remove"), kIconSize,
                                          _selected ? QColor(Qt::white) : removeRed(), devicePixelRatioF());
    painter.drawPixmap(icon, pix);
}

void ClientConfigurationListRow::enterEvent(QEnterEvent*) { run(_handlers.onEnter); }

void ClientConfigurationListRow::leaveEvent(QEvent*) { run(_handlers.onLeave); }

void ClientConfigurationListRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The first release of the pair has already run onClick, so a double click yields onClick once
    // and then onDoubleClick.
    if (_afterDoubleClick) {
        // The release that ends a double click is no click of its own.
        _afterDoubleClick = false;
        return;
    }
    if (removeIconRect().contains(event->position().toPoint()))
        run(_handlers.onRemove);
    else
        run(_handlers.onClick);
}

void ClientConfigurationListRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Set before the icon check: on the icon, too, the closing release must be swallowed, or
    // onRemove would run twice.
    _afterDoubleClick = true;
    if (removeIconRect().contains(event->position().toPoint()))
        return;
    run(_handlers.onDoubleClick);
}
