/*
 * Queues formatted log records in memory and appends them to a file from a timer, one per tick.
 * initLogging() sets the path, starts the timer and subscribes a callback to the root logger that
 * formats and queues each record. The queue is emptied in one go by exitLogging() or when the
 * application is about to quit. Queue, counter and path are shared without a lock, so logging and
 * the timer must run on the same thread.
 */
#include "backend/util/LogAppender.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <stdexcept>

LogAppender& LogAppender::instance()
{
    static LogAppender* appender = new LogAppender(); // lives until the process ends
    return *appender;
}

void LogAppender::startLogService(int tickMs)
{
    if (_started)
        return;
    _started = true;
    _timer.setInterval(tickMs);
    // reset() stops the timer but leaves its connection in place. The unique connection keeps a
    // second start from writing two lines per tick.
    connect(&_timer, &QTimer::timeout, this, &LogAppender::_logAction, Qt::UniqueConnection);
    // With a tick of 0 or less the timer stays off, and lines wait for drain() or a direct call of
    // _logAction().
    if (tickMs > 0)
        _timer.start();
    // The application object must exist before the service starts, otherwise the drain at quit is
    // not connected.
    if (QCoreApplication::instance()) {
        // Whatever is still queued when the event loop ends is written, not lost.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &LogAppender::drain,
                Qt::UniqueConnection);
    }
}

void LogAppender::enqueue(const QString& line)
{
    // At the limit the oldest line makes room for the new one. The loss is counted so that drain()
    // can report it.
    if (_pendingLines.size() >= maxPendingLines) {
        _pendingLines.removeFirst();
        ++_dropped;
    }
    _pendingLines.append(line);
}

// At 33 ms per tick this writes about 30 lines a second; a faster burst waits in the queue.
void LogAppender::_logAction()
{
    if (_pendingLines.isEmpty())
        return;
    // A line that cannot be written is dropped, so the queue cannot grow
    // behind a file that refuses writes.
    if (!_appendToFile(_pendingLines.first()))
        std::fprintf(stderr, "Could not append to the log file %s\n", qPrintable(_filePath));
    _pendingLines.removeFirst();
}

void LogAppender::drain()
{
    // Written ahead of the queue because the dropped lines were older than those still waiting.
    if (_dropped > 0) {
        _appendToFile(QStringLiteral("\n[WARNING] [") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))
                      + QStringLiteral("] [Application]: ") + QString::number(_dropped)
                      + QStringLiteral(" log lines were dropped because the queue was full"));
        _dropped = 0;
    }
    if (_pendingLines.isEmpty())
        return;
    // Each formatted record begins with its own line break, so joining without a separator still
    // keeps them on separate lines.
    _appendToFile(_pendingLines.join(QString()));
    _pendingLines.clear();
}

bool LogAppender::_appendToFile(const QString& text)
{
    // The path is empty before setLogFile() and after reset(); both count as a failed write.
    if (_filePath.isEmpty())
        return false;
    // Opened and closed on each call, so no handle is held between ticks.
    QFile f(_filePath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The success check below compares bytes, because an umlaut takes two bytes in UTF-8 but is
    // one QChar.
    const QByteArray bytes = text.toUtf8();
    return f.write(bytes) == bytes.size();
}

void LogAppender::reset()
{
    // Lines still queued are discarded, not written; call drain() first to keep them.
    _timer.stop();
    _pendingLines.clear();
    _started = false;
    _filePath.clear();
    _dropped = 0;
}

QString formatLogRecord(const LogRecord& record)
{
    static const QLocale en(QStringLiteral("en_US"));
    return QStringLiteral("\n[") + logLevelName(record.level) + QStringLiteral("] [")
           + en.toString(record.time.time(), QStringLiteral("HH:mm:ss")) + QStringLiteral("] [") + record.loggerName
           + QStringLiteral("]: ") + record.message;
}

QString logFileName(const QDate& date)
{
    static const QLocale en(QStringLiteral("en_US"));
    return QStringLiteral("assets/log/Pelvanelog#") + en.toString(date, QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(".log");
}

QString logGreetingBanner()
{
    return QStringLiteral("  \n"
                          "    ____       __                          \n"
                          "   / __ \\___  / /   ______ _____  ___      \n"
                          "  / /_/ / _ \\/ / | / / __ `/ __ \\/ _ \\     \n"
                          " / ____/  __/ /| |/ / /_/ / / / /  __/     \n"
                          "/_/    \\___/_/ |___/\\__,_/_/ /_/\\___/      \n"
                          "                                           \n");
}

QString logExitBanner()
{
    return QStringLiteral("  \n"
                          "    ______     _ __ \n"
                          "   / ____/  __(_) /_\n"
                          "  / __/ | |/_/ / __/\n"
                          " / /____>  </ / /_  \n"
                          "/_____/_/|_/_/\\__/  \n"
                          "                 \n");
}

void initLogging()
{
    // Directory and date are fixed here once: a later change of the working directory or a run
    // past midnight keeps using the same file.
    const QString path = QDir::current().absoluteFilePath(logFileName(QDate::currentDate()));
    if (!QFileInfo::exists(path)) {
        std::printf("creating log at %s\n", qPrintable(path));
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Opening in append mode is what creates the file. The exception is thrown outside the try
        // block below, so it reaches the caller.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            throw std::runtime_error("Could not create the log file " + path.toStdString() + ": "
                                     + f.errorString().toStdString());
    }
    std::printf("log exists at %s\n", qPrintable(path));
    std::fflush(stdout);
    try {
        LogAppender& appender = LogAppender::instance();
        // The path has to be set before the greeting, since _appendToFile() refuses an empty one.
        appender.setLogFile(path);
        appender._appendToFile(logGreetingBanner());
        appender.startLogService();
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([](const LogRecord& r) { LogAppender::instance().enqueue(formatLogRecord(r)); });
    } catch (const std::exception& e) {
        std::printf("Failed to do logging stuff.\n%s\n", e.what());
    }
}

void logGreeting() { LogAppender::instance()._appendToFile(logGreetingBanner()); }

void exitLogging()
{
    LogAppender& appender = LogAppender::instance();
    // The subscriber stays active, so a record logged after this call would be queued behind the
    // exit banner.
    appender.drain();
    appender._appendToFile(logExitBanner());
}
