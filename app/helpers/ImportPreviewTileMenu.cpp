/*
 * Builds a panel with two entries and hands their clicks to the two callbacks given at
 * construction. The selected flag is read once, to choose the first entry's icon and text, so a
 * changed selection needs a new menu. The panel does not close itself after a click.
 */
#include "helpers/ImportPreviewTileMenu.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QPushButton* entry(const QString& icon, const QColor& iconColor, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(Fonts::icon(icon, 24, iconColor), text, parent);
    button->setIconSize(QSize(24, 24));
    // Only the font is taken from this style; the text colour is set by the style sheet below.
    button->setFont(Config::p(Fonts::openSansFamily(), Qt::black).font);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 14px; border: none;"
                                         " background: transparent; color: black; }"
                                         "QPushButton:hover { background: rgba(0,0,0,20); border-radius: 8px; }"));
    return button;
}
} // namespace

ImportPreviewTileMenu::ImportPreviewTileMenu(bool selected, std::function<void()> onToggleSelection,
                                             std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(2);
    _selection = selected ? entry(QStringLiteral("remove"), Qt::black, unselectText(), this)
                          : entry(QStringLiteral("check"), QColor(0x4C, 0xAF, 0x50), selectText(), this);
    _remove = entry(QStringLiteral("delete"), QColor(0xF4, 0x43, 0x36), removeText(), this);
    layout->addWidget(_selection);
    layout->addWidget(_remove);
    // The lambda keeps its own copy of the callback. An empty one is allowed: the click then does
    // nothing, where calling it would throw.
    connect(_selection, &QPushButton::clicked, this, [onToggleSelection] {
        if (onToggleSelection)
            onToggleSelection();
    });
    connect(_remove, &QPushButton::clicked, this, [onRemove] {
        if (onRemove)
            onRemove();
    });
}

void ImportPreviewTileMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(Qt::white);
    // The inset of half a pixel puts the 1-wide outline on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
