/*
 * Builds and runs the offline screen: an idle block with texts and button, a searching block with
 * a progress indicator, and floating widgets for logo, gear and maker. The two blocks swap through
 * _setSearching, while _placeCorners puts the floating widgets, which no layout manages, where the
 * current geometry wants them. Showing the screen for the first time starts two animations, one
 * turning the logo in and one fading in the maker. Button, discovery result and saved connection
 * sheet all lead to callRetry, and since that call can cost the screen its life, code that
 * continues after it goes through a QPointer.
 */
#include "frontend/Homeless.h"

#include "backend/util/Logger.h"
#include "frontend/AfterFirstFrame.h"
#include "frontend/ConnectionSheet.h"
#include "frontend/ServerDiscovery.h"
#include "frontend/layout/CustomWindowBar.h"
#include "helpers/Assets.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/HexColor.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "helpers/PlainLabel.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {
const Logger& log()
{
    // Created on first use, so it does not depend on the initialisation order of statics in other
    // source files.
    static const Logger l{QStringLiteral("Homeless")};
    return l;
}

// At this width the 440 canvas holds the logo at any angle up to a height of about 183, since 400²
// + 183² is just under 440². A taller or wider logo needs a larger canvas.
constexpr int kLogoWidth = 400;
// Room for the logo to turn without being cut: its diagonal.
constexpr int kLogoCanvas = 440;

// The reconnect of the root screen; nothing of it escapes into the event loop.
void callRetry(const std::function<void()>& onRetry)
{
    // An empty callback is accepted and does nothing. Calling it would throw
    // std::bad_function_call and end up in the log as a failed reconnect.
    if (!onRetry)
        return;
    try {
        onRetry();
    } catch (const std::exception& e) {
        log().severe(QStringLiteral("Reconnecting failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log().severe(QStringLiteral("Reconnecting failed"));
    }
}

QLabel* textLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    QLabel* l = plainLabel(text, style, parent);
    l->setAlignment(Qt::AlignHCenter);
    return l;
}
} // namespace

// Whether this is a first start is decided here, once, by the address 127.0.0.1. Saving another
// address later does not change the texts or the button's behaviour of this instance, only those
// of the next one.
Homeless::Homeless(std::function<void()> onRetry, bool showWindowBar, ServerDiscovery* discovery, QWidget* parent)
    : QWidget(parent), _onRetry(std::move(onRetry)), _discovery(discovery),
      _isFirstLoad(Config::instance().server_ip == QLatin1String("127.0.0.1"))
{
    setObjectName(QStringLiteral("Homeless"));
    // The palette colour below is painted only with this set, and the window behind the screen is
    // transparent.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, HexColor(QStringLiteral("#FEFBFF")));
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (showWindowBar) {
        _bar = new CustomWindowBar(QStringLiteral("Pelvane"), this);
        outer->addWidget(_bar);
    }
    auto* body = new QWidget(this);
    outer->addWidget(body, 1);
    auto* centre = new QVBoxLayout(body);
    centre->setContentsMargins(0, 0, 0, 0);

    // Texts and button.
    _idle = new QWidget(body);
    auto* idle = new QVBoxLayout(_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(0);
    _logoPixmap = Assets::pngPixmap(QStringLiteral("images/Pelvane_colored_logo.png"));
    // An image that cannot be loaded leaves a null pixmap. It is not scaled, the slot falls back
    // to a height of 120, and _paintLogo then yields an empty canvas.
    if (!_logoPixmap.isNull())
        _logoPixmap = _logoPixmap.scaledToWidth(kLogoWidth, Qt::SmoothTransformation);
    _logoSlot = new QWidget(_idle);
    _logoSlot->setFixedSize(kLogoWidth, _logoPixmap.isNull() ? 120 : _logoPixmap.height());
    // From here a move or resize of the slot reaches _placeCorners, which uses _logo, _gear and
    // _maker without checking them. They are created further down, so nothing in between may force
    // the layout to run.
    _logoSlot->installEventFilter(this);
    idle->addWidget(_logoSlot, 0, Qt::AlignHCenter);
    idle->addSpacing(50);

    auto* message = new QHBoxLayout;
    message->setSpacing(15);
    message->addStretch(1);
    message->addWidget(Fonts::iconLabel(QStringLiteral("cloud_off"), 45, HexColor(QStringLiteral("#B82828")), _idle),
                       0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    _title = textLabel(titleText(), Config::h3(Fonts::varelaFamily(), Qt::black, QFont::DemiBold), _idle);
    _description = textLabel(descriptionText(), Config::p(), _idle);
    texts->addWidget(_title);
    texts->addWidget(_description);
    message->addLayout(texts);
    message->addStretch(1);
    idle->addLayout(message);
    idle->addSpacing(25);

    _button = new QPushButton(buttonText(), _idle);
    _button->setObjectName(QStringLiteral("retryButton"));
    _button->setCursor(Qt::PointingHandCursor);
    _button->setFont(Config::h5(QStringLiteral("OpenSans"), Qt::white).font);
    _button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                          " border-radius: 20px; padding: 10px 24px; }")
                               .arg(Config::primaryColor().name()));
    connect(_button, &QPushButton::clicked, this, &Homeless::onButtonPressed);
    idle->addWidget(_button, 0, Qt::AlignHCenter);

    // Searching.
    _searching = new QWidget(body);
    auto* searching = new QVBoxLayout(_searching);
    searching->setContentsMargins(0, 0, 0, 0);
    searching->setSpacing(25);
    searching->addWidget(textLabel(QStringLiteral("Pelvane3 Server wird im Netzwerk gesucht..."),
                                   Config::h4(Fonts::varelaFamily(), Qt::black, QFont::Bold), _searching));
    searching->addWidget(new PelvaneLoadingIndicator(_searching), 0, Qt::AlignHCenter);
    _searching->hide();

    // Hidden widgets take no room in a layout, so whichever of the two blocks is visible sits
    // centred between the equal stretches.
    centre->addStretch(1);
    centre->addWidget(_idle, 0, Qt::AlignHCenter);
    centre->addWidget(_searching, 0, Qt::AlignHCenter);
    centre->addStretch(1);

    // The turning logo lies over its slot, so that its corners are not cut.
    _logo = new QLabel(this);
    _logo->setObjectName(QStringLiteral("logo"));
    // The canvas is much larger than its slot and raised above the idle block. With a slot height
    // of 120 it reaches 160 pixels below the slot, over the texts, and must not swallow clicks
    // meant for what lies beneath.
    _logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    _logo->setFixedSize(kLogoCanvas, kLogoCanvas);

    _gear = Fonts::iconLabel(QStringLiteral("settings"), 30, Config::primaryColor(), this);
    _gear->setObjectName(QStringLiteral("gear"));
    _gear->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter watches for the mouse release instead.
    _gear->installEventFilter(this);

    _maker = new QWidget(this);
    auto* maker = new QHBoxLayout(_maker);
    maker->setContentsMargins(0, 0, 0, 0);
    maker->setSpacing(5);
    maker->addWidget(Fonts::iconLabel(QStringLiteral("copyright"), 15, Qt::black, _maker), 0, Qt::AlignVCenter);
    auto* makerLogo = new QLabel(_maker);
    const QPixmap makerPixmap = Assets::pngPixmap(QStringLiteral("images/vexo_logo.png"));
    if (!makerPixmap.isNull())
        makerLogo->setPixmap(makerPixmap.scaledToHeight(35, Qt::SmoothTransformation));
    maker->addWidget(makerLogo);
    // The effect belongs to _maker once it is set, and the lambda below keeps a bare pointer to
    // it. That holds because the animation is a member and is destroyed before the child widgets.
    // Setting another effect on _maker would delete this one and leave the pointer dangling.
    auto* makerOpacity = new QGraphicsOpacityEffect(_maker);
    makerOpacity->setOpacity(0.0);
    _maker->setGraphicsEffect(makerOpacity);
    _maker->adjustSize();

    _controller.setDuration(kControllerMs);
    _controller.setStartValue(0.0);
    _controller.setEndValue(1.0);
    connect(&_controller, &QVariantAnimation::valueChanged, this, [this] { _paintLogo(); });
    _secoundController.setDuration(kControllerMs);
    _secoundController.setStartValue(0.0);
    _secoundController.setEndValue(1.0);
    connect(&_secoundController, &QVariantAnimation::valueChanged, this, [makerOpacity](const QVariant& v) {
        makerOpacity->setOpacity(v.toReal());
    });
    // Gives the label its starting picture, faint and turned, for the time before the animation
    // runs.
    _paintLogo();
}

Homeless::~Homeless() = default;

QString Homeless::titleText() const
{
    return _isFirstLoad ? QStringLiteral("Es wurde kein Pelvane3 Server gefunden!")
                        : QStringLiteral("Pelvane3 Server ist nicht erreichbar!");
}

QString Homeless::descriptionText() const
{
    return _isFirstLoad ? QStringLiteral("Möchten Sie den Server automatisch verbinden?")
                        : QStringLiteral("Bitte überprüfen Sie, ob Ihr Pelvane Server aktiv ist");
}

QString Homeless::buttonText() const
{
    return _isFirstLoad ? QStringLiteral("Automatisch verbinden") : QStringLiteral("Verbindung prüfen");
}

void Homeless::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _placeCorners();
    // Hiding and showing the screen again must not replay the entrance, so only the placement
    // above is repeated.
    if (_started)
        return;
    _started = true;
    QPointer<Homeless> self(this);
    AfterFirstFrame::run(window(), [self] {
        if (!self)
            return;
        self->_controller.start();
        // Counted from the start of the logo's animation: that one ends after 500 ms, so the maker
        // begins to fade in 300 ms later.
        QTimer::singleShot(kSecondDelayMs, self, [self] {
            if (self && self->isVisible())
                self->_secoundController.start();
        });
    });
}

void Homeless::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _placeCorners();
}

void Homeless::_placeCorners()
{
    const int top = _bar ? CustomWindowBar::kHeight : 0;
    _gear->move(width() - 25 - _gear->width(), top + 15);
    _maker->adjustSize();
    _maker->move(width() - 25 - _maker->width(), height() - 15 - _maker->height());
    // The slot sits several layouts deep, so its centre is mapped into this widget's coordinates.
    // A centre at (600, 300) puts the canvas at (380, 80).
    const QPoint slotCentre = _logoSlot->mapTo(this, _logoSlot->rect().center());
    _logo->move(slotCentre - QPoint(kLogoCanvas / 2, kLogoCanvas / 2));
    // The logo is a child of the screen, not of _idle, so hiding _idle does not hide it.
    _logo->setVisible(!_isSearching);
    // The order matters: the logo goes up first, so that its large canvas cannot cover the gear or
    // the maker.
    _logo->raise();
    _gear->raise();
    _maker->raise();
    // An open sheet stays above everything of the screen.
    if (auto* sheet = findChild<ConnectionSheet*>(QString(), Qt::FindDirectChildrenOnly))
        sheet->raise();
}

bool Homeless::eventFilter(QObject* watched, QEvent* event)
{
    // The slot can move without the screen being resized, for instance when the layout first
    // settles, and the logo has to follow. The event itself is passed on.
    if (watched == _logoSlot && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        _placeCorners();
    if (watched == _gear && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        _showConnectionSettings();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Homeless::_paintLogo()
{
    const qreal t = _controller.currentValue().isValid() ? _controller.currentValue().toReal() : 0.0;
    QPixmap canvas(kLogoCanvas, kLogoCanvas);
    canvas.fill(Qt::transparent);
    if (!_logoPixmap.isNull()) {
        // The painter lives only inside this block, so it has finished with the canvas before the
        // label receives it.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(0.3 + 0.7 * t);
        // From 0.8 to 1.0 of a full turn: it comes to rest upright.
        const qreal turn = 0.8 + 0.2 * QEasingCurve(QEasingCurve::OutQuart).valueForProgress(t);
        // The origin moves to the canvas centre, so the logo turns about its own middle. At t = 0
        // the angle is 288 degrees, at 0.5 the curve gives 0.9375 and so 355.5 degrees, and at 1 a
        // full 360.
        p.translate(kLogoCanvas / 2.0, kLogoCanvas / 2.0);
        p.rotate(turn * 360.0);
        p.drawPixmap(QPointF(-_logoPixmap.width() / 2.0, -_logoPixmap.height() / 2.0), _logoPixmap);
    }
    _logo->setPixmap(canvas);
}

void Homeless::_setSearching(bool searching)
{
    // Must be set before _placeCorners runs, which reads it to decide whether the logo shows.
    _isSearching = searching;
    _idle->setVisible(!searching);
    _searching->setVisible(searching);
    _placeCorners();
}

void Homeless::onButtonPressed()
{
    // Whatever runs from here may replace (and delete) this screen: the rest
    // works on copies and checks that the screen is still there.
    const std::function<void()> onRetry = _onRetry;
    const QPointer<ServerDiscovery> discovery = _discovery;
    const QPointer<Homeless> self(this);
    if (!_isFirstLoad)
        callRetry(onRetry);
    // Main retires a replaced screen with deleteLater, so it can still exist here, already hidden.
    if (self)
        self->_setSearching(true);
    // The idle state is restored before the retry, because the retry may replace the screen.
    auto done = [self, onRetry](bool found) {
        if (found) {
            if (self)
                self->_setSearching(false);
            callRetry(onRetry);
        } else if (self) {
            self->_setSearching(false);
        }
    };
    if (!discovery) {
        log().warning(QStringLiteral("No server discovery available"));
        // Ends the search from the event loop, so this method returns with the searching state
        // set, as it would before a reply. The timer has no context object; the QPointer inside
        // done covers a screen deleted meanwhile.
        QTimer::singleShot(0, [done] { done(false); });
        return;
    }
    discovery->sendAndReceiveDiscovery(done);
}

ConnectionSheet* Homeless::_showConnectionSettings()
{
    // While a sheet is still a direct child, another click on the gear gets that one instead of
    // stacking a second.
    if (ConnectionSheet* open = findChild<ConnectionSheet*>(QString(), Qt::FindDirectChildrenOnly))
        return open;
    auto* sheet = new ConnectionSheet(this);
    connect(sheet, &ConnectionSheet::saved, this, &Homeless::_onSheetSaved);
    sheet->open();
    return sheet;
}

bool Homeless::formsServerUrl(const QString& host, const QString& port)
{
    // toUInt alone would also take a sign or surrounding spaces. Five digits cannot overflow a
    // uint, and the range check below sorts out the rest: "00080" passes as 80, while "0" and
    // "65536" fail.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,5}\\z"));
    if (!digits.match(port).hasMatch())
        return false;
    const uint number = port.toUInt();
    if (number < 1 || number > 65535 || host.isEmpty())
        return false;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Strict mode does not repair a bad host: one containing a space leaves the URL invalid, which
    // the last line detects.
    url.setHost(host, QUrl::StrictMode);
    url.setPort(static_cast<int>(number));
    url.setPath(QStringLiteral("/internal/graphql"));
    return url.isValid() && !url.host().isEmpty();
}

void Homeless::_onSheetSaved()
{
    // The address is read from Config, not from the signal, so the sheet must have stored it there
    // before emitting saved.
    const Config& config = Config::instance();
    if (!formsServerUrl(config.server_ip, config.server_port)) {
        // Retrying with it would build no server link; the screen stays.
        log().warning(QStringLiteral("Refused the server address, it forms no URL: ") + config.server_ip
                      + QStringLiteral(":") + config.server_port);
        return;
    }
    callRetry(_onRetry);
}
