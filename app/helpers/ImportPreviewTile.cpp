/*
 * Draws one tile of the grid and turns mouse input on it into callbacks. The owner passes the look
 * in through setState and starts the decode with requestPicture; the result travels through
 * _decoded and a queue shared by the tiles to _takePicture. A change clears _renderedValid and
 * asks for a repaint, and paintEvent then renders once into a pixmap and copies it until the next
 * change. Tiles that wait for a picture draw from caches shared between tiles. Queue and caches
 * are statics without locks, so this code must stay on the UI thread.
 */
#include "helpers/ImportPreviewTile.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/HexColor.h"
#include "helpers/ImportPreviewOverlays.h"
#include "helpers/ImportPreviewPicture.h"
#include "helpers/ImportPreviewRules.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>

ImportPreviewTile::ImportPreviewTile(ImportItemPtr item, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), _item(std::move(item)), _callbacks(std::move(callbacks))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setAccessibleName(_item ? _item->name() : QString());
    _frameAnimation.setDuration(kFrameMs);
    connect(&_frameAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _frameProgress = v.toReal();
        _invalidate();
    });
}

ImportPreviewTile::~ImportPreviewTile()
{
    // The members are destroyed after this body, and the watcher, a child, later still by the base
    // destructor. Cutting the connections here keeps a late signal from running code on a
    // half-destroyed tile.
    _frameAnimation.stop();
    _frameAnimation.disconnect(this);
    if (_watcher)
        _watcher->disconnect(this);
}

void ImportPreviewTile::setState(const State& state)
{
    if (state == _state)
        return;
    const bool currentChanged = state.current != _state.current;
    _state = state;
    if (currentChanged) {
        const qreal target = state.current ? 1.0 : 0.0;
        _frameAnimation.stop();
        if (state.animate) {
            // Starting from the present progress avoids a jump when a fade is reversed: a tile
            // that loses current at 0.4 fades from 0.4 to 0, over the full 100 ms.
            _frameAnimation.setStartValue(_frameProgress);
            _frameAnimation.setEndValue(target);
            _frameAnimation.start();
        } else {
            _frameProgress = target;
        }
    }
    _invalidate();
}

void ImportPreviewTile::_invalidate()
{
    _renderedValid = false;
    update();
}

void ImportPreviewTile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _renderedValid = false;
}

QPixmap ImportPreviewTile::_icon(const QString& name, const QColor& color) const
{
    return ImportPreviewOverlays::icon(name, kIconSize, color, devicePixelRatioF());
}

// A missing item counts as not loadable; requestPicture and _takePicture rely on that when they
// use _item unchecked.
bool ImportPreviewTile::isLoadable() const { return _item && ImportPreviewRules::canBeLoaded(*_item); }

// Also true before the decode is asked for, and while a finished picture still sits in the queue.
bool ImportPreviewTile::waitsForPicture() const { return _picture.isNull() && !_failed && isLoadable(); }

QString ImportPreviewTile::placeholderText() const
{
    return ImportPreviewRules::placeholderText(_item ? _item->extension() : QString());
}

void ImportPreviewTile::requestPicture(const QSize& devicePixels)
{
    // An empty size returns before _requested is set, so the tile can ask again with a real one.
    // Once set, the flag stays, even when decoding fails: there is no second try.
    if (_requested || !isLoadable() || devicePixels.isEmpty())
        return;
    _requested = true;
    _watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so that a decode which ends at once is not missed.
    connect(_watcher, &QFutureWatcher<QImage>::finished, this, &ImportPreviewTile::_decoded);
    _watcher->setFuture(ImportPreviewPicture::decodeAsync(_item->bytes(), devicePixels));
}

namespace {

// Decoded pictures wait here to be taken by their tiles, a few per turn of
// the event loop: each one taken draws its tile anew, and many pictures
// that end together would otherwise make one long frame.
struct PictureQueue {
    static constexpr int perTurn = 2;
    QList<std::pair<QPointer<ImportPreviewTile>, std::function<void()>>> waiting;
    bool scheduled = false;
};

PictureQueue& pictureQueue()
{
    static PictureQueue queue;
    return queue;
}

void takeSomePictures()
{
    PictureQueue& queue = pictureQueue();
    queue.scheduled = false;
    int taken = 0;
    // With hidden (H) and visible (V) tiles queued as H V H V V, this turn takes four pictures and
    // leaves the last V for the next turn. Destroyed tiles are dropped without counting.
    while (!queue.waiting.isEmpty() && taken < PictureQueue::perTurn) {
        auto [tile, take] = queue.waiting.takeFirst();
        if (!tile)
            continue;
        // Only a tile in view is drawn anew; the others take theirs freely.
        const bool inView = !tile->visibleRegion().isEmpty();
        take();
        if (inView)
            ++taken;
    }
    if (!queue.waiting.isEmpty() && !queue.scheduled) {
        queue.scheduled = true;
        // A timer of 0 ms lets pending events run between two turns. Its context is the
        // application, so the queue goes on when a tile dies.
        QTimer::singleShot(0, QCoreApplication::instance(), takeSomePictures);
    }
}

// One picture per key in `cache`, the size of the tile at `dpr`, drawn by
// `draw` the first time the key is asked for. Tiles of one grid share their
// size, so a handful of keys serve every tile; the cache starts over when a
// resize has filled it with sizes no longer in use.
QImage cachedLook(QHash<QString, QImage>& cache, const QString& key, QSize size, qreal dpr,
                  const std::function<void(QPainter&)>& draw)
{
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        draw(p);
    }
    if (cache.size() >= 64)
        cache.clear();
    cache.insert(key, image);
    return image;
}

} // namespace

void ImportPreviewTile::_decoded()
{
    // The member is cleared first, so the destructor no longer touches a watcher that is about to
    // go. deleteLater is needed because this slot runs inside the watcher's own signal.
    QFutureWatcher<QImage>* watcher = _watcher;
    _watcher = nullptr;
    if (!watcher)
        return;
    watcher->deleteLater();
    // A future that was cancelled or threw has no result to read; the null image then counts as a
    // failed decode.
    QImage picture = watcher->future().resultCount() ? watcher->future().result() : QImage();
    PictureQueue& queue = pictureQueue();
    QPointer<ImportPreviewTile> self(this);
    queue.waiting.append({self, [self, picture] {
                              if (self)
                                  self->_takePicture(picture);
                          }});
    if (!queue.scheduled) {
        queue.scheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), takeSomePictures);
    }
}

void ImportPreviewTile::_takePicture(const QImage& picture)
{
    _picture = picture;
    if (_picture.isNull()) {
        _failed = true;
        _log.warning(QStringLiteral("The picture of ") + _item->fileName()
                     + QStringLiteral(" does not decode: shown by its extension"));
    }
    _invalidate();
    // Emitted for a failed decode too, so receivers must ask hasPicture or decodeFailed.
    emit pictureReady();
}

QRect ImportPreviewTile::tileRect() const
{
    // A widget of 214 x 164 has its tile at (7, 7) with 200 x 150; the examples below use this
    // size.
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

QRect ImportPreviewTile::stripRect() const
{
    const QRect t = tileRect();
    const int w = std::clamp(_state.stripWidth, 0, t.width());
    // QRect::right() is the last pixel inside, hence the + 1: a strip of 35 starts at 206 - 35 + 1
    // = 172 and leaves 165 for the picture area.
    return QRect(t.right() - w + 1, t.top(), w, t.height());
}

QRect ImportPreviewTile::pictureArea() const
{
    const QRect t = tileRect();
    return QRect(t.left(), t.top(), t.width() - stripRect().width(), t.height());
}

QRect ImportPreviewTile::fullViewIconRect() const
{
    if (!isLoadable())
        return {};
    const QRect s = stripRect();
    return QRect(s.center().x() - kIconSize / 2 + 1, s.top() + 10, kIconSize, kIconSize);
}

QRect ImportPreviewTile::infoIconRect() const
{
    const QRect s = stripRect();
    // Below the full-view icon, or below an empty space of 25.
    return QRect(s.center().x() - kIconSize / 2 + 1, s.top() + 10 + 25 + 6, kIconSize, kIconSize);
}

QRectF ImportPreviewTile::pictureTarget() const
{
    if (_picture.isNull())
        return {};
    const QRectF area = pictureArea();
    const QSizeF source = _picture.size();
    if (source.isEmpty())
        return {};
    // Fitted to the area's height in full-view mode, to its width otherwise.
    const qreal scale = _state.fullViewMode ? area.height() / source.height() : area.width() / source.width();
    // A 300 x 200 picture in an area of 165 x 150 is scaled by 0.75 to 225 x 150 in full-view
    // mode, wider than the area, and by 0.55 to 165 x 110 otherwise.
    const QSizeF shown = source * scale;
    return QRectF(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2, shown.width(),
                  shown.height());
}

void ImportPreviewTile::_paintShadow(QPainter& p, const QRectF& box) const
{
    const QColor base = _state.current ? HexColor(QStringLiteral("#999999")) : QColor(Qt::white);
    const qreal strength = std::clamp(_state.elevation / 35.0, 0.0, 1.0);
    const qreal offset = std::min<qreal>(kShadowMargin - 1, _state.elevation / 10.0);
    p.setPen(Qt::NoPen);
    // The translucent fills overlap, so the shadow grows denser towards the card. At full strength
    // one fill has an alpha of about 0.03 at i = 7 and 0.2 at i = 1.
    for (int i = kShadowMargin; i >= 1; --i) {
        QColor c = base;
        c.setAlphaF(std::min(1.0, 0.10 * strength * (kShadowMargin - i + 1) / kShadowMargin * 2.0));
        p.setBrush(c);
        const QRectF r = box.adjusted(-i, -i + offset * 0.5, i, i + offset * 0.5)
                             .intersected(QRectF(rect()));
        p.drawRoundedRect(r, kRadius + i, kRadius + i);
    }
}

QImage ImportPreviewTile::_shadow() const
{
    // Its soft layers are the dearest part of drawing a tile, and all tiles
    // of a grid share one size: each look is drawn once, for every tile.
    static QHash<QString, QImage> shadows;
    const qreal dpr = devicePixelRatioF();
    // The key must name every value _paintShadow draws from. One left out would give a tile the
    // shadow of another state.
    const QString key = QStringLiteral("%1x%2@%3 %4 %5")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(_state.current ? 1 : 0)
                            .arg(_state.elevation);
    return cachedLook(shadows, key, size(), dpr, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        _paintShadow(p, tileRect());
    });
}

QImage ImportPreviewTile::_cardMask() const
{
    static QHash<QString, QImage> masks;
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2@%3").arg(width()).arg(height()).arg(dpr);
    return cachedLook(masks, key, size(), dpr, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(tileRect()), kRadius, kRadius);
    });
}

QImage ImportPreviewTile::_waitingLook()
{
    static QHash<QString, QImage> looks;
    const qreal dpr = devicePixelRatioF();
    // Nothing of the item is in the key, which works because a waiting tile shows neither picture
    // nor extension. Anything item-specific drawn by _render in that phase would appear on other
    // tiles too.
    const QString key = QStringLiteral("%1x%2@%3 %4%5%6%7 %8 %9 %10")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(_state.current ? 1 : 0)
                            .arg(_state.selected ? 1 : 0)
                            .arg(_state.fullViewMode ? 1 : 0)
                            .arg(_state.detailMode ? 1 : 0)
                            .arg(_state.elevation)
                            .arg(_state.stripWidth)
                            .arg(_frameProgress);
    return cachedLook(looks, key, size(), dpr, [&](QPainter& p) {
        _render(p);
    });
}

void ImportPreviewTile::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    // A fading frame changes _frameProgress at each step, and each value would add a look to the
    // shared cache. Such a tile uses its own pixmap until the fade ends.
    if (waitsForPicture() && _frameAnimation.state() != QAbstractAnimation::Running) {
        // Tiles that wait look alike: one look drawn for all of them.
        QPainter p(this);
        p.drawImage(QPointF(0, 0), _waitingLook());
        return;
    }
    const QSize pixels = size() * dpr;
    if (!_renderedValid || _rendered.size() != pixels) {
        if (_rendered.size() != pixels)
            _rendered = QPixmap(pixels);
        _rendered.setDevicePixelRatio(dpr);
        // The pixmap may be reused, and the corners around the card are not painted opaquely, so
        // old content must be cleared.
        _rendered.fill(Qt::transparent);
        QPainter r(&_rendered);
        _render(r);
        _renderedValid = true;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _rendered);
}

void ImportPreviewTile::_render(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = tileRect();
    // The shadow goes straight to the target: on the layer the card mask would cut it away.
    p.drawImage(QPointF(0, 0), _shadow());

    // The card's content is drawn on a layer of its own and cut to the
    // rounded card by a shared mask: a clip path would be rasterized for
    // every tile, and on a busy machine that is what makes drawing dear.
    QImage layer((QSizeF(size()) * devicePixelRatioF()).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(devicePixelRatioF());
    layer.fill(Qt::transparent);
    QPainter q(&layer);
    q.setRenderHint(QPainter::Antialiasing);
    q.fillRect(box, QColor(0xF2, 0xF2, 0xF2));

    const QRect area = pictureArea();
    if (!_picture.isNull()) {
        // The small decoded picture, drawn into the tile's cached look.
        q.save();
        q.setClipRect(area, Qt::IntersectClip);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.drawImage(pictureTarget(), _picture);
        q.restore();
    } else if (showsPlaceholderText()) {
        q.setPen(QColor(0x55, 0x55, 0x55));
        q.setFont(ImportPreviewOverlays::placeholderFont());
        q.drawText(area, Qt::AlignCenter, placeholderText());
    }
    if (_state.selected) {
        q.fillRect(area, QColor(0, 0, 0, qRound(0.38 * 255)));
        const int size = std::min(60, std::min(area.width(), area.height()) / 2);
        const QPixmap check = ImportPreviewOverlays::icon(QStringLiteral("check_circle"), size,
                                                          QColor(0xB9, 0xF6, 0xCA), devicePixelRatioF());
        q.drawPixmap(area.center().x() - size / 2, area.center().y() - size / 2, check);
    }

    // The strip with the icons.
    const QRect strip = stripRect();
    const QColor stripColor = _state.current ? Config::primaryColor() : QColor(Qt::white);
    const QColor iconColor = _state.current ? QColor(Qt::white) : Config::primaryColor();
    q.fillRect(strip, stripColor);
    if (!fullViewIconRect().isEmpty())
        q.drawPixmap(fullViewIconRect().topLeft(), _icon(QStringLiteral("fullscreen"), iconColor));
    q.drawPixmap(infoIconRect().topLeft(), _icon(QStringLiteral("info"), iconColor));
    // DestinationIn keeps the layer only where the mask is opaque, with a soft edge. It acts on
    // the whole layer, so whatever belongs on the card must be drawn before it.
    q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    q.drawImage(QPointF(0, 0), _cardMask());
    q.end();
    p.drawImage(QPointF(0, 0), layer);

    // The frame is drawn over the finished card. A pen lies centred on its path, so the inset of
    // 1.5 keeps the 3-wide line inside the card's edge.
    if (_frameProgress > 0) {
        QColor frame = Config::primaryColor();
        frame.setAlphaF(_frameProgress);
        p.setPen(QPen(frame, kFrameWidth));
        p.setBrush(Qt::NoBrush);
        const qreal half = kFrameWidth / 2.0;
        p.drawRoundedRect(box.adjusted(half, half, -half, -half), kRadius, kRadius);
    }
}

void ImportPreviewTile::mousePressEvent(QMouseEvent* event)
{
    _pressed = event->button();
    event->accept();
}

void ImportPreviewTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Read and reset before a callback runs, because a callback may open a menu or remove this
    // tile.
    const Qt::MouseButton pressed = _pressed;
    _pressed = Qt::NoButton;
    event->accept();
    // A click needs press and release of one button within the widget; dragging off cancels it.
    // The shadow margin belongs to rect(), so it takes clicks too.
    if (pressed != event->button() || !rect().contains(event->position().toPoint()))
        return;
    const QPoint pos = event->position().toPoint();
    if (pressed == Qt::RightButton) {
        if (pictureArea().contains(pos) && _callbacks.onContextMenu)
            _callbacks.onContextMenu(event->globalPosition().toPoint());
        return;
    }
    if (pressed != Qt::LeftButton)
        return;
    // Icons take clicks 4 pixels around them, and the two areas do not meet: rows 13 to 42 here,
    // 44 to 73 for the info icon. Without the empty check, an empty rectangle grown by 4 would
    // catch clicks in the widget's corner.
    if (!fullViewIconRect().isEmpty() && fullViewIconRect().adjusted(-4, -4, 4, 4).contains(pos)) {
        if (_callbacks.onFullView)
            _callbacks.onFullView();
        return;
    }
    if (infoIconRect().adjusted(-4, -4, 4, 4).contains(pos)) {
        if (_callbacks.onInfo)
            _callbacks.onInfo(event->globalPosition().toPoint());
        return;
    }
    if (_callbacks.onClicked)
        _callbacks.onClicked();
}

// Qt sends press, release, double click, release. The first release has already called onClicked;
// with _pressed reset, the last one finds no match and does nothing. A double click on the picture
// thus gives one onClicked, then one onDoubleClicked.
void ImportPreviewTile::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: no second click.
    _pressed = Qt::NoButton;
    event->accept();
    if (event->button() == Qt::LeftButton && pictureArea().contains(event->position().toPoint())
        && _callbacks.onDoubleClicked)
        _callbacks.onDoubleClicked();
}

void ImportPreviewTile::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (_callbacks.onHover)
        _callbacks.onHover(true);
}

void ImportPreviewTile::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (_callbacks.onHover)
        _callbacks.onHover(false);
}
