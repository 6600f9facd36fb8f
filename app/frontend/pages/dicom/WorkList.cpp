/*
 * Shows the worklist of one DICOM device as a card and carries out the user's actions on it. The
 * lasting state is the patient, the device index, the doctor and the loading flag; the visible
 * widgets are thrown away and built again from these, the model and the application box. Actions
 * run asynchronously: a request or a dialog gives a future, and its continuation changes the state
 * and asks the model to reload, with the loading card shown meanwhile. start() has to run once the
 * card sits in its screen, because it looks up the image model behind the badge and ends the first
 * loading state.
 */
#include "frontend/pages/dicom/WorkList.h"

#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/dicom/DicomDevicesDialog.h"
#include "frontend/pages/dicom/DicomLooper.h"
#include "frontend/pages/dicom/DocsDialog.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "frontend/pages/dicom/WorklistModel.h"
#include "frontend/pages/settings/SettingsSnackBar.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/Hoverable.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "helpers/PlainLabel.h"
#include "helpers/SettingsUtil.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPromise>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("WorkList"));
    return log;
}

// An absent box, an absent key and a null value all give the same empty string, so callers that
// need a fallback text ask appHas first.
QString appText(const char* key)
{
    Box* app = BoxStore::application();
    const QVariant v = app ? app->get(QString::fromLatin1(key)) : QVariant();
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

bool appHas(const char* key)
{
    Box* app = BoxStore::application();
    return app && app->containsKey(QString::fromLatin1(key));
}

// Without an application box the value is dropped silently; callers get no sign of it.
void appPut(const char* key, const QVariant& value)
{
    if (Box* app = BoxStore::application())
        app->put(QString::fromLatin1(key), value);
}

} // namespace

WorkList::WorkList(Patient patient, int deviceIndex, WorklistModel* model, QWidget* parent)
    : QWidget(parent), _patient(std::move(patient)), _deviceIndex(deviceIndex), _model(model), _currentIndex(deviceIndex)
{
    setObjectName(QStringLiteral("workList"));
    // A doctor chosen on an earlier card is taken over from the box, where doctorChoice stores it.
    _currentDoc = appHas("currentdoc") ? appText("currentdoc") : noDoctorText();
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    if (_model)
        connect(_model, &WorklistModel::changed, this, [this] { rebuild(); });
    // _isLoading is still true here, so the first card is the loading one. _layout must exist by
    // now, since _buildCard puts the card into it.
    rebuild();
}

void WorkList::_followImages()
{
    // Found once the card sits in its screen (its panel is placed after it is made).
    ImageStorageModel* images = ImageStorageModel::of(this);
    // The comparison with _images keeps a second call from connecting the same model twice, which
    // would update the badge twice per change.
    if (!images || images == _images)
        return;
    _images = images;
    connect(images, &ImageStorageModel::receivedCountChanged, this, [this] { _updateBadge(); });
    // The signal reports only later changes, so the count reached so far is fetched once by hand.
    _updateBadge();
}

// Rebuilds that happen while the model loads still draw the loading card, because _isLoading stays
// set. Only _setLoading(false) at the end brings up the patients or the empty notice.
void WorkList::start()
{
    _followImages();
    if (!_model)
        return;
    QPointer<WorkList> self(this);
    _model->initialize(_currentIndex, _patient.id).then(this, [self] {
        if (self)
            self->_setLoading(false);
    });
}

int WorkList::cardHeight(int rows, int remaining)
{
    // For several rows the 200 is the fixed part built in _buildCard: heading 60, device and
    // doctor 50 each, spacing 40. Three rows with a remaining line give 55 * 3 + 200 + 30 = 395.
    // Whoever changes one of those heights must change this sum too.
    const int base = rows == 1 ? 245 : 55 * rows + 200;
    return base + (remaining > 0 ? 30 : 0);
}

int WorkList::rowHeight(int rows)
{
    return rows == 1 ? 65 : 55;
}

QString WorkList::patientString(const Patient& patient)
{
    return QLatin1Char('#') + QString::number(patient.id) + QStringLiteral(" - ") + patient.lastname
           + QStringLiteral(", ") + patient.firstname + QStringLiteral(" - ") + patient.birthday;
}

QString WorkList::remainingText(int count)
{
    return QStringLiteral("... ") + QString::number(count) + QLatin1Char(' ')
           + (count == 1 ? QStringLiteral("weiterer Patient") : QStringLiteral("weitere Patienten"))
           + QStringLiteral(" in der Liste");
}

// An unchanged flag returns early, which saves a pointless rebuild; a change always rebuilds, so
// callers need not do it themselves.
void WorkList::_setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    rebuild();
}

// The badge exists only in the row of the current patient. In the loading and empty states, or
// when that patient is not listed, _badge is null and the count is simply not shown. A count of 0,
// or no image model, hides the label.
void WorkList::_updateBadge()
{
    if (!_badge)
        return;
    ImageStorageModel* images = ImageStorageModel::of(this);
    const int count = images ? images->receivedCount() : 0;
    _badge->setText(QString::number(count));
    _badge->setVisible(count != 0);
}

void WorkList::rebuild()
{
    _buildCard();
    // _buildCard gives the card a fixed height on every path, and a fixed height is also the
    // maximum height. It can therefore be read here before the layout has run.
    setFixedHeight(_card->maximumHeight());
    // Shown whole at once (children made after a show would wait for the event loop).
    _card->show();
}

// Replaces the whole card instead of patching it. There are three outcomes: loading and empty,
// both 200 high and returning early, and the full list. The caller has to show the new card and
// adopt its height.
void WorkList::_buildCard()
{
    // Hiding takes the old card off the screen at once, while deleteLater keeps its widgets alive
    // until control is back in the event loop. A rebuild started from a handler of one of its own
    // buttons thus does not destroy the sender during its signal.
    if (_card) {
        _card->hide();
        _card->deleteLater();
    }
    // These pointers lead into the old card. They must be cleared before the early returns below,
    // or a change of the image count would reach a deleted badge through _updateBadge.
    _rows.clear();
    _badge = nullptr;
    _deviceLabel = nullptr;
    _doctorLabel = nullptr;
    _remaining = nullptr;
    _notice = nullptr;
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("worklistCard"));
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _layout->addWidget(_card);

    if (_isLoading) {
        column->addStretch(1);
        column->addWidget(new PelvaneLoadingIndicator(_card), 0, Qt::AlignHCenter);
        _notice = plainLabel(loadingText(), Config::h6(), _card);
        _notice->setObjectName(QStringLiteral("loading"));
        column->addWidget(_notice, 0, Qt::AlignHCenter);
        column->addStretch(1);
        _card->setFixedHeight(200);
        return;
    }
    // A missing model counts as an empty list and ends in the notice below. Past that branch
    // _model is known to be set and is used without a check.
    const QList<Patient> shown = _model ? _model->shownPatients() : QList<Patient>();
    if (shown.isEmpty()) {
        auto* row = new QWidget(_card);
        auto* h = new QHBoxLayout(row);
        h->addStretch(1);
        h->addWidget(Fonts::iconLabel(QStringLiteral("warning"), 30, PelvaneDialog::warningRed(), row));
        _notice = plainLabel(emptyText(), Config::h6(), row);
        _notice->setObjectName(QStringLiteral("empty"));
        h->addWidget(_notice);
        h->addStretch(1);
        column->addStretch(1);
        column->addWidget(row);
        column->addStretch(1);
        _card->setFixedHeight(200);
        return;
    }

    const int n = int(shown.size());
    const int remaining = _model->remainingCount();
    _card->setFixedHeight(cardHeight(n, remaining));
    _card->setAttribute(Qt::WA_StyledBackground, true);
    _card->setStyleSheet(QStringLiteral("#worklistCard { background: white; border-radius: 25px; }"));

    auto* heading = plainLabel(QStringLiteral("Arbeitsliste"), Config::h4(QStringLiteral("OpenSans"), Qt::black, QFont::Bold),
                               _card);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFixedHeight(60);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);

    const SettingsUtil util;
    // Builds the value part of a settings row and hands the label out through the pointer, so
    // _deviceLabel and _doctorLabel refer to the card under construction.
    auto control = [this](const QString& value, const QString& icon, QLabel** label) {
        auto* box = new QWidget;
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        *label = plainLabel(value, Config::h6(), box);
        h->addWidget(*label, 1);
        h->addWidget(Fonts::iconLabel(icon, 22, Config::primaryColor(), box));
        return box;
    };
    // The name comes from the application box and not from _currentIndex. selectDicomDevice writes
    // it there before deviceSwitch rebuilds, so the new card already shows the new device.
    QWidget* device = util.wrapper(
        control(appHas("currentdevice_name") ? appText("currentdevice_name") : QStringLiteral("Unbekannt"),
                QStringLiteral("change_circle"), &_deviceLabel),
        QStringLiteral("DICOM Gerät"),
        {.isHoverable = true, .isTextCentered = true, .isTextLeading = true, .onTap = [this] { deviceSwitch(); },
         .trailingFlex = 2});
    device->setObjectName(QStringLiteral("deviceRow"));
    device->setFixedHeight(50);
    column->addWidget(device);
    QWidget* doctor = util.wrapper(
        control(DocsDialog::shownText(_currentDoc), QStringLiteral("person_search"), &_doctorLabel),
        QStringLiteral("Behandelnder Arzt"),
        {.isHoverable = true, .isTextCentered = true, .isTextLeading = true, .onTap = [this] { doctorChoice(); },
         .trailingFlex = 2});
    doctor->setObjectName(QStringLiteral("doctorRow"));
    doctor->setFixedHeight(50);
    column->addWidget(doctor);
    column->addSpacing(40);

    // The index is -1 when the patient of this screen is not among the shown ones. Then no row
    // matches it, none is highlighted and no badge is made.
    const int current = _model->currentPatientIndex();
    const int height = rowHeight(n);
    for (int i = 0; i < n; ++i) {
        const bool isCurrent = i == current;
        auto* row = new QWidget(_card);
        row->setObjectName(QStringLiteral("patient%1").arg(i));
        row->setFixedHeight(height);
        row->setAttribute(Qt::WA_StyledBackground, true);
        // Only a single row with no remaining line beneath it gets the card's 25 px radius at its
        // lower corners.
        const bool rounded = n == 1 && remaining == 0;
        const QString corners = rounded ? QStringLiteral("border-bottom-left-radius: 25px; border-bottom-right-radius: 25px;")
                                        : QString();
        // The current patient's colour wins over the stripes; otherwise rows 0 and 2 are grey and
        // rows 1 and 3 white.
        QString background = QStringLiteral("white");
        if (isCurrent)
            background = Config::primaryColor().name();
        else if (i % 2 == 0)
            background = QStringLiteral("#F4F4F4");
        // The selector names the row itself, for example #patient0, so the background is not
        // inherited by the label and the button inside it.
        row->setStyleSheet(QStringLiteral("#%1 { background: %2; %3 }").arg(row->objectName(), background, corners));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(20, 0, 10, 0);
        const QColor ink = isCurrent ? QColor(Qt::white) : QColor(Qt::black);
        if (isCurrent) {
            _badge = new QLabel(row);
            _badge->setObjectName(QStringLiteral("badge"));
            _badge->setFixedSize(35, 35);
            _badge->setAlignment(Qt::AlignCenter);
            _badge->setFont(Config::h6(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::Bold).font);
            _badge->setStyleSheet(QStringLiteral("background: white; border-radius: 5px; color: %1;")
                                      .arg(Config::primaryColor().name()));
            h->addWidget(_badge);
            // The new label is empty and the signal only comes with the next change, so the text
            // and visibility are set right away.
            _updateBadge();
        }
        const TextStyle style = Config::h6(QStringLiteral("OpenSans"), ink, isCurrent ? QFont::Bold : QFont::Normal,
                                           TextOverflow::ellipsis);
        QLabel* label = plainLabel(patientString(shown.at(i)), style, row);
        label->setObjectName(QStringLiteral("text"));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(10);
        // With the Ignored policy the label's text width has no say in the layout. A long name is
        // cut with an ellipsis instead of pushing the minus button out of the row.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(label, 1);
        auto* minus = new QToolButton(row);
        minus->setObjectName(QStringLiteral("remove"));
        minus->setIcon(Fonts::icon(QStringLiteral("remove_circle_outline"), 26, ink));
        minus->setIconSize(QSize(26, 26));
        minus->setAutoRaise(true);
        minus->setCursor(Qt::PointingHandCursor);
        // The index is captured by value and refers to the model's shown list as it was when this
        // card was built. removeRow checks its range again before using it.
        connect(minus, &QToolButton::clicked, this, [this, i] { removeRow(i); });
        h->addWidget(minus);
        column->addWidget(row);
        _rows.append(row);
    }
    if (remaining > 0) {
        _remaining = plainLabel(remainingText(remaining), Config::p(), _card);
        _remaining->setObjectName(QStringLiteral("remaining"));
        _remaining->setAlignment(Qt::AlignCenter);
        // The 30 must agree with the extra height that cardHeight adds for this line.
        _remaining->setFixedHeight(30);
        column->addWidget(_remaining);
    }
    column->addStretch(1);
}

// Does nothing and returns a finished future without a model, during loading or for a row outside
// the shown list.
QFuture<void> WorkList::removeRow(int row)
{
    if (!_model || _isLoading || row < 0 || row >= _model->shownPatients().size())
        return QtFuture::makeReadyFuture();
    // Both values are taken before the request. By the time the continuation runs, the model may
    // have dropped the patient and moved its current index, so the row number would point to
    // someone else.
    const bool wasCurrent = row == _model->currentPatientIndex();
    const Patient patient = _model->shownPatients().at(row);
    QPointer<WorkList> self(this);
    return _model->removePatient(_currentIndex, patient.id).then(this, [self, patient, wasCurrent] {
        if (!self)
            return;
        SettingsSnackBar::show(self, QStringLiteral("Patient ") + patient.firstname + QLatin1Char(' ')
                                         + patient.lastname + QStringLiteral(" wurde von der Arbeitsliste entfernt!"),
                               1250);
        if (wasCurrent) {
            DicomLooper::stopLoop();
            ModuleEntry::returnToPatient(self);
        }
    });
}

// Asks the server for the device names and lets the user pick one. The future carries the position
// in that list, or no value when the query fails or the dialog closes without a choice; callers
// treat both as no change.
QFuture<std::optional<int>> WorkList::selectDicomDevice()
{
    auto promise = std::make_shared<QPromise<std::optional<int>>>();
    QFuture<std::optional<int>> future = promise->future();
    promise->start();
    QPointer<WorkList> self(this);
    const int initial = _currentIndex;
    QueryStorage::instance().send(QueryStorage::dicomDevices()).then(this, [self, promise, initial](const GraphQLResult& r) {
        if (!r.ok() || !r.data || !self) {
            if (r.error) {
                logger().warning(r.error->message);
                logger().shout(QStringLiteral("Could not fetch DICOM devices!"));
            }
            // The promise is finished on this path too, otherwise the caller's continuation would
            // keep waiting.
            promise->addResult(std::nullopt);
            promise->finish();
            return;
        }
        QStringList names;
        for (const QJsonValue& v : r.data->value(QStringLiteral("dicomdevices")).toArray())
            names << v.toString();
        // Shared by the tap handler, which fills it, and the continuation of the dialog, which
        // reads it after closing. It stays empty if nothing valid was tapped.
        auto chosen = std::make_shared<std::optional<int>>();
        DicomDevicesDialog::show(
            self, QStringLiteral("DICOM Gerät auswählen"), false, names,
            [names, chosen](int index) {
                if (index < 0 || index >= names.size())
                    return;
                *chosen = index;
                appPut("currentdevice_name", names.at(index));
                appPut("currentdevice_index", index);
                // The dicomdevice keys are only brought up to date where they already exist; this
                // dialog never creates them.
                if (appHas("dicomdevice_name")) {
                    appPut("dicomdevice_name", names.at(index));
                    appPut("dicomdevice_index", index);
                }
                // Closing comes last, so the choice and the stored name are in place when the
                // dialog's future finishes.
                AnimatedDialog::closeTopmost();
            },
            {}, initial)
            .then(self, [promise, chosen](const QVariant&) {
                promise->addResult(*chosen);
                promise->finish();
            });
    });
    return future;
}

// Moves the patient from the old device's worklist to the new one's. The loading check keeps a
// second switch from starting while the model is still reloading.
void WorkList::deviceSwitch()
{
    if (_isLoading)
        return;
    // Remembered because _currentIndex is overwritten below, while the model must still remove the
    // patient from the old device. Going from device 2 to 0 removes on 2 and adds on 0; picking
    // the same device again removes and adds on that one.
    const int old = _currentIndex;
    QPointer<WorkList> self(this);
    selectDicomDevice().then(this, [self, old](const std::optional<int>& index) {
        if (!self || !index)
            return;
        self->_currentIndex = *index;
        self->_setLoading(true);
        // The loop is stopped before the images are reset and starts again below with the new
        // index. That start does not wait for the worklist, which reloads on its own.
        DicomLooper::stopLoop();
        if (ImageStorageModel* images = ImageStorageModel::of(self))
            images->reset();
        const std::optional<QString> doc
            = appHas("currentdoc") ? std::optional<QString>(appText("currentdoc")) : std::nullopt;
        if (self->_model)
            self->_model->reinitialize(*index, doc, old, self->_patient.id).then(self, [self] {
                if (self)
                    self->_setLoading(false);
            });
        DicomLooper::startLoop(self->_patient.id, self, self->_currentIndex);
    });
}

// Works like selectDicomDevice, but stores nothing: doctorChoice keeps the result. A failed query
// and a dialog closed without a choice both give no value.
QFuture<std::optional<QString>> WorkList::selectDoc()
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    QPointer<WorkList> self(this);
    QueryStorage::instance().send(QueryStorage::availableDocs()).then(this, [self, promise](const GraphQLResult& r) {
        if (!r.ok() || !r.data || !self) {
            if (r.error) {
                logger().warning(r.error->message);
                logger().shout(QStringLiteral("Could not fetch all docs!"));
            }
            promise->addResult(std::nullopt);
            promise->finish();
            return;
        }
        QStringList docs;
        for (const QJsonValue& v : r.data->value(QStringLiteral("availableDocs")).toArray())
            docs << v.toString();
        auto chosen = std::make_shared<std::optional<QString>>();
        DocsDialog::show(self, docs,
                         [chosen](const QString& doc) {
                             *chosen = doc;
                             AnimatedDialog::closeTopmost();
                         })
            .then(self, [promise, chosen](const QVariant&) {
                promise->addResult(*chosen);
                promise->finish();
            });
    });
    return future;
}

// The doctor is passed to the server together with the patient when the patient is added. A new
// choice therefore needs the entry removed and added again, even though the device stays the same.
void WorkList::doctorChoice()
{
    if (_isLoading)
        return;
    QPointer<WorkList> self(this);
    selectDoc().then(this, [self](const std::optional<QString>& doc) {
        if (!self || !doc)
            return;
        self->_currentDoc = *doc;
        // Stored in the box so that cards made later, and a later deviceSwitch, use the same
        // doctor.
        appPut("currentdoc", *doc);
        self->_setLoading(true);
        DicomLooper::stopLoop();
        // Old and new device are both _currentIndex here, so the patient is taken off and put back
        // on the same worklist.
        if (self->_model)
            self->_model->reinitialize(self->_currentIndex, *doc, self->_currentIndex, self->_patient.id)
                .then(self, [self] {
                    if (self)
                        self->_setLoading(false);
                });
        DicomLooper::startLoop(self->_patient.id, self, self->_currentIndex);
    });
}
