// The `mount` stand-in of the run command, run through the client's own
// process runner with the stand-in first on PATH: the share folders of the
// practice-server stand-in's data folder are listed as mounted network shares
// (so share links map to them), and nothing is ever mounted.
#include "helpers/MacPathMapper.h"
#include "platform/ProcessRunner.h"
#include "support/TempWorkDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <gtest/gtest.h>

namespace {

template <typename T>
T waitFor(QFuture<T> future, int ms = 15000)
{
    // Runs the event loop until the future is done or the time is up. Just blocking on the future
    // would stall work that needs this thread's events to finish.
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isFinished());
    return future.result();
}

// Sets an environment variable for the length of a scope and then puts the old state back.
class EnvGuard {
public:
    // The old state is read in the initialisers, before the body overwrites the variable.
    explicit EnvGuard(const char* name, const QByteArray& value) : _name(name), _old(qgetenv(name)), _had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        // An absent variable is removed again rather than set to an empty value; qgetenv alone
        // cannot tell the two apart.
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* _name;
    QByteArray _old;
    bool _had;
};

class MountStandin : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = work.filePath(QStringLiteral("server"));
        // One plain share, one with a folder inside it and one with a space in its name.
        for (const char* share : {"Pelvane3", "Netzwerk/Scanner", "mit Leerzeichen"})
            QDir().mkpath(root + QLatin1Char('/') + QString::fromLatin1(share));
        work.write(QStringLiteral("server/keine-freigabe.txt"), "x");
        ProcessRunner::setInstance(nullptr); // the real runner
    }

    TempWorkDir work;
    QString root;
    EnvGuard path{"PATH", QByteArray(PELVANE_SOURCE_DIR "/standins/mount:") + qgetenv("PATH")};
};

} // namespace

TEST_F(MountStandin, ListsEveryShareFolderAndMountsNothing)
{
    EnvGuard volumes("PELVANE_VOLUMES_ROOT", root.toUtf8());
    const ProcessResult table = waitFor(ProcessRunner::instance().run(QStringLiteral("mount"), {}));
    ASSERT_TRUE(table.succeeded()) << table.standardErrorText().toStdString();
    QStringList lines = table.standardOutputText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted so that the expectation does not depend on the order in which folders are listed.
    lines.sort();
    // Only first-level folders count, so Netzwerk is listed but not its Scanner. The folder with a
    // space in its name and the plain text file have no line.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("//127.0.0.1/Netzwerk on %1/Netzwerk type cifs (rw)").arg(root),
                                  QStringLiteral("//127.0.0.1/Pelvane3 on %1/Pelvane3 type cifs (rw)").arg(root)}));

    for (const QStringList& args : {QStringList{QStringLiteral("-t"), QStringLiteral("cifs"), QStringLiteral("//x/y"),
                                                root + QStringLiteral("/y")},
                                    QStringList{QStringLiteral("-a")}}) {
        const ProcessResult refused = waitFor(ProcessRunner::instance().run(QStringLiteral("mount"), args));
        EXPECT_TRUE(refused.ranToEnd());
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.standardOutput.isEmpty());
    }
    // The folder named as the mount point in the first call must not have been created.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/y")));
}

TEST_F(MountStandin, ShareLinksMapToTheStandinsFolders)
{
    EnvGuard volumes("PELVANE_VOLUMES_ROOT", root.toUtf8());
    // The table maps the share Netzwerk to its folder, and the rest of the link, Scanner, is
    // appended to it.
    EXPECT_EQ(waitFor(MacPathMapper::uncToMac(QStringLiteral("//127.0.0.1/Netzwerk/Scanner"))),
              std::optional<QString>(root + QStringLiteral("/Netzwerk/Scanner")));
    // No line of the table names this share, so there is no path to give.
    EXPECT_EQ(waitFor(MacPathMapper::uncToMac(QStringLiteral("//127.0.0.1/Fehlt/Scanner"))), std::nullopt);
    // The way back takes a local path and yields the link with backslashes.
    EXPECT_EQ(waitFor(MacPathMapper::macToUnc(root + QStringLiteral("/Netzwerk/Scanner"))),
              std::optional<QString>(QStringLiteral("\\\\127.0.0.1\\Netzwerk\\Scanner")));
}

TEST_F(MountStandin, WithoutARootTheTableIsEmpty)
{
    // This folder is never created. A missing root counts as no shares, not as an error, so the
    // command still succeeds.
    EnvGuard volumes("PELVANE_VOLUMES_ROOT", work.filePath(QStringLiteral("fehlt")).toUtf8());
    const ProcessResult table = waitFor(ProcessRunner::instance().run(QStringLiteral("mount"), {}));
    EXPECT_TRUE(table.succeeded());
    EXPECT_TRUE(table.standardOutput.isEmpty());
}
