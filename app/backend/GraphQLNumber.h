#pragma once

#include <QMetaType>
#include <QHash>
#include <QString>

// An integer of any length (the big integers of the server: record ids,
// session keys), and its form in a GraphQL variable: kept as its decimal digits
// and written into the JSON body as a raw number with all of them. Record ids
// of the server are longer than 64 bits can hold.
class GraphQLNumber {
public:
    GraphQLNumber() = default;
    GraphQLNumber(qint64 value); // NOLINT: implicit, ids and indexes pass as they are
    GraphQLNumber(int value);    // NOLINT
    // Digits with an optional leading "-"; anything else makes an invalid
    // number, which the client refuses to send.
    explicit GraphQLNumber(const QString& digits);

    bool isValid() const { return _valid; }
    // Normalised decimal text (no leading zeros); empty when invalid.
    const QString& text() const { return _text; }

    // True for a decimal integer text: optional "-", then digits.
    static bool isIntegerText(const QString& text);
    // The text without leading zeros ("-0" becomes "0"); empty when not an integer.
    static QString normalise(const QString& text);

    bool operator==(const GraphQLNumber& other) const = default;

private:
    QString _text;
    bool _valid = false;
};

Q_DECLARE_METATYPE(GraphQLNumber)

inline size_t qHash(const GraphQLNumber& number, size_t seed = 0)
{
    return qHash(number.text(), seed);
}
