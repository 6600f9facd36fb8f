/*
 * Each factory fills one of data and error, so ok() and hasData() agree on its results.
 */
#include "GraphQLResult.h"

#include <utility>

GraphQLResult GraphQLResult::success(QJsonObject data)
{
    GraphQLResult r;
    r.data = std::move(data);
    return r;
}

GraphQLResult GraphQLResult::failure(GraphQLError error)
{
    GraphQLResult r;
    r.error = std::move(error);
    return r;
}
