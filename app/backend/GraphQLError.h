#pragma once

#include <QString>
#include <QStringList>

// Why a request failed. `graphqlMessages` holds the messages of the reply's
// "errors" list when the server sent one (kind GraphQL).
class GraphQLError {
public:
    enum class Kind { InvalidRequest, Transport, Timeout, Redirect, Http, NotJson, NoData, GraphQL };

    GraphQLError() = default;
    GraphQLError(Kind kind, QString message, QStringList graphqlMessages = {}, int httpStatus = 0);

    Kind kind = Kind::Transport;
    QString message;             // one line for logs and dialogs
    QStringList graphqlMessages; // the server's own messages, in order
    int httpStatus = 0;          // 0 when no HTTP reply came

    // True when the server answered with GraphQL errors (not a failure to reach it).
    bool isServerError() const { return kind == Kind::GraphQL; }
};
