/*
 * Draws the patient bar and carries a rename from dialog to server to local records. _rebuild
 * redraws the content from _patient, _workdeskOpen and _anonymized, while targetHeight and
 * _applyHeight set the height from _workdeskOpen, _expanded and the window. The first paint queues
 * _firstFrame, which settles the GDT name question and later clears _expanded. Renames meet in
 * updatePatientName, and only a successful reply reaches _renamed, which changes _patient, the
 * stored copies and the screen in that order. Dialog callbacks hold QPointers, because the header
 * can be gone before a button is pressed.
 */
#include "frontend/pages/examination/PatientHeader.h"

#include "backend/QueryStorage.h"
#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"
#include "frontend/pages/examination/PatientNameRule.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "helpers/DialogTransitionType.h"
#include "helpers/FloatingMenu.h"
#include "helpers/Fonts.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// Key in the patient box; _renamed reads the record under it and writes it back with the new
// names.
const QString kCurrentPatient = QStringLiteral("current_patient");

// Makes a flat round button whose side is the icon size plus 10 and whose corner radius is half of
// that: size 30 gives a 40 px button with radius 20, so the hover background is a circle.
QPushButton* iconButton(const QString& icon, int size, const QColor& color, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Fonts::icon(icon, size, color));
    b->setIconSize(QSize(size, size));
    b->setFixedSize(size + 10, size + 10);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; border-radius: %1px; }"
                                    "QPushButton:hover { background: rgba(255, 255, 255, 30); }")
                         .arg((size + 10) / 2));
    return b;
}

// The person icon in its circular frame.
class PersonIcon : public QWidget {
public:
    explicit PersonIcon(QWidget* parent) : QWidget(parent) {}
    // The frame leaves 8 px around the icon on every side: 40 gives a 56 px widget, and 30 gives
    // 46 px, which still fits the 55 px bar of the open work desk.
    void setIconSize(int size)
    {
        _size = size;
        setFixedSize(size + 16, size + 16);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on the outline, so the ellipse is inset by 1 px; otherwise the
        // widget's edge would cut off half the stroke.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const QPixmap icon = Fonts::iconPixmap(QStringLiteral("person"), _size, Qt::white, devicePixelRatioF());
        painter.drawPixmap(QRect((width() - _size) / 2, (height() - _size) / 2, _size, _size), icon);
    }

private:
    int _size = 40;
};

} // namespace

// Builds the row once and leaves everything that depends on state to _rebuild, which may run only
// after the icon frame, name, badge and close button exist. The patient is copied, so a later
// rename changes this copy and not the caller's object.
PatientHeader::PatientHeader(const Patient& patient, bool workdeskOpen, std::function<void()> onClose,
                             std::function<void()> onCloseWorkdesk, QWidget* parent)
    : QWidget(parent), _patient(patient), _workdeskOpen(workdeskOpen), _onClose(std::move(onClose)),
      _onCloseWorkdesk(std::move(onCloseWorkdesk))
{
    setObjectName(QStringLiteral("patientHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(35, 0, 25, 0);
    row->setSpacing(15);

    auto* person = new PersonIcon(this);
    _iconFrame = person;
    row->addWidget(person, 0, Qt::AlignVCenter);

    _name = new QLabel(this);
    _name->setObjectName(QStringLiteral("patientHeaderName"));
    _name->setTextFormat(Qt::PlainText);
    _name->setFont(Config::h4(Fonts::varelaFamily(), Qt::white).font);
    _name->setStyleSheet(QStringLiteral("color: white;"));
    _name->setMinimumWidth(40);
    // Lets eventFilter see right-clicks on the label, which open the name menu.
    _name->installEventFilter(this);
    row->addWidget(_name, 0, Qt::AlignVCenter);

    _pencil = iconButton(QStringLiteral("edit"), 22, Qt::white, this);
    _pencil->setToolTip(QStringLiteral("Anzeigenamen ändern"));
    connect(_pencil, &QPushButton::clicked, this, [this] { showCorrectName(); });
    row->addWidget(_pencil, 0, Qt::AlignVCenter);

    _idBadge = new QLabel(QStringLiteral("#") + QString::number(_patient.id), this);
    _idBadge->setObjectName(QStringLiteral("patientHeaderId"));
    _idBadge->setTextFormat(Qt::PlainText);
    _idBadge->setAlignment(Qt::AlignCenter);
    row->addWidget(_idBadge, 0, Qt::AlignVCenter);
    row->addStretch(1);

    _close = iconButton(QStringLiteral("close"), 30, Qt::white, this);
    // The mode is read at the click, not when connecting, so this one button keeps working after
    // setWorkdeskOpen switches between closing the desk and closing the patient. Either callback
    // may be empty, and the click then does nothing.
    connect(_close, &QPushButton::clicked, this, [this] {
        if (_workdeskOpen) {
            if (_onCloseWorkdesk)
                _onCloseWorkdesk();
        } else if (_onClose) {
            _onClose();
        }
    });
    row->addWidget(_close, 0, Qt::AlignVCenter);

    _heightAnimation.setDuration(kHeightAnimationMs);
    _heightAnimation.setEasingCurve(QEasingCurve::InOutCubic);
    // Each step sets a fixed height, so the surrounding layout cannot stretch or squeeze the bar
    // in between. The values are ints because _applyHeight starts and ends the animation with
    // ints.
    connect(&_heightAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setFixedHeight(v.toInt()); });

    _rebuild();
    setFixedHeight(targetHeight());
}

// Takes the filter that showEvent installed off the window. If the header was never shown there is
// none, and the call has no effect.
PatientHeader::~PatientHeader()
{
    if (QWidget* w = window())
        w->removeEventFilter(this);
}

// Without a separate window, as before the header is placed in one, 720 stands in for the window
// height. The result is truncated: 720 gives 144 expanded and 86 (from 86.4) afterwards. The open
// work desk wins over _expanded.
int PatientHeader::targetHeight() const
{
    if (_workdeskOpen)
        return kCompactHeight;
    const QWidget* w = window();
    const int windowHeight = (w && w != this) ? w->height() : 720;
    return int(windowHeight * (_expanded ? 0.20 : 0.12));
}

// A repeated value returns early and does not restart the animation. The flag must change before
// the two calls, since both read it: icons and badge switch at once, the height then glides to its
// new target.
void PatientHeader::setWorkdeskOpen(bool open)
{
    if (open == _workdeskOpen)
        return;
    _workdeskOpen = open;
    _rebuild();
    _applyHeight(true);
}

// Brings all state-dependent content up to date and can be called any number of times. It runs
// after a change of mode, name or anonymity and on every resize, because the cut of the name
// depends on the current width.
void PatientHeader::_rebuild()
{
    _name->setText(PatientNameRule::displayName(_patient.firstname, _patient.lastname, _anonymized));
    _name->setToolTip(QString());
    // The cast holds because the constructor puts a PersonIcon into _iconFrame and nothing
    // replaces it.
    static_cast<PersonIcon*>(_iconFrame)->setIconSize(_workdeskOpen ? 30 : 40);
    _idBadge->setText(QStringLiteral("#") + QString::number(_patient.id));
    _idBadge->setFixedSize(_workdeskOpen ? 75 : 100, 25);
    QFont badge = Config::p().font;
    badge.setBold(true);
    badge.setPixelSize(_workdeskOpen ? 16 : 18);
    _idBadge->setFont(badge);
    _idBadge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 12px; }")
                                .arg(Config::primaryColor().name()));
    _close->setIcon(Fonts::icon(_workdeskOpen ? QStringLiteral("arrow_back") : QStringLiteral("close"), 30, Qt::white));
    _close->setToolTip(QString());
    _close->setObjectName(_workdeskOpen ? QStringLiteral("patientHeaderBack") : QStringLiteral("patientHeaderClose"));
    // The name is cut with an ellipsis when the bar is too narrow.
    const int free = std::max(40, width() - 400);
    // Of the bar's width 400 px are kept for everything but the name: a width of 1000 leaves 600
    // for it, and below 440 the floor of 40 applies. The text is cut from the full display name
    // each time, never from the label's text, so a name that was shortened grows back when the bar
    // widens.
    _name->setText(_name->fontMetrics().elidedText(
        PatientNameRule::displayName(_patient.firstname, _patient.lastname, _anonymized), Qt::ElideRight, free));
    update();
}

// Stops a running animation first, so that it cannot go on towards an outdated target. The new one
// starts from the height shown at this moment, which avoids a jump when the mode changes midway. A
// hidden bar, an unchanged height or switched-off animations set the target directly.
void PatientHeader::_applyHeight(bool animated)
{
    const int target = targetHeight();
    _heightAnimation.stop();
    if (animated && Config::instance().animations_activated && isVisible() && height() != target) {
        _heightAnimation.setStartValue(height());
        _heightAnimation.setEndValue(target);
        _heightAnimation.start();
    } else {
        setFixedHeight(target);
    }
}

void PatientHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _rebuild();
}

void PatientHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0, QColor(0x21, 0x21, 0x21));
    gradient.setColorAt(1, QColor(0x41, 0x41, 0x41));
    painter.fillRect(rect(), gradient);
    // The work is queued because _firstFrame can change texts and open dialogs, which must not
    // happen while painting. The flag is set before queuing, so further paints add no second call,
    // and with this as context the timer is dropped if the header dies first.
    if (!_firstFrameQueued) {
        _firstFrameQueued = true;
        QTimer::singleShot(0, this, [this] { _firstFrame(); });
    }
}

// Only now is the header sure to sit in its final window, so the resize filter goes on here, once.
// The height is then set without animation, since the one from the constructor may rest on the
// fallback of 720.
void PatientHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (QWidget* w = window(); w && w != this && !_watchingWindow) {
        _watchingWindow = true;
        w->installEventFilter(this);
    }
    _applyHeight(false);
}

bool PatientHeader::eventFilter(QObject* watched, QEvent* event)
{
    // The state is zero only when the animation is stopped, so a window resize does not interfere
    // with a height change in progress. The event itself is passed on, as the window still needs
    // it.
    if (watched == window() && watched != this && event->type() == QEvent::Resize && !_heightAnimation.state())
        setFixedHeight(targetHeight());
    // An anonymized patient gets no name menu. For the others the event is consumed by returning
    // true, so no further context menu handling follows.
    if (watched == _name && event->type() == QEvent::ContextMenu && !_anonymized) {
        _showNameMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PatientHeader::_showNameMenu(const QPoint& globalPos)
{
    QPointer<PatientHeader> self(this);
    // The action needs the menu in order to close it, but the menu exists only after open()
    // returns. The shared pointer is therefore captured empty and filled by the assignment; the
    // QPointer inside turns null when the menu is deleted.
    auto menuRef = std::make_shared<QPointer<FloatingMenu>>();
    *menuRef = FloatingMenu::open(this, globalPos,
                                  {{QStringLiteral("edit"), QStringLiteral("Anzeigename ändern"), [self, menuRef] {
                                        if (*menuRef)
                                            (*menuRef)->closeMenu();
                                        if (self)
                                            self->showCorrectName();
                                    }}},
                                  240);
}

// Runs once, after the first paint. Anonymity is tested first, so an anonymized patient is never
// offered or given a GDT name. With any mode other than the two compared here, a GDT name is
// ignored.
void PatientHeader::_firstFrame()
{
    if (PatientNameRule::isAnonymous(_patient.firstname, _patient.lastname)) {
        _log.info(QStringLiteral("Patient #") + QString::number(_patient.id) + QStringLiteral(" is anonymized!"));
        _anonymized = true;
        _rebuild();
    } else if (_patient.gdtName) {
        const QString mode = Config::instance().gdt_nameresolutionmode;
        if (mode == QStringLiteral("Nachfragen"))
            showCanUpdateName();
        else if (mode == QStringLiteral("Automatisiert"))
            _autoCorrectName();
    }
    QPointer<PatientHeader> self(this);
    const int delay = Config::instance().animations_activated ? kHeightAnimationMs : 0;
    // The tall bar stays for one animation length, 250 ms, before it shrinks; without animations
    // it shrinks on the next pass of the event loop. While the work desk is open the target is 55
    // either way, so only the flag changes.
    QTimer::singleShot(delay, this, [self] {
        if (!self || !self->isVisible())
            return;
        self->_expanded = false;
        self->_applyHeight(true);
    });
}

// Sends the GDT name without asking. A missing or unusable name ends here, before it is split, and
// the limit on manual corrections does not apply on this path.
void PatientHeader::_autoCorrectName()
{
    if (!_patient.gdtName || !PatientNameRule::isUsableGdtName(*_patient.gdtName))
        return;
    const PatientNameRule::Names names = PatientNameRule::namesFromGdtName(*_patient.gdtName);
    updatePatientName(names.first, names.last);
}

void PatientHeader::showCanUpdateName()
{
    if (!_patient.gdtName || !PatientNameRule::isUsableGdtName(*_patient.gdtName))
        return;
    // The controller belongs to the header and outlives its dialog, so the one from an earlier
    // call is released here before a new one takes its place.
    if (_nameChangeController)
        _nameChangeController->deleteLater();
    _nameChangeController = new TextController(PatientNameRule::fieldTextFromGdtName(*_patient.gdtName), this);
    QPointer<PatientHeader> self(this);
    QPointer<TextController> controller = _nameChangeController;
    const QString current = _patient.firstname + QStringLiteral(" ") + _patient.lastname;
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self, controller, current](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Namensänderung des Patienten erkannt!"), QSize(650, 0));
            frame->addIconText(QStringLiteral("info"), Config::primaryColor(), 35,
                               QStringLiteral("Eine Namensänderung dieses Patienten wurde erkannt.\n"
                                              "Möchten Sie den Namen jetzt aktualisieren?"));
            SettingsUtil util;
            auto* currentName = new QLabel(current);
            currentName->setObjectName(QStringLiteral("currentName"));
            currentName->setTextFormat(Qt::PlainText);
            currentName->setFont(Config::p().font);
            currentName->setStyleSheet(QStringLiteral("color: #777777;"));
            frame->addWidget(util.wrapper(currentName, QStringLiteral("Aktueller Name")));
            frame->addWidget(util.wrapper(util.textField(controller, {.configValue = std::nullopt,
                                                                      .hintText = QStringLiteral("Hier eingeben"),
                                                                      .onChanged = {}}),
                                          QStringLiteral("Über GDT erkannter Name")));
            frame->addButton(QStringLiteral("ignorieren"), [&dialog] { dialog.closeDialog(); },
                             PelvaneDialog::ButtonKind::Text);
            frame->addButton(QStringLiteral("Name aktualisieren"), [&dialog, self, controller] {
                // Closing first is fine here: the text lives in the controller, which is owned by
                // the header and not by the dialog. What is sent is the field's content at the
                // click, including edits to the suggested name.
                dialog.closeDialog();
                if (!self || !controller)
                    return;
                // A field without a word sends nothing.
                if (const auto names = PatientNameRule::namesFromField(controller->text()))
                    self->updatePatientName(names->first, names->last);
            });
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 325});
}

// Both fields start from the names in _patient, and OK passes them to _sendManualCorrection. The
// controllers live only for this dialog: the continuation at the end deletes them however it was
// closed.
void PatientHeader::showCorrectName()
{
    QPointer<PatientHeader> self(this);
    auto* first = new TextController(_patient.firstname, this);
    auto* last = new TextController(_patient.lastname, this);
    QPointer<TextController> firstRef(first), lastRef(last);
    QFuture<QVariant> done = showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self, firstRef, lastRef](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Anzeigename ändern"), QSize(600, 0));
            SettingsUtil util;
            frame->addWidget(util.wrapper(util.textField(firstRef), QStringLiteral("Vorname")));
            frame->addWidget(util.wrapper(util.textField(lastRef), QStringLiteral("Nachname")));
            frame->addButton(QStringLiteral("OK"), [&dialog, self, firstRef, lastRef] {
                // The texts are copied before closing, because the end of the dialog releases both
                // controllers.
                const QString f = firstRef ? firstRef->text() : QString();
                const QString l = lastRef ? lastRef->text() : QString();
                dialog.closeDialog();
                if (self)
                    self->_sendManualCorrection(f, l);
            });
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 325});
    done.then(this, [firstRef, lastRef](const QVariant&) {
        if (firstRef)
            firstRef->deleteLater();
        if (lastRef)
            lastRef->deleteLater();
    });
}

// Each name is compared with its current value in _patient, and if either is refused, neither is
// sent. After a confirmed rename the comparison starts from the new names.
void PatientHeader::_sendManualCorrection(const QString& first, const QString& last)
{
    if (!PatientNameRule::acceptsCorrection(_patient.firstname, first)
        || !PatientNameRule::acceptsCorrection(_patient.lastname, last)) {
        _cannotChangeName();
        return;
    }
    updatePatientName(first, last);
}

void PatientHeader::_cannotChangeName()
{
    QPointer<PatientHeader> self(this);
    showAnimatedDialog(
        DialogTransitionType::size,
        [self](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Name konnte nicht geändert werden!"), QSize(600, 0));
            frame->addIconText(QStringLiteral("warning"), PelvaneDialog::warningRed(), 35,
                               QStringLiteral("Ihre Änderung beinhaltet mehr als 3 Zeichen.\n"
                                              "Nutzen Sie diese Funktion nur um einzelne Zeichen zu korrigieren!"));
            frame->addButton(QStringLiteral("Zurück zum Editieren"), [&dialog, self] {
                dialog.closeDialog();
                // The editor opens anew with the names from _patient, so the refused input is not
                // carried over.
                if (self)
                    self->showCorrectName();
            });
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 650});
}

// The common end of all rename paths. Nothing changes locally until the server has confirmed; a
// failure is only logged and the old name stays on display.
void PatientHeader::updatePatientName(const QString& first, const QString& last)
{
    auto* watcher = new QFutureWatcher<GraphQLResult>(this);
    // The watcher dies with the header: a reply after the screen went changes nothing here.
    connect(watcher, &QFutureWatcher<GraphQLResult>::finished, this, [this, watcher, first, last] {
        watcher->deleteLater();
        GraphQLResult result;
        // A future that was cancelled finishes without a result, and calling result() on it would
        // be invalid. That case is turned into a transport failure and takes the same path as any
        // other error.
        if (watcher->future().resultCount() > 0)
            result = watcher->future().result();
        else
            result = GraphQLResult::failure(GraphQLError(GraphQLError::Kind::Transport, QStringLiteral("no reply")));
        if (!result.ok()) {
            _log.warning(result.error->message);
            _log.shout(QStringLiteral("Cannot change Patients name!"));
            return;
        }
        _renamed(first, last);
    });
    // The future is set after connecting, so that even a reply that is already there still
    // triggers the handler.
    watcher->setFuture(QueryStorage::instance().send(QueryStorage::changePatientName(first, GraphQLNumber(_patient.id), last)));
}

void PatientHeader::_renamed(const QString& first, const QString& last)
{
    _log.info(QStringLiteral("Changed patients name to ") + first + QStringLiteral(" ") + last);
    _patient.changeName(first, last);

    // The local records of this patient take the new names, so that the
    // screen opened anew, the module pages and the dashboard show them.
    if (Box* box = BoxStore::patient()) {
        const QVariant stored = box->get(kCurrentPatient);
        // An absent record, or one of another type, is left alone; otherwise value() would yield a
        // default Patient and that would be written back.
        if (stored.metaType() == QMetaType::fromType<Patient>()) {
            Patient current = stored.value<Patient>();
            // By the time the reply arrives the box may hold another patient, whose record must
            // not take these names.
            if (current.id == _patient.id) {
                current.changeName(first, last);
                BoxWrites::put(box, kCurrentPatient, QVariant::fromValue(current));
            }
        }
    }
    LatestDashientsStorage& latest = LatestDashientsStorage::instance();
    // The loop works on a copy of each entry and stops right after the update, so it does not
    // continue over a list that has just been changed.
    for (Patient recent : latest.latestPatients()) {
        if (recent.id == _patient.id) {
            recent.changeName(first, last);
            latest.updateListWithPatient(recent);
            break;
        }
    }
    _rebuild();
    // Called last, when the stored records already carry the new names, because the screen may
    // reopen from them in this callback.
    if (_onRenamed)
        _onRenamed(_patient);
}
