// The shared upload of the module pages against the practice-server stand-in,
// through a minimal page: which maps leave the page, what is preset for the
// next examination, when the page returns to the patient screen, and that
// nothing changes when the upload cannot start or fails.
#include "frontend/pages/UploadPageFlow.h"

#include "backend/CategoryStorage.h"
#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/UploadPageRules.h"
#include "frontend/pages/examination/PatientBuilder.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Volumes.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

// Runs uploads from start to end: a test calls startUpload(), waitUntil() turns the event loop
// until its condition holds or the time is up, and the test then reads the page's lists, the
// preset fields, the dialogs and the requests the server recorded. TestPage implements
// UploadPagePolicy, so the flow edits its two lists directly. The fixture holds root, page, model
// and flow; the flow works on the page by reference and has to go before it. Time comes from the
// fixture's own clock value. The final table test needs no server and calls only the flow's
// checks.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() called in a loop like this does not deliver deferred deletions. Without
        // this line a page dropped with deleteLater() would stay alive and the waits for
        // page.isNull() would run out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked once more after the loop, so a condition that came true in the last turn before the
    // deadline still counts.
    return pred();
}

// Encodes a plain coloured picture in memory. The format is named because a buffer has no file
// suffix to derive it from.
QByteArray jpeg(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return out;
}

Category foto() { return Category(GraphQLNumber(1), QStringLiteral("Foto")); }

// Turns a list of item pointers into names in list order, so a comparison checks both content and
// order and a failure prints something readable.
QStringList names(const ImportItemList& list)
{
    QStringList out;
    for (const ImportItemPtr& i : list)
        out.append(i->name());
    return out;
}

// The smallest page the flow plugs into: its own lists and the defaults of
// the import page.
class TestPage : public QWidget, public UploadPagePolicy {
public:
    ImportItemList items;
    ImportItemList selected;
    // Goes to 1 after a part upload and must stay 0 when the examination cannot be created.
    int rebuilds = 0;
    // Outlives the page: what its last rebuild saw.
    std::shared_ptr<QStringList> seenAtRebuild = std::make_shared<QStringList>();
    // Starts at a value other than -1, so the reset in rebuildAfterPartUpload() can be seen.
    int currentItemIndex = 2;

    QWidget* uploadContext() override { return this; }
    // Returned by reference: what the flow removes disappears from the page's own list, and the
    // tests read the result there.
    ImportItemList& itemList() override { return items; }
    ImportItemList& selectionList() override { return selected; }
    // presetFields() takes the category of a new examination from here.
    std::optional<Category> presetCategory() const override { return foto(); }
    void rebuildAfterPartUpload() override
    {
        ++rebuilds;
        currentItemIndex = -1;
        *seenAtRebuild = names(items);
    }
};

} // namespace

class UploadPageFlowTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A failed ASSERT in the base SetUp() leaves only that function. Without this check the
        // lines below would go on to use a server that may not be there.
        if (HasFatalFailure())
            return;
        // The variable holds for the whole process, so TearDown() unsets it again.
        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        // Removes what an earlier test left behind. The folder itself goes too, so it has to be
        // created again.
        QDir(server->transferDir()).removeRecursively();
        QDir().mkpath(server->transferDir());

        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient", "dashboard", "videograbber"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        CategoryStorage::instance().setCategories({foto(), Category(GraphQLNumber(2), QStringLiteral("Röntgen"))});

        // QTemporaryDir adds a random suffix to this path and deletes the folder together with the
        // object.
        gdt = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/g"));
        Config::instance().gdt_exportfolder = gdt->path();
        Config::instance().gdt_exportformat = QStringLiteral("JPG");

        // The fixed waits are cut to zero or a few milliseconds to keep the tests quick. The
        // setting is static, so TearDown() puts the default Timing back.
        UploadManager::Timing t;
        t.startDelayMs = 0;
        t.downscaleWaitMs = 0;
        t.attachmentWaitMs = 0;
        t.pixoranWaitMs = 0;
        t.exportFileWaitMs = 100;
        t.pollMs = 10;
        t.requestTimeoutMs = 4000;
        UploadManager::setTiming(t);

        root = std::make_unique<QWidget>();
        root->resize(1420, 720);
        auto* layout = new QVBoxLayout(root.get());
        page = new TestPage;
        // The layout makes root the parent and owner of the page. The fixture therefore keeps only
        // a QPointer, which turns null by itself once the page is deleted.
        layout->addWidget(page);
        model = std::make_unique<ContentTransformerModel>(page.data());
        // The flow is never handed the model. It is provided on root, an ancestor of the page, and
        // the tests check that a finished upload changes this model's content.
        model->provideTo(root.get());
        root->show();

        flow = std::make_unique<UploadPageFlow>(*page, patient(), QStringLiteral("TestPage"));
        // The clock must be set before presetFields(), which builds the title and the time stamp
        // from it.
        flow->setClock([this] { return now; });
        flow->presetFields();
        // Creates Bild1 to Bild5 with widths from 41 to 45, so the pictures are not identical.
        for (int i = 1; i <= 5; ++i)
            page->items.append(makeImportItem({{QStringLiteral("name"), QStringLiteral("Bild%1").arg(i)},
                                               {QStringLiteral("extension"), QStringLiteral("jpg")},
                                               {QStringLiteral("bytes"), jpeg(40 + i, 30, Qt::red)},
                                               {QStringLiteral("size"), 100},
                                               {QStringLiteral("category"), QVariant::fromValue(foto())}}));
        // Drops whatever the setup sent, so count() starts from zero in each test.
        server->clearRequests();
    }

    void TearDown() override
    {
        // The order matters: dialogs first, then the flow and the model, which both refer to the
        // page, and last root, which deletes the page.
        closeDialogs();
        flow.reset();
        model.reset();
        root.reset();
        QCoreApplication::processEvents();
        UploadManager::setTiming({});
        BoxStore::instance().closeAll();
        qunsetenv(Volumes::environmentVariable);
        CategoryStorage::instance().setCategories({});
        SelectedImageStorage::instance().clear();
    }

    static void closeDialogs()
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            // Deleting the dialog at once, without waiting for it to finish closing, lets each
            // round remove one and the loop come to an end.
            delete d;
        }
    }

    static QString dialogText()
    {
        QStringList texts;
        for (AnimatedDialog* d : AnimatedDialog::openDialogs())
            if (!d->isClosing() && d->content())
                for (QLabel* l : d->content()->findChildren<QLabel*>())
                    texts << l->text();
        return texts.join('\n');
    }
    static int openDialogCount()
    {
        int n = 0;
        for (AnimatedDialog* d : AnimatedDialog::openDialogs())
            n += !d->isClosing();
        return n;
    }

    // Counts recorded requests whose GraphQL query calls the given field. The body is JSON stored
    // as a string inside the JSON entry, hence the second parse; a body that is not JSON gives an
    // empty object and adds nothing.
    static int count(const QString& field)
    {
        int n = 0;
        for (const QJsonValue& entry : server->requests()) {
            const QJsonObject body =
                QJsonDocument::fromJson(entry.toObject().value("body").toString().toUtf8()).object();
            // The opening bracket ends the name, so "addFile" does not match a longer field that
            // merely begins with it. A request counts once, however often the field occurs in it.
            n += body.value("query").toString().contains(field + QLatin1Char('('));
        }
        return n;
    }

    static Patient patient() { return Patient(1007, QStringLiteral("Lukas"), QStringLiteral("Fuchs"), "2011-06-05"); }

    // Stays true after the first finished upload, so a test that uploads a second time has to wait
    // for something else.
    bool uploadEnded() { return flow->lastOutcome().has_value(); }

    TempWorkDir work;
    std::unique_ptr<QTemporaryDir> gdt;
    std::unique_ptr<QWidget> root;
    QPointer<TestPage> page;
    std::unique_ptr<ContentTransformerModel> model;
    std::unique_ptr<UploadPageFlow> flow;
    // A fixed local time makes the time stamp predictable. Its milliseconds since the epoch depend
    // on the time zone, so the tests compute the expected title from this value instead of writing
    // it out.
    QDateTime now = QDateTime(QDate(2026, 12, 21), QTime(9, 30), Qt::LocalTime);
};

TEST_F(UploadPageFlowTest, PresetsTheFieldsOfANewExamination)
{
    EXPECT_EQ(flow->titleController.text(), QStringLiteral("u_") + QString::number(now.toMSecsSinceEpoch()));
    EXPECT_EQ(flow->commentController.text(), QString());
    EXPECT_EQ(flow->examinationTimeStamp, QStringLiteral("21.12.2026 09:30"));
    ASSERT_TRUE(flow->selectedCategory.has_value());
    EXPECT_EQ(flow->selectedCategory->name, QStringLiteral("Foto"));
    // Nothing is selected, so the data to upload is the whole list.
    EXPECT_EQ(flow->resolveData(), page->items);
}

TEST_F(UploadPageFlowTest, TwoOfFiveUploadedLeaveThreeAndFreshFields)
{
    // Positions 1 and 3 are Bild2 and Bild4, which leaves Bild1, Bild3 and Bild5.
    page->selected = {page->items.at(1), page->items.at(3)};
    flow->commentController.setText(QStringLiteral("links oben"));
    const QString oldTitle = flow->titleController.text();
    // Moves the clock by 3660 seconds, from 09:30 to 10:31. Without the step the fresh title would
    // equal the old one, as both come from the same instant.
    now = now.addSecs(3600 + 60);

    flow->startUpload();
    ASSERT_TRUE(waitUntil([&] { return uploadEnded(); }));

    EXPECT_EQ(names(page->items), (QStringList{"Bild1", "Bild3", "Bild5"}));
    EXPECT_TRUE(page->selected.isEmpty());
    EXPECT_EQ(count(QStringLiteral("addFile")), 2);
    EXPECT_NE(flow->titleController.text(), oldTitle);
    EXPECT_EQ(flow->titleController.text(), QStringLiteral("u_") + QString::number(now.toMSecsSinceEpoch()));
    EXPECT_EQ(flow->commentController.text(), QString());
    EXPECT_EQ(flow->examinationTimeStamp, QStringLiteral("21.12.2026 10:31"));
    EXPECT_EQ(page->rebuilds, 1);
    EXPECT_EQ(page->currentItemIndex, -1);
    // The page stays open for the next part examination.
    EXPECT_EQ(model->content(), page.data());
    EXPECT_EQ(openDialogCount(), 0);
}

TEST_F(UploadPageFlowTest, AllUploadedReturnsToThePatientScreen)
{
    // Copies the shared pointer before the upload, as the page may be deleted by the time the
    // names are read.
    const auto seen = page->seenAtRebuild;
    flow->startUpload();
    ASSERT_TRUE(waitUntil([&] { return uploadEnded(); }));
    EXPECT_EQ(count(QStringLiteral("addFile")), 5);
    EXPECT_EQ(flow->lastOutcome()->uploaded.size(), 5);
    auto* shown = qobject_cast<PatientBuilder*>(model->content());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->givenPatient().id, 1007);
    // whenDone ran once on the page being replaced; the page goes with the
    // next turn of the event loop, and nothing calls into it afterwards.
    EXPECT_EQ(*seen, QStringList{});
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }, 2000));
}

TEST_F(UploadPageFlowTest, AnExaminationThatCannotBeCreatedChangesNothing)
{
    // Makes the server answer addFolder with an error. The files belong to that examination, so no
    // addFile request may follow.
    server->control({{"errors", QJsonObject{{"addFolder", "kaputt"}}}});
    page->selected = {page->items.at(0)};
    // Copies the pointers, not the items, so the later comparison demands the same objects in the
    // same order.
    const ImportItemList items = page->items;
    const QString title = flow->titleController.text();
    flow->commentController.setText(QStringLiteral("Befund"));

    flow->startUpload();
    ASSERT_TRUE(waitUntil([&] { return dialogText().contains("Die Untersuchung konnte nicht erstellt werden!"); }));
    // The error dialog is already up at this point. These extra turns give a late callback the
    // chance to arrive before the test claims that none did.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(uploadEnded()); // whenDone never came
    EXPECT_EQ(page->items, items);
    EXPECT_EQ(page->selected, ImportItemList{items.at(0)});
    EXPECT_EQ(flow->titleController.text(), title);
    EXPECT_EQ(flow->commentController.text(), QStringLiteral("Befund"));
    EXPECT_EQ(page->rebuilds, 0);
    EXPECT_EQ(model->content(), page.data());
    EXPECT_EQ(count(QStringLiteral("addFile")), 0);
}

TEST_F(UploadPageFlowTest, AFailingAddFileKeepsItsItemAndThePageOpen)
{
    // Only the file named Bild2 is refused, so the other four uploads succeed within the same run.
    server->control({{"failFileNames", QJsonObject{{"addFile", QJsonArray{"Bild2"}}}}});
    const ImportItemPtr failing = page->items.at(1);

    // Without a selection: everything but Bild2 leaves; no return to the
    // patient screen; Bild2 named in the one error dialog.
    flow->startUpload();
    ASSERT_TRUE(waitUntil([&] { return uploadEnded(); }));
    EXPECT_EQ(names(page->items), QStringList{"Bild2"});
    // Compares pointers: the item that stays must be the original object, not a copy with the same
    // name.
    EXPECT_EQ(page->items.first(), failing);
    EXPECT_EQ(model->content(), page.data());
    EXPECT_EQ(openDialogCount(), 1);
    EXPECT_TRUE(dialogText().contains("Bild2")) << dialogText().toStdString();
    ASSERT_EQ(flow->lastOutcome()->failed, ImportItemList{failing});
    closeDialogs();

    // Selected and failing again: it stays, and stays selected for another try.
    page->items.append(makeImportItem({{QStringLiteral("name"), QStringLiteral("Bild6")},
                                       {QStringLiteral("extension"), QStringLiteral("jpg")},
                                       {QStringLiteral("bytes"), jpeg(20, 20, Qt::blue)},
                                       {QStringLiteral("category"), QVariant::fromValue(foto())}}));
    // Selects Bild2 and Bild6. Bild6 goes through and leaves both lists, while Bild2 has to remain
    // in both.
    page->selected = page->items;
    flow->startUpload();
    // uploadEnded() would be true at once because of the first run. That outcome held five items,
    // so a size of 2 identifies the second one.
    ASSERT_TRUE(waitUntil([&] { return flow->lastOutcome()->data.size() == 2; }));
    EXPECT_EQ(names(page->items), QStringList{"Bild2"});
    EXPECT_EQ(page->selected, ImportItemList{failing});
    EXPECT_EQ(model->content(), page.data());
}

TEST_F(UploadPageFlowTest, ABadNameShowsItsMessageAndSendsNothing)
{
    page->items.at(4)->insert(QStringLiteral("name"), QStringLiteral("Bild1"));
    page->selected = {page->items.at(0)}; // fine itself, but an unselected twin blocks it
    flow->startUpload();
    ASSERT_TRUE(waitUntil([&] { return openDialogCount() == 1; }));
    EXPECT_TRUE(dialogText().contains(UploadPageRules::duplicateMessage("Bild1"))) << dialogText().toStdString();
    EXPECT_TRUE(dialogText().contains("Da ist etwas schief gelaufen!"));
    // The names are checked before the first request, so not even the examination is created.
    EXPECT_EQ(count(QStringLiteral("addFolder")), 0);
    EXPECT_EQ(page->items.size(), 5);
    EXPECT_EQ(page->selected.size(), 1);
    closeDialogs();

    // The duplicate Bild1 is still in the list, but the empty title is reported first.
    flow->titleController.setText(QString());
    flow->startUpload();
    ASSERT_TRUE(waitUntil([&] { return openDialogCount() == 1; }));
    EXPECT_TRUE(dialogText().contains(UploadPageRules::emptyTitleMessage()));
}

TEST_F(UploadPageFlowTest, APageGoneBeforeTheEndIsLeftAlone)
{
    // Holds back the answer to addFile, so that the page can disappear while the request is still
    // open.
    server->control({{"delays", QJsonObject{{"addFile", 300}}}});
    page->selected = {page->items.at(0)};
    flow->startUpload();
    // Once the server has recorded the request, the upload is certainly under way.
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("addFile")) == 1; }));
    // The user left the patient meanwhile: the page and its flow are gone.
    flow.reset();
    // Replacing the content releases the page, but its deletion is deferred, hence the wait for
    // the null pointer.
    model->changeContent(new QWidget, root.get(), true);
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }, 3000));
    // The upload finishes (its GDT result is written just before its end)
    // and reaches nothing that is gone; the sanitizers watch.
    const QString result = Config::instance().gdt_exportfolder + "/" + Config::instance().gdt_exportfile;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(result); }));
    // Gives callbacks that follow the result file time to run, so a wrong access would happen
    // inside this test.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The exact class name is compared because a cast to QWidget would accept a patient screen as
    // well.
    EXPECT_EQ(model->content()->metaObject()->className(), QByteArray("QWidget"));
}

// The page's check before an upload, without a server: all items are
// checked, selected or not.
TEST(UploadPageFlowChecksTest, CanUploadTable)
{
    struct Case {
        const char* what;
        QString title;
        QStringList names;
        // Positions in names that are selected; an empty list means no selection.
        QList<int> selected;
        // The message canUpload() must return; it is empty where the upload may start.
        QString expected;
    };
    // The rows also fix the precedence: with a, "a b", a the duplicate is reported although the
    // name with the blank stands before the second a. Only a truly empty title is refused, three
    // blanks pass, and names are compared with case.
    const std::vector<Case> cases{
        {"empty title first", QString(), {"a", "a b", "a"}, {}, UploadPageRules::emptyTitleMessage()},
        {"blanks as title", QStringLiteral("   "), {"a"}, {}, QString()},
        {"a, a b, a: the duplicate a", "u_1", {"a", "a b", "a"}, {}, UploadPageRules::duplicateMessage("a")},
        {"a b, c: the blank", "u_1", {"a b", "c"}, {}, UploadPageRules::blankMessage("a b")},
        {"Bild1 and bild1 differ", "u_1", {"Bild1", "bild1"}, {}, QString()},
        {"an unselected duplicate blocks a fine selection", "u_1", {"x", "y", "x"}, {1},
         UploadPageRules::duplicateMessage("x")},
        {"an unselected blank name blocks it too", "u_1", {"x y", "z"}, {1}, UploadPageRules::blankMessage("x y")},
    };
    for (const Case& c : cases) {
        TestPage page;
        for (const QString& n : c.names)
            page.items.append(makeImportItem({{QStringLiteral("name"), n}}));
        for (int i : c.selected)
            page.selected.append(page.items.at(i));
        // Declared after the page, so it is destroyed first. The default patient is enough because
        // the checks look only at the title and the items.
        UploadPageFlow flow(page, Patient(), QStringLiteral("TestPage"));
        flow.titleController.setText(c.title);
        EXPECT_EQ(flow.canUpload(), c.expected) << c.what;
        // Three names without a selection give 3 items, while the selection {1} gives 1, although
        // canUpload() still looks at all of them.
        EXPECT_EQ(flow.resolveData().size(), c.selected.isEmpty() ? c.names.size() : c.selected.size()) << c.what;
    }
}
