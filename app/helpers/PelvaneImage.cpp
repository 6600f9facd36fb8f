/*
 * Fills a tile in two asynchronous steps, each with its own QFutureWatcher: _startLoad fetches the
 * content, then _ensurePicture takes a picture of the tile's device-pixel size from ThumbnailCache
 * or has a worker decode one. The end of a load, a resize, a show and a paint can call
 * _ensurePicture, which returns early when nothing is left to do. _generation and the watcher
 * pointers tie a late result to the request that asked for it. shows() derives the painted state
 * from the fields, so no separate state must be kept in step.
 */
#include "helpers/PelvaneImage.h"

#include "backend/ImageLoader.h"
#include "helpers/Assets.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/LoadingShimmer.h"
#include "helpers/ThumbnailCache.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace {

ImageLoader* g_loader = nullptr;
int s_decodesStarted = 0;

// Marks a cached picture that stands for content the decoder rejected.
const QString PlaceholderMark = QStringLiteral("pelvane-placeholder");

// The mark travels inside the image as text, so a cache hit can restore _pictureIsPlaceholder
// without a second table. The parameter is a copy: the caller's picture stays unmarked.
QImage marked(QImage picture, bool placeholder)
{
    if (placeholder)
        picture.setText(PlaceholderMark, QStringLiteral("1"));
    return picture;
}

bool isMarked(const QImage& picture)
{
    return picture.text(PlaceholderMark) == QLatin1String("1");
}

QByteArray placeholderBytes()
{
    static const QByteArray bytes = Assets::load(QStringLiteral("images/image_not_found.jpg"));
    return bytes;
}

// Scales to cover the target, then cuts out the middle: 400x300 for a target of 100x150 becomes
// 200x150, and the copy starts at x = (200 - 100) / 2 = 50. Input that already has the covering
// size is just cropped.
QImage coverCrop(QImage image, const QSize& target)
{
    if (image.size() != target) {
        const QSize scaled = image.size().scaled(target, Qt::KeepAspectRatioByExpanding);
        if (scaled != image.size())
            image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image = image.copy(QRect((image.width() - target.width()) / 2, (image.height() - target.height()) / 2,
                                 target.width(), target.height()));
    }
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

} // namespace

PelvaneImage::PelvaneImage(const GraphQLNumber& fileId, QWidget* parent) : QWidget(parent), _fileId(fileId)
{
    // Qt does not clear the background for this widget, so paintEvent has to cover the whole
    // rectangle in each state.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _startLoad();
}

PelvaneImage::~PelvaneImage()
{
    _cancelLoad();
    // The base destructor can no longer reach this class's hideEvent, so the subscription is ended
    // here.
    LoadingShimmer::instance().unsubscribe(this);
}

int PelvaneImage::decodesStarted()
{
    return s_decodesStarted;
}

void PelvaneImage::setImageLoader(ImageLoader* loader)
{
    g_loader = loader;
}

bool PelvaneImage::canShow(const QString& extension)
{
    static const QStringList shown{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"),
                                   QStringLiteral("tiff"), QStringLiteral("png"), QStringLiteral("bmp"),
                                   QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("dcm")};
    return shown.contains(extension.toLower());
}

QString PelvaneImage::documentText() const
{
    return _container ? QStringLiteral(".") + _container->extension() : QString();
}

void PelvaneImage::setFileId(const GraphQLNumber& fileId)
{
    if (fileId == _fileId)
        return;
    // The earlier file's load and picture are no longer wanted: a late
    // result must not appear under the new file.
    _cancelLoad();
    // A second guard besides the disconnect in _cancelLoad: handlers hold the number they started
    // with and ignore their result once it differs.
    ++_generation;
    _fileId = fileId;
    _container.reset();
    _failed = false;
    _picture = QImage();
    _pictureIsPlaceholder = false;
    _startLoad();
    update();
}

void PelvaneImage::_startLoad()
{
    if (!Config::instance().thumbnails_activated)
        return;
    _token = CancellationToken();
    const quint64 generation = _generation;
    auto* watcher = new QFutureWatcher<XJVContainer>(this);
    _loadOperation = watcher;
    // Connected before setFuture, the order Qt asks for so that no finished signal is missed.
    connect(watcher, &QFutureWatcher<XJVContainer>::finished, this,
            [this, generation, watcher] { _loaded(generation, watcher); });
    try {
        ImageLoader& loader = g_loader ? *g_loader : ImageLoader::instance();
        watcher->setFuture(loader.getImageBytesFromFileId(_fileId, *_token));
    } catch (const std::exception& e) {
        // The loader threw before it handed over a future, so finished will not come. With _failed
        // set, a later show, resize or paint gets the placeholder through _ensurePicture.
        _log.shout(QStringLiteral("Image loading failed: ") + QString::fromUtf8(e.what()));
        _loadOperation = nullptr;
        watcher->deleteLater();
        _failed = true;
    }
}

// Drops both steps. The watchers are disconnected first, since a finished event may already be
// queued. A running decode is not stopped: it ends on its own copies and its result is discarded.
void PelvaneImage::_cancelLoad()
{
    if (_decode) {
        _decode->disconnect(this);
        _decode->deleteLater();
        _decode = nullptr;
    }
    if (!_loadOperation)
        return;
    _token->cancel();
    _log.info(QStringLiteral("Image loading canceled"));
    _loadOperation->disconnect(this);
    _loadOperation->deleteLater();
    _loadOperation = nullptr;
}

void PelvaneImage::_loaded(quint64 generation, QFutureWatcher<XJVContainer>* watcher)
{
    watcher->deleteLater();
    if (generation != _generation || watcher != _loadOperation)
        return;
    _loadOperation = nullptr;
    QFuture<XJVContainer> future = watcher->future();
    if (future.resultCount() > 0) {
        _container = future.result();
    } else {
        // The server request failed: the placeholder picture, for this tile
        // only; the next grid tries again.
        QString why = QStringLiteral("no result");
        // This does not block, as the future has finished; the call rethrows the stored exception
        // to get the text for the log.
        try {
            future.waitForFinished();
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        } catch (...) {
        }
        _log.warning(QStringLiteral("Image loading failed for file ") + _fileId.text() + QStringLiteral(": ") + why);
        _failed = true;
    }
    // A document tile is final now; a picture tile reports contentReady from _ensurePicture or
    // _decoded once it has the right size.
    if (_container && !canShow(_container->extension()))
        emit contentReady();
    else
        _ensurePicture();
    update();
}

QSize PelvaneImage::_devicePixels() const
{
    const qreal dpr = devicePixelRatioF();
    return QSize(qRound(width() * dpr), qRound(height() * dpr));
}

bool PelvaneImage::_showsPicture() const
{
    return _failed || (_container && canShow(_container->extension()));
}

// False is no error: the content, the size or the visibility may still be lacking, or a decode is
// under way. The cache is asked before the visibility test, so a hidden tile can still take a
// ready picture.
bool PelvaneImage::_ensurePicture()
{
    if (!_showsPicture())
        return false;
    const QSize px = _devicePixels();
    if (px.isEmpty())
        return false;
    if (!_picture.isNull() && _picture.size() == px)
        return true;
    // _failed is tested first because a failed load leaves _container empty. Failed and cancelled
    // loads stay out of the cache, or their picture would stand under the file id for other tiles.
    const bool cacheable = !_failed && !_container->isCancelled();
    if (cacheable) {
        if (std::optional<QImage> hit = ThumbnailCache::instance().find(_fileId, px)) {
            _picture = *hit;
            // The lookup uses pixels, not the ratio: 200x200 may be a 200 wide tile at ratio 1 or
            // a 100 wide one at ratio 2, so the tile sets its own ratio.
            _picture.setDevicePixelRatio(devicePixelRatioF());
            _pictureIsPlaceholder = isMarked(*hit);
            if (_decode) {
                _decode->disconnect(this);
                _decode->deleteLater();
                _decode = nullptr;
            }
            update();
            emit contentReady();
            return true;
        }
    }
    // Decode only once the grid has laid the tile out.
    if (!isVisible())
        return false;
    // Repeated calls for the same size wait for the running decode; another size drops it and
    // starts anew.
    if (_decode && _decodeSize == px)
        return false;
    if (_decode) {
        _decode->disconnect(this);
        _decode->deleteLater();
    }
    QByteArray bytes;
    if (_failed)
        bytes = placeholderBytes();
    else
        bytes = _container->hasPreview() ? *_container->preview() : _container->bytes();
    const quint64 generation = _generation;
    _decodeSize = px;
    auto* decode = new QFutureWatcher<Decoded>(this);
    _decode = decode;
    ++s_decodesStarted;
    connect(decode, &QFutureWatcher<Decoded>::finished, this,
            [this, generation, cacheable, decode] { _decoded(generation, cacheable, decode); });
    // The task gets copies and no pointer to the tile, so it may outlive the tile.
    // placeholderBytes() runs here, on the UI thread.
    _decode->setFuture(
        QtConcurrent::run(&PelvaneImage::_decodeTask, bytes, placeholderBytes(), px, devicePixelRatioF()));
    return false;
}

PelvaneImage::Decoded PelvaneImage::_decodeTask(const QByteArray& bytes, const QByteArray& placeholder,
                                                const QSize& target, qreal devicePixelRatio)
{
    Decoded out;
    try {
        out.picture = decodeCover(bytes, target);
        if (out.picture.isNull()) {
            out.placeholder = true;
            out.picture = decodeCover(placeholder, target);
        }
        out.picture.setDevicePixelRatio(devicePixelRatio);
    } catch (...) {
        out = Decoded{};
    }
    return out;
}

void PelvaneImage::_decoded(quint64 generation, bool cacheable, QFutureWatcher<Decoded>* watcher)
{
    watcher->deleteLater();
    if (generation != _generation || watcher != _decode)
        return;
    _decode = nullptr;
    if (watcher->future().resultCount() == 0)
        return;
    const Decoded result = watcher->future().result();
    if (result.picture.isNull())
        return;
    // The mark goes into the cached copy. coverCrop cut the picture to the requested size, so its
    // size matches what find() asks for.
    if (cacheable)
        ThumbnailCache::instance().insert(_fileId, result.picture.size(), marked(result.picture, result.placeholder));
    _picture = result.picture;
    _pictureIsPlaceholder = result.placeholder;
    update();
    // If the tile grew from 200x200 to 300x300 during the decode, the old picture is shown
    // stretched while the new size is sought; contentReady waits for that one.
    if (_picture.size() == _devicePixels())
        emit contentReady();
    else
        _ensurePicture();
}

PelvaneImage::Shows PelvaneImage::shows() const
{
    if (!Config::instance().thumbnails_activated)
        return Shows::Substitute;
    if (_container && !_failed && !canShow(_container->extension()))
        return Shows::Document;
    // The order matters: _showsPicture() and _failed guard the access to _container, which is
    // empty after a failed load.
    if (_showsPicture() && !_picture.isNull())
        return _pictureIsPlaceholder || _failed || _container->isPlaceholder() ? Shows::Placeholder : Shows::Picture;
    return Shows::Shimmer;
}

void PelvaneImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _ensurePicture();
}

void PelvaneImage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Starts the decode that _ensurePicture held back while the tile was hidden; isVisible() is
    // already true when Qt delivers this event.
    _ensurePicture();
}

void PelvaneImage::hideEvent(QHideEvent* event)
{
    LoadingShimmer::instance().unsubscribe(this);
    QWidget::hideEvent(event);
}

void PelvaneImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Shows what = shows();
    if (what != Shows::Shimmer)
        LoadingShimmer::instance().unsubscribe(this);
    switch (what) {
    case Shows::Substitute:
        _paintSubstitute(painter);
        return;
    case Shows::Document:
        _paintDocument(painter);
        return;
    case Shows::Picture:
    case Shows::Placeholder:
        if (_picture.size() != _devicePixels())
            _ensurePicture(); // another size: the old picture stands in until the new one is decoded
        if (_picture.hasAlphaChannel())
            painter.fillRect(rect(), Qt::white);
        painter.drawImage(QRectF(rect()), _picture);
        return;
    case Shows::Shimmer:
        // Catches a load that failed inside _startLoad, where no decode was started. After a cache
        // hit the shimmer is painted once more, and the update() in _ensurePicture brings the
        // picture.
        if (!_picture.isNull() || _showsPicture())
            _ensurePicture();
        LoadingShimmer::instance().subscribe(this);
        LoadingShimmer::paint(painter, QRectF(rect()), LoadingShimmer::instance().phase());
        return;
    }
}

void PelvaneImage::_paintSubstitute(QPainter& painter)
{
    const qreal dpr = devicePixelRatioF();
    painter.drawImage(QRectF(rect()), substitutePicture(_devicePixels(), dpr));
    const QPixmap icon = Fonts::iconPixmap(QStringLiteral("hide_source"), SubstituteIconSize, Qt::white, dpr);
    painter.setOpacity(0.5);
    painter.drawPixmap(QPointF((width() - SubstituteIconSize) / 2.0, (height() - SubstituteIconSize) / 2.0), icon);
    painter.setOpacity(1.0);
}

void PelvaneImage::_paintDocument(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(rect(), documentTint());
    const TextStyle style = Config::h5(Fonts::varelaFamily(), Qt::black, QFont::Bold);
    painter.setFont(style.font);
    painter.setPen(style.color);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, documentText());

    // The ribbon across the top-right corner.
    painter.save();
    painter.setClipRect(rect());
    painter.translate(width(), 0);
    painter.rotate(45);
    // After the turn, y runs from the corner into the tile along the diagonal. The band lies 28 to
    // 40 from the corner, and with a half length of 40 its far edge ends on the lines of the
    // tile's top and right sides; the clip trims the rest.
    const QRectF band(-40, 28, 80, 12);
    painter.fillRect(band.translated(0, 1.5), QColor(0, 0, 0, 0x30)); // shadow
    painter.fillRect(band, Config::primaryColor());
    QFont font(Fonts::openSansFamily());
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Dokument"));
    painter.restore();
}

QImage PelvaneImage::decodeScaled(const QByteArray& bytes,
                                  const std::function<std::optional<QSize>(const QSize& upright)>& sizeFor)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        // Scale while decoding (a JPEG decodes at a fraction of its size):
        // the stored picture is scaled before it is turned upright.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        // A 4000x3000 JPEG stored with a quarter turn is 3000x4000 upright; if sizeFor answers
        // 300x400, the reader gets 400x300.
        const QSize upright = turned ? stored.transposed() : stored;
        if (const std::optional<QSize> scaled = sizeFor(upright))
            reader.setScaledSize(turned ? scaled->transposed() : *scaled);
    }
    return reader.read();
}

QImage PelvaneImage::decodeCover(const QByteArray& bytes, const QSize& target)
{
    if (bytes.isEmpty() || target.isEmpty())
        return {};
    QImage image = decodeScaled(bytes, [&target](const QSize& upright) -> std::optional<QSize> {
        // The larger ratio covers both sides: 400x300 for 100x150 gives max(0.25, 0.5) = 0.5. A
        // source that would need enlarging is decoded as it is, and coverCrop enlarges it.
        const qreal scale = std::max(qreal(target.width()) / upright.width(), qreal(target.height()) / upright.height());
        if (scale >= 1.0)
            return std::nullopt;
        // Rounded up and held to at least the target, so that rounding cannot leave a side one
        // pixel short for the crop.
        return QSize(std::max(target.width(), int(std::ceil(upright.width() * scale))),
                     std::max(target.height(), int(std::ceil(upright.height() * scale))));
    });
    if (image.isNull())
        return {};
    return coverCrop(std::move(image), target);
}

QImage PelvaneImage::blurVertically(const QImage& source, qreal sigma)
{
    // Premultiplied, so that transparent pixels carry no colour into their neighbours, and four
    // bytes each, so the loops can treat the channels alike.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0 || image.isNull())
        return image;
    // Three sigma hold nearly all of the Gaussian's weight; sigma 25 gives radius 75 and 151
    // weights.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int k = -radius; k <= radius; ++k)
        sum += kernel[k + radius] = std::exp(-float(k * k) / float(2 * sigma * sigma));
    for (float& w : kernel)
        w /= sum;

    const int w = image.width(), h = image.height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    std::vector<float> acc(std::size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = -radius; k <= radius; ++k) {
            const int row = std::clamp(y + k, 0, h - 1); // edges repeat
            const float weight = kernel[k + radius];
            const uchar* line = image.constScanLine(row);
            for (int i = 0; i < w * 4; ++i)
                acc[i] += weight * line[i];
        }
        uchar* target = out.scanLine(y);
        for (int i = 0; i < w * 4; ++i)
            target[i] = uchar(std::clamp(int(acc[i] + 0.5f), 0, 255));
    }
    return out;
}

QImage PelvaneImage::substitutePicture(const QSize& devicePixels, qreal devicePixelRatio)
{
    // Not locked: calls have to stay on the UI thread, where paintEvent makes them. Entries are
    // kept until the process ends.
    static QHash<QString, QImage> made;
    if (devicePixels.isEmpty())
        return {};
    // The ratio belongs in the key because it changes the blur and is stored in the picture:
    // 200x150 at ratio 2 gives "200x150@2".
    const QString key = QString::number(devicePixels.width()) + QLatin1Char('x') + QString::number(devicePixels.height())
        + QLatin1Char('@') + QString::number(devicePixelRatio);
    const auto it = made.constFind(key);
    if (it != made.constEnd())
        return *it;
    QImage unknown(Assets::path(QStringLiteral("images/unknown.png")));
    if (unknown.isNull()) {
        unknown = QImage(devicePixels, QImage::Format_RGB32);
        unknown.fill(QColor(0xBD, 0xBD, 0xBD));
    }
    // On white, so that the picture's transparent parts blur like the rest.
    QImage opaque(devicePixels, QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, coverCrop(unknown, devicePixels));
    }
    // The sigma counts logical pixels: at ratio 2 the blur uses 50 device pixels and looks equally
    // wide on screen.
    QImage picture = blurVertically(opaque, SubstituteSigma * devicePixelRatio).convertToFormat(QImage::Format_RGB32);
    picture.setDevicePixelRatio(devicePixelRatio);
    made.insert(key, picture);
    return picture;
}
