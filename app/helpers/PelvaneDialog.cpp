/*
 * Builds and paints a dialog frame of three stacked parts: title band, body and button row. Both
 * constructors end in _build() and differ only in what the close button calls. The add methods
 * append to the body or the button row, so the order of calls is the order on screen. The white
 * box and the coloured band are not widget backgrounds: paintEvent() draws them behind the
 * children and takes the band's height from the laid-out title widget.
 */
#include "helpers/PelvaneDialog.h"

#include "helpers/AnimatedDialog.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Fonts.h"
#include "helpers/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

PelvaneDialog::PelvaneDialog(AnimatedDialog& dialog, const QString& title, QSize size, QWidget* parent)
    : QFrame(parent)
{
    // The close button may outlive the dialog it refers to, so the callback holds a guarded
    // pointer and checks it on each click.
    QPointer<AnimatedDialog> d(&dialog);
    _build(title, size, [d] {
        if (d)
            d->closeDialog();
    });
}

PelvaneDialog::PelvaneDialog(const QString& title, QSize size, std::function<void()> onClose, QWidget* parent)
    : QFrame(parent)
{
    _build(title, size, std::move(onClose));
}

TextStyle PelvaneDialog::defaultTextStyle()
{
    return Config::h6();
}

void PelvaneDialog::_build(const QString& title, QSize size, std::function<void()> onClose)
{
    // Leaves the area outside the rounded corners transparent; otherwise the corners would show as
    // filled squares.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    _band = new QWidget(this);
    _band->setObjectName(QStringLiteral("titleBand"));
    auto* bandLayout = new QHBoxLayout(_band);
    bandLayout->setContentsMargins(15 + 10, 15, 15, 15);
    bandLayout->setSpacing(25);
    _title = new QLabel(title, _band);
    // Keeps a title containing "<b>" or similar from being read as rich text.
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    _title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Needs _title, so it must come after the label is created. Callers can replace the style
    // later.
    setTitleStyle(Config::h3(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
    bandLayout->addWidget(_title, 1);
    _closeButton = new ClosePopupButton(std::move(onClose), 300, _band);
    bandLayout->addWidget(_closeButton, 0, Qt::AlignVCenter);
    outer->addWidget(_band);

    _body = new QWidget(this);
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(kPadding, kPadding, kPadding, 10);
    _bodyLayout->setSpacing(15);
    // The body alone has a stretch factor, so in a dialog of fixed height it takes the space that
    // band and buttons leave.
    outer->addWidget(_body, 1);

    _buttons = new QWidget(this);
    _buttonRow = new QHBoxLayout(_buttons);
    _buttonRow->setContentsMargins(kPadding, 0, kPadding, 20);
    _buttonRow->setSpacing(10);
    // The leading stretch pushes the buttons to the right edge.
    _buttonRow->addStretch(1);
    outer->addWidget(_buttons);
    // A dialog without buttons gets no empty row at the bottom; addButton() brings the row back.
    _buttons->hide();

    // A height of 0 means "as high as the content": QSize(600, 0) fixes the width at 600 and
    // leaves the height to the layout.
    if (size.height() > 0) {
        setFixedSize(size);
    } else {
        setFixedWidth(size.width());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
}

void PelvaneDialog::setTitleAlignment(Qt::Alignment alignment)
{
    _title->setAlignment(alignment);
}

void PelvaneDialog::setTitleStyle(const TextStyle& style)
{
    _title->setFont(style.font);
    // Changes a copy of the label's own palette, so its other colours stay as they were.
    QPalette pal = _title->palette();
    pal.setColor(QPalette::WindowText, style.color);
    _title->setPalette(pal);
}

void PelvaneDialog::setBandEndOpacity(qreal opacity)
{
    // Values outside 0 to 1 are clamped, as setAlphaF() expects that range. The repaint is needed
    // because the value is only used in paintEvent().
    _bandEndOpacity = qBound(0.0, opacity, 1.0);
    update();
}

QLabel* PelvaneDialog::addText(const QString& text, const TextStyle& style)
{
    QLabel* label = plainLabel(text, style, _body);
    label->setWordWrap(true);
    _bodyLayout->addWidget(label);
    return label;
}

// Returns the whole row; the parts can be found in it by their object names "icon" and "text".
QWidget* PelvaneDialog::addIconText(const QString& materialIcon, const QColor& iconColor, int iconSize,
                                    const QString& text, const TextStyle& style)
{
    auto* row = new QWidget(_body);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    QLabel* icon = Fonts::iconLabel(materialIcon, iconSize, iconColor, row);
    icon->setObjectName(QStringLiteral("icon"));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    label->setPalette(pal);
    // The text takes the width left by the icon and wraps within it, while the icon stays centred
    // beside it.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(label, 1);
    _bodyLayout->addWidget(row);
    return row;
}

void PelvaneDialog::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    // The layout makes the widget a child of the body, which then owns it.
    _bodyLayout->addWidget(widget, stretch, alignment);
}

void PelvaneDialog::addStretch()
{
    // Takes up spare height at this point, so what was added before stays at the top.
    _bodyLayout->addStretch(1);
}

QPushButton* PelvaneDialog::addButton(const QString& text, std::function<void()> onClick, ButtonKind kind)
{
    auto* button = new QPushButton(text, _buttons);
    _styleButton(button, kind);
    // The check must precede the move. With the button as context the connection ends when the
    // button is destroyed.
    if (onClick)
        connect(button, &QPushButton::clicked, button, [onClick = std::move(onClick)] { onClick(); });
    _buttonRow->addWidget(button);
    // The row is hidden until the first button arrives; for later ones this changes nothing.
    _buttons->show();
    return button;
}

void PelvaneDialog::_styleButton(QPushButton* button, ButtonKind kind)
{
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(42);
    button->setMinimumWidth(90);
    // Only the font is used from this style; the text colour is set by the style sheets below,
    // white on filled buttons and primary on the others.
    const TextStyle style = Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold);
    button->setFont(style.font);
    const QString primary = Config::primaryColor().name();
    // Both kinds have the same focus border, which shows where the keyboard is. The flat kind has
    // no fill until hovered, and then only a faint one (alpha 30 of 255).
    if (kind == ButtonKind::Filled) {
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: 10px; padding: 8px 22px; }"
            "QPushButton:hover { background: %2; }"
            "QPushButton:pressed { background: %3; }"
            "QPushButton:focus { border: 2px solid #8C9AC4; }")
            .arg(primary, Config::primaryColor().lighter(125).name(), Config::primaryColor().darker(125).name()));
    } else {
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: transparent; color: %1; border: none; border-radius: 10px; padding: 8px 16px; }"
            "QPushButton:hover { background: rgba(45, 60, 102, 30); }"
            "QPushButton:focus { border: 2px solid #8C9AC4; }")
            .arg(primary));
    }
}

void PelvaneDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // Must be painted before the band, whose fading end lets this white show through.
    painter.fillPath(box, Qt::white);

    // The title band: the box's top corners, square at the bottom.
    const QRectF band(0, 0, width(), _band->geometry().bottom() + 1);
    QPainterPath bandPath;
    bandPath.addRect(band);
    // Cutting the band with the box rounds its top corners and keeps its lower edge straight.
    // QRect::bottom() is the last row inside, hence the 1 added above: a band 72 high from 0 has
    // bottom 71.
    bandPath = bandPath.intersected(box);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    QColor start = Config::secondaryColor();
    // Both ends share one colour and differ only in opacity: at 1 the band is even, at 0 it fades
    // to white on the right.
    QColor end = start;
    end.setAlphaF(_bandEndOpacity);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillPath(bandPath, gradient);
}
