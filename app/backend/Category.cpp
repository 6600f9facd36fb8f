/*
 * Builds categories from a reply entry, whose lastEditTimestamp is checked but not kept, or from a
 * bare name under the id -1.
 */
#include "Category.h"

#include "ReplyReader.h"

#include <utility>

Category::Category(GraphQLNumber id, QString name) : id(std::move(id)), name(std::move(name)) {}

Category Category::fromReply(const QJsonObject& entry)
{
    ReplyReader::checkTextIfPresent(entry, QStringLiteral("lastEditTimestamp"));
    return Category(ReplyReader::id(entry, QStringLiteral("id")), ReplyReader::text(entry, QStringLiteral("name")));
}

Category Category::local(const QString& name)
{
    return Category(GraphQLNumber(-1), name);
}
