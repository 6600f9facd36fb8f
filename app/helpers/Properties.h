#pragma once

#include <QMap>
#include <QString>

#include <optional>

// The properties grammar of the configuration file: lines split at CR and LF,
// "#"/"!" comments, the first unescaped "=" separating key and value (both
// trimmed), "\" continuation lines. A key that occurs again replaces the value.
QMap<QString, QString> parseProperties(const QString& text);

// Reading of typed values: nullopt when the text does not parse. Integers
// are 64-bit, so every integer a file can hold is read back unchanged.
std::optional<bool> propertyBool(const QString& value);
std::optional<qint64> propertyInt(const QString& value);
