/*
 * Filters log calls by level and passes each accepted one, as a record with time and name, to a
 * single callback. All loggers share one root holding the callback and the minimum level, so a
 * change to either takes effect for every logger at once.
 */
#include "backend/util/Logger.h"

#include <QStringList>

namespace {
struct Root {
    Logger::Subscriber subscriber;
    LogLevel level = LogLevel::Fine;
};
Root& root()
{
    // Built on first use, so a logger in another static object can log whatever the order of
    // initialisation.
    static Root r;
    return r;
}
} // namespace

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Fine: return QStringLiteral("FINE");
    case LogLevel::Info: return QStringLiteral("INFO");
    case LogLevel::Warning: return QStringLiteral("WARNING");
    case LogLevel::Severe: return QStringLiteral("SEVERE");
    case LogLevel::Shout: return QStringLiteral("ERROR");
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return QStringLiteral("INFO");
}

Logger::Logger(QString name) : _name(std::move(name)) {}

void Logger::log(LogLevel level, const QString& message) const
{
    Root& r = root();
    // The enum's numbers give the order: with the root at Warning (900), Info (800) is dropped and
    // Severe (1000) passes.
    if (!r.subscriber || static_cast<int>(level) < static_cast<int>(r.level))
        return;
    r.subscriber(LogRecord{level, QDateTime::currentDateTime(), _name, message});
}

void Logger::logLines(LogLevel level, const QString& prefix, const QString& text,
                      const std::function<bool(const QString&)>& drop) const
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        // Trimming also removes the "\r" of Windows line ends; drop sees the trimmed line without
        // the prefix.
        const QString line = raw.trimmed();
        if (line.isEmpty() || (drop && drop(line)))
            continue;
        log(level, prefix + line);
    }
}

void Logger::setRootSubscriber(Subscriber subscriber) { root().subscriber = std::move(subscriber); }

void Logger::setRootLevel(LogLevel level) { root().level = level; }
