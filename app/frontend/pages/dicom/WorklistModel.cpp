/*
 * Holds the worklist of a DICOM device as two lists, all patients and the few that are shown, and
 * keeps both in step with the server. Loading runs from initialize over a delayed query into
 * takeEntries, which filters, orders and counts the entries. removePatient changes the lists only
 * after the server has agreed, and reinitialize chains removal, reset, adding and loading for a
 * change of device or doctor. Entries are added to what is already there, so the lists must be
 * emptied before a different worklist is loaded.
 */
#include "frontend/pages/dicom/WorklistModel.h"

#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"

#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("WorklistModel"));
    return log;
}

// One static value behind a reference serves both the setter and the getter, so the delay, 500 ms
// at first, applies to all models of the process.
int& loadDelayValue()
{
    static int ms = 500;
    return ms;
}

// Turns a timer into a future. The promise is shared because a QPromise cannot be copied. If the
// context dies first, the timer never fires and the future ends as cancelled, so nothing chained
// to it touches the dead object.
QFuture<void> after(int ms, QObject* context)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QTimer::singleShot(qMax(0, ms), context, [promise] { promise->finish(); });
    return future;
}

void logFailure(const GraphQLError& error, const QString& what)
{
    logger().shout(error.message);
    logger().warning(error.message);
    logger().shout(what);
}

} // namespace

WorklistModel::WorklistModel(QObject* parent) : QObject(parent) {}

void WorklistModel::setLoadDelay(int ms)
{
    loadDelayValue() = ms;
}

int WorklistModel::loadDelay()
{
    return loadDelayValue();
}

// The patient id has to be set before the load, since takeEntries uses it to choose and order the
// shown patients. Listeners are told at the end even if the query failed; withNotify = false
// leaves that to the caller, as reinitialize does.
QFuture<void> WorklistModel::initialize(int deviceIndex, qint64 patientId, bool withNotify)
{
    _currentPatientId = patientId;
    QPointer<WorklistModel> self(this);
    return after(loadDelayValue(), this)
        .then(this, [self, deviceIndex] { return self ? self->_loadWorklist(deviceIndex) : QtFuture::makeReadyFuture(); })
        .unwrap()
        .then(this, [self, withNotify] {
            if (self && withNotify)
                self->notifyListeners();
        });
}

// After a failed query the lists stay as they were and the future still finishes normally, so the
// result does not tell success from failure. unwrap() in initialize makes the chain wait for this
// inner future.
QFuture<void> WorklistModel::_loadWorklist(int deviceIndex)
{
    QPointer<WorklistModel> self(this);
    return QueryStorage::instance()
        .send(QueryStorage::getWorkListPatients(deviceIndex))
        .then(this, [self](const GraphQLResult& result) {
            if (!self)
                return;
            if (!result.ok() || !result.data) {
                if (result.error)
                    logFailure(*result.error, QStringLiteral("Cannot fetch worklist patients"));
                else
                    logger().shout(QStringLiteral("Cannot fetch worklist patients"));
                return;
            }
            self->takeEntries(result.data->value(QStringLiteral("worklist")).toArray());
        });
}

// Turns 1964-08-12 into 12.08.1964 by swapping the captured parts. Only the digits and dashes are
// checked, not whether the day exists; any other form gives no value.
std::optional<QString> WorklistModel::_decodeBirthday(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(3) + QLatin1Char('.') + m.captured(2) + QLatin1Char('.') + m.captured(1);
}

void WorklistModel::takeEntries(const QJsonArray& entries)
{
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QJsonValue idValue = entry.value(QStringLiteral("id"));
        bool ok = false;
        // The id may arrive as a string or as a number. A number is accepted only if it survives
        // the cast: 17.0 becomes 17, while 17.5 is cut to 17, differs and is skipped. Other JSON
        // types leave ok false.
        const qint64 id = idValue.isString() ? idValue.toString().toLongLong(&ok)
                                             : (idValue.isDouble() ? qint64(idValue.toDouble()) : 0);
        if (idValue.isDouble())
            ok = double(id) == idValue.toDouble();
        const std::optional<QString> birthday = _decodeBirthday(entry.value(QStringLiteral("birthday")).toString());
        if (!ok || !birthday) {
            logger().warning(QStringLiteral("Skipping worklist entry with id ") + idValue.toVariant().toString()
                             + QStringLiteral(": ") + (!ok ? QStringLiteral("the id is no integer")
                                                           : QStringLiteral("the birthday is not YYYY-MM-DD")));
            continue;
        }
        if (_hasPatientId(id))
            continue;
        const Patient patient(id, entry.value(QStringLiteral("firstname")).toString(),
                              entry.value(QStringLiteral("lastname")).toString(), *birthday, QStringLiteral("---"));
        // The first four patients are shown, and the current one wherever it stands. If it comes
        // sixth, the shown list holds five patients.
        if (_shownPatients.size() < 4 || id == _currentPatientId)
            _shownPatients.append(patient);
        _allPatients.append(patient);
    }
    const qint64 current = _currentPatientId;
    // Moves the current patient to the front. The stable sort treats the others as equal and so
    // keeps them in the server's order.
    std::stable_sort(_shownPatients.begin(), _shownPatients.end(), [current](const Patient& a, const Patient& b) {
        return a.id == current && b.id != current;
    });
    // With six patients and five shown this gives 1, the number in the card's remaining line.
    _remainingCount = int(_allPatients.size() - _shownPatients.size());
    _recompute();
}

// Must run after each change of the shown list or its order. The index is -1 when the current
// patient is not in it.
void WorklistModel::_recompute()
{
    _currentPatientIndex = -1;
    for (int i = 0; i < _shownPatients.size(); ++i) {
        if (_shownPatients.at(i).id == _currentPatientId) {
            _currentPatientIndex = i;
            break;
        }
    }
}

bool WorklistModel::_hasPatientId(qint64 id) const
{
    return std::any_of(_shownPatients.begin(), _shownPatients.end(), [id](const Patient& p) { return p.id == id; });
}

// A patient who is in both lists lowers both sizes by one, so the difference kept in
// _remainingCount still holds: 7 and 4 become 6 and 3, with 3 remaining either way.
void WorklistModel::_removePatient(qint64 id)
{
    auto gone = [id](const Patient& p) { return p.id == id; };
    _shownPatients.removeIf(gone);
    _allPatients.removeIf(gone);
    _recompute();
}

// The current patient id is cleared as well, so initialize has to set it again before new entries
// are taken.
void WorklistModel::_resetModel()
{
    logger().fine(QStringLiteral("Resetting worklist model to default"));
    _shownPatients.clear();
    _allPatients.clear();
    _currentPatientIndex = -1;
    _currentPatientId = -1;
}

// The server is asked first. On an error the lists stay untouched and listeners are not told, yet
// the future finishes normally, which lets reinitialize go on.
QFuture<void> WorklistModel::removePatient(int deviceIndex, qint64 patientId, bool withNotify)
{
    QPointer<WorklistModel> self(this);
    return QueryStorage::instance()
        .send(QueryStorage::removeFromWorklist(patientId, deviceIndex))
        .then(this, [self, patientId, withNotify](const GraphQLResult& result) {
            if (!self)
                return;
            if (!result.ok() || !result.data) {
                if (result.error)
                    logFailure(*result.error, QStringLiteral("Cannot remove patient #") + QString::number(patientId)
                                                  + QStringLiteral(" serverwise from worklist"));
                return;
            }
            // A false answer means the entry stays in the lists here too.
            if (result.data->value(QStringLiteral("removePatientFromWorklist")).toBool())
                self->_removePatient(patientId);
            if (withNotify)
                self->notifyListeners();
        });
}

// The outcome is ADDED, REDUNDANT for a false answer, or ERROR when there is no usable result. An
// absent doctor is sent as an empty string.
QFuture<QString> WorklistModel::_addPatientServerWise(int deviceIndex, const std::optional<QString>& docName,
                                                      qint64 patientId)
{
    return QueryStorage::instance()
        .send(QueryStorage::addToWorklist(deviceIndex, patientId, docName.value_or(QString())))
        .then(this, [patientId](const GraphQLResult& result) {
            QString outcome;
            if (!result.ok() || !result.data) {
                logger().shout(QStringLiteral("Exception while adding patient")
                               + (result.error ? QStringLiteral(" ") + result.error->message : QString()));
                outcome = QStringLiteral("ERROR");
            } else {
                outcome = result.data->value(QStringLiteral("addPatientToWorklist")).toBool() ? QStringLiteral("ADDED")
                                                                                                : QStringLiteral("REDUNDANT");
            }
            const QString id = QString::number(patientId);
            if (outcome == QLatin1String("ADDED"))
                logger().info(QStringLiteral("Successfully added #") + id + QStringLiteral(" serverwise to worklist"));
            else if (outcome == QLatin1String("REDUNDANT"))
                logger().info(QStringLiteral("Serverwise worklist already contains patient #") + id);
            else
                logger().shout(QStringLiteral("Server responded with an error while adding patient #") + id
                               + QStringLiteral(" serverwise!"));
            return outcome;
        });
}

// The steps run strictly one after another, each waiting for the one before through unwrap(). Both
// inner calls pass withNotify = false, so listeners hear once at the end and never see the
// half-empty state in between.
QFuture<void> WorklistModel::reinitialize(int newDeviceIndex, const std::optional<QString>& docName,
                                          int oldDeviceIndex, qint64 patientId)
{
    QPointer<WorklistModel> self(this);
    return removePatient(oldDeviceIndex, patientId, false)
        .then(this,
              [self, newDeviceIndex, docName, patientId] {
                  if (!self)
                      return QtFuture::makeReadyFuture(QString());
                  // Emptying the lists here is what keeps the old device's patients from mixing
                  // with the new ones, because takeEntries only appends.
                  self->_resetModel();
                  return self->_addPatientServerWise(newDeviceIndex, docName, patientId);
              })
        .unwrap()
        .then(this,
              [self, newDeviceIndex, patientId](const QString&) {
                  // The outcome of adding is ignored on purpose of the chain: the list is loaded
                  // in any case and shows what the server really holds.
                  return self ? self->initialize(newDeviceIndex, patientId, false) : QtFuture::makeReadyFuture();
              })
        .unwrap()
        .then(this, [self] {
            if (self)
                self->notifyListeners();
        });
}
