#pragma once

#include "backend/util/Logger.h"

#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Appends the queued log lines to the day's log file, one line per tick
// (33 ms), so that logging never blocks the caller.
class LogAppender : public QObject {
    Q_OBJECT
public:
    static LogAppender& instance();

    // The shared log file that the loop and the banners append to.
    void setLogFile(const QString& filePath) { _filePath = filePath; }
    // Starts the append loop once; later calls do nothing.
    void startLogService(int tickMs = 33);
    bool started() const { return _started; }

    // The formatter's output: queued, written by the loop.
    void enqueue(const QString& line);
    const QStringList& pendingLines() const { return _pendingLines; }

    // One step of the loop: appends the oldest queued line.
    void _logAction();
    // Appends every queued line now (at exit, before the exit banner).
    void drain();
    // Appends text to the file; false when the write failed.
    bool _appendToFile(const QString& text);

    QString filePath() const { return _filePath; }

    // Back to the not-started state (tests).
    void reset();

    static constexpr int maxPendingLines = 100000;

private:
    LogAppender() = default;
    QStringList _pendingLines;
    bool _started = false;
    QString _filePath;
    QTimer _timer;
    qint64 _dropped = 0;
};

// "\n[LEVEL] [HH:mm:ss] [name]: message"
QString formatLogRecord(const LogRecord& record);

QString logFileName(const QDate& date);
QString logGreetingBanner();
QString logExitBanner();

// Start of logging: creates the day's file, writes the greeting, starts the
// appender and subscribes the formatter. Throws std::runtime_error when the
// file cannot be created.
void initLogging();
void logGreeting();
// Writes the lines still queued, then the exit banner.
void exitLogging();
