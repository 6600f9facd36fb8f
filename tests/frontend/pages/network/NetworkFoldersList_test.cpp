// The folders dialog of the network-folder page against the practice-server
// stand-in: heights, choosing, removing (also refused by the server), adding
// through the folder picker; the self-scrolling link with an injected clock.
#include "frontend/pages/network/NetworkFoldersList.h"

#include "backend/NFolderStorage.h"
#include "frontend/AppWindow.h"
#include "frontend/pages/network/NetworkFolderLinkText.h"
#include "frontend/pages/network/NetworkFolderNotifier.h"
#include "frontend/pages/network/NetworkFolderRow.h"
#include "frontend/pages/network/NetworkLinkScroll.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"
#include "support/PracticeServer.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Pumps the event loop instead of blocking on the future, so that work which needs this thread's
// events can go on. A timeout records a failure but does not stop the test: the lines after the
// call still run, then against an unfinished operation.
template <typename T>
void settle(QFuture<T> future, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isFinished());
}

// Lets the whole time pass, whatever happens meanwhile. It follows a settled future or a polled
// condition where the widgets may still have follow-up events to handle.
void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Answers at once without showing a window. The answer starts out as a null string, which stands
// for a cancelled choice, and each start folder is recorded so that a test can check where the
// picker was opened.
class FakeFilePicker : public FilePicker {
public:
    QStringList pickFiles(const QString&, const QStringList&, bool) override { return {}; }
    QString pickFolder(const QString&, const QString& start) override
    {
        startFolders << start;
        return answer;
    }
    QString answer;
    QStringList startFolders;
};

QString shotPath(const QString& name)
{
    // The macro has to be a string literal, since it is joined with the folder name at compile
    // time.
    const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
    // Succeeds as well when the folder is already there, so every test may call this.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace

TEST(NetworkLinkScroll, StandsThenTwoPassesThenStill)
{
    // text 300 wide in a box of 200, gap 60: one pass is 360 pixels, 4.5 s.
    struct Case {
        // Time since the start in milliseconds. The text stands for 1500 ms and then moves at 80
        // pixels a second, so 2500 gives 80. At 6000 the first pass of 360 is complete and the
        // offset is back at 0; 6500 gives 40. At 10499 it has moved 719.92 in all, which is 359.92
        // into the second pass, and 10500 ends it.
        qint64 ms;
        double offset;
        bool finished;
    } cases[] = {{0, 0, false},       {1500, 0, false},     {2500, 80, false}, {6000, 0, false},
                 {6500, 40, false},   {10499, 359.92, false}, {10500, 0, true}, {60000, 0, true}};
    for (const Case& c : cases) {
        EXPECT_NEAR(NetworkLinkScroll::offset(c.ms, 300, 200, 60), c.offset, 0.01) << c.ms;
        EXPECT_EQ(NetworkLinkScroll::finished(c.ms, 300, 200, 60), c.finished) << c.ms;
    }
    // A text that fits never moves.
    EXPECT_EQ(NetworkLinkScroll::offset(3000, 150, 200, 60), 0);
    // Finished already at time 0, so a text of 150 in a box of 200 has no standing phase to wait
    // for.
    EXPECT_TRUE(NetworkLinkScroll::finished(0, 150, 200, 60));
}

// Opens the real dialog over a window of known size, with the picker faked and three known folders
// on the server. The two callbacks given to the dialog write into the members here, and the tests
// read the outcome from them and from the storage.
class NetworkFoldersListTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal failure in the base's SetUp only leaves that function, so it has to be asked for
        // here before anything relies on the server.
        if (HasFatalFailure())
            return;
        Fonts::load();
        qputenv("PELVANE_VOLUMES_ROOT", work.filePath(QStringLiteral("Volumes")).toUtf8());
        picker = std::make_shared<FakeFilePicker>();
        registry.registrarFor(QStringLiteral("FilePickerPlugin"))->registerLayer(picker);
        // Only the address of the member is handed over, so TearDown has to take it back before
        // the fixture dies.
        Platform::setRegistry(&registry);
        window = std::make_unique<QWidget>();
        // The expected list width is derived from these 1420 pixels; changing them changes the 568
        // in the first dialog test.
        window->resize(1420, 720);
        window->show();
        QApplication::setActiveWindow(window.get());
        AppWindow::setMainWindow(window.get());

        // Exactly three folders on the server, local paths as links.
        NFolderStorage& storage = NFolderStorage::instance();
        // Loads what the server holds at the moment, because only folders known to the storage can
        // be removed one by one below.
        settle(storage.fillNetworkFolderList());
        // Iterates over a copy, since each successful removal changes the storage's own list.
        for (const NetworkFolder& f : QList<NetworkFolder>(storage.networkFolders()))
            settle(storage.removeNetworkFolder(f));
        ASSERT_TRUE(storage.networkFolders().isEmpty());
        // The order matters: the tests count on /srv/a, /srv/b and /srv/c at the indexes 0, 1 and
        // 2.
        for (const char* link : {"/srv/a", "/srv/b", "/srv/c"}) {
            auto added = storage.addNetworkFolder(window.get(), QString::fromLatin1(link));
            settle(added);
        }
        ASSERT_EQ(storage.networkFolders().size(), 3);
        // /srv/b is the selected folder at the start of each test, neither the first nor the last,
        // so a fallback to the first can be told from keeping the selection.
        notifier.setValue(storage.networkFolders().at(1));
    }
    void TearDown() override
    {
        // Dialogs go before the window they were opened on. Deleting each one moves topmost() on
        // to the next, and the loop ends when none is left.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        window.reset();
        Platform::setRegistry(nullptr);
        // The environment belongs to the whole process, so the variable would otherwise reach the
        // tests that run later.
        qunsetenv("PELVANE_VOLUMES_ROOT");
        NFolderStorage::instance().setNetworkFolders({});
        AnimatedDialog::setInstantTransitions(false);
    }

    // Opens the dialog on the current value of the notifier, so a test that wants another
    // selection sets it before calling. Returns null when no dialog came up or it holds no list;
    // callers assert on that first.
    NetworkFoldersList* open()
    {
        NetworkFoldersList::show(
            window.get(), &notifier, [this] { ++foldersChanged; },
            [this](const NetworkFolder& f) {
                selected << f.link;
                // Writes the choice back as the page would, which lets a dialog that stays open
                // mark the new row.
                notifier.setValue(f);
            });
        QApplication::processEvents();
        AnimatedDialog* d = AnimatedDialog::topmost();
        dialog = d;
        return d ? d->findChild<NetworkFoldersList*>() : nullptr;
    }
    // False both for a dialog that is on its way out and for one already deleted, as the guarded
    // pointer is null then.
    bool dialogOpen() const { return dialog && !dialog->isClosing(); }
    QString link(int i) const { return NFolderStorage::instance().networkFolders().at(i).link; }

    TempWorkDir work;
    PluginRegistry registry;
    std::shared_ptr<FakeFilePicker> picker;
    std::unique_ptr<QWidget> window;
    NetworkFolderNotifier notifier;
    // Becomes null by itself when the dialog is deleted, so it can still be asked after the dialog
    // has closed.
    QPointer<AnimatedDialog> dialog;
    int foldersChanged = 0;
    QStringList selected;
};

TEST_F(NetworkFoldersListTest, ShowsTheFoldersWithTheSelectedOneMarked)
{
    NetworkFoldersList* list = open();
    ASSERT_NE(list, nullptr);
    auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Netzwerkordner auswählen"));
    EXPECT_EQ(dialog->duration(), 325);
    EXPECT_TRUE(dialog->barrierDismissible());
    // Three rows of 65 and the add button of 50: 195 + 50 = 245. The later tests follow the same
    // sum, 180 with two rows and 115 with one.
    EXPECT_EQ(list->contentHeight(), 245);
    EXPECT_EQ(list->height(), 245);
    EXPECT_EQ(list->width(), 568); // 40 % of 1420
    ASSERT_EQ(list->rows().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->rows().at(i)->height(), 65);
        EXPECT_EQ(list->rows().at(i)->isSelected(), i == 1) << i;
        EXPECT_EQ(list->rows().at(i)->linkText()->text(), link(i));
    }
    // Each row has a check icon; only the selected row's icon carries a picture.
    EXPECT_FALSE(list->rows().at(1)->checkIcon()->pixmap().isNull());
    EXPECT_TRUE(list->rows().at(0)->checkIcon()->pixmap().isNull());
    EXPECT_EQ(list->addButton()->text(), QStringLiteral("hinzufügen"));
    EXPECT_EQ(list->addButton()->height(), 50);
}

TEST_F(NetworkFoldersListTest, ChoosingTheSelectedRowDoesNothingAnotherClosesTheDialog)
{
    NetworkFoldersList* list = open();
    ASSERT_NE(list, nullptr);
    // Neither callback may run for the row that is already selected, hence both the empty list and
    // the count of 0 below.
    QTest::mouseClick(list->rows().at(1), Qt::LeftButton, {}, QPoint(200, 30));
    EXPECT_TRUE(dialogOpen());
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_EQ(foldersChanged, 0);
    QTest::mouseClick(list->rows().at(2), Qt::LeftButton, {}, QPoint(200, 30));
    EXPECT_EQ(selected, QStringList{QStringLiteral("/srv/c")});
    EXPECT_EQ(foldersChanged, 1);
    EXPECT_FALSE(dialogOpen());
}

TEST_F(NetworkFoldersListTest, Removing)
{
    NetworkFoldersList* list = open();
    ASSERT_NE(list, nullptr);

    // Not the selected one: the dialog stays, the selection too.
    QTest::mouseClick(list->rows().at(0)->removeButton(), Qt::LeftButton);
    QDeadlineTimer deadline(10000);
    // A click gives no future to wait for, so the storage is polled until the folder is gone or
    // ten seconds are over.
    while (NFolderStorage::instance().networkFolders().size() != 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The storage changes before the list has necessarily caught up; this gives the rows and the
    // height time to follow.
    spin(60);
    EXPECT_EQ(list->contentHeight(), 180);
    EXPECT_EQ(list->rows().size(), 2);
    EXPECT_TRUE(dialogOpen());
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_EQ(foldersChanged, 0);

    // A removal the server refuses: the folder stays, the height too, and
    // the selected folder is still replaced by the first of the list.
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("deleteNetworkFolder"), QStringLiteral("kaputt")}}}});
    settle(list->_handleDelete(0)); // /srv/b, the selected one
    spin(60);
    EXPECT_EQ(NFolderStorage::instance().networkFolders().size(), 2);
    EXPECT_EQ(list->contentHeight(), 180);
    // The list is now /srv/b, /srv/c. As /srv/b was not removed it is still the first, so the
    // selected folder is replaced by itself and the callbacks run all the same.
    EXPECT_EQ(selected, QStringList{QStringLiteral("/srv/b")});
    EXPECT_EQ(foldersChanged, 1);
    EXPECT_TRUE(dialogOpen());
    server->reset();

    // The selected one while others remain: the first is selected, the
    // dialog stays open and marks it.
    settle(list->_handleDelete(0));
    spin(60);
    EXPECT_EQ(list->contentHeight(), 115);
    // With /srv/b really gone, /srv/c has moved up to index 0 and is the first.
    EXPECT_EQ(selected.last(), QStringLiteral("/srv/c"));
    EXPECT_EQ(foldersChanged, 2);
    EXPECT_TRUE(dialogOpen());
    ASSERT_EQ(list->rows().size(), 1);
    EXPECT_TRUE(list->rows().at(0)->isSelected());

    // The last one: the page reloads (its empty state) and the dialog closes.
    settle(list->_handleDelete(0));
    EXPECT_EQ(foldersChanged, 3);
    EXPECT_FALSE(dialogOpen());
    EXPECT_TRUE(NFolderStorage::instance().networkFolders().isEmpty());
}

TEST_F(NetworkFoldersListTest, AddingStartsAtTheVolumesRootAndClosesOnSuccess)
{
    NetworkFoldersList* list = open();
    ASSERT_NE(list, nullptr);
    // Cancelled: nothing.
    settle(list->_addFolder());
    // The start folder ends with a slash, and the picker is asked exactly once even when nothing
    // is chosen.
    EXPECT_EQ(picker->startFolders, QStringList{work.filePath(QStringLiteral("Volumes")) + QLatin1Char('/')});
    EXPECT_TRUE(dialogOpen());
    // A folder outside the volumes root is accepted as it is.
    picker->answer = QStringLiteral("\\srv\\neu");
    settle(list->_addFolder()); // the dialog and its list are gone afterwards
    // From here on the list pointer must not be used; the checks read only the fixture's members
    // and the storage.
    EXPECT_EQ(selected, QStringList{QStringLiteral("/srv/neu")});
    EXPECT_EQ(foldersChanged, 1);
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(NFolderStorage::instance().networkFolders().last().link, QStringLiteral("/srv/neu"));
}

TEST_F(NetworkFoldersListTest, AFailedRegistrationKeepsTheDialog)
{
    NetworkFoldersList* list = open();
    ASSERT_NE(list, nullptr);
    picker->answer = QStringLiteral("/srv/a"); // taken: the server refuses it
    settle(list->_addFolder());
    spin(50);
    EXPECT_EQ(list->contentHeight(), 245);
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_EQ(NFolderStorage::instance().networkFolders().size(), 3);
    // The storage's own dialog tells why.
    AnimatedDialog* top = AnimatedDialog::topmost();
    ASSERT_NE(top, nullptr);
    auto* frame = qobject_cast<PelvaneDialog*>(top->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), NFolderStorage::cannotAddTitle());
}

TEST_F(NetworkFoldersListTest, ALongLinkScrollsTwiceThenStandsStill)
{
    NFolderStorage& storage = NFolderStorage::instance();
    const QString longLink = QStringLiteral("/srv/praxis/roentgen/panorama/aufnahmen/2026/dezember/behandlungszimmer-3/"
                                            "scanner-links/unterordner-mit-einem-sehr-langen-namen");
    auto added = storage.addNetworkFolder(window.get(), longLink);
    settle(added);
    // Selected before opening, so that the long row is also the marked one in both screenshots.
    notifier.setValue(storage.networkFolders().last());
    NetworkFoldersList* list = open();
    ASSERT_NE(list, nullptr);
    QApplication::processEvents();
    EXPECT_GE(dialog->content()->height(), list->height() + 60);
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("network_folders_dialog_long_link.png"))));

    NetworkFolderLinkText* text = list->rows().last()->linkText();
    qint64 now = 0;
    // The lambda reads the local variable by reference, so setting now and calling tick() moves
    // the text to an exact moment without real waiting.
    text->setClock([&now] { return now; });
    // Precondition for the rest: a text that fits its box would never scroll, and the checks below
    // would say nothing.
    ASSERT_GT(text->textWidth(), text->width());
    EXPECT_TRUE(text->isScrolling());
    now = 1000;
    text->tick();
    EXPECT_EQ(text->offset(), 0);
    now = 2500;
    text->tick();
    EXPECT_NEAR(text->offset(), 80, 0.01);
    EXPECT_TRUE(list->rows().last()->isSelected());
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(shotPath(QStringLiteral("network_folders_dialog_long_link_scrolled.png"))));
    const double pass = text->textWidth() + text->gapWidth();
    // Standing time plus two passes at 80 pixels a second. The cast cuts off fractions of a
    // millisecond, and the extra 10 ms put the moment surely behind the end. A pass of 360 would
    // give 1500 + 9000 + 10 = 10510.
    now = 1500 + qint64(2 * pass / 80.0 * 1000.0) + 10;
    text->tick();
    EXPECT_TRUE(text->finished());
    EXPECT_FALSE(text->isScrolling());
    EXPECT_EQ(text->offset(), 0);
    // A short link does not move at all.
    NetworkFolderLinkText* shortText = list->rows().first()->linkText();
    EXPECT_FALSE(shortText->isScrolling());
}
