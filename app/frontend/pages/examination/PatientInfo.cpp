/*
 * Lays out and paints a bar that computes its own size without a layout manager. Two numbers drive
 * it, _spacer and _height: _followWindow derives them from the window, the animations move them,
 * and _applyGeometry turns them into child positions and a fixed size. _followWindow runs on
 * construction, on every show and, through an event filter, on each window resize. The first paint
 * queues collapse(), which clears _expanded for good; from then on the spacer ignores the window's
 * width and the right corners are round.
 */
#include "frontend/pages/examination/PatientInfo.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/HexColor.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kIconFrame = 50; // the circle around the 40 px person icon
constexpr int kGap = 15;
constexpr int kBackSize = 40;
constexpr int kTrailing = 20;

// The person icon in a white circular frame.
class PersonIcon : public QWidget {
public:
    explicit PersonIcon(QWidget* parent) : QWidget(parent) { setFixedSize(kIconFrame, kIconFrame); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const QPixmap icon = Fonts::iconPixmap(QStringLiteral("person"), PatientInfo::kIconSize, Qt::white,
                                               devicePixelRatioF());
        p.drawPixmap((width() - PatientInfo::kIconSize) / 2, (height() - PatientInfo::kIconSize) / 2, icon);
    }
};

// Returns 0 when animations are switched off; both callers take that as the order to set the end
// value at once and start nothing.
int animationMs(int ms) { return Config::instance().animations_activated ? ms : 0; }

} // namespace

PatientInfo::PatientInfo(const Patient& patient, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _patient(patient), _onClose(std::move(onClose))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    _icon = new PersonIcon(this);

    _name = new QLabel(this);
    _name->setTextFormat(Qt::PlainText);
    const TextStyle nameStyle = Config::h3(Fonts::varelaFamily(), Qt::white);
    _name->setFont(nameStyle.font);
    _name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    _name->setToolTip(QString());

    _badge = new QLabel(idText(_patient), this);
    _badge->setTextFormat(Qt::PlainText);
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setFixedSize(kBadgeWidth, kBadgeHeight);
    _badge->setFont(Config::h6(Fonts::openSansFamily(), Qt::white, QFont::Bold).font);
    _badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 10px;")
                              .arg(Config::primaryColor().name()));

    _back = new QToolButton(this);
    _back->setObjectName(QStringLiteral("patientInfoBack"));
    _back->setIcon(Fonts::icon(QStringLiteral("arrow_back"), 30, Qt::white));
    _back->setIconSize(QSize(30, 30));
    _back->setFixedSize(kBackSize, kBackSize);
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setToolTip(QStringLiteral("Zurück zum Patienten"));
    _back->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                        "QToolButton:hover { background: rgba(255,255,255,40); border-radius: 20px; }"));
    connect(_back, &QToolButton::clicked, this, [this] {
        if (_onClose)
            _onClose();
    });

    _spacerAnimation.setEasingCurve(QEasingCurve::InOutCubic);
    // The animation only supplies the number; every step lays the whole bar out again, so the back
    // arrow and the bar's width move together.
    connect(&_spacerAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _spacer = v.toReal();
        _applyGeometry();
    });
    _heightAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_heightAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _height = v.toReal();
        _applyGeometry();
    });

    // The window may not be known yet, so this can rest on the fallback of 1420 x 720, which gives
    // a height of 72 and a spacer of 639. showEvent repeats the call with the real window.
    _followWindow(false);
}

PatientInfo::~PatientInfo()
{
    // The animations must not write into a half-destroyed bar.
    _spacerAnimation.stop();
    _heightAnimation.stop();
    _spacerAnimation.disconnect(this);
    _heightAnimation.disconnect(this);
}

QString PatientInfo::nameText(const Patient& patient)
{
    return patient.lastname + QStringLiteral(", ") + patient.firstname;
}

QString PatientInfo::idText(const Patient& patient)
{
    return QLatin1Char('#') + QString::number(patient.id);
}

void PatientInfo::collapse()
{
    if (!_expanded)
        return;
    // Cleared before anything moves: the corners turn round with the next paint, and a resize
    // during the animation no longer resets the spacer to its expanded width. Later calls return
    // above.
    _expanded = false;
    _spacerAnimation.stop();
    const int ms = animationMs(kSpacerMs);
    if (ms == 0) {
        _spacer = 0;
        _applyGeometry();
        return;
    }
    _spacerAnimation.setDuration(ms);
    _spacerAnimation.setStartValue(_spacer);
    // The end value is 0.0 and not 0, because QVariantAnimation interpolates only between values
    // of the same type and _spacer is a qreal.
    _spacerAnimation.setEndValue(0.0);
    _spacerAnimation.start();
}

void PatientInfo::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* w = window();
    // The bar may have been moved to another window since it was last shown. The filter then moves
    // along, and the QPointer is null if the old window no longer exists.
    if (w != _window) {
        if (_window)
            _window->removeEventFilter(this);
        _window = w;
        if (_window && _window != this)
            _window->installEventFilter(this);
    }
    _followWindow(false);
}

bool PatientInfo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Resize)
        _followWindow(true);
    return QWidget::eventFilter(watched, event);
}

// Adapts to the window's size: the spacer jumps while the bar is still expanded, the height glides
// if asked to. From 720 to 900 the height goes from 72 to 90 within 100 ms. Repeated resizes
// restart from the current _height, so dragging the window edge causes no jumps.
void PatientInfo::_followWindow(bool animate)
{
    const QWidget* w = window();
    const QSize windowSize = (w && w != this) ? w->size() : QSize(1420, 720);
    const qreal targetHeight = heightFor(windowSize.height());
    if (_expanded && _spacerAnimation.state() != QAbstractAnimation::Running)
        _spacer = expandedSpacerFor(windowSize.width());
    const int ms = animate ? animationMs(kHeightMs) : 0;
    if (ms == 0 || qFuzzyCompare(targetHeight, _height)) {
        _heightAnimation.stop();
        _height = targetHeight;
    } else {
        _heightAnimation.stop();
        _heightAnimation.setDuration(ms);
        _heightAnimation.setStartValue(_height);
        _heightAnimation.setEndValue(targetHeight);
        _heightAnimation.start();
    }
    // Needed even if the height is unchanged, since the spacer and the width allowed for the name
    // also depend on the window.
    _applyGeometry();
}

// Must add up the same parts as the x steps in _applyGeometry, or the back arrow gets cut off or
// leaves a gap. With a 200 px name and no spacer: 35 + 50 + 15 + 200 + 15 + 100 + 0 + 15 + 40 + 20
// = 490.
int PatientInfo::_contentWidth() const
{
    return kLeadingSpace + kIconFrame + kGap + _name->width() + kGap + kBadgeWidth + qRound(_spacer) + kGap
        + kBackSize + kTrailing;
}

void PatientInfo::_applyGeometry()
{
    const QWidget* w = window();
    const int windowWidth = (w && w != this) ? w->width() : 1420;
    const int h = std::max(kBackSize, qRound(_height));
    // The name takes what it needs, up to a third of the window; beyond that
    // it ends in an ellipsis.
    const QString full = nameText(_patient);
    const QFontMetrics fm(_name->font());
    // A window 1420 wide allows 473 px, and the limit never falls below 80. A short name takes
    // only its text width plus 4 px.
    const int maxName = std::max(80, windowWidth / 3);
    const int nameWidth = std::min(fm.horizontalAdvance(full) + 4, maxName);
    _name->setText(fm.elidedText(full, Qt::ElideRight, nameWidth));
    _name->setToolTip(_name->text() == full ? QString() : full);
    _name->setFixedSize(nameWidth, fm.height() + 4);

    int x = kLeadingSpace;
    _icon->move(x, (h - kIconFrame) / 2);
    x += kIconFrame + kGap;
    _name->move(x, (h - _name->height()) / 2);
    x += nameWidth + kGap;
    _badge->move(x, (h - kBadgeHeight) / 2);
    x += kBadgeWidth + qRound(_spacer) + kGap;
    _back->move(x, (h - kBackSize) / 2);
    // Comes after the name has its new width, because _contentWidth reads it from the label.
    setFixedSize(_contentWidth(), h);
    update();
}

// Fills a shape that is square on the left and rounded on the right. With radius 15 each arc
// sweeps 90 degrees clockwise inside a 30 px square; while expanded the radius is 0, the arcs are
// left out and a plain rectangle remains.
void PatientInfo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, HexColor(QStringLiteral("#212121")));
    gradient.setColorAt(1, HexColor(QStringLiteral("#414141")));
    const qreal r = cornerRadius();
    const QRectF box = rect();
    QPainterPath path;
    path.moveTo(box.topLeft());
    path.lineTo(box.right() - r, box.top());
    if (r > 0)
        path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(box.right(), box.bottom() - r);
    if (r > 0)
        path.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(box.bottomLeft());
    path.closeSubpath();
    p.fillPath(path, gradient);

    // collapse() resizes the bar, so it waits until painting is over; the flag makes sure it is
    // queued once.
    if (!_firstFrameSeen) {
        _firstFrameSeen = true;
        // After the first frame the bar shrinks to its content.
        QTimer::singleShot(0, this, [this] { collapse(); });
    }
}
