/*
 * Turns a label into a clickable field that passes keys to a handler. Presses are caught in
 * event() and releases in keyReleaseEvent(); whatever the handler declines takes the normal QLabel
 * path.
 */
#include "frontend/pages/videograbber/GrabberShortcutRow.h"

#include <QKeyEvent>
#include <QMouseEvent>

GrabberShortcutRow::GrabberShortcutRow(std::function<void()> onTap, KeyHandler onKey, QWidget* parent)
    : QLabel(parent), _onTap(std::move(onTap)), _onKey(std::move(onKey))
{
    setFocusPolicy(Qt::ClickFocus);
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

void GrabberShortcutRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the label cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
    QLabel::mouseReleaseEvent(event);
}

bool GrabberShortcutRow::event(QEvent* event)
{
    // Tab and the like are keys of the shortcut too while it is recorded.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Asked before QLabel::event(), which would otherwise use Tab to move the focus.
        if (event->type() == QEvent::KeyPress && _onKey && _onKey(key)) {
            key->accept();
            return true;
        }
    }
    return QLabel::event(event);
}

void GrabberShortcutRow::keyPressEvent(QKeyEvent* event)
{
    QLabel::keyPressEvent(event);
}

void GrabberShortcutRow::keyReleaseEvent(QKeyEvent* event)
{
    // A held key produces repeated releases; only the real one reaches the handler.
    if (!event->isAutoRepeat() && _onKey && _onKey(event)) {
        event->accept();
        return;
    }
    QLabel::keyReleaseEvent(event);
}
