#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// Levels of the client's log. SHOUT is written as "ERROR".
enum class LogLevel { Fine = 500, Info = 800, Warning = 900, Severe = 1000, Shout = 1200 };

QString logLevelName(LogLevel level);

struct LogRecord {
    LogLevel level;
    QDateTime time;
    QString loggerName;
    QString message;
};

// A named logger. Every record goes to the root, which hands it to its one
// subscriber (the log file's formatter once logging has started); records
// made before that are dropped.
class Logger {
public:
    explicit Logger(QString name);

    void fine(const QString& message) const { log(LogLevel::Fine, message); }
    void info(const QString& message) const { log(LogLevel::Info, message); }
    void warning(const QString& message) const { log(LogLevel::Warning, message); }
    void severe(const QString& message) const { log(LogLevel::Severe, message); }
    void shout(const QString& message) const { log(LogLevel::Shout, message); }
    void log(LogLevel level, const QString& message) const;

    // Logs every non-empty trimmed line of a child process's output with a
    // prefix ("XJV | " and the like). Lines for which `drop` is true are skipped.
    void logLines(LogLevel level, const QString& prefix, const QString& text,
                  const std::function<bool(const QString&)>& drop = {}) const;

    const QString& name() const { return _name; }

    using Subscriber = std::function<void(const LogRecord&)>;
    // Root logger: records at or above the root level reach the subscriber.
    static void setRootSubscriber(Subscriber subscriber);
    static void setRootLevel(LogLevel level);

private:
    QString _name;
};
