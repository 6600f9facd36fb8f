/*
 * Holds one picture of a page and paints it scaled into a box on an opaque background. setSnapshot
 * and retake supply the picture and the box, setScale the factor; these calls only schedule a
 * repaint, in which paintEvent puts the three together. The widget starts hidden and clear hides
 * it again, while showing it is left to the caller.
 */
#include "frontend/layout/ScaledSnapshot.h"

#include "frontend/layout/ContentScaleGeometry.h"

#include <QPainter>

ScaledSnapshot::ScaledSnapshot(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ScaledSnapshot::setSnapshot(const QPixmap& snapshot, const QRect& pageRect)
{
    _snapshot = snapshot;
    _pageRect = pageRect;
    update();
}

void ScaledSnapshot::retake(QWidget* page, const QRect& pageRect, const QRegion& parts)
{
    const qreal dpr = page->devicePixelRatio();
    // Sizes are compared in device pixels: an 800 by 600 page at ratio 1.5 needs a 1200 by 900
    // picture. On a mismatch the whole page is grabbed and `parts` plays no role.
    if (_snapshot.isNull() || _snapshot.devicePixelRatio() != dpr
        || _snapshot.size() != (QSizeF(page->size()) * dpr).toSize()) {
        setSnapshot(page->grab(), pageRect);
        return;
    }
    // Parts lying wholly outside the page leave an empty region; then only the box is updated.
    const QRegion region = parts.isEmpty() ? QRegion(page->rect()) : parts.intersected(page->rect());
    if (!region.isEmpty()) {
        {
            QPainter clear(&_snapshot);
            // Rendering paints over what is there, so without the clearing translucent areas would
            // blend with the previous step.
            clear.setCompositionMode(QPainter::CompositionMode_Clear);
            for (const QRect& r : region)
                clear.fillRect(r, Qt::transparent);
        }
        // The region's top left lands on the target offset.
        page->render(&_snapshot, region.boundingRect().topLeft(), region,
                     QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    }
    _pageRect = pageRect;
    update();
}

void ScaledSnapshot::setScale(double scale)
{
    _scale = scale;
    update();
}

void ScaledSnapshot::clear()
{
    _snapshot = QPixmap();
    hide();
}

void ScaledSnapshot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Qt does not erase the background of an opaque widget, so the fill must cover it all, even
    // without a picture.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (_snapshot.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(ContentScaleGeometry::scaledRect(QRectF(_pageRect), _scale), _snapshot,
                       QRectF(_snapshot.rect()));
}
