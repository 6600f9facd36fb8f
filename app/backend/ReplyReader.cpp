/*
 * Reads single fields out of a JSON reply and turns an unexpected shape into a ReplyReadError. The
 * strict readers go through need(), which settles presence, and then check the kind themselves, so
 * a JSON null passes the first step and fails the second. The lenient ones look the field up
 * directly and treat absent and null alike. No state is kept between calls.
 */
#include "ReplyReader.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {

// Joins path and field for the error text: "deleteFile" and "folder" give "deleteFile.folder";
// with an empty path the field stands alone.
QString name(const QString& path, const QString& field)
{
    return path.isEmpty() ? field : path + QLatin1Char('.') + field;
}

QJsonValue need(const QJsonObject& entry, const QString& field, const QString& path)
{
    const auto it = entry.constFind(field);
    if (it == entry.constEnd() || it->isUndefined())
        throw ReplyReadError(name(path, field), QStringLiteral("is missing"));
    return *it;
}

} // namespace

GraphQLNumber ReplyReader::id(const QJsonObject& entry, const QString& field, const QString& path)
{
    const QJsonValue v = need(entry, field, path);
    if (!v.isString())
        throw ReplyReadError(name(path, field), QStringLiteral("is not a text of digits"));
    // The number is built straight from the text; a detour through double would round integers
    // above 2^53.
    GraphQLNumber number(v.toString());
    if (!number.isValid())
        throw ReplyReadError(name(path, field), QStringLiteral("is not a text of digits: ") + v.toString());
    return number;
}

QString ReplyReader::text(const QJsonObject& entry, const QString& field, const QString& path)
{
    const QJsonValue v = need(entry, field, path);
    if (!v.isString())
        throw ReplyReadError(name(path, field), QStringLiteral("is not a text"));
    return v.toString();
}

QString ReplyReader::optionalText(const QJsonObject& entry, const QString& field, const QString& path)
{
    const QJsonValue v = entry.value(field);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        throw ReplyReadError(name(path, field), QStringLiteral("is not a text"));
    return v.toString();
}

QString ReplyReader::anyAsText(const QJsonObject& entry, const QString& field)
{
    const QJsonValue v = entry.value(field);
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 9e15 are exact in a double (the limit is 2^53, about 9.007e15), so
        // they go through qint64 and keep all digits: 1234567 stays "1234567", where
        // QString::number(double) with its six significant digits would give "1.23457e+06".
        return d == std::floor(d) && std::fabs(d) < 9e15 ? QString::number(static_cast<qint64>(d)) : QString::number(d);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("null");
}

int ReplyReader::integer(const QJsonObject& entry, const QString& field, const QString& path)
{
    const QJsonValue v = need(entry, field, path);
    const double d = v.toDouble();
    if (!v.isDouble() || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        throw ReplyReadError(name(path, field), QStringLiteral("is not an integer"));
    return static_cast<int>(d);
}

bool ReplyReader::boolean(const QJsonObject& entry, const QString& field, const QString& path)
{
    const QJsonValue v = need(entry, field, path);
    if (!v.isBool())
        throw ReplyReadError(name(path, field), QStringLiteral("is not a truth value"));
    return v.toBool();
}

QJsonObject ReplyReader::object(const QJsonObject& entry, const QString& field, const QString& path)
{
    const QJsonValue v = need(entry, field, path);
    if (!v.isObject())
        throw ReplyReadError(name(path, field), QStringLiteral("is not an object"));
    return v.toObject();
}

QJsonArray ReplyReader::array(const QJsonObject& entry, const QString& field, const QString& path)
{
    const QJsonValue v = need(entry, field, path);
    if (!v.isArray())
        throw ReplyReadError(name(path, field), QStringLiteral("is not a list"));
    return v.toArray();
}

void ReplyReader::checkTextIfPresent(const QJsonObject& entry, const QString& field, const QString& path)
{
    // value() gives Undefined for an absent field, so only a present value of another kind throws.
    const QJsonValue v = entry.value(field);
    if (!v.isUndefined() && !v.isNull() && !v.isString())
        throw ReplyReadError(name(path, field), QStringLiteral("is not a text"));
}
