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
    setStyleSheet(QStringLiteral("background: transparent;"));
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
    if (_background.isNull())
        return;
    if (_scaledBackground.size() != area.size().toSize())
        _scaledBackground = _background.scaled(area.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter->save();
    painter->setOpacity(0.5);
    painter->drawImage(area.topLeft(), _scaledBackground);
    painter->restore();
}
