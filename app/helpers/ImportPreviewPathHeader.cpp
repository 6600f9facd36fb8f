#include "helpers/ImportPreviewPathHeader.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/ImportPreviewOverlays.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {
QFont headerFont() { return Config::h5(Fonts::openSansFamily(), Qt::black).font; }
constexpr int kIcon = 24;
} // namespace

ImportPreviewPathHeader::ImportPreviewPathHeader(std::function<void()> onGoUp, QWidget* parent)
    : QWidget(parent), _onGoUp(std::move(onGoUp))
{
    setCursor(Qt::PointingHandCursor);
    _animation.setDuration(kHoverMs);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _scale = v.toReal();
        update();
    });
}

ImportPreviewPathHeader::~ImportPreviewPathHeader()
{
    _animation.stop();
    _animation.disconnect(this);
}

void ImportPreviewPathHeader::setFolder(const QString& folder)
{
    if (folder == _folder)
        return;
    _folder = folder;
    setAccessibleName(text());
    updateGeometry();
    update();
}

void ImportPreviewPathHeader::setCanGoUp(bool canGoUp)
{
    if (canGoUp == _canGoUp)
        return;
    _canGoUp = canGoUp;
    _animateScale();
}

void ImportPreviewPathHeader::setHovered(bool hovered)
{
    _hovered = hovered;
    _animateScale();
}

QString ImportPreviewPathHeader::iconName() const
{
    return _hovered && _canGoUp ? QStringLiteral("arrow_upward") : QStringLiteral("more_horiz");
}

qreal ImportPreviewPathHeader::_targetScale() const { return _hovered && _canGoUp ? 1.1 : 0.9; }

void ImportPreviewPathHeader::_animateScale()
{
    const qreal target = _targetScale();
    _animation.stop();
    if (Config::instance().animations_activated && !qFuzzyCompare(target, _scale)) {
        _animation.setStartValue(_scale);
        _animation.setEndValue(target);
        _animation.start();
    } else {
        _scale = target;
        update();
    }
}

QSize ImportPreviewPathHeader::sizeHint() const
{
    const QFontMetrics fm(headerFont());
    // Room for the box at 1.1 times its size.
    const int w = 20 + kIcon + 10 + fm.horizontalAdvance(text()) + 4 + 20;
    const int h = std::max(kIcon, fm.height()) + 20;
    return QSize(qRound(w * 1.1), qRound(h * 1.1));
}

void ImportPreviewPathHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = headerFont();
    const QFontMetrics fm(font);
    const qreal w = std::min<qreal>(width() / 1.1, 20 + kIcon + 10 + fm.horizontalAdvance(text()) + 4 + 20);
    const qreal h = height() / 1.1;
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(_scale, _scale);
    const QRectF box(-w / 2, -h / 2, w, h);
    p.setPen(QPen(QColor(0, 0, 0, 30), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, h / 2, h / 2);
    p.drawPixmap(QPointF(box.left() + 20, -kIcon / 2.0),
                 ImportPreviewOverlays::icon(iconName(), kIcon, Config::primaryColor(), devicePixelRatioF()));
    p.setFont(font);
    p.setPen(Qt::black);
    const QRectF textBox(box.left() + 20 + kIcon + 10, box.top(), box.width() - (20 + kIcon + 10) - 20, box.height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(text(), Qt::ElideLeft, int(textBox.width())));
}

void ImportPreviewPathHeader::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void ImportPreviewPathHeader::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void ImportPreviewPathHeader::mousePressEvent(QMouseEvent* event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ImportPreviewPathHeader::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (!click || !_canGoUp)
        return;
    setHovered(false);
    if (_onGoUp)
        _onGoUp();
}
