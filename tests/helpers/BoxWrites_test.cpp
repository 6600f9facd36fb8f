/*
 * Failing box writes, whether from a full disk, an exception or a missing box, must come back as a
 * return value, a log line and a single open notice, never as an exception. The fixture opens one
 * box in a temporary folder, collects the log records and puts in a notifier whose futures it
 * controls, so a test decides when a notice counts as closed. Tests fill the disk for the length
 * of a scope with a FullDisk object and then compare results, log, notices and box. The last two
 * tests go further out, to the real dialog and to window events.
 */
#include "helpers/BoxWrites.h"

#include "backend/util/Logger.h"
#include "frontend/layout/WindowGeometryKeeper.h"
#include "helpers/PelvaneDialog.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "platform/boxes/FullDisk.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QLabel>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {
// A box store in a fresh folder, the log in memory and, unless a test wants
// the real dialog, a notifier that counts its notices.
class BoxWritesTest : public ScreenshotTest {
protected:
    // The store, the logger and the notifier are shared by the whole process. Boxes left open by
    // an earlier test are therefore closed before the directory moves to this test's folder, and
    // TearDown() must take out the two lambdas, which capture this, before the fixture is gone.
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        box = BoxStore::instance().openBox(QStringLiteral("application"));
        Logger::setRootSubscriber([this](const LogRecord& r) { records << r; });
        BoxWrites::setNotifier([this](const QString& title, const QString& text) {
            notices << title + QLatin1Char('|') + text;
            // The promise has to outlive this call: its future stays unfinished until
            // closeNotice() or TearDown() finishes it, and that is what makes the notice count as
            // open.
            shown.push_back(std::make_unique<QPromise<QVariant>>());
            shown.back()->start();
            return shown.back()->future();
        });
    }
    // The user closes the notice shown last.
    void closeNotice()
    {
        // A failed ASSERT leaves only this helper. The test is marked as failed but goes on after
        // the call.
        ASSERT_FALSE(shown.empty());
        shown.back()->finish();
    }
    void TearDown() override
    {
        // Promises that closeNotice() has already finished are finished again here, which has no
        // effect.
        for (auto& p : shown)
            p->finish();
        BoxWrites::resetNotifier();
        Logger::setRootSubscriber({});
        BoxStore::instance().closeAll();
        WindowGeometryKeeper::clearCloseHooks();
        ScreenshotTest::TearDown();
    }
    // Keeps the order in which the records arrived and joins logger and message, so a test can
    // compare both at once, as in "Boxes: Could not store odd: unknown error".
    QStringList severe() const
    {
        QStringList out;
        for (const LogRecord& r : records) {
            if (r.level == LogLevel::Severe)
                out << r.loggerName + QStringLiteral(": ") + r.message;
        }
        return out;
    }
    // The raw bytes of the box file. Comparing them before and after a failed write shows a partly
    // written entry that the box in memory would not reveal.
    QByteArray hive() const { return work.read(QStringLiteral("data/temp/application.hive")); }

    TempWorkDir work;
    Box* box = nullptr;
    QList<LogRecord> records;
    // Title and text of each notice, joined by "|".
    QStringList notices;
    // One per notice; a notice stays open until its promise finishes.
    std::vector<std::unique_ptr<QPromise<QVariant>>> shown;
};
} // namespace

TEST_F(BoxWritesTest, WritesOnAFullDiskAreLoggedAndShownAndNeverThrow)
{
    ASSERT_TRUE(BoxWrites::put(box, QStringLiteral("usingLatest"), true));
    ASSERT_TRUE(BoxWrites::put(box, QStringLiteral("selectedCriteria"), QStringLiteral("ID")));
    // Taken after two successful writes, so the file already holds entries that a failing write
    // could damage.
    const QByteArray before = hive();
    EXPECT_TRUE(severe().isEmpty());
    EXPECT_TRUE(notices.isEmpty());
    {
        FullDisk full;
        // If the disk were not really full, the writes below would succeed and the test would say
        // nothing about failures.
        ASSERT_TRUE(full.active());
        // All three results start as the opposite of what is expected, so a call that throws
        // before assigning fails the checks below as well.
        bool put = true, removed = true;
        std::optional<quint32> added = 0;
        EXPECT_NO_THROW(put = BoxWrites::put(box, QStringLiteral("usingLatest"), false));
        EXPECT_NO_THROW(removed = BoxWrites::remove(box, QStringLiteral("selectedCriteria")));
        EXPECT_NO_THROW(added = BoxWrites::add(box, QStringLiteral("x")));
        EXPECT_FALSE(put);
        EXPECT_FALSE(removed);
        EXPECT_FALSE(added.has_value());
    }
    // Each failure is logged with its box, its key and the system's reason ...
    const QStringList lines = severe();
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Boxes: Could not store put of key usingLatest in box application")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("application.hive")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("File too large"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("removal of key selectedCriteria")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("new entry in box application")));
    // ... the user sees one German notice while it is open ...
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first(), BoxWrites::noticeTitle() + QLatin1Char('|') + BoxWrites::noticeText());
    EXPECT_TRUE(notices.first().contains(QStringLiteral("konnten nicht gespeichert werden")));
    // ... and the box, in memory and on disk, is as it was.
    EXPECT_EQ(box->get(QStringLiteral("usingLatest")), QVariant(true));
    EXPECT_EQ(box->get(QStringLiteral("selectedCriteria")), QVariant(QStringLiteral("ID")));
    // Two entries, not three: the failed add() left nothing behind.
    EXPECT_EQ(box->length(), 2);
    EXPECT_EQ(hive(), before);

    // Once that notice is closed, the next failure shows a new one.
    closeNotice();
    {
        FullDisk full;
        EXPECT_FALSE(BoxWrites::put(box, QStringLiteral("usingLatest"), false));
    }
    // One notice for the three failures of the first scope together, and one for the failure after
    // it was closed.
    EXPECT_EQ(notices.size(), 2);

    // The disk has room again: writes go through, and survive a reopen.
    EXPECT_TRUE(BoxWrites::put(box, QStringLiteral("usingLatest"), false));
    EXPECT_TRUE(BoxWrites::remove(box, QStringLiteral("selectedCriteria")));
    // The failed add() used up no number, so the first entry stored gets key 0, the key it is read
    // back with below.
    EXPECT_EQ(BoxWrites::add(box, QStringLiteral("x")), std::optional<quint32>(0));
    BoxStore::instance().closeAll();
    // The pointer from SetUp() belongs to the box just closed, so it is taken anew.
    box = BoxStore::instance().openBox(QStringLiteral("application"));
    EXPECT_EQ(box->get(QStringLiteral("usingLatest")), QVariant(false));
    EXPECT_FALSE(box->containsKey(QStringLiteral("selectedCriteria")));
    EXPECT_EQ(box->get(0), QVariant(QStringLiteral("x")));
}

TEST_F(BoxWritesTest, GroupedWritesStopAtTheFirstFailureAndAnyExceptionIsCaught)
{
    EXPECT_TRUE(BoxWrites::run(QStringLiteral("nothing"), [] {}));
    {
        FullDisk full;
        // box->put() is called directly here and throws. The exception leaves the lambda at
        // window_dx, so window_dy is not tried and the group gives one log line, not two.
        EXPECT_FALSE(BoxWrites::run(QStringLiteral("two values"), [&] {
            box->put(QStringLiteral("window_dx"), 1.0);
            box->put(QStringLiteral("window_dy"), 2.0);
        }));
    }
    EXPECT_FALSE(box->containsKey(QStringLiteral("window_dx")));
    closeNotice();
    EXPECT_FALSE(BoxWrites::run(QStringLiteral("two values"), [] { throw std::runtime_error("disk gone"); }));
    // An int carries no what() text, which is why its log line ends in "unknown error".
    EXPECT_FALSE(BoxWrites::run(QStringLiteral("odd"), [] { throw 42; }));
    // A null box is reported like any other failed write.
    EXPECT_FALSE(BoxWrites::put(nullptr, QStringLiteral("k"), 1));
    const QStringList lines = severe();
    // One line each for the full disk, the runtime_error, the int and the null box. The empty
    // group at the top succeeds and adds none.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Boxes: Could not store two values: Box file ")));
    EXPECT_EQ(lines[1], QStringLiteral("Boxes: Could not store two values: disk gone"));
    EXPECT_EQ(lines[2], QStringLiteral("Boxes: Could not store odd: unknown error"));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("not open")));
    // The full disk gave the first notice. The three failures after closeNotice() share the
    // second.
    EXPECT_EQ(notices.size(), 2);

    // A notifier that fails itself is logged too and throws nothing.
    closeNotice();
    // The open notice had to be closed first, since while one is open a failure does not call the
    // notifier.
    BoxWrites::setNotifier([](const QString&, const QString&) -> QFuture<QVariant> {
        throw std::runtime_error("no window");
    });
    EXPECT_NO_THROW(BoxWrites::put(nullptr, QStringLiteral("k"), 1));
    EXPECT_TRUE(severe().last().contains(QStringLiteral("no window")));
}

TEST_F(BoxWritesTest, TheNoticeIsTheClientsDialog)
{
    // Takes out the counting notifier from SetUp(), so the failure below builds the real dialog.
    BoxWrites::resetNotifier();
    {
        FullDisk full;
        EXPECT_FALSE(BoxWrites::put(box, QStringLiteral("window_max"), true));
    }
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Da ist etwas schief gelaufen!"));
    auto* text = frame->findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), BoxWrites::noticeText());
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    ASSERT_TRUE(window->grab().toImage().save(shotPath(QStringLiteral("box_write_failed_notice.png"))));

    // A second failure while it is open adds no second dialog.
    {
        FullDisk full;
        EXPECT_FALSE(BoxWrites::put(box, QStringLiteral("window_max"), false));
    }
    EXPECT_EQ(AnimatedDialog::openDialogs().size(), 1);
    dialog->closeDialog();
}

TEST_F(BoxWritesTest, WindowEventsOnAFullDiskNeverEndTheProcess)
{
    WindowGeometryKeeper keeper(nullptr);
    int laterHook = 0;
    // The throwing hook is registered first on purpose: laterHook reaches 1 only if the hooks
    // behind a failing one still run.
    WindowGeometryKeeper::addCloseHook([] { throw std::runtime_error("session gone"); });
    WindowGeometryKeeper::addCloseHook([&] { ++laterHook; });
    {
        FullDisk full;
        EXPECT_NO_THROW(keeper.onWindowEvent(QStringLiteral("maximize")));
        EXPECT_NO_THROW(keeper.onWindowEvent(QStringLiteral("close")));
    }
    EXPECT_EQ(laterHook, 1);
    EXPECT_FALSE(box->containsKey(QStringLiteral("window_max")));
    EXPECT_FALSE(box->containsKey(QStringLiteral("window_dx")));
    const QString log = severe().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("key window_max in box application"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("window position and size"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("WindowGeometryKeeper: Closing: a close hook failed: session gone")))
        << log.toStdString();
    // Both events failed to store something, but the notice of the first was still open when the
    // second came.
    EXPECT_EQ(notices.size(), 1);

    // With room on the disk the same events store their values.
    closeNotice();
    keeper.onWindowEvent(QStringLiteral("maximize"));
    keeper.onWindowEvent(QStringLiteral("close"));
    EXPECT_EQ(box->get(QStringLiteral("window_max")), QVariant(true));
    EXPECT_EQ(box->get(QStringLiteral("window_px")).toDouble(), 1420.0);
    // Still the one notice from the full disk, as writes that succeed show none.
    EXPECT_EQ(notices.size(), 1);
}
