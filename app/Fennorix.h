#pragma once

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The client's parser of start arguments. "--name=value" and "--name value"
// are named arguments; everything else is positional.
class Fennorix {
public:
    static Fennorix& instance(); // the single parser of the run ("fennorix")

    QStringList rawArguments;
    QStringList positionalArguments;
    QMap<QString, QString> namedArguments;

    // Appends the arguments to rawArguments and classifies all of them anew.
    void parse(const QStringList& arguments);

    QStringList getNameWithValue(const QString& argument) const;
    // Group 1 of "^--\s*(.*)"; a null QString when the argument does not match.
    QString getName(const QString& argument) const;
    bool hasNameAndValue(const QString& argument) const;

private:
    QRegularExpression _nameWithValueArgument{QStringLiteral("^--\\s*(.*)=\\s*(.*)$")};
    QRegularExpression _argumentWithName{QStringLiteral("^--\\s*(.*)")};
};
