/*
 * Turns the server's file entries into ExaminationFile values. Both readers share one path:
 * fromReply() takes the folder id out of the entry and hands over to fromFolderListing(), which
 * reads everything else. A field added to the class therefore needs reading in one place only,
 * while the folder id is the caller's to supply.
 */
#include "ExaminationFile.h"

#include "ReplyReader.h"

#include <utility>

ExaminationFile::ExaminationFile(GraphQLNumber id, GraphQLNumber folderId, QString creationTimestamp, QString fileName,
                                 QString extension, QString syslink, QString comment, QString categoryName,
                                 bool isVisible)
    : id(std::move(id)), folderId(std::move(folderId)), creationTimestamp(std::move(creationTimestamp)),
      fileName(std::move(fileName)), extension(std::move(extension)), syslink(std::move(syslink)),
      comment(std::move(comment)), categoryName(std::move(categoryName)), isVisible(isVisible)
{
}

ExaminationFile ExaminationFile::fromReply(const QJsonObject& entry)
{
    const QJsonObject folder = ReplyReader::object(entry, QStringLiteral("folder"));
    return fromFolderListing(entry, ReplyReader::id(folder, QStringLiteral("id"), QStringLiteral("folder")));
}

ExaminationFile ExaminationFile::fromFolderListing(const QJsonObject& entry, const GraphQLNumber& folderId)
{
    // The category is a nested object, of which only the name is kept.
    const QJsonObject category = ReplyReader::object(entry, QStringLiteral("category"));
    ExaminationFile f;
    f.id = ReplyReader::id(entry, QStringLiteral("id"));
    f.folderId = folderId;
    f.creationTimestamp = ReplyReader::text(entry, QStringLiteral("creationTimestamp"));
    f.fileName = ReplyReader::text(entry, QStringLiteral("fileName"));
    f.extension = ReplyReader::text(entry, QStringLiteral("extension"));
    f.syslink = ReplyReader::text(entry, QStringLiteral("syslink"));
    // The one field read as optional; the others go through the readers for required values.
    f.comment = ReplyReader::optionalText(entry, QStringLiteral("comment"));
    f.categoryName = ReplyReader::text(category, QStringLiteral("name"), QStringLiteral("category"));
    f.isVisible = ReplyReader::boolean(entry, QStringLiteral("isVisible"));
    return f;
}
