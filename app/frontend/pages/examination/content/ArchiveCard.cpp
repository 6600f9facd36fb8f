#include "frontend/pages/examination/content/ArchiveCard.h"

#include "frontend/pages/examination/content/ArchiveGridRule.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneImage.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QHash>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace {

constexpr int kPadding = 8;
constexpr int kLineGap = 2;

QColor selectedColor()
{
    QColor c = Config::primaryColor();
    c.setAlphaF(0.9);
    return c;
}

QFont nameFont()
{
    QFont f = Config::p().font;
    f.setBold(true);
    return f;
}

QFont lineFont()
{
    return Config::p().font;
}

QFont categoryFont()
{
    QFont f = Config::p(Fonts::varelaFamily(), QColor(0xCD, 0xCD, 0xCD), QFont::Light).font;
    f.setPixelSize(std::max(9, f.pixelSize() > 0 ? f.pixelSize() - 3 : 11));
    if (f.pixelSize() <= 0)
        f.setPointSizeF(std::max(7.0, f.pointSizeF() - 2));
    return f;
}

// The dark layer with the check mark over a selected card's thumbnail.
class SelectionLayer : public QWidget {
public:
    explicit SelectionLayer(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 115)); // black at 45 %
        const QPixmap check = Fonts::iconPixmap(QStringLiteral("check"), 50, QColor(0x90, 0xEE, 0x90), devicePixelRatioF());
        const QSize s = check.deviceIndependentSize().toSize();
        painter.drawPixmap(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), check);
    }
};

// A deleted file's card at 45 % opacity: the grid's background laid over the
// card at the rest, which is what the card at 45 % over that background looks like.
class DimLayer : public QWidget {
public:
    explicit DimLayer(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor veil = ArchiveCard::gridBackground();
        veil.setAlphaF(1.0 - ArchiveCard::kDeletedOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(veil);
        painter.drawRect(rect());
    }
};

} // namespace

QColor ArchiveCard::shadowColor(bool selected)
{
    return selected ? QColor(0x99, 0x99, 0x99) : QColor(0xFF, 0xFF, 0xFF);
}

ArchiveCard::ArchiveCard(const ExaminationFile& file, bool selected, Look look, QWidget* parent)
    : QWidget(parent), _file(file), _selected(selected), _look(look),
      _color(selected ? selectedColor() : QColor(Qt::white))
{
    setObjectName(QStringLiteral("archiveCard"));
    setAccessibleName(file.fileName + QLatin1Char('.') + file.extension);
    setAttribute(Qt::WA_Hover);
    if (look.handCursor)
        setCursor(Qt::PointingHandCursor);
    _image = new PelvaneImage(file.id, this);
    _image->setAttribute(Qt::WA_TransparentForMouseEvents);
    _selectionLayer = new SelectionLayer(this);
    _selectionLayer->setVisible(selected);
    _dimLayer = new DimLayer(this);
    _dimLayer->setVisible(dimmed());
    _colorAnimation.setEasingCurve(QEasingCurve::InCubic);
    connect(&_colorAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _color = v.value<QColor>();
        update();
    });
}

bool ArchiveCard::dimmed() const
{
    return _look.dimDeleted && !_file.isVisible;
}

void ArchiveCard::setFile(const ExaminationFile& file)
{
    _file = file;
    _image->setFileId(file.id);
    _dimLayer->setVisible(dimmed());
    update();
}

void ArchiveCard::setSelected(bool selected, bool animated)
{
    if (selected == _selected)
        return;
    _selected = selected;
    _selectionLayer->setVisible(selected);
    const QColor target = selected ? selectedColor() : QColor(Qt::white);
    _colorAnimation.stop();
    if (animated && Config::instance().animations_activated) {
        _colorAnimation.setDuration(kColorAnimationMs);
        _colorAnimation.setStartValue(_color);
        _colorAnimation.setEndValue(target);
        _colorAnimation.start();
    } else {
        _color = target;
    }
    update();
}

void ArchiveCard::setElevation(int elevation)
{
    if (elevation == _elevation)
        return;
    _elevation = elevation;
    emit elevationChanged();
}

int ArchiveCard::_textHeight() const
{
    const int name = QFontMetrics(nameFont()).height();
    const int line = QFontMetrics(lineFont()).height();
    int h = kPadding + name + kLineGap + line;
    if (!_file.comment.isEmpty())
        h += kLineGap + line;
    if (_look.showCategory)
        h += kLineGap + QFontMetrics(categoryFont()).height();
    return h + kPadding;
}

void ArchiveCard::_layoutChildren()
{
    const QRect picture(kPadding, kPadding, std::max(1, width() - 2 * kPadding),
                        std::max(1, height() - kPadding - _textHeight()));
    _image->setGeometry(picture);
    _selectionLayer->setGeometry(picture);
    _dimLayer->setGeometry(rect());
    _dimLayer->raise();
}

void ArchiveCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _layoutChildren();
}

void ArchiveCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(path, _color);

    const bool light = _selected;
    const QColor text = light ? QColor(Qt::white) : QColor(Qt::black);
    const int x = kPadding + 2;
    const int w = width() - 2 * x;
    int y = height() - _textHeight() + kPadding;

    auto drawLine = [&](const QFont& font, const QColor& color, const QString& content) {
        painter.setFont(font);
        painter.setPen(color);
        const QFontMetrics fm(font);
        painter.drawText(QRect(x, y, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         fm.elidedText(content, Qt::ElideRight, w));
        y += fm.height() + kLineGap;
    };
    drawLine(nameFont(), text, _file.fileName);
    drawLine(lineFont(), text, ArchiveGridRule::timeStampString(_file.creationTimestamp));
    if (!_file.comment.isEmpty())
        drawLine(lineFont(), text, _file.comment);
    if (_look.showCategory)
        drawLine(categoryFont(), QColor(0xCD, 0xCD, 0xCD), _file.categoryName);
}

void ArchiveCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClicked) {
        event->accept();
        onClicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ArchiveCard::contextMenuEvent(QContextMenuEvent* event)
{
    if (onContextMenu) {
        event->accept();
        onContextMenu(event->globalPos());
    }
}

void ArchiveCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (onHover)
        onHover(true);
}

void ArchiveCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onHover)
        onHover(false);
}

// --- the canvas

ArchiveGridCanvas::ArchiveGridCanvas(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("archiveGridCanvas"));
}

ArchiveGridCanvas::~ArchiveGridCanvas()
{
    // The cards go after this list: they must not reach it any more.
    for (ArchiveCard* card : std::as_const(_cards))
        disconnect(card, nullptr, this, nullptr);
    _cards.clear();
}

void ArchiveGridCanvas::addCard(ArchiveCard* card)
{
    _cards.append(card);
    connect(card, &ArchiveCard::elevationChanged, this, [this, card] {
        update(card->geometry().adjusted(-60, -60, 60, 60));
    });
    connect(card, &QObject::destroyed, this, [this, card] { _cards.removeOne(card); });
}

namespace {

// The soft shadow of a card of one size, elevation and colour, painted once
// into a picture and then only copied: the grids paint many cards per frame.
QPixmap shadowPicture(const QSize& card, int elevation, const QColor& base, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(card.width())
                            .arg(card.height())
                            .arg(elevation)
                            .arg(base.rgba())
                            .arg(dpr);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return found.value();
    if (cache.size() > 64)
        cache.clear();
    const int e = elevation;
    const QSize size(card.width() + 2 * e, card.height() + 2 * e + e / 2);
    QPixmap picture(size * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Rings fading outwards, shifted down with the elevation, the way a raised card throws it.
    const QRectF rect = QRectF(QPointF(e, e + e / 4.0), QSizeF(card));
    const int rings = std::clamp(e / 3, 2, 10);
    const qreal spread = e * 0.6;
    QColor color = base;
    for (int i = rings; i >= 1; --i) {
        const qreal grow = spread * i / rings;
        color.setAlphaF(0.5 / rings * (1.0 - qreal(i - 1) / rings) * 1.5);
        painter.setBrush(color);
        painter.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow), ArchiveCard::kRadius + grow,
                                ArchiveCard::kRadius + grow);
    }
    painter.end();
    cache.insert(key, picture);
    return picture;
}

} // namespace

void ArchiveGridCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), ArchiveCard::gridBackground());
    for (const ArchiveCard* card : std::as_const(_cards)) {
        if (!card->isVisible())
            continue;
        const int e = card->elevation();
        const QRect bounds = card->geometry().adjusted(-e, -e, e, e * 3 / 2);
        if (!event->rect().intersects(bounds))
            continue;
        painter.drawPixmap(card->geometry().topLeft() - QPoint(e, e),
                           shadowPicture(card->size(), e, ArchiveCard::shadowColor(card->isSelected()),
                                         devicePixelRatioF()));
    }
}
