// The atomic file writer: a whole file replaces the old one; on a full disk
// the old file stays byte for byte and the write reports its failure.
#include "helpers/AtomicFile.h"
#include "platform/boxes/FullDisk.h"
#include "support/TempWorkDir.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(AtomicFile, ReplacesTheFileWhole)
{
    TempWorkDir work;
    const QString path = work.write(QStringLiteral("assets/a.properties"), "old=1\n");
    ASSERT_TRUE(AtomicFile::write(path, "new=2\n"));
    EXPECT_EQ(work.read(QStringLiteral("assets/a.properties")), QByteArray("new=2\n"));
    EXPECT_EQ(QDir(work.filePath(QStringLiteral("assets"))).entryList(QDir::Files),
              QStringList{QStringLiteral("a.properties")});
}

TEST(AtomicFile, OnAFullDiskTheOldFileStaysAndTheWriteFails)
{
    TempWorkDir work;
    const QString path = work.write(QStringLiteral("assets/a.properties"), "old=1\n");
    QString error;
    bool written = true;
    {
        FullDisk full;
        ASSERT_TRUE(full.active());
        written = AtomicFile::write(path, QByteArray(200, 'x'), std::nullopt, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(work.read(QStringLiteral("assets/a.properties")), QByteArray("old=1\n"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(work.filePath(QStringLiteral("assets"))).entryList(QDir::Files),
              QStringList{QStringLiteral("a.properties")});
}
