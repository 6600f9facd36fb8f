#pragma once

#include <QJsonObject>
#include <QString>

// When a search text is searched at all, and which patients of the server's
// list it keeps. The criteria are "ID" and "Name".
class PatientSearchRule {
public:
    static QString idCriterion() { return QStringLiteral("ID"); }
    static QString nameCriterion() { return QStringLiteral("Name"); }

    // A whole number as the integer parser reads it: an optional "+" or "-"
    // and decimal digits, or "0x" and hexadecimal digits; any length, nothing
    // else (no blanks, no other characters).
    static bool isIntegerText(const QString& text);
    // Under "ID" an integer text, under "Name" more than two characters, is
    // searched; under any other criterion nothing is.
    static bool searches(const QString& criterion, const QString& text);

    // The filter over one entry of the server's reply: under "ID" the id text
    // in lower case equals `searchText`; under "Name" the first or the last
    // name, each on its own, contains `searchText` ignoring case; under any
    // other criterion, or with an empty `searchText`, every entry is kept.
    // A missing field counts as "".
    static bool keeps(const QJsonObject& entry, const QString& criterion, const QString& searchText);
};
