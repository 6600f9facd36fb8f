/*
 * Shows the desk's scene at viewport size and paints a prepared background behind it. Each resize
 * refits the scene rectangle, discards the prepared image and empties the view's own background
 * cache, in that order; the next paint then builds the image anew. The constructor also registers
 * how accessibility tools list the visible images.
 */
#include "frontend/pages/examination/workdesk/WorkDeskView.h"

#include "frontend/pages/examination/workdesk/WorkDeskContainer.h"
#include "frontend/pages/examination/workdesk/WorkDeskState.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Assets.h"
#include "helpers/PaintedItemsAccessible.h"

#include <QGraphicsScene>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

WorkDeskView::WorkDeskView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent)
{
    setObjectName(QStringLiteral("WorkDeskView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without an anchor the view does not scroll by itself to hold a point in place, so scene and
    // viewport coordinates stay the same.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontSavePainterState, true);
    // The view keeps what drawBackground painted and reuses it, which is why resizeEvent has to
    // reset that cache.
    setCacheMode(QGraphicsView::CacheBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The picture is laid at 50 % over the window's own colour once, so the
    // view paints opaque and nothing behind it is painted again per frame.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    _background.load(Assets::path(QStringLiteral("images/workdesk_background.png")));
    _fitScene();
    // The images are drawn by the scene: accessibility tools reach each one
    // shown by its caption, bottom to top, where it lies in the view.
    PaintedItemsAccessible::registerClass("WorkDeskView", [](QWidget* w) {
        // The cast relies on the function being registered under this very class name. It captures
        // nothing and takes the view from its argument, so it stays valid after this instance is
        // gone.
        const auto* view = static_cast<WorkDeskView*>(w);
        QList<const WorkDeskContainer*> shown;
        if (view->scene()) {
            for (const QGraphicsItem* item : view->scene()->items()) {
                // The scene may hold other items too; the cast picks out the images.
                const auto* image = dynamic_cast<const WorkDeskContainer*>(item);
                if (image && image->isVisible())
                    shown.append(image);
            }
        }
        std::stable_sort(shown.begin(), shown.end(),
                         [](const WorkDeskContainer* a, const WorkDeskContainer* b) { return a->zValue() < b->zValue(); });
        QList<PaintedItemsAccessible::Item> items;
        for (const WorkDeskContainer* image : shown)
            items.append({WorkDeskState::caption(image->state()->number()),
                          view->mapFromScene(image->sceneBoundingRect()).boundingRect()});
        return items;
    });
}

void WorkDeskView::_fitScene()
{
    if (scene())
        scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    // A null image has size 0 x 0, so the size comparison in drawBackground fails at the next
    // paint and the picture is scaled again.
    _scaledBackground = QImage();
}

void WorkDeskView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    _fitScene();
    // Without this the view could go on showing the background cached for the old size.
    resetCachedContent();
}

void WorkDeskView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->ignore(); // reaches the desk, which leaves
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

void WorkDeskView::drawBackground(QPainter* painter, const QRectF&)
{
    const QRectF area = sceneRect();
    const QColor under = window() ? window()->palette().color(QPalette::Window) : QColor(Qt::white);
    // Smooth scaling is costly, so it is done only when the size or the window's colour has
    // changed.
    if (_scaledBackground.size() != area.size().toSize() || _backgroundUnder != under) {
        // A format without alpha, filled first, keeps every pixel opaque as the viewport's
        // attribute promises. At half opacity a channel of 155 over a white 255 comes out at about
        // 205.
        _scaledBackground = QImage(area.size().toSize(), QImage::Format_RGB32);
        _scaledBackground.fill(under);
        QPainter p(&_scaledBackground);
        p.setOpacity(0.5);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), area.size()), _background);
        _backgroundUnder = under;
    }
    painter->drawImage(area.topLeft(), _scaledBackground);
}
