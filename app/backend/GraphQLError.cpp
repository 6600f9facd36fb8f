/*
 * Moves the by-value arguments into the members; inside the parentheses each name means the
 * parameter.
 */
#include "GraphQLError.h"

#include <utility>

GraphQLError::GraphQLError(Kind kind, QString message, QStringList graphqlMessages, int httpStatus)
    : kind(kind), message(std::move(message)), graphqlMessages(std::move(graphqlMessages)), httpStatus(httpStatus)
{
}
