// The look at the folder of a pending examination: counts every entry, says
// when the folder is not there yet, and ends at the expected count or more.
#include "frontend/pages/examination/content/PendingPoll.h"

#include "backend/util/Logger.h"
#include "helpers/Volumes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PendingPollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv(Volumes::environmentVariable, volumes.path().toUtf8());
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) { log << r.message; });
    }
    void TearDown() override
    {
        Logger::setRootSubscriber({});
        qunsetenv(Volumes::environmentVariable);
    }
    void touch(const QString& name) { QFile(folder() + "/" + name).open(QIODevice::WriteOnly); }
    QString folder() const { return volumes.path() + "/Pelvane3/ARCHIV/1010/5020"; }

    QTemporaryDir volumes;
    QStringList log;
    ExaminationFolder pending{GraphQLNumber(5020), "2025-11-10T09:00:00", "DICOM OPG",
                              "\\\\127.0.0.1\\Pelvane3\\ARCHIV\\1010\\5020", 3, true};
};

TEST_F(PendingPollTest, FollowsTheMountedFolderToItsCount)
{
    PendingPoll poll(pending);
    EXPECT_EQ(poll.folderPath(), folder());
    QSignalSpy progress(&poll, &PendingPoll::progress);
    QSignalSpy finished(&poll, &PendingPoll::finished);
    poll.tick();
    EXPECT_EQ(log.filter("does not exist yet").size(), 1);
    EXPECT_EQ(progress.count(), 0);

    ASSERT_TRUE(QDir().mkpath(folder()));
    touch("70001.xjv");
    touch(".hidden");
    poll.tick();
    EXPECT_EQ(poll.found(), 2);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(finished.count(), 0);

    // A sub-folder and one more file than expected: it ends all the same.
    QDir().mkpath(folder() + "/sub");
    touch("70002.xjv");
    poll.tick();
    EXPECT_EQ(poll.found(), 4);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(poll.isFinished());
    EXPECT_FALSE(poll.timer()->isActive());
    EXPECT_EQ(log.filter("Finished importing newly created examination").size(), 1);
    poll.tick();
    EXPECT_EQ(finished.count(), 1);
}

} // namespace
