/*
 * Turns server replies, the start argument and a patient's name into plain values, keeping no
 * state, so calls may come in any order. The reply readers check in the same order: error or
 * missing data first, then the JSON shape, then the value itself. The two that build examinations
 * catch ReplyReadError and return nothing plus a text, while the job check carries its text inside
 * CheckOutcome.
 */
#include "frontend/pages/examination/PatientContentRules.h"

#include "backend/ReplyReadError.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// T cannot be deduced from the arguments, so callers name it. A null `error` is allowed. Success
// leaves `error` untouched, so callers must test the returned optional, not the text.
template <typename T>
std::optional<T> failWith(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

QString errorText(const GraphQLResult& reply, const QString& field)
{
    // The server's own message wins; the field name is used only when there is no error object, as
    // in "browseFolder gave no data".
    if (reply.error)
        return reply.error->message;
    return field + QStringLiteral(" gave no data");
}

} // namespace

std::optional<QList<ExaminationFolder>> PatientContentRules::foldersFromReply(const GraphQLResult& reply,
                                                                              bool showInvisible, QString* error)
{
    using Result = QList<ExaminationFolder>;
    if (reply.error || !reply.data)
        return failWith<Result>(error, errorText(reply, QStringLiteral("browseFolder")));
    const QJsonValue list = reply.data->value(QStringLiteral("browseFolder"));
    if (!list.isArray())
        return failWith<Result>(error, QStringLiteral("browseFolder is not a list"));
    Result folders;
    try {
        for (const QJsonValue& item : list.toArray()) {
            if (!item.isObject())
                return failWith<Result>(error, QStringLiteral("browseFolder: an item is not an object"));
            // fromReply may throw, and one unreadable item discards the whole list rather than
            // showing a partial one. The file count is tested afterwards, so even an examination
            // that would be hidden must be readable.
            ExaminationFolder folder = ExaminationFolder::fromReply(item.toObject());
            if (folder.filescount == 0 && !showInvisible)
                continue;
            folders << folder;
        }
    } catch (const ReplyReadError& e) {
        return failWith<Result>(error, QStringLiteral("browseFolder: ") + e.message());
    }
    // With file counts 4, 0, 2 in the reply and showInvisible off, the result holds 2, 4.
    std::reverse(folders.begin(), folders.end());
    return folders;
}

PatientContentRules::CheckOutcome PatientContentRules::readCheckDicomJob(const GraphQLResult& reply)
{
    // The kind starts as Failed, so the early returns only need to set the text.
    CheckOutcome out;
    if (reply.error || !reply.data) {
        out.error = errorText(reply, QStringLiteral("checkDicomJob"));
        return out;
    }
    const QJsonValue v = reply.data->value(QStringLiteral("checkDicomJob"));
    const double d = v.toDouble();
    if (!v.isDouble() || std::floor(d) != d || d < -1 || d > 1e9) {
        out.error = QStringLiteral("checkDicomJob: not a device index");
        return out;
    }
    out.device = int(d);
    out.kind = out.device == -1 ? CheckOutcome::Kind::NoJob : CheckOutcome::Kind::Pending;
    return out;
}

std::optional<ExaminationFolder> PatientContentRules::readImportDicomJob(const GraphQLResult& reply, QString* error)
{
    if (reply.error || !reply.data)
        return failWith<ExaminationFolder>(error, errorText(reply, QStringLiteral("importDicomJob")));
    const QJsonValue v = reply.data->value(QStringLiteral("importDicomJob"));
    if (!v.isObject())
        return failWith<ExaminationFolder>(error, QStringLiteral("importDicomJob gave no examination"));
    const QJsonObject entry = v.toObject();
    // An object with this id would pass the shape test above, so it is caught before being read as
    // an examination.
    if (entry.value(QStringLiteral("id")).toString() == QStringLiteral("-1"))
        return failWith<ExaminationFolder>(error, QStringLiteral("importDicomJob made no examination (id -1)"));
    try {
        return ExaminationFolder::fromReply(entry, true);
    } catch (const ReplyReadError& e) {
        return failWith<ExaminationFolder>(error, QStringLiteral("importDicomJob: ") + e.message());
    }
}

PatientContentRules::Module PatientContentRules::moduleFor(const QVariant& openArgument)
{
    if (!openArgument.isValid() || openArgument.isNull())
        return Module::None;
    // "DICOM" matches below, but "dicom " with a trailing space ends as Unknown.
    const QString argument = openArgument.toString().toLower();
    if (argument == QStringLiteral("videograbber"))
        return Module::VideoGrabber;
    if (argument == QStringLiteral("dicom"))
        return Module::Dicom;
    if (argument == QStringLiteral("network"))
        return Module::Network;
    return Module::Unknown;
}

bool PatientContentRules::isAnonymous(const Patient& patient)
{
    return patient.firstname.isEmpty() && patient.lastname == QStringLiteral("Anonym");
}
