// When a network folder's source file may be deleted after its upload: only
// while it still is the regular file that was read, where it was read, as it
// was read. Records are made by the files model from real files.
#include "frontend/pages/network/NetworkFolderRules.h"

#include "backend/CategoryStorage.h"
#include "frontend/pages/network/NFFilesStorageModel.h"
#include "helpers/ImportItemList.h"
#include "helpers/Config.h"
#include "support/TempWorkDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Collects all log records as "LEVEL: message" while it lives. The root subscriber keeps a pointer
// to this object, so the destructor has to remove it, and a second instance alive at the same time
// would take the lines away from the first.
struct Lines {
    Lines()
    {
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) { all << logLevelName(r.level) + QStringLiteral(": ") + r.message; });
    }
    ~Lines() { Logger::setRootSubscriber({}); }
    QStringList all;
};

class NetworkFolderRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CategoryStorage::instance().setCategories({Category(GraphQLNumber(1), QStringLiteral("Foto"))});
        folder = work.filePath(QStringLiteral("Volumes/Netzwerk/Scanner"));
        QDir().mkpath(folder);
        // Answers with fixed bytes whatever the file holds, so the deletion rules can only rest on
        // what is known of the file itself, not on the loaded content.
        model.setLoader([](const QString& path, const QString& ext, qint64 ts, CancellationToken) {
            return QtFuture::makeReadyFuture(XJVContainer(ts, QFileInfo(path).completeBaseName(), ext, "bytes"));
        });
    }
    void TearDown() override { CategoryStorage::instance().setCategories({}); }

    // Writes a real file and lets the model take it in, so the record carries what the model notes
    // at reading time. The event loop is driven by hand for up to five seconds until the future
    // ends; the new record is expected at the end of the list.
    ImportItemPtr record(const QString& name, const QByteArray& content = "content")
    {
        const QString path = work.write(QStringLiteral("Volumes/Netzwerk/Scanner/") + name, content);
        QFuture<void> f = model.addRemoteFileOrFolder(QFileInfo(path), folder);
        QDeadlineTimer deadline(5000);
        while (!f.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents();
        return model.folderItems.last();
    }

    TempWorkDir work;
    QString folder;
    NFFilesStorageModel model;
    Logger log{QStringLiteral("NetworkFolderManager")};
};

} // namespace

// A dot part counts only as a whole path part, so "a..b" passes while "..", even as the last part,
// does not. A plain local path passes too: whether a link is a network folder is not decided here.
TEST(NetworkFolderRulesPlain, LinksThatMayBeListed)
{
    struct Case {
        QString link;
        bool safe;
    } cases[] = {{QStringLiteral("//127.0.0.1/Netzwerk/Scanner"), true},
                 {QStringLiteral("//nas/share"), true},
                 {QStringLiteral("/srv/lokal/ordner"), true},
                 {QStringLiteral("//nas/share/a..b/c"), true},
                 {QStringLiteral("//nas/share/../../x"), false},
                 {QStringLiteral("//nas/share/./x"), false},
                 {QStringLiteral("//nas/share/x/.."), false},
                 {QStringLiteral("//nas/share\\x"), false},
                 {QStringLiteral("//nas/sha") + QChar(0) + QStringLiteral("re"), false},
                 {QString(), false}};
    for (const Case& c : cases)
        EXPECT_EQ(NetworkFolderRules::isSafeLink(c.link), c.safe) << c.link.toStdString();
}

TEST(NetworkFolderRulesPlain, PanelTexts)
{
    // Cuts at the last dot only, so "a.b.c" keeps "a.b", and a name without a dot stays whole.
    EXPECT_EQ(NetworkFolderRules::nameWithoutSuffix(QStringLiteral("Befund.links")), QStringLiteral("Befund"));
    EXPECT_EQ(NetworkFolderRules::nameWithoutSuffix(QStringLiteral("a.b.c")), QStringLiteral("a.b"));
    EXPECT_EQ(NetworkFolderRules::nameWithoutSuffix(QStringLiteral("Scan")), QStringLiteral("Scan"));
    EXPECT_EQ(NetworkFolderRules::sizeText(0), QStringLiteral("0.00 MB"));
    // 1572864 / 1048576 = 1.5, written with two decimals.
    EXPECT_EQ(NetworkFolderRules::sizeText(1572864), QStringLiteral("1.50 MB"));
    EXPECT_EQ(NetworkFolderRules::timeStampText(QDateTime(QDate(2026, 1, 5), QTime(8, 3))), QStringLiteral("05.01.2026 08:03"));
}

TEST_F(NetworkFolderRulesTest, DirectSubfoldersOnly)
{
    QDir().mkpath(folder + QStringLiteral("/A/B"));
    // The link points to a real direct sub-folder and lies in the right place, and is still
    // refused because it is a link.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/A"), folder + QStringLiteral("/Link")));
    EXPECT_TRUE(NetworkFolderRules::isDirectSubfolder(folder, folder + QStringLiteral("/A")));
    EXPECT_FALSE(NetworkFolderRules::isDirectSubfolder(folder, folder + QStringLiteral("/A/B")));
    EXPECT_FALSE(NetworkFolderRules::isDirectSubfolder(folder, folder + QStringLiteral("/Link")));
    EXPECT_FALSE(NetworkFolderRules::isDirectSubfolder(folder, work.filePath(QStringLiteral("Volumes/Netzwerk"))));
    EXPECT_FALSE(NetworkFolderRules::isDirectSubfolder(folder, folder + QStringLiteral("/Fehlt")));
}

TEST_F(NetworkFolderRulesTest, AnUnchangedSourceIsDeleted)
{
    Lines lines;
    const ImportItemPtr item = record(QStringLiteral("Scan.jpg"));
    const QString path = item->value(QStringLiteral("source")).toString();
    // No reason to stay means that the source may go; deleteSource then removes it and logs the
    // path.
    EXPECT_FALSE(NetworkFolderRules::whySourceStays(*item));
    EXPECT_TRUE(NetworkFolderRules::deleteSource(*item, log));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(lines.all.contains(QStringLiteral("INFO: Need to delete source file ") + path));
}

// Each case records an untouched file, changes the disk in one way and expects that one reason,
// both as the return value and in the warning. A source that stays is not an error, only a
// deletion that is not done.
TEST_F(NetworkFolderRulesTest, SourcesThatSurvive)
{
    struct Case {
        const char* what;
        std::function<void(const QString& path)> change;
        QString reason;
    };
    const QString outside = work.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    const std::vector<Case> cases = {
        {"replaced by a symlink",
         [outside](const QString& p) {
             // The old path still opens and gives the same content, so only looking at the entry
             // itself shows that it has become a link.
             QFile::rename(p, outside + QStringLiteral("/moved"));
             QFile::link(outside + QStringLiteral("/moved"), p);
         },
         QStringLiteral("it is no longer a regular file")},
        {"moved outside, another put in its place",
         [outside](const QString& p) {
             // Name, length and content stay equal; only the identity of the file differs. Moving
             // the old file instead of removing it keeps it in existence, so the new one cannot be
             // given its identity.
             QFile::rename(p, outside + QStringLiteral("/weg.jpg"));
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write("content");
         },
         QStringLiteral("another file took its place")},
        {"grown since read (still being written)",
         [](const QString& p) {
             QFile f(p);
             // Grows the file from 7 to 11 bytes, as a scanner that is still writing would.
             f.open(QIODevice::Append);
             f.write("more");
         },
         QStringLiteral("it changed since it was read")},
        {"rewritten with the same length",
         [](const QString& p) {
             // The pause puts the write at a later modification time than the one recorded.
             // ReadWrite does not truncate and "CONTENT" has 7 bytes like "content", so identity
             // and length stay the same and only the time gives the change away.
             QThread::msleep(20);
             QFile f(p);
             f.open(QIODevice::ReadWrite);
             f.write("CONTENT");
         },
         QStringLiteral("it changed since it was read")},
        {"gone", [](const QString& p) { QFile::remove(p); }, QStringLiteral("it is gone")},
        {"its folder replaced by a link elsewhere",
         [this, outside](const QString& p) {
             // The file itself is untouched and still reachable under its old path, now through a
             // link. Only the resolved location shows that it has left the folder.
             const QString moved = outside + QStringLiteral("/Scanner");
             QDir().rename(folder, moved);
             QFile::link(moved, folder);
             (void)p;
         },
         QStringLiteral("it no longer lies where it was read")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines;
        // Resets the disk for each case. A case may leave folder as a link, which
        // removeRecursively does not take away but QFile::remove does; mkpath then makes a real
        // directory again. The outside folder is emptied because a rename does not overwrite an
        // existing target.
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        QDir(outside).removeRecursively();
        QDir().mkpath(folder);
        QDir().mkpath(outside);
        const ImportItemPtr item = record(QStringLiteral("Scan.jpg"));
        const QString path = item->value(QStringLiteral("source")).toString();
        c.change(path);
        // Asks for the reason before deleteSource is called, so a wrong reason is told apart from
        // a wrong deletion.
        EXPECT_EQ(NetworkFolderRules::whySourceStays(*item), std::optional<QString>(c.reason));
        EXPECT_FALSE(NetworkFolderRules::deleteSource(*item, log));
        EXPECT_TRUE(lines.all.contains(QStringLiteral("WARNING: Keeping source file ") + path + QStringLiteral(": ") + c.reason))
            << lines.all.join(QLatin1Char('\n')).toStdString();
    }
}

// Neither a placeholder nor a folder entry has a "source" value. Both are passed over without a
// log line, and the folder named in the entry stays.
TEST_F(NetworkFolderRulesTest, RecordsWithoutSourceDeleteNothing)
{
    Lines lines;
    ImportItem placeholder;
    placeholder.insert(QStringLiteral("name"), QStringLiteral("not_found1"));
    EXPECT_FALSE(NetworkFolderRules::deleteSource(placeholder, log));
    ImportItem folderEntry;
    folderEntry.insert(QStringLiteral("folder"), folder);
    EXPECT_FALSE(NetworkFolderRules::deleteSource(folderEntry, log));
    EXPECT_TRUE(lines.all.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(NetworkFolderRulesTest, AFailedDeletionIsLoggedAndTheNextFollows)
{
    Lines lines;
    const ImportItemPtr first = record(QStringLiteral("A.jpg"));
    const ImportItemPtr second = record(QStringLiteral("B.jpg"));
    const QString refused = first->value(QStringLiteral("source")).toString();
    // Replaces the actual removal: the first path fails with a text in the error argument, any
    // other is really deleted. This gives a refused deletion without depending on the rights of
    // the user who runs the tests.
    NetworkFolderRules::setRemover([refused](const QString& path, QString* error) {
        if (path == refused) {
            *error = QStringLiteral("Permission denied");
            return false;
        }
        return QFile::remove(path);
    });
    EXPECT_FALSE(NetworkFolderRules::deleteSource(*first, log));
    // The refused file must not hold up the next one; each call stands for itself and reports its
    // own result.
    EXPECT_TRUE(NetworkFolderRules::deleteSource(*second, log));
    // The remover is set for the whole class, so it is taken back here, before a later test could
    // run into the refusal.
    NetworkFolderRules::setRemover({});
    EXPECT_TRUE(QFileInfo::exists(refused));
    EXPECT_FALSE(QFileInfo::exists(second->value(QStringLiteral("source")).toString()));
    EXPECT_TRUE(lines.all.contains(QStringLiteral("ERROR: Cannot delete source file ") + refused
                                   + QStringLiteral(" - Permission denied")));
}
