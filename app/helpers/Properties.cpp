/*
 * Turns properties text into a map of strings and reads single values as bool or integer. The
 * parser walks the lines once, and a continuation moves the same index on, so a joined line is not
 * parsed again as an entry of its own. Values stay strings until a caller asks for a type, and
 * nullopt leaves the fallback to that caller.
 */
#include "helpers/Properties.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
// Index of the first "=" when the line holds one that is not escaped by a
// directly preceding backslash; -1 otherwise.
qsizetype propertySeparator(const QString& line)
{
    bool hasUnescaped = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('=') && (i == 0 || line[i - 1] != QLatin1Char('\\'))) {
            hasUnescaped = true;
            break;
        }
    }
    return hasUnescaped ? line.indexOf(QLatin1Char('=')) : -1;
}

bool continues(const QString& line)
{
    if (!line.endsWith(QLatin1Char('\\')))
        return false;
    return line.size() < 2 || line[line.size() - 2] != QLatin1Char('/');
}
} // namespace

QMap<QString, QString> parseProperties(const QString& text)
{
    QStringList lines;
    // A CR LF pair leaves an empty part between its two characters, which is dropped here along
    // with empty lines.
    for (const QString& l : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts))
        lines << l;

    QMap<QString, QString> result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('!')))
            continue;
        const qsizetype eq = propertySeparator(line);
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        const QString* current = &line;
        // The line "k=a\" followed by "b" gives "a b": the backslash is cut and a space joins the
        // parts.
        while (continues(*current) && i + 1 < lines.size()) {
            if (value.endsWith(QLatin1Char('\\')))
                value.chop(1);
            value += QLatin1Char(' ');
            current = &lines[++i];
            value += *current;
        }
        // Tested after the loop, so the continuation lines of an entry without a key are skipped
        // with it.
        if (key.isEmpty())
            continue; // a line starting with "=" names no setting
        result.insert(key, value);
    }
    return result;
}

std::optional<bool> propertyBool(const QString& value)
{
    // Other spellings, such as "yes" or "tRUE", give nullopt.
    if (value == QLatin1String("true") || value == QLatin1String("TRUE") || value == QLatin1String("True")
        || value == QLatin1String("1"))
        return true;
    if (value == QLatin1String("false") || value == QLatin1String("FALSE") || value == QLatin1String("False")
        || value == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<qint64> propertyInt(const QString& value)
{
    bool ok = false;
    // Base 10 is fixed: "010" reads as 10, while "0x10" or a number beyond 64 bits fails.
    const qint64 v = value.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}
