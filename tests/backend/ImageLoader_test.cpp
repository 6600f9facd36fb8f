/*
 * Checks the image loader on local files, without a server. The first tests call its static rules
 * and fill its cache directly; the later ones send files through getXJVContainer, with the real
 * tools where they are built, or with scripted answers and small shell scripts where a failure, a
 * hang or a fixed order is needed. A load that cannot deliver is expected to end in the
 * placeholder picture and not in an exception, and the work folder is checked for leftovers after
 * many of the loads. The queue tests keep the promises of started programs open and answer them by
 * hand.
 */
#include "ImageLoaderTestKit.h"

#include "backend/export/ImageFormatter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>

using namespace loaderkit;

namespace {

// A DICOM file made from a JPEG picture with DCMTK's img2dcm.
QString makeDicom(const QString& path, int seed)
{
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_RGB32);
    // The seed picks the colour: seed 2 gives hue 106. The size of 64 by 48 is what the preview
    // tests expect to get back.
    image.fill(QColor::fromHsv((seed * 53) % 360, 180, 220));
    const QString jpeg = dir.filePath(QStringLiteral("source.jpg"));
    image.save(jpeg, "JPEG");
    // The target folder is made here, before img2dcm is asked to write into it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess tool;
    tool.start(QStringLiteral("img2dcm"), {jpeg, path});
    tool.waitForFinished(30000);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    return path;
}

// Searched on the PATH, unlike the container tool and Tarvex, which are taken from the build's own
// folder.
bool haveImg2dcm()
{
    return !QStandardPaths::findExecutable(QStringLiteral("img2dcm")).isEmpty();
}

} // namespace

// ---- pure rules -------------------------------------------------------------

TEST(ImageLoaderRules, SafeExtensions)
{
    // The length limit lies between "abcdefghij" with ten characters, which passes, and
    // "abcdefghijk" with eleven. Separators, dots, blanks, a trailing line break and letters
    // outside ASCII are refused, since the extension becomes part of a file path.
    struct Case {
        const char* extension;
        bool safe;
    } cases[] = {{"jpg", true},  {"JPG", true},         {"dcm", true},        {"a", true},    {"abcdefghij", true},
                 {"tif2", true}, {"", false},           {"abcdefghijk", false}, {"../x", false}, {"a/b", false},
                 {"a.b", false}, {"j pg", false},       {"jpg\n", false},     {"ä", false},   {"a\\b", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ImageLoader::isSafeExtension(QString::fromUtf8(c.extension)), c.safe) << c.extension;
}

TEST(ImageLoaderRules, TimestampsToMillis)
{
    LogCapture log;
    // The moment the first four texts are measured against: 10:15 at +01:00 and 04:15 at -05:00
    // are both 09:15 UTC, and ".250" adds 250 milliseconds. A text without an offset is read as
    // local time, so its expected value depends on the machine's zone.
    const qint64 utc = QDateTime(QDate(2024, 2, 12), QTime(9, 15), QTimeZone::utc()).toMSecsSinceEpoch();
    struct Case {
        const char* text;
        qint64 expected;
    } cases[] = {
        {"2024-02-12T09:15:00Z", utc},
        {"2024-02-12T10:15:00+01:00", utc},
        {"2024-02-12T09:15:00.250Z", utc + 250},
        {"2024-02-12T04:15:00-05:00", utc},
        {"2024-02-12T09:15:00", QDateTime(QDate(2024, 2, 12), QTime(9, 15), Qt::LocalTime).toMSecsSinceEpoch()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageLoader::offsetDateTimeToMillis(QString::fromLatin1(c.text)), c.expected) << c.text;
    // None of the valid texts may log anything; the shout is kept for text that cannot be parsed.
    EXPECT_TRUE(log.records.empty());

    // Text that cannot be parsed falls back to the current time. The clock is read before and
    // after the call, as the exact value cannot be known.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = ImageLoader::offsetDateTimeToMillis(QStringLiteral("gestern"));
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentMSecsSinceEpoch());
    EXPECT_TRUE(log.hasStart(LogLevel::Shout, QStringLiteral("Cannot parse timestamp gestern: ")));
}

TEST(ImageLoaderRules, PlaceholderIsToldFromARealImage)
{
    // Name, extension and bytes equal those of the placeholder, yet this is a real image: the
    // container must carry its own mark and cannot be judged by its content.
    const XJVContainer real(5, QStringLiteral("image_not_found"), QStringLiteral("jpg"), placeholderPicture());
    EXPECT_FALSE(real.isPlaceholder());
    const XJVContainer missing = XJVContainer::placeholder(QStringLiteral("a"), 5, placeholderPicture());
    EXPECT_TRUE(missing.isPlaceholder());
    EXPECT_FALSE(missing.isCancelled());
    // A real file named "cancelled" is not a cancelled load.
    const XJVContainer named(5, QStringLiteral("cancelled"), QStringLiteral("jpg"), QByteArray("x"));
    EXPECT_FALSE(named.isCancelled());
    // A cancelled container counts as a placeholder as well, so code that tests only isPlaceholder
    // covers both.
    EXPECT_TRUE(XJVContainer::cancelled(5, {}).isCancelled());
    EXPECT_TRUE(XJVContainer::cancelled(5, {}).isPlaceholder());
}

TEST_F(LoaderTest, CacheIsEmptiedOnlyAboveFiftyEntries)
{
    // Exactly 50 entries survive the clearing call; the limit has to be passed, not just reached.
    for (int i = 1; i <= 50; ++i)
        ImageLoaderTestAccess::store(*loader, GraphQLNumber(i), XJVContainer(i, QString::number(i), "png", {}));
    settle(loader->clearCacheIfNeccessairy());
    EXPECT_EQ(loader->cacheSize(), 50);
    // Replacing an entry keeps its place and the count.
    ImageLoaderTestAccess::store(*loader, GraphQLNumber(1), XJVContainer(99, "again", "png", {}));
    EXPECT_EQ(loader->cacheSize(), 50);
    EXPECT_EQ(loader->cachedIds().first(), GraphQLNumber(1));
    EXPECT_EQ(loader->cached(GraphQLNumber(1))->name(), QStringLiteral("again"));

    // The 51st entry tips the count over the limit. Everything goes then, the newest entry
    // included, and not only the oldest ones.
    ImageLoaderTestAccess::store(*loader, GraphQLNumber(51), XJVContainer(51, "51", "png", {}));
    settle(loader->clearCacheIfNeccessairy());
    EXPECT_EQ(loader->cacheSize(), 0);
    EXPECT_FALSE(loader->isCached(GraphQLNumber(51)));
}

// The cache is asked before the token, so a hit costs no request and is returned despite the
// cancel. The id has 27 digits, more than 64 bits can hold, so the lookup works only if the key
// keeps the full number.
TEST_F(LoaderTest, CachedContainerIsHandedOutEvenToACancelledCaller)
{
    ImageLoaderTestAccess::store(*loader, GraphQLNumber(QStringLiteral("123456789012345678901234567")),
                                 XJVContainer(7, "Front", "png", QByteArray("bytes")));
    CancellationToken token;
    token.cancel();
    // No server is configured: an answer can only come from the cache.
    const XJVContainer c =
        await(loader->getImageBytesFromFileId(GraphQLNumber(QStringLiteral("123456789012345678901234567")), token));
    EXPECT_FALSE(c.isPlaceholder());
    EXPECT_EQ(c.bytes(), QByteArray("bytes"));
    EXPECT_TRUE(log.has(LogLevel::Info, QStringLiteral("XJV TIMESTAMP: Front - 7")));
}

TEST_F(LoaderTest, CancelledBeforeTheLoadGivesAnUncachedPlaceholder)
{
    CancellationToken token;
    token.cancel();
    // With neither an answer from the server nor a file, the placeholder can only carry the
    // current time, so a lower bound is checked.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const XJVContainer c = await(loader->getImageBytesFromFileId(GraphQLNumber(5), token));
    EXPECT_TRUE(c.isCancelled());
    EXPECT_EQ(c.name(), QStringLiteral("cancelled"));
    EXPECT_EQ(c.extension(), QStringLiteral("jpg"));
    EXPECT_EQ(c.bytes(), placeholder);
    EXPECT_GE(c.timestamp(), before);
    EXPECT_EQ(loader->cacheSize(), 0);

    const QString path = work.write(QStringLiteral("in/a.png"), pngPicture(1));
    // On the path-based load the caller supplies the timestamp, so the cancelled placeholder keeps
    // 42. Its extension is "jpg" although "png" was asked for.
    expectPlaceholder(load(path, "png", 42, token), QStringLiteral("cancelled"), 42);
}

// ---- the container step on local files ---------------------------------------

TEST_F(LoaderTest, PlainFilesKeepNameExtensionAndBytes)
{
    // The name is the file name without its last suffix, so "two.dots.png" becomes "two.dots". The
    // extension comes from the argument in the case it was given: "Scan.PNG" loaded as "JPG"
    // reports "JPG".
    struct Case {
        const char* file;
        const char* extension;
        const char* name;
        const char* expectedExtension;
    } cases[] = {
        {"scan.jpg", "jpg", "scan", "jpg"},
        {"Scan.PNG", "JPG", "Scan", "JPG"},
        {"noextension", "png", "noextension", "png"},
        {"two.dots.png", "png", "two.dots", "png"},
        {"Röntgen links.png", "png", "Röntgen links", "png"},
    };
    int seed = 0;
    for (const Case& c : cases) {
        // Each case gets a picture of its own, so bytes left over from an earlier case would be
        // noticed.
        const QByteArray bytes = pngPicture(++seed);
        const QString path = work.write(QStringLiteral("share/") + QString::fromUtf8(c.file), bytes);
        const XJVContainer got = load(path, QString::fromUtf8(c.extension), 1000 + seed);
        EXPECT_FALSE(got.isPlaceholder()) << c.file;
        EXPECT_EQ(got.name(), QString::fromUtf8(c.name));
        EXPECT_EQ(got.extension(), QString::fromUtf8(c.expectedExtension));
        EXPECT_EQ(got.bytes(), bytes);
        EXPECT_FALSE(got.hasPreview());
        EXPECT_EQ(got.timestamp(), 1000 + seed);
        EXPECT_TRUE(QFileInfo::exists(path)) << "the source stays";
        EXPECT_TRUE(log.has(LogLevel::Info, QStringLiteral("Resolving XJVContainer from ") + path
                                                + QStringLiteral(" using extension ") + QString::fromUtf8(c.extension)));
    }
    EXPECT_EQ(filesBelow(workFolder()), QStringList()) << "work copies are removed once read";
}

// Runs the real tool on a real container. The argument "PNG" stays as it is in the result, while
// the decrypted work file is written as "Scan.png", which the log line checked below shows.
TEST_F(LoaderTest, ContainersAreDecryptedByTheContainerTool)
{
    if (!haveXjvtool())
        GTEST_SKIP() << "container tool not built";
    installXjvtool();
    const QByteArray bytes = pngPicture(3);
    const QString plain = work.write(QStringLiteral("plain/Scan.png"), bytes);
    // Upper-case ".XJV" is a container too; its work copy ends in ".xjv".
    const QString path = makeContainer(plain, work.filePath(QStringLiteral("share/Scan.XJV")));
    const XJVContainer got = load(path, "PNG", 77);
    EXPECT_FALSE(got.isPlaceholder());
    EXPECT_EQ(got.name(), QStringLiteral("Scan"));
    EXPECT_EQ(got.extension(), QStringLiteral("PNG"));
    EXPECT_EQ(got.bytes(), bytes);
    EXPECT_FALSE(got.hasPreview());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(log.hasStart(LogLevel::Info, QStringLiteral("Unwrapped xjv ")));
    bool workCopyNamed = false;
    // The work copy lies in a folder whose name the test does not know, so only the start, the
    // middle and the end of the message are compared.
    for (const LogRecord& r : log.records)
        workCopyNamed |= r.message.startsWith(QStringLiteral("Unwrapped xjv ")) && r.message.contains("/Scan.xjv to ")
            && r.message.endsWith(QStringLiteral("/Scan.png"));
    EXPECT_TRUE(workCopyNamed);
    EXPECT_EQ(filesBelow(workFolder()), QStringList());
}

// All six files are called "a" and are loaded without waiting for one another. Even numbers are
// containers that decrypt to a.png, odd ones are plain a.png files, so without separate places in
// the work folder they would overwrite each other.
TEST_F(LoaderTest, TwoFilesOfOneNameInOneBatchKeepTheirOwnContent)
{
    if (!haveXjvtool())
        GTEST_SKIP() << "container tool not built";
    installXjvtool();
    std::vector<QByteArray> expected;
    std::vector<QFuture<XJVContainer>> loads;
    for (int i = 0; i < 6; ++i) {
        const QByteArray bytes = pngPicture(10 + i);
        expected.push_back(bytes);
        const QString folder = QStringLiteral("share/%1/").arg(i);
        QString path;
        if (i % 2 == 0) {
            const QString plain = work.write(folder + QStringLiteral("plain/a.png"), bytes);
            path = makeContainer(plain, work.filePath(folder + QStringLiteral("a.xjv")));
        } else {
            path = work.write(folder + QStringLiteral("a.png"), bytes);
        }
        loads.push_back(loader->getXJVContainer(path, "png", i, {}));
    }
    // The loads are awaited in the order they were started, so index i pairs each result with its
    // own source.
    for (std::size_t i = 0; i < loads.size(); ++i) {
        const XJVContainer got = await(loads[i]);
        EXPECT_FALSE(got.isPlaceholder()) << i;
        EXPECT_EQ(got.name(), QStringLiteral("a"));
        EXPECT_EQ(got.bytes(), expected[i]) << "load " << i << " got another file's content";
    }
}

TEST_F(LoaderTest, StaleOutputIsNeverTakenForTheResult)
{
    if (!haveXjvtool())
        GTEST_SKIP() << "container tool not built";
    installXjvtool();
    const QString plain = work.write(QStringLiteral("plain/a.png"), pngPicture(4));
    const QString path = makeContainer(plain, work.filePath(QStringLiteral("share/a.xjv")));
    // A true load first: if its a.png were left where the second load looks, that old output could
    // pass for a new result.
    ASSERT_FALSE(load(path, "png").isPlaceholder());

    // Now the tool "succeeds" without writing anything.
    auto runner = scriptedRunner();
    bool outputExistedAtStart = false;
    // The handler runs during the second load and uses the locals by reference. It looks for the
    // output file before answering, using the arguments at index 1 and 2, the container's path and
    // the extension.
    runner->handler = [&](ScriptedRunner::Start& s) {
        if (!isXjvtool(s.program))
            return false;
        outputExistedAtStart = QFileInfo::exists(ImageFormatter::decryptedPath(s.arguments.at(1), s.arguments.at(2)));
        ScriptedRunner::answer(s, 0);
        return true;
    };
    const XJVContainer got = load(path, "png", 9);
    EXPECT_EQ(runner->countOf("/Xjvtool"), 1);
    EXPECT_FALSE(outputExistedAtStart);
    // Exit code 0 alone is not taken as success; the output file has to exist.
    expectPlaceholder(got, QStringLiteral("a"), 9);
    EXPECT_TRUE(log.hasStart(LogLevel::Shout, QStringLiteral("Could not find decrypted file ")));
}

TEST_F(LoaderTest, PlainFilesOfOneNameLoadedAtOnceKeepTheirOwnContent)
{
    // Their copies are made on several threads at once: each one needs a
    // name of its own, and a file already standing in the work folder under
    // the name a copy might take stays as it is.
    const QString standing = work.write(QStringLiteral("data/xjvtool/Scan.jpg"), "not a copy");
    std::vector<QFuture<XJVContainer>> loads;
    std::vector<QByteArray> contents;
    // Seeds 1 to 25 give 25 different pictures, while the file name is the same each time.
    for (int i = 0; i < 25; ++i) {
        contents.push_back(pngPicture(i + 1));
        loads.push_back(loader->getXJVContainer(
            work.write(QStringLiteral("share/%1/Scan.jpg").arg(i), contents.back()), "jpg", i, {}));
    }
    for (int i = 0; i < 25; ++i) {
        const XJVContainer got = await(loads[std::size_t(i)]);
        EXPECT_FALSE(got.isPlaceholder()) << i;
        EXPECT_EQ(got.name(), QStringLiteral("Scan")) << i;
        EXPECT_EQ(got.bytes(), contents[std::size_t(i)]) << i;
    }
    // Neither the copying nor the cleaning up may touch the file that was there before, so it must
    // be the only one left.
    EXPECT_EQ(readFile(standing), QByteArray("not a copy"));
    EXPECT_EQ(filesBelow(workFolder()), QStringList({standing})) << "every copy is removed once read";
}

// Runs one load per failing step and expects the same placeholder each time, named after the file
// and carrying the given timestamp, with a shout that tells which step failed.
TEST_F(LoaderTest, EveryFailingStepGivesThePlaceholder)
{
    const bool tool = haveXjvtool();
    struct Case {
        const char* what;
        std::function<QString(LoaderTest&)> prepare; // returns the path to load
        const char* extension;
        const char* logged;                            // start of a SHOUT line
        bool needsTool;
    };
    // The order counts, because the cases share one working directory. "tool not installed" has to
    // come before the first case that calls installXjvtool, since the tool stays in place from
    // then on.
    const std::vector<Case> cases = {
        {"missing file", [](LoaderTest& t) { return t.work.filePath("share/gone.png"); }, "png",
         "File does not exist by syslink: ", false},
        {"a folder, not a file", [](LoaderTest& t) { QDir().mkpath(t.work.filePath("share/dir.png")); return t.work.filePath("share/dir.png"); },
         "png", "File does not exist by syslink: ", false},
        {"tool not installed", [](LoaderTest& t) { return t.work.write("share/a.xjv", "whatever"); }, "png",
         "Cannot decrypt file ", false},
        {"not a container", [](LoaderTest& t) { installXjvtool(); return t.work.write("share/b.xjv", "no zip here"); },
         "png", "Could not find decrypted file ", true},
        {"extension with a slash", [](LoaderTest& t) { installXjvtool(); return t.work.write("share/c.xjv", "x"); },
         "../../evil", "Refusing the extension '../../evil'", true},
        {"empty extension", [](LoaderTest& t) { installXjvtool(); return t.work.write("share/d.xjv", "x"); }, "",
         "Refusing the extension ''", true},
        {"extension too long", [](LoaderTest& t) { installXjvtool(); return t.work.write("share/e.xjv", "x"); },
         "abcdefghijk", "Refusing the extension 'abcdefghijk'", true},
        {"work folder blocked", [](LoaderTest& t) {
             // The folder made by earlier loads has to go first, or the file could not take its
             // name.
             QDir(t.workFolder()).removeRecursively();
             t.work.write("data/xjvtool", "a file in the way"); return t.work.write("share/f.png", "x"); },
         "png", "Cannot create the work folder ", false},
    };
    for (const Case& c : cases) {
        // installXjvtool would fail its own assertion if the tool had not been built.
        if (c.needsTool && !tool)
            continue;
        // Several cases expect the same start of a message, so a line from an earlier case must
        // not satisfy a later one.
        log.records.clear();
        const QString path = c.prepare(*this);
        const QString base = QFileInfo(path).completeBaseName();
        const XJVContainer got = load(path, QString::fromUtf8(c.extension), 55);
        SCOPED_TRACE(c.what);
        expectPlaceholder(got, base, 55);
        EXPECT_TRUE(log.hasStart(LogLevel::Shout, QString::fromUtf8(c.logged)));
        // In the blocked case a plain file stands where the folder should be, so there is nothing
        // to search.
        if (QFileInfo(workFolder()).isDir()) {
            EXPECT_EQ(filesBelow(workFolder()), QStringList());
        }
        // Takes away the blocking file. Where the path is a folder, QFile::remove fails and
        // changes nothing.
        QFile::remove(work.filePath("data/xjvtool"));
    }
}

TEST_F(LoaderTest, ContainerToolEndingWithAnErrorCodeGivesThePlaceholder)
{
    installXjvtool();
    auto runner = scriptedRunner();
    // Every start is answered at once with exit code 3, so the tool itself does not run and its
    // output is missing as well.
    runner->handler = [](ScriptedRunner::Start& s) {
        ScriptedRunner::answer(s, 3);
        return true;
    };
    const QString path = work.write("share/x.xjv", "x");
    expectPlaceholder(load(path, "jpg", 8), QStringLiteral("x"), 8);
    // The message names the work copy, not the source: the work folder, then the load's own
    // folder, then x.xjv. The name of the middle folder is not known beforehand and is read from
    // the path handed to the tool.
    EXPECT_TRUE(log.has(LogLevel::Shout, QStringLiteral("Cannot decrypt file ") + workFolder().section('/', 0, -1)
                                             + QStringLiteral("/")
                                             + QFileInfo(runner->starts.at(0).arguments.at(1)).dir().dirName()
                                             + QStringLiteral("/x.xjv")));
    EXPECT_EQ(filesBelow(workFolder()), QStringList());
}

// ---- DICOM ------------------------------------------------------------------

TEST_F(LoaderTest, DicomFilesGetAPreviewFromTarvex)
{
    if (!haveImg2dcm() || !haveTarvex() || !haveXjvtool())
        GTEST_SKIP() << "img2dcm, Tarvex.jar or the container tool missing";
    installXjvtool();
    installTarvex();
    const QString dicom = makeDicom(work.filePath("source/Aufnahme.dcm"), 1);
    const QByteArray dicomBytes = readFile(dicom);

    // The extension argument decides whether a file is treated as DICOM, so scan.jpg handed in as
    // "dcm" gets a preview. For DICOM the result says "dcm" even when "DCM" was asked for, unlike
    // plain pictures, which keep the case of the argument.
    struct Case {
        const char* what;
        QString path;
        const char* extension;
        QString name;
    };
    const std::vector<Case> cases = {
        {"plain DICOM", dicom, "dcm", "Aufnahme"},
        {"plain DICOM, upper-case extension argument", dicom, "DCM", "Aufnahme"},
        {"DICOM named .jpg, handed in as dcm", [&] {
             const QString p = work.filePath("source/scan.jpg");
             QFile::copy(dicom, p);
             return p;
         }(), "dcm", "scan"},
        {"DICOM in a container", makeContainer(dicom, work.filePath("share/Aufnahme.xjv")), "dcm", "Aufnahme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XJVContainer got = load(c.path, QString::fromUtf8(c.extension), 31);
        EXPECT_FALSE(got.isPlaceholder());
        EXPECT_EQ(got.name(), c.name);
        EXPECT_EQ(got.extension(), QStringLiteral("dcm"));
        EXPECT_EQ(got.bytes(), dicomBytes);
        ASSERT_TRUE(got.hasPreview());
        // The placeholder also stands in when Tarvex fails, so having a preview is not enough
        // proof that Tarvex made one.
        EXPECT_NE(*got.preview(), placeholder);
        QImage preview;
        ASSERT_TRUE(preview.loadFromData(*got.preview()));
        EXPECT_EQ(preview.size(), QSize(64, 48));
    }
    // Previews, plain DICOM work copies and the decrypted copy of the
    // container are all removed once read.
    EXPECT_EQ(filesBelow(workFolder()), QStringList());
}

// A DICOM file from a container passes through two programs, and the decrypted copy must outlive
// the first because the second reads it. It may be removed only once the preview has been made.
TEST_F(LoaderTest, DecryptedDicomCopyIsRemovedOnceItsPreviewExists)
{
    if (!haveImg2dcm() || !haveTarvex() || !haveXjvtool())
        GTEST_SKIP() << "img2dcm, Tarvex.jar or the container tool missing";
    installXjvtool();
    installTarvex();
    const QString dicom = makeDicom(work.filePath("source/Aufnahme.dcm"), 2);
    const QString path = makeContainer(dicom, work.filePath("share/Aufnahme.xjv"));
    const XJVContainer got = load(path, "dcm", 3);
    EXPECT_FALSE(got.isPlaceholder());
    EXPECT_EQ(got.bytes(), readFile(dicom));
    EXPECT_TRUE(got.hasPreview());
    EXPECT_EQ(filesBelow(workFolder()), QStringList());
}

// Tarvex is deliberately not installed here. A missing preview does not spoil the load: the DICOM
// bytes are delivered and the placeholder picture takes the preview's place.
TEST_F(LoaderTest, DicomWithoutTarvexKeepsItsBytesWithThePlaceholderAsPreview)
{
    if (!haveImg2dcm())
        GTEST_SKIP() << "img2dcm missing";
    const QString dicom = makeDicom(work.filePath("source/Aufnahme.dcm"), 3);
    const XJVContainer got = load(dicom, "dcm", 4);
    EXPECT_FALSE(got.isPlaceholder());
    EXPECT_EQ(got.extension(), QStringLiteral("dcm"));
    EXPECT_EQ(got.bytes(), readFile(dicom));
    ASSERT_TRUE(got.hasPreview());
    EXPECT_EQ(*got.preview(), placeholder);
}

// An exit code other than 0 is treated like a missing Tarvex. The container stays real, and only
// its preview is the placeholder picture.
TEST_F(LoaderTest, TarvexFailingGivesThePlaceholderPreview)
{
    installTarvex();
    auto runner = scriptedRunner();
    runner->handler = [](ScriptedRunner::Start& s) {
        ScriptedRunner::answer(s, 2);
        return true;
    };
    const QString path = work.write("share/a.dcm", "not really DICOM");
    const XJVContainer got = load(path, "dcm", 4);
    EXPECT_FALSE(got.isPlaceholder());
    EXPECT_EQ(got.bytes(), QByteArray("not really DICOM"));
    ASSERT_TRUE(got.hasPreview());
    EXPECT_EQ(*got.preview(), placeholder);
    EXPECT_GE(runner->starts.size(), 1u);
}

TEST_F(LoaderTest, JavaThatCannotBePreparedGivesThePlaceholder)
{
    // A bundled runtime makes the loader run chmod first; when chmod cannot
    // even be started the preview step fails, and the load with it.
    installTarvex();
    work.write("assets/utilities/runtime/bin/java", "#!/bin/sh\n");
    auto runner = scriptedRunner();
    // A program that could not be started is reported through failedToStart, not through an exit
    // code. Here that costs the whole load, whereas the exit code 2 in the test above costs only
    // the preview.
    runner->handler = [](ScriptedRunner::Start& s) {
        ProcessResult r;
        r.failedToStart = true;
        r.errorString = QStringLiteral("no such program");
        s.promise->addResult(r);
        s.promise->finish();
        return true;
    };
    const QString path = work.write("share/a.dcm", "dicom");
    expectPlaceholder(load(path, "dcm", 6), QStringLiteral("a"), 6);
    EXPECT_TRUE(log.has(LogLevel::Info, QStringLiteral("Returning failed XJVContainer a!")));
}

namespace {

// Everything in the work folder: files and the loads' own folders.
QStringList workFolderEntries(const QString& folder)
{
    // Stricter than filesBelow, because an empty folder left behind by a load shows up here too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Short limits for the child programs while a test runs.
struct ShortTimeLimits {
    // The limits are static state of ImageFormatter and outlive the test, so the destructor puts
    // the default set back; otherwise later tests would run their programs under the short limits.
    explicit ShortTimeLimits(std::chrono::milliseconds base)
    {
        ImageFormatter::setTimeLimits({base, std::chrono::milliseconds(0), base});
    }
    ~ShortTimeLimits() { ImageFormatter::setTimeLimits({}); }
};

// Stands in for a program with a shell script below the current directory. The execute right is
// added because a freshly written file does not have it.
void installScript(const QString& relative, const QByteArray& body)
{
    const QString path = QDir::current().filePath(relative);
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

} // namespace

// Loads the same DICOM file three times and looks into the work folder after each round, so a
// leftover is reported in the round that made it.
TEST_F(LoaderTest, RepeatedLoadsOfAPlainDicomLeaveNoCopies)
{
    // Tarvex (scripted) writes its preview beside the work copy, as the real
    // one does; the client reads it and then drops the preview and the copy.
    work.write("assets/utilities/tarvex/Tarvex.jar", "jar");
    auto runner = scriptedRunner();
    QStringList workCopies;
    runner->handler = [&](ScriptedRunner::Start& s) {
        // The DICOM path is the argument at index 3. value() gives an empty text if a start has
        // fewer arguments, where at() would stop the test program.
        const QString dicom = s.arguments.value(3);
        workCopies << dicom;
        // previewPath names the place where the client looks for the preview, so the file has to
        // be there before the start is answered with 0.
        writeFile(ImageFormatter::previewPath(dicom, "jpg"), pngPicture(7));
        ScriptedRunner::answer(s, 0);
        return true;
    };
    const QString source = work.write("share/Aufnahme.dcm", "DICOM bytes");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const XJVContainer got = load(source, "dcm", 10 + i);
        EXPECT_FALSE(got.isPlaceholder());
        EXPECT_EQ(got.bytes(), QByteArray("DICOM bytes"));
        ASSERT_TRUE(got.hasPreview());
        EXPECT_EQ(*got.preview(), pngPicture(7));
        EXPECT_EQ(workFolderEntries(workFolder()), QStringList());
    }
    // One start per load: the DICOM file is not cached by path, so each round makes a copy and a
    // preview again.
    ASSERT_EQ(workCopies.size(), 3);
    for (const QString& copy : workCopies) {
        EXPECT_TRUE(copy.startsWith(workFolder() + "/")) << copy.toStdString();
        EXPECT_FALSE(QFileInfo::exists(copy)) << copy.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(source)) << "the source itself is never touched";
}

// The script takes its fourth argument, for example ".../a.dcm", and writes four bytes to
// ".../a.jpg". Through exec the sleep replaces the shell, so ending the process ends the sleep
// itself and leaves no child running.
TEST_F(LoaderTest, HungTarvexIsEndedAndTheLoadsBehindItGoOn)
{
    // The bundled "runtime" writes half a preview and then hangs.
    installScript("assets/utilities/runtime/bin/java",
                  "p=\"${4%.dcm}.jpg\"\nprintf half > \"$p\"\nexec sleep 30\n");
    work.write("assets/utilities/tarvex/Tarvex.jar", "jar");
    const ShortTimeLimits limits(std::chrono::milliseconds(300));
    const QString dicom = work.write("share/a.dcm", "DICOM bytes");
    const QString picture = work.write("share/b.png", pngPicture(3));

    QElapsedTimer clock;
    clock.start();
    QFuture<XJVContainer> hung = loader->getXJVContainer(dicom, "dcm", 21, {});
    // This load is queued behind the hung one and must still come through with its own picture.
    QFuture<XJVContainer> behind = loader->getXJVContainer(picture, "png", 22, {});
    const XJVContainer got = await(hung, 15000);
    const XJVContainer next = await(behind, 15000);
    // The script would sleep for 30 seconds, so finishing in under 10 shows that it was ended and
    // not waited for. The await limits of 15 seconds lie above this bound, so that a slow run is
    // reported here.
    EXPECT_LT(clock.elapsed(), 10000);

    // The DICOM file keeps its bytes; the half-written preview is not taken.
    EXPECT_FALSE(got.isPlaceholder());
    EXPECT_EQ(got.extension(), QStringLiteral("dcm"));
    EXPECT_EQ(got.bytes(), QByteArray("DICOM bytes"));
    ASSERT_TRUE(got.hasPreview());
    // A preview file exists, but it holds only "half". Its presence must not count once the
    // program was ended for running too long.
    EXPECT_EQ(*got.preview(), placeholder);
    EXPECT_FALSE(next.isPlaceholder());
    EXPECT_EQ(next.bytes(), pngPicture(3));

    bool ended = false;
    for (const LogRecord& r : log.records) {
        // The log is searched by level and logger name, so each severe line from ImageFormatter
        // has to match both the start and the end checked here.
        if (r.level == LogLevel::Severe && r.loggerName == QStringLiteral("ImageFormatter")) {
            ended = true;
            EXPECT_TRUE(r.message.startsWith(
                QStringLiteral("Tarvex was ended after running longer than 300 ms on ") + workFolder() + "/"))
                << r.message.toStdString();
            EXPECT_TRUE(r.message.endsWith(QStringLiteral("/a.dcm"))) << r.message.toStdString();
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(workFolderEntries(workFolder()), QStringList());
}

// Unlike a hung Tarvex, a hung container tool leaves no image to show, so the whole load becomes
// the placeholder.
TEST_F(LoaderTest, HungContainerToolIsEndedAndGivesThePlaceholder)
{
    installScript("assets/utilities/xjvtool/Xjvtool", "echo \"Decrypting $2\"\nexec sleep 30\n");
    const ShortTimeLimits limits(std::chrono::milliseconds(300));
    const QString path = work.write("share/scan.xjv", "container");
    expectPlaceholder(load(path, "jpg", 23), QStringLiteral("scan"), 23);
    // The time-out leaves three lines: a severe one with the limit and the work copy, a shout that
    // the file cannot be decrypted, and a shout with the reason.
    EXPECT_TRUE(log.hasStart(LogLevel::Severe, QStringLiteral("Xjvtool was ended after running longer than 300 ms on ")
                                                   + workFolder() + "/"));
    EXPECT_TRUE(log.hasStart(LogLevel::Shout, QStringLiteral("Cannot decrypt file ") + workFolder() + "/"));
    EXPECT_TRUE(log.has(LogLevel::Shout,
                        QStringLiteral("Something went wrong during XjvTool decryption - Process timed out after 300 ms")));
    EXPECT_EQ(workFolderEntries(workFolder()), QStringList());
}

// ---- cancellation and the queue --------------------------------------------------

TEST_F(LoaderTest, CancelWhileTheContainerToolRuns)
{
    installXjvtool();
    auto runner = scriptedRunner();
    // Returning true without an answer keeps the promise open, so the load stands still in the
    // middle of decryption until the test answers.
    runner->handler = [](ScriptedRunner::Start&) { return true; }; // answered below
    const QString path = work.write("share/a.xjv", "x");
    CancellationToken token;
    QFuture<XJVContainer> future = loader->getXJVContainer(path, "png", 12, token);
    // The cancel must come after the tool has started; any earlier and the load would end before
    // this step was reached.
    spinUntil([&] { return !runner->starts.empty(); });
    ASSERT_EQ(runner->starts.size(), 1u);
    token.cancel();
    // The tool "writes" its output and ends well; the load is still cancelled.
    const auto& s = runner->starts.at(0);
    // With a valid picture in place and exit code 0, nothing but the cancelled token can explain
    // the placeholder.
    writeFile(ImageFormatter::decryptedPath(s.arguments.at(1), s.arguments.at(2)), pngPicture(1));
    ScriptedRunner::answer(runner->starts.at(0), 0);
    const XJVContainer got = await(future);
    EXPECT_TRUE(got.isCancelled());
    expectPlaceholder(got, QStringLiteral("cancelled"), 12);
    // The output of the cancelled load is removed as well, although it was not used.
    EXPECT_EQ(filesBelow(workFolder()), QStringList());
}

// The 23 loads are expected to start in groups of 1, 10, 10 and 2, so the number of starts must
// read 1, 11, 21 and 23 as the groups are finished by hand.
TEST_F(LoaderTest, ContainerStepsRunInBatchesOfTenInTheirOrder)
{
    installXjvtool();
    auto runner = scriptedRunner();
    runner->handler = [](ScriptedRunner::Start&) { return true; };
    std::vector<QFuture<XJVContainer>> loads;
    for (int i = 0; i < 23; ++i)
        loads.push_back(loader->getXJVContainer(work.write(QStringLiteral("share/f%1.xjv").arg(i), "x"), "png", i, {}));

    // Start order is read from the tool's second argument, the path of the work copy, whose base
    // name is still that of the source.
    auto startedNames = [&] {
        QStringList names;
        for (const auto& s : runner->starts)
            names << QFileInfo(s.arguments.at(1)).completeBaseName();
        return names;
    };
    // The end is left out: expectedNames(0, 11) gives f0 to f10.
    auto expectedNames = [](int from, int to) {
        QStringList names;
        for (int i = from; i < to; ++i)
            names << QStringLiteral("f%1").arg(i);
        return names;
    };
    // Writes each output before answering, since the load looks for the file as soon as the tool
    // has ended. The indexes are positions in the start list, which match the load numbers only
    // because the order was checked before.
    auto finish = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            auto& s = runner->starts.at(i);
            writeFile(ImageFormatter::decryptedPath(s.arguments.at(1), s.arguments.at(2)), pngPicture(i));
            ScriptedRunner::answer(s, 0);
        }
    };

    // The first load found the queue idle and runs alone.
    spinUntil([&] { return runner->starts.size() >= 1; });
    // These extra rounds give a second start the chance to happen, so that the check for a single
    // one means something.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(startedNames(), expectedNames(0, 1));
    finish(0, 1);
    spinUntil([&] { return runner->starts.size() >= 11; });
    EXPECT_EQ(startedNames(), expectedNames(0, 11));
    // Nine of ten done: nothing new starts until the tenth ends.
    finish(1, 10);
    // Load 10 is still open here. The free places of the nine finished ones must not be filled
    // before the whole batch is through.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(runner->starts.size(), 11u);
    finish(10, 11);
    spinUntil([&] { return runner->starts.size() >= 21; });
    EXPECT_EQ(startedNames(), expectedNames(0, 21));
    finish(11, 21);
    spinUntil([&] { return runner->starts.size() >= 23; });
    EXPECT_EQ(startedNames(), expectedNames(0, 23));
    finish(21, 23);
    // Each load must get the picture written for its own index, which shows that batching does not
    // mix up the results.
    for (int i = 0; i < 23; ++i) {
        const XJVContainer got = await(loads[i]);
        EXPECT_FALSE(got.isPlaceholder()) << i;
        EXPECT_EQ(got.bytes(), pngPicture(i));
    }
}
