// The silent-mode dialog against the stand-in: the start at 09:05:07 on
// 3 March 2025 on a clock that moves on at every read, the GDT result read
// back, the job list, a device switch and a failed registration.
#include "backend/QueryStorage.h"
#include "frontend/pages/dicom/SilentManager.h"
#include "helpers/Config.h"
#include "frontend/pages/ModuleEntry.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "DicomIntakeFixture.h"
#include "backend/gdt/GDTChecker.h"

#include <gtest/gtest.h>

namespace {

class SilentManagerTest : public DicomIntakeTest {
protected:
    // An ASSERT that fails in the base SetUp only leaves that function, so the failure is asked
    // for here before anything relies on the server or the work folder.
    void SetUp() override
    {
        DicomIntakeTest::SetUp();
        if (HasFatalFailure())
            return;
        reads = 0;
        const QDateTime start(QDate(2025, 3, 3), QTime(9, 5, 7));
        // The first read gives 09:05:07, the second 09:05:08, and so on. Code that asked the clock
        // again for the job would end up with 090508 there and 090507 in the GDT file, so a second
        // read shows in the values as well as in the counter.
        SilentManager::setClock([this, start] { return start.addSecs(reads++); });
        Config::instance().gdt_exportfolder = work.filePath(QStringLiteral("GDT"));
        QDir().mkpath(Config::instance().gdt_exportfolder);
        BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("DASHBOARD"));
        BoxStore::patient()->put(QStringLiteral("current_patient"),
                                 QVariant::fromValue(Patient(1007, QStringLiteral("Lukas"), QStringLiteral("Fuchs"),
                                                             QStringLiteral("2011-06-05"))));
        opg = deviceIndex(QStringLiteral("OPG"));
        sensor = deviceIndex(QStringLiteral("Sensor"));
        // Jobs left over for these patients would spoil the expected list sizes, and a leftover
        // job for 1007 would make its registration fail. The replies are ignored because there may
        // be nothing to remove.
        for (int device : {opg, sensor})
            for (qint64 id : {1001, 1004, 1007})
                send(QueryStorage::removeDicomJob(id, device));
    }
    // The clock function holds a pointer to this fixture, which lives for one test, so it is taken
    // out before the fixture goes.
    void TearDown() override
    {
        SilentManager::setClock({});
        DicomIntakeTest::TearDown();
    }
    // Turns the asynchronous request into a plain call. The end is awaited first because result()
    // would otherwise block the calling thread until the reply is there.
    GraphQLResult send(const GraphQLOperation& op)
    {
        QFuture<GraphQLResult> f = QueryStorage::instance().send(op);
        waitFor([&] { return f.isFinished(); });
        return f.result();
    }
    // Returns the topmost dialog once its first loading has ended, so the GDT file and the outcome
    // of the registration can be checked right away. It gives null when no dialog came up; the
    // tests assert on that before they use it.
    SilentManager* open(int device)
    {
        SilentManager::show(window.get(), device);
        QCoreApplication::processEvents();
        SilentManager* m = topDialog<SilentManager>();
        if (m)
            waitFor([&] { return !m->isLoading(); });
        return m;
    }
    QString gdtPath() const
    {
        return Config::instance().gdt_exportfolder + QLatin1Char('/') + Config::instance().gdt_exportfile;
    }
    // Collects the contents of the fields with this id in file order, so a field written twice
    // gives two entries and fails a comparison with a one-element list. A file that cannot be
    // opened gives a marker text instead of an empty list, which makes the failed comparison
    // readable. A file that breaks the format fails the test through checkGDTBytes.
    QStringList gdtValues(const char* id) const
    {
        QFile f(gdtPath());
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no file>")};
        QList<CheckedGDTField> fields;
        EXPECT_TRUE(checkGDTBytes(f.readAll(), '1', &fields));
        QStringList out;
        for (const CheckedGDTField& field : fields)
            if (field.id == id)
                out << QString::fromLatin1(field.content);
        return out;
    }
    // Asks the server and not the dialog, so a test can tell a job that was really stored or
    // removed from one that only changed on the screen.
    QStringList jobsOn(int device)
    {
        QStringList out;
        for (const QJsonValue& v : send(QueryStorage::getCurrentMJL(device)).data->value(QStringLiteral("currentMJL")).toArray())
            out << v.toString();
        return out;
    }
    int reads = 0;
    // Both indices are looked up by device name in SetUp; the values here only stand until then.
    int opg = 0;
    int sensor = 1;
};

TEST_F(SilentManagerTest, GdtAndJobAgreeOnTheOneStartTime)
{
    SilentManager* m = open(opg);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->formattedDate(), QStringLiteral("03032025-090507"));
    EXPECT_EQ(reads, 1); // read once
    // The two fields are the halves of formattedDate(): 03032025-090507 splits into 03032025 and
    // 090507.
    EXPECT_EQ(gdtValues("6200"), QStringList{QStringLiteral("03032025")});
    EXPECT_EQ(gdtValues("6201"), QStringList{QStringLiteral("090507")});
    EXPECT_EQ(gdtValues("3000"), QStringList{QStringLiteral("1007")});
    const QStringList jobs = jobsOn(opg);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(jobs.first().startsWith(QStringLiteral("#1007 - "))) << jobs.first().toStdString();
    EXPECT_TRUE(jobs.first().endsWith(QStringLiteral("090507")));
    // The patient screen later asks with the reference yyyyMMdd---HHmmss.
    EXPECT_EQ(send(QueryStorage::checkDicomJob(1007, QStringLiteral("20250303---090507"))).data->value(QStringLiteral("checkDicomJob")).toInt(),
              opg);
    EXPECT_EQ(m->titleLabel()->text(), SilentManager::createdTitle());
    EXPECT_EQ(m->registered(), true);
    EXPECT_EQ(m->height(), 410);
    ASSERT_NE(m->deviceDropdown(), nullptr); // two devices
    shot(window.get(), QStringLiteral("dicom_silent_confirmation.png"));

    // The job list: the current patient's row highlighted; taking it off empties it.
    m->openJobList();
    // Both conditions are needed: loading had already ended once in open(), so isLoading() alone
    // could be false before the list is on show.
    ASSERT_TRUE(waitFor([&] { return m->showJobList() && !m->isLoading(); }));
    EXPECT_EQ(m->titleLabel()->text(), QStringLiteral("DICOM Jobliste: OPG"));
    ASSERT_EQ(m->jobRows().size(), 1);
    EXPECT_EQ(m->height(), 575);
    ASSERT_NE(m->backButton(), nullptr);
    shot(window.get(), QStringLiteral("dicom_silent_joblist.png"));
    // The removal has to reach the dialog's own list and the server's. With no job left the height
    // falls from 575 to 275 and the back button goes.
    QFuture<void> removed = m->removeJob(0);
    ASSERT_TRUE(waitFor([&] { return removed.isFinished(); }));
    EXPECT_TRUE(m->jobs().isEmpty());
    EXPECT_EQ(m->height(), 275);
    EXPECT_EQ(m->backButton(), nullptr);
    EXPECT_TRUE(jobsOn(opg).isEmpty());
    shot(window.get(), QStringLiteral("dicom_silent_joblist_empty.png"));
}

// The job on the second device must still end in 090507. The clock would give 090508 by now, so a
// new stamp made during the switch would show up here and in the read counter.
TEST_F(SilentManagerTest, SwitchingDevicesMovesTheJobWithTheFirstTimeStamp)
{
    SilentManager* m = open(opg);
    ASSERT_NE(m, nullptr);
    QFuture<void> switched = m->switchDevice(QStringLiteral("Sensor"));
    ASSERT_TRUE(waitFor([&] { return switched.isFinished(); }));
    EXPECT_TRUE(jobsOn(opg).isEmpty());
    const QStringList moved = jobsOn(sensor);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_TRUE(moved.first().endsWith(QStringLiteral("090507")));
    EXPECT_EQ(reads, 1);
    m->openJobList();
    ASSERT_TRUE(waitFor([&] { return m->showJobList() && !m->isLoading(); }));
    EXPECT_EQ(m->titleLabel()->text(), QStringLiteral("DICOM Jobliste: Sensor"));
}

TEST_F(SilentManagerTest, AFailedRegistrationIsShownAndTheGdtStays)
{
    // Set before open(), because the dialog registers the job while it is opening.
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("addDicomJob"), QStringLiteral("voll")}}}});
    SilentManager* m = open(opg);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->registered(), false);
    EXPECT_EQ(m->titleLabel()->text(), QStringLiteral("DICOM Job konnte nicht angelegt werden!"));
    EXPECT_NE(m->findChild<QLabel*>(QStringLiteral("warningMark")), nullptr);
    EXPECT_TRUE(QFileInfo::exists(gdtPath()));
    EXPECT_EQ(lines(QStringLiteral("ERROR: There was an error while adding the patient silently!")).size(), 1);
    shot(window.get(), QStringLiteral("dicom_silent_failed.png"));
}

// Unlike an error reply, a false reply is logged as a warning, yet registered() is false in both
// cases.
TEST_F(SilentManagerTest, AFalseReplyIsAFailureToo)
{
    // A job for the patient on the device already: the server answers false.
    send(QueryStorage::addDicomJob(1007, opg, QStringLiteral("101010")));
    SilentManager* m = open(opg);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->registered(), false);
    EXPECT_EQ(lines(QStringLiteral("WARNING: Patient could not be added silently to worklist!")).size(), 1);
}

TEST(SilentManagerRules, EntriesHeightsAndTimeStamps)
{
    EXPECT_EQ(SilentManager::patientIdOf(QStringLiteral("#17 - Mustermann, Erika - 090507")), 17);
    EXPECT_EQ(SilentManager::patientIdOf(QStringLiteral("#17 - x")), 17);
    // The number counts only after a leading # and before the separator, so #17x gives no value
    // instead of 17, and letters mixed into the digits are refused too.
    EXPECT_FALSE(SilentManager::patientIdOf(QStringLiteral("17 - x")).has_value());
    EXPECT_FALSE(SilentManager::patientIdOf(QStringLiteral("#17x")).has_value());
    EXPECT_FALSE(SilentManager::patientIdOf(QStringLiteral("#a1 - x")).has_value());
    EXPECT_EQ(SilentManager::silentTimeStamp(QStringLiteral("03032025-090507")), QStringLiteral("090507"));
    EXPECT_EQ(SilentManager::formatDate(QDateTime(QDate(2025, 3, 3), QTime(9, 5, 7))), QStringLiteral("03032025-090507"));
    // The first flag outweighs the rest: three jobs still give 275. The job count matters only in
    // the list view, where none gives 275 and two give 575; outside it the height is 410 even with
    // two jobs.
    EXPECT_EQ(SilentManager::resolveHeight(true, true, 3), 275);
    EXPECT_EQ(SilentManager::resolveHeight(false, true, 0), 275);
    EXPECT_EQ(SilentManager::resolveHeight(false, true, 2), 575);
    EXPECT_EQ(SilentManager::resolveHeight(false, false, 2), 410);
    EXPECT_EQ(SilentManager::rowColor(0, false), QColor(0xED, 0xEE, 0xFA));
    EXPECT_EQ(SilentManager::rowColor(1, false), QColor(0xE3, 0xE4, 0xF0));
}

} // namespace
