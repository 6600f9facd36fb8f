// The home screen's start-up work: the share check and its two mount dialogs,
// the copies of the packaged tools and the runtime, the GDT folders, and the
// loading indicator until the session is ready. Every child process goes to
// a recording runner; nothing is ever mounted.
#include "frontend/Home.h"
#include "frontend/HomeState.h"

#include "backend/util/Logger.h"
#include "backend/util/Session.h"
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Assets.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "platform/ProcessRunner.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QMutex>
#include <QPromise>
#include <QPushButton>
#include <QThread>

#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <vector>

namespace {

// Polls by running the event loop in slices of at most 20 ms until done() holds or the time is up.
// A condition that already holds returns before any event is handled. done() is asked once more at
// the end, so a condition met during the last slice still counts as success.
bool waitFor(const std::function<bool()>& done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// One child start as the runner saw it. The other two arguments of run(), a string and the time
// limit, are not recorded, so tests can't check them.
struct Call {
    QString program;
    QStringList arguments;
};

// Records every child the client would start and answers at once.
class RecordingRunner : public ProcessRunner {
public:
    // Notes the call and returns a future that is already finished, so callers get their answer
    // without a child process or a wait. Each call answers with the exitCode and standardError set
    // at that moment.
    QFuture<ProcessResult> run(const QString& program, const QStringList& arguments, const QString&,
                               std::optional<std::chrono::milliseconds>) override
    {
        calls.push_back({program, arguments});
        // The promise shares its state with the future, so the result outlives this local object.
        // The order start, addResult, finish matters: a promise destroyed before finish() would
        // leave the future cancelled.
        QPromise<ProcessResult> promise;
        promise.start();
        ProcessResult r;
        r.exitCode = exitCode;
        r.standardError = standardError;
        promise.addResult(r);
        promise.finish();
        return promise.future();
    }
    int count(const QString& program) const
    {
        int n = 0;
        // The comparison yields 0 or 1, so the sum is the number of calls with exactly this
        // program name.
        for (const Call& c : calls)
            n += c.program == program;
        return n;
    }
    // Kept in the order of the starts, which the tests use through front() and back(). A test
    // clears it to count the children of a later start alone.
    std::vector<Call> calls;
    // Set both before the start-up work to let every child fail in the same way; the defaults
    // describe a child that succeeds with no error output.
    int exitCode = 0;
    QByteArray standardError;
};

// One archive member, filled by position in braces. A folder ignores its content; a link carries
// its target there, as in {"runtime/bin/jli", "/etc/passwd", false, true}.
struct Entry {
    QString name;
    QByteArray content;
    bool folder = false;
    bool link = false;
};

// A ZIP archive in memory, made with libzip.
QByteArray makeZip(const QString& dir, const std::vector<Entry>& entries)
{
    // The archive is built as a file and then read back, because libzip works on a path here. The
    // same path serves each call, so the old file is removed first.
    const QString path = dir + QStringLiteral("/fixture.zip");
    QFile::remove(path);
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return {};
    // libzip reads the buffers only in zip_close, and the last argument 0 of zip_source_buffer
    // leaves their ownership here. The bytes must therefore live until the archive is closed. When
    // the vector grows it moves the QByteArray objects, but their heap data stays in place, so the
    // pointers remain valid.
    std::vector<QByteArray> keep;
    for (const Entry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index = -1;
        if (e.folder) {
            index = zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            keep.push_back(e.content);
            zip_source_t* s = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
            index = zip_file_add(z, name.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        // ZIP keeps the Unix file mode in the upper 16 bits of the external attributes, hence the
        // shift. S_IFLNK | 0777 is octal 120777, or 0xA1FF, which becomes 0xA1FF0000. Without this
        // the member would be an ordinary file that merely contains a path.
        if (index >= 0 && e.link)
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    // Only this call writes the members to disk, so the file must not be read before it. If the
    // file can't be opened afterwards, the caller gets an empty array.
    zip_close(z);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Redirects the process-wide services to test doubles or the temporary folder: logger, box store,
// process runner, configuration and the volumes root. The bundle map plays the packaged assets. A
// test adjusts the bundle, runner and share folder first, then calls makeHome() and starts the
// work, and finally checks files, recorded calls and log lines.
class HomeTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A failed ASSERT in the base class only leaves the base SetUp, so without this check the
        // set-up would go on after a failed start.
        if (HasFatalFailure())
            return;
        Fonts::load();
        Logger::setRootLevel(LogLevel::Fine);
        // The subscriber holds a pointer to this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        Logger::setRootSubscriber([this](const LogRecord& r) { records << r.message; });
        // The boxes are closed and the directory is changed before "application" is opened. In
        // that order the stop_GDT_for_mount flag is kept under the test's own folder.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        BoxStore::instance().openBox(QStringLiteral("application"));
        volumes = work.filePath(QStringLiteral("Volumes"));
        QDir().mkpath(volumes);
        // The share is looked for at Pelvane3 below this root. A test plays a mounted share by
        // creating that plain folder, and a missing share by leaving it out.
        qputenv("PELVANE_VOLUMES_ROOT", volumes.toUtf8());
        runner = std::make_shared<RecordingRunner>();
        ProcessRunner::setInstance(runner);
        Config::instance().server_ip = QStringLiteral("192.168.10.20");
        workDir = work.filePath(QStringLiteral("support"));
        // The keys are full asset names including the leading "assets/". With the six fonts and
        // the runtime archive below, the map has eleven entries.
        bundle = {
            {QStringLiteral("assets/utilities/xjvtool/Xjvtool"), QByteArray("#!/bin/sh\necho xjv\n")},
            {QStringLiteral("assets/utilities/xjvtool/xjvtool.key"), QByteArray("0123456789abcdef")},
            {QStringLiteral("assets/utilities/tarvex/Tarvex.jar"), QByteArray("PK-tarvex")},
            {QStringLiteral("assets/utilities/pixoran/Pixoran.jar"), QByteArray("PK-pixoran")},
        };
        // Each font has its own content, "font 0" to "font 100", so a copy written under the wrong
        // name fails the comparison.
        for (int size : {0, 20, 40, 60, 80, 100})
            bundle.insert(QStringLiteral("assets/fonts/vg_%1.zip").arg(size), QByteArray("font ") + QByteArray::number(size));
        // Covers three kinds of member: an explicit folder, a file with content, and an empty
        // file, which has to appear after unpacking too.
        bundle.insert(QStringLiteral("assets/utilities/runtime.zip"),
                      makeZip(work.path(), {{QStringLiteral("runtime/"), {}, true},
                                            {QStringLiteral("runtime/bin/java"), "#!/bin/sh\n"},
                                            {QStringLiteral("runtime/lib/modules"), ""}}));
        // The window has to exist before makeHome(), which builds Home on it and takes its size.
        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        window->show();
        AppWindow::setMainWindow(window.get());
    }
    void TearDown() override
    {
        // topmost() is asked again on each turn, so stacked dialogs go one after the other until
        // none is left. They go before Home and the window are released.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        // Home was built on the window, so it is released first. The session, the main window
        // pointer and the window itself follow.
        home.reset();
        Session::destroy();
        AppWindow::setMainWindow(nullptr);
        window.reset();
        ProcessRunner::setInstance(nullptr);
        qunsetenv("PELVANE_VOLUMES_ROOT");
        Logger::setRootSubscriber({});
        BoxStore::instance().closeAll();
    }

    // Builds a Home with the test's work folder and bundle. By default nothing is started, so a
    // test can call single steps of the state itself; startWork runs the whole start().
    Home* makeHome(bool startWork = false)
    {
        // A second call in one test plays a new start of the client on the same work folder. The
        // new Home is built before the assignment deletes the previous one.
        home = std::make_unique<Home>(window.get(), Home::LayoutBuilder{}, false);
        home->resize(window->size());
        home->state()->setWorkDirectory(workDir);
        // A name that is not in the map yields an empty array, which is how a test makes an asset
        // count as not packaged. The loader is also called from other threads, so the bundle must
        // not be changed while copies are running.
        home->state()->setBundleLoader([this](const QString& name) { return bundle.value(name); });
        home->show();
        if (startWork)
            home->start();
        return home.get();
    }
    // Runs the share check and waits for every copy.
    void runStartUp()
    {
        // The connection is made before the work starts, so no signal can be missed.
        int done = 0;
        QObject::connect(home->state(), &HomeState::assetDone, home.get(), [&done](const QString&) { ++done; });
        home->state()->ensureShareMountedAndExploitUtilities();
        // Ten signals are awaited even when assets are missing or an archive is refused, so those
        // report as done too. A timeout only ends this helper; the calling test runs on into its
        // own checks.
        ASSERT_TRUE(waitFor([&] { return done == 10; }));
    }
    // Takes the name without its leading "assets/", because that part is added here.
    QString target(const QString& name) const { return workDir + QStringLiteral("/assets/") + name; }
    // Returns an empty string both when no dialog is open and when the topmost one doesn't hold a
    // PelvaneDialog.
    QString topTitle() const
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        auto* frame = d ? qobject_cast<PelvaneDialog*>(d->content()) : nullptr;
        return frame ? frame->titleLabel()->text() : QString();
    }
    // Clicks the first button of the topmost dialog whose text matches exactly, then lets the
    // event loop handle what follows, such as the next dialog.
    void press(const QString& button)
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        ASSERT_NE(d, nullptr);
        for (QPushButton* b : d->content()->findChildren<QPushButton*>())
            if (b->text() == button) {
                // The function returns right after the click, since the click may close the dialog
                // that owns the remaining buttons in the list.
                b->click();
                QCoreApplication::processEvents();
                return;
            }
        FAIL() << "no button " << button.toStdString();
    }
    // An invalid variant means the flag is not set. The tests expect true while the share is
    // missing and an invalid value once it is found.
    QVariant stopForMount() const { return BoxStore::application()->get(QStringLiteral("stop_GDT_for_mount")); }
    // Saves a picture of the window below the build folder. Only the saving is checked; the
    // picture is not compared with anything.
    void shot(const QString& name)
    {
        const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->grab().save(dir + QLatin1Char('/') + name));
    }

    // Declared first and so destroyed last, after the widgets.
    TempWorkDir work;
    QString volumes, workDir;
    QMap<QString, QByteArray> bundle;
    std::shared_ptr<RecordingRunner> runner;
    std::unique_ptr<QWidget> window;
    // Declared after window, so member destruction would also release it before the window.
    std::unique_ptr<Home> home;
    QStringList records;
};

// Three starts run on the same work folder: a fresh one that writes everything, one that finds
// everything present, and one after a single tool has changed.
TEST_F(HomeTest, SharePresentCopiesEveryAssetOnce)
{
    QDir().mkpath(volumes + QStringLiteral("/Pelvane3"));
    // Plays a flag left over from an earlier start without the share; the check has to remove it
    // when it finds the share.
    BoxStore::application()->put(QStringLiteral("stop_GDT_for_mount"), true);
    makeHome();
    runStartUp();
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_FALSE(stopForMount().isValid());
    for (const QString& name : bundle.keys()) {
        // The runtime's result is its unpacked tree, which is checked on its own below.
        if (name.endsWith(QLatin1String("runtime.zip")))
            continue;
        // mid(7) cuts off "assets/", which is seven characters long, because target() adds it
        // again.
        QFile f(target(name.mid(7)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(f.readAll(), bundle.value(name)) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(workDir + QStringLiteral("/assets/utilities/runtime/bin/java")));
    EXPECT_TRUE(QFileInfo::exists(workDir + QStringLiteral("/assets/utilities/runtime/lib/modules")));
    // Of the listed permission bits, only read and write for the owner may be set. The mask also
    // drops the User flags, which Qt reports in addition for the user running the test.
    EXPECT_EQ(QFileInfo(target(QStringLiteral("utilities/xjvtool/xjvtool.key"))).permissions()
                  & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                     | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Nine files and the Java executable are made executable; the key is not.
    EXPECT_EQ(runner->count(QStringLiteral("chmod")), 10);
    // Every recorded child must be "chmod"-shaped: "+x" followed by one path. As the share is
    // present, no mount command may appear among them.
    for (const Call& c : runner->calls) {
        ASSERT_EQ(c.arguments.size(), 2);
        EXPECT_EQ(c.arguments[0], QStringLiteral("+x"));
        EXPECT_FALSE(c.arguments[1].endsWith(QLatin1String("xjvtool.key")));
    }
    // No temporary folder or file is left beside the copies.
    EXPECT_EQ(QDir(workDir + QStringLiteral("/assets/utilities"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                  .filter(QLatin1String(".unpack"))
                  .size(),
              0);

    // A second start finds everything present: nothing is written, no chmod
    // runs. The tools and their copies are read off the UI thread.
    runner->calls.clear();
    makeHome();
    // The loader may run on several threads at once, so the list needs a lock. Both locals are
    // captured by reference and have to live until the copies end, which runStartUp() waits for.
    QMutex readLock;
    QStringList readOffTheUiThread;
    home->state()->setBundleLoader([this, &readLock, &readOffTheUiThread](const QString& name) {
        // Only reads from other threads are noted, so a tool that was read on the UI thread alone
        // would be missing from the list.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            QMutexLocker locked(&readLock);
            readOffTheUiThread << name;
        }
        return bundle.value(name);
    });
    runStartUp();
    EXPECT_EQ(runner->count(QStringLiteral("chmod")), 0);
    for (const char* tool : {"assets/utilities/xjvtool/Xjvtool", "assets/utilities/tarvex/Tarvex.jar",
                             "assets/utilities/pixoran/Pixoran.jar"})
        EXPECT_TRUE(readOffTheUiThread.contains(QString::fromLatin1(tool))) << tool;

    // After an upgrade the bundle's tool differs: the copy is replaced.
    bundle[QStringLiteral("assets/utilities/xjvtool/Xjvtool")] = "#!/bin/sh\necho newer\n";
    // The copies of the second start are still in place, so only the changed tool differs from its
    // packaged content.
    makeHome();
    runStartUp();
    QFile tool(target(QStringLiteral("utilities/xjvtool/Xjvtool")));
    ASSERT_TRUE(tool.open(QIODevice::ReadOnly));
    EXPECT_EQ(tool.readAll(), QByteArray("#!/bin/sh\necho newer\n"));
    // The second start added no chmod, so the one counted here belongs to the replaced tool. The
    // other files are left alone.
    ASSERT_EQ(runner->count(QStringLiteral("chmod")), 1);
    EXPECT_EQ(runner->calls.back().arguments[1], target(QStringLiteral("utilities/xjvtool/Xjvtool")));
}

// The build's bundle holds the tools under their asset names, the key
// beside the container tool readable by its owner only.
TEST(HomeBundle, HoldsTheBuiltTools)
{
    // Uses the real packaged assets rather than the fixture's map, so it fails when the build
    // didn't put a tool where the client loads it.
    for (const char* name : {"assets/utilities/xjvtool/Xjvtool", "assets/utilities/xjvtool/xjvtool.key",
                             "assets/utilities/tarvex/Tarvex.jar", "assets/utilities/pixoran/Pixoran.jar"})
        EXPECT_FALSE(Assets::load(QString::fromLatin1(name)).isEmpty()) << name;
    EXPECT_EQ(Assets::load(QStringLiteral("assets/utilities/xjvtool/xjvtool.key")).size(), 16);
    const QFileInfo key(Assets::bundleDir() + QStringLiteral("/utilities/xjvtool/xjvtool.key"));
    // The User flags repeat the owner's rights for the running user and are masked out; any other
    // bit beyond owner read and write makes the comparison fail.
    EXPECT_EQ(key.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(QDir(QStringLiteral(PELVANE_SOURCE_DIR "/assets/utilities")).exists())
        << "nothing is written into the source tree";
}

TEST_F(HomeTest, MissingAssetsAreSkippedWithALogLineAndChmodFailuresStopNothing)
{
    QDir().mkpath(volumes + QStringLiteral("/Pelvane3"));
    bundle.remove(QStringLiteral("assets/utilities/runtime.zip"));
    bundle.remove(QStringLiteral("assets/fonts/vg_40.zip"));
    // Each chmod now fails, yet every file still has to be copied and reported.
    runner->exitCode = 1;
    runner->standardError = "chmod: nope";
    makeHome();
    // Two assets are gone from the bundle, and ten signals are still awaited: a skipped asset must
    // report as well, or the start-up would never be complete.
    runStartUp();
    EXPECT_TRUE(records.contains(QStringLiteral("Asset utilities/runtime.zip is not packaged with this client, skipped")));
    EXPECT_TRUE(records.contains(QStringLiteral("Asset fonts/vg_40.zip is not packaged with this client, skipped")));
    EXPECT_TRUE(records.contains(QStringLiteral("Failed to set executable permission: chmod: nope")));
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("fonts/vg_40.zip"))));
    // vg_60 comes after the missing vg_40, which shows that a skipped asset doesn't end the row.
    EXPECT_TRUE(QFileInfo::exists(target(QStringLiteral("fonts/vg_60.zip"))));
    EXPECT_TRUE(QFileInfo::exists(target(QStringLiteral("utilities/pixoran/Pixoran.jar"))));
}

// An archive with an entry that leaves its folder, or a link, is refused whole.
TEST_F(HomeTest, RuntimeArchiveWithAnEscapingEntryIsRefusedWhole)
{
    struct Case {
        const char* name;
        Entry bad;
    };
    // Each case puts its bad entry behind a good one. Unpacking entry by entry without looking at
    // the whole archive first would leave runtime/bin/java behind.
    const std::vector<Case> cases = {
        {"dot-dot", {QStringLiteral("../x"), "escaped"}},
        {"nested dot-dot", {QStringLiteral("runtime/../../x"), "escaped"}},
        {"absolute", {QStringLiteral("/tmp/x"), "escaped"}},
        {"link", {QStringLiteral("runtime/bin/jli"), "/etc/passwd", false, true}},
    };
    const QString utilities = workDir + QStringLiteral("/assets/utilities");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray zip =
            makeZip(work.path(), {{QStringLiteral("runtime/bin/java"), "#!/bin/sh\n"}, c.bad});
        // An archive that could not be built would be refused as well, and the case would prove
        // nothing.
        ASSERT_FALSE(zip.isEmpty());
        QString error;
        EXPECT_FALSE(HomeState::unpackArchive(zip, utilities, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(utilities + QStringLiteral("/runtime/bin/java")));
        // From the utilities folder, both "../x" and "runtime/../../x" lead to assets/x. The next
        // line covers an entry whose dots were merely dropped.
        EXPECT_FALSE(QFileInfo::exists(workDir + QStringLiteral("/assets/x")));
        EXPECT_FALSE(QFileInfo::exists(utilities + QStringLiteral("/x")));
    }
    // "..x/y" is allowed because only a whole path part ".." leaves the folder, and a trailing
    // slash as in "runtime/" marks a folder.
    for (const char* name : {"runtime/bin/java", "x", "a/b/c", "runtime/", "..x/y"})
        EXPECT_TRUE(HomeState::safeEntryName(QString::fromLatin1(name))) << name;
    // Besides the climbing and absolute names, backslashes, a drive letter and the empty name are
    // refused, on every platform alike.
    for (const char* name : {"../x", "/x", "a/../../x", "..", "a\\..\\x", "C:/x", ""})
        EXPECT_FALSE(HomeState::safeEntryName(QString::fromLatin1(name))) << name;
    // The error pointer may be null when the caller doesn't need the reason.
    EXPECT_FALSE(HomeState::unpackArchive("not a zip", utilities, nullptr));

    // Through the start-up work: logged, nothing unpacked, the other copies done.
    QDir().mkpath(volumes + QStringLiteral("/Pelvane3"));
    bundle[QStringLiteral("assets/utilities/runtime.zip")] =
        makeZip(work.path(), {{QStringLiteral("runtime/bin/java"), "#!/bin/sh\n"}, {QStringLiteral("../x"), "x"}});
    makeHome();
    runStartUp();
    EXPECT_FALSE(records.filter(QStringLiteral("Could not unpack utilities/runtime.zip")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(utilities + QStringLiteral("/runtime/bin/java")));
    EXPECT_TRUE(QFileInfo::exists(target(QStringLiteral("utilities/tarvex/Tarvex.jar"))));
}

TEST_F(HomeTest, ShareMissingAsksToMountAndChecksAgain)
{
    makeHome();
    // The count is kept here rather than in runStartUp(), which would wait for copies that can't
    // start before the dialog is answered.
    int done = 0;
    QObject::connect(home->state(), &HomeState::assetDone, home.get(), [&done](const QString&) { ++done; });
    home->state()->ensureShareMountedAndExploitUtilities();
    QCoreApplication::processEvents();
    EXPECT_EQ(stopForMount(), QVariant(true));
    EXPECT_EQ(topTitle(), HomeState::mountRequestTitle());
    EXPECT_TRUE(records.contains(QStringLiteral("Pelvane3 share at ") + volumes + QStringLiteral("/Pelvane3 does not exist!")));
    EXPECT_EQ(done, 0) << "nothing is copied before the user answered";
    shot(QStringLiteral("home_mount_request.png"));

    press(HomeState::connectButton());
    // front() on an empty vector is undefined, so the size is asserted first. The mount command
    // must be the first child, ahead of any chmod.
    ASSERT_GE(runner->calls.size(), 1u);
    EXPECT_EQ(runner->calls.front().program, QStringLiteral("gio"));
    EXPECT_EQ(runner->calls.front().arguments,
              (QStringList{QStringLiteral("mount"), QStringLiteral("smb://192.168.10.20/Pelvane3")}));
    // The copies start once the user has answered, although the share folder still doesn't exist:
    // the runner reported success without mounting anything.
    ASSERT_TRUE(waitFor([&] { return done == 10; }));
    EXPECT_EQ(topTitle(), HomeState::mountFinishTitle());
    EXPECT_EQ(stopForMount(), QVariant(true));
    shot(QStringLiteral("home_mount_finish.png"));

    // Still missing: asked again.
    press(HomeState::checkButton());
    EXPECT_EQ(topTitle(), HomeState::mountRequestTitle());
    EXPECT_EQ(stopForMount(), QVariant(true));
    press(HomeState::connectButton());
    // Creating the folder plays the mount that has succeeded by the time the user presses the
    // check button.
    QDir().mkpath(volumes + QStringLiteral("/Pelvane3"));
    press(HomeState::checkButton());
    EXPECT_FALSE(stopForMount().isValid());
    QCoreApplication::processEvents();
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(HomeTest, MountCommandFromTheServerAddress)
{
    struct Case {
        const char* ip;
        // An empty optional means that no command is to be run for this address.
        std::optional<QStringList> expected;
    };
    // A space, a slash or a question mark in the address would form no URL or shift its parts:
    // "evil/../x" would no longer name just a host.
    const std::vector<Case> cases = {
        {"192.168.10.20", QStringList{QStringLiteral("gio"), QStringLiteral("mount"), QStringLiteral("smb://192.168.10.20/Pelvane3")}},
        {"praxis-server", QStringList{QStringLiteral("gio"), QStringLiteral("mount"), QStringLiteral("smb://praxis-server/Pelvane3")}},
        {"", std::nullopt},
        {"a b", std::nullopt},
        {"evil/../x", std::nullopt},
        {"host?x=1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeState::mountCommand(QString::fromLatin1(c.ip)), c.expected) << c.ip;

    // A server address that forms no URL: logged, nothing is run.
    Config::instance().server_ip = QStringLiteral("a b");
    makeHome();
    // Opens the first dialog directly, without the share check, since only the connect button
    // matters here.
    home->state()->showMountRequest();
    press(HomeState::connectButton());
    EXPECT_EQ(runner->count(QStringLiteral("gio")), 0);
    EXPECT_FALSE(records.filter(QStringLiteral("forms no share address")).isEmpty());
}

TEST_F(HomeTest, GDTFoldersFollowHome)
{
    Config::instance().gdt_importfolder = QStringLiteral("/configured/in");
    Config::instance().gdt_exportfolder = QStringLiteral("/configured/out");
    makeHome();
    // HOME belongs to the whole process, so its value is kept and put back for the second half and
    // for later tests.
    const QByteArray oldHome = qgetenv("HOME");
    qunsetenv("HOME");
    home->state()->correctGDTPath();
    // Without HOME there is no folder to derive, so the configured ones stay. With it, both are
    // overwritten by the same GDT folder, configured or not.
    EXPECT_EQ(Config::instance().gdt_importfolder, QStringLiteral("/configured/in"));
    EXPECT_EQ(Config::instance().gdt_exportfolder, QStringLiteral("/configured/out"));
    qputenv("HOME", oldHome);
    home->state()->correctGDTPath();
    EXPECT_EQ(Config::instance().gdt_importfolder, QString::fromLocal8Bit(oldHome) + QStringLiteral("/GDT"));
    EXPECT_EQ(Config::instance().gdt_exportfolder, QString::fromLocal8Bit(oldHome) + QStringLiteral("/GDT"));
}

// A silent server: the loading indicator stays, the share dialog still comes.
TEST_F(HomeTest, SilentServerKeepsTheLoadingIndicator)
{
    server->control(QJsonObject{{QStringLiteral("silent"), true}});
    // With a default timeout of 60 seconds the unanswered queries don't time out during the test,
    // so the loading state holds.
    QueryStorage::instance().setDefaultTimeout(60000);
    makeHome(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(home->showsMainLayout());
    EXPECT_TRUE(home->loadingIndicator()->isVisible());
    EXPECT_EQ(home->loadingIndicator()->size(), QSize(75, 75));
    // The share folder was not created, so the request appears although the server hasn't
    // answered.
    EXPECT_EQ(topTitle(), HomeState::mountRequestTitle());
    // The dialog is closed so that the picture shows the indicator uncovered.
    AnimatedDialog::closeTopmost();
    QCoreApplication::processEvents();
    shot(QStringLiteral("home_loading.png"));
    // Lets the server answer again before the fixture is torn down.
    server->control(QJsonObject{{QStringLiteral("silent"), false}});
}

TEST_F(HomeTest, SessionReadyShowsTheMainLayout)
{
    QDir().mkpath(volumes + QStringLiteral("/Pelvane3"));
    makeHome(true);
    // Home switches its layout when the session is ready, so the checks below would be too early
    // without this wait.
    ASSERT_TRUE(waitFor([&] { return Session::instance().sessionReady(); }));
    EXPECT_TRUE(home->showsMainLayout());
    EXPECT_FALSE(home->loadingIndicator()->isVisible());
}

} // namespace
