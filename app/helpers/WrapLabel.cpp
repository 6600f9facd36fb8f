/*
 * Keeps up to four measured heights in a ring. heightForWidth compares the properties they depend
 * on, while event() drops them on changes that arrive as events.
 */
#include "helpers/WrapLabel.h"

#include <QEvent>

WrapLabel::WrapLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void WrapLabel::_forget() const
{
    // Default entries have width -1, so an empty slot matches no real width.
    _heights.fill({});
    _next = 0;
}

int WrapLabel::heightForWidth(int width) const
{
    // Rich text is laid out by a document of its own: not remembered.
    if (textFormat() != Qt::PlainText)
        return QLabel::heightForWidth(width);
    // QLabel's setters are not virtual, so a change is found here by comparing with the values
    // last measured for.
    if (text() != _text || margin() != _margin || indent() != _indent || wordWrap() != _wrap) {
        _forget();
        _text = text();
        _margin = margin();
        _indent = indent();
        _wrap = wordWrap();
    }
    for (const Entry& e : _heights)
        if (e.width == width)
            return e.height;
    const int height = QLabel::heightForWidth(width);
    _heights[_next] = {width, height};
    // A fifth width overwrites the oldest slot.
    _next = (_next + 1) % _heights.size();
    return height;
}

bool WrapLabel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::PolishRequest:
    case QEvent::Polish:
        _forget();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}
