#pragma once

#include "backend/util/Logger.h"

#include <QString>

// Whether one reply to the server discovery is taken. A reply is the
// server's IPv4 address, "##" and the port of its GraphQL endpoint; it counts
// only when the address begins with the accepted prefix, is four numbers of
// 0 to 255 without leading zeros, the port is decimal digits only and lies
// in 1..65535, and the reply was sent from the very address it announces.
// One final line break is dropped before the checks.
class DiscoveryReplyRule {
public:
    struct Verdict {
        bool accepted = false;
        QString ip;   // the announced address (as sent)
        QString port; // the port in decimal without leading zeros when accepted, else as sent
        LogLevel level = LogLevel::Warning;
        QString message; // the log line for this reply
    };

    // `text` is the datagram read one character per byte; `sender` the
    // address the datagram came from, in dotted form.
    static Verdict check(const QString& text, const QString& sender, const QString& prefix);
};
