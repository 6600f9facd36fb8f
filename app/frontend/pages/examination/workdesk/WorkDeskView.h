#pragma once

#include <QGraphicsView>
#include <QImage>

class QGraphicsScene;

// The desk's view: its scene is the viewport at 1:1 (origin top left, no
// scroll bars), the background picture stretched over it at 50 % opacity
// over the window's colour.
// Escape is left to the desk around it.
class WorkDeskView : public QGraphicsView {
    Q_OBJECT
public:
    explicit WorkDeskView(QGraphicsScene* scene, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    void _fitScene();

    QImage _background;
    QImage _scaledBackground;
    QColor _backgroundUnder;
};
