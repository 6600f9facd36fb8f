#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The key of a box entry: an unsigned 32-bit integer or a text of at most
// 255 bytes of UTF-8. Integer keys sort before text keys.
class BoxKey {
public:
    static BoxKey integer(quint32 value);
    static BoxKey text(const QString& value);

    // Converts a QVariant holding an integer or a QString; throws BoxError
    // for any other type, a negative or too large integer, or a text longer
    // than 255 bytes of UTF-8.
    static BoxKey fromVariant(const QVariant& key);
    // As fromVariant, but without throwing.
    static std::optional<BoxKey> tryFromVariant(const QVariant& key, QString* error = nullptr);

    bool isInteger() const { return _isInteger; }
    quint32 intValue() const { return _int; }
    const QString& textValue() const { return _text; }

    // Integer keys come back as qint64, text keys as QString.
    QVariant toVariant() const;
    QString toDisplayString() const;

    bool operator==(const BoxKey& other) const;
    bool operator<(const BoxKey& other) const;

private:
    bool _isInteger = true;
    quint32 _int = 0;
    QString _text;
};
