#pragma once

#include "backend/util/Logger.h"
#include "helpers/ImportItemList.h"

#include <QFutureWatcher>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The tile of one pending item in the preview grid: the picture area (the
// item's picture fitted to the area's height in full-view mode, to its
// width otherwise; "." + the extension for items that are no pictures), a
// 38 % black layer with a light green check mark while selected, and the
// strip at the right with the full-view and the info icon. The current tile
// has a 3-wide frame in the primary colour; the raise gives the shadow.
//
// The widget is the tile plus a margin for its shadow (shadowMargin()).
// Its picture is decoded once, off the UI thread, to the bound the grid
// gives; the result acts only on this tile.
class ImportPreviewTile : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool current = false;
        bool selected = false;
        bool fullViewMode = false;
        bool detailMode = true;
        int elevation = 20;
        int stripWidth = 35;
        bool animate = false; // frame changes over 100 ms

        bool operator==(const State& other) const = default;
    };

    struct Callbacks {
        std::function<void()> onClicked;
        std::function<void()> onDoubleClicked;
        std::function<void(const QPoint& globalPos)> onContextMenu; // right click on the picture area
        std::function<void()> onFullView;
        std::function<void(const QPoint& globalPos)> onInfo;
        std::function<void(bool hovered)> onHover;
    };

    ImportPreviewTile(ImportItemPtr item, Callbacks callbacks, QWidget* parent = nullptr);
    ~ImportPreviewTile() override;

    const ImportItemPtr& item() const { return _item; }
    void setState(const State& state);
    const State& state() const { return _state; }

    // Starts the one decode of the picture, fitted into `devicePixels`;
    // nothing once started or for items that are no pictures.
    void requestPicture(const QSize& devicePixels);
    bool isLoadable() const;     // the extension is one of the picture kinds
    bool waitsForPicture() const; // loadable, and its decode has not ended
    bool pictureAsked() const { return _requested; } // its decode has started
    bool hasPicture() const { return !_picture.isNull(); }
    // The picture did not decode: the tile shows "." + the extension.
    bool decodeFailed() const { return _failed; }
    bool showsPlaceholderText() const { return !isLoadable() || _failed; }
    QString placeholderText() const;
    const QImage& picture() const { return _picture; }

    // Places in widget coordinates.
    QRect tileRect() const;
    QRect pictureArea() const;
    QRect stripRect() const;
    QRect fullViewIconRect() const; // empty when the item is no picture
    QRect infoIconRect() const;
    // Where the picture lies in the picture area (may reach beyond it: clipped).
    QRectF pictureTarget() const;

    // 0 .. 1: how far the current frame is drawn.
    qreal frameProgress() const { return _frameProgress; }

    static constexpr int kShadowMargin = 7;
    static constexpr int kFrameWidth = 3;
    static constexpr int kRadius = 8;
    static constexpr int kIconSize = 22;
    static constexpr int kFrameMs = 100;

signals:
    void pictureReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _decoded();
    void _takePicture(const QImage& picture);
    QImage _waitingLook();
    void _paintShadow(QPainter& p, const QRectF& box) const;
    QImage _shadow() const;
    QImage _cardMask() const;
    void _render(QPainter& p);
    void _invalidate();
    QPixmap _icon(const QString& name, const QColor& color) const;

    ImportItemPtr _item;
    Callbacks _callbacks;
    State _state;
    QImage _picture;
    bool _failed = false;
    bool _requested = false;
    QFutureWatcher<QImage>* _watcher = nullptr;
    // What the tile looks like, drawn once per change: a scroll frame only
    // copies it.
    QPixmap _rendered;
    bool _renderedValid = false;
    qreal _frameProgress = 0;
    QVariantAnimation _frameAnimation;
    Qt::MouseButton _pressed = Qt::NoButton;
    Logger _log{QStringLiteral("ImportImagePreview")};
};
