#include "helpers/ImportPreviewFolderTile.h"

#include "helpers/Assets.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/ImportPreviewOverlays.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

ImportPreviewFolderTile::ImportPreviewFolderTile(ImportItemPtr item, std::function<void()> onClicked,
                                                 std::function<void(bool)> onHover, QWidget* parent)
    : QWidget(parent), _item(std::move(item)), _onClicked(std::move(onClicked)), _onHover(std::move(onHover))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(labelText());
    _folder = ImportPreviewOverlays::asset(QStringLiteral("images/folder.png"));
    _animation.setDuration(kHoverMs);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _scale = v.toReal();
        update();
    });
}

ImportPreviewFolderTile::~ImportPreviewFolderTile()
{
    _animation.stop();
    _animation.disconnect(this);
}

QString ImportPreviewFolderTile::folder() const
{
    return _item ? _item->value(QStringLiteral("folder")).toString() : QString();
}

QString ImportPreviewFolderTile::labelText() const
{
    return QLatin1Char('/') + (_item ? _item->name() : QString());
}

void ImportPreviewFolderTile::setHovered(bool hovered)
{
    if (hovered == _hovered)
        return;
    _hovered = hovered;
    const qreal target = hovered ? kHoverScale : 1.0;
    _animation.stop();
    if (Config::instance().animations_activated) {
        _animation.setStartValue(_scale);
        _animation.setEndValue(target);
        _animation.start();
    } else {
        _scale = target;
        update();
    }
}

void ImportPreviewFolderTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QFont font = Config::h5(Fonts::openSansFamily(), Qt::black).font;
    const QFontMetrics fm(font);
    const int labelHeight = fm.height() + 8;
    const QRectF pictureArea(0, 0, width(), height() - labelHeight);
    if (!_folder.isNull()) {
        const qreal side = std::min(pictureArea.width(), pictureArea.height()) * 0.7 * _scale;
        const QRectF target(pictureArea.center().x() - side / 2, pictureArea.center().y() - side / 2, side, side);
        p.drawPixmap(target, _folder, QRectF(_folder.rect()));
    }
    p.setFont(font);
    p.setPen(Qt::black);
    const QRect label(0, height() - labelHeight, width(), labelHeight);
    p.drawText(label, Qt::AlignCenter, fm.elidedText(labelText(), Qt::ElideRight, width() - 10));
}

void ImportPreviewFolderTile::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
    if (_onHover)
        _onHover(true);
}

void ImportPreviewFolderTile::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
    if (_onHover)
        _onHover(false);
}

void ImportPreviewFolderTile::mousePressEvent(QMouseEvent* event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ImportPreviewFolderTile::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (click && _onClicked)
        _onClicked();
}
