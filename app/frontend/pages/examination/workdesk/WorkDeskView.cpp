#include "frontend/pages/examination/workdesk/WorkDeskView.h"

#include "helpers/Assets.h"

#include <QGraphicsScene>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

WorkDeskView::WorkDeskView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent)
{
    setObjectName(QStringLiteral("WorkDeskView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontSavePainterState, true);
    setCacheMode(QGraphicsView::CacheBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The picture is laid at 50 % over the window's own colour once, so the
    // view paints opaque and nothing behind it is painted again per frame.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    _background.load(Assets::path(QStringLiteral("images/workdesk_background.png")));
    _fitScene();
}

void WorkDeskView::_fitScene()
{
    if (scene())
        scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    _scaledBackground = QImage();
}

void WorkDeskView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    _fitScene();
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
    if (_scaledBackground.size() != area.size().toSize() || _backgroundUnder != under) {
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
