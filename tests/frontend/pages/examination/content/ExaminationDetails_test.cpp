// The examination image grid against the stand-in: zoom by buttons, key and
// wheel (shared with the category grid), selecting by clicks with the whole
// examination mark, the board, restoring, and the look of the grid.
#include "frontend/pages/examination/ArchiveTestKit.h"

#include "frontend/pages/examination/content/ArchiveCard.h"
#include "frontend/pages/examination/content/ArchiveGridRule.h"
#include "frontend/pages/examination/content/ArchiveZoomBar.h"
#include "frontend/pages/examination/content/CategoryDetails.h"
#include "frontend/pages/examination/content/ExaminationDetails.h"
#include "frontend/pages/examination/content/ExaminationItem.h"
#include "frontend/pages/examination/content/SelectionBoard.h"
#include "frontend/pages/settings/SmoothScrollArea.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

class ExaminationDetailsTest : public ArchiveServerTest {
public:
    using ArchiveServerTest::data;

protected:
    // The callbacks capture this fixture and write to its members, so a grid made here must not
    // call them once the fixture is gone.
    ExaminationDetails* grid(QList<ExaminationFile> files, bool showInvisible = false)
    {
        // The list came in by value, so moving it on leaves the caller's own list intact; tests go
        // on comparing ids and folder ids against theirs.
        auto* g = new ExaminationDetails(
            showInvisible, std::move(files), [this] { ++workdeskOpened; },
            [this](int n) { restoredCounts << n; });
        return place(g);
    }
    static int files(const ExaminationDetails* g) { return static_cast<int>(g->files().size()); }
    // Sends the event to the middle of the target with no keyboard modifier set, even while a test
    // holds Control. A zoom seen after it must therefore come from the key state the grid tracked
    // itself, not from the event.
    static void wheel(QWidget* target, int deltaY)
    {
        const QPointF pos(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so the event may live on the stack and the caller
        // can check the column count on its next line.
        QApplication::sendEvent(target, &event);
    }

    // Counts the calls of the workdesk callback, so a test can tell "not yet" (0) from "once" (1).
    int workdeskOpened = 0;
    // Gets one entry for each report of a restore, holding the number of records put in: {2} is
    // one report about two files, not two reports.
    QList<int> restoredCounts;
};

TEST_F(ExaminationDetailsTest, ZoomButtonsKeepTwoToSevenColumnsSharedWithTheCategoryGrid)
{
    ExaminationDetails* g = grid(filesOf(1001, QStringLiteral("Kontrolle")));
    EXPECT_EQ(g->crossAxisCount(), 4);
    QList<int> seen;
    // Five clicks from the 4 columns at the start: 5, 6, 7, and the last two change nothing
    // because 7 is the upper bound.
    for (int i = 0; i < 5; ++i) {
        g->zoomBar()->zoomOutButton()->click();
        seen << g->crossAxisCount();
    }
    EXPECT_EQ(seen, (QList<int>{5, 6, 7, 7, 7}));
    EXPECT_EQ(ArchiveGridRule::storedColumns(), 7);

    // The category grid reads the same stored count and keeps the same bounds.
    CategoryDetails category({}, {});
    // The object was built after the clicks and was told no count, so 7 can only come from the
    // stored value.
    EXPECT_EQ(category.crossAxisCount(), 7);
    category.resizeBigger();
    EXPECT_EQ(category.crossAxisCount(), 7);
    // Each call takes one column away: 7 - 4 = 3, and the result is stored as well.
    for (int i = 0; i < 4; ++i)
        category.resizeSmaller();
    EXPECT_EQ(category.crossAxisCount(), 3);
    EXPECT_EQ(ArchiveGridRule::storedColumns(), 3);

    // The old grid goes first, so that the new one has to start from the stored 3 and not from a
    // count some living grid still holds.
    delete g;
    ExaminationDetails* again = grid(filesOf(1001, QStringLiteral("Kontrolle")));
    EXPECT_EQ(again->crossAxisCount(), 3);
    // The first click leads from 3 to 2 columns, the second meets the lower bound and stays at 2.
    again->zoomBar()->zoomInButton()->click();
    again->zoomBar()->zoomInButton()->click();
    EXPECT_EQ(again->crossAxisCount(), 2);
    // Three columns in a row: the cards of one row share their top.
    EXPECT_EQ(again->card(0)->y(), again->card(1)->y());
    // With two columns, cards 0 and 1 fill the first row and card 2 opens the second.
    EXPECT_GT(again->card(2)->y(), again->card(0)->y());
}

TEST_F(ExaminationDetailsTest, ZoomBarComesUpNearThePointerAndLeavesTheCardsBelowClickable)
{
    ExaminationDetails* g = grid(filesOf(1006, QStringLiteral("Alle Formate")));
    ArchiveZoomBar* bar = g->zoomBar();
    EXPECT_FALSE(bar->barShown());
    // 100 left of the buttons and 50 below them still count as the bar's area.
    const QPoint nearBar = bar->mapToGlobal(QPoint(20, bar->height() - 10));
    // The cursor is placed in global coordinates, while the move event needs coordinates of the
    // window, hence the mapping back. The same pair of calls is used for each pointer position
    // below.
    QCursor::setPos(nearBar);
    QTest::mouseMove(window.get(), window->mapFromGlobal(nearBar));
    EXPECT_TRUE(bar->barShown());
    // The top right card lies under that part of the area and takes the click.
    QWidget* under = window->childAt(window->mapFromGlobal(nearBar));
    ASSERT_NE(under, nullptr);
    auto* card = qobject_cast<ArchiveCard*>(under);
    // The hit may be a widget inside the card, such as its picture, so the direct parent is tried
    // as well.
    if (!card && under->parentWidget())
        card = qobject_cast<ArchiveCard*>(under->parentWidget());
    ASSERT_NE(card, nullptr) << under->metaObject()->className();
    // The middle of the grid is far enough from the bar to end the hover, which has to hide the
    // bar again.
    const QPoint away = g->mapToGlobal(QPoint(g->width() / 2, g->height() / 2));
    QCursor::setPos(away);
    QTest::mouseMove(window.get(), window->mapFromGlobal(away));
    EXPECT_FALSE(bar->barShown());
    // On the bar itself the buttons are there.
    const QPoint onButton = bar->zoomInButton()->mapToGlobal(QPoint(5, 5));
    QCursor::setPos(onButton);
    QTest::mouseMove(window.get(), window->mapFromGlobal(onButton));
    EXPECT_TRUE(bar->barShown());
    // Here the button itself must be the hit, unlike in the outer area, where the card below was
    // found.
    EXPECT_EQ(window->childAt(window->mapFromGlobal(bar->zoomInButton()->mapToGlobal(QPoint(5, 5)))),
              bar->zoomInButton());
}

TEST_F(ExaminationDetailsTest, LeftControlWithTheWheelZoomsUpForLargerImages)
{
    ExaminationDetails* g = grid(filesOf(1001, QStringLiteral("Kontrolle")));
    QWidget* viewport = g->scrollArea()->viewport();
    wheel(viewport, -120);
    EXPECT_EQ(g->crossAxisCount(), 4) << "without the key the wheel only scrolls";

    // The key goes to the grid, the wheel to the viewport of its scroll area: the grid has to
    // combine the two.
    QTest::keyPress(g, Qt::Key_Control);
    EXPECT_TRUE(g->zoomKeyHeld());
    // A positive delta, wheel up, takes a column away and so enlarges the images: 4 becomes 3.
    wheel(viewport, 120);
    EXPECT_EQ(g->crossAxisCount(), 3);
    // Two steps down add two columns: 3 becomes 5.
    wheel(viewport, -120);
    wheel(viewport, -120);
    EXPECT_EQ(g->crossAxisCount(), 5);
    QTest::keyRelease(g, Qt::Key_Control);
    EXPECT_FALSE(g->zoomKeyHeld());
    // After the release the same step that zoomed before has no effect, so the count stays at 5.
    wheel(viewport, 120);
    EXPECT_EQ(g->crossAxisCount(), 5);

    // Another key does not hold the zoom; the right Control key (native XK_Control_R) neither.
    QTest::keyPress(g, Qt::Key_Shift);
    EXPECT_FALSE(g->zoomKeyHeld());
    // Qt reports Key_Control for both Control keys. The event is built by hand because only the
    // native virtual key, 0xffe4 here, lets the grid tell the right one from the left.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 0x25, 0xffe4, 0);
    QApplication::sendEvent(g, &right);
    EXPECT_FALSE(g->zoomKeyHeld());
}

TEST_F(ExaminationDetailsTest, ClickingEveryCardMarksTheWholeExaminationAndTellsTheList)
{
    const QList<ExaminationFile> list = filesOf(1001, QStringLiteral("Kontrolle"));
    // The clicks below use cards 0 to 2 and expect the third to complete the examination, so any
    // other size has to stop the test here.
    ASSERT_EQ(list.size(), 3);
    ExaminationDetails* g = grid(list);
    SelectedImageStorage& selection = SelectedImageStorage::instance();
    // The spy must exist before the first click, since it records only signals sent after it was
    // connected.
    QSignalSpy marks(&selection, &SelectedImageStorage::selectedFolderIdsChanged);

    QTest::mouseClick(g->card(0), Qt::LeftButton);
    QTest::mouseClick(g->card(1), Qt::LeftButton);
    // Two of three files are selected: the examination gets its mark only when the last one joins.
    EXPECT_FALSE(selection.containsFolder(list[0].folderId));
    EXPECT_TRUE(g->card(0)->isSelected());
    EXPECT_EQ(g->card(0)->elevation(), 10);
    QTest::mouseClick(g->card(2), Qt::LeftButton);
    EXPECT_TRUE(g->isAllSelected());
    EXPECT_TRUE(selection.containsFolder(list[0].folderId));
    // The listeners heard the mark (the list row shows its check overlay).
    ASSERT_FALSE(marks.isEmpty());
    // The first argument of the signal is the whole list of marked folder ids, so the last signal
    // alone shows the final state.
    EXPECT_TRUE(marks.last().at(0).value<QList<GraphQLNumber>>().contains(list[0].folderId));
    // The folder id is entered once for the examination, not once for each of its files.
    EXPECT_EQ(selection.selectedFolderIds().count(list[0].folderId), 1);

    // A click on a selected card takes it out again. That drops the folder mark at once, while the
    // other two files stay selected: 3 - 1 = 2.
    QTest::mouseClick(g->card(1), Qt::LeftButton);
    EXPECT_FALSE(selection.containsFolder(list[0].folderId));
    EXPECT_FALSE(g->card(1)->isSelected());
    EXPECT_EQ(selection.selectionCount(), 2);
}

TEST_F(ExaminationDetailsTest, BoardFollowsTheSelectionAndADeletedFileIsNotMixedIn)
{
    const QList<ExaminationFile> list = filesOf(1006, QStringLiteral("Alle Formate"));
    ExaminationDetails* g = grid(list, true);
    int deleted = -1, visible = -1;
    // Each later match overwrites the earlier one, so both end as the last index of their kind.
    // The badge text "3" further down relies on this: cards 0, 1 and visible have to be three
    // different cards.
    for (int i = 0; i < list.size(); ++i)
        (list[i].isVisible ? visible : deleted) = i;
    // Without a deleted file the index stays -1 and the card lookups below would have nothing to
    // look up.
    ASSERT_GE(deleted, 0);
    EXPECT_TRUE(g->card(deleted)->dimmed());
    EXPECT_FALSE(g->card(visible)->dimmed());
    EXPECT_EQ(g->card(deleted)->elevation(), 2);
    EXPECT_TRUE(g->deletedMark()->isVisible());
    // The board exists only while something is selected; with an empty selection the getter
    // returns null.
    EXPECT_EQ(g->selectionBoard(), nullptr);

    QTest::mouseClick(g->card(visible), Qt::LeftButton);
    ASSERT_NE(g->selectionBoard(), nullptr);
    EXPECT_EQ(g->selectionBoard()->badge()->text(), "1");
    EXPECT_EQ(g->selectionBoard()->actionButton()->text(), "Workdesk");
    // A visible file is already selected, so the click on the deleted one is ignored and the count
    // stays at 1. A selection holds either visible or deleted files.
    QTest::mouseClick(g->card(deleted), Qt::LeftButton);
    EXPECT_FALSE(g->card(deleted)->isSelected());
    EXPECT_EQ(SelectedImageStorage::instance().selectionCount(), 1);
    QTest::mouseClick(g->card(0), Qt::LeftButton);
    QTest::mouseClick(g->card(1), Qt::LeftButton);
    EXPECT_EQ(g->selectionBoard()->badge()->text(), "3");

    g->selectionBoard()->actionButton()->click();
    EXPECT_EQ(workdeskOpened, 1);
    g->selectionBoard()->clearButton()->click();
    // The board's removal may need a turn of the event loop, so pending events run before it is
    // looked for.
    QApplication::processEvents();
    EXPECT_EQ(g->selectionBoard(), nullptr);
    EXPECT_FALSE(g->card(visible)->isSelected());

    // Now that the selection is empty, the deleted card can be picked, and the board's button
    // offers the restore instead of the workdesk.
    QTest::mouseClick(g->card(deleted), Qt::LeftButton);
    ASSERT_NE(g->selectionBoard(), nullptr);
    EXPECT_EQ(g->selectionBoard()->actionButton()->text(), "Wiederherstellen");
}

TEST_F(ExaminationDetailsTest, WithoutShowingDeletedTheMarkIsHidden)
{
    ExaminationDetails* g = grid(filesOf(1006, QStringLiteral("Alle Formate"), false), false);
    EXPECT_FALSE(g->deletedMark()->isVisible());
    // The loop reads the grid's own files, so it checks what the grid holds and not just what was
    // passed in.
    for (const ExaminationFile& f : g->files())
        EXPECT_TRUE(f.isVisible);
}

TEST_F(ExaminationDetailsTest, ARestoreReportsTheRecordsItPutIn)
{
    QList<ExaminationFile> list = filesOf(1006, QStringLiteral("Alle Formate"));
    int deleted = -1;
    for (int i = 0; i < list.size(); ++i)
        if (!list[i].isVisible)
            deleted = i;
    ASSERT_GE(deleted, 0);
    // The stand-in keeps its data for the suite: leave it as found.
    struct Again {
        ExaminationDetailsTest* test;
        // Held as a copy, because list is filled anew before the destructor runs.
        GraphQLNumber id;
        // This struct is no subclass of the fixture, so it can call data() only because the
        // fixture makes it public with its using line.
        ~Again() { test->data(QueryStorage::deleteFile(id)); }
    } again{this, list[deleted].id};
    ExaminationDetails* g = grid(list, true);
    QTest::mouseClick(g->card(0), Qt::LeftButton); // a visible file is selected: the restore empties the selection
    g->restoreOne(deleted);
    // The restore goes through the server and ends later; the callback is the sign that the answer
    // was handled.
    ASSERT_TRUE(waitFor([this] { return !restoredCounts.isEmpty(); }));
    EXPECT_EQ(restoredCounts, (QList<int>{1}));
    // The grid changes its own record and card in place: the index is the same as before the
    // restore.
    EXPECT_TRUE(g->files()[deleted].isVisible);
    EXPECT_FALSE(g->card(deleted)->dimmed());
    EXPECT_EQ(SelectedImageStorage::instance().selectionCount(), 0);

    // Two files deleted on the server, both selected, restored through the board.
    restoredCounts.clear();
    data(QueryStorage::deleteFile(list[1].id));
    data(QueryStorage::deleteFile(list[2].id));
    // The grid still shows both files as visible, since they were deleted behind its back. Only a
    // new listing and a new grid bring the change in.
    delete g;
    list = filesOf(1006, QStringLiteral("Alle Formate"));
    g = grid(list, true);
    QTest::mouseClick(g->card(1), Qt::LeftButton);
    QTest::mouseClick(g->card(2), Qt::LeftButton);
    ASSERT_NE(g->selectionBoard(), nullptr);
    EXPECT_EQ(g->selectionBoard()->actionButton()->text(), "Wiederherstellen");
    g->selectionBoard()->actionButton()->click();
    ASSERT_TRUE(waitFor([this] { return !restoredCounts.isEmpty(); }));
    // One report covers both files. It also returns them to the state they had before this part,
    // so the cleanup above has only its one file to delete.
    EXPECT_EQ(restoredCounts, (QList<int>{2}));
    EXPECT_TRUE(g->files()[1].isVisible);
    EXPECT_TRUE(g->files()[2].isVisible);
    // A finished restore empties the selection, and the board goes with it.
    EXPECT_EQ(g->selectionBoard(), nullptr);
}

TEST_F(ExaminationDetailsTest, ARestoreAnsweredAfterTheGridWentChangesNothing)
{
    QList<ExaminationFile> list = filesOf(1006, QStringLiteral("Alle Formate"));
    int deleted = -1;
    for (int i = 0; i < list.size(); ++i)
        if (!list[i].isVisible)
            deleted = i;
    ASSERT_GE(deleted, 0);
    // The answer is held back for 400 ms, so that the grid can be deleted while its request is
    // still open.
    server->control(QJsonObject{{"delays", QJsonObject{{"restoreFile", 400}}}});
    ExaminationDetails* g = grid(list, true);
    g->restoreOne(deleted);
    delete g;
    // 700 ms reach well past the delay of 400 ms: a late answer that still got through would have
    // called the callback by now.
    QTest::qWait(700);
    EXPECT_TRUE(restoredCounts.isEmpty());
    // The request had gone out, so the file may be restored on the server although the grid is
    // gone. Deleting it again leaves the data as later tests expect it.
    data(QueryStorage::deleteFile(list[deleted].id));
}

TEST_F(ExaminationDetailsTest, AGridThatGoesCancelsItsUnfinishedThumbnailLoads)
{
    QStringList log;
    // The level is lowered to Fine so that the cancel messages reach the subscriber.
    Logger::setRootLevel(LogLevel::Fine);
    // The subscriber holds a reference to the local log, so it has to be replaced before this
    // function ends; that happens right after the grid is deleted.
    Logger::setRootSubscriber([&log](const LogRecord& r) { log << r.message; });
    // With 400 ms on each read, no thumbnail can finish before the grid is deleted, so each card
    // must have a load to cancel.
    server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 400}}}});
    const QList<ExaminationFile> list = filesOf(1006, QStringLiteral("Alle Formate"));
    ExaminationDetails* g = grid(list, true);
    int loading = 0;
    for (int i = 0; i < list.size(); ++i)
        loading += g->card(i)->image()->isLoading() ? 1 : 0;
    EXPECT_EQ(loading, list.size());
    delete g; // the user chose another examination
    Logger::setRootSubscriber({});
    // One message for each file: no load was forgotten and none was cancelled twice.
    EXPECT_EQ(log.count(QStringLiteral("Image loading canceled")), list.size());

    // The next examination's pictures come as soon as the stand-in answers them.
    server->control(QJsonObject{{"delays", QJsonObject{}}});
    ExaminationDetails* next = grid(filesOf(1001, QStringLiteral("Kontrolle")));
    EXPECT_TRUE(waitFor([next] { return thumbnailsReady(next); }, 10000));
    // The ids are compared card by card, so a picture left over from the examination before would
    // show up here.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(next->card(i)->image()->fileId(), next->files()[i].id);
}

TEST_F(ExaminationDetailsTest, MenuOffersTheEntriesOfTheFile)
{
    const QList<ExaminationFile> list = filesOf(1006, QStringLiteral("Alle Formate"));
    ExaminationDetails* g = grid(list, true);
    int deleted = -1;
    for (int i = 0; i < list.size(); ++i)
        if (!list[i].isVisible)
            deleted = i;
    g->openMenu(0, g->mapToGlobal(QPoint(200, 200)));
    FloatingMenu* menu = FloatingMenu::current();
    ASSERT_NE(menu, nullptr);
    // A visible file gets four entries, a deleted one two. The later activate() calls use these
    // positions, so the texts are checked first.
    ASSERT_EQ(menu->entryCount(), 4);
    EXPECT_EQ(menu->entryText(0), "Auswählen");
    EXPECT_EQ(menu->entryText(1), "Untersuchung auswählen");
    EXPECT_EQ(menu->entryText(2), "Workdesk öffnen");
    EXPECT_EQ(menu->entryText(3), "Eigenschaften");
    EXPECT_EQ(menu->width(), 320);

    // "Untersuchung auswählen" selects every file and marks the examination.
    menu->activate(1);
    EXPECT_TRUE(menu->isClosed());
    EXPECT_TRUE(SelectedImageStorage::instance().containsFolder(list[0].folderId));

    // The entry before selected the whole examination; the parts below need to start from an empty
    // selection.
    SelectedImageStorage::instance().clear();
    g->openMenu(deleted, g->mapToGlobal(QPoint(200, 200)));
    menu = FloatingMenu::current();
    ASSERT_EQ(menu->entryCount(), 2);
    EXPECT_EQ(menu->entryText(0), "Wiederherstellen");
    menu->closeMenu();

    // "Workdesk öffnen" on an unselected file: hovered it is selected, then kept and the desk opens after 250 ms.
    g->openMenu(0, g->mapToGlobal(QPoint(200, 200)));
    menu = FloatingMenu::current();
    QEvent enter(QEvent::Enter);
    // Hovering is imitated by sending Enter and Leave to the entry's widget. The selection made on
    // Enter is only a preview, and Leave takes it back.
    QApplication::sendEvent(menu->entryWidget(2), &enter);
    EXPECT_TRUE(SelectedImageStorage::instance().contains(list[0].id));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(menu->entryWidget(2), &leave);
    EXPECT_FALSE(SelectedImageStorage::instance().contains(list[0].id));
    menu->activate(2);
    // Directly after the activation nothing has opened yet, which shows that the delay is kept.
    EXPECT_EQ(workdeskOpened, 0);
    ASSERT_TRUE(waitFor([this] { return workdeskOpened == 1; }, 2000));
    EXPECT_TRUE(SelectedImageStorage::instance().contains(list[0].id));

    // "Eigenschaften" opens the properties of that file.
    g->openMenu(1, g->mapToGlobal(QPoint(200, 200)));
    FloatingMenu::current()->activate(3);
    QApplication::processEvents();
    ASSERT_NE(AnimatedDialog::topmost(), nullptr);
    // The topmost dialog could be of another kind; the cast gives null then and the next line ends
    // the test.
    auto* item = qobject_cast<ExaminationItem*>(AnimatedDialog::topmost()->content());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->file().id, list[1].id);
    EXPECT_EQ(AnimatedDialog::topmost()->duration(), 325);
    EXPECT_TRUE(AnimatedDialog::topmost()->barrierDismissible());
}

TEST_F(ExaminationDetailsTest, ScreenshotOfTheGridWithBoardAndDeletedCard)
{
    const QList<ExaminationFile> list = filesOf(1006, QStringLiteral("Alle Formate"));
    ExaminationDetails* g = grid(list, true);
    QTest::mouseClick(g->card(0), Qt::LeftButton);
    QTest::mouseClick(g->card(2), Qt::LeftButton);
    // A picture taken while thumbnails load would differ from run to run, so both screenshots wait
    // for them.
    ASSERT_TRUE(waitFor([g] { return thumbnailsReady(g); }));
    // Shows the bar without moving the pointer, so the screenshot does not depend on where the
    // cursor is.
    g->zoomBar()->setHovered(true);
    shoot(QStringLiteral("examination_grid_board.png"));
    // Scrolls to the very end, to bring the last row of cards into the second picture.
    g->scrollArea()->verticalScrollBar()->setValue(g->scrollArea()->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitFor([g] { return thumbnailsReady(g); }));
    shoot(QStringLiteral("examination_grid_deleted.png"));
    EXPECT_EQ(g->selectionBoard()->badge()->text(), "2");
}

} // namespace
