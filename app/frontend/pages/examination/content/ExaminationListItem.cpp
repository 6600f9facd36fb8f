/*
 * Draws one row of the examination list by hand and reports clicks and menu requests through two
 * callbacks that carry the row's position. The constructor takes its first state as it is;
 * setState replaces it later and animates nothing but a change of the chosen flag. Painting reads
 * the stored examination, the two flags and _color, which a running animation updates step by
 * step. The row does not choose or mark itself: a click only calls back, and the look changes when
 * setState is called.
 */
#include "frontend/pages/examination/content/ExaminationListItem.h"

#include "frontend/pages/examination/content/ArchiveGridRule.h"
#include "frontend/pages/examination/content/ExaminationsRules.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The 90 % sits in the colour's alpha and not in the painter's opacity, so the white text drawn on
// the card stays opaque.
QColor chosenColor()
{
    QColor c = Config::primaryColor();
    c.setAlphaF(0.9);
    return c;
}

} // namespace

ExaminationListItem::ExaminationListItem(int position, const ExaminationFolder& examination, bool chosen,
                                         bool marked, QWidget* parent)
    : QWidget(parent), _position(position), _examination(examination), _chosen(chosen), _marked(marked),
      _color(chosen ? chosenColor() : QColor(Qt::white))
{
    setFixedHeight(Height);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(timeText() + QStringLiteral(" ") + examination.folderName);
    _colorAnimation.setDuration(Config::instance().animations_activated ? ColorMs : 0);
    connect(&_colorAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _color = v.value<QColor>();
        update();
    });
}

void ExaminationListItem::setState(const ExaminationFolder& examination, bool chosen, bool marked)
{
    // Compared before _chosen is overwritten. Without this test an update during a running
    // transition would start it again from its present colour.
    const bool recolour = chosen != _chosen;
    _examination = examination;
    setAccessibleName(timeText() + QStringLiteral(" ") + examination.folderName);
    _chosen = chosen;
    _marked = marked;
    if (recolour) {
        // Starts from the colour shown now, not from the old end colour, so a choice reversed
        // halfway turns back without a jump.
        _colorAnimation.stop();
        _colorAnimation.setDuration(Config::instance().animations_activated ? ColorMs : 0);
        const QColor target = chosen ? chosenColor() : QColor(Qt::white);
        if (_colorAnimation.duration() == 0) {
            _color = target;
        } else {
            _colorAnimation.setStartValue(_color);
            _colorAnimation.setEndValue(target);
            _colorAnimation.start();
        }
    }
    update();
}

QString ExaminationListItem::timeText() const
{
    return ArchiveGridRule::timeStampString(_examination.creationTimestamp);
}

QString ExaminationListItem::countText() const
{
    return ExaminationsRules::filesCountString(_examination.filescount);
}

QRect ExaminationListItem::_cardRect() const
{
    // With rows 116 high and 4 left free above and below, the card is 108 high and neighbouring
    // cards stand 8 apart. The shadow, moved down by 2, fits into that margin.
    return rect().adjusted(8, 4, -8, -4);
}

QRect ExaminationListItem::menuArea() const
{
    if (_marked)
        return _cardRect();
    // Counted from the row's corner, not the card's, so the margin belongs to it: (199, 94) is
    // inside, (200, 94) is not.
    return QRect(0, 0, 200, 95);
}

void ExaminationListItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect card = _cardRect();
    if (showsDeleted())
        p.setOpacity(0.4);

    // A soft shadow under the card, then the card.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 18));
    p.drawRoundedRect(QRectF(card).translated(0, 2), 10, 10);
    p.setBrush(_color);
    p.drawRoundedRect(card, 10, 10);

    const QColor text = _chosen ? QColor(Qt::white) : QColor(Qt::black);
    const QColor count = _chosen ? QColor(0xDD, 0xDD, 0xDD) : QColor(0x88, 0x88, 0x88);
    const QRect inner = card.adjusted(12, 10, -12, -10);
    // For the usual height: 108 - 20 = 88, a third is 29, and the count line takes the remaining
    // 30, so no pixel is lost to the division.
    const int third = inner.height() / 3;
    QFont small = Config::p().font;
    QFont bold = Config::h6().font;
    bold.setBold(true);

    p.setPen(text);
    p.setFont(small);
    const QRect timeRect(inner.left(), inner.top(), inner.width(), third);
    p.drawText(timeRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(timeText(), Qt::ElideRight, timeRect.width()));
    p.setFont(bold);
    const QRect titleRect(inner.left(), inner.top() + third, inner.width(), third);
    p.drawText(titleRect, Qt::AlignCenter,
               QFontMetrics(bold).elidedText(_examination.folderName, Qt::ElideRight, titleRect.width()));
    p.setPen(count);
    p.setFont(small);
    const QRect countRect(inner.left(), inner.top() + 2 * third, inner.width(), inner.height() - 2 * third);
    p.drawText(countRect, Qt::AlignLeft | Qt::AlignVCenter, countText());

    if (showsDeleted()) {
        p.setOpacity(1.0);
        p.save();
        // Moves the origin to the card's centre, so the rotation turns the word in place and the
        // rectangle below can be given symmetrically around (0, 0).
        p.translate(card.center());
        p.rotate(-45.0);
        QFont f(Fonts::varelaFamily());
        f.setPixelSize(26);
        f.setBold(true);
        p.setFont(f);
        const QRect r(-110, -22, 220, 44);
        // The white glow: the word widened in white, softly, then the red word.
        QPainterPath path;
        const QFontMetrics fm(f);
        path.addText(-fm.horizontalAdvance(deletedText()) / 2.0, fm.ascent() / 2.0 - 2, f, deletedText());
        // Strokes 16, 12, 8 and 4 wide lie on top of each other. Near the letters all four
        // overlap, further out only the widest is left, which makes the glow fade outwards.
        for (int w = 16; w >= 4; w -= 4) {
            p.setPen(QPen(QColor(255, 255, 255, 70), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(path);
        }
        p.setPen(QColor(0xF4, 0x43, 0x36));
        p.drawText(r, Qt::AlignCenter, deletedText());
        p.restore();
    }

    if (_marked) {
        p.setOpacity(1.0);
        // Starts at the card's top edge and is 102 high, so the lowest 6 pixels of a card 108 high
        // stay undarkened.
        const QRect layer(card.left(), rect().top() + 4, card.width(), 98 + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(std::lround(0.26 * 255))));
        p.drawRoundedRect(layer.intersected(card), 10, 10);
        const QPixmap check = Fonts::iconPixmap(QStringLiteral("check"), 40, checkColor(), devicePixelRatioF());
        p.drawPixmap(QRect(card.center() - QPoint(20, 20), QSize(40, 40)), check);
    }
}

void ExaminationListItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (_onClick)
            _onClick(_position);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ExaminationListItem::contextMenuEvent(QContextMenuEvent* event)
{
    // Outside the area the event is ignored and Qt offers it to the parent widget. Inside, it is
    // accepted even when no callback is set.
    if (!menuArea().contains(event->pos())) {
        event->ignore();
        return;
    }
    if (_onMenu)
        _onMenu(_position, event->globalPos());
    event->accept();
}
