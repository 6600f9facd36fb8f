/*
 * Builds a NetworkFolder from a JSON entry by reading id and link, while the two timestamps are
 * checked but not kept.
 */
#include "NetworkFolder.h"

#include "ReplyReader.h"

#include <utility>

NetworkFolder::NetworkFolder(GraphQLNumber id, QString link) : id(std::move(id)), link(std::move(link)) {}

NetworkFolder NetworkFolder::fromReply(const QJsonObject& entry)
{
    ReplyReader::checkTextIfPresent(entry, QStringLiteral("creationTimestamp"));
    ReplyReader::checkTextIfPresent(entry, QStringLiteral("lastEditTimestamp"));
    return NetworkFolder(ReplyReader::id(entry, QStringLiteral("id")), ReplyReader::text(entry, QStringLiteral("link")));
}
