/*
 * Draws a push button without the platform's frame: a rounded ground first, then only the label
 * part of the style on top. The same padding enters the size hint and the label's rectangle, so
 * the contents fit exactly when the button gets its hinted size.
 */
#include "frontend/pages/settings/FilledButton.h"

#include "helpers/Config.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

#include <algorithm>

// The arguments come vertical first, whereas QMargins takes left, top, right, bottom.
FilledButton::FilledButton(const QString& text, int verticalPadding, int horizontalPadding, QWidget* parent)
    : QPushButton(text, parent), _padding(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding)
{
    setAttribute(Qt::WA_Hover);
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, Qt::white);
    setPalette(pal);
}

QSize FilledButton::sizeHint() const
{
    // As QPushButton measures its contents (icon, 4 of spacing, text), plus
    // the padding; no frame of the platform's style around it.
    ensurePolished();
    int w = 0;
    int h = 0;
    if (!icon().isNull()) {
        w += iconSize().width() + 4;
        h = iconSize().height();
    }
    // With neither text nor icon, "XXXX" is measured so the button does not collapse to its
    // padding. An icon 24 wide and high with text of 60 by 16 and padding 10 / 20 gives 24 + 4 +
    // 60 + 40 = 128 by 24 + 20 = 44.
    const QString shown = text().isEmpty() ? QStringLiteral("XXXX") : text();
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, shown);
    if (!text().isEmpty() || w == 0)
        w += textSize.width();
    if (!text().isEmpty() || h == 0)
        h = std::max(h, textSize.height());
    return QSize(w + _padding.left() + _padding.right(), h + _padding.top() + _padding.bottom());
}

QSize FilledButton::minimumSizeHint() const
{
    // Keeps layouts from squeezing the button below its label and padding.
    return sizeHint();
}

void FilledButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    {
        // Saved and restored so that the render hint does not carry over to the label.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        const QColor brand = Config::primaryColor();
        p.fillPath(ground, underMouse() ? brand.lighter(125) : brand);
        p.restore();
    }
    // The label as the platform's style lays it out inside the padding.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = rect().marginsRemoved(_padding);
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &p, this);
}

void FilledButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // The ground depends on underMouse(), so entering and leaving each need a repaint.
    update();
}

void FilledButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    update();
}
