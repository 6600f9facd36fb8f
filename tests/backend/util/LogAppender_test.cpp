/*
 * Checks the path of a log record from a Logger through the queue of LogAppender into the log file
 * of the day. initLogging() writes the greeting and starts the queueing, each _logAction() call
 * writes one queued line, and exitLogging() writes what is left and then the exit banner. The
 * appender and the root subscriber are shared by the whole process, so the fixture class clears
 * them between tests.
 */
#include "backend/util/LogAppender.h"
#include "support/TempWorkDir.h"

#include <QDate>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override { LogAppender::instance().reset(); }
    void TearDown() override
    {
        // Detached first, so that no record can reach the queue once it has been reset.
        Logger::setRootSubscriber({});
        LogAppender::instance().reset();
    }
    QByteArray logFile() const { return work.read(logFileName(QDate::currentDate())); }
    TempWorkDir work;
};
} // namespace

TEST(LogFormat, LineLayoutAndLevelNames)
{
    const LogRecord r{LogLevel::Shout, QDateTime(QDate(2026, 1, 2), QTime(7, 8, 9)), QStringLiteral("Query"),
                      QStringLiteral("boom")};
    // The line feed comes before a record, not after it, so the last line in the file has no line
    // end. Shout is printed as ERROR, unlike the two levels below, which keep their names.
    EXPECT_EQ(formatLogRecord(r), QStringLiteral("\n[ERROR] [07:08:09] [Query]: boom"));
    EXPECT_EQ(logLevelName(LogLevel::Fine), QStringLiteral("FINE"));
    EXPECT_EQ(logLevelName(LogLevel::Severe), QStringLiteral("SEVERE"));
    EXPECT_EQ(logFileName(QDate(2026, 3, 4)), QStringLiteral("assets/log/Pelvanelog#2026-03-04.log"));
}

TEST(LogFormat, BannersAreDrawnToTheirWidth)
{
    const QStringList greeting = logGreetingBanner().split(QLatin1Char('\n'));
    ASSERT_EQ(greeting.size(), 8); // the blank line, six art lines, "" after the last line feed
    EXPECT_EQ(greeting[0], QStringLiteral("  "));
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(greeting[i].size(), 43) << i;
    const QStringList exit = logExitBanner().split(QLatin1Char('\n'));
    ASSERT_EQ(exit.size(), 8);
    EXPECT_EQ(exit[0], QStringLiteral("  "));
    // The spaces at the end of the art count towards the width, so an editor that strips them from
    // the banner would break this.
    EXPECT_EQ(exit[6], QString(17, QLatin1Char(' ')));
    EXPECT_TRUE(logExitBanner().endsWith(QLatin1Char('\n')));
}

TEST_F(LoggingTest, RecordsBeforeStartAreDroppedThenQueuedOnePerTickInOrder)
{
    Logger log(QStringLiteral("Config"));
    log.info(QStringLiteral("before"));
    initLogging();
    LogAppender& appender = LogAppender::instance();
    for (int i = 0; i < 100; ++i)
        log.info(QStringLiteral("line %1").arg(i));
    // Exactly 100: the greeting goes straight to the file without passing through the queue, and
    // "before" was never taken in.
    EXPECT_EQ(appender.pendingLines().size(), 100);
    appender._logAction();
    EXPECT_EQ(appender.pendingLines().size(), 99);
    const QByteArray afterOne = logFile();
    EXPECT_TRUE(afterOne.contains("]: line 0"));
    EXPECT_FALSE(afterOne.contains("]: line 1"));
    for (int i = 0; i < 99; ++i)
        appender._logAction();
    const QString text = QString::fromUtf8(logFile());
    EXPECT_FALSE(text.contains(QStringLiteral("before")));
    EXPECT_TRUE(text.startsWith(logGreetingBanner()));
    qsizetype last = -1;
    for (int i = 0; i < 100; ++i) {
        const qsizetype at = text.indexOf(QStringLiteral("]: line %1").arg(i) + (i < 10 ? QStringLiteral("\n") : QString()));
        // indexOf gives -1 for a missing line, which is never greater than last, so this catches
        // lost lines as well as swapped ones.
        ASSERT_GT(at, last) << i;
        last = at;
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\n\\[INFO\\] \\[\\d\\d:\\d\\d:\\d\\d\\] \\[Config\\]: line 99$"))
                    .match(text)
                    .hasMatch());
}

TEST_F(LoggingTest, ExitWritesQueuedLinesBeforeTheBanner)
{
    initLogging();
    Logger log(QStringLiteral("Session"));
    log.shout(QStringLiteral("last words"));
    log.warning(QStringLiteral("really last"));
    // No tick has run, so both records are still queued and exitLogging has to write them itself.
    exitLogging();
    const QString text = QString::fromUtf8(logFile());
    const qsizetype words = text.indexOf(QStringLiteral("[ERROR]"));
    const qsizetype last = text.indexOf(QStringLiteral("really last"));
    const qsizetype banner = text.lastIndexOf(logExitBanner());
    // Without this check a missing first record, at -1, would pass the comparison below.
    ASSERT_GE(words, 0);
    EXPECT_LT(words, last);
    EXPECT_LT(last, banner);
    EXPECT_TRUE(text.endsWith(logExitBanner()));
    EXPECT_TRUE(LogAppender::instance().pendingLines().isEmpty());
}

TEST_F(LoggingTest, SecondStartOfTheDayAppends)
{
    work.write(logFileName(QDate::currentDate()), "earlier run\n");
    initLogging();
    const QByteArray text = logFile();
    EXPECT_TRUE(text.startsWith("earlier run\n"));
    // "earlier run" and its line feed are 12 characters, so the greeting must follow directly.
    EXPECT_TRUE(text.mid(12).startsWith(logGreetingBanner().toUtf8()));
}

TEST_F(LoggingTest, ChildOutputIsSplitTrimmedAndFiltered)
{
    initLogging();
    Logger log(QStringLiteral("ImageFormatter"));
    // The text splits into six pieces. The empty and blank ones go, the predicate drops the one
    // for which it returns true, and "first" and "second" remain, trimmed and prefixed.
    log.logLines(LogLevel::Info, QStringLiteral("TVX | "),
                 QStringLiteral("  first  \n\n   \nslow. This will impact performance.\nsecond\n"),
                 [](const QString& l) { return l.endsWith(QLatin1String("This will impact performance.")); });
    const QStringList lines = LogAppender::instance().pendingLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[ImageFormatter]: TVX | first")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[ImageFormatter]: TVX | second")));
}

TEST_F(LoggingTest, UnwritableFileDoesNotGrowTheQueue)
{
    initLogging();
    LogAppender& appender = LogAppender::instance();
    QFile::remove(work.filePath(logFileName(QDate::currentDate())));
    // rmdir removes only an empty folder, so the log file has to be deleted first.
    QDir(work.path()).rmdir(QStringLiteral("assets/log"));
    work.write(QStringLiteral("assets/log"), "x"); // a file where the folder belongs
    Logger(QStringLiteral("X")).info(QStringLiteral("lost"));
    appender._logAction();
    // A line that cannot be written is dropped, not kept for another try; otherwise the queue
    // would grow for as long as the file stays unwritable.
    EXPECT_TRUE(appender.pendingLines().isEmpty());
}
