#include "Fennorix.h"

Fennorix& Fennorix::instance()
{
    static Fennorix f;
    return f;
}

void Fennorix::parse(const QStringList& arguments)
{
    rawArguments += arguments;
    positionalArguments.clear();
    namedArguments.clear();
    for (qsizetype i = 0; i < rawArguments.size(); ++i) {
        const QString& arg = rawArguments[i];
        const QStringList nameValue = getNameWithValue(arg);
        if (!nameValue.isEmpty()) {
            namedArguments.insert(nameValue[0], nameValue[1]);
        } else if (!arg.startsWith(QLatin1String("--"))) {
            positionalArguments.append(arg);
        } else if (i + 1 < rawArguments.size()) {
            namedArguments.insert(getName(arg), rawArguments[i + 1]);
            ++i;
        } else {
            // A last "--name" without a value is kept with an empty one.
            namedArguments.insert(getName(arg), QString());
        }
    }
}

QStringList Fennorix::getNameWithValue(const QString& argument) const
{
    const auto m = _nameWithValueArgument.match(argument);
    if (!m.hasMatch())
        return {};
    return {m.captured(1), m.captured(2)};
}

QString Fennorix::getName(const QString& argument) const
{
    const auto m = _argumentWithName.match(argument);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool Fennorix::hasNameAndValue(const QString& argument) const
{
    return _nameWithValueArgument.match(argument).hasMatch();
}
