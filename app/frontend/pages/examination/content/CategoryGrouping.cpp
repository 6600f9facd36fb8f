/*
 * Turns a flat list of reply items into groups in a single pass, with a hash from examination id
 * to list position. One malformed item throws and discards the whole result, so a caller gets
 * either complete groups or none.
 */
#include "frontend/pages/examination/content/CategoryGrouping.h"

#include "backend/ReplyReadError.h"
#include "backend/ReplyReader.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>

std::optional<QList<CategoryGroup>> CategoryGrouping::group(const QJsonArray& items, bool showInvisible,
                                                            QString* error)
{
    QList<CategoryGroup> groups;
    QHash<GraphQLNumber, int> byId; // examination id -> position in groups
    try {
        for (const QJsonValue& value : items) {
            if (!value.isObject())
                throw ReplyReadError(QStringLiteral("browseFilesForCategory"), QStringLiteral("is not an object"));
            const QJsonObject item = value.toObject();
            const QJsonObject folder = ReplyReader::object(item, QStringLiteral("folder"));
            const GraphQLNumber folderId = ReplyReader::id(folder, QStringLiteral("id"), QStringLiteral("folder"));
            const QString title = ReplyReader::text(folder, QStringLiteral("folderName"), QStringLiteral("folder"));
            // Every item is read whole, the hidden ones too, so a malformed
            // reply is an error whatever the setting.
            const ExaminationFile file = ExaminationFile::fromReply(item);

            // Items with the examination ids 7, 9, 7 go to positions 0, 1, 0. The title is taken
            // from the first item of an id; later ones only add files.
            auto found = byId.constFind(folderId);
            int position;
            if (found == byId.constEnd()) {
                position = static_cast<int>(groups.size());
                byId.insert(folderId, position);
                groups.append(CategoryGroup{folderId, title, {}});
            } else {
                position = found.value();
            }
            // This check has to stay after the group is created, or an examination with only
            // hidden files would lose its heading.
            if (!showInvisible && !file.isVisible)
                continue;
            groups[position].files.append(file);
        }
    } catch (const ReplyReadError& e) {
        // The caller may pass no error string; the empty result alone already signals the failure.
        if (error)
            *error = e.message();
        return std::nullopt;
    }
    return groups;
}
