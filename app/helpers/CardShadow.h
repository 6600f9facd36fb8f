#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

// A soft drop shadow under a rounded card, painted by the card's parent
// behind it. The blurred shape is made once per size, radius, blur and
// colour and kept in a small cache, so a repaint is one pixmap blit: a
// QGraphicsDropShadowEffect per card would render the card and all its
// children off screen and blur them again at every repaint (scrolling).
namespace CardShadow {

struct Style {
    qreal radius = 15;
    int blur = 18;
    QPointF offset{0, 2};
    QColor color{0, 0, 0, 40};
};

// Paints the shadow of a card occupying `card` (in the painter's
// coordinates). The shadow reaches `style.blur` beyond the card.
void paint(QPainter& painter, const QRectF& card, const Style& style);

} // namespace CardShadow
