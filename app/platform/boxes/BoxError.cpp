/*
 * Carries a QString message through std::runtime_error as UTF-8 and back.
 */
#include "platform/boxes/BoxError.h"

BoxError::BoxError(const QString& message, Kind kind) : std::runtime_error(message.toStdString()), _kind(kind) {}

QString BoxError::message() const
{
    return QString::fromStdString(what());
}
