/*
 * Checks how files and folders of a network share become records in the model's folder and
 * subfolder lists. Real entries are created in a temporary folder and mostly read through a
 * replaced loader, so a test decides what a load returns and when it ends. Adding is asynchronous:
 * the returned future has to be settled before the lists are inspected. Besides the lists, the
 * tests watch the changed signal, the log and the paths that reached the loader.
 */
#include "frontend/pages/network/NFFilesStorageModel.h"

#include "backend/CategoryStorage.h"
#include "backend/util/Logger.h"
#include "helpers/Config.h"
#include "support/TempWorkDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Collects log records for as long as it lives. The subscriber holds this object's address, so an
// instance must stay where it was built and must not be copied or moved.
struct LogLines {
    LogLines()
    {
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) { records.push_back(r); });
    }
    ~LogLines() { Logger::setRootSubscriber({}); }
    // Compares only the start of a message, so a path given as the end of the prefix also matches
    // longer paths that begin with it.
    int count(LogLevel level, const QString& start) const
    {
        int n = 0;
        for (const LogRecord& r : records)
            n += r.level == level && r.message.startsWith(start);
        return n;
    }
    std::vector<LogRecord> records;
};

// Keeps the event loop running while it waits, in slices of at most 5 ms, so that work queued for
// this thread can go on. After 30 seconds it gives up. The assertion leaves only this helper, not
// the calling test, which is why callers check the list size before they take an item.
void settle(QFuture<void> f)
{
    QDeadlineTimer deadline(30000);
    while (!f.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(f.isFinished());
}

// Reads the picture from the assets below the binary folder, so those must be in place when the
// tests run.
QByteArray placeholderPicture()
{
    QFile f(QStringLiteral(PELVANE_BIN_DIR "/assets/images/image_not_found.jpg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class NFFilesStorageModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two categories make the outcome visible: a file that was taken in gets the configured
        // "Netzwerk", while a placeholder ends up in "Allgemein".
        CategoryStorage::instance().setCategories(
            {Category(GraphQLNumber(11), QStringLiteral("Allgemein")), Category(GraphQLNumber(12), QStringLiteral("Netzwerk"))});
        Config::instance().archive_nwcategory = QStringLiteral("Netzwerk");
        folder = work.filePath(QStringLiteral("share/Scanner"));
        QDir().mkpath(folder);
        // A loader that answers like the real one for plain files, without
        // its work folder: name, content, and for "dcm" a preview.
        model.setLoader([this](const QString& path, const QString& extension, qint64 ts, CancellationToken) {
            // Noted before anything else, so an empty list proves that the model turned an entry
            // down without asking the loader.
            loadedPaths << path;
            if (placeholderFor.contains(path))
                return QtFuture::makeReadyFuture(XJVContainer::placeholder(QFileInfo(path).completeBaseName(), ts,
                                                                           placeholderPicture()));
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const QByteArray bytes = f.readAll();
            // For "dcm" the container gets the file's bytes and a separate preview. The record is
            // then expected to show the preview and to keep the file in dcmBytes.
            if (extension == QLatin1String("dcm"))
                return QtFuture::makeReadyFuture(
                    XJVContainer(ts, QFileInfo(path).completeBaseName(), extension, bytes, QByteArray("preview")));
            return QtFuture::makeReadyFuture(XJVContainer(ts, QFileInfo(path).completeBaseName(), extension, bytes));
        });
    }
    // The category storage is one instance shared by all tests, so it is emptied again for the
    // next one.
    void TearDown() override { CategoryStorage::instance().setCategories({}); }

    QString write(const QString& relative, const QByteArray& content)
    {
        return work.write(QStringLiteral("share/Scanner/") + relative, content);
    }
    // Adds one entry and waits for it. Without a subfolder the scanner folder is the listing
    // folder; with one, the same path serves as listing folder and as the mark that sends the
    // record to subfolderItems.
    void add(const QString& path, const std::optional<QString>& subfolder = std::nullopt)
    {
        settle(model.addRemoteFileOrFolder(QFileInfo(path), subfolder.value_or(folder), subfolder));
    }

    TempWorkDir work;
    QString folder;
    NFFilesStorageModel model;
    QStringList loadedPaths;
    QStringList placeholderFor;
    // Declared last and therefore destroyed first: the log subscription ends before the model and
    // the other members go.
    LogLines log;
};

// A placeholder carries the picture's bytes but a size of 0, and it has no "source" entry, so
// nothing in the record points back to the file that could not be read.
bool isPlaceholder(const ImportItem& item)
{
    return item.name().startsWith(QLatin1String("not_found")) && !item.contains(QStringLiteral("source"))
        && item.value(QStringLiteral("size")).toLongLong() == 0 && item.extension() == QLatin1String("jpg")
        && item.bytes() == placeholderPicture();
}

} // namespace

TEST_F(NFFilesStorageModelTest, AFileBecomesARecordWithItsSourceAndStamp)
{
    const QString path = write(QStringLiteral("Scan.JPG"), QByteArray("jpeg-bytes"));
    QSignalSpy changed(&model, &NFFilesStorageModel::changed);
    add(path);
    ASSERT_EQ(model.folderItems.size(), 1);
    EXPECT_EQ(changed.count(), 1);
    const ImportItem& item = *model.folderItems.first();
    // The exact count catches a value that is added or dropped unnoticed; on failure the keys are
    // printed.
    EXPECT_EQ(item.values.keys().size(), 9) << item.values.keys().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(item.name(), QStringLiteral("Scan"));
    EXPECT_EQ(item.value(QStringLiteral("originalName")).toString(), QStringLiteral("Scan"));
    EXPECT_EQ(item.extension(), QStringLiteral("jpg"));
    EXPECT_EQ(item.value(QStringLiteral("size")).toLongLong(), 10);
    EXPECT_EQ(item.bytes(), QByteArray("jpeg-bytes"));
    EXPECT_EQ(item.value(QStringLiteral("source")).toString(), path);
    EXPECT_EQ(item.category()->name, QStringLiteral("Netzwerk"));
    EXPECT_FALSE(item.contains(QStringLiteral("dcmBytes")));
    EXPECT_FALSE(item.contains(QStringLiteral("subfolder")));
    // The timestamp has to read as a whole number, not as a formatted date.
    bool ok = false;
    item.value(QStringLiteral("timestamp")).toString().toLongLong(&ok);
    EXPECT_TRUE(ok);
    const std::optional<NFSourceStamp> stamp = NFFilesStorageModel::sourceStamp(item);
    ASSERT_TRUE(stamp);
    // Compared with canonical paths, because the temporary folder itself may be reached through a
    // link.
    EXPECT_EQ(stamp->canonicalPath, QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(stamp->canonicalFolder, QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(stamp->size, 10);
}

TEST_F(NFFilesStorageModelTest, ADicomFileShowsItsPreviewAndKeepsTheFile)
{
    const QString path = write(QStringLiteral("Aufnahme.dcm"), QByteArray("DICM-file"));
    add(path);
    ASSERT_EQ(model.folderItems.size(), 1);
    const ImportItem& item = *model.folderItems.first();
    EXPECT_EQ(item.extension(), QStringLiteral("dcm"));
    EXPECT_EQ(item.bytes(), QByteArray("preview"));
    EXPECT_EQ(item.dcmBytes(), QByteArray("DICM-file"));
}

// Runs every way of failing through the same checks: one placeholder, one warning, no source and
// no stamp. The cases differ in whether the loader was reached at all.
TEST_F(NFFilesStorageModelTest, WhatCannotBeTakenInBecomesAPlaceholderWithoutSource)
{
    struct Case {
        const char* what;
        std::function<QString()> make;
        bool loaderCalled;
    };
    const std::vector<Case> cases = {
        {"gone before reading", [this] { return folder + QStringLiteral("/Weg.jpg"); }, false},
        {"loader placeholder",
         [this] {
             // The file exists and has a valid suffix, so only the loader's answer makes this a
             // placeholder. It is the one case in which the loader is called.
             const QString p = write(QStringLiteral("Kaputt.jpg"), "x");
             placeholderFor << p;
             return p;
         },
         true},
        {"no suffix", [this] { return write(QStringLiteral("Scan"), "x"); }, false},
        {"suffix too long", [this] { return write(QStringLiteral("Scan.abcdefghijk"), "x"); }, false},
        {"suffix with a blank", [this] { return write(QStringLiteral("Scan.j pg"), "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.reset();
        loadedPaths.clear();
        // The log keeps growing over the cases, so the total is compared with the count from
        // before this one.
        const int warnings = log.count(LogLevel::Warning, QStringLiteral("Failed to read file "));
        const QString path = c.make();
        // A file that was never there is listed by the page only when it
        // vanished after the listing; the model sees a regular file first.
        if (!QFileInfo::exists(path)) {
            write(QFileInfo(path).fileName(), "x");
            // QFileInfo keeps what it has looked up. Asking isFile() while the file exists stores
            // that answer, so the entry still looks like a regular file to the model after the
            // removal.
            QFileInfo entry(path);
            ASSERT_TRUE(entry.isFile()); // as the listing saw it
            QFile::remove(path);
            settle(model.addRemoteFileOrFolder(entry, folder));
        } else {
            add(path);
        }
        ASSERT_EQ(model.folderItems.size(), 1);
        const ImportItem& item = *model.folderItems.first();
        EXPECT_TRUE(isPlaceholder(item)) << item.name().toStdString();
        // At folder level a placeholder has no timestamp, unlike one in a subfolder, which the
        // subfolder test below expects to have one.
        EXPECT_FALSE(item.contains(QStringLiteral("timestamp")));
        EXPECT_FALSE(NFFilesStorageModel::sourceStamp(item));
        EXPECT_EQ(item.category()->name, QStringLiteral("Allgemein"));
        // This matches by prefix, so the order of the cases matters: "Scan" has to run before
        // "Scan.abcdefghijk" and "Scan.j pg". Run last, it would count their warnings too and give
        // 3 instead of 1.
        EXPECT_EQ(log.count(LogLevel::Warning, QStringLiteral("Failed to read file ") + path), 1);
        EXPECT_EQ(log.count(LogLevel::Warning, QStringLiteral("Failed to read file ")), warnings + 1);
        EXPECT_EQ(!loadedPaths.isEmpty(), c.loaderCalled);
    }
}

TEST_F(NFFilesStorageModelTest, LinksFifosAndDevicesAddNothing)
{
    const QString target = write(QStringLiteral("Echt.jpg"), "x");
    const QString link = folder + QStringLiteral("/Link.jpg");
    ASSERT_TRUE(QFile::link(target, link));
    const QString folderLink = folder + QStringLiteral("/Ordnerlink");
    ASSERT_TRUE(QFile::link(work.path(), folderLink));
    const QString fifo = folder + QStringLiteral("/Pipe.jpg");
    // Opening a pipe that has no writer blocks the reader, so the model has to recognise it by
    // type and never hand it to the loader. The suffix ".jpg" makes sure that the name is not the
    // reason for the refusal.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QSignalSpy changed(&model, &NFFilesStorageModel::changed);
    for (const QString& p : {link, folderLink, fifo, QStringLiteral("/dev/null")})
        add(p);
    EXPECT_TRUE(model.folderItems.isEmpty());
    EXPECT_TRUE(loadedPaths.isEmpty());
    EXPECT_EQ(changed.count(), 4); // notifies once per entry in every case
}

TEST_F(NFFilesStorageModelTest, TheExtensionIsTheFileNamesSuffix)
{
    // Only the part after the last dot of the file name counts, in lower case: "a.b.Tiff" gives
    // "tiff". "Scan.ab/c" gives nothing because the file name there is "c". Ten characters, as in
    // "abcdefghij", are still accepted; the placeholder test above uses eleven, which are not.
    struct Case {
        const char* name;
        std::optional<QString> extension;
    } cases[] = {{"Scan.JPG", QStringLiteral("jpg")}, {"a.b.Tiff", QStringLiteral("tiff")},
                 {"Scan", std::nullopt},             {"Scan.", std::nullopt},
                 {"Scan.ab/c", std::nullopt},        {"x.abcdefghij", QStringLiteral("abcdefghij")}};
    for (const Case& c : cases)
        EXPECT_EQ(NFFilesStorageModel::extensionOf(QStringLiteral("/v/a.b/") + QString::fromUtf8(c.name)), c.extension)
            << c.name;

    // A dotless file below a dotted folder gets no "b/scan" extension.
    const QString dotted = work.write(QStringLiteral("share/a.b/scan"), "x");
    settle(model.addRemoteFileOrFolder(QFileInfo(dotted), QFileInfo(dotted).absolutePath()));
    ASSERT_EQ(model.folderItems.size(), 1);
    EXPECT_TRUE(isPlaceholder(*model.folderItems.first()));
}

TEST_F(NFFilesStorageModelTest, FoldersBecomeEntriesAndSubfolderFilesGoToTheirList)
{
    const QString sub = folder + QStringLiteral("/Ordner A");
    QDir().mkpath(sub);
    add(sub);
    ASSERT_EQ(model.folderItems.size(), 1);
    EXPECT_EQ(model.folderItems.first()->value(QStringLiteral("folder")).toString(), sub);
    EXPECT_EQ(model.folderItems.first()->name(), QStringLiteral("Ordner A"));
    // A folder entry holds just its path and its name, without any of the values a file record
    // has.
    EXPECT_EQ(model.folderItems.first()->values.size(), 2);

    add(write(QStringLiteral("Ordner A/Bild.png"), "png"), sub);
    placeholderFor << write(QStringLiteral("Ordner A/Kaputt.png"), "x");
    add(placeholderFor.last(), sub);
    ASSERT_EQ(model.subfolderItems.size(), 2);
    // Still only the folder's own entry: files added with a subfolder do not show up in the outer
    // list.
    EXPECT_EQ(model.folderItems.size(), 1);
    EXPECT_EQ(model.subfolderItems.at(0)->value(QStringLiteral("subfolder")).toString(), sub);
    const ImportItem& placeholder = *model.subfolderItems.at(1);
    EXPECT_TRUE(isPlaceholder(placeholder));
    EXPECT_EQ(placeholder.value(QStringLiteral("subfolder")).toString(), sub);
    EXPECT_TRUE(placeholder.contains(QStringLiteral("timestamp")));

    // The name is the path relative to the given folder, here "/v/x/y" without "/v/x/".
    EXPECT_EQ(NFFilesStorageModel::_getSafeName(QStringLiteral("/v/x/y"), QStringLiteral("/v/x")), QStringLiteral("y"));
}

TEST_F(NFFilesStorageModelTest, ResetAndClearSubfolderKeepTheSelection)
{
    add(write(QStringLiteral("A.jpg"), "a"));
    const QString sub = folder + QStringLiteral("/S");
    QDir().mkpath(sub);
    add(write(QStringLiteral("S/B.jpg"), "b"), sub);
    // The selection holds its own pointers, so the records must outlive the lists they came from;
    // the name is read from one of them after both lists are empty.
    model.selectedItems = {model.folderItems.first(), model.subfolderItems.first()};
    QSignalSpy changed(&model, &NFFilesStorageModel::changed);
    model.clearSubfolder();
    EXPECT_TRUE(model.subfolderItems.isEmpty());
    EXPECT_EQ(model.folderItems.size(), 1);
    model.reset();
    EXPECT_TRUE(model.folderItems.isEmpty());
    // One signal for clearSubfolder() and one for reset(). The spy was created after the files
    // were added, so their signals are not counted.
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(model.selectedItems.size(), 2);
    EXPECT_EQ(model.selectedItems.at(1)->name(), QStringLiteral("B"));
    EXPECT_EQ(log.count(LogLevel::Fine, QStringLiteral("reset NF- ImageStorageModel to 0")), 1);
}

TEST_F(NFFilesStorageModelTest, TheRealLoaderTakesAPlainFileIn)
{
    // The fixture's model has its loader replaced; this one is left as constructed, so the
    // built-in loader reads the file.
    NFFilesStorageModel real; // the image loader's container step
    const QString path = write(QStringLiteral("Scan.JPG"), QByteArray("some jpeg bytes"));
    settle(real.addRemoteFileOrFolder(QFileInfo(path), folder));
    ASSERT_EQ(real.folderItems.size(), 1);
    EXPECT_EQ(real.folderItems.first()->name(), QStringLiteral("Scan"));
    EXPECT_EQ(real.folderItems.first()->bytes(), QByteArray("some jpeg bytes"));
    EXPECT_TRUE(real.folderItems.first()->contains(QStringLiteral("source")));
}

// Four entries are added, but only the three files reach the loader. In loads, A, B and C are 0, 1
// and 2; in added they are 0, 2 and 3, because the folder takes place 1.
TEST_F(NFFilesStorageModelTest, RecordsKeepListingOrderWhenLoadsEndOutOfOrder)
{
    // Loads that end when the test says, in the reverse of their order.
    std::vector<std::shared_ptr<QPromise<XJVContainer>>> loads;
    QStringList paths;
    model.setLoader([&loads, &paths](const QString& path, const QString&, qint64, CancellationToken) {
        // QPromise can't be copied, so a shared pointer lets the test keep it and answer after the
        // loader has returned.
        auto promise = std::make_shared<QPromise<XJVContainer>>();
        promise->start();
        loads.push_back(promise);
        paths << path;
        return promise->future();
    });
    // Ends load i with a record named after its file. The result has to be added before finish(),
    // since a finished promise takes no more results.
    auto answer = [&loads, &paths](std::size_t i) {
        const QString name = QFileInfo(paths.at(qsizetype(i))).completeBaseName();
        loads.at(i)->addResult(XJVContainer(1, name, QStringLiteral("jpg"), "bytes"));
        loads.at(i)->finish();
    };
    QList<QFuture<void>> added;
    added << model.addRemoteFileOrFolder(QFileInfo(write(QStringLiteral("A.jpg"), "a")), folder);
    const QString sub = folder + QStringLiteral("/Ordner");
    QDir().mkpath(sub);
    added << model.addRemoteFileOrFolder(QFileInfo(sub), folder); // an entry, ready at once
    added << model.addRemoteFileOrFolder(QFileInfo(write(QStringLiteral("B.jpg"), "b")), folder);
    added << model.addRemoteFileOrFolder(QFileInfo(write(QStringLiteral("C.jpg"), "c")), folder);
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_TRUE(model.folderItems.isEmpty()) << "the entry waits for the record listed before it";
    answer(2);
    answer(1);
    // The futures of C and B finish although their records are held back for A. A finished future
    // therefore does not mean that the record is in the list yet.
    settle(added.at(3));
    settle(added.at(2));
    EXPECT_TRUE(model.folderItems.isEmpty());
    // A was the last one missing. Its answer releases the whole queue, so all four entries appear
    // in listing order.
    answer(0);
    settle(added.at(0));
    QStringList names;
    for (const auto& item : std::as_const(model.folderItems))
        names << item->name();
    EXPECT_EQ(names, QStringList({"A", "Ordner", "B", "C"}));
}

// A result belongs to the list it was started for. Here the old load ends after reset() and after
// a newer load, and its record must be dropped rather than join the new list.
TEST_F(NFFilesStorageModelTest, ALoadUnderWayWhenTheListIsEmptiedAddsNothing)
{
    std::shared_ptr<QPromise<XJVContainer>> pending;
    model.setLoader([&pending](const QString&, const QString&, qint64, CancellationToken) {
        pending = std::make_shared<QPromise<XJVContainer>>();
        pending->start();
        return pending->future();
    });
    const QFuture<void> old = model.addRemoteFileOrFolder(QFileInfo(write(QStringLiteral("Alt.jpg"), "a")), folder);
    // The loader has to be called during addRemoteFileOrFolder() itself, without a turn of the
    // event loop, or there would be no promise to hold here.
    ASSERT_TRUE(pending);
    model.reset();
    // The next add overwrites pending, so the old promise is kept in a second pointer to be
    // answered later.
    auto late = pending;
    const QFuture<void> now = model.addRemoteFileOrFolder(QFileInfo(write(QStringLiteral("Neu.jpg"), "n")), folder);
    pending->addResult(XJVContainer(1, QStringLiteral("Neu"), QStringLiteral("jpg"), "n"));
    pending->finish();
    settle(now);
    late->addResult(XJVContainer(1, QStringLiteral("Alt"), QStringLiteral("jpg"), "a"));
    late->finish();
    // The outdated load's future must still finish, so that nobody waiting for it hangs; it just
    // adds nothing.
    settle(old);
    ASSERT_EQ(model.folderItems.size(), 1);
    EXPECT_EQ(model.folderItems.first()->name(), QStringLiteral("Neu"));
}
