/*
 * Draws one patient card and turns pointer events into hover and click calls. A card starts
 * invisible; appear() runs an animation whose value feeds both the opacity in paintEvent and the
 * lift in _place(). Shadow and gradient come from a shared pixmap cache, and the texts are painted
 * over them. Moves and leaves go through _pointerAt(), which reports a change to the hover handler
 * and times the tooltip. The card does not highlight itself: its look changes when setHovered() is
 * called from outside.
 */
#include "frontend/pages/dashboard/list/PatientCard.h"

#include "backend/util/Logger.h"
#include "frontend/pages/dashboard/list/PatientCardText.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/OnePoolThread.h"
#include "helpers/PlainToolTip.h"

#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <exception>

namespace {

const QColor kMarkColour(0xCD, 0xCD, 0xCD);
const QColor kBirthdayColour(0x99, 0x99, 0x99);
constexpr int kToolTipShownMs = 5000;

// Runs a handler and logs what it throws, since an exception must not travel out through Qt's
// event handling. An empty handler is skipped.
void guarded(const std::function<void()>& work)
{
    if (!work)
        return;
    try {
        work();
    } catch (const std::exception& e) {
        Logger(QStringLiteral("DashientsList")).severe(QString::fromUtf8(e.what()));
    } catch (...) {
        Logger(QStringLiteral("DashientsList")).severe(QStringLiteral("unknown failure in a card handler"));
    }
}

// A soft shadow under a rounded rectangle: layers of translucent black that
// grow and sink with the elevation.
void paintShadow(QPainter& p, const QRectF& body, int elevation)
{
    const int layers = 10;
    const double spread = elevation * 0.35;
    const double drop = elevation * 0.2;
    p.setPen(Qt::NoPen);
    // Widest layer first, so the alphas add up toward the body: 1 for the outermost, 12 for the
    // innermost. At elevation 50 the shadow reaches 17.5 + 10 = 27.5 below the body, just inside
    // kMargin (30); a higher elevation or factor needs a wider margin.
    for (int i = layers; i >= 1; --i) {
        const double grow = spread * i / layers;
        const int alpha = qRound(60.0 / layers * (layers - i + 1) / layers * 2.0);
        p.setBrush(QColor(0, 0, 0, std::min(alpha, 255)));
        const QRectF r = body.adjusted(-grow, -grow + drop, grow, grow + drop);
        p.drawRoundedRect(r, PatientCard::kRadius + grow, PatientCard::kRadius + grow);
    }
}

// The card's shadow and gradient body, the same for every card of a size:
// drawn once into a cached picture, so a frame of many cards costs one
// picture per card.
QPixmap background(const QSize& size, const QRect& body, bool hovered, qreal dpr)
{
    // The body is not in the key because it follows from the size by the fixed kMargin. Anything
    // else that changes the look must be added here, or an old picture is reused.
    const QString key = QStringLiteral("PatientCard:%1x%2:%3:%4")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(hovered ? 1 : 0)
                            .arg(dpr);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    // At a ratio of 2 a card 360 wide gets 720 real pixels, while the painter still works in card
    // coordinates. A QImage, unlike a QPixmap, may be painted outside the GUI thread, so the
    // pixmap is made only afterwards.
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    const auto draw = [&image, &body, hovered] {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paintShadow(p, body, hovered ? PatientCard::kHoveredElevation : PatientCard::kElevation);
        QLinearGradient gradient(body.topLeft(), body.bottomRight());
        gradient.setColorAt(0.0, hovered ? QColor(0x69, 0x69, 0x69) : QColor(0x49, 0x49, 0x49));
        gradient.setColorAt(1.0, hovered ? QColor(0x41, 0x41, 0x41) : QColor(0x21, 0x21, 0x21));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(body), PatientCard::kRadius, PatientCard::kRadius);
    };
    // Ten large anti-aliased layers: on one pool thread as a whole rather
    // than split up by the raster engine.
    if (!OnePoolThread::run(draw))
        draw();
    picture = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, picture);
    return picture;
}

} // namespace

PatientCard::PatientCard(const Patient& patient, Handlers handlers, QWidget* parent)
    : QWidget(parent), _patient(patient), _handlers(std::move(handlers))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    setMouseTracking(true);
    // The card paints its texts; accessibility tools read who it is.
    setAccessibleName(QStringLiteral("%1, %2 #%3").arg(_patient.lastname, _patient.firstname).arg(_patient.id));
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    _animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _appearance = v.toDouble();
        _place();
        update();
    });
    _toolTipTimer.setSingleShot(true);
    connect(&_toolTipTimer, &QTimer::timeout, this, [this] { _showToolTip(); });
}

// May come in the middle of the animation: the current lift is then applied to the new square.
void PatientCard::setSquare(const QRect& square)
{
    _square = square;
    _place();
}

void PatientCard::_place()
{
    // Slides from a tenth of its height above into its place.
    const int lift = qRound((1.0 - _appearance) * _square.height() / 10.0);
    // A square 300 high is lifted by 30 at appearance 0, by 15 at 0.5 and not at all at 1. Top and
    // bottom take the same lift, so the size stays the same and the cached background still fits.
    setGeometry(_square.adjusted(-kMargin, -kMargin - lift, kMargin, kMargin - lift));
}

QRect PatientCard::bodyArea() const
{
    return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

QRect PatientCard::markArea() const
{
    const QRect body = bodyArea();
    // The same padding as in paintEvent, so change both together: at least 12, and 25 for a body
    // 300 wide.
    const int pad = std::max(12, body.width() / 12);
    return QRect(body.right() - pad - 30, body.top() + pad - 4, 34, 34);
}

void PatientCard::setHovered(bool hovered)
{
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    update();
}

void PatientCard::appear(int durationMs)
{
    if (_appearing)
        return;
    _appearing = true;
    if (durationMs <= 0) {
        _appearance = 1.0;
        _place();
        update();
        return;
    }
    _animation.setDuration(durationMs);
    _animation.start();
    _animation.setCurrentTime(std::min(kFrameMs, durationMs));
}

void PatientCard::paintEvent(QPaintEvent*)
{
    if (_appearance <= 0.0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(_appearance);

    const QRectF body = bodyArea();
    p.drawPixmap(0, 0, background(size(), bodyArea(), _hovered, devicePixelRatioF()));

    const int pad = std::max(12, int(body.width()) / 12);
    const QRectF inner = body.adjusted(pad, pad, -pad, -pad);

    QFont idFont = Config::h5().font;
    idFont.setBold(true);
    p.setFont(idFont);
    p.setPen(kMarkColour);
    // Ends at 70 % of the inner width, which leaves the top right corner to the mark; a longer id
    // is cut with an ellipsis.
    const QRectF idRect(inner.left(), inner.top(), inner.width() * 0.7, 34);
    p.drawText(idRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(idFont).elidedText(PatientCardText::idText(_patient), Qt::ElideRight, int(idRect.width())));

    const PatientCardText::Mark mark = PatientCardText::mark(_patient);
    const QRect markRect = markArea();
    const QString icon = PatientCardText::markIcon(mark);
    if (!icon.isEmpty()) {
        const int size = PatientCardText::markIconSize(mark);
        p.setFont(Fonts::iconFont(size));
        p.drawText(markRect, Qt::AlignCenter, icon);
    } else if (mark == PatientCardText::Mark::Letter) {
        QFont letterFont = Config::h4().font;
        letterFont.setBold(true);
        p.setFont(letterFont);
        p.drawText(markRect, Qt::AlignCenter, PatientCardText::markLetter(_patient));
    }

    QFont nameFont = Config::h4().font;
    p.setFont(nameFont);
    p.setPen(Qt::white);
    // Leaves 40 above for the id row and 40 below for the birthday: of an inner height of 250 the
    // name gets 170.
    const QRectF nameRect(inner.left(), inner.top() + 40, inner.width(), inner.height() - 80);
    p.drawText(nameRect, Qt::AlignCenter | Qt::TextWordWrap, PatientCardText::name(_patient));

    QFont birthdayFont = Config::p().font;
    p.setFont(birthdayFont);
    p.setPen(kBirthdayColour);
    const QRectF birthdayRect(inner.left(), inner.bottom() - 30, inner.width(), 30);
    p.drawText(birthdayRect, Qt::AlignCenter, PatientCardText::birthday(_patient));
}

void PatientCard::_pointerAt(const QPoint& pos)
{
    const bool inside = bodyArea().contains(pos);
    // The handler runs only when the pointer crosses the body's edge, not on each move; the shadow
    // margin counts as outside.
    if (inside != _pointerInside) {
        _pointerInside = inside;
        if (inside)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        const bool entered = inside;
        guarded([this, entered] {
            if (_handlers.hover)
                _handlers.hover(entered);
        });
    }
    const bool overMark = inside && markArea().contains(pos) && !PatientCardText::markToolTip(_patient).isEmpty();
    if (!overMark) {
        _toolTipTimer.stop();
        return;
    }
    // A wait that is already running is left alone, so small moves within the mark do not postpone
    // the tooltip. A letter's tooltip waits 400 ms; the anonymised one comes as soon as the event
    // loop runs again.
    if (!_toolTipTimer.isActive()) {
        const bool letter = PatientCardText::mark(_patient) == PatientCardText::Mark::Letter;
        _toolTipTimer.start(letter ? kLetterToolTipDelayMs : 0);
    }
}

void PatientCard::_showToolTip()
{
    const QString text = PatientCardText::markToolTip(_patient);
    if (text.isEmpty())
        return;
    PlainToolTip::show(this, mapToGlobal(markArea().bottomLeft() + QPoint(0, 6)), text, kToolTipShownMs);
}

void PatientCard::mouseMoveEvent(QMouseEvent* event)
{
    _pointerAt(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void PatientCard::leaveEvent(QEvent* event)
{
    // The body starts at kMargin in card coordinates, so (-1, -1) lies outside it: this ends the
    // hover and stops a waiting tooltip.
    _pointerAt(QPoint(-1, -1));
    QWidget::leaveEvent(event);
}

void PatientCard::mousePressEvent(QMouseEvent* event)
{
    if (!_click.press(event, bodyArea().contains(event->position().toPoint())))
        QWidget::mousePressEvent(event);
}

void PatientCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (_click.release(event, bodyArea()) == ClickTracker::Release::Clicked)
        guarded(_handlers.click);
    else
        QWidget::mouseReleaseEvent(event);
}
