#include "platform/boxes/BoxError.h"

BoxError::BoxError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString BoxError::message() const
{
    return QString::fromStdString(what());
}
