/*
 * Gives each box test an empty folder of its own and helpers to reach boxes by name and their
 * files by bytes. The store is one shared instance, so boxes are closed before the folder changes
 * and again after the test. Reopening closes every box first, which makes later reads come from
 * the files.
 */
#pragma once

#include "BoxFrameBytes.h"
#include "ConsoleCapture.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxError.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

// A fresh working directory and box folder for every test.
class BoxTestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
    }
    // Runs before the members are destroyed, so the boxes are closed while the work folder still
    // exists.
    void TearDown() override { BoxStore::instance().closeAll(); }

    Box* open(const QString& name = QStringLiteral("application"))
    {
        return BoxStore::instance().openBox(name);
    }
    Box* reopen(const QString& name = QStringLiteral("application"))
    {
        // Callers go on with the returned pointer, not with one from before.
        BoxStore::instance().closeAll();
        return open(name);
    }
    QString boxPath(const QString& file) const { return work.filePath(QStringLiteral("data/temp/") + file); }
    QByteArray fileBytes(const QString& file) const { return work.read(QStringLiteral("data/temp/") + file); }
    void writeFile(const QString& file, const QByteArray& bytes) const
    {
        work.write(QStringLiteral("data/temp/") + file, bytes);
    }

    TempWorkDir work;
};
