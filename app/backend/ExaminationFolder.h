#pragma once

#include "GraphQLNumber.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One examination of a patient: a folder of files on the server.
class ExaminationFolder {
public:
    ExaminationFolder() = default;
    ExaminationFolder(GraphQLNumber id, QString creationTimestamp, QString folderName, QString syslink, int filescount,
                      bool pending);

    // An element of browseFolder (pending false) or the result of
    // importDicomJob (pending true). Throws ReplyReadError naming the field.
    static ExaminationFolder fromReply(const QJsonObject& entry, bool pending = false);

    // A copy with a new time stamp (after editFolderTimestamp); not pending.
    ExaminationFolder withCreationTimestamp(const QString& timestamp) const;

    GraphQLNumber id;
    QString creationTimestamp; // ISO-8601 text as the server sends it
    QString folderName;
    QString syslink;           // "null" when the server sent none
    int filescount = 0;        // lowered in place by the screens after a deletion
    bool pending = false;
};

Q_DECLARE_METATYPE(ExaminationFolder)
