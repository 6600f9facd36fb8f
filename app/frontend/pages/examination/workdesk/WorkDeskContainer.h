#pragma once

#include "frontend/pages/examination/workdesk/WorkDeskContainerState.h"

#include <QGraphicsObject>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>
#include <memory>

class AnimatedDialog;
class WorkDeskContext;

// One image lying on the desk, drawn by the desk's scene. It follows the
// pointer itself (press, move, release; not Qt's movable flag), glides to
// every new place in 300 ms, snaps to the grid when a drag ends, grows and
// shrinks with the wheel and opens its panel on a right click or a long
// press. The colour stages are drawn from a picture made at the drawn size
// (never larger than the picture), kept until a value or the zoom changes.
class WorkDeskContainer : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr int kGlideMs = 300;
    static constexpr int kFadeMs = 500;
    static constexpr int kLongPressMs = 500;
    static constexpr int kPanelInMs = 150;
    static constexpr int kPanelOutMs = 75;
    // How long a new size must rest before its picture is made ahead of use.
    static constexpr int kSettleMs = 150;

    // What the desk gives each image.
    struct Inputs {
        bool gridEnabled = false;
        qreal gridSize = 50.0;
        std::function<void()> bringToFront;
        std::function<void()> moveToStorage;
        // The window's width in logical pixels (start zoom, reset).
        std::function<qreal()> windowWidth;
        // The widget the panel and the opener belong to.
        QPointer<QWidget> context;
    };

    WorkDeskContainer(std::shared_ptr<WorkDeskContainerState> state, Inputs inputs);
    // Leaving the desk (into the drawer or with the desk) deletes the folder
    // of externally opened files.
    ~WorkDeskContainer() override;

    const std::shared_ptr<WorkDeskContainerState>& state() const { return _state; }
    void setGridEnabled(bool enabled);
    bool gridEnabled() const { return _inputs.gridEnabled; }
    // After the state's place or zoom changed from outside (desk-wide tools).
    void followState();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // --- the operations the panel calls
    void onRemove();
    void onMoveToStorage();
    void onReset();
    void onOpenExternally();
    void resizeImageBigger();
    void resizeImageSmaller();
    void onRotateLeft();
    void onRotateRight();
    void onMirrorHorizontally();
    void onMirrorVertically();
    void onSlideOpacity(double value);
    void onSlideBrightness(double value);
    void onSlideContrast(double value);
    void onSlideSaturation(double value);
    void onSlideColorize(double value);

    // Opens the panel with its top left corner at a point of the window.
    void openPanel(const QPoint& windowPos);
    AnimatedDialog* panelDialog() const { return _panel; }
    WorkDeskContext* panel() const;
    void closePanel();

    // What is drawn, for tests and the benchmark.
    // The picture the colour stages made, at the drawn size.
    QImage drawnPicture();
    // How often that picture was made anew.
    int pictureRenders() const { return _renders; }
    qreal shownOpacity() const { return _shownOpacity; }
    bool frameShown() const { return _state->isDragging() && _inputs.gridEnabled; }
    // The place the image glides to now.
    QPointF target() const { return _target; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    static bool _animated();
    void _glideTo(const QPointF& target);
    void _fadeTo(double opacity);
    void _sizeChanged();
    qreal _windowWidth() const;
    QSize _drawnPictureSize() const;
    bool _drawnPictureIsCurrent() const;
    const QImage& _currentDrawnPicture();
    QPoint _windowPoint(const QPointF& scenePos) const;

    std::shared_ptr<WorkDeskContainerState> _state;
    Inputs _inputs;
    QVariantAnimation _glide;
    QVariantAnimation _fade;
    QPointF _target;
    double _shownOpacity = 1.0;
    QTimer _longPress;
    QTimer _settle;
    bool _pressed = false;
    bool _dragging = false;
    bool _panelFromPress = false;
    QPointF _pressScene;
    QPointF _lastScene;
    QPointer<AnimatedDialog> _panel;

    // The picture at its drawn size, and what the colour stages made of it.
    QImage _scaled;
    QSize _scaledSize;
    quint64 _scaledGeneration = ~quint64(0);
    QImage _drawn;
    quint64 _drawnGeneration = ~quint64(0);
    WorkDeskAdjustments _drawnAdjustments;
    QSize _drawnSize;
    int _renders = 0;
    // The size first drawn straight from the picture.
    QSize _firstSize;
    quint64 _firstSizeGeneration = ~quint64(0);
};
