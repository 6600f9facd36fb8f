/*
 * Builds, converts and orders the keys of box entries. Keys from callers arrive as QVariant and
 * pass through tryFromVariant, which does the checking; fromVariant only turns its error text into
 * an exception. integer and text build a key without any check. The comparisons give the strict
 * order that a std::map of keys relies on.
 */
#include "platform/boxes/BoxKey.h"

#include "platform/boxes/BoxError.h"

#include <limits>

BoxKey BoxKey::integer(quint32 value)
{
    BoxKey k;
    k._isInteger = true;
    k._int = value;
    return k;
}

BoxKey BoxKey::text(const QString& value)
{
    BoxKey k;
    k._isInteger = false;
    k._text = value;
    return k;
}

std::optional<BoxKey> BoxKey::tryFromVariant(const QVariant& key, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<BoxKey> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    switch (key.typeId()) {
    case QMetaType::QString: {
        const QString text = key.toString();
        // The limit counts encoded bytes, not characters: 128 times "é" is 256 bytes and is
        // refused.
        if (text.toUtf8().size() > 255)
            return fail(QStringLiteral("Text keys may hold at most 255 bytes of UTF-8."));
        return BoxKey::text(text);
    }
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char: {
        // Signed types are widened to qint64 first, so that a negative key is seen as negative
        // instead of wrapping to a large unsigned one.
        const qint64 v = key.toLongLong();
        if (v < 0 || v > qint64(std::numeric_limits<quint32>::max()))
            return fail(QStringLiteral("Integer keys must be between 0 and 4294967295, got %1.").arg(v));
        return BoxKey::integer(quint32(v));
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 v = key.toULongLong();
        if (v > std::numeric_limits<quint32>::max())
            return fail(QStringLiteral("Integer keys must be between 0 and 4294967295, got %1.").arg(v));
        return BoxKey::integer(quint32(v));
    }
    default:
        // Also reached by bool and double keys, and by an invalid QVariant, which has no type
        // name.
        return fail(QStringLiteral("Unsupported key type: %1. Keys are integers or texts.")
                        .arg(QString::fromLatin1(key.typeName() ? key.typeName() : "null")));
    }
}

BoxKey BoxKey::fromVariant(const QVariant& key)
{
    QString error;
    auto k = tryFromVariant(key, &error);
    if (!k)
        throw BoxError(error);
    return *k;
}

QVariant BoxKey::toVariant() const
{
    // qint64 holds the whole quint32 range, and fromVariant accepts the result again as the same
    // key.
    return _isInteger ? QVariant(qint64(_int)) : QVariant(_text);
}

QString BoxKey::toDisplayString() const
{
    return _isInteger ? QString::number(_int) : QLatin1Char('"') + _text + QLatin1Char('"');
}

bool BoxKey::operator==(const BoxKey& other) const
{
    // Integer 7 and text "7" are different keys.
    if (_isInteger != other._isInteger)
        return false;
    return _isInteger ? _int == other._int : _text == other._text;
}

bool BoxKey::operator<(const BoxKey& other) const
{
    // When the kinds differ, this key is smaller exactly if it is the integer one.
    if (_isInteger != other._isInteger)
        return _isInteger;
    return _isInteger ? _int < other._int : _text < other._text;
}
