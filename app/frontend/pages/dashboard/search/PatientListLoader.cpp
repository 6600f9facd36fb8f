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
                                   Handler onResult, Delivery delivery)
{
    const bool atOnce = delivery == Delivery::AtOnceWhenIn;
    const int call = ++_newest;
    // A reply asked for ahead serves the next call only, and only one for all patients.
    std::optional<Prefetch> prefetched = std::move(_prefetch);
    _prefetch.reset();
    if (usingLatest) {
        LatestDashientsStorage& store = _latest ? *_latest : LatestDashientsStorage::instance();
        const Result stored = store.latestPatients();
        if (atOnce)
            _deliver(call, onResult, stored);
        else
            QTimer::singleShot(0, this, [this, call, onResult, stored] { _deliver(call, onResult, stored); });
        return call;
    }
    QPointer<PatientListLoader> self(this);
    auto take = [self, call, onResult](const BrowsePatientReply::Outcome& out) {
        if (!self)
            return;
        if (out.error) {
            log().warning(*out.error);
            log().shout(QStringLiteral("Could not load patients!"));
        }
        if (out.count)
            self->_setPatientCount(*out.count);
        self->_deliver(call, onResult, out.patients);
    };
    if (prefetched && searchText.isEmpty()) {
        // Read already as it came in: no filter to apply.
        _whenIn(prefetched->outcome, atOnce, take);
        return call;
    }
    auto readAndTake = [take, criterion, searchText](const GraphQLResult& result) {
        take(BrowsePatientReply::read(result, criterion, searchText));
    };
    if (prefetched) {
        // The reply's one continuation is its first reading: read it again,
        // under the filter, once that is done.
        const QFuture<GraphQLResult> reply = prefetched->reply;
        _whenIn(prefetched->outcome, atOnce,
                [reply, readAndTake](const BrowsePatientReply::Outcome&) { readAndTake(reply.result()); });
        return call;
    }
    log().info(QStringLiteral("Loading all Patients"));
    _whenIn(QueryStorage::instance().client()->query(BrowsePatientReply::operation()), atOnce, readAndTake);
    return call;
}

template <typename T, typename Handle>
void PatientListLoader::_whenIn(QFuture<T> future, bool atOnce, Handle handle)
{
    // A continuation on a future that is already finished would run right
    // here; unless asked to, the handler comes from the event loop, as for a
    // reply on its way.
    if (future.isFinished() && future.resultCount() > 0) {
        if (atOnce)
            handle(future.result());
        else
            QTimer::singleShot(0, this, [future, handle] { handle(future.result()); });
        return;
    }
    future.then(this, handle);
}

void PatientListLoader::prefetchAll()
{
    // Asked already, or the page has made its first call itself.
    if (_prefetch || _newest > 0)
        return;
    log().info(QStringLiteral("Loading all Patients"));
    QFuture<GraphQLResult> reply = QueryStorage::instance().client()->query(BrowsePatientReply::operation());
    // Read as soon as it is in, while the page is still being made, so the
    // page's first call finds the patients ready.
    QFuture<BrowsePatientReply::Outcome> outcome = reply.then(this, [](const GraphQLResult& result) {
        return BrowsePatientReply::read(result, QString(), QString());
    });
    _prefetch = Prefetch{reply, outcome};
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
