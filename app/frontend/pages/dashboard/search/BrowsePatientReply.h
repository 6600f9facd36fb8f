#pragma once

#include "backend/GraphQLOperation.h"
#include "backend/GraphQLResult.h"
#include "backend/Patient.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The list of all patients as the dashboard asks for it and reads it: the
// query "browseAllPatient" (no variables, never answered from a cache), and
// the reading of its reply into Patient records under the search filter.
class BrowsePatientReply {
public:
    struct Outcome {
        // The number of entries the server sent, before the filter; none when
        // the reply carried an error or no list.
        std::optional<int> count;
        // The kept patients in the server's order; none on a failure.
        std::optional<QList<Patient>> patients;
        // The error's text when the request failed (to be logged); none when
        // the reply came but did not fit.
        std::optional<QString> error;
    };

    static GraphQLOperation operation();

    // Reads a result: an error gives no list and the error's text; no data,
    // no list under "browsePatient" or an entry that does not fit gives no
    // list (the count stays when the list was there).
    static Outcome read(const GraphQLResult& result, const QString& criterion, const QString& searchText);

    // One entry: id a text of decimal digits (optionally "-") that fits a
    // patient number;
    // firstname, lastname and birthday texts (a null birthday is read as ""
    // so that one incomplete record never hides every patient); gender an
    // object whose "gender" is a text. None when the entry does not fit.
    static std::optional<Patient> patient(const QJsonObject& entry);
};
