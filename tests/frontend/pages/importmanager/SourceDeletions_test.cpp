// "Quell- Datei löschen": a source goes only after its record was stored.
#include "frontend/pages/importmanager/SourceDeletions.h"

#include "backend/util/Logger.h"
#include "helpers/ImportItemList.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs each test against real files in a temporary folder and collects every log message, so a
// test can check both what left the disk and what was announced.
class SourceDeletionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) { log << r.message; });
    }
    // The subscriber captures this fixture, so it has to go before the fixture does; otherwise a
    // later log message would append to a destroyed list.
    void TearDown() override { Logger::setRootSubscriber({}); }

    // Creates a small file and returns its path. The local QFile closes on return, so the content
    // is on disk before the path is marked.
    QString source(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("picture");
        return path;
    }

    QTemporaryDir dir;
    QStringList log;
    Logger logger{QStringLiteral("ImportManager")};
};

TEST_F(SourceDeletionsTest, OnlyTheStoredRecordsLoseTheirSources)
{
    SourceDeletions deletions;
    ImportItemPtr stored = makeImportItem({{QStringLiteral("name"), QStringLiteral("a")}});
    ImportItemPtr failed = makeImportItem({{QStringLiteral("name"), QStringLiteral("b")}});
    ImportItemPtr pending = makeImportItem({{QStringLiteral("name"), QStringLiteral("c")}});
    const QString a = source(QStringLiteral("a.jpg")), b = source(QStringLiteral("b.jpg")),
                  c = source(QStringLiteral("c.jpg"));
    deletions.mark(stored, a, QStringLiteral("Deleting source ") + a);
    deletions.mark(failed, b, QStringLiteral("Deleting source ") + b);
    deletions.mark(pending, c, QStringLiteral("Deleting source ") + c);
    EXPECT_EQ(deletions.pending(), 3);

    // The upload stored a; b's transfer failed; c was never sent.
    EXPECT_TRUE(deletions.deleteStored({stored}, logger).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(c));
    EXPECT_TRUE(log.contains(QStringLiteral("Deleting source ") + a));
    EXPECT_TRUE(deletions.isMarked(failed.get()));
    // Deleting a source uses up its mark. That is why the second call with the same record finds
    // nothing, and why pending ends at 3 - 1 = 2.
    EXPECT_FALSE(deletions.isMarked(stored.get()));
    // The same record again deletes nothing more.
    EXPECT_TRUE(deletions.deleteStored({stored}, logger).isEmpty());
    EXPECT_EQ(deletions.pending(), 2);
}

TEST_F(SourceDeletionsTest, ARemovedRecordOrAClosedPageDeletesNothing)
{
    const QString a = source(QStringLiteral("a.jpg")), b = source(QStringLiteral("b.jpg"));
    {
        SourceDeletions deletions;
        ImportItemPtr kept = makeImportItem({{QStringLiteral("name"), QStringLiteral("b")}});
        {
            // "Entfernen": the page's lists drop the record, its mark goes with it.
            ImportItemPtr removed = makeImportItem({{QStringLiteral("name"), QStringLiteral("a")}});
            // The local pointer is the test's only hold on this record, so the record dies with
            // the block. The count of 1 below, after b is marked too, shows that a mark does not
            // keep its record alive.
            deletions.mark(removed, a, QStringLiteral("Deleting source ") + a);
        }
        deletions.mark(kept, b, QStringLiteral("Deleting source ") + b);
        EXPECT_EQ(deletions.pending(), 1);
        // The page closes with b pending: the marks go with it.
    }
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_TRUE(log.filter(QStringLiteral("Deleting source")).isEmpty());
}

TEST_F(SourceDeletionsTest, AFailedDeletionIsReported)
{
    // The deleter passed in always reports failure, so the error path runs without depending on
    // file permissions.
    SourceDeletions deletions([](const QString&) { return false; });
    ImportItemPtr stored = makeImportItem({{QStringLiteral("name"), QStringLiteral("a")}});
    const QString a = source(QStringLiteral("a.jpg"));
    deletions.mark(stored, a, QStringLiteral("Deleting source ") + a);
    const QStringList failed = deletions.deleteStored({stored}, logger);
    EXPECT_EQ(failed, QStringList{a});
    EXPECT_TRUE(log.contains(QStringLiteral("Could not delete source ") + a));
    EXPECT_EQ(SourceDeletions::failureMessage(failed),
              QStringLiteral("Die Quelldatei ") + a + QStringLiteral(" wurde importiert, konnte aber nicht gelöscht werden."));
    // Two paths are enough to switch from the singular sentence to the plural one, even when they
    // are equal.
    EXPECT_TRUE(SourceDeletions::failureMessage({a, a}).startsWith(QStringLiteral("Die folgenden Quelldateien")));
}

} // namespace
