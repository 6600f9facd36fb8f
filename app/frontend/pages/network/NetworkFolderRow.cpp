/*
 * Draws one selectable folder row and turns mouse input into the choose and remove callbacks. The
 * selection drives two things: _applyLook switches icons and link style at once, while _fade moves
 * _level between 0 and 1 and paintEvent uses it as the opacity of the background. A click does not
 * select the row by itself; the owner has to call setSelected.
 */
#include "frontend/pages/network/NetworkFolderRow.h"

#include "frontend/pages/network/NetworkFolderLinkText.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

// The level starts at its final value, so a row created as selected appears without a fade.
NetworkFolderRow::NetworkFolderRow(const NetworkFolder& folder, bool selected, std::function<void()> onChoose,
                                   std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), _folder(folder), _selected(selected), _level(selected ? 1.0 : 0.0),
      _onChoose(std::move(onChoose))
{
    setObjectName(QStringLiteral("networkFolderRow"));
    setAccessibleName(folder.link);
    setFixedHeight(Height);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(15, 0, 15, 0);
    layout->setSpacing(10);
    _check = new QLabel(this);
    _check->setObjectName(QStringLiteral("check"));
    // The fixed size keeps the link in place when the check is blank.
    _check->setFixedSize(IconSize, IconSize);
    layout->addWidget(_check);
    _link = new NetworkFolderLinkText(folder.link, this);
    _link->setObjectName(QStringLiteral("link"));
    layout->addWidget(_link, 1);
    _remove = new QToolButton(this);
    _remove->setObjectName(QStringLiteral("remove"));
    _remove->setAutoRaise(true);
    _remove->setCursor(Qt::PointingHandCursor);
    _remove->setIconSize(QSize(IconSize, IconSize));
    _remove->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The button handles its own left clicks, so removing does not also choose the row.
    connect(_remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
        if (onRemove)
            onRemove();
    });
    layout->addWidget(_remove);

    // Read once per row; a duration of 0 makes setSelected skip the animation.
    _fade.setDuration(Config::instance().animations_activated ? BackgroundMs : 0);
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _level = v.toReal();
        update();
    });
    _applyLook();
}

void NetworkFolderRow::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    _fade.stop();
    // Starts from the level reached so far: a row deselected at 0.4 fades from 0.4 to 0 instead of
    // jumping to 1 first.
    _fade.setStartValue(_level);
    _fade.setEndValue(selected ? 1.0 : 0.0);
    if (_fade.duration() == 0) {
        _level = selected ? 1.0 : 0.0;
        update();
    } else {
        _fade.start();
    }
    _applyLook();
}

void NetworkFolderRow::_applyLook()
{
    const QColor iconColor = _selected ? QColor(Qt::white) : QColor(Qt::black);
    _check->setPixmap(_selected ? Fonts::iconPixmap(QStringLiteral("check"), IconSize, Qt::white, devicePixelRatioF())
                                : QPixmap());
    QFont font = Config::p().font;
    font.setBold(_selected);
    _link->setTextStyle(font, _selected ? QColor(Qt::white) : Config::p().color);
    _remove->setIcon(Fonts::icon(QStringLiteral("remove"), IconSize, iconColor));
}

// The level multiplies the gradient's own alpha: at 0.5 the left edge has 0.375 opacity and the
// right edge 0.5.
void NetworkFolderRow::paintEvent(QPaintEvent*)
{
    if (_level <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(_level);
    QColor from = Config::primaryColor();
    from.setAlphaF(0.75);
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, Config::primaryColor());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), Radius, Radius);
    painter.fillPath(path, gradient);
}

// Accepting the press keeps it from passing on to the parent and makes the release arrive here.
void NetworkFolderRow::mousePressEvent(QMouseEvent* event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

// A press dragged off the row and released outside chooses nothing. The callback runs last, after
// _pressed is reset.
void NetworkFolderRow::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (click && _onChoose)
        _onChoose();
}
