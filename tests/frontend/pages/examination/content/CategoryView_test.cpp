// The category view against the stand-in: the list of categories, the files
// grouped by examination, the heading menu, the keys, and replies that come
// for a category or patient no longer shown.
#include "frontend/pages/examination/ArchiveTestKit.h"

#include "frontend/pages/examination/content/ArchiveCard.h"
#include "frontend/pages/examination/content/CategoryDetails.h"
#include "frontend/pages/examination/content/CategoryView.h"
#include "frontend/pages/examination/content/SelectionBoard.h"
#include "frontend/pages/settings/SmoothScrollArea.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

namespace {

class CategoryViewTest : public ArchiveServerTest {
protected:
    CategoryView* view(qint64 patient, bool showInvisible = false)
    {
        // The callbacks write to the counters through this, so they may run only while the fixture
        // is alive.
        return place(new CategoryView(
            showInvisible, patient, [this] { ++workdeskOpened; }, [this] { ++refreshed; }, [this] { ++closed; }));
    }
    // True after a failed load too, so it says that waiting is over, not that details() exists.
    static bool loaded(CategoryView* v) { return !v->isLoading(); }
    static QStringList titles(const QList<CategoryGroup>& groups)
    {
        QStringList out;
        for (const CategoryGroup& g : groups)
            out << g.title;
        return out;
    }
    static QStringList fileNames(const CategoryGroup& group)
    {
        QStringList out;
        for (const ExaminationFile& f : group.files)
            out << f.fileName;
        return out;
    }

    int workdeskOpened = 0;
    int refreshed = 0;
    int closed = 0;
};

TEST_F(CategoryViewTest, FilesOfTheChosenCategoryGroupedByExamination)
{
    CategoryView* v = view(1001);
    // The categories are there at once, without waiting; only the files are loaded.
    ASSERT_EQ(v->categories().size(), 4);
    EXPECT_EQ(v->chosenIndex(), 0);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    ASSERT_NE(v->details(), nullptr);
    EXPECT_EQ(titles(v->groups()), (QStringList{"Kontrolle"}));
    EXPECT_EQ(fileNames(v->groups()[0]), (QStringList{"Front"}));
    EXPECT_EQ(v->details()->heading(0)->text(), "Kontrolle");

    QTest::mouseClick(v->categoryCard(2), Qt::LeftButton); // Intraoral
    // The choice takes effect with the click, while the groups have to be waited for.
    EXPECT_EQ(v->chosenIndex(), 2);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    ASSERT_EQ(v->groups().size(), 1);
    EXPECT_EQ(fileNames(v->groups()[0]), (QStringList{"OK", "UK"}));

    // A category without files of the patient: an empty files area.
    v->choose(3);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    // An empty category still gets a details widget, unlike a view without any categories, where
    // details() is null.
    ASSERT_NE(v->details(), nullptr);
    EXPECT_TRUE(v->groups().isEmpty());
}

TEST_F(CategoryViewTest, DeletedFilesAreDimmedAndHiddenWithTheirHeadingKept)
{
    CategoryView* v = view(1006, true);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    ASSERT_EQ(titles(v->groups()), (QStringList{"Alle Formate", "Nachkontrolle"}));
    const CategoryGroup& all = v->groups()[0];
    // Stays -1 when no deleted file is found, which the check after the loop turns into a clear
    // failure instead of a bad index.
    int deleted = -1;
    for (int i = 0; i < all.files.size(); ++i)
        if (!all.files[i].isVisible)
            deleted = i;
    ASSERT_GE(deleted, 0);
    EXPECT_TRUE(v->details()->card(0, deleted)->dimmed());
    EXPECT_FALSE(v->details()->card(0, 0)->dimmed());

    CategoryView* hidden = view(1006, false);
    ASSERT_TRUE(waitFor([hidden] { return loaded(hidden); }));
    // Exactly one file fewer: the group holds a single deleted file, and hiding it leaves the
    // others in place.
    EXPECT_EQ(hidden->groups()[0].files.size(), all.files.size() - 1);
}

TEST_F(CategoryViewTest, CardsFollowTheSelectionAndTheBoardRestoresAsInTheGrid)
{
    CategoryView* v = view(1006, true);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    CategoryDetails* d = v->details();
    // A copy, so the index and id of the deleted file stay fixed while restoring changes the
    // view's own groups.
    const QList<ExaminationFile> files = v->groups()[0].files;
    int deleted = -1;
    for (int i = 0; i < files.size(); ++i)
        if (!files[i].isVisible)
            deleted = i;
    ASSERT_GE(deleted, 0);

    QTest::mouseClick(d->card(0, 0), Qt::LeftButton);
    EXPECT_TRUE(d->card(0, 0)->isSelected());
    ASSERT_NE(d->selectionBoard(), nullptr);
    // The board's action depends on what is selected: a visible file offers the workdesk, the
    // deleted one chosen further down offers restoring.
    EXPECT_EQ(d->selectionBoard()->actionButton()->text(), "Workdesk");
    // "Alles weg" empties the selection, and the cards show it at once.
    d->selectionBoard()->clearButton()->click();
    QApplication::processEvents();
    EXPECT_FALSE(d->card(0, 0)->isSelected());
    // The board exists only while something is selected, so it has to be fetched again after each
    // change instead of being kept in a pointer.
    EXPECT_EQ(d->selectionBoard(), nullptr);

    QTest::mouseClick(d->card(0, deleted), Qt::LeftButton);
    ASSERT_NE(d->selectionBoard(), nullptr);
    ASSERT_EQ(d->selectionBoard()->actionButton()->text(), "Wiederherstellen");
    d->selectionBoard()->actionButton()->click();
    const GraphQLNumber id = files[deleted].id;
    // Restoring completes after the click, hence the wait. The record changes at its old index, so
    // the same card can be checked for no longer being dimmed, and the selection is empty
    // afterwards.
    ASSERT_TRUE(waitFor([d, deleted] { return d->groups()[0].files[deleted].isVisible; }));
    EXPECT_FALSE(d->card(0, deleted)->dimmed());
    EXPECT_EQ(SelectedImageStorage::instance().selectionCount(), 0);
    data(QueryStorage::deleteFile(id)); // as it was for the next test
}

TEST_F(CategoryViewTest, ClickingAGroupsFilesMarksTheExamination)
{
    CategoryView* v = view(1001);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    // Category 2 holds two files of this patient in one examination, so the first click selects a
    // part and the second completes it. The examination counts as marked only then.
    v->choose(2);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    CategoryDetails* d = v->details();
    const GraphQLNumber folder = v->groups()[0].folderId;
    QTest::mouseClick(d->card(0, 0), Qt::LeftButton);
    EXPECT_FALSE(SelectedImageStorage::instance().containsFolder(folder));
    QTest::mouseClick(d->card(0, 1), Qt::LeftButton);
    EXPECT_TRUE(SelectedImageStorage::instance().containsFolder(folder));
}

TEST_F(CategoryViewTest, HeadingMenuCopiesTheNameAndSelectsTheGroup)
{
    CategoryView* v = view(1001);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    CategoryDetails* d = v->details();
    d->openHeadingMenu(0, d->mapToGlobal(QPoint(100, 100)));
    FloatingMenu* menu = FloatingMenu::current();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->entryCount(), 2);
    EXPECT_EQ(menu->entryText(0), "Name kopieren");
    EXPECT_EQ(menu->entryText(1), "Untersuchung auswählen");
    // The entry follows the mark while the menu is open.
    SelectedImageStorage::instance().addAll(v->groups()[0].files);
    EXPECT_EQ(menu->entryText(1), "Untersuchung nicht auswählen");
    menu->activate(1);
    EXPECT_EQ(SelectedImageStorage::instance().selectionCount(), 0);

    d->copyName(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Kontrolle");
    QLabel* message = nullptr;
    // The message is looked up by its text among the visible labels of the whole window.
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == "Kontrolle wurde in die Zwischenablage kopiert!")
            message = l;
    ASSERT_NE(message, nullptr);
    // bottom() in Qt is y + height - 1, so adding 1 gives the real edge, 10 pixels above the
    // window's. The width check leaves 66 pixels free on both sides.
    EXPECT_EQ(message->geometry().bottom() + 1, window->height() - 10);
    EXPECT_EQ(message->x(), 66);
    EXPECT_EQ(message->width(), window->width() - 132);
}

TEST_F(CategoryViewTest, LeftControlWithTheWheelZoomsTheCategoryGrid)
{
    CategoryView* v = view(1006);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    CategoryDetails* d = v->details();
    EXPECT_EQ(d->crossAxisCount(), 4);
    QWidget* viewport = d->scrollArea()->viewport();
    auto wheel = [viewport](int deltaY) {
        const QPointF pos(viewport->width() / 2.0, viewport->height() / 2.0);
        // The event carries no modifier, so zooming has to rest on the key press the details
        // widget has noted, not on the wheel event itself.
        QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, deltaY), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(120);
    // Without the key held the wheel leaves the count at 4.
    EXPECT_EQ(d->crossAxisCount(), 4);
    QTest::keyPress(d, Qt::Key_Escape); // Escape closes the view; it does not hold the zoom
    EXPECT_FALSE(d->zoomKeyHeld());
    QTest::keyPress(d, Qt::Key_Control);
    EXPECT_TRUE(d->zoomKeyHeld());
    wheel(120);
    EXPECT_EQ(d->crossAxisCount(), 3);
    // From 3, two steps down give 4 and then 5 columns.
    wheel(-120);
    wheel(-120);
    EXPECT_EQ(d->crossAxisCount(), 5);
    QTest::keyRelease(d, Qt::Key_Control);
    EXPECT_FALSE(d->zoomKeyHeld());
    // Each group's grid follows the count: four cards of the first group, five to a row.
    EXPECT_EQ(d->card(0, 0)->y(), d->card(0, 4)->y());
    // With five columns, indices 0 to 4 fill the first row and index 5 starts the second.
    EXPECT_GT(d->card(0, 5)->y(), d->card(0, 0)->y());
}

TEST_F(CategoryViewTest, AGroupWithoutShownFilesOffersOnlyTheName)
{
    // Built directly with one empty group, so neither a view nor a server reply is involved. With
    // no files to select, the menu leaves out the second entry.
    CategoryDetails d({CategoryGroup{GraphQLNumber(5), QStringLiteral("Leer"), {}}}, {});
    d.resize(800, 600);
    d.show();
    d.openHeadingMenu(0, d.mapToGlobal(QPoint(10, 10)));
    ASSERT_NE(FloatingMenu::current(), nullptr);
    EXPECT_EQ(FloatingMenu::current()->entryCount(), 1);
    EXPECT_EQ(FloatingMenu::current()->entryText(0), "Name kopieren");
}

TEST_F(CategoryViewTest, WithoutCategoriesTheViewSaysSo)
{
    CategoryStorage::instance().setCategories({});
    // Clears the request log so that the check at the end sees just what this view sends.
    server->clearRequests();
    CategoryView* v = view(1001);
    // There is no load whose end could be awaited, so a fixed pause gives an unwanted request time
    // to show up in the log.
    QTest::qWait(100);
    ASSERT_NE(v->messageLabel(), nullptr);
    EXPECT_EQ(v->messageLabel()->text(), "Keine Kategorien vorhanden");
    EXPECT_EQ(v->details(), nullptr);
    EXPECT_FALSE(QJsonDocument(server->requests()).toJson().contains("browseFilesForCategory"));
    shoot(QStringLiteral("category_view_no_categories.png"));
}

TEST_F(CategoryViewTest, AFailedLoadShowsTheErrorAndTheListStaysUsable)
{
    server->control(QJsonObject{{"errors", QJsonObject{{"browseFilesForCategory", "Datenbank weg"}}}});
    CategoryView* v = view(1001);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    ASSERT_NE(v->messageLabel(), nullptr);
    EXPECT_TRUE(v->messageLabel()->text().startsWith("Error: "));
    EXPECT_TRUE(v->messageLabel()->text().contains("Datenbank weg"));
    // Lifts the error again, so choosing another category must load normally and replace the
    // message with a details widget.
    server->control(QJsonObject{{"errors", QJsonObject{}}});
    v->choose(2);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    EXPECT_NE(v->details(), nullptr);
}

TEST_F(CategoryViewTest, KeysCloseAndDelete)
{
    CategoryView* v = view(1001);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    QTest::keyClick(v->details(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    // Nothing is selected yet, so Delete opens no dialog; after one file is added the same key
    // does.
    QTest::keyClick(v->details(), Qt::Key_Delete);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr) << "an empty selection asks nothing";
    SelectedImageStorage::instance().add(v->groups()[0].files[0]);
    QTest::keyClick(v->details(), Qt::Key_Delete);
    EXPECT_NE(AnimatedDialog::topmost(), nullptr);
}

// Patient safety: a reply for a category or patient that is no longer shown
// changes nothing; every card shows a file of the category and patient shown.
TEST_F(CategoryViewTest, LateRepliesForAnotherCategoryOrPatientAreDropped)
{
    // Holds back the replies by 500 ms, long enough for the view to be switched while the first
    // request is still open.
    server->control(QJsonObject{{"delays", QJsonObject{{"browseFilesForCategory", 500}}}});
    struct Case {
        const char* what;
        qint64 firstPatient;
        qint64 shownPatient;
        int shownCategory;
        QStringList titles;
    };
    const QList<Case> cases{
        {"another category", 1006, 1006, 3, {"Alle Formate"}},
        {"another patient", 1006, 1001, 0, {"Kontrolle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This view's first request is still unanswered when the switch below happens.
        CategoryView* first = view(c.firstPatient, true); // asks for "Foto" of the first patient
        CategoryView* shown = first;
        if (c.shownPatient != c.firstPatient) {
            // In the second case the reply arrives after its view is gone. In the first case the
            // same view stays and has two requests open, the one for category 0 being outdated.
            delete first; // the user opened another patient
            shown = view(c.shownPatient, true);
        }
        if (c.shownCategory != 0)
            shown->choose(c.shownCategory);
        // Collects each file seen at any poll during the wait, so a wrong file that is replaced
        // before loading ends still fails the test.
        QSet<QString> shownFiles;
        // Becomes null if the view is destroyed, so the polling below can't touch a deleted
        // object.
        QPointer<CategoryView> guard(shown);
        const bool done = waitFor([&] {
            if (guard && guard->details())
                for (const CategoryGroup& g : guard->details()->groups())
                    for (const ExaminationFile& f : g.files)
                        shownFiles.insert(f.fileName + "/" + f.categoryName);
            return guard && !guard->isLoading();
        }, 5000);
        ASSERT_TRUE(done);
        // 700 ms is more than the 500 ms delay, so an outdated reply would have had its chance to
        // overwrite the groups checked next.
        QTest::qWait(700); // the late reply has come by now
        EXPECT_EQ(titles(shown->groups()), c.titles);
        const QString category = CategoryStorage::categoriesList()[c.shownCategory].name;
        for (const QString& f : shownFiles)
            EXPECT_TRUE(f.endsWith("/" + category)) << f.toStdString();
        EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
        // Every card shows its own file.
        ASSERT_NE(shown->details(), nullptr);
        for (int g = 0; g < shown->groups().size(); ++g)
            for (int i = 0; i < shown->groups()[g].files.size(); ++i) {
                ArchiveCard* card = shown->details()->card(g, i);
                ASSERT_NE(card, nullptr);
                // Compares by id, because a card in the right place could still carry another
                // record; the image is then checked against the card's own file.
                EXPECT_EQ(card->file().id, shown->groups()[g].files[i].id);
                EXPECT_EQ(card->image()->fileId(), card->file().id);
            }
        if (c.shownPatient == 1001) {
            EXPECT_EQ(fileNames(shown->groups()[0]), (QStringList{"Front"}));
        }
        // Removes the view before the next case places its own.
        delete shown;
    }
}

TEST_F(CategoryViewTest, Screenshot)
{
    CategoryView* v = view(1006, true);
    ASSERT_TRUE(waitFor([v] { return loaded(v); }));
    // Selects a file in the second group, so the picture also shows the view with a selection.
    SelectedImageStorage::instance().add(v->groups()[1].files[0]);
    QApplication::processEvents();
    // Thumbnails arrive separately from the file list, so without this wait the picture could be
    // taken before they are there.
    ASSERT_TRUE(waitFor([v] { return thumbnailsReady(v); }));
    shoot(QStringLiteral("category_view.png"));
}

} // namespace
