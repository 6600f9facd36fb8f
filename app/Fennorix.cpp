#include "Fennorix.h"

namespace {
// What "." and "\s" mean in a single-line pattern: a character, or a blank,
// that is not a line break. An argument that holds a line break is thus
// never taken for a named argument with its value.
QString lineChar() { return QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]"); }
QString blank() { return QStringLiteral("[^\\S\\n\\r\\x{2028}\\x{2029}]"); }
} // namespace

QRegularExpression Fennorix::nameWithValuePattern()
{
    return QRegularExpression(QStringLiteral("\\A--") + blank() + QStringLiteral("*(") + lineChar()
                              + QStringLiteral("*)=") + blank() + QStringLiteral("*(") + lineChar()
                              + QStringLiteral("*)\\z"));
}

QRegularExpression Fennorix::argumentWithNamePattern()
{
    return QRegularExpression(QStringLiteral("\\A--") + blank() + QStringLiteral("*(") + lineChar()
                              + QStringLiteral("*)"));
}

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
