#include "helpers/ImportPreviewFullView.h"

#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/ImportPreviewPicture.h"
#include "helpers/PelvaneDialog.h"

#include <QPainter>
#include <QVBoxLayout>

ImportPreviewFullView::ImportPreviewFullView(QByteArray bytes, QWidget* parent)
    : QWidget(parent), _bytes(std::move(bytes))
{
    setMinimumSize(100, 100);
}

ImportPreviewFullView::~ImportPreviewFullView()
{
    if (_watcher)
        _watcher->disconnect(this);
}

QFuture<QVariant> ImportPreviewFullView::open(QWidget* context, const QByteArray& bytes)
{
    QWidget* window = context ? context->window() : nullptr;
    const QSize windowSize = window ? window->size() : QSize(1420, 720);
    const QSize size(qRound(windowSize.width() * 0.85), qRound(windowSize.height() * 0.85));
    return showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [bytes, size](AnimatedDialog& dialog) {
            auto* frame = new PelvaneDialog(dialog, title(), size);
            frame->addWidget(new ImportPreviewFullView(bytes), 1);
            return frame;
        },
        context, {.barrierDismissible = true, .duration = kDurationMs});
}

void ImportPreviewFullView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_watcher || !_picture.isNull() || _failed)
        return;
    // Decoded once, to the largest size the dialog can show.
    const QSize bound = (size().expandedTo(QSize(200, 200)) * devicePixelRatioF()).expandedTo(QSize(1, 1));
    _watcher = new QFutureWatcher<QImage>(this);
    connect(_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        QFutureWatcher<QImage>* w = _watcher;
        _watcher = nullptr;
        w->deleteLater();
        _picture = w->future().resultCount() ? w->future().result() : QImage();
        _failed = _picture.isNull();
        if (!_failed)
            _picture.setDevicePixelRatio(devicePixelRatioF());
        update();
        emit pictureReady();
    });
    _watcher->setFuture(ImportPreviewPicture::decodeAsync(_bytes, bound));
}

void ImportPreviewFullView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_picture.isNull()) {
        if (_failed) {
            p.setFont(Config::h4(Fonts::openSansFamily(), Qt::darkGray).font);
            p.setPen(Qt::darkGray);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Bild kann nicht angezeigt werden"));
        }
        return;
    }
    const QSizeF shown = _picture.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    p.drawImage(target, _picture);
}
