/*
 * Decides whether a configuration text may replace the local one, and strips the version lines
 * from such a text. checkLoaded() goes from the whole to the detail: first the characters, then
 * whether a known key is present, then the values of single keys, and it returns the first problem
 * it meets. A key that is absent is no problem; one that is present with an empty or malformed
 * value is. Nothing here keeps state or writes anything, so the caller has to act on the result.
 */
#include "frontend/pages/settings/ClientConfigurationRules.h"

#include "backend/GraphQLClient.h"
#include "helpers/Config.h"
#include "helpers/Properties.h"

#include <QRegularExpression>

namespace {
// Starts with a space because it is appended to a finished sentence.
QString notLoaded() { return QStringLiteral(" Die Konfiguration wurde nicht geladen."); }

ClientConfigurationRules::Problem problem(const QString& key, const QString& reason, const QString& message)
{
    return {key, reason, message};
}
} // namespace

QString ClientConfigurationRules::withoutVersionLines(const QString& content)
{
    // Static, so the pattern is compiled once. "version = 3\nserver_port=80" becomes
    // "server_port=80", while "versions=3" stays because only white space may stand before the
    // "=". The newline is optional so that a last line without one is removed as well.
    static const QRegularExpression versionLine(QStringLiteral("^version\\s*=.*\\n?"),
                                                QRegularExpression::MultilineOption);
    QString out = content;
    out.remove(versionLine);
    return out;
}

bool ClientConfigurationRules::isPlainGdtFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Both separators are refused on every platform, so "sub/a.gdt" and "sub\a.gdt" fail although
    // they end correctly.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return false;
    return name.endsWith(QLatin1String(".gdt"), Qt::CaseInsensitive);
}

std::optional<ClientConfigurationRules::Problem> ClientConfigurationRules::checkLoaded(const QString& content)
{
    for (const QChar ch : content) {
        if (ch.unicode() == 0)
            return problem({}, QStringLiteral("it holds a NUL character"),
                           QStringLiteral("Die Konfiguration enthält ungültige Zeichen.") + notLoaded());
        // Works on UTF-16 units: "ü" (0xFC) passes, "€" (0x20AC) does not, and a character beyond
        // the 16-bit range fails at its first surrogate.
        if (ch.unicode() > 0xFF)
            return problem({}, QStringLiteral("it holds a character outside Latin-1"),
                           QStringLiteral("Die Konfiguration enthält Zeichen, die in der Konfigurationsdatei nicht "
                                          "gespeichert werden können.")
                               + notLoaded());
    }

    // The same grammar the configuration file is read with, so the checks
    // see the values that would be applied.
    const QMap<QString, QString> props = parseProperties(content);
    bool anyKey = false;
    // Only the keys matter here, and one match is enough; this turns away text that parses but has
    // nothing to do with the configuration.
    for (const auto& [key, value] : Config::instance().toOrderedMap()) {
        Q_UNUSED(value);
        if (props.contains(key)) {
            anyKey = true;
            break;
        }
    }
    if (!anyKey)
        return problem({}, QStringLiteral("it holds no key of the configuration file"),
                       QStringLiteral("Die Konfiguration enthält keine Einstellungen von Pelvane.") + notLoaded());

    for (const QString& key : {QStringLiteral("gdt_importfile"), QStringLiteral("gdt_exportfile")}) {
        const auto it = props.constFind(key);
        if (it != props.constEnd() && !isPlainGdtFileName(*it))
            return problem(key, QStringLiteral("'") + *it + QStringLiteral("' is no plain file name ending in .gdt"),
                           QStringLiteral("Die Einstellung ") + key
                               + QStringLiteral(" ist kein gültiger Dateiname: Er muss auf .gdt enden und darf "
                                                "keinen Ordner nennen.")
                               + notLoaded());
    }

    const auto port = props.constFind(QStringLiteral("server_port"));
    if (port != props.constEnd()) {
        bool ok = false;
        const int number = port->toInt(&ok);
        // toInt() reports failure for empty text, letters and numbers too large for an int, so ok
        // must be tested along with the range: "0" and "65536" fail on the range, "80a" on ok.
        if (!ok || number < 1 || number > 65535)
            return problem(QStringLiteral("server_port"),
                           QStringLiteral("'") + *port + QStringLiteral("' is no port from 1 to 65535"),
                           QStringLiteral("Die Einstellung server_port ist kein gültiger Port (1 bis 65535).")
                               + notLoaded());
    }
    const auto ip = props.constFind(QStringLiteral("server_ip"));
    if (ip != props.constEnd() && !GraphQLClient::endpointUrl(*ip, QStringLiteral("1"), QStringLiteral("/")))
        return problem(QStringLiteral("server_ip"), QStringLiteral("'") + *ip + QStringLiteral("' forms no URL"),
                       QStringLiteral("Die Einstellung server_ip ist keine gültige Serveradresse.") + notLoaded());
    return std::nullopt;
}
