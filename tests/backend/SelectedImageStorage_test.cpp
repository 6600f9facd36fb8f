// The one selection of server files: adding and removing (a table of
// sequences), and deleting with revision safety and restoring against the
// practice-server stand-in: nothing is sent before "Wirklich löschen", every
// deletion goes out at once and is judged after the last reply, refused
// files stay selected, and restores run one after another.
#include "backend/ExaminationFile.h"
#include "backend/ExaminationFolder.h"
#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "backend/util/Logger.h"
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/DeleteRevisionsafeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "support/PracticeServer.h"
#include "support/PracticeServerTest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Builds a file whose name follows from its id: file(2, 10, false) is "Bild2" of type "png" in
// examination 10 with the visible flag off, which is how the table expresses a deleted file.
ExaminationFile file(qint64 id, qint64 folder, bool visible = true)
{
    return ExaminationFile(GraphQLNumber(id), GraphQLNumber(folder), QStringLiteral("2024-02-12T09:15:00"),
                           QStringLiteral("Bild%1").arg(id), QStringLiteral("png"), QString(), QString(),
                           QStringLiteral("Foto"), visible);
}

// Keeps the list's order, so comparing the result with EXPECT_EQ checks the sequence of the
// selection as well as its members. Ids are compared as text because they may be longer than a
// 64-bit integer can hold.
QStringList idsOf(const QList<ExaminationFile>& files)
{
    QStringList ids;
    for (const ExaminationFile& f : files)
        ids << f.id.text();
    return ids;
}

// The counterpart of idsOf for bare numbers, also in list order. Duplicates stay, which the row
// with {"10", "10"} depends on.
QStringList texts(const QList<GraphQLNumber>& numbers)
{
    QStringList t;
    for (const GraphQLNumber& n : numbers)
        t << n.text();
    return t;
}

// Puts the storage back to an empty selection of visible files (it lives as
// long as the process).
void resetStorage()
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    // This first clear is needed because a selection of deleted files would refuse the visible
    // file added next.
    s.clear();
    // Adding a visible file sets the selection's visibility to true, and the clear after it
    // empties the list again. Rows that end with an empty selection expect visibility true, so a
    // deleted file left by the previous test must not decide it.
    s.add(file(1, 1));
    s.clear();
    QCoreApplication::processEvents();
}

// --- adding and removing

using Step = std::function<void(SelectedImageStorage&)>;

// One row of the table. The rows are written as positional initialisers, so the order of these
// fields must not change without changing every row.
struct SelectionCase {
    const char* name;
    // Run in the given order on the shared storage. An empty list is allowed and checks the state
    // right after the reset.
    std::vector<Step> steps;
    QStringList ids;          // selected afterwards, in order
    // Holds only examinations selected as a whole, through addAll or markFolder. Adding a single
    // file leaves it empty, and marking the same examination twice lists it twice.
    QStringList folderIds;    // selectedFolderIds afterwards
    // One entry per call with the count passed, so add, clear, add gives {1, 0, 1}. Steps that
    // leave the count as it was, such as adding a file twice, must add no entry.
    QList<int> countCalls;    // what selectionCount's listeners heard
    // Counts calls, not changes of the list. addAll of three new files makes four: one per file
    // and one for marking the examination. A second addAll finds the files already there and makes
    // only the marking call, which gives the 5 in that row.
    int folderCalls;          // how often selectedFolderIds' listeners were called
    // The visibility the selection is fixed to. The first file added to an empty selection decides
    // it, and files of the other kind are refused afterwards.
    bool visibility;
    // True only for a selection that holds deleted files. An empty selection counts as false.
    bool onlyDeleted;
};

// The storage is one instance for the whole process, so it is reset before and after each row. No
// row can then depend on the one that ran before it, nor leave files behind for the server tests.
class SelectionTable : public ::testing::TestWithParam<SelectionCase> {
protected:
    void SetUp() override { resetStorage(); }
    void TearDown() override { resetStorage(); }
};

// Runs a row's steps with listeners attached, then compares the final state and everything the
// listeners heard.
TEST_P(SelectionTable, AddRemove)
{
    const SelectionCase& c = GetParam();
    SelectedImageStorage& s = SelectedImageStorage::instance();
    QList<int> countCalls;
    int folderCalls = 0;
    // Ends both connections when it goes out of scope. It is declared after the counters the
    // lambdas refer to and so is destroyed before them, and the reset in TearDown no longer
    // reaches those lambdas.
    QObject guard;
    QObject::connect(&s, &SelectedImageStorage::selectionCountChanged, &guard, [&](int n) { countCalls << n; });
    QObject::connect(&s, &SelectedImageStorage::selectedFolderIdsChanged, &guard, [&] { ++folderCalls; });
    // The listeners are connected only now that the reset in SetUp is over, so the recorded calls
    // come from the steps alone.
    for (const Step& step : c.steps)
        step(s);

    EXPECT_EQ(idsOf(SelectedImageStorage::selectedImageDetails()), c.ids);
    EXPECT_EQ(texts(s.selectedFolderIds()), c.folderIds);
    EXPECT_EQ(countCalls, c.countCalls);
    EXPECT_EQ(folderCalls, c.folderCalls);
    EXPECT_EQ(s.selectionCount(), c.ids.size());
    EXPECT_EQ(s.isNotEmpty(), !c.ids.isEmpty());
    EXPECT_EQ(s.selectionVisibility(), c.visibility);
    EXPECT_EQ(s.containsOnlyDeletedElements(), c.onlyDeleted);
    // Checks the lookups for the expected entries. That nothing else is selected already follows
    // from the list comparisons above.
    for (const QString& id : c.ids)
        EXPECT_TRUE(s.contains(GraphQLNumber(id))) << id.toStdString();
    for (const QString& folder : c.folderIds)
        EXPECT_TRUE(s.containsFolder(GraphQLNumber(folder))) << folder.toStdString();
}

// Three files of one examination. Adding them as a whole to an empty selection is expected to
// report the counts 1, 2, 3, and removing them counts down one file at a time in the same way.
const QList<ExaminationFile> examinationA{file(1, 10), file(2, 10), file(3, 10)};

// In the removeAll row the count goes 1, 2, 3, then 4 with file 7, then 3, 2, 1. The 9 folder
// calls are four for addAll, one for file 7 and four for removeAll. Removing one file of a whole
// examination drops the mark but keeps the other files. Removing a file that is not selected still
// calls the folder listeners but not the count listeners. The row's name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionTable,
    ::testing::Values(
        SelectionCase{"DeletedFileIntoVisibleSelectionChangesNothing",
                      {[](auto& s) { s.add(file(1, 10)); }, [](auto& s) { s.add(file(2, 10, false)); }},
                      {"1"}, {}, {1}, 1, true, false},
        SelectionCase{"VisibleFileIntoDeletedSelectionChangesNothing",
                      {[](auto& s) { s.add(file(1, 10, false)); }, [](auto& s) { s.add(file(2, 10)); }},
                      {"1"}, {}, {1}, 1, false, true},
        SelectionCase{"SameFileTwiceKeepsOneAndNotifiesOnce",
                      {[](auto& s) { s.add(file(1, 10)); }, [](auto& s) { s.add(file(1, 10)); }},
                      {"1"}, {}, {1}, 1, true, false},
        SelectionCase{"AfterClearADeletedFileFixesVisibilityFalse",
                      {[](auto& s) { s.add(file(1, 10)); }, [](auto& s) { s.clear(); },
                       [](auto& s) { s.add(file(2, 11, false)); }},
                      {"2"}, {}, {1, 0, 1}, 3, false, true},
        SelectionCase{"RemovingAFileEndsTheWholeSelectionOfItsExamination",
                      {[](auto& s) { s.addAll(examinationA); }, [](auto& s) { s.remove(file(2, 10)); }},
                      {"1", "3"}, {}, {1, 2, 3, 2}, 5, true, false},
        SelectionCase{"ExaminationSelectedTwiceCountsTwice",
                      {[](auto& s) { s.addAll(examinationA); }, [](auto& s) { s.addAll(examinationA); }},
                      {"1", "2", "3"}, {"10", "10"}, {1, 2, 3}, 5, true, false},
        SelectionCase{"RemoveAllTakesTheExaminationOut",
                      {[](auto& s) { s.addAll(examinationA); }, [](auto& s) { s.add(file(7, 12)); },
                       [](auto& s) { s.removeAll(examinationA); }},
                      {"7"}, {}, {1, 2, 3, 4, 3, 2, 1}, 9, true, false},
        SelectionCase{"EmptyListsChangeNothing",
                      {[](auto& s) { s.addAll({}); }, [](auto& s) { s.removeAll({}); }},
                      {}, {}, {}, 0, true, false},
        SelectionCase{"RemovingAnUnselectedFileNotifiesWithoutCountChange",
                      {[](auto& s) { s.add(file(1, 10)); }, [](auto& s) { s.remove(file(9, 10)); }},
                      {"1"}, {}, {1}, 2, true, false},
        SelectionCase{"IdsOfAnyLengthAreKeptWhole",
                      {[](auto& s) { s.add(ExaminationFile(GraphQLNumber(QStringLiteral("1000000000000000000000001")),
                                                           GraphQLNumber(10), {}, {}, {}, {}, {}, {}, true)); },
                       [](auto& s) { s.add(ExaminationFile(GraphQLNumber(QStringLiteral("1000000000000000000000002")),
                                                           GraphQLNumber(10), {}, {}, {}, {}, {}, {}, true)); }},
                      {"1000000000000000000000001", "1000000000000000000000002"}, {}, {1, 2}, 2, true, false},
        SelectionCase{"EmptySelectionHoldsNoDeletedElements", {}, {}, {}, {}, 0, true, false},
        SelectionCase{"MarkingAnExaminationAsWholeNotifiesItsListeners",
                      {[](auto& s) { s.add(file(1, 10)); }, [](auto& s) { s.markFolder(GraphQLNumber(10)); }},
                      {"1"}, {"10"}, {1}, 2, true, false}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

// --- against the stand-in

struct LogLine {
    // Level and text are copied because the record is only lent to the subscriber for the length
    // of the call. The logger's name is left out, as only lines of "Selection" are kept.
    LogLevel level;
    QString message;
};

// Runs the storage against the practice server with a real window for the dialogs. It records the
// storage's log lines and offers helpers that read the state back from the server, so that a test
// can compare what the storage reports with what the server really holds.
class SelectionServerTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal assertion in the base class only leaves the base's own SetUp. Without this check
        // the lines below would go on to use a server that may not have started.
        if (HasFatalFailure())
            return;
        resetStorage();
        makeAllVisible();
        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        window->show();
        AppWindow::setMainWindow(window.get());
        // The widget passed to the deletion as the screen it belongs to. The window owns it, but a
        // test may delete it earlier to play a screen that closes.
        context = new QWidget(window.get());
        context->show();
        // The tests look for Info, Warning and Shout lines, so the level has to be low enough to
        // let all of them through.
        Logger::setRootLevel(LogLevel::Fine);
        // The subscriber captures this fixture, so it has to be taken out again in TearDown before
        // the fixture goes away.
        Logger::setRootSubscriber([this](const LogRecord& r) {
            if (r.loggerName == QStringLiteral("Selection"))
                logs.push_back({r.level, r.message});
        });
        // Drops the requests made by makeAllVisible, so each test sees only its own.
        server->clearRequests();
    }

    void TearDown() override
    {
        // Goes first, so that closing the dialogs and resetting the storage no longer write into
        // this fixture's log list.
        Logger::setRootSubscriber({});
        // A test may end with a dialog still open, for instance the notice in
        // AllFailingRunsNoCallback or the question after a failed assertion. They are removed from
        // the top down until none is left, so the next test starts without dialogs.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        resetStorage();
        // Also destroys the context widget, unless the test has already deleted it.
        window.reset();
        QCoreApplication::processEvents();
    }

    // Keeps the event loop turning until the future is finished, because the replies arrive
    // through it; simply blocking on the future would hold them up. When the time runs out the
    // test is marked as failed and a default value comes back, so T must be default constructible.
    template <typename T>
    static T await(QFuture<T> future, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        while (!future.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(future.isFinished());
        return future.isFinished() ? future.result() : T();
    }

    // Sends one operation and waits for its data. A failed reply marks the test as failed and
    // gives an empty object, which callers then read as an empty list instead of crashing on it.
    static QJsonObject data(const GraphQLOperation& operation)
    {
        const GraphQLResult r = await(QueryStorage::instance().send(operation));
        EXPECT_TRUE(r.ok()) << (r.error ? r.error->message.toStdString() : std::string());
        return r.data.value_or(QJsonObject());
    }

    // The files of a patient's examination of that name, as the list shows them.
    static QList<ExaminationFile> examinationFiles(qint64 patient, const QString& name)
    {
        const QJsonArray folders =
            data(QueryStorage::getAllExaminations(GraphQLNumber(patient))).value(QStringLiteral("browseFolder")).toArray();
        for (const QJsonValue& v : folders) {
            // The search goes by name because the tests know their examinations by title. The
            // first match wins.
            const ExaminationFolder folder = ExaminationFolder::fromReply(v.toObject());
            if (folder.folderName != name)
                continue;
            QList<ExaminationFile> files;
            const QJsonArray list =
                data(QueryStorage::getAllExaminationFiles(folder.id)).value(QStringLiteral("browseFile")).toArray();
            // The examination's id is handed in beside each entry, so the file knows its folder
            // when it is later looked up again in visibleOnServer.
            for (const QJsonValue& f : list)
                files << ExaminationFile::fromFolderListing(f.toObject(), folder.id);
            return files;
        }
        // Reached only when no examination has that name. The empty list that follows makes the
        // size assertions in the tests fail as well.
        ADD_FAILURE() << "no examination " << name.toStdString();
        return {};
    }

    // The stand-in keeps its data for the whole suite: every test starts with
    // the files of the examinations it uses visible.
    static void makeAllVisible()
    {
        // The patients whose examinations are used by the tests below. A test that deletes files
        // of another patient needs that patient added here, or its deletions carry over into later
        // tests.
        for (qint64 patient : {1001, 1002, 1003, 1008}) {
            const QJsonArray folders = data(QueryStorage::getAllExaminations(GraphQLNumber(patient)))
                                           .value(QStringLiteral("browseFolder"))
                                           .toArray();
            for (const QJsonValue& folder : folders) {
                const GraphQLNumber folderId(folder.toObject().value(QStringLiteral("id")).toString());
                const QJsonArray files =
                    data(QueryStorage::getAllExaminationFiles(folderId)).value(QStringLiteral("browseFile")).toArray();
                for (const QJsonValue& f : files) {
                    // Only files that are hidden are restored. Each request is awaited, so the
                    // whole state is settled before the test begins.
                    if (!f.toObject().value(QStringLiteral("isVisible")).toBool())
                        data(QueryStorage::restoreFile(GraphQLNumber(f.toObject().value(QStringLiteral("id")).toString())));
                }
            }
        }
    }

    // What the stand-in now says of a file's visibility.
    static bool visibleOnServer(const ExaminationFile& f)
    {
        // Reads the listing anew on every call and ignores f.isVisible, which may date from before
        // a deletion or a restore.
        const QJsonArray list =
            data(QueryStorage::getAllExaminationFiles(f.folderId)).value(QStringLiteral("browseFile")).toArray();
        for (const QJsonValue& v : list) {
            if (v.toObject().value(QStringLiteral("id")).toString() == f.id.text())
                return v.toObject().value(QStringLiteral("isVisible")).toBool();
        }
        // A file missing from the listing is reported as a failure, so the false below cannot pass
        // unnoticed for a deleted file.
        ADD_FAILURE() << "file #" << f.id.text().toStdString() << " not listed";
        return false;
    }

    // The requests of one root field, in the order they came.
    QList<QJsonObject> requestsOf(const QString& field)
    {
        QList<QJsonObject> found;
        for (const QJsonValue& r : server->requests()) {
            const QJsonObject o = r.toObject();
            const QJsonObject body = QJsonDocument::fromJson(o.value(QStringLiteral("body")).toString().toUtf8()).object();
            // The bracket is part of the search, so "deleteFile" does not match a longer field
            // name that merely begins with it. The whole request is kept, not just its body,
            // because tests also read its "time".
            if (body.value(QStringLiteral("query")).toString().contains(field + QLatin1Char('(')))
                found << o;
        }
        return found;
    }

    // Gives the id each request carries, in request order, for comparison with idsOf.
    static QStringList variableIds(const QList<QJsonObject>& requests)
    {
        QStringList ids;
        for (const QJsonObject& r : requests) {
            // The id is a raw JSON number of any length: read it from the text.
            const QString body = r.value(QStringLiteral("body")).toString();
            // The five characters of "id": are skipped and the digits after them taken. In
            // {"id":42} the key starts at 1, the digits at 6, and the scan stops at 8, which gives
            // 42. It relies on the number following the colon directly, without a space or quotes.
            const qsizetype at = body.indexOf(QStringLiteral("\"id\":"));
            qsizetype end = at + 5;
            while (end < body.size() && body.at(end).isDigit())
                ++end;
            ids << body.mid(at + 5, end - at - 5);
        }
        return ids;
    }

    // Null when no dialog is open or when the topmost one holds something other than a
    // PelvaneDialog. Tests assert on it before they rely on a particular dialog.
    PelvaneDialog* openFrame() const
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        return d ? qobject_cast<PelvaneDialog*>(d->content()) : nullptr;
    }

    // Looks only in the topmost dialog and compares the full caption, so a button of a dialog
    // underneath is never found. Gives null when there is no match.
    QPushButton* button(const QString& text) const
    {
        PelvaneDialog* frame = openFrame();
        if (!frame)
            return nullptr;
        for (QPushButton* b : frame->findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    // Waits for the deletion's judgement.
    SelectedImageStorage::DeletionOutcome awaitDeletion(QSignalSpy& spy, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        while (spy.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The judgement comes once per deletion, however many files it covers. The spy must be
        // created before the deletion starts.
        EXPECT_EQ(spy.size(), 1);
        if (spy.isEmpty())
            return {};
        // The outcome is the signal's first argument. After a timeout the empty outcome above is
        // returned, with the failure already recorded.
        return spy.first().first().value<SelectedImageStorage::DeletionOutcome>();
    }

    // Compares the whole message, so the tests pin the exact wording of the log lines.
    bool logged(LogLevel level, const QString& message) const
    {
        for (const LogLine& l : logs) {
            if (l.level == level && l.message == message)
                return true;
        }
        return false;
    }
    // For lines that must appear a certain number of times, such as one per refused file.
    int loggedCount(LogLevel level, const QString& message) const
    {
        int n = 0;
        for (const LogLine& l : logs)
            n += (l.level == level && l.message == message) ? 1 : 0;
        return n;
    }

    // Lets replies that would come in arrive.
    static void settle(int ms)
    {
        // Always uses up the full time, unlike await. That is what a check for something not
        // happening needs: a request or notice sent by mistake gets the chance to show up.
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::unique_ptr<QWidget> window;
    // Not owned here. A test that deletes it sets it to null.
    QWidget* context = nullptr;
    // Starts empty for each test, since GoogleTest builds a new fixture object every time.
    std::vector<LogLine> logs;
};

TEST_F(SelectionServerTest, EmptySelectionOpensNoDialog)
{
    // The future must be finished on return, without the event loop having run, so a caller may
    // wait on it even when there is nothing to delete.
    QFuture<QVariant> f = SelectedImageStorage::instance().deleteRevisionsafeDialog(context);
    EXPECT_TRUE(f.isFinished());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(SelectionServerTest, NothingIsDeletedBeforeConfirmationNorAfterDeclining)
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    const QList<ExaminationFile> files = examinationFiles(1001, QStringLiteral("Kontrolle"));
    ASSERT_EQ(files.size(), 3);
    s.addAll(files);
    int callbacks = 0;
    QSignalSpy finished(&s, &SelectedImageStorage::deletionFinished);

    // Declined with "Nicht löschen", then with the close button.
    for (int way = 0; way < 2; ++way) {
        // Both callbacks raise the same counter, because neither may run when the user declines.
        QFuture<QVariant> closed = s.deleteRevisionsafeDialog(
            context, [&] { ++callbacks; }, [&](const SelectedImageStorage::DeletedFiles&) { ++callbacks; });
        AnimatedDialog* dialog = AnimatedDialog::topmost();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->transition(), DialogTransitionType::sizeFade);
        EXPECT_EQ(dialog->duration(), 325);
        EXPECT_FALSE(dialog->barrierDismissible());
        ASSERT_NE(openFrame(), nullptr);
        EXPECT_EQ(openFrame()->titleLabel()->text(), QStringLiteral("3 Dateien löschen"));
        settle(200);
        EXPECT_TRUE(requestsOf(QStringLiteral("deleteFile")).isEmpty()) << "sent while the question is open";

        if (way == 0) {
            QPushButton* keep = button(QStringLiteral("Nicht löschen"));
            ASSERT_NE(keep, nullptr);
            QTest::mouseClick(keep, Qt::LeftButton);
        } else {
            QTest::mouseClick(openFrame()->closeButton(), Qt::LeftButton);
        }
        // Declining has to finish the future too, or a caller waiting on it would hang.
        await(closed);
        settle(200);
        EXPECT_TRUE(requestsOf(QStringLiteral("deleteFile")).isEmpty()) << "way " << way;
        // The selection survives declining, which also gives the second round the same three files
        // to ask about.
        EXPECT_EQ(idsOf(SelectedImageStorage::selectedImageDetails()), idsOf(files));
    }
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(finished.isEmpty());
    for (const ExaminationFile& f : files)
        EXPECT_TRUE(visibleOnServer(f));
    // The line belongs to the actual sending, so it must not appear when only the question was
    // shown.
    EXPECT_FALSE(logged(LogLevel::Info, QStringLiteral("Deleting 3 Files with revision safety")));
}

TEST_F(SelectionServerTest, AllSucceedingForTwoExaminations)
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    const QList<ExaminationFile> a = examinationFiles(1001, QStringLiteral("Kontrolle"));
    const QList<ExaminationFile> b = examinationFiles(1001, QStringLiteral("Röntgen OPG"));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    // Adding whole examinations also marks them as such, so the later check that selectedFolderIds
    // is empty really tests that the marks are removed.
    s.addAll(a);
    s.addAll(b);
    const int count = static_cast<int>(a.size() + b.size());
    // Each reply waits: requests sent one after the other would come in
    // at least this far apart.
    server->control({{"delays", QJsonObject{{"deleteFile", 1000}}}});

    SelectedImageStorage::DeletedFiles detailed;
    int detailedCalls = 0;
    int deletedCalls = 0;
    QSignalSpy finished(&s, &SelectedImageStorage::deletionFinished);
    s.deleteRevisionsafeDialog(
        context, [&] { ++deletedCalls; },
        [&](const SelectedImageStorage::DeletedFiles& d) {
            ++detailedCalls;
            detailed = d;
            // Checked inside the callback, as the two counters alone could not show the order
            // afterwards.
            EXPECT_EQ(deletedCalls, 0) << "the detailed callback comes first";
        });
    QPushButton* confirm = button(QStringLiteral("Wirklich löschen"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The question closes at once and does not wait for the replies. It may still be listed while
    // it is closing, so both states are accepted.
    EXPECT_EQ(AnimatedDialog::topmost() == nullptr || AnimatedDialog::topmost()->isClosing(), true);
    const SelectedImageStorage::DeletionOutcome outcome = awaitDeletion(finished);

    EXPECT_EQ(detailedCalls, 1);
    EXPECT_EQ(deletedCalls, 1);
    ASSERT_EQ(detailed.size(), 2);
    EXPECT_EQ(texts(detailed.value(QStringLiteral("Kontrolle"))), idsOf(a));
    EXPECT_EQ(texts(detailed.value(QStringLiteral("Röntgen OPG"))), idsOf(b));
    // The signal and the detailed callback must report the same files, grouped by the
    // examination's name.
    EXPECT_EQ(outcome.deleted, detailed);
    EXPECT_TRUE(outcome.failedIds.isEmpty());
    EXPECT_FALSE(s.isNotEmpty());
    EXPECT_EQ(s.selectionCount(), 0);
    EXPECT_TRUE(s.selectedFolderIds().isEmpty());
    EXPECT_EQ(AnimatedDialog::openDialogs().size(), 0) << "no notice on success";

    // Every request went out before the first reply, in selection order.
    const QList<QJsonObject> sent = requestsOf(QStringLiteral("deleteFile"));
    ASSERT_EQ(sent.size(), count);
    EXPECT_EQ(variableIds(sent), idsOf(a + b));
    const double first = sent.first().value(QStringLiteral("time")).toDouble();
    const double last = sent.last().value(QStringLiteral("time")).toDouble();
    // The other tests pin these examinations at three files and one. Sent in turn, four requests
    // would spread over at least 3000; sent together, they stay within the delay of a single
    // reply.
    EXPECT_LT(last - first, 1000);

    EXPECT_TRUE(logged(LogLevel::Info, SelectedImageStorage::deletingLogLine(count)));
    // Pins the wording for several files. The wording for a single file is checked in
    // AllFailingRunsNoCallback.
    EXPECT_EQ(SelectedImageStorage::deletingLogLine(count), QStringLiteral("Deleting %1 Files with revision safety").arg(count));
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("deleted all selected files with revision safety")));
    for (const ExaminationFile& f : a + b)
        EXPECT_FALSE(visibleOnServer(f)) << f.id.text().toStdString();
}

TEST_F(SelectionServerTest, TwoOfFiveFailing)
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    QList<ExaminationFile> files = examinationFiles(1001, QStringLiteral("Kontrolle"));
    files += examinationFiles(1002, QStringLiteral("Prothetik"));
    ASSERT_GE(files.size(), 5);
    // "Kontrolle" supplies the files 0 to 2 and "Prothetik" the files 3 and 4.
    files = files.mid(0, 5);
    for (const ExaminationFile& f : files)
        s.add(f);
    // One refused file in each examination, with at least one deleted file left in both. The
    // detailed callback must therefore list 0 and 2 under one name and 4 under the other.
    const QStringList failing{files.at(1).id.text(), files.at(3).id.text()};
    server->control({{"failIds", QJsonObject{{"deleteFile", QJsonArray::fromStringList(failing)}}}});

    QList<int> counts;
    QObject guard;
    // Connected after the files were added, so only the change made by the deletion is recorded.
    QObject::connect(&s, &SelectedImageStorage::selectionCountChanged, &guard, [&](int n) { counts << n; });
    SelectedImageStorage::DeletedFiles detailed;
    int deletedCalls = 0;
    bool noticeBeforeCallbacks = false;
    QSignalSpy finished(&s, &SelectedImageStorage::deletionFinished);
    s.deleteRevisionsafeDialog(
        context,
        [&] {
            ++deletedCalls;
            // The question may still be closing at this point and must not be taken for the
            // notice, hence the test for isClosing.
            noticeBeforeCallbacks |= AnimatedDialog::topmost() && !AnimatedDialog::topmost()->isClosing();
        },
        [&](const SelectedImageStorage::DeletedFiles& d) { detailed = d; });
    ASSERT_NE(openFrame(), nullptr);
    EXPECT_EQ(openFrame()->titleLabel()->text(), QStringLiteral("5 Dateien löschen"));
    QTest::mouseClick(button(QStringLiteral("Wirklich löschen")), Qt::LeftButton);
    const SelectedImageStorage::DeletionOutcome outcome = awaitDeletion(finished);

    // The refused files stay selected, in their order; the others left.
    EXPECT_EQ(idsOf(SelectedImageStorage::selectedImageDetails()), failing);
    // A single call from 5 straight to 2. Removing the deleted files one at a time would report 4,
    // 3 and 2.
    EXPECT_EQ(counts, QList<int>{2});
    EXPECT_EQ(texts(outcome.failedIds), failing);
    // The callbacks heard of the three deleted files only, before the notice.
    EXPECT_EQ(deletedCalls, 1);
    EXPECT_FALSE(noticeBeforeCallbacks);
    ASSERT_EQ(detailed.size(), 2);
    EXPECT_EQ(texts(detailed.value(QStringLiteral("Kontrolle"))),
              (QStringList{files.at(0).id.text(), files.at(2).id.text()}));
    EXPECT_EQ(texts(detailed.value(QStringLiteral("Prothetik"))), QStringList{files.at(4).id.text()});

    // The notice.
    AnimatedDialog* notice = AnimatedDialog::topmost();
    ASSERT_NE(notice, nullptr);
    // The notice is a different kind of dialog from the question: another transition, a longer
    // duration, and it may be dismissed by clicking beside it.
    EXPECT_EQ(notice->transition(), DialogTransitionType::size);
    EXPECT_EQ(notice->duration(), 650);
    EXPECT_TRUE(notice->barrierDismissible());
    PelvaneDialog* frame = openFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Da ist etwas schief gelaufen!"));
    const QLabel* text = frame->findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("2 Bilder konnten nicht gelöscht werden."));
    QPushButton* ok = button(QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(AnimatedDialog::topmost() == nullptr || AnimatedDialog::topmost()->isClosing());

    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("Deleting 5 Files with revision safety")));
    // One line for each refused file, while the line for complete success stays away.
    EXPECT_EQ(loggedCount(LogLevel::Shout, QStringLiteral("Could not set visibility flag to false!")), 2);
    EXPECT_FALSE(logged(LogLevel::Info, QStringLiteral("deleted all selected files with revision safety")));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(visibleOnServer(files.at(i)), i == 1 || i == 3) << i;
}

TEST_F(SelectionServerTest, AllFailingRunsNoCallback)
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    const QList<ExaminationFile> files = examinationFiles(1001, QStringLiteral("Röntgen OPG"));
    // Exactly one file is needed here, since the title, the notice and the log line are checked in
    // their singular forms.
    ASSERT_EQ(files.size(), 1);
    s.add(files.first());
    // Every deletion is answered with an error carrying this text, which must turn up as a warning
    // in the log.
    server->control({{"errors", QJsonObject{{"deleteFile", "nein"}}}});
    int callbacks = 0;
    QSignalSpy finished(&s, &SelectedImageStorage::deletionFinished);
    s.deleteRevisionsafeDialog(
        context, [&] { ++callbacks; }, [&](const SelectedImageStorage::DeletedFiles&) { ++callbacks; });
    EXPECT_EQ(openFrame()->titleLabel()->text(), QStringLiteral("Datei löschen"));
    QTest::mouseClick(button(QStringLiteral("Wirklich löschen")), Qt::LeftButton);
    awaitDeletion(finished);
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(idsOf(SelectedImageStorage::selectedImageDetails()), idsOf(files));
    ASSERT_NE(openFrame(), nullptr);
    EXPECT_EQ(openFrame()->findChild<QLabel*>(QStringLiteral("text"))->text(),
              QStringLiteral("1 Bild konnte nicht gelöscht werden."));
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("Deleting 1 file with revision safety")));
    EXPECT_TRUE(logged(LogLevel::Warning, QStringLiteral("nein")));
}

TEST_F(SelectionServerTest, ContextGoneBeforeTheRepliesOnlyUpdatesTheSelection)
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    const QList<ExaminationFile> files = examinationFiles(1002, QStringLiteral("Prothetik"));
    ASSERT_EQ(files.size(), 2);
    s.addAll(files);
    // The first file is refused so that a notice would normally be due; only then does its absence
    // prove anything. The delay leaves time to delete the context before the replies.
    server->control({{"delays", QJsonObject{{"deleteFile", 1000}}},
                     {"failIds", QJsonObject{{"deleteFile", QJsonArray{files.at(0).id.text()}}}}});
    int callbacks = 0;
    QSignalSpy finished(&s, &SelectedImageStorage::deletionFinished);
    s.deleteRevisionsafeDialog(
        context, [&] { ++callbacks; }, [&](const SelectedImageStorage::DeletedFiles&) { ++callbacks; });
    QTest::mouseClick(button(QStringLiteral("Wirklich löschen")), Qt::LeftButton);
    // The screen closes while the requests are out.
    QDeadlineTimer arrived(5000);
    while (requestsOf(QStringLiteral("deleteFile")).size() < 2 && !arrived.hasExpired())
        settle(10);
    ASSERT_EQ(requestsOf(QStringLiteral("deleteFile")).size(), 2);
    // If the judgement had already been made, deleting the context now would test nothing.
    ASSERT_TRUE(finished.isEmpty());
    // A deleted widget leaves its parent's list of children, so the window does not delete it a
    // second time in TearDown.
    delete context;
    context = nullptr;
    const SelectedImageStorage::DeletionOutcome outcome = awaitDeletion(finished);

    EXPECT_TRUE(outcome.contextGone);
    EXPECT_EQ(callbacks, 0);
    settle(100);
    EXPECT_TRUE(AnimatedDialog::openDialogs().isEmpty()) << "no notice over another screen";
    // The selection is brought up to date even without a screen: the deleted file leaves and the
    // refused one stays.
    EXPECT_EQ(idsOf(SelectedImageStorage::selectedImageDetails()), QStringList{files.at(0).id.text()});
    EXPECT_TRUE(visibleOnServer(files.at(0)));
    EXPECT_FALSE(visibleOnServer(files.at(1)));
}

TEST_F(SelectionServerTest, SelectionOfAnotherPatientMadeWhileTheRepliesAreOutStays)
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    const QList<ExaminationFile> first = examinationFiles(1002, QStringLiteral("Prothetik"));
    const QList<ExaminationFile> other = examinationFiles(1003, QStringLiteral("Erstbefund"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    s.addAll(first);
    server->control({{"delays", QJsonObject{{"deleteFile", 1000}}}});
    QSignalSpy finished(&s, &SelectedImageStorage::deletionFinished);
    int callbacks = 0;
    s.deleteRevisionsafeDialog(context, [&] { ++callbacks; });
    QTest::mouseClick(button(QStringLiteral("Wirklich löschen")), Qt::LeftButton);
    // Another patient opens: the selection is emptied and filled anew.
    settle(50);
    // The clear below has to fall between sending and judging, otherwise the case under test does
    // not arise.
    ASSERT_TRUE(finished.isEmpty());
    s.clear();
    s.add(other.first());
    awaitDeletion(finished);

    // The context still exists, so the callback runs although the selection has changed in the
    // meantime.
    EXPECT_EQ(callbacks, 1);
    // The judgement may take out only the files it deleted itself. Emptying the whole selection
    // would lose the other patient's file.
    EXPECT_EQ(idsOf(SelectedImageStorage::selectedImageDetails()), QStringList{other.first().id.text()});
    for (const ExaminationFile& f : first)
        EXPECT_FALSE(visibleOnServer(f));
    EXPECT_TRUE(visibleOnServer(other.first()));
}

TEST_F(SelectionServerTest, RestoreAllWithOneFailing)
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    const QList<ExaminationFile> visible = examinationFiles(1008, QStringLiteral("Kieferorthopädie"));
    ASSERT_GE(visible.size(), 3);
    // Delete them first, through the storage.
    for (const ExaminationFile& f : visible)
        s.add(f);
    QSignalSpy finished(&s, &SelectedImageStorage::deletionFinished);
    // Deletes the selection without asking; no dialog is involved here.
    s.deleteRevisionsafe(context);
    awaitDeletion(finished);
    ASSERT_FALSE(s.isNotEmpty());

    // The deleted files as the list now shows them.
    const QList<ExaminationFile> deleted = examinationFiles(1008, QStringLiteral("Kieferorthopädie"));
    ASSERT_EQ(deleted.size(), visible.size());
    for (const ExaminationFile& f : deleted) {
        EXPECT_FALSE(f.isVisible);
        s.add(f);
    }
    EXPECT_FALSE(s.selectionVisibility());
    EXPECT_TRUE(s.containsOnlyDeletedElements());
    s.add(visible.first()); // a visible file is refused now
    EXPECT_EQ(s.selectionCount(), deleted.size());

    // A file from the middle is refused, which shows that restoring goes on with the files after
    // it.
    const GraphQLNumber refused = deleted.at(1).id;
    server->control({{"delays", QJsonObject{{"restoreFile", 250}}},
                     {"failIds", QJsonObject{{"restoreFile", QJsonArray{refused.text()}}}}});
    // Only the requests of the restore are to be counted and timed below.
    server->clearRequests();
    const QList<ExaminationFile> restored = await(s.restoreAll());

    QList<ExaminationFile> expected = deleted;
    expected.removeAt(1);
    EXPECT_EQ(idsOf(restored), idsOf(expected));
    for (const ExaminationFile& f : restored) {
        EXPECT_TRUE(f.isVisible);
        EXPECT_EQ(f.folderId, deleted.first().folderId);
    }
    // Unlike a deletion, a restore empties the selection even when a file was refused.
    EXPECT_FALSE(s.isNotEmpty());
    EXPECT_TRUE(logged(LogLevel::Shout, QStringLiteral("Could not restore the file #") + refused.text()
                                            + QLatin1Char(' ') + deleted.at(1).fileName));
    // The summary comes once for the whole run, in addition to the line naming the refused file.
    EXPECT_EQ(loggedCount(LogLevel::Shout, QStringLiteral("Failed to restore all selected files!")), 1);

    // One after another: each request waited for the reply before it.
    const QList<QJsonObject> sent = requestsOf(QStringLiteral("restoreFile"));
    ASSERT_EQ(sent.size(), deleted.size());
    EXPECT_EQ(variableIds(sent), idsOf(deleted));
    for (qsizetype i = 1; i < sent.size(); ++i) {
        // The replies are delayed by 250, so requests that wait for each other lie about that far
        // apart. The bound of 240 leaves a little room for inexact timers.
        EXPECT_GE(sent.at(i).value(QStringLiteral("time")).toDouble() - sent.at(i - 1).value(QStringLiteral("time")).toDouble(),
                  240)
            << i;
    }
    // Only the refused file is still hidden on the server.
    for (qsizetype i = 0; i < deleted.size(); ++i)
        EXPECT_EQ(visibleOnServer(deleted.at(i)), i != 1) << i;
}

TEST_F(SelectionServerTest, RestoreGivesTheFileAsTheServerHasIt)
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    // With an empty list, value(0) gives a default file instead of failing, and the check of its
    // id then ends the test.
    const ExaminationFile f = examinationFiles(1003, QStringLiteral("Erstbefund")).value(0);
    ASSERT_TRUE(f.id.isValid());
    // deleteRevisionsafe works on the selection, so the file has to be selected first. restore
    // below takes the file directly.
    s.add(f);
    QSignalSpy finished(&s, &SelectedImageStorage::deletionFinished);
    s.deleteRevisionsafe(context);
    awaitDeletion(finished);
    EXPECT_FALSE(visibleOnServer(f));

    const std::optional<ExaminationFile> back = await(s.restore(f));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id, f.id);
    EXPECT_EQ(back->folderId, f.folderId);
    EXPECT_EQ(back->fileName, f.fileName);
    EXPECT_TRUE(back->isVisible);
    EXPECT_TRUE(visibleOnServer(f));

    // A file the server does not know gives none.
    ExaminationFile unknown = f;
    // Too large for a 64-bit integer, so the log line checked below also shows that the id is
    // carried through digit by digit.
    unknown.id = GraphQLNumber(QStringLiteral("999999999999999999999"));
    // An empty result after a timeout would look the same, but await reports that case as a
    // failure of its own.
    EXPECT_FALSE(await(s.restore(unknown)).has_value());
    EXPECT_TRUE(logged(LogLevel::Shout, QStringLiteral("Could not restore the file #999999999999999999999 ") + f.fileName));
}

} // namespace
