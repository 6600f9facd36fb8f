/*
 * Builds the query for all patients and reads its reply in one pass: each entry is first put to
 * the search filter, then converted and checked. One kept entry that does not fit ends the reading
 * without a list, so a caller never gets a partial one.
 */
#include "frontend/pages/dashboard/search/BrowsePatientReply.h"

#include "backend/GraphQLNumber.h"
#include "frontend/pages/dashboard/search/PatientSearchRule.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

std::optional<qint64> patientNumber(const QJsonValue& value)
{
    // The id must come as a JSON string; a JSON number is refused. The conversion then catches
    // overflow: "9223372036854775808" is all digits but one too large for qint64.
    if (!value.isString() || !GraphQLNumber::isIntegerText(value.toString()))
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

GraphQLOperation BrowsePatientReply::operation()
{
    return GraphQLOperation(QStringLiteral("browseAllPatient"),
                            QStringLiteral("query browseAllPatient { browsePatient { id firstname lastname birthday "
                                           "gender { gender } } }"));
}

std::optional<Patient> BrowsePatientReply::patient(const QJsonObject& entry)
{
    const std::optional<qint64> id = patientNumber(entry.value(QStringLiteral("id")));
    const QJsonValue first = entry.value(QStringLiteral("firstname"));
    const QJsonValue last = entry.value(QStringLiteral("lastname"));
    const QJsonValue birthday = entry.value(QStringLiteral("birthday"));
    const QJsonValue gender = entry.value(QStringLiteral("gender"));
    // A missing birthday key reads as undefined, which is neither a string nor null, so the entry
    // is refused; an explicit null passes.
    if (!id || !first.isString() || !last.isString() || !(birthday.isString() || birthday.isNull())
        || !gender.isObject())
        return std::nullopt;
    const QJsonValue genderText = gender.toObject().value(QStringLiteral("gender"));
    if (!genderText.isString())
        return std::nullopt;
    return Patient(*id, first.toString(), last.toString(), birthday.isNull() ? QString() : birthday.toString(),
                   genderText.toString());
}

BrowsePatientReply::Outcome BrowsePatientReply::read(const GraphQLResult& result, const QString& criterion,
                                                     const QString& searchText)
{
    Outcome out;
    if (result.error) {
        out.error = result.error->message;
        return out;
    }
    if (!result.data)
        return out;
    const QJsonValue list = result.data->value(QStringLiteral("browsePatient"));
    if (!list.isArray())
        return out;
    const QJsonArray entries = list.toArray();
    out.count = int(entries.size());
    QList<Patient> kept;
    for (const QJsonValue& value : entries) {
        if (!value.isObject())
            return out;
        const QJsonObject entry = value.toObject();
        // Filtering comes before the conversion, so an entry the filter drops cannot spoil the
        // reply even if its fields do not fit.
        if (!PatientSearchRule::keeps(entry, criterion, searchText))
            continue;
        std::optional<Patient> p = patient(entry);
        if (!p)
            return out;
        kept.append(std::move(*p));
    }
    // Set only once the loop is through. When nothing matches, this is an empty list, which
    // differs from the unset value of a failure.
    out.patients = std::move(kept);
    return out;
}
