// The box lock against other processes, and failed writes.

#include "BoxTestFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Runs flock(1) in a second process: true when it could take the lock.
bool otherProcessCanLock(const QString& lockFile)
{
    // flock runs `true` once it holds the lock, so exit code 0 means it got the lock. A lock held
    // elsewhere gives 75, a code chosen here so that it stands apart from flock's own errors.
    QProcess p;
    p.start(QStringLiteral("flock"), {QStringLiteral("--nonblock"), QStringLiteral("--conflict-exit-code"),
                                      QStringLiteral("75"), lockFile, QStringLiteral("true")});
    if (!p.waitForFinished(10000))
        return false;
    // Any other code means flock itself failed, and that must not pass for a held lock.
    EXPECT_TRUE(p.exitCode() == 0 || p.exitCode() == 75) << p.readAllStandardError().toStdString();
    return p.exitCode() == 0;
}
} // namespace

class BoxLock : public BoxTestFixture {};

TEST_F(BoxLock, IsHeldWhileTheBoxIsOpen)
{
    Box* box = open();
    // Kept as a string of its own, because it is used again after the store has closed its boxes.
    const QString lock = box->lockFilePath();
    EXPECT_EQ(lock, boxPath(QStringLiteral("application.lock")));
    EXPECT_FALSE(otherProcessCanLock(lock));
    BoxStore::instance().closeAll();
    EXPECT_TRUE(otherProcessCanLock(lock));
}

TEST_F(BoxLock, BoxLockedByAnotherClientIsNotOpenedNorTouched)
{
    // A first client: a box with data, an unfinished compaction file beside it.
    writeFile(QStringLiteral("application.hive"),
              frameBytes(textKey("window_max") + "\x03\x01") + QByteArray("\x16\x00", 2));
    writeFile(QStringLiteral("application.hivec"), QByteArray("in progress"));
    // The lock file is opened directly below, so its folder has to exist first.
    QDir().mkpath(boxPath(QString()));
    // flock locks belong to the open file description, so a second open of
    // the lock file stands for another process.
    const int other = ::open(boxPath(QStringLiteral("application.lock")).toLocal8Bit().constData(),
                             O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    // The file holds 24 bytes: one whole frame of 22 (4 length, 12 key, 2 value, 4 CRC) and two
    // bytes of a torn length field. Recovery would cut that tail, so equal bytes afterwards show
    // that the lock is checked before any repair.
    const QByteArray hiveBefore = fileBytes(QStringLiteral("application.hive"));
    // Installed before the attempt, so that a recovery message printed while opening would be
    // caught.
    ConsoleCapture console;
    try {
        open(QStringLiteral("Application"));
        ADD_FAILURE() << "opened a locked box";
    } catch (const BoxError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Box file %1 is locked by another process")
                                   .arg(boxPath(QStringLiteral("application.hive"))));
        EXPECT_EQ(e.kind(), BoxError::Kind::Locked);
    }
    EXPECT_EQ(BoxStore::instance().box(QStringLiteral("application")), nullptr);
    EXPECT_EQ(fileBytes(QStringLiteral("application.hive")), hiveBefore) << "no recovery cut in a foreign box";
    EXPECT_EQ(fileBytes(QStringLiteral("application.hivec")), QByteArray("in progress"));
    EXPECT_TRUE(console.lines().isEmpty());

    ::close(other);
    // Closing the only descriptor of that open file description released the lock. The same box
    // now opens, and the whole frame before the torn tail is read.
    Box* box = open();
    EXPECT_EQ(box->get(QStringLiteral("window_max")), QVariant(true));
}

TEST_F(BoxLock, FailedWriteLeavesFileAndValueAsTheyWere)
{
    Box* box = open();
    box->put(QStringLiteral("image_sorting"), QStringLiteral("Aufsteigend sortieren"));
    const QByteArray before = fileBytes(QStringLiteral("application.hive"));
    // Created after the first put, so it counts only what the failing writes emit.
    QSignalSpy changes(box, &Box::keyChanged);

    // Let the file grow by a few bytes only, so the frame is written in part.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write call returns an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again.
    limited.rlim_cur = rlim_t(before.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool threw = false;
    try {
        box->put(QStringLiteral("image_sorting"), QString(200, QLatin1Char('x')));
    } catch (const BoxError& e) {
        threw = true;
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Box file ") + box->filePath())) << e.what();
    }
    // The second attempt uses a key that was never stored, so a failed write must not leave it
    // behind in memory either.
    bool secondThrew = false;
    try {
        box->put(QStringLiteral("new_key"), QString(200, QLatin1Char('y')));
    } catch (const BoxError&) {
        secondThrew = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // The size limit covers the whole process, so it is lifted before the results are checked.
    EXPECT_TRUE(threw);
    EXPECT_TRUE(secondThrew);
    // Up to ten bytes of the frame could reach the file, so equality means that they were cut off
    // again.
    EXPECT_EQ(fileBytes(QStringLiteral("application.hive")), before);
    EXPECT_EQ(box->get(QStringLiteral("image_sorting")), QVariant(QStringLiteral("Aufsteigend sortieren")));
    EXPECT_FALSE(box->containsKey(QStringLiteral("new_key")));
    EXPECT_EQ(changes.count(), 0);

    // The next write appends at the old end.
    box->put(QStringLiteral("image_sorting"), QStringLiteral("Absteigend sortieren"));
    // Reading from disk would reveal leftovers of a partial frame in front of the new one.
    box = reopen();
    EXPECT_EQ(box->get(QStringLiteral("image_sorting")), QVariant(QStringLiteral("Absteigend sortieren")));
    EXPECT_FALSE(box->containsKey(QStringLiteral("new_key")));
}
