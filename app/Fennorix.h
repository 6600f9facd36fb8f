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
    // Group 1 of "--\s*(.*)" at the start; a null QString when the argument
    // does not match.
    QString getName(const QString& argument) const;
    bool hasNameAndValue(const QString& argument) const;

    // The two patterns, case-sensitive and single-line: "." and "\s" stop at
    // a line break, "^" is the start of the argument and "$" its very end. (A
    // plain "$" would also match before a final line feed and take "--a=b\n"
    // for "--a=b"; the patterns use "\A" and "\z" instead.)
    static QRegularExpression nameWithValuePattern(); // ^--\s*(.*)=\s*(.*)$
    static QRegularExpression argumentWithNamePattern(); // ^--\s*(.*)

private:
    QRegularExpression _nameWithValueArgument = nameWithValuePattern();
    QRegularExpression _argumentWithName = argumentWithNamePattern();
};
