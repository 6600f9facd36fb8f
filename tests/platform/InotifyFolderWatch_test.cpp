// The folder watch: renames in, files written in place, deletions, what the
// re-listing finds that the system's notification did not report, and a
// folder that cannot be watched.
#include "platform/FolderWatch.h"
#include "platform/InotifyFolderWatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Kind = FolderWatch::Kind;

// Events reach the list only while a test processes the Qt event loop, so expectations about them
// belong after a wait.
class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("watched"));
        QDir().mkpath(folder);
        // The sibling folder shares the temporary directory with the watched one, so a rename
        // between them stays on one file system and can be a plain move instead of a copy and a
        // delete.
        QDir().mkpath(dir.filePath(QStringLiteral("beside")));
    }
    void start(int relistMs)
    {
        watch = FolderWatch::create(folder, relistMs);
        // Connected before the start, so that nothing signalled from the start onwards is missed.
        QObject::connect(watch.get(), &FolderWatch::changed,
                         [this](Kind kind, const QString& path) { events.append({kind, path}); });
        QString error;
        ASSERT_TRUE(watch->start(&error)) << error.toStdString();
    }
    void write(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Spins the event loop until the condition holds or the time is up. The condition is asked
    // once more at the end, so one met by the last round of events still counts.
    bool waitFor(const std::function<bool()>& done, int ms = 3000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    // Compares with the folder joined to the name, so an event carrying a bare file name does not
    // match.
    bool has(Kind kind, const QString& name) const
    {
        for (const auto& e : events)
            if (e.first == kind && e.second == folder + QLatin1Char('/') + name)
                return true;
        return false;
    }

    // Declared first and so destroyed last: the watch is gone before its folder is removed.
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<FolderWatch> watch;
    QList<QPair<Kind, QString>> events;
};

TEST_F(FolderWatchTest, ReportsRenamesInWritesAndDeletionsWithFullPaths)
{
    write(folder + QStringLiteral("/before.dcm"), "x");
    start(0);
    const QString staged = dir.filePath(QStringLiteral("beside/moved.dcm"));
    // Written outside the watched folder, so that the rename is the only change the watch can see
    // for this file.
    write(staged, "whole");
    ASSERT_TRUE(QFile::rename(staged, folder + QStringLiteral("/moved.dcm")));
    write(folder + QStringLiteral("/inplace.dcm"), "part");
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/before.dcm")));
    // The deletion is the last change made. Once it has been reported, the events of the earlier
    // changes are expected in the list, and the checks below need no wait of their own.
    ASSERT_TRUE(waitFor([&] { return has(Kind::Deleted, QStringLiteral("before.dcm")); }));
    EXPECT_TRUE(has(Kind::MovedIn, QStringLiteral("moved.dcm")));
    EXPECT_FALSE(has(Kind::Created, QStringLiteral("moved.dcm")));
    EXPECT_TRUE(has(Kind::Created, QStringLiteral("inplace.dcm")));
    EXPECT_TRUE(has(Kind::Modified, QStringLiteral("inplace.dcm")));
    // What was there at the start is known: no event for it.
    EXPECT_FALSE(has(Kind::Created, QStringLiteral("before.dcm")));
}

// With a re-listing every 50 ms beside the notifications, a new entry is
// still reported once as created, and a gone one once as deleted.
TEST_F(FolderWatchTest, NotificationAndRelistingReportEachEntryOnce)
{
    // Built directly and with a list of its own; the fixture's watch stays null in this test.
    InotifyFolderWatch relistOnly(folder, 50);
    QList<QPair<Kind, QString>> seen;
    QObject::connect(&relistOnly, &FolderWatch::changed, [&](Kind kind, const QString& path) { seen.append({kind, path}); });
    QString error;
    ASSERT_TRUE(relistOnly.start(&error));
    write(folder + QStringLiteral("/remote.dcm"), "r");
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen.first().second, folder + QStringLiteral("/remote.dcm"));
    // Each entry once, whichever way it was found first.
    QCoreApplication::processEvents();
    int created = 0;
    for (const auto& e : seen)
        if (e.first == Kind::Created)
            ++created;
    EXPECT_EQ(created, 1);
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/remote.dcm")));
    // The list is known to hold an entry by now, so last() has something to return.
    ASSERT_TRUE(waitFor([&] { return seen.last().first == Kind::Deleted; }));
    // 200 ms leave room for about four re-listings at 50 ms, any of which could report the
    // deletion a second time.
    QDeadlineTimer settle(200);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    int deleted = 0;
    for (const auto& e : seen)
        if (e.first == Kind::Deleted)
            ++deleted;
    EXPECT_EQ(deleted, 1);
}

TEST_F(FolderWatchTest, AMissingFolderCannotBeWatched)
{
    // SetUp makes "watched" and "beside" but not this folder.
    InotifyFolderWatch missing(dir.filePath(QStringLiteral("nothing")), 1000);
    QString error;
    EXPECT_FALSE(missing.start(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot watch "))) << error.toStdString();
}

} // namespace
