/*
 * Carries a GDT request from the file on disk to an open patient screen as a chain of asynchronous
 * steps: delayed looks for the file, a possible switch to the dashboard, reading, server calls,
 * then the opener. The guard flag spans the looks and the reading but is dropped before the first
 * server call, so a new check may start while an earlier patient is still being resolved. The
 * asking widget travels along as an Asker, and it is tested before the file is read and again
 * before the patient opens. Failed additions and conversions still open a patient after a dialog,
 * whereas a failed lookup opens none.
 */
#include "frontend/layout/GDTIntake.h"

#include "backend/GraphQLResult.h"
#include "backend/QueryStorage.h"
#include "backend/gdt/ImportGDT.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "platform/boxes/BoxWatch.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QPushButton>
#include <QTimer>

#include <exception>

namespace {

const QString kStopForMount = QStringLiteral("stop_GDT_for_mount");
const QString kActionFromGDT = QStringLiteral("isActionFromGDT");

// An absent key reads as false, and so does a missing box: without the application box nothing
// holds the check back.
bool stopForMount()
{
    Box* box = BoxStore::application();
    return box && box->get(kStopForMount).toBool();
}

QString errorText(const GraphQLResult& r)
{
    return r.error ? r.error->message : QStringLiteral("no data in reply");
}

} // namespace

GDTIntake::GDTIntake(QObject* parent) : QObject(parent)
{
    // The guard is the timer's context object, so a pending step is dropped when that object is
    // destroyed.
    _delay = [](int ms, QObject* guard, std::function<void()> then) {
        QTimer::singleShot(ms, guard, std::move(then));
    };
}

GDTIntake::~GDTIntake() = default;

GDTIntake& GDTIntake::instance()
{
    // Allocated once and never deleted, so no destructor runs during static teardown, when the Qt
    // application object may already be gone.
    static GDTIntake* intake = new GDTIntake;
    return *intake;
}

void GDTIntake::setOpener(Opener opener) { _opener = std::move(opener); }

void GDTIntake::setDashboardCaller(std::function<void()> caller) { _dashboardCaller = std::move(caller); }

void GDTIntake::setDelay(Delay delay) { _delay = std::move(delay); }

// Refusing separators and dot names keeps the result directly inside the folder. The folder "/gdt"
// and the folder "/gdt/" both give "/gdt/a.gdt" for the name "a.gdt".
std::optional<QString> GDTIntake::requestPath(const QString& folder, const QString& fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName.contains(QChar(0)))
        return std::nullopt;
    if (folder.isEmpty() || folder.contains(QChar(0)))
        return std::nullopt;
    return folder.endsWith(QLatin1Char('/')) ? folder + fileName : folder + QLatin1Char('/') + fileName;
}

bool GDTIntake::isRegularRequestFile(const QString& path)
{
    const QFileInfo info(path);
    // isFile() follows links and would accept a link to a regular file, so the link test is needed
    // as well. A missing file gives false.
    return !info.isSymLink() && info.isFile();
}

QString GDTIntake::formatToXMLTimestamp(const QString& day)
{
    if (day.size() != 8)
        return QString();
    // Compares with '0' to '9' directly because QChar::isDigit would also accept digits of other
    // scripts. The calendar is not consulted.
    for (const QChar c : day)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    // Takes year, month and day by position: "05032024" gives "2024", "03" and "05", joined to
    // "20240305".
    return day.mid(4, 4) + day.mid(2, 2) + day.mid(0, 2);
}

QString GDTIntake::examinationReference(const std::optional<QString>& day, const std::optional<QString>& time)
{
    if (!day || !time)
        return QString();
    const QString date = formatToXMLTimestamp(*day);
    if (date.isEmpty())
        return QString();
    // The time is appended exactly as it came: day "05032024" and time "101500" give
    // "20240305---101500".
    return date + QStringLiteral("---") + *time;
}

bool GDTIntake::sameName(const Patient& request, const Patient& server)
{
    return request.firstname == server.firstname && request.lastname == server.lastname;
}

bool GDTIntake::isAnonymous(const Patient& patient)
{
    // Both parts must match: a patient with a first name and the last name "Anonym" counts as a
    // real one.
    return patient.firstname.isEmpty() && patient.lastname == QLatin1String("Anonym");
}

QString GDTIntake::lookupFailedTitle() { return QStringLiteral("Patient konnte nicht geöffnet werden!"); }

QString GDTIntake::lookupFailedText()
{
    return QStringLiteral("Der über GDT angeforderte Patient konnte nicht geöffnet werden, da die Anfrage an den "
                          "Pelvane Server fehlgeschlagen ist. Bitte versuchen Sie es erneut.");
}

void GDTIntake::check(QWidget* context)
{
    if (_isCheckingGDT)
        return;
    // Taken before anything else, so that later calls return at once. Every way out of the check
    // has to give it back, or no further check could start.
    _isCheckingGDT = true;
    // Remembers whether a widget was given at all: a null pointer alone could not tell a destroyed
    // bar from a check started without one, which never counts as gone.
    const Asker asker{context, context != nullptr};
    const Config& config = Config::instance();
    const std::optional<QString> path = requestPath(config.gdt_importfolder, config.gdt_importfile);
    if (!path) {
        _log.warning(QStringLiteral("GDT import file name \"") + config.gdt_importfile
                     + QStringLiteral("\" is not a plain file name, no GDT check"));
        _release();
        return;
    }
    // The first look also comes after the interval, so the looks fall about one, two and three
    // seconds after this call.
    _delay(LookIntervalMs, this, [this, p = *path, asker] { _look(1, p, asker); });
}

void GDTIntake::_release()
{
    // Cleared before the signal, so a slot connected to checkEnded may call check() straight away.
    _isCheckingGDT = false;
    emit checkEnded();
}

void GDTIntake::_look(int look, const QString& path, const Asker& asker)
{
    // Asked at every look, because the flag can be set while the check is waiting. The path is not
    // touched while the flag is true.
    if (stopForMount()) {
        _log.info(QStringLiteral("should stop GDT for share mount"));
        _pauseForMount(asker);
        return;
    }
    _log.fine(QStringLiteral("Checking GDT File ") + path);
    const QFileInfo info(path);
    bool present = false;
    // Links and other non-regular entries count as not present, so the remaining looks still run
    // and can find a proper file that replaces them.
    if (info.isSymLink())
        _log.warning(QStringLiteral("GDT file ") + path + QStringLiteral(" is a symbolic link, ignored"));
    else if (info.exists() && !info.isFile())
        _log.warning(QStringLiteral("GDT file ") + path + QStringLiteral(" is not a regular file, ignored"));
    else
        present = info.isFile();
    if (present) {
        // The guard stays held until the file has been consumed.
        _importGDT(path, asker);
        return;
    }
    // `look` counts from 1: with Looks at 3, looks 1 and 2 schedule a successor and look 3 gives
    // the guard back.
    if (look >= Looks) {
        _release();
        return;
    }
    _delay(LookIntervalMs, this, [this, path, asker, look] { _look(look + 1, path, asker); });
}

// Keeps the guard held while paused, so focus events during the pause start no second check. The
// pending look is not continued: the resumed check begins again at look 1.
void GDTIntake::_pauseForMount(const Asker& asker)
{
    delete _mountWatch;
    _mountWatch = nullptr;
    Box* box = BoxStore::application();
    if (!box) {
        _release();
        return;
    }
    _mountWatch = box->watch(kStopForMount, this);
    connect(_mountWatch, &BoxWatch::changed, this, [this, asker](const QVariant&, bool deleted) {
        // A change that leaves the key in place does not resume the check, whatever its new value;
        // deletion does.
        if (!deleted)
            return;
        _log.info(QStringLiteral("stop_GDT_for_mount was deleted, resuming GDT check"));
        // This runs inside the watch's own signal, so the watch must outlive the handler and is
        // deleted later. The pointer is cleared now because isPaused() is derived from it.
        _mountWatch->deleteLater();
        _mountWatch = nullptr;
        // check() would return at once with the guard still set. It is cleared without _release(),
        // so listeners get no checkEnded for a check that is merely starting over.
        _isCheckingGDT = false;
        check(asker.widget);
    });
}

void GDTIntake::_importGDT(const QString& path, const Asker& asker)
{
    _log.info(QStringLiteral("Found GDT file: ") + path);
    // Leaving before the file is read keeps the request on disk.
    if (asker.gone()) {
        _log.info(QStringLiteral("The window bar is gone, the GDT file is left for the next check"));
        _release();
        return;
    }
    // A closed box or an absent key also counts as not being on the dashboard. The wait then
    // applies even when no caller is set, and the guard stays held throughout it.
    if (ContentTransformerModel::currentContent().toString() != QLatin1String("DASHBOARD")) {
        if (_dashboardCaller)
            _dashboardCaller();
        _delay(DashboardWaitMs, this, [this, path, asker] { _readRequest(path, asker); });
        return;
    }
    _readRequest(path, asker);
}

void GDTIntake::_readRequest(const QString& path, const Asker& asker)
{
    // The file may have been replaced during the wait.
    if (!isRegularRequestFile(path)) {
        _log.warning(QStringLiteral("GDT file ") + path + QStringLiteral(" is no longer a regular file, ignored"));
        _release();
        return;
    }
    std::optional<Patient> request;
    QString reference;
    try {
        const ImportGDT gdt(path);
        request = gdt.getPatient();
        _log.info(QStringLiteral("finished reading GDT file\n"));
        const std::optional<QString> day = gdt.value(GDTCore::dayOfTreatment);
        const std::optional<QString> time = gdt.value(GDTCore::timeOfTreatment);
        // A request without a day or a time is normal and leaves the reference empty without a
        // warning; a malformed day is logged. Either way the patient is still opened.
        if (day && time) {
            reference = examinationReference(day, time);
            if (reference.isEmpty())
                _log.warning(QStringLiteral("Day of treatment \"") + *day
                             + QStringLiteral("\" is not of the form DDMMYYYY, no examination is selected"));
            else
                _log.info(QStringLiteral("Imported GDT file references to a examination"));
        }
    } catch (const std::exception& e) {
        _log.severe(QStringLiteral("Could not read GDT file ") + path + QStringLiteral(": ")
                    + QString::fromUtf8(e.what()));
        // The patient may already have been read when a later value throws, so it is dropped again
        // and a half-read request goes no further.
        request.reset();
    }
    // The request has been consumed: other checks may look again.
    _release();
    if (!request) {
        emit handled(false);
        return;
    }
    _patientExists(*request, reference, asker);
}

// Tells three outcomes apart: no usable reply stops with a dialog, a null or missing entry means
// the patient is unknown and gets added, and an existing record is opened or first converted. The
// request is captured by value because the reply arrives after this method has returned.
void GDTIntake::_patientExists(const Patient& request, const QString& reference, const Asker& asker)
{
    QueryStorage::instance()
        .send(QueryStorage::readPatient(GraphQLNumber(request.id)))
        .then(this, [this, request, reference, asker](const GraphQLResult& r) {
            if (!r.ok() || !r.hasData()) {
                _log.warning(errorText(r));
                _log.shout(QStringLiteral("Could not look if patient already exists!"));
                _lookupFailedDialog(asker);
                emit handled(false);
                return;
            }
            const QJsonValue entry = r.data->value(QStringLiteral("readPatient"));
            if (entry.isNull() || entry.isUndefined()) {
                _addPatient(request, reference, asker);
                return;
            }
            Patient server;
            try {
                server = QueryStorage::patientFromReply(entry.toObject());
            } catch (const std::exception& e) {
                _log.warning(QString::fromUtf8(e.what()));
                _log.shout(QStringLiteral("Could not look if patient already exists!"));
                _lookupFailedDialog(asker);
                emit handled(false);
                return;
            }
            // Overwritten before the branches below, so the anonymous record that serves as the
            // fallback of a failed conversion carries this value too.
            server.gender = QStringLiteral("---");
            if (isAnonymous(server)) {
                _log.info(QStringLiteral("Need to update anonymized patient"));
                _convertAnonymizedPatient(request, server, reference, asker);
                return;
            }
            // The server's record is opened under its own name; the differing name from the
            // request only travels along in gdtName. A request for Erika Muster against a stored
            // Erika Beispiel sets "Erika---Muster". In "Manuell" mode the names are not compared.
            if (Config::instance().gdt_nameresolutionmode != QLatin1String("Manuell") && !sameName(request, server)) {
                _log.info(QStringLiteral("Found different name in patientmeta"));
                server.gdtName = request.firstname + QStringLiteral("---") + request.lastname;
            }
            _open(server, reference, asker);
        });
}

void GDTIntake::_addPatient(const Patient& request, const QString& reference, const Asker& asker)
{
    _log.fine(QStringLiteral("Patient \"") + request.firstname + QLatin1Char(' ') + request.lastname
              + QStringLiteral("\" does not exist yet"));
    _log.info(QStringLiteral("Saving Patient.."));
    QueryStorage::instance()
        .send(QueryStorage::addPatient(request))
        .then(this, [this, request, reference, asker](const GraphQLResult& r) {
            const QJsonValue added = r.ok() && r.hasData() ? r.data->value(QStringLiteral("addPatient")) : QJsonValue();
            if (added.isObject()) {
                _log.info(QStringLiteral("Successfully added new patient #")
                          + added.toObject().value(QStringLiteral("id")).toVariant().toString());
            } else {
                _log.warning(errorText(r));
                _log.shout(QStringLiteral("Could not add patient!"));
                _cannotAddPatientDialog(asker);
            }
            // Reached after success and failure alike, and with the request's own data: the reply
            // is used just for the log.
            _open(request, reference, asker);
        });
}

void GDTIntake::_convertAnonymizedPatient(const Patient& request, const Patient& anonymous, const QString& reference,
                                          const Asker& asker)
{
    QueryStorage::instance()
        .send(QueryStorage::convertAnonymizedPatient(GraphQLNumber(request.id), request.firstname, request.lastname,
                                                     request.birthday, request.gender))
        .then(this, [this, request, anonymous, reference, asker](const GraphQLResult& r) {
            const QJsonValue converted =
                r.ok() && r.hasData() ? r.data->value(QStringLiteral("convertAnonymizedPatient")) : QJsonValue();
            if (converted.isObject()) {
                try {
                    Patient patient = QueryStorage::patientFromReply(converted.toObject());
                    // The gender comes from the request and replaces whatever the reply held.
                    patient.gender = request.gender;
                    _open(patient, reference, asker);
                    // Leaves the handler on success, so the code after the branches serves the
                    // failures: a reply without an object and a record that cannot be read.
                    return;
                } catch (const std::exception& e) {
                    _log.warning(QString::fromUtf8(e.what()));
                }
            } else {
                _log.warning(errorText(r));
            }
            _log.shout(QStringLiteral("Could not convert anonymized patient ") + QString::number(request.id)
                       + QStringLiteral("!"));
            _cannotAddPatientDialog(asker);
            // The server's anonymous record is opened instead.
            _open(anonymous, reference, asker);
        });
}

// Every path that has a patient to show ends here, and each call emits handled exactly once if the
// opener returns normally.
void GDTIntake::_open(const Patient& patient, const QString& reference, const Asker& asker)
{
    _log.info(QStringLiteral("Opening patient #") + QString::number(patient.id));
    // The server calls took time, so the bar may have vanished since the first test. The request
    // file has been consumed by now, so this request is not tried again.
    if (asker.gone()) {
        _log.info(QStringLiteral("The window bar is gone, patient #") + QString::number(patient.id)
                  + QStringLiteral(" is not opened"));
        emit handled(false);
        return;
    }
    if (!_opener) {
        _log.warning(QStringLiteral("No patient screen to open patient #") + QString::number(patient.id));
        emit handled(false);
        return;
    }
    // Only now: the patient screen reads and deletes the flag when it opens.
    if (Box* box = BoxStore::application())
        BoxWrites::put(box, kActionFromGDT, true);
    // Runs after the flag is written, so the screen can find it while opening. Without an
    // application box the patient opens without the flag.
    _opener(patient, reference);
    emit handled(true);
}

void GDTIntake::_cannotAddPatientDialog(const Asker& asker)
{
    showAnimatedDialog(
        DialogTransitionType::size,
        [](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, cannotAddTitle(), QSize(600, 0));
            frame->setTitleStyle(Config::h5(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
            frame->addText(cannotAddText(), Config::p());
            frame->addStretch();
            // The button's handler may outlive the dialog, so it holds a guarded pointer and does
            // nothing once the dialog is gone.
            QPointer<AnimatedDialog> d(&dialog);
            QPushButton* ok = frame->addButton(QStringLiteral("OK"), [d] {
                if (d)
                    d->closeDialog();
            });
            // Focus given to the frame lands on OK, so the keyboard can dismiss the dialog.
            frame->setFocusProxy(ok);
            return frame;
        },
        asker.widget, {.barrierDismissible = true, .duration = 650});
}

void GDTIntake::_lookupFailedDialog(const Asker& asker)
{
    NoticeDialog::show(asker.widget, lookupFailedTitle(), lookupFailedText());
}
