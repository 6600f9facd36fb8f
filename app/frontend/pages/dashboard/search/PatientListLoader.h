#pragma once

#include "backend/GraphQLResult.h"
#include "backend/Patient.h"
#include "frontend/pages/dashboard/search/BrowsePatientReply.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LatestDashientsStorage;

// getPatients of the dashboard: the recently opened patients from the store,
// or every patient of the practice server (query browseAllPatient, always
// asked of the server) filtered on the client by the search text.
//
// Each call is numbered. Only the newest call hands its list (or its failure)
// to its handler; an older call whose reply comes late still sets
// patientCount, and nothing else. patientCount is the number of patients the
// server sent, before the filter; -1 until a reply came.
class PatientListLoader : public QObject {
    Q_OBJECT
public:
    using Result = std::optional<QList<Patient>>;
    using Handler = std::function<void(const Result&)>;

    // `latest` nullptr: the process's store of recent patients.
    explicit PatientListLoader(QObject* parent = nullptr, LatestDashientsStorage* latest = nullptr);

    enum class Delivery {
        Later,       // the handler runs from the event loop, never inside the call
        AtOnceWhenIn // a list that is there already (a reply asked ahead and
                     // in, or the stored recent patients) is handed over
                     // inside the call; one on its way comes later
    };

    // Starts a call and returns its number. The handler runs on the UI
    // thread, as `delivery` says, and only when no newer call was made by
    // then. Under usingLatest the stored patients come, newest first,
    // without a request, without a filter and without a change of the count.
    int getPatients(bool usingLatest, const QString& criterion, const QString& searchText, Handler onResult,
                    Delivery delivery = Delivery::Later);

    // Asks the server for every patient now, before the page needs them (at
    // start, while the rest of the client is still being built). The next
    // call, when it is one for all patients, takes this reply, on its way or
    // already in, instead of asking again; any other next call drops it.
    // Nothing is delivered without a call. Once, before the first call.
    void prefetchAll();

    int patientCount() const { return _patientCount; }
    int newestCall() const { return _newest; }

signals:
    void patientCountChanged(int count);

private:
    void _setPatientCount(int count);
    void _deliver(int call, const Handler& onResult, const Result& result);
    template <typename T, typename Handle>
    void _whenIn(QFuture<T> future, bool atOnce, Handle handle);

    LatestDashientsStorage* _latest;
    int _patientCount = -1;
    int _newest = 0;
    // A reply asked for ahead, and its reading without a filter.
    struct Prefetch {
        QFuture<GraphQLResult> reply;
        QFuture<BrowsePatientReply::Outcome> outcome;
    };
    std::optional<Prefetch> _prefetch;
};
