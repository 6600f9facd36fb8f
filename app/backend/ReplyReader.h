#pragma once

#include "GraphQLNumber.h"
#include "ReplyReadError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Field-by-field reading of reply entries. Every reader throws
// ReplyReadError naming the field (prefixed by `path` for nested entries)
// when the field is missing or of another kind.
class ReplyReader {
public:
    // A text of decimal digits (optionally "-"), kept with all its digits.
    static GraphQLNumber id(const QJsonObject& entry, const QString& field, const QString& path = {});
    static QString text(const QJsonObject& entry, const QString& field, const QString& path = {});
    // Absent or null gives the empty text; any other kind than text fails.
    static QString optionalText(const QJsonObject& entry, const QString& field, const QString& path = {});
    // Whatever kind the value has, as text; absent or null gives "null".
    static QString anyAsText(const QJsonObject& entry, const QString& field);
    static int integer(const QJsonObject& entry, const QString& field, const QString& path = {});
    static bool boolean(const QJsonObject& entry, const QString& field, const QString& path = {});
    static QJsonObject object(const QJsonObject& entry, const QString& field, const QString& path = {});
    static QJsonArray array(const QJsonObject& entry, const QString& field, const QString& path = {});
    // When the field is present it must be a text (or null); it is not kept.
    static void checkTextIfPresent(const QJsonObject& entry, const QString& field, const QString& path = {});
};
