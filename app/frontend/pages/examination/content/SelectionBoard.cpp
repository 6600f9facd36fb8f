/*
 * Builds a one-row bar of a count badge, an action button and a clear button with thin lines
 * between them, and paints the panel and its shadow behind them. The count and the kind of action
 * are fixed at construction. The action click runs a callback from the owner, while the clear
 * click goes straight to the shared SelectedImageStorage. Layout margins and painting both use
 * kShadowMargin and have to agree.
 */
#include "frontend/pages/examination/content/SelectionBoard.h"

#include "backend/SelectedImageStorage.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <utility>

namespace {

QWidget* divider(QWidget* parent)
{
    // 25 wide, 5 away from the top and the bottom.
    auto* line = new QWidget(parent);
    line->setFixedWidth(25);
    line->setObjectName(QStringLiteral("selectionBoardDivider"));
    // The side margins leave exactly the stroke's width: 25 - 12 - 12 = 1.
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(12, 5, 12, 5);
    auto* stroke = new QWidget(line);
    stroke->setFixedWidth(1);
    stroke->setStyleSheet(QStringLiteral("background: #1F000000;"));
    layout->addWidget(stroke);
    return line;
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = Config::p().font;
    font.setBold(true);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 12px; background: "
                                         "transparent; border-radius: 6px; }"
                                         "QPushButton:hover { background: #14000000; }")
                              .arg(Config::primaryColor().name()));
    return button;
}

} // namespace

// One of the two callbacks is moved into the lambda of the action button; the other is dropped
// with the parameters. With an empty callback the click does nothing.
SelectionBoard::SelectionBoard(int count, bool onlyDeleted, std::function<void()> onOpenWorkdesk,
                               std::function<void()> onRestore, QWidget* parent)
    : QFrame(parent), _count(count), _onlyDeleted(onlyDeleted)
{
    setObjectName(QStringLiteral("selectionBoard"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kShadowMargin + 10, kShadowMargin, kShadowMargin, kShadowMargin);
    row->setSpacing(0);

    _badge = new QLabel(QString::number(count), this);
    _badge->setTextFormat(Qt::PlainText);
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setFixedHeight(35);
    // A short number keeps the badge at least as wide as it is high; a longer one widens it.
    _badge->setMinimumWidth(35);
    QFont badgeFont = Config::p().font;
    badgeFont.setBold(true);
    _badge->setFont(badgeFont);
    _badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 15px; padding: 0 12px; }")
                              .arg(Config::primaryColor().name()));
    row->addWidget(_badge, 0, Qt::AlignVCenter);
    row->addWidget(divider(this));

    if (onlyDeleted) {
        _action = textButton(QStringLiteral("Wiederherstellen"), this);
        connect(_action, &QPushButton::clicked, this, [onRestore = std::move(onRestore)] {
            if (onRestore)
                onRestore();
        });
    } else {
        _action = textButton(QStringLiteral("Workdesk"), this);
        connect(_action, &QPushButton::clicked, this, [onOpenWorkdesk = std::move(onOpenWorkdesk)] {
            if (onOpenWorkdesk)
                onOpenWorkdesk();
        });
    }
    row->addWidget(_action, 0, Qt::AlignVCenter);
    row->addWidget(divider(this));
    _clear = textButton(QStringLiteral("Alles weg"), this);
    connect(_clear, &QPushButton::clicked, this, [] { SelectedImageStorage::instance().clear(); });
    row->addWidget(_clear, 0, Qt::AlignVCenter);
    // 35 for the badge plus 10, and the shadow margin twice: 35 + 10 + 50 = 95, of which the
    // painted panel takes 45.
    setFixedHeight(35 + 10 + 2 * kShadowMargin);
    adjustSize();
}

void SelectionBoard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    // "#AAAAAA" at 25 %, spread 5, blur 20, 3 downwards: rings fading outwards.
    const QRectF shadow = panel.translated(0, 3).adjusted(-5, -5, 5, 5);
    constexpr int steps = 10;
    // The rings overlap, so their alphas add up towards the panel: ring 10 has 0.004, ring 1 has
    // 0.04. The farthest edge lies 3 + 5 + 10 = 18 below the panel, inside the margin of 25.
    for (int i = steps; i >= 1; --i) {
        const qreal grow = 10.0 * i / steps;
        QColor c(0xAA, 0xAA, 0xAA);
        c.setAlphaF(0.25 / steps * 1.6 * (1.0 - qreal(i - 1) / steps));
        QPainterPath path;
        path.addRoundedRect(shadow.adjusted(-grow, -grow, grow, grow), 10 + grow, 10 + grow);
        painter.fillPath(path, c);
    }
    // White at 75 % (191 of 255) goes on last, over the shadow, which also covers the area under
    // the panel.
    QPainterPath path;
    path.addRoundedRect(panel, 10, 10);
    painter.fillPath(path, QColor(255, 255, 255, 191));
}
