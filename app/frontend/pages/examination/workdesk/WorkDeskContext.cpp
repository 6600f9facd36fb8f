/*
 * Builds a fixed-size control panel for one image and turns clicks and slider moves into calls of
 * the callbacks given to the constructor. The constructor lays out the icon buttons and slider
 * rows and records them in _buttons and _sliders, which button() and slider() read later. Button
 * callbacks are copied into their connections during construction, while slider callbacks are
 * looked up in _actions at each move. A move runs through _slid(), which updates _values before it
 * notifies, so values() follows the sliders.
 */
#include "frontend/pages/examination/workdesk/WorkDeskContext.h"

#include "frontend/pages/examination/workdesk/WorkDeskToolTip.h"
#include "helpers/Fonts.h"
#include "helpers/HexColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Sizes in pixels. A button is 10 larger than its icon, 35 + 10 = 45, which fits the 60 wide left
// column and the equally high top row.
constexpr int kButtonIcon = 35;
constexpr int kSliderIcon = 26;
constexpr int kColumn = 60;

QColor panelGrey() { return HexColor(QStringLiteral("#EEEDF2")); }
QColor lineGrey() { return HexColor(QStringLiteral("#DEDEDE")); }

// Fixes only the thin side, so the layout stretches the other one. A plain QWidget paints no
// background by itself; without autoFillBackground the palette colour would not show.
QWidget* line(bool vertical, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, lineGrey());
    w->setPalette(pal);
    if (vertical)
        w->setFixedWidth(1);
    else
        w->setFixedHeight(1);
    return w;
}

// Uses the same palette technique as line(), for the areas that have to cover the translucent wash
// of paintEvent().
QWidget* filled(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, panelGrey());
    w->setPalette(pal);
    return w;
}

} // namespace

WorkDeskContext::WorkDeskContext(const Values& values, Actions actions, QWidget* parent)
    : QWidget(parent), _values(values), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("WorkDeskContext"));
    setFixedSize(kWidth, kHeight);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Left column: the four operations on the whole image.
    QWidget* left = filled(this);
    left->setFixedWidth(kColumn);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(15);
    leftLayout->addStretch();
    // An unset callback becomes a click that does nothing; calling an empty std::function would
    // throw. Each call returns the same closure type, which the braced list below needs, as its
    // tuples must all have one type.
    const auto act = [](const std::function<void()>& f) {
        return [f] {
            if (f)
                f();
        };
    };
    for (const auto& [icon, tip, action] :
         {std::tuple{QStringLiteral("cancel"), QStringLiteral("Endgültig entfernen"), act(_actions.onRemove)},
          std::tuple{QStringLiteral("inventory_2"), QStringLiteral("In Bildspeicher verschieben"),
                     act(_actions.onMoveToStorage)},
          std::tuple{QStringLiteral("replay"), QStringLiteral("Zurücksetzen"), act(_actions.onReset)},
          std::tuple{QStringLiteral("open_in_new"), QStringLiteral("Extern öffnen"), act(_actions.onOpenExternally)}})
        leftLayout->addWidget(_iconButton(icon, tip, action), 0, Qt::AlignHCenter);
    leftLayout->addStretch();
    outer->addWidget(left);
    outer->addWidget(line(true, this));

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);

    // Top row: zoom, turns, mirrors; all leave the panel open.
    QWidget* top = filled(right);
    // The row is 435 - 60 - 1 = 374 wide. Margin, six buttons and two gaps take 10 + 270 + 50 =
    // 330, so the closing stretch absorbs 44; a seventh button would no longer fit.
    top->setFixedHeight(kColumn);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(10, 0, 0, 0);
    topLayout->setSpacing(0);
    topLayout->addWidget(_iconButton(QStringLiteral("zoom_out"), QString(), act(_actions.onZoomOut)));
    topLayout->addWidget(_iconButton(QStringLiteral("zoom_in"), QString(), act(_actions.onZoomIn)));
    topLayout->addSpacing(25);
    topLayout->addWidget(_iconButton(QStringLiteral("rotate_left"), QStringLiteral("Drehen gegen den Uhrzeigersinn"),
                                     act(_actions.onRotateLeft)));
    topLayout->addWidget(_iconButton(QStringLiteral("rotate_right"), QStringLiteral("Drehen im Uhrzeigersinn"),
                                     act(_actions.onRotateRight)));
    topLayout->addSpacing(25);
    topLayout->addWidget(_iconButton(QStringLiteral("vertical_split"), QStringLiteral("Horizontal spiegeln"),
                                     act(_actions.onMirrorHorizontally)));
    topLayout->addWidget(_iconButton(QStringLiteral("horizontal_split"), QStringLiteral("Vertikal spiegeln"),
                                     act(_actions.onMirrorVertically)));
    topLayout->addStretch();
    rightLayout->addWidget(top);
    rightLayout->addWidget(line(false, right));

    rightLayout->addStretch();
    // The rows must be created in the order of the Slider enum, because slider() uses the enum
    // value as an index into _sliders. Five rows of 48 take 240 of the 385 - 60 - 1 = 324 pixels
    // below the top row, and the two stretches share the other 84.
    rightLayout->addWidget(_sliderRow(Slider::Opacity, QStringLiteral("opacity"), QStringLiteral("Deckkraft"),
                                      _values.opacity));
    rightLayout->addWidget(_sliderRow(Slider::Brightness, QStringLiteral("brightness_6"), QStringLiteral("Helligkeit"),
                                      _values.brightness));
    rightLayout->addWidget(_sliderRow(Slider::Contrast, QStringLiteral("contrast"), QStringLiteral("Kontrast"),
                                      _values.contrast));
    rightLayout->addWidget(_sliderRow(Slider::Saturation, QStringLiteral("colorize"), QStringLiteral("Sättigung"),
                                      _values.saturation));
    rightLayout->addWidget(_sliderRow(Slider::Colorize, QStringLiteral("palette"), QStringLiteral("Farbverschiebung"),
                                      _values.colorize));
    rightLayout->addStretch();
    outer->addWidget(right, 1);
}

// The wash shows in the slider area, since the right-hand widget and its rows do not fill their
// own background; the left column and the top row paint over it.
void WorkDeskContext::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 102)); // white at 40 %
}

// The icon name also becomes the object name, the key button() searches for, so it has to be
// unique within the panel. An empty tip attaches no tooltip, as with the two zoom buttons. The
// layout that receives the button reparents it, so _buttons owns nothing.
QToolButton* WorkDeskContext::_iconButton(const QString& icon, const QString& tip, const std::function<void()>& action)
{
    auto* b = new QToolButton(this);
    b->setObjectName(icon);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Fonts::icon(icon, kButtonIcon, QColor(0x21, 0x21, 0x21)));
    b->setIconSize(QSize(kButtonIcon, kButtonIcon));
    b->setFixedSize(kButtonIcon + 10, kButtonIcon + 10);
    if (!tip.isEmpty())
        WorkDeskToolTip::attach(b, tip);
    connect(b, &QToolButton::clicked, this, action);
    _buttons.append(b);
    return b;
}

QWidget* WorkDeskContext::_sliderRow(Slider which, const QString& icon, const QString& tip, double value)
{
    auto* row = new QWidget(this);
    row->setFixedHeight(48);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(10);
    QLabel* iconLabel = Fonts::iconLabel(icon, kSliderIcon, QColor(0x21, 0x21, 0x21), row);
    WorkDeskToolTip::attach(iconLabel, tip);
    layout->addWidget(iconLabel);
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(icon);
    slider->setAccessibleName(tip);
    // The range has to be set before the value: a new QSlider spans 0 to 99 and would clamp it.
    // Opacity 0.1 to 1.0 becomes 100 to 1000, saturation -1.5 to 1.5 becomes -1500 to 1500.
    slider->setRange(int(std::lround(minimum(which) * kSliderSteps)), int(std::lround(maximum(which) * kSliderSteps)));
    slider->setSingleStep(1);
    // 1000 / 20 = 50 steps, which is 0.05 in the slider's own units.
    slider->setPageStep(kSliderSteps / 20);
    // A value outside the range is clamped by the slider only; _values keeps the original until
    // the slider moves.
    slider->setValue(int(std::lround(value * kSliderSteps)));
    // Connected after setValue(), so placing the start value does not call back into the image.
    connect(slider, &QSlider::valueChanged, this, [this, which](int steps) { _slid(which, steps); });
    layout->addWidget(slider, 1);
    _sliders.append(slider);
    return row;
}

// Converts steps back to the slider's units, for example 350 to 0.35, and stores the result before
// calling out, so a callback that reads values() already sees the new number.
void WorkDeskContext::_slid(Slider which, int steps)
{
    const double v = fromSteps(steps);
    std::function<void(double)> action;
    switch (which) {
    case Slider::Opacity:
        _values.opacity = v;
        action = _actions.onSlideOpacity;
        break;
    case Slider::Brightness:
        _values.brightness = v;
        action = _actions.onSlideBrightness;
        break;
    case Slider::Contrast:
        _values.contrast = v;
        action = _actions.onSlideContrast;
        break;
    case Slider::Saturation:
        _values.saturation = v;
        action = _actions.onSlideSaturation;
        break;
    case Slider::Colorize:
        _values.colorize = v;
        action = _actions.onSlideColorize;
        break;
    }
    if (action)
        action(v);
}

// Returns null for a name that no button carries.
QToolButton* WorkDeskContext::button(const QString& icon) const
{
    for (QToolButton* b : _buttons)
        if (b->objectName() == icon)
            return b;
    return nullptr;
}

// Relies on the rows having been appended in enum order; an index past the end gives null.
QSlider* WorkDeskContext::slider(Slider which) const
{
    const int i = int(which);
    return i < _sliders.size() ? _sliders.at(i) : nullptr;
}

// Together with maximum() this sets the range used by _sliderRow(). Opacity stops at 0.1, so the
// slider cannot make a picture fully transparent; the other ranges are symmetric around 0.
double WorkDeskContext::minimum(Slider which)
{
    switch (which) {
    case Slider::Opacity:
        return 0.1;
    case Slider::Brightness:
    case Slider::Contrast:
        return -0.9;
    case Slider::Saturation:
        return -1.5;
    case Slider::Colorize:
        return -1.0;
    }
    // Reached only by a value outside the enum, since the switch covers each enumerator.
    return 0.0;
}

double WorkDeskContext::maximum(Slider which)
{
    switch (which) {
    case Slider::Opacity:
        return 1.0;
    case Slider::Brightness:
    case Slider::Contrast:
        return 0.9;
    case Slider::Saturation:
        return 1.5;
    case Slider::Colorize:
        return 1.0;
    }
    return 0.0;
}
