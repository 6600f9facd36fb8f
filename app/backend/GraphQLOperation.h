#pragma once

#include <QString>
#include <QVariantMap>

// One server operation as QueryStorage builds it: the operation text, its
// variables, and the endpoint it goes to. Values of the variables are
// QString, bool, int, qint64, double, GraphQLNumber, QVariantMap, QVariantList
// or a null QVariant.
class GraphQLOperation {
public:
    enum class Endpoint { Internal, Admin };

    GraphQLOperation() = default;
    GraphQLOperation(QString name, QString text, QVariantMap variables = {},
                     Endpoint endpoint = Endpoint::Internal);

    QString name;      // the operation's name in its text (for logs)
    QString text;      // the GraphQL document
    QVariantMap variables;
    Endpoint endpoint = Endpoint::Internal;
};
