/*
 * Builds the exception text "Field 'x' problem" and keeps the field name.
 */
#include "ReplyReadError.h"

ReplyReadError::ReplyReadError(const QString& field, const QString& problem)
    : std::runtime_error((QStringLiteral("Field '") + field + QStringLiteral("' ") + problem).toStdString()), _field(field)
{
}
