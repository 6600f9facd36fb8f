/*
 * Reads examination folders from reply entries and makes changed copies of them. The pending mark
 * comes from the caller, not from the entry.
 */
#include "ExaminationFolder.h"

#include "ReplyReader.h"

#include <utility>

ExaminationFolder::ExaminationFolder(GraphQLNumber id, QString creationTimestamp, QString folderName, QString syslink,
                                     int filescount, bool pending)
    : id(std::move(id)), creationTimestamp(std::move(creationTimestamp)), folderName(std::move(folderName)),
      syslink(std::move(syslink)), filescount(filescount), pending(pending)
{
}

ExaminationFolder ExaminationFolder::fromReply(const QJsonObject& entry, bool pending)
{
    ReplyReader::checkTextIfPresent(entry, QStringLiteral("lastEditTimestamp"));
    // Read into locals one after the other, because C++ leaves the order of evaluating constructor
    // arguments open. With several bad fields, the first in this order is the one reported.
    GraphQLNumber id = ReplyReader::id(entry, QStringLiteral("id"));
    QString created = ReplyReader::text(entry, QStringLiteral("creationTimestamp"));
    QString name = ReplyReader::text(entry, QStringLiteral("folderName"));
    const int count = ReplyReader::integer(entry, QStringLiteral("filescount"));
    return ExaminationFolder(std::move(id), std::move(created), std::move(name),
                             ReplyReader::anyAsText(entry, QStringLiteral("syslink")), count, pending);
}

ExaminationFolder ExaminationFolder::withCreationTimestamp(const QString& timestamp) const
{
    // Works on a copy, so the folder the caller holds keeps its old time stamp and pending mark.
    ExaminationFolder copy = *this;
    copy.creationTimestamp = timestamp;
    copy.pending = false;
    return copy;
}
