/*
 * Shows a bottom sheet for editing the server IP and port over a dimmed parent. The constructor
 * builds the panel hidden, and open() fits it to the parent and slides it up. Edits go into Config
 * through the fields' onChanged callbacks, not through the save button, which makes the focused
 * field report and then closes. Save, Escape and a backdrop click all end in closeSheet(), which
 * deletes the sheet, so each opening needs a new one.
 */
#include "frontend/ConnectionSheet.h"

#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/SettingsTextField.h"
#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"

#include <QGraphicsDropShadowEffect>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The field of a settings row built by SettingsUtil.
SettingsTextField* fieldIn(QWidget* row) { return row ? row->findChild<SettingsTextField*>() : nullptr; }
} // namespace

// The animation starts without a target because the panel does not exist yet; it is set further
// down.
ConnectionSheet::ConnectionSheet(QWidget* parent) : QWidget(parent), _rise(nullptr, "pos")
{
    setObjectName(QStringLiteral("ConnectionSheet"));
    setFocusPolicy(Qt::StrongFocus);
    Config& config = Config::instance();
    SettingsUtil util(config);

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("sheetPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _panel->setStyleSheet(QStringLiteral("#sheetPanel { background: #FEFBFF; border-top-left-radius: 28px;"
                                         " border-top-right-radius: 28px; }"));
    // Lets eventFilter() catch presses on the panel before they travel up to the sheet.
    _panel->installEventFilter(this);

    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(25, 20, 25, 0);
    column->setSpacing(10);

    // The section's card: its title over a white rounded card with the rows.
    auto* title = new QLabel(QStringLiteral("Serververbindung"), _panel);
    QFont titleFont = Config::h6().font;
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    auto* card = new QWidget(_panel);
    card->setObjectName(QStringLiteral("sheetCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#sheetCard { background: white; border-radius: 12px; }"));
    card->setMinimumWidth(200);
    card->setMaximumWidth(700);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    card->setGraphicsEffect(shadow);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(25, 15, 25, 15);
    rows->setSpacing(5);

    // The controllers start from the current Config values and are owned by the sheet, so they go
    // with it.
    _ipText = new TextController(config.server_ip, this);
    _portText = new TextController(config.server_port, this);
    SettingsUtil::WrapperOptions wide;
    wide.trailingFlex = 2;
    QWidget* ipRow = util.wrapper(
        util.textField(_ipText, {.configValue = config.server_ip,
                                 .hintText = QString(),
                                 .onChanged = [](const QString& text) { Config::instance().server_ip = text; }}),
        QStringLiteral("Server IP"), wide);
    QWidget* portRow = util.wrapper(
        util.textField(_portText, {.configValue = config.server_port,
                                   .hintText = QString(),
                                   .onChanged = [](const QString& text) { Config::instance().server_port = text; }}),
        QStringLiteral("Server Port"), wide);
    _ipField = fieldIn(ipRow);
    _portField = fieldIn(portRow);
    rows->addWidget(ipRow);
    rows->addWidget(portRow);
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // "Speichern" at the bottom right, 40 from the right and 25 from the bottom.
    auto* buttonRow = new QHBoxLayout;
    // The panel's column already keeps 25 on the right, so 40 - 25 = 15 is added here. Its bottom
    // margin is 0, so the full 25 is given.
    buttonRow->setContentsMargins(0, 0, 40 - 25, 25);
    buttonRow->addStretch(1);
    _save = new QPushButton(QStringLiteral("Speichern"), _panel);
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setIcon(Fonts::icon(QStringLiteral("save"), 30, Qt::white));
    _save->setIconSize(QSize(30, 30));
    QFont saveFont = Config::h6().font;
    saveFont.setBold(true);
    _save->setFont(saveFont);
    _save->setCursor(Qt::PointingHandCursor);
    _save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                        " border-radius: 20px; padding: 8px 22px 8px 16px; }")
                             .arg(Config::primaryColor().name()));
    buttonRow->addWidget(_save);
    column->addLayout(buttonRow);

    connect(_save, &QPushButton::clicked, this, [this] {
        // The field that still has the focus reports its text first.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        // closed() is therefore emitted before saved(). Emitting afterwards works because
        // closeSheet() only schedules the deletion.
        closeSheet();
        emit saved();
    });

    _rise.setTargetObject(_panel);
    _rise.setDuration(kRiseMs);
    _rise.setEasingCurve(QEasingCurve::OutCubic);

    // The sheet is not in a layout, so it watches its parent's resizes to keep covering it.
    if (parent)
        parent->installEventFilter(this);
    hide();
}

// The panel's place once risen: centred and flush with the bottom edge. A panel 800 wide and 600
// high in a 1000 x 900 sheet sits at (100, 300). The height is capped by the sheet's own, so the
// top never lies above it.
QRect ConnectionSheet::panelRestGeometry() const
{
    const int w = qRound(width() * kWidthFactor);
    const int h = qMin(kMaxHeight, height());
    return QRect((width() - w) / 2, height() - h, w, h);
}

void ConnectionSheet::_fitToParent()
{
    if (QWidget* p = parentWidget())
        setGeometry(p->rect());
    const QRect rest = panelRestGeometry();
    _panel->resize(rest.size());
    // While the panel is rising, the animation sets its position; moving it here would make it
    // jump.
    if (_rise.state() != QAbstractAnimation::Running)
        _panel->move(rest.topLeft());
}

void ConnectionSheet::open()
{
    // Must come first, since the rest geometry is computed from the sheet's own size.
    _fitToParent();
    show();
    raise();
    // Without the focus, Escape would not reach keyPressEvent().
    setFocus();
    const QRect rest = panelRestGeometry();
    if (AnimatedDialog::instantTransitions()) {
        _panel->move(rest.topLeft());
        return;
    }
    // Placed just below the visible area before the animation starts, so the panel does not flash
    // at its resting place. In a sheet 900 high with a panel of 600, y runs from 900 to 300.
    _panel->move(rest.left(), height());
    _rise.setStartValue(QPoint(rest.left(), height()));
    _rise.setEndValue(rest.topLeft());
    _rise.start();
}

void ConnectionSheet::closeSheet()
{
    // Several inputs can ask for closing before the deferred deletion happens; the flag keeps
    // closed() to a single emission.
    if (_closing)
        return;
    _closing = true;
    _rise.stop();
    hide();
    emit closed();
    // Deferred because the callers are handlers of this sheet or its button and are still on the
    // stack.
    deleteLater();
}

void ConnectionSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Alpha 0x8A is 138 of 255, so the parent shows through under about 54 % black.
    p.fillRect(rect(), QColor(0, 0, 0, 0x8A));
}

void ConnectionSheet::mousePressEvent(QMouseEvent* event)
{
    // A click on the backdrop closes the sheet; the panel keeps its own clicks.
    QWidget::mousePressEvent(event);
    closeSheet();
}

void ConnectionSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        closeSheet();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ConnectionSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _fitToParent();
    // Qt hands a press that a plain widget or label ignores to its parent. Stopping it at the
    // panel keeps a click between the fields from reaching mousePressEvent() and closing the
    // sheet.
    if (watched == _panel && event->type() == QEvent::MouseButtonPress)
        return true;
    return QWidget::eventFilter(watched, event);
}
