/*
 * Effect, policy and lane are not parameters: they keep their defaults until assigned afterwards.
 */
#include "GraphQLOperation.h"

#include <utility>

GraphQLOperation::GraphQLOperation(QString name, QString text, QVariantMap variables, Endpoint endpoint)
    : name(std::move(name)), text(std::move(text)), variables(std::move(variables)), endpoint(endpoint)
{
}
