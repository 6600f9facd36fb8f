#pragma once

#include "GraphQLNumber.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One image category of the server. A category made up locally to carry a
// name only has the id -1 and is never sent to the server as an id.
class Category {
public:
    Category() = default;
    Category(GraphQLNumber id, QString name);

    // An element of browseCategory or the result of addCategory.
    // Throws ReplyReadError naming the field that cannot be read.
    static Category fromReply(const QJsonObject& entry);
    // A local category (id -1) that carries only a name.
    static Category local(const QString& name);

    bool isLocal() const { return id == GraphQLNumber(-1); }

    GraphQLNumber id;
    QString name;
};

Q_DECLARE_METATYPE(Category)
