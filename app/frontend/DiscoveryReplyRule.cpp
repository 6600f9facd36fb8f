/*
 * Judges one discovery datagram by a chain of checks and returns at the first that fails, with the
 * reason as the message. The verdict starts out as a refusal, and only the end of the chain turns
 * it into an acceptance. Nothing but two compiled patterns outlives a call, so the result depends
 * on the three arguments alone.
 */
#include "frontend/DiscoveryReplyRule.h"

#include <QRegularExpression>

namespace {
const QRegularExpression& ipExpression()
{
    // The alternatives cover 250-255, 200-249, 100-199 and 0-99, so "256" and "01" both fail.
    static const QRegularExpression re(QStringLiteral(
        "\\A((25[0-5]|2[0-4]\\d|1\\d{2}|[1-9]?\\d)\\.){3}(25[0-5]|2[0-4]\\d|1\\d{2}|[1-9]?\\d)\\z"));
    return re;
}

const QRegularExpression& portExpression()
{
    static const QRegularExpression re(QStringLiteral("\\A[0-9]+\\z"));
    return re;
}
} // namespace

DiscoveryReplyRule::Verdict DiscoveryReplyRule::check(const QString& text, const QString& sender,
                                                      const QString& prefix)
{
    Verdict v;
    QString body = text;
    if (body.endsWith(QLatin1String("\r\n")))
        body.chop(2);
    else if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);

    const QStringList parts = body.split(QStringLiteral("##"));
    if (parts.size() != 2) {
        v.message = QStringLiteral("Server's response does not have the expected format: ") + text;
        return v;
    }
    v.ip = parts.at(0);
    v.port = parts.at(1);
    // An empty prefix has to be refused by itself, since every string starts with it.
    if (prefix.isEmpty() || !v.ip.startsWith(prefix)) {
        v.message = QStringLiteral("Refused to accept ip ") + v.ip;
        return v;
    }
    bool portOk = portExpression().match(v.port).hasMatch();
    uint port = 0;
    if (portOk) {
        // toUInt clears portOk on overflow. "0080" becomes 80 and is reported as "80"; "70000"
        // fails the range.
        port = v.port.toUInt(&portOk, 10);
        portOk = portOk && port >= 1 && port <= 65535;
    }
    // Past this point an address has one possible spelling, so comparing it with the sender as
    // plain text is enough.
    if (!ipExpression().match(v.ip).hasMatch() || !portOk) {
        v.message = QStringLiteral("Server's response was invalid: IP = ") + v.ip + QStringLiteral(", Port = ") + v.port;
        return v;
    }
    // Anybody on the network can announce any address; only the server that
    // answers from the address it names is believed.
    if (sender != v.ip) {
        v.message = QStringLiteral("Refused to accept ip ") + v.ip + QStringLiteral(" sent from ") + sender;
        return v;
    }
    v.accepted = true;
    v.port = QString::number(port);
    v.level = LogLevel::Info;
    v.message = QStringLiteral("Server's response was valid: IP = ") + v.ip + QStringLiteral(", Port = ") + v.port;
    return v;
}
