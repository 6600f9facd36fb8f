// The folder import's listing: tree order with "Vernetzte Suche" on and off,
// a link back up, and the limits of the search.
#include "frontend/pages/importmanager/FolderSearch.h"

#include "backend/util/Logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Parent folders are made first because opening a QFile for writing does not create them. The
// ASSERT returns from this helper alone: a failed open marks the test as failed, but the caller
// runs on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// What the listing must give: QDir's unsorted listing, each sub-folder's
// entries (with `netted`) where the sub-folder is listed.
void expectedOrder(const QString& dir, bool netted, QStringList& out)
{
    // Hidden is needed for ".DS_Store" to count. Unsorted leaves the order to the file system, so
    // the expected list is computed here rather than written down.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& e : entries) {
        // A folder itself is never put out; without `netted` it is dropped with its contents.
        if (!e.isDir())
            out << e.absoluteFilePath();
        else if (netted)
            expectedOrder(e.absoluteFilePath(), netted, out);
    }
}

// Builds a tree of seven files for each test: three directly in "in", three under "sub" and one in
// "z". The counts 3 and 7 in the tests come from this.
class FolderSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Logger::setRootLevel(LogLevel::Fine);
        // The subscriber captures this fixture, so TearDown has to replace it before the fixture
        // is destroyed.
        Logger::setRootSubscriber([this](const LogRecord& r) { log << r.message; });
        root = dir.filePath(QStringLiteral("in"));
        for (const char* f : {"b.jpg", "a.png", ".DS_Store", "sub/c.jpg", "sub/deeper/d.jpg", "sub/e.txt", "z/f.jpg"})
            touch(root + QLatin1Char('/') + QString::fromLatin1(f));
    }
    void TearDown() override { Logger::setRootSubscriber({}); }

    QTemporaryDir dir;
    QString root;
    QStringList log;
    Logger logger{QStringLiteral("ImportManagerPanel")};
};

TEST_F(FolderSearchTest, WithoutNettedSearchOnlyTheFolderItself)
{
    const FolderSearch::Result r = FolderSearch::search(root, false, logger);
    QStringList expected;
    expectedOrder(root, false, expected);
    EXPECT_EQ(r.files, expected);
    EXPECT_EQ(r.files.size(), 3);
    EXPECT_TRUE(r.files.contains(root + QStringLiteral("/.DS_Store")));
    EXPECT_TRUE(log.contains(QStringLiteral("found file ") + root + QStringLiteral("/b.jpg")));
    EXPECT_TRUE(log.filter(QStringLiteral("netted search activated")).isEmpty());
    EXPECT_TRUE(FolderSearch::limitNotice(r).isEmpty());
}

TEST_F(FolderSearchTest, NettedSearchGoesIntoEachSubFolderWhereItIsListed)
{
    const FolderSearch::Result r = FolderSearch::search(root, true, logger);
    QStringList expected;
    expectedOrder(root, true, expected);
    EXPECT_EQ(r.files, expected);
    EXPECT_EQ(r.files.size(), 7);
    // "sub/deeper" is two levels down, so this message shows the search recursing and not just
    // opening the root's own sub-folders.
    EXPECT_TRUE(log.contains(QStringLiteral("netted search activated - looking into subfolder ") + root
                             + QStringLiteral("/sub/deeper!")));
}

TEST_F(FolderSearchTest, ALinkBackUpEndsTheSearch)
{
    // The first link leads to an ancestor, the second to a sibling that is searched anyway.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/sub/loop")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/z/again")));
    const FolderSearch::Result r = FolderSearch::search(root, true, logger);
    EXPECT_EQ(r.files.size(), 7);
    QStringList unique = r.files;
    // removeDuplicates() returns how many entries it took out. It compares paths, so a file
    // reached as both "sub/c.jpg" and "z/again/c.jpg" would show up in the size check above
    // instead.
    EXPECT_EQ(unique.removeDuplicates(), 0);
    EXPECT_GE(r.loopsSkipped, 1);
}

TEST_F(FolderSearchTest, TheLimitsStopTheSearchWithANotice)
{
    FolderSearch::Limits limits;
    // The root is level 0: "sub" at level 1 is still searched, "sub/deeper" at level 2 is not.
    limits.maxDepth = 1;
    FolderSearch::Result r = FolderSearch::search(root, true, logger, limits);
    EXPECT_TRUE(r.depthLimited);
    EXPECT_FALSE(r.files.contains(root + QStringLiteral("/sub/deeper/d.jpg")));
    EXPECT_TRUE(r.files.contains(root + QStringLiteral("/sub/c.jpg")));
    EXPECT_EQ(FolderSearch::limitNotice(r, limits), QStringLiteral("Ordner tiefer als 1 Ebenen wurden nicht durchsucht."));

    // Fresh limits undo maxDepth, so the file limit alone cuts the seven files to four.
    limits = FolderSearch::Limits{};
    limits.maxFiles = 4;
    r = FolderSearch::search(root, true, logger, limits);
    EXPECT_TRUE(r.fileLimited);
    EXPECT_EQ(r.files.size(), 4);
    // A result filled by hand gives the notice for the default limit without creating a thousand
    // files.
    FolderSearch::Result stopped;
    stopped.fileLimited = true;
    EXPECT_EQ(FolderSearch::limitNotice(stopped),
              QStringLiteral("Die Vernetzte Suche wurde nach 1.000 Dateien beendet; weitere Dateien wurden nicht übernommen."));
}

TEST_F(FolderSearchTest, DeepTreeStopsAt32Levels)
{
    QString deep = root;
    // Nests l0 to l33, which puts bottom.jpg 34 levels below the root, two past the default depth.
    for (int i = 0; i < 34; ++i)
        deep += QStringLiteral("/l") + QString::number(i);
    touch(deep + QStringLiteral("/bottom.jpg"));
    const FolderSearch::Result r = FolderSearch::search(root, true, logger);
    EXPECT_TRUE(r.depthLimited);
    EXPECT_FALSE(r.files.contains(deep + QStringLiteral("/bottom.jpg")));
}

TEST_F(FolderSearchTest, AFolderThatIsNoFolderIsNotListed)
{
    const FolderSearch::Result r = FolderSearch::search(dir.filePath(QStringLiteral("missing")), true, logger);
    EXPECT_FALSE(r.rootListed);
    EXPECT_TRUE(r.files.isEmpty());
}

} // namespace
