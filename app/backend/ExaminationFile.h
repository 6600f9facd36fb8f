#pragma once

#include "GraphQLNumber.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One stored file of an examination.
class ExaminationFile {
public:
    ExaminationFile() = default;
    ExaminationFile(GraphQLNumber id, GraphQLNumber folderId, QString creationTimestamp, QString fileName,
                    QString extension, QString syslink, QString comment, QString categoryName, bool isVisible);

    // An element of browseFilesForCategory, or the result of restoreFile or
    // deleteFile: the folder id comes from the entry's folder { id }.
    static ExaminationFile fromReply(const QJsonObject& entry);
    // An element of browseFile, which lists the files of one examination:
    // the folder id is the one that was listed.
    static ExaminationFile fromFolderListing(const QJsonObject& entry, const GraphQLNumber& folderId);

    GraphQLNumber id;
    GraphQLNumber folderId;
    QString creationTimestamp;
    QString fileName;     // without extension
    QString extension;    // without the dot
    QString syslink;
    QString comment;      // empty when the server sends none
    QString categoryName;
    bool isVisible = true; // false: deleted with revision safety, restorable
};

Q_DECLARE_METATYPE(ExaminationFile)
