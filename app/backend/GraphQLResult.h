#pragma once

#include "GraphQLError.h"

#include <QJsonObject>

#include <optional>

// The outcome of one request: the reply's data map on success, an error
// otherwise. A result with an error carries no data.
class GraphQLResult {
public:
    GraphQLResult() = default;
    static GraphQLResult success(QJsonObject data);
    static GraphQLResult failure(GraphQLError error);

    bool ok() const { return !error.has_value(); }
    bool hasData() const { return data.has_value(); }

    std::optional<QJsonObject> data;
    std::optional<GraphQLError> error;
};
