/*
 * Runs a dialog that registers the current patient as a job on a DICOM device and lets the user
 * view the device's job list, take jobs off it or move the patient's job to another device. show()
 * opens it, and startWork() then creates the GDT file, registers the job and fetches the list, in
 * that order. Answers arrive asynchronously and are stored in shared members such as _registered,
 * _jobs and _currentDevice; rebuild() derives title, height, body and buttons from them. Steps
 * that must outlive the dialog run on the application object through static helpers.
 */
#include "frontend/pages/dicom/SilentManager.h"

#include "backend/Category.h"
#include "backend/QueryStorage.h"
#include "backend/export/UploadManager.h"
#include "backend/export/UploadMessage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/ModuleEntry.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "helpers/SettingsUtil.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("SilentManager"));
    return log;
}

SilentManager::Clock& clockValue()
{
    static SilentManager::Clock c;
    return c;
}

// Plain text format keeps QLabel from reading markup in the text, which matters for job entries
// that come from the server.
QLabel* plain(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(style.color.name()));
    return label;
}

QWidget* iconRow(const QString& icon, const QColor& color, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // The stretches on both sides keep icon and text centred as one group; the label wraps at 620
    // pixels instead of pushing the row wider.
    h->addStretch(1);
    h->addWidget(Fonts::iconLabel(icon, 30, color, row));
    h->addSpacing(10);
    QLabel* label = plain(text, Config::h6(), row);
    label->setWordWrap(true);
    label->setMaximumWidth(620);
    h->addWidget(label);
    h->addStretch(1);
    return row;
}

} // namespace

void SilentManager::setClock(Clock clock)
{
    clockValue() = std::move(clock);
}

QDateTime SilentManager::now()
{
    // An empty clock means system time, so passing an empty function to setClock() restores normal
    // behaviour.
    return clockValue() ? clockValue()() : QDateTime::currentDateTime();
}

QString SilentManager::formatDate(const QDateTime& time)
{
    // The C locale keeps the digits the same whatever language the user has set. The dash matters:
    // silentTimeStamp() splits the text there.
    return QLocale::c().toString(time, QStringLiteral("ddMMyyyy-HHmmss"));
}

// Keeps what follows the first dash, so "ddMMyyyy-143015" gives "143015". Text without a dash is
// returned whole.
QString SilentManager::silentTimeStamp(const QString& formattedDate)
{
    const qsizetype dash = formattedDate.indexOf(QLatin1Char('-'));
    return dash < 0 ? formattedDate : formattedDate.mid(dash + 1);
}

// Reads the number between the first '#' and the first " - ". In "#42 - Anna" the hash is at 0 and
// the dash at 3, so two characters from position 1 give 42. A separator ahead of the hash, nothing
// between them, a non-digit or a number too large for 64 bits gives no id, and such an entry can
// be neither removed nor matched to the current patient.
std::optional<qint64> SilentManager::patientIdOf(const QString& entry)
{
    const qsizetype hash = entry.indexOf(QLatin1Char('#'));
    const qsizetype dash = entry.indexOf(QStringLiteral(" - "));
    if (hash < 0 || dash < 0 || dash <= hash + 1)
        return std::nullopt;
    const QString digits = entry.mid(hash + 1, dash - hash - 1);
    for (const QChar c : digits)
        if (!c.isDigit())
            return std::nullopt;
    bool ok = false;
    const qint64 id = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Loading takes precedence over the chosen view. Otherwise an empty job list needs 275, a list
// with even one job 575, and the status view 410.
int SilentManager::resolveHeight(bool loading, bool showJobList, int jobCount)
{
    if (loading)
        return 275;
    if (showJobList)
        return jobCount == 0 ? 275 : 575;
    return 410;
}

// The current patient's colour overrides the stripes; other rows alternate by even and odd index.
QColor SilentManager::rowColor(int index, bool current)
{
    if (current)
        return Config::primaryColor();
    return index % 2 == 0 ? QColor(0xED, 0xEE, 0xFA) : QColor(0xE3, 0xE4, 0xF0);
}

QFuture<QVariant> SilentManager::show(QWidget* context, int deviceIndex)
{
    // Without a patient no dialog opens, and the caller gets a finished future holding an invalid
    // QVariant.
    if (!ModuleEntry::requirePatient(context, title()))
        return QtFuture::makeReadyFuture(QVariant());
    return showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [deviceIndex](AnimatedDialog& dialog) -> QWidget* {
            auto* manager = new SilentManager(dialog, deviceIndex);
            QPointer<SilentManager> m(manager);
            // After the first frame.
            QTimer::singleShot(0, manager, [m] {
                if (m)
                    m->startWork();
            });
            return manager;
        },
        context, {.barrierDismissible = true, .duration = Duration});
}

SilentManager::SilentManager(AnimatedDialog& dialog, int deviceIndex, QWidget* parent)
    : PelvaneDialog(dialog, creatingTitle(), QSize(Width, resolveHeight(true, false, 0)), parent),
      _dialog(&dialog),
      _deviceIndex(deviceIndex),
      _currentPatient(ModuleEntry::currentPatient()),
      _message(std::make_shared<UploadMessage>())
{
    setObjectName(QStringLiteral("silentManager"));
    setTitleStyle(Config::h3(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
    _content = new QWidget(body());
    _content->setObjectName(QStringLiteral("silentContent"));
    // rebuild() fetches this layout through _content->layout() and casts it to QVBoxLayout, so it
    // must be set before the first rebuild and keep that type.
    new QVBoxLayout(_content);
    addWidget(_content, 1);

    QPointer<SilentManager> self(this);
    QueryStorage::instance().send(QueryStorage::dicomDevices()).then(this, [self](const GraphQLResult& r) {
        // On failure the device list stays empty and _currentDevice unset: no device switch is
        // offered and the title falls back to the device number.
        if (!self || !r.ok() || !r.data)
            return;
        self->_devices.clear();
        for (const QJsonValue& v : r.data->value(QStringLiteral("dicomdevices")).toArray())
            self->_devices << v.toString();
        // An index outside the list leaves _currentDevice unset, and _currentDeviceIndex() then
        // keeps using _deviceIndex.
        if (self->_deviceIndex >= 0 && self->_deviceIndex < self->_devices.size())
            self->_currentDevice = self->_devices.at(self->_deviceIndex);
        // Takes effect at the next rebuild.
    });
    rebuild();
}

QFuture<void> SilentManager::startWork()
{
    if (!_currentPatient)
        return QtFuture::makeReadyFuture();
    // The stamp is taken once and kept, so a later device switch registers the job with the same
    // time as the first registration.
    _formattedDate = formatDate(now());
    // Copied, because the steps below may run after the dialog and its members are gone.
    const Patient patient = *_currentPatient;
    UploadManager::Options options;
    options.category = Category(GraphQLNumber(-1), QStringLiteral("Sonographie"));
    auto upload = std::make_shared<UploadManager>(QList<ImportItem>(), _formattedDate, _message, patient, options);
    upload->setSelectedCategory(Category(GraphQLNumber(-1), QStringLiteral("Sonographie")));
    logger().info(QStringLiteral("Exporting GDT file for patient #") + QString::number(patient.id));
    QPointer<SilentManager> self(this);
    const QString stamp = _formattedDate;
    // The GDT result, the job and the list run even when the dialog is gone;
    // only the dialog's own changes are dropped then.
    QObject* app = QCoreApplication::instance();
    const int device = _deviceIndex;
    return upload->createSilentGDT()
        .then(app, [self, upload, stamp, patient, device] {
            Q_UNUSED(upload);
            return self ? self->_addDicomJob(stamp) : registerJob(patient.id, device, stamp);
        })
        .unwrap()
        .then(app, [self, device](bool) { return self ? self->_fetchCurrentDICOMJobs() : fetchJobs(device); })
        .unwrap()
        .then(app, [self](const QStringList& jobs) {
            if (!self)
                return;
            self->_jobs = jobs;
            // Loading ends only here, after all three steps, so the dialog keeps its small height
            // until the list has arrived.
            self->_isLoading = false;
            self->rebuild();
        });
}

// Yields true only if the server answered without error and its addDicomJob value is true. Being
// static and bound to the application object, it needs no open dialog.
QFuture<bool> SilentManager::registerJob(qint64 patientId, int deviceIndex, const QString& timeStamp)
{
    logger().info(QStringLiteral("Adding patient #") + QString::number(patientId)
                  + QStringLiteral(" to server's dicom loop"));
    return QueryStorage::instance()
        .send(QueryStorage::addDicomJob(patientId, deviceIndex, silentTimeStamp(timeStamp)))
        .then(QCoreApplication::instance(), [](const GraphQLResult& r) {
            if (!r.ok() || !r.data) {
                // An answer can lack data without carrying an error, so the error is checked
                // before its message is read.
                logger().warning(r.error ? r.error->message : QStringLiteral("no data"));
                logger().shout(QStringLiteral("There was an error while adding the patient silently!"));
                return false;
            }
            if (!r.data->value(QStringLiteral("addDicomJob")).toBool()) {
                logger().warning(QStringLiteral("Patient could not be added silently to worklist!"));
                return false;
            }
            return true;
        });
}

// A failed request yields an empty list, which callers cannot tell from a device without jobs; the
// difference shows only in the log.
QFuture<QStringList> SilentManager::fetchJobs(int deviceIndex)
{
    return QueryStorage::instance()
        .send(QueryStorage::getCurrentMJL(deviceIndex))
        .then(QCoreApplication::instance(), [](const GraphQLResult& r) {
            QStringList jobs;
            if (!r.ok() || !r.data) {
                const QString text = r.error ? r.error->message : QStringLiteral("no data");
                logger().shout(text);
                logger().warning(text);
                logger().shout(QStringLiteral("There was an error while fetching the current MJL!"));
                return jobs;
            }
            for (const QJsonValue& v : r.data->value(QStringLiteral("currentMJL")).toArray())
                jobs << v.toString();
            return jobs;
        });
}

QFuture<bool> SilentManager::_addDicomJob(const QString& timeStamp, std::optional<int> sdIndex)
{
    const qint64 id = _currentPatient ? _currentPatient->id : 0;
    // Cleared before the request, so a rebuild while it runs shows the creating title and not the
    // result of an earlier registration.
    _registered.reset();
    QPointer<SilentManager> self(this);
    return registerJob(id, sdIndex.value_or(_deviceIndex), timeStamp).then(QCoreApplication::instance(), [self](bool ok) {
        if (self) {
            self->_registered = ok;
            self->rebuild();
        }
        return ok;
    });
}

// The default is the device the dialog was opened with. After a switch, callers must pass
// _currentDeviceIndex() to reach the device now chosen.
QFuture<QStringList> SilentManager::_fetchCurrentDICOMJobs(std::optional<int> deviceIndex)
{
    return fetchJobs(deviceIndex.value_or(_deviceIndex));
}

// The future completes in the same way on success, refusal and error; the outcome goes to the log
// only, so steps chained behind it run in each case.
QFuture<void> SilentManager::_removeDicomJob(qint64 patientId, int deviceIndex)
{
    logger().info(QStringLiteral("Removing patient # ") + QString::number(patientId) + QStringLiteral(" from joblist"));
    return QueryStorage::instance()
        .send(QueryStorage::removeDicomJob(patientId, deviceIndex))
        .then(QCoreApplication::instance(), [patientId](const GraphQLResult& r) {
            if (!r.ok() || !r.data) {
                logger().warning(r.error ? r.error->message : QStringLiteral("no data"));
                logger().shout(QStringLiteral("There was an error while removing the patient silently!"));
                return;
            }
            const QJsonValue value = r.data->value(QStringLiteral("removeDicomJob"));
            logger().info(QStringLiteral("Response from Server: ") + value.toVariant().toString());
            if (!value.toBool())
                logger().warning(QStringLiteral("Patient #") + QString::number(patientId)
                                 + QStringLiteral(" could not be removed silently from worklist!"));
        });
}

bool SilentManager::_isCurrentPatient(const QString& entry) const
{
    const std::optional<qint64> id = patientIdOf(entry);
    return id && _currentPatient && *id == _currentPatient->id;
}

// The device name is what a switch changes, while _deviceIndex keeps the opening value. With
// devices A and B, opened on 0 and switched to B, this returns 1. A name no longer in the list
// also falls back to _deviceIndex.
int SilentManager::_currentDeviceIndex() const
{
    // Without a device name (list failed or the index names none) the job
    // stays on the dialog's device.
    if (!_currentDevice)
        return _deviceIndex;
    const int index = int(_devices.indexOf(*_currentDevice));
    return index < 0 ? _deviceIndex : index;
}

QFuture<void> SilentManager::openJobList()
{
    // Set before the request, so the first rebuild shrinks the dialog to its loading height; the
    // view changes to the list only once the jobs are there.
    _isLoading = true;
    rebuild();
    const int index = _currentDeviceIndex();
    logger().info(QStringLiteral("Gathering all jobs from the wl #") + QString::number(index) + QStringLiteral(" - ")
                  + _currentDevice.value_or(QString()));
    QPointer<SilentManager> self(this);
    return _fetchCurrentDICOMJobs(index).then(this, [self](const QStringList& jobs) {
        if (!self)
            return;
        self->_jobs = jobs;
        self->_isLoading = false;
        self->_showJobList = true;
        self->rebuild();
    });
}

QFuture<void> SilentManager::removeJob(int row)
{
    if (row < 0 || row >= _jobs.size())
        return QtFuture::makeReadyFuture();
    // The entry's text is kept instead of its row, because the list may be replaced while the
    // request runs and the row could then name another patient.
    const QString entry = _jobs.at(row);
    const std::optional<qint64> id = patientIdOf(entry);
    if (!id)
        return QtFuture::makeReadyFuture();
    QPointer<SilentManager> self(this);
    return _removeDicomJob(*id, _currentDeviceIndex()).then(this, [self, entry] {
        if (!self)
            return;
        self->_jobs.removeOne(entry);
        self->rebuild();
    });
}

QFuture<void> SilentManager::switchDevice(const QString& name)
{
    // Taken before anything changes: the job must be removed from the device it is on now, and
    // _currentDevice is overwritten at the end.
    const int oldIndex = _currentDeviceIndex();
    const int newIndex = int(_devices.indexOf(name));
    // An unknown name or a missing patient ends here, before the old job is touched.
    if (newIndex < 0 || !_currentPatient)
        return QtFuture::makeReadyFuture();
    logger().info(QStringLiteral("Previous device is '") + _currentDevice.value_or(QString()) + QStringLiteral("' - #")
                  + QString::number(oldIndex));
    logger().info(QStringLiteral("New device is '") + name + QStringLiteral("' - #") + QString::number(newIndex));
    QPointer<SilentManager> self(this);
    const QString stamp = _formattedDate;
    const qint64 patientId = _currentPatient->id;
    // The job moves even when the dialog closes meanwhile: it is never left
    // removed from the old device without the new one.
    QObject* app = QCoreApplication::instance();
    return _removeDicomJob(patientId, oldIndex)
        .then(app, [self, stamp, newIndex, patientId] {
            // The new index is passed explicitly, since _currentDevice still names the old device
            // at this point.
            return self ? self->_addDicomJob(stamp, newIndex) : registerJob(patientId, newIndex, stamp);
        })
        .unwrap()
        .then(app, [self, name](bool) {
            if (!self)
                return;
            self->_currentDevice = name;
            self->rebuild();
        });
}

void SilentManager::_buildJobsList(QVBoxLayout* layout)
{
    _jobRows.clear();
    if (_isLoading) {
        layout->addWidget(new PelvaneLoadingIndicator(_content), 0, Qt::AlignHCenter);
        return;
    }
    if (_jobs.isEmpty()) {
        QLabel* none = plain(noJobsText(), Config::h5(), _content);
        none->setObjectName(QStringLiteral("noJobs"));
        layout->addWidget(none, 0, Qt::AlignHCenter);
        return;
    }
    auto* area = new QScrollArea(_content);
    area->setObjectName(QStringLiteral("jobs"));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setFixedWidth(500);
    area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    // Created without a parent; area->setWidget() below takes ownership of it.
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int i = 0; i < _jobs.size(); ++i) {
        const bool current = _isCurrentPatient(_jobs.at(i));
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("job%1").arg(i));
        row->setFixedHeight(50);
        // A plain QWidget paints a style sheet background only with this attribute. The selector
        // with the row's own name keeps that background from applying to the label and button
        // inside.
        row->setAttribute(Qt::WA_StyledBackground, true);
        row->setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(row->objectName(), rowColor(i, current).name()));
        auto* h = new QHBoxLayout(row);
        // The left margin of 50 matches the width of the remove button on the right, so the text
        // sits in the middle of the row.
        h->setContentsMargins(50, 0, 0, 0);
        const QColor ink = current ? QColor(Qt::white) : QColor(Qt::black);
        QLabel* label = plain(_jobs.at(i),
                              Config::h6(QStringLiteral("OpenSans"), ink, current ? QFont::Bold : QFont::Normal,
                                         TextOverflow::ellipsis),
                              row);
        label->setObjectName(QStringLiteral("text"));
        label->setAlignment(Qt::AlignCenter);
        // With the Ignored policy a long entry cannot widen the row beyond the 500 pixels of the
        // area, which has no horizontal scroll bar.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(label, 1);
        auto* minus = new QToolButton(row);
        minus->setObjectName(QStringLiteral("remove"));
        minus->setFixedSize(50, 50);
        minus->setAutoRaise(true);
        minus->setCursor(Qt::PointingHandCursor);
        minus->setIcon(Fonts::icon(QStringLiteral("remove"), 24, ink));
        minus->setIconSize(QSize(24, 24));
        // An entry without a patient id cannot be taken off.
        minus->setEnabled(patientIdOf(_jobs.at(i)).has_value());
        // The captured index matches _jobs because the rows are built anew after the list changes.
        connect(minus, &QToolButton::clicked, this, [this, i] { removeJob(i); });
        h->addWidget(minus);
        rows->addWidget(row);
        _jobRows.append(row);
    }
    rows->addStretch(1);
    area->setWidget(box);
    layout->addWidget(area, 1, Qt::AlignHCenter);
}

// Brings the whole dialog in line with the current members. It must run after each change to them,
// and may be called from a click on one of the buttons it replaces.
void SilentManager::rebuild()
{
    const int height = resolveHeight(_isLoading, _showJobList, int(_jobs.size()));
    // The maximum height is compared too: a dialog that happens to have the right height but is
    // not yet fixed to it still gets fixed.
    if (height != this->height() || maximumHeight() != height) {
        setFixedHeight(height);
        // Centred again at the new height.
        if (_dialog)
            _dialog->setProgress(_dialog->progress());
    }
    // The job list title comes first, whatever the registration did. Otherwise an unset
    // _registered means the request is still open, and a set one selects the created or failed
    // title.
    if (_showJobList) {
        titleLabel()->setText(QStringLiteral("DICOM Jobliste: ")
                              + _currentDevice.value_or(QStringLiteral("Gerät #") + QString::number(_deviceIndex)));
    } else if (!_registered.has_value()) {
        titleLabel()->setText(creatingTitle());
    } else {
        titleLabel()->setText(*_registered ? createdTitle() : failedTitle());
    }

    // The body anew.
    QLayout* old = _content->layout();
    // takeAt() hands over the layout item, so it is deleted here. Its widget is hidden at once but
    // deleted later, because its own signal may be what led to this call.
    while (QLayoutItem* item = old->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* layout = static_cast<QVBoxLayout*>(old);
    layout->setSpacing(15);
    // These pointers refer to widgets just handed to deleteLater(), so they are cleared before the
    // new body is built.
    _jobRows.clear();
    _dropdown = nullptr;
    if (_showJobList) {
        if (!_jobs.isEmpty())
            layout->addWidget(iconRow(QStringLiteral("info"), Config::primaryColor(),
                                      QStringLiteral("Patienten werden nach Abschluss der Untersuchung automatisch aus "
                                                     "der Arbeitsliste entfernt"),
                                      _content));
        _buildJobsList(layout);
    } else {
        layout->addWidget(iconRow(QStringLiteral("info"), Config::primaryColor(),
                                  QStringLiteral("Neue Untersuchungsdaten werden automatisch importiert."), _content));
        // Failure needs an answer that is false; a registration still open does not bring up the
        // warning.
        const bool failed = _registered.has_value() && !*_registered;
        QLabel* mark = Fonts::iconLabel(failed ? QStringLiteral("warning") : QStringLiteral("check_circle"), 90,
                                        failed ? PelvaneDialog::warningRed() : QColor(0x4C, 0xAF, 0x50), _content);
        mark->setObjectName(failed ? QStringLiteral("warningMark") : QStringLiteral("checkMark"));
        layout->addWidget(mark, 0, Qt::AlignHCenter);
        // Switching needs a known current device and at least one other to choose. As the device
        // list causes no rebuild of its own, the dropdown appears with the first rebuild after it
        // arrived.
        if (_currentDevice && _devices.size() >= 2) {
            const SettingsUtil util;
            QPointer<SilentManager> self(this);
            QWidget* dropdown = util.dropdown(
                _devices,
                [self](const QString& name) {
                    if (self)
                        self->switchDevice(name);
                },
                *_currentDevice);
            _dropdown = util.wrapper(dropdown, QStringLiteral("DICOM Gerät wechseln"),
                                     {.isHoverable = false, .isTextCentered = true, .isTextLeading = true, .onTap = {},
                                      .trailingFlex = 2});
            _dropdown->setObjectName(QStringLiteral("deviceSwitch"));
            _dropdown->setParent(_content);
            _dropdown->setFixedWidth(600);
            layout->addWidget(_dropdown, 0, Qt::AlignHCenter);
        }
    }
    layout->addStretch(1);

    // The buttons anew.
    while (QLayoutItem* item = buttonRow()->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Only one of these two buttons is created below, and with an empty job list neither, so both
    // start as null.
    _jobListButton = nullptr;
    _backButton = nullptr;
    QPointer<AnimatedDialog> d(_dialog);
    if (!_showJobList) {
        _jobListButton = addButton(QStringLiteral("DICOM Jobliste"), [this] { openJobList(); }, ButtonKind::Text);
        _jobListButton->setObjectName(QStringLiteral("jobList"));
    } else if (!_jobs.isEmpty()) {
        _backButton = addButton(QStringLiteral("Zurück"), [this] {
            _showJobList = false;
            rebuild();
        }, ButtonKind::Text);
        _backButton->setObjectName(QStringLiteral("back"));
    }
    // The handler holds a guarded pointer to the dialog, so a click does nothing once the dialog
    // is gone.
    _okButton = addButton(QStringLiteral("OK"), [d] {
        if (d)
            d->closeDialog();
    });
    _okButton->setObjectName(QStringLiteral("ok"));
}
