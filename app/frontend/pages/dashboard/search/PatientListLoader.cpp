#include "frontend/pages/dashboard/search/PatientListLoader.h"

#include "backend/GraphQLClient.h"
#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"
#include "frontend/pages/dashboard/search/BrowsePatientReply.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("Dashboard"));
    return logger;
}

} // namespace

PatientListLoader::PatientListLoader(QObject* parent, LatestDashientsStorage* latest)
    : QObject(parent), _latest(latest)
{
}

int PatientListLoader::getPatients(bool usingLatest, const QString& criterion, const QString& searchText,
                                   Handler onResult)
{
    const int call = ++_newest;
    // A reply asked for ahead serves the next call only, and only one for all patients.
    std::optional<QFuture<GraphQLResult>> prefetched = std::move(_prefetch);
    _prefetch.reset();
    if (usingLatest) {
        LatestDashientsStorage& store = _latest ? *_latest : LatestDashientsStorage::instance();
        const Result stored = store.latestPatients();
        QTimer::singleShot(0, this, [this, call, onResult, stored] { _deliver(call, onResult, stored); });
        return call;
    }
    QFuture<GraphQLResult> reply;
    if (prefetched) {
        reply = *prefetched;
    } else {
        log().info(QStringLiteral("Loading all Patients"));
        reply = QueryStorage::instance().client()->query(BrowsePatientReply::operation());
    }
    QPointer<PatientListLoader> self(this);
    auto read = [self, call, onResult, criterion, searchText](const GraphQLResult& result) {
        if (!self)
            return;
        const BrowsePatientReply::Outcome out = BrowsePatientReply::read(result, criterion, searchText);
        if (out.error) {
            log().warning(*out.error);
            log().shout(QStringLiteral("Could not load patients!"));
        }
        if (out.count)
            self->_setPatientCount(*out.count);
        self->_deliver(call, onResult, out.patients);
    };
    // A continuation on a reply that is already in would run right here;
    // the handler comes from the event loop, as for a reply on its way.
    if (reply.isFinished() && reply.resultCount() > 0)
        QTimer::singleShot(0, this, [reply, read] { read(reply.result()); });
    else
        reply.then(this, read);
    return call;
}

void PatientListLoader::prefetchAll()
{
    // Asked already, or the page has made its first call itself.
    if (_prefetch || _newest > 0)
        return;
    log().info(QStringLiteral("Loading all Patients"));
    _prefetch = QueryStorage::instance().client()->query(BrowsePatientReply::operation());
}

void PatientListLoader::_setPatientCount(int count)
{
    if (count == _patientCount)
        return;
    _patientCount = count;
    emit patientCountChanged(count);
}

void PatientListLoader::_deliver(int call, const Handler& onResult, const Result& result)
{
    if (call != _newest || !onResult)
        return;
    // The handler redraws a page: nothing it throws may leave the reply's slot.
    try {
        onResult(result);
    } catch (const std::exception& e) {
        log().severe(QStringLiteral("Cannot show the patient list: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log().severe(QStringLiteral("Cannot show the patient list"));
    }
}
