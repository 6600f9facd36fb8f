/*
 * Builds the window's title bar and turns input on it into actions: the buttons drive the window
 * manager, a left press on the bar starts a system move, and a tap on the logo row asks the
 * content model for the dashboard. State comes back through onWindowEvent, which recolours the bar
 * and refreshes the maximise icon. The GDT check is a single hook shared by the bars, and whatever
 * it throws ends here. The content model is looked up from the bar itself, so the bar must sit
 * below the widget that the model was provided to.
 */
#include "frontend/layout/CustomWindowBar.h"

#include "backend/util/Logger.h"
#include "frontend/AfterFirstFrame.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "helpers/Assets.h"
#include "helpers/Fonts.h"
#include "helpers/HexColor.h"
#include "platform/Platform.h"
#include "platform/WindowManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <exception>

namespace {
const Logger& log()
{
    static const Logger l{QStringLiteral("CheckGDT")};
    return l;
}

// One hook for the whole process, created on first use, so it can be installed before the first
// bar exists. An empty function means that no check is installed.
CustomWindowBar::CheckGDT& checkHook()
{
    static CustomWindowBar::CheckGDT hook;
    return hook;
}

constexpr int kButtonWidth = 46;
constexpr int kIconSize = 18;
} // namespace

QColor CustomWindowBar::focusedColor() { return HexColor(QStringLiteral("#13274D")); }
QColor CustomWindowBar::unfocusedColor() { return HexColor(QStringLiteral("#192539")); }

void CustomWindowBar::setCheckGDT(CheckGDT check) { checkHook() = std::move(check); }

// Without a window manager, given or from the platform, the bar still builds; its buttons then do
// nothing. The colour starts as focused and stays so until a "blur" event arrives.
CustomWindowBar::CustomWindowBar(const QString& title, QWidget* parent, WindowManager* windowManager)
    : QWidget(parent), _title(title), _wm(windowManager ? windowManager : Platform::windowManager()),
      _barColor(focusedColor())
{
    setObjectName(QStringLiteral("CustomWindowBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _logoRow = new QWidget(this);
    _logoRow->setObjectName(QStringLiteral("logoRow"));
    _logoRow->setCursor(Qt::PointingHandCursor);
    auto* logoLayout = new QHBoxLayout(_logoRow);
    logoLayout->setContentsMargins(65, 0, 15, 0);
    auto* logo = new QLabel(_logoRow);
    const QPixmap pixmap = Assets::pngPixmap(QStringLiteral("images/Pelvane_logo.png"));
    if (!pixmap.isNull())
        logo->setPixmap(pixmap.scaledToHeight(kLogoHeight, Qt::SmoothTransformation));
    logo->setFixedHeight(kLogoHeight);
    logoLayout->addWidget(logo, 0, Qt::AlignVCenter);
    // The filter lets the bar handle clicks on the logo row without a separate widget class.
    _logoRow->installEventFilter(this);
    // The label covers most of the row, so it must let the mouse through: otherwise presses would
    // be aimed at the label and not at the row that the filter watches.
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_logoRow);
    row->addStretch(1);

    _minimize = _button(QStringLiteral("remove"), QStringLiteral("minimize"));
    _maximize = _button(QStringLiteral("crop_square"), QStringLiteral("maximize"));
    _close = _button(QStringLiteral("close"), QStringLiteral("close"));
    row->addWidget(_minimize);
    row->addWidget(_maximize);
    row->addWidget(_close);

    // The manager is held by a QPointer and may be gone by the time of a click, so each handler
    // tests it again.
    connect(_minimize, &QPushButton::clicked, this, [this] {
        if (!_wm)
            return;
        if (_wm->isMinimized())
            _wm->restore();
        else
            _wm->minimize();
    });
    connect(_maximize, &QPushButton::clicked, this, [this] {
        if (!_wm)
            return;
        if (_wm->isMaximized())
            _wm->unmaximize();
        else
            _wm->maximize();
        // Shows the new state at once where the manager already reports it; the "maximize" and
        // "unmaximize" events refresh the icon again.
        _updateMaximizeIcon();
    });
    connect(_close, &QPushButton::clicked, this, [this] {
        if (_wm)
            _wm->close();
    });
    if (_wm)
        connect(_wm, &WindowManager::windowEvent, this, &CustomWindowBar::onWindowEvent);
    _updateMaximizeIcon();
}

CustomWindowBar::~CustomWindowBar() = default;

QPushButton* CustomWindowBar::_button(const QString& icon, const QString& name)
{
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    b->setFixedSize(kButtonWidth, kHeight);
    // Keeps a click on a window button from taking the keyboard focus away from the field the user
    // is working in.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFlat(true);
    b->setIcon(Fonts::icon(icon, kIconSize, Qt::white));
    b->setIconSize(QSize(kIconSize, kIconSize));
    // The object name also picks the hover colour: "close" turns red, other names get a
    // translucent white that works on both bar colours.
    const QString hover = name == QLatin1String("close") ? QStringLiteral("#C42B1C") : QStringLiteral("rgba(255,255,255,40)");
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                    "QPushButton:hover { background: %1; }")
                         .arg(hover));
    return b;
}

// Asks the manager for the state on every call and keeps no copy, so it can be called at any time
// after _maximize has been created. No manager counts as not maximised.
void CustomWindowBar::_updateMaximizeIcon()
{
    const bool maximized = _wm && _wm->isMaximized();
    _maximize->setIcon(Fonts::icon(maximized ? QStringLiteral("filter_none") : QStringLiteral("crop_square"),
                                   kIconSize, Qt::white));
    _maximize->setToolTip(maximized ? QStringLiteral("Wiederherstellen") : QStringLiteral("Maximieren"));
}

void CustomWindowBar::onWindowEvent(const QString& name)
{
    // Names that match no branch are ignored. The window can also be maximised without the bar's
    // button, which is why the icon follows the events and not just the click.
    if (name == QLatin1String("focus")) {
        _checkGDT();
        onWindowFocus();
    } else if (name == QLatin1String("blur")) {
        onWindowBlur();
    } else if (name == QLatin1String("maximize") || name == QLatin1String("unmaximize")) {
        _updateMaximizeIcon();
    }
}

void CustomWindowBar::onWindowFocus()
{
    _barColor = focusedColor();
    update();
}

void CustomWindowBar::onWindowBlur()
{
    _barColor = unfocusedColor();
    update();
}

void CustomWindowBar::_checkGDT()
{
    // A copy: the check may install another one while it runs.
    const CheckGDT check = checkHook();
    if (!check)
        return;
    // The hook runs inside Qt event handling, which exceptions must not pass through, so a failing
    // check is logged and the bar carries on.
    try {
        check();
    } catch (const std::exception& e) {
        log().severe(QStringLiteral("The GDT check failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log().severe(QStringLiteral("The GDT check failed"));
    }
}

void CustomWindowBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The lookup waits for the show because the bar may get its place in the widget tree after
    // construction. It is repeated at later shows until a model is found, and again if that model
    // has been destroyed, since the QPointer is then null.
    if (!_watchedModel) {
        _watchedModel = ContentTransformerModel::of(this);
        if (_watchedModel)
            connect(_watchedModel, &ContentTransformerModel::contentChanged, this, qOverload<>(&QWidget::update));
    }
    // A bar that is hidden and shown again does not schedule a second first-frame check.
    if (_firstShown)
        return;
    _firstShown = true;
    // The bar can be deleted before the first frame is drawn, so the callback holds a guarded
    // pointer instead of a bare `this`.
    QPointer<CustomWindowBar> self(this);
    AfterFirstFrame::run(window(), [self] {
        if (self && self->isVisible())
            self->_checkGDT();
    });
}

void CustomWindowBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), _barColor);
}

void CustomWindowBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The native handle is null until the window has been created; the press is accepted in
        // either case.
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool CustomWindowBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _logoRow) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            _logoPressed = me->button() == Qt::LeftButton;
            // Consuming the press keeps it from reaching the bar's mousePressEvent, which would
            // start a window move instead of a tap.
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            // A tap needs the left button both pressed and released inside the row. Dragging off
            // the logo before letting go cancels it.
            const bool tap = _logoPressed && me->button() == Qt::LeftButton
                             && _logoRow->rect().contains(me->position().toPoint());
            _logoPressed = false;
            if (tap)
                onLogoTap();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CustomWindowBar::onLogoTap()
{
    // An absent key or a closed box gives an invalid value, whose text is empty, so the tap goes
    // on to the dashboard.
    if (ContentTransformerModel::currentContent().toString() == QLatin1String("DASHBOARD"))
        return;
    _callDashboard(ContentTransformerModel::of(this));
}

void CustomWindowBar::_callDashboard(ContentTransformerModel* model)
{
    log().info(QStringLiteral("Return to Dashboard"));
    // Tested before the Dashboard is built, because without a model nothing would take ownership
    // of the new page.
    if (!model || !isVisible())
        return;
    model->changeContent(new Dashboard, this, false);
}
