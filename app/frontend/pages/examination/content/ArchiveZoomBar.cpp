/*
 * Draws a hover-only zoom bar and passes its button clicks on to two callbacks. The constructor
 * fixes the geometry and hooks a filter into the application. From then on pointer events of other
 * widgets, too, lead to a comparison of the cursor with this widget's rectangle, and setHovered
 * turns a change into button visibility and a repaint. The owner has to call placeIn again when
 * its size changes.
 */
#include "frontend/pages/examination/content/ArchiveZoomBar.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <utility>

namespace {

constexpr int kButton = 30;
constexpr int kPad = 6;
constexpr int kReachLeft = 100;
constexpr int kReachDown = 50;
constexpr int kTop = 10;
constexpr int kRight = 25;

QPushButton* iconButton(const QString& icon, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Fonts::icon(icon, kButton, Config::primaryColor()));
    b->setIconSize(QSize(kButton, kButton));
    b->setFixedSize(kButton + 6, kButton + 6);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return b;
}

} // namespace

ArchiveZoomBar::ArchiveZoomBar(std::function<void()> onZoomOut, std::function<void()> onZoomIn, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("archiveZoomBar"));
    setAttribute(Qt::WA_Hover);
    _zoomOut = iconButton(QStringLiteral("zoom_out"), this);
    _zoomIn = iconButton(QStringLiteral("zoom_in"), this);
    connect(_zoomOut, &QPushButton::clicked, this, [f = std::move(onZoomOut)] {
        if (f)
            f();
    });
    connect(_zoomIn, &QPushButton::clicked, this, [f = std::move(onZoomIn)] {
        if (f)
            f();
    });
    // Two buttons of 36 and three gaps of 6 make a bar of 90 by 48; with the reach added the
    // widget is 190 by 98.
    const int barW = 2 * (kButton + 6) + 3 * kPad;
    const int barH = kButton + 6 + 2 * kPad;
    setFixedSize(kReachLeft + barW, barH + kReachDown);
    _zoomOut->move(kReachLeft + kPad, kPad);
    _zoomIn->move(kReachLeft + 2 * kPad + kButton + 6, kPad);
    // The mask limits painting and clicks to the bar and its shadow. The offsets equal those of
    // the widest ring in paintEvent (i = 4), so a larger shadow needs a larger mask.
    setMask(QRegion(_barRect().adjusted(-4, -2, 4, 6)));
    QCoreApplication::instance()->installEventFilter(this);
    // _hovered is false already, but without this call the buttons would appear together with the
    // bar.
    setHovered(false);
}

QRect ArchiveZoomBar::_barRect() const
{
    return QRect(kReachLeft, 0, width() - kReachLeft, height() - kReachDown);
}

void ArchiveZoomBar::placeIn(const QSize& ownerSize)
{
    move(ownerSize.width() - kRight - width(), kTop);
    raise();
}

void ArchiveZoomBar::setHovered(bool hovered)
{
    _hovered = hovered;
    _zoomOut->setVisible(hovered);
    _zoomIn->setVisible(hovered);
    update();
}

ArchiveZoomBar::~ArchiveZoomBar()
{
    // The application object may be gone before the widget; then there is no filter left to
    // remove.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ArchiveZoomBar::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::Enter:
    case QEvent::Leave: {
        // The full rectangle counts here, not the mask, so the reach to the left and below shows
        // the bar without taking clicks.
        const bool inside = isVisible() && QRect(mapToGlobal(QPoint(0, 0)), size()).contains(QCursor::pos());
        if (inside != _hovered)
            setHovered(inside);
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ArchiveZoomBar::paintEvent(QPaintEvent*)
{
    if (!_hovered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = _barRect();
    // A soft shadow, then the white box at 75 %.
    for (int i = 4; i >= 1; --i) {
        QPainterPath ring;
        ring.addRoundedRect(bar.adjusted(-i, -i + 2, i, i + 2), 10 + i, 10 + i);
        painter.fillPath(ring, QColor(0, 0, 0, 8));
    }
    QPainterPath path;
    path.addRoundedRect(bar, 10, 10);
    painter.fillPath(path, QColor(255, 255, 255, 191));
}
