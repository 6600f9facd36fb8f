#pragma once

#include "GraphQLNumber.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// A folder on another share that the server has registered for the
// network-folder import. `link` is a share path with forward slashes
// ("//host/share/rest") or a plain local path.
class NetworkFolder {
public:
    NetworkFolder() = default;
    NetworkFolder(GraphQLNumber id, QString link);

    // An element of browseNetworkFolder or the result of addNetworkFolder or
    // deleteNetworkFolder. Throws ReplyReadError naming the field.
    static NetworkFolder fromReply(const QJsonObject& entry);

    GraphQLNumber id;
    QString link;
};

Q_DECLARE_METATYPE(NetworkFolder)
