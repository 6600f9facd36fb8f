// The worklist: the model's rows from server lists (tables), removal and
// moves on the stand-in, and the card with its heights, texts, device and
// doctor choices, with pictures for a look by eye.
#include "frontend/pages/dicom/DicomDevicesDialog.h"
#include "frontend/pages/dicom/DicomDeviceRow.h"
#include "frontend/pages/dicom/DocsDialog.h"
#include "frontend/pages/dicom/WorkList.h"
#include "frontend/pages/dicom/WorklistModel.h"
#include "frontend/pages/ModuleEntry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "DicomIntakeFixture.h"

#include <gtest/gtest.h>

namespace {

// Builds one worklist entry as JSON. The names are derived from the id, so 6 becomes Vor6 Nach6,
// and the id stays a string so that tests can pass one that is not a number.
QJsonObject entry(const QString& id, const QString& birthday = QStringLiteral("1970-02-14"))
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("firstname"), QStringLiteral("Vor") + id},
            {QStringLiteral("lastname"), QStringLiteral("Nach") + id},
            {QStringLiteral("creationTimestamp"), QStringLiteral("2025-03-03T09:00:00")},
            {QStringLiteral("birthday"), birthday}};
}

QJsonArray entries(const QStringList& ids)
{
    QJsonArray out;
    for (const QString& id : ids)
        out.append(entry(id));
    return out;
}

// Reduces patients to their ids in order, so one comparison checks both the selection and the
// sequence.
QList<qint64> ids(const QList<Patient>& patients)
{
    QList<qint64> out;
    for (const Patient& p : patients)
        out << p.id;
    return out;
}

// One server list and what the model must make of it. The current patient may be missing from the
// list, in which case currentIndex is -1.
struct RowsCase {
    const char* name;
    QStringList serverIds;
    qint64 current;
    QList<qint64> shown;
    int remaining;
    int currentIndex;
};

class WorklistRows : public ::testing::TestWithParam<RowsCase> {};

// Feeds the list straight into takeEntries(), so the selection is tested without a server or a
// load delay.
TEST_P(WorklistRows, TakesFourDistinctPatientsAndTheCurrentFirst)
{
    const RowsCase& c = GetParam();
    WorklistModel model;
    model.setCurrentPatientId(c.current); // as initialize() does before its load
    model.takeEntries(entries(c.serverIds));
    EXPECT_EQ(ids(model.shownPatients()), c.shown);
    EXPECT_EQ(model.remainingCount(), c.remaining);
    EXPECT_EQ(model.currentPatientIndex(), c.currentIndex);
}

// In the first case the rows are 1 to 4 plus the current 6, which moves to the front; only 5 is
// left over, so one remains. Without the current patient four of nine are shown and five remain.
// In the third case the second 1 is neither shown nor counted: four entries give three rows and
// nothing remaining. The last argument names each case by its text, which has to be unique and
// free of spaces for the test framework.
INSTANTIATE_TEST_SUITE_P(
    Lists, WorklistRows,
    ::testing::Values(
        RowsCase{"SixWithTheCurrentSixth", {"1", "2", "3", "4", "5", "6"}, 6, {6, 1, 2, 3, 4}, 1, 0},
        RowsCase{"NineWithoutTheCurrent", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, 42, {1, 2, 3, 4}, 5, -1},
        RowsCase{"ARepeatAmongTheFirstRows", {"1", "2", "1", "3"}, 3, {3, 1, 2}, 0, 0},
        RowsCase{"OnePatient", {"7"}, 7, {7}, 0, 0},
        RowsCase{"Empty", {}, 7, {}, 0, -1}),
    [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

// Three of the five entries drop out with one warning each: x1 is no integer, 13 has a dotted
// birthday and 14 a month of one digit. The good entries before and after them, 12 and 15, still
// get through.
TEST(WorklistModelRules, SkipsEntriesWithoutAnIntegerIdOrADashedBirthday)
{
    QStringList warnings;
    Logger::setRootSubscriber([&](const LogRecord& r) {
        if (r.level == LogLevel::Warning)
            warnings << r.message;
    });
    WorklistModel model;
    QJsonArray list{entry(QStringLiteral("12")), entry(QStringLiteral("x1")), entry(QStringLiteral("13"), QStringLiteral("14.02.1970")),
                    entry(QStringLiteral("14"), QStringLiteral("1970-2-14")), entry(QStringLiteral("15"))};
    model.takeEntries(list);
    // The subscriber writes into a local list, so it is taken off as soon as the entries are read.
    Logger::setRootSubscriber({});
    EXPECT_EQ(ids(model.shownPatients()), (QList<qint64>{12, 15}));
    // Birthdays are turned round on the way in, 1970-02-14 to 14.02.1970. The entries carry no
    // gender, so the model fills in dashes.
    EXPECT_EQ(model.shownPatients().first().birthday, QStringLiteral("14.02.1970"));
    EXPECT_EQ(model.shownPatients().first().gender, QStringLiteral("---"));
    EXPECT_EQ(warnings.size(), 3);
    EXPECT_EQ(WorklistModel::_decodeBirthday(QStringLiteral("1964-08-12")), QStringLiteral("12.08.1964"));
    EXPECT_FALSE(WorklistModel::_decodeBirthday(QStringLiteral("")).has_value());
}

TEST(WorkListRules, HeightsTextsAndRemainingLine)
{
    // A single row is a case of its own: 245, not 55 + 200 = 255. From there the sum holds, 4 * 55
    // + 200 = 420 for four rows, and the line for remaining patients adds 30, so five rows with it
    // make 505.
    EXPECT_EQ(WorkList::cardHeight(1, 0), 245);
    EXPECT_EQ(WorkList::cardHeight(5, 1), 55 * 5 + 200 + 30);
    EXPECT_EQ(WorkList::cardHeight(4, 0), 420);
    EXPECT_EQ(WorkList::rowHeight(1), 65);
    EXPECT_EQ(WorkList::rowHeight(2), 55);
    // One remaining patient needs the singular in both the adjective and the ending, so the text
    // cannot be made by putting in the number alone.
    EXPECT_EQ(WorkList::remainingText(1), QStringLiteral("... 1 weiterer Patient in der Liste"));
    EXPECT_EQ(WorkList::remainingText(5), QStringLiteral("... 5 weitere Patienten in der Liste"));
    EXPECT_EQ(WorkList::patientString(Patient(17, QStringLiteral("Erika"), QStringLiteral("Mustermann"),
                                              QStringLiteral("12.08.1964"))),
              QStringLiteral("#17 - Mustermann, Erika - 12.08.1964"));
}

// Against the stand-in.
class WorklistServer : public DicomIntakeTest {
protected:
    void SetUp() override
    {
        DicomIntakeTest::SetUp();
        if (HasFatalFailure())
            return;
        // The delay is a static setting of the model and outlives the test, which is why TearDown
        // sets it to 500 again.
        WorklistModel::setLoadDelay(0);
        opg = deviceIndex(QStringLiteral("OPG"));
        sensor = deviceIndex(QStringLiteral("Sensor"));
        // The stand-in keeps its lists across tests: empty both.
        for (int device : {opg, sensor})
            for (qint64 id = 1001; id <= 1012; ++id)
                send(QueryStorage::removeFromWorklist(id, device));
    }
    void TearDown() override
    {
        WorklistModel::setLoadDelay(500);
        DicomIntakeTest::TearDown();
    }
    GraphQLResult send(const GraphQLOperation& op)
    {
        QFuture<GraphQLResult> f = QueryStorage::instance().send(op);
        waitFor([&] { return f.isFinished(); });
        return f.result();
    }
    // An ASSERT needs a function returning void, and it leaves only this helper: after a failed
    // add the test goes on with its next line.
    void add(int device, qint64 id, const QString& doc = {})
    {
        ASSERT_TRUE(send(QueryStorage::addToWorklist(device, id, doc)).ok());
    }
    // Takes futures of any result type, QFuture<void> included, because it only waits for the end
    // and never reads a result.
    template <typename T>
    void await(QFuture<T> f)
    {
        ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    }
    // Reads the list from the server itself, so a change in the model can be checked against what
    // was really stored.
    QJsonArray serverList(int device)
    {
        return send(QueryStorage::getWorkListPatients(device)).data->value(QStringLiteral("worklist")).toArray();
    }
    int opg = 0;
    int sensor = 1;
};

// The current patient is added last but must be shown first, with the others behind in server
// order. Each finished operation may notify once only, whatever number of requests it needs, so
// the counter goes 1, 2, 3.
TEST_F(WorklistServer, LoadsRemovesAndMovesThePatient)
{
    for (qint64 id : {1002, 1003, 1001})
        add(opg, id);
    WorklistModel model;
    int notified = 0;
    QObject::connect(&model, &WorklistModel::changed, [&] { ++notified; });
    await(model.initialize(opg, 1001));
    EXPECT_EQ(ids(model.shownPatients()), (QList<qint64>{1001, 1002, 1003}));
    EXPECT_EQ(model.shownPatients().first().birthday, QStringLiteral("12.04.1961"));
    EXPECT_EQ(notified, 1);

    // Removal must show on both sides: the model drops to two rows and the server's list does too.
    await(model.removePatient(opg, 1002));
    EXPECT_EQ(ids(model.shownPatients()), (QList<qint64>{1001, 1003}));
    EXPECT_EQ(serverList(opg).size(), 2);
    EXPECT_EQ(notified, 2);

    // Moves one patient from the old device, the third argument, to the new one and then shows the
    // new device's list. 1003 stays behind on the old device, so each server list ends with one
    // entry. Taking off, adding and loading together count as one notification.
    await(model.reinitialize(sensor, QStringLiteral("Dr.^Anna^Zahnweiß"), opg, 1001));
    EXPECT_EQ(ids(model.shownPatients()), QList<qint64>{1001});
    EXPECT_EQ(serverList(opg).size(), 1);
    EXPECT_EQ(serverList(sensor).size(), 1);
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(lines(QStringLiteral("INFO: Successfully added #1001 serverwise to worklist")).size(), 1);
}

// The model is empty before the load, so this shows that a failed reply brings in no rows, that
// the future still finishes and that the error is logged once.
TEST_F(WorklistServer, AFailedLoadKeepsTheListsAndLogs)
{
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("worklist"), QStringLiteral("weg")}}}});
    WorklistModel model;
    await(model.initialize(opg, 1001));
    EXPECT_TRUE(model.shownPatients().isEmpty());
    EXPECT_EQ(lines(QStringLiteral("ERROR: Cannot fetch worklist patients")).size(), 1);
}

// The card on a panel-like page.
class WorkListCard : public WorklistServer {
protected:
    // Puts a card on the page and returns it when its first load is over. Rows on the server and
    // values in the application box have to be in place before the call, as the tests do it. The
    // card gets a list model of its own; the fixture's model, used below for the received images,
    // is a different object.
    WorkList* card(qint64 current = 1001)
    {
        page->resize(560, 700);
        page->setParent(window.get());
        page->show();
        auto* worklist = new WorkList(Patient(current, QStringLiteral("Jürgen"), QStringLiteral("Müller"),
                                              QStringLiteral("1961-04-12")),
                                      opg, new WorklistModel(page.get()), page.get());
        worklist->setFixedWidth(540);
        worklist->move(10, 10);
        worklist->show();
        worklist->start();
        waitFor([&] { return !worklist->isLoading(); });
        return worklist;
    }
    // The page was made a child of the window in card(), and a Qt parent deletes its children. It
    // is released first because the fixture owns the page itself and would otherwise delete it a
    // second time.
    void TearDown() override
    {
        if (page)
            page->setParent(nullptr);
        WorklistServer::TearDown();
    }
};

TEST_F(WorkListCard, OneRowIsTheRoundedCard)
{
    add(opg, 1001);
    BoxStore::application()->put(QStringLiteral("currentdevice_name"), QStringLiteral("OPG"));
    WorkList* w = card();
    ASSERT_EQ(w->rows().size(), 1);
    EXPECT_EQ(w->card()->height(), 245);
    EXPECT_EQ(w->rows().first()->height(), 65);
    // The text has the birthday in dotted form, although the patient was handed to the card with
    // 1961-04-12.
    EXPECT_EQ(w->rows().first()->findChild<QLabel*>(QStringLiteral("text"))->text(),
              QStringLiteral("#1001 - Müller, Jürgen - 12.04.1961"));
    EXPECT_EQ(w->deviceLabel()->text(), QStringLiteral("OPG"));
    EXPECT_EQ(w->doctorLabel()->text(), WorkList::noDoctorText());
    EXPECT_EQ(w->remainingLabel(), nullptr);
    // The received-image badge follows the model's counter.
    ASSERT_NE(w->badge(), nullptr);
    // isVisibleTo() asks whether the badge would show if the card did, so the answer does not
    // depend on the window. At zero the badge is hidden; any count above it, here 3, brings it up.
    EXPECT_FALSE(w->badge()->isVisibleTo(w));
    model->setReceivedCount(3);
    EXPECT_EQ(w->badge()->text(), QStringLiteral("3"));
    EXPECT_TRUE(w->badge()->isVisibleTo(w));
    shot(page.get(), QStringLiteral("dicom_worklist_one_row.png"));
}

// Six patients with the current one last: it goes to the front, four others follow and one is left
// for the line below, giving 55 * 5 + 200 + 30 = 505.
TEST_F(WorkListCard, FiveRowsAndTheRemainingLine)
{
    for (qint64 id : {1002, 1003, 1004, 1005, 1006, 1001})
        add(opg, id);
    BoxStore::application()->put(QStringLiteral("currentdoc"), QStringLiteral("Dr.^Anna^Zahnweiß"));
    WorkList* w = card();
    ASSERT_EQ(w->rows().size(), 5);
    EXPECT_EQ(w->card()->height(), 55 * 5 + 200 + 30);
    EXPECT_EQ(w->rows().first()->height(), 55);
    ASSERT_NE(w->remainingLabel(), nullptr);
    EXPECT_EQ(w->remainingLabel()->text(), QStringLiteral("... 1 weiterer Patient in der Liste"));
    // The stored name separates its parts with carets, and the label shows blanks in their place.
    // No device name is put into the box here, so the device label falls back to its text for an
    // unknown one.
    EXPECT_EQ(w->doctorLabel()->text(), QStringLiteral("Dr. Anna Zahnweiß"));
    EXPECT_EQ(w->deviceLabel()->text(), QStringLiteral("Unbekannt"));
    shot(page.get(), QStringLiteral("dicom_worklist_five_rows.png"));
}

// Adds nobody: SetUp has emptied the lists, so the notice stands in for the rows.
TEST_F(WorkListCard, EmptyListShowsTheNotice)
{
    WorkList* w = card();
    ASSERT_NE(w->noticeLabel(), nullptr);
    EXPECT_EQ(w->noticeLabel()->text(), WorkList::emptyText());
    shot(page.get(), QStringLiteral("dicom_worklist_empty.png"));
}

TEST_F(WorkListCard, TakingAnotherRowOffKeepsTheScreenTakingTheCurrentOneReturns)
{
    for (qint64 id : {1001, 1002})
        add(opg, id);
    int returns = 0;
    ModuleEntry::setReturnHandler([&](QWidget*) { ++returns; });
    WorkList* w = card();
    ASSERT_EQ(w->rows().size(), 2);
    // The current patient 1001 is always in row 0, so row 1 is 1002. Clicking the real button
    // covers its connection to the model as well.
    QTest::mouseClick(w->rows().at(1)->findChild<QToolButton*>(QStringLiteral("remove")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w->rows().size() == 1; }));
    EXPECT_EQ(returns, 0);
    // A running loop is needed here to show that taking the current patient off stops it, besides
    // calling the return handler once.
    DicomLooper::startLoop(1001, element, opg);
    QTest::mouseClick(w->rows().at(0)->findChild<QToolButton*>(QStringLiteral("remove")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return returns == 1; }));
    EXPECT_FALSE(DicomLooper::running());
    EXPECT_TRUE(serverList(opg).isEmpty());
    // The handler refers to the local counter, which ends with this test.
    ModuleEntry::setReturnHandler({});
}

TEST_F(WorkListCard, DeviceSwitchMovesThePatientResetsTheModelAndWatchesTheNewDevice)
{
    add(opg, 1001);
    BoxStore::application()->put(QStringLiteral("dicomdevice_name"), QStringLiteral("OPG"));
    WorkList* w = card();
    // A count of 2 is set first, since the later check for 0 would prove nothing on a fresh model.
    model->setReceivedCount(2);
    DicomLooper::startLoop(1001, w, opg);
    w->deviceSwitch();
    ASSERT_TRUE(waitFor([&] { return topDialog<DicomDevicesDialog>() != nullptr; }));
    DicomDevicesDialog* dialog = topDialog<DicomDevicesDialog>();
    EXPECT_EQ(dialog->selectedIndex(), opg);
    EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("Gerät wechseln"));
    EXPECT_EQ(dialog->skipCheckbox(), nullptr);
    shot(window.get(), QStringLiteral("dicom_worklist_device_dialog.png"));
    // Two clicks on the same row are enough to take the choice; the main button is not pressed.
    dialog->clickRow(sensor);
    dialog->clickRow(sensor);
    ASSERT_TRUE(waitFor([&] { return !w->isLoading() && w->rows().size() == 1; }));
    // The new index is kept in the card and under two keys in the application box, and the loop
    // watches a device of its own. All of them have to agree after the switch, or images would be
    // awaited from the device the patient has left.
    EXPECT_EQ(w->currentIndex(), sensor);
    EXPECT_EQ(appKey("currentdevice_index").toInt(), sensor);
    EXPECT_EQ(appKey("currentdevice_name").toString(), QStringLiteral("Sensor"));
    EXPECT_EQ(appKey("dicomdevice_index").toInt(), sensor);
    EXPECT_EQ(model->receivedCount(), 0);
    EXPECT_EQ(DicomLooper::watchedDevice(), sensor);
    EXPECT_TRUE(serverList(opg).isEmpty());
    EXPECT_EQ(serverList(sensor).size(), 1);
}

TEST_F(WorkListCard, ClosingTheDoctorDialogChangesNothingChoosingOneMovesThePatient)
{
    add(opg, 1001);
    WorkList* w = card();
    DicomLooper::startLoop(1001, w, opg);
    // Read after startLoop(), so this first start is part of the base value and only later starts
    // count.
    const int starts = DicomLooper::startCount();
    w->doctorChoice();
    ASSERT_TRUE(waitFor([&] { return topDialog<DocsDialog>() != nullptr; }));
    AnimatedDialog::closeTopmost();
    // Nothing announces that a choice was not made, so the test lets events run for a while and
    // then checks that no doctor was stored and the loop was not started again.
    spin(100);
    EXPECT_FALSE(BoxStore::application()->containsKey(QStringLiteral("currentdoc")));
    EXPECT_EQ(DicomLooper::startCount(), starts);
    EXPECT_TRUE(DicomLooper::running());

    w->doctorChoice();
    ASSERT_TRUE(waitFor([&] { return topDialog<DocsDialog>() != nullptr; }));
    DocsDialog* docs = topDialog<DocsDialog>();
    ASSERT_EQ(docs->rows().size(), 2);
    docs->clickRow(1);
    docs->clickRow(1);
    // The label is tested for null too, because its text is read below.
    ASSERT_TRUE(waitFor([&] { return !w->isLoading() && w->doctorLabel(); }));
    EXPECT_EQ(appKey("currentdoc").toString(), QStringLiteral("Dr. med. dent.^Paul^Krone"));
    EXPECT_EQ(w->doctorLabel()->text(), QStringLiteral("Dr. med. dent. Paul Krone"));
    // Exactly one more start: the choice has to begin the watch anew, but not twice.
    EXPECT_EQ(DicomLooper::startCount(), starts + 1);
}

} // namespace
