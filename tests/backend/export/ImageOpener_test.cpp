// Opening files in other programs through the URL-launcher layer, with a fake
// "xdg-open" first on PATH that records its argument and the file it was
// given, and exits or keeps running as told.

#include "backend/export/ImageOpener.h"

#include "helpers/AnimatedDialog.h"
#include "platform/Platform.h"
#include "platform/PluginRegistry.h"
#include "platform/ProcessRunner.h"
#include "platform/qt/QtUrlLauncher.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace std::chrono_literals;

namespace {

const char* const kFakeOpener = R"(#!/bin/sh
# Records one opening: the argument count, the argument and a copy of the file.
dir="$FAKE_OPEN_DIR"
n=$(cat "$dir/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$dir/count"
echo "$#" >> "$dir/argc"
printf '%s\n' "$1" >> "$dir/args"
path=$(printf '%s' "$1" | sed 's|^file://||')
cp "$path" "$dir/file$n"
if [ "$n" = "$FAKE_OPEN_FAIL_AT" ]; then exit 3; fi
if [ "$FAKE_OPEN_MODE" = wait ]; then
  echo $$ > "$dir/pid"
  exec sleep 60
fi
exit 0
)";

// Runs this thread's event loop by hand, because blocking in waitForFinished() would stall work
// that is delivered through it. A timeout is only a non-fatal failure and the future is returned
// either way. An exception stored in the future is not thrown here; callers bring it out with
// waitForFinished().
template <typename T>
QFuture<T> settle(QFuture<T> future, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(future.isFinished());
    return future;
}

// A file that can't be opened gives empty bytes, which the callers below turn into the number 0 or
// an empty list.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Signal 0 delivers nothing and only checks that the process can be signalled. The test for pid >
// 0 matters because kill() takes 0 and negative numbers as process groups. A child that has ended
// but was not yet reaped still counts as alive.
bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// A DICOM file starts with a 128-byte preamble and "DICM"; with the 12 bytes after it this makes
// 144. The zero bytes inside also show whether the content survives as binary data.
QByteArray dicomBytes()
{
    QByteArray bytes(128, '\0');
    bytes += "DICM";
    bytes += QByteArray::fromHex("02000000554c0400c8000000");
    return bytes;
}

// Puts the fake opener in front of the real one and registers the launcher layer under test. PATH,
// the FAKE_OPEN variables, the registry pointer and the instant transitions belong to the whole
// process, so TearDown has to set them back for the next test.
class ImageOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = std::make_unique<TempWorkDir>();
        ASSERT_TRUE(fakeBin.isValid() && record.isValid());
        const QString script = fakeBin.filePath(QStringLiteral("xdg-open"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kFakeOpener);
        f.close();
        // Without the execute bit the search along PATH would not run this file.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath = qgetenv("PATH");
        // The old PATH stays behind the fake directory because the script itself needs cat, sed,
        // cp and sleep.
        qputenv("PATH", fakeBin.path().toUtf8() + ':' + oldPath);
        qputenv("FAKE_OPEN_DIR", record.path().toUtf8());
        // Values inherited from the environment would change what the fake does, so a test starts
        // without them and sets its own.
        qunsetenv("FAKE_OPEN_FAIL_AT");
        qunsetenv("FAKE_OPEN_MODE");
        registry.registrarFor(QStringLiteral("UrlLauncherPlugin"))
            ->registerLayer(std::make_shared<QtUrlLauncher>(300ms));
        // Platform gets a plain pointer to a fixture member, which must be withdrawn before the
        // fixture is destroyed.
        Platform::setRegistry(&registry);
        AnimatedDialog::setInstantTransitions(true);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
    }
    void TearDown() override
    {
        // Open dialogs go first, while the window still exists.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        // Without a pid file this reads as 0, alive(0) is false and nothing is signalled. The file
        // exists only after an opening in wait mode.
        const qint64 pid = readAll(record.filePath(QStringLiteral("pid"))).trimmed().toLongLong();
        if (alive(pid))
            ::kill(pid_t(pid), SIGTERM); // the viewer this test started
        window.reset();
        AnimatedDialog::setInstantTransitions(false);
        Platform::setRegistry(nullptr);
        qputenv("PATH", oldPath);
        qunsetenv("FAKE_OPEN_DIR");
        qunsetenv("FAKE_OPEN_FAIL_AT");
        qunsetenv("FAKE_OPEN_MODE");
        work.reset();
    }

    // The count file is overwritten at each opening, so it holds just the latest number; no file
    // means 0 openings.
    int openings() const { return readAll(record.filePath(QStringLiteral("count"))).trimmed().toInt(); }
    QStringList arguments() const
    {
        // The script appends one line per opening, and the last line break would otherwise add an
        // empty entry.
        return QString::fromUtf8(readAll(record.filePath(QStringLiteral("args")))).split('\n', Qt::SkipEmptyParts);
    }
    // Numbers start at 1, in the order of the openings: opened(2) is the copy taken by the second
    // run of the script.
    QByteArray opened(int n) const { return readAll(record.filePath(QStringLiteral("file%1").arg(n))); }
    QStringList tempFiles() const { return QDir(ImageOpener::tempDir()).entryList(QDir::Files, QDir::Name); }

    // Joins the text of the labels in the topmost dialog, not just its title. Without a dialog the
    // string is null, so a contains() check on it is false.
    static QString topTitle()
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        if (!d)
            return QString();
        QStringList texts;
        for (QLabel* l : d->content()->findChildren<QLabel*>())
            texts << l->text();
        return texts.join('\n');
    }

    std::unique_ptr<TempWorkDir> work;
    // Both directories are deleted with the fixture, after TearDown has read the pid file from
    // record.
    QTemporaryDir fakeBin, record;
    QByteArray oldPath;
    PluginRegistry registry;
    std::unique_ptr<QWidget> window;
};

TEST_F(ImageOpenerTest, EmptyListShowsOnlyTheNotice)
{
    ImageOpener opener(window.get());
    // The future finishes while the notice is still on screen, so openAll does not wait for the
    // user to dismiss it.
    settle(opener.openAll({}));
    EXPECT_EQ(openings(), 0);
    ASSERT_EQ(AnimatedDialog::openDialogs().size(), 1);
    const QString texts = topTitle();
    EXPECT_TRUE(texts.contains(QStringLiteral("Keine Dateien ausgewählt!")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Wählen Sie eine oder mehrere Dateien aus, die Sie öffnen möchten")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Dateien wurden geöffnet!")));
    EXPECT_EQ(AnimatedDialog::topmost()->transition(), DialogTransitionType::size);
    EXPECT_EQ(AnimatedDialog::topmost()->duration(), 650);
    EXPECT_TRUE(AnimatedDialog::topmost()->barrierDismissible());
}

TEST_F(ImageOpenerTest, DicomGoesOutAsItselfAndPicturesAsTheirBytes)
{
    ImageOpener opener(window.get());
    // Short enough for the dialog to close by itself within the five seconds allowed at the end.
    opener.setFinishedDialogDelay(50);
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0 a picture", 15);
    // The container carries the DICOM bytes and a preview; the comparison with opened(1) shows
    // that the preview is not what goes out.
    const XJVContainer dicom(1, QStringLiteral("Aufnahme"), QStringLiteral("dcm"), dicomBytes(), QByteArray("preview"));
    const XJVContainer picture(2, QStringLiteral("Front"), QStringLiteral("jpg"), jpeg);
    QFuture<void> done = opener.openAll({dicom, picture});
    settle(done);
    // waitForFinished() rethrows an exception stored in the future, so this is the check that the
    // run succeeded.
    EXPECT_NO_THROW(done.waitForFinished());
    ASSERT_EQ(openings(), 2);
    EXPECT_EQ(opened(1), dicomBytes());
    EXPECT_EQ(opened(2), jpeg);
    // One argument each: the file's "file:" address.
    EXPECT_EQ(readAll(record.filePath(QStringLiteral("argc"))), QByteArray("1\n1\n"));
    const QStringList args = arguments();
    ASSERT_EQ(args.size(), 2);
    EXPECT_TRUE(args.at(0).startsWith(QStringLiteral("file:///"))) << args.at(0).toStdString();
    EXPECT_TRUE(args.at(0).endsWith(QStringLiteral(".dcm")));
    EXPECT_TRUE(args.at(1).endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(QFileInfo(QUrl(args.at(0)).toLocalFile()).absolutePath(), QFileInfo(ImageOpener::tempDir()).absoluteFilePath());
    // The file name starts with the clock's time in milliseconds since 1970, which has 13 digits
    // at present.
    EXPECT_TRUE(QFileInfo(QUrl(args.at(0)).toLocalFile()).completeBaseName().contains(QRegularExpression("^\\d{13}")));
    // The done dialog, which closes itself.
    EXPECT_TRUE(topTitle().contains(QStringLiteral("Dateien wurden geöffnet!")));
    EXPECT_TRUE(topTitle().contains(QStringLiteral("Dialog schließt sich automatisch.")));
    EXPECT_EQ(AnimatedDialog::topmost()->transition(), DialogTransitionType::sizeFade);
    EXPECT_FALSE(AnimatedDialog::topmost()->barrierDismissible());
    QDeadlineTimer deadline(5000);
    // The dialog may be marked as closing or be gone altogether when the loop looks, so both end
    // the wait.
    while (AnimatedDialog::topmost() && !AnimatedDialog::topmost()->isClosing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(!AnimatedDialog::topmost() || AnimatedDialog::topmost()->isClosing());
}

TEST_F(ImageOpenerTest, SecondRunKeepsOnlyItsFiles)
{
    ImageOpener first(window.get());
    first.setFinishedDialogDelay(0);
    settle(first.openAll({XJVContainer(1, "a", "png", "one"), XJVContainer(1, "b", "png", "two")}));
    EXPECT_EQ(tempFiles().size(), 2);
    // A new opener, so the first run's two files must be found in the shared folder and not in a
    // list kept by one object.
    ImageOpener second(window.get());
    second.setFinishedDialogDelay(0);
    settle(second.openAll({XJVContainer(1, "c", "gif", "three")}));
    const QStringList left = tempFiles();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.at(0).endsWith(QStringLiteral(".gif")));
    EXPECT_EQ(readAll(ImageOpener::tempDir() + "/" + left.at(0)), QByteArray("three"));
}

TEST_F(ImageOpenerTest, FailureOnTheSecondOfThreeEndsTheRunWithAMessage)
{
    // The fake exits with 3 at its second run, after recording it. That is why two openings are
    // expected although only one succeeded.
    qputenv("FAKE_OPEN_FAIL_AT", "2");
    ImageOpener opener(window.get());
    QFuture<void> done = opener.openAll({XJVContainer(1, "Front", "jpg", "one"), XJVContainer(1, "Seite", "png", "two"),
                                         XJVContainer(1, "Oben", "jpg", "three")});
    settle(done);
    EXPECT_THROW(done.waitForFinished(), ImageOpener::OpenFailed);
    EXPECT_EQ(openings(), 2); // the third is not opened
    const QString texts = topTitle();
    EXPECT_TRUE(texts.contains(QStringLiteral("Da ist etwas schief gelaufen!"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("\"Seite.png\""))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Dateien wurden geöffnet!")));
    // The failure message is the only dialog; no done dialog lies beneath it.
    EXPECT_EQ(AnimatedDialog::openDialogs().size(), 1);
}

TEST_F(ImageOpenerTest, AViewerThatKeepsRunningIsHandedOverAndNotKilled)
{
    qputenv("FAKE_OPEN_MODE", "wait");
    ImageOpener opener(window.get());
    QFuture<void> done = opener.openImage("content", "jpg");
    // The fake sleeps for 60 seconds and settle() gives up after 20, so finishing here means the
    // opener did not wait for the viewer to exit.
    settle(done);
    EXPECT_NO_THROW(done.waitForFinished());
    const qint64 pid = readAll(record.filePath(QStringLiteral("pid"))).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    // Lets pending events run, so that a cleanup which ended the viewer late would still be
    // noticed.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(alive(pid));
}

TEST_F(ImageOpenerTest, ViewerOutlivesTheClient)
{
    // A client of its own (this program, running only the test below) opens a
    // file with a viewer that keeps running, and ends.
    QProcess client;
    // SetUp has already changed this process's environment, so the client inherits the fake on
    // PATH and FAKE_OPEN_DIR, and its pid file lands in this test's record directory.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELVANE_OPENER_CLIENT"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKE_OPEN_MODE"), QStringLiteral("wait"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    client.setWorkingDirectory(work->path());
    client.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=ImageOpenerClient.OpensAndEnds")});
    // The limit is half the viewer's 60 seconds, so the viewer can't have ended by itself while
    // the client was waited for.
    ASSERT_TRUE(client.waitForFinished(30000));
    // A skipped test exits with 0 as well. The pid file checked next is what shows that the client
    // really opened something.
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardOutput().toStdString();
    const qint64 pid = readAll(record.filePath(QStringLiteral("pid"))).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(alive(pid)) << "the viewer ended with the client";
}

TEST_F(ImageOpenerTest, TwoFilesInOneMillisecondGetTwoNames)
{
    ImageOpener opener(window.get());
    // With the clock standing still both files ask for the name 1767225600123.jpg. The second must
    // step aside to 1767225600123-2.jpg and leave the first one's bytes alone.
    opener.setClock([] { return qint64(1767225600123); });
    // One after another, as a run opens them (the fake opener counts without a lock).
    QFuture<void> a = opener.openImage("first", "jpg");
    settle(a);
    QFuture<void> b = opener.openImage("second", "jpg");
    settle(b);
    EXPECT_NO_THROW(a.waitForFinished());
    EXPECT_NO_THROW(b.waitForFinished());
    // The listing is sorted by name and '-' comes before '.', so the second file is listed first.
    EXPECT_EQ(tempFiles(), QStringList({"1767225600123-2.jpg", "1767225600123.jpg"}));
    EXPECT_EQ(readAll(ImageOpener::tempDir() + "/1767225600123.jpg"), QByteArray("first"));
    EXPECT_EQ(readAll(ImageOpener::tempDir() + "/1767225600123-2.jpg"), QByteArray("second"));
    EXPECT_EQ(openings(), 2);
}

TEST_F(ImageOpenerTest, UnsafeExtensionsAndMissingOpenerFail)
{
    ImageOpener opener(window.get());
    // Two extensions with path separators, an empty one and one of eleven letters. They must be
    // refused before a file is written or a process started.
    for (const QString& extension : {QStringLiteral("../../x"), QStringLiteral("jpg/x"), QString(),
                                     QStringLiteral("abcdefghijk")}) {
        QFuture<void> done = opener.openImage("content", extension);
        settle(done);
        EXPECT_THROW(done.waitForFinished(), ImageOpener::OpenFailed) << extension.toStdString();
    }
    EXPECT_EQ(openings(), 0);
    EXPECT_TRUE(tempFiles().isEmpty());
    // Looks outside the temp folder for a file that "../../x" could have left behind.
    EXPECT_FALSE(QFileInfo::exists(work->filePath(QStringLiteral("data/x"))));

    // No opener on PATH: "Could not launch " and the address.
    qputenv("PATH", QByteArray("/nonexistent"));
    QFuture<void> done = opener.openImage("content", "png");
    settle(done);
    // EXPECT_THROW would not give access to the exception, and its message is what is checked
    // here.
    try {
        done.waitForFinished();
        ADD_FAILURE() << "opened without an opener";
    } catch (const ImageOpener::OpenFailed& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not launch file:///"))) << e.what();
    }
}

TEST_F(ImageOpenerTest, ClearTempRemovesTheFolder)
{
    ImageOpener opener(window.get());
    settle(opener.openImage("content", "png"));
    ASSERT_TRUE(QFileInfo::exists(ImageOpener::tempDir()));
    ImageOpener::clearTemp();
    EXPECT_FALSE(QFileInfo::exists(ImageOpener::tempDir()));
    ImageOpener::clearTemp(); // nothing there: nothing happens
}

// ---- pictures ----

// Takes every address at once.
struct ReadyLauncher : UrlLauncher {
    bool canLaunch(const QUrl&) override { return true; }
    // Finished on return, so no process and no waiting are involved. The empty string stands for
    // success: the done dialog appears after it.
    QFuture<QString> open(const QUrl&) override { return QtFuture::makeReadyFuture(QString()); }
    bool launch(const QUrl&) override { return true; }
};

// Pictures of the dialogs with a launcher that starts nothing, so the fake opener and its
// environment aren't needed here.
class OpenerScreens : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        work = std::make_unique<TempWorkDir>();
        registry.registrarFor(QStringLiteral("UrlLauncherPlugin"))->registerLayer(std::make_shared<ReadyLauncher>());
        Platform::setRegistry(&registry);
    }
    void TearDown() override
    {
        // The base class is torn down while the registry is still set; only then is the pointer
        // withdrawn.
        ScreenshotTest::TearDown();
        Platform::setRegistry(nullptr);
        work.reset();
    }
    std::unique_ptr<TempWorkDir> work;
    PluginRegistry registry;
};

TEST_F(OpenerScreens, NoSelectionNoticeAndDoneDialog)
{
    ImageOpener opener(window.get());
    settle(opener.openAll({}));
    AnimatedDialog* notice = AnimatedDialog::topmost();
    ASSERT_NE(notice, nullptr);
    QApplication::processEvents();
    QImage shot = window->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("opener_no_selection.png"))));
    QRect g = notice->dialogGeometry();
    // Samples a dark strip at the top and white near the bottom edge. Dialog coordinates are used
    // directly as image pixels, which holds for a device pixel ratio of 1.
    EXPECT_LT(shot.pixelColor(g.left() + 40, g.top() + 8).lightness(), 50);
    EXPECT_EQ(shot.pixelColor(g.center().x(), g.bottom() - 5), QColor(Qt::white));
    notice->closeDialog();
    QApplication::processEvents();
    // Once the notice is gone, topmost() can only return the dialog of the next run.
    delete notice;

    // A minute keeps the dialog from closing itself before its picture is taken.
    opener.setFinishedDialogDelay(60000);
    settle(opener.openAll({XJVContainer(1, "Front", "jpg", "x")}));
    AnimatedDialog* done = AnimatedDialog::topmost();
    ASSERT_NE(done, nullptr);
    QApplication::processEvents();
    shot = window->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("opener_done.png"))));
    auto* check = done->content()->findChild<QLabel*>(QStringLiteral("check"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->accessibleName(), QStringLiteral("check"));
    EXPECT_EQ(check->size(), QSize(60, 60));
}

// Runs only as the client of ViewerOutlivesTheClient.
TEST(ImageOpenerClient, OpensAndEnds)
{
    // In a normal run of the whole program this variable is not set, and there would be no fake
    // opener to receive the file.
    if (qEnvironmentVariableIsEmpty("PELVANE_OPENER_CLIENT"))
        GTEST_SKIP() << "runs as the client of ViewerOutlivesTheClient";
    PluginRegistry registry;
    registry.registrarFor(QStringLiteral("UrlLauncherPlugin"))->registerLayer(std::make_shared<QtUrlLauncher>(300ms));
    Platform::setRegistry(&registry);
    // The client has no window, so the opener must also work with a null parent.
    ImageOpener opener(nullptr);
    QFuture<void> done = opener.openImage("content", "jpg");
    settle(done);
    EXPECT_NO_THROW(done.waitForFinished());
    Platform::setRegistry(nullptr);
}

} // namespace
