// The store of recently opened patients in the box "dashboard".
#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <gtest/gtest.h>

namespace {

// Gives each test an empty "dashboard" box in a temporary directory of its own. BoxStore is one
// instance for the whole process, so the fixture closes its boxes before and after each test. The
// tests drive the storage as the patient screen would and then check both what the storage returns
// and what lies in the box itself.
class LatestDashients : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whatever an earlier test left open must go before the directory changes, or openBox
        // could hand back a box of the old directory.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        box = BoxStore::instance().openBox(QStringLiteral("dashboard"));
    }
    void TearDown() override { BoxStore::instance().closeAll(); }

    static Patient patient(qint64 id, const QString& last = QStringLiteral("Muster"))
    {
        return Patient(id, QStringLiteral("Erika"), last, QStringLiteral("1980-05-03"), QStringLiteral("FEMALE"));
    }
    // What the patient screen does on every opening.
    static void open(LatestDashientsStorage& store, const Patient& p)
    {
        // The gender is replaced by "---", so the tests expect "---" although patient() makes a
        // FEMALE.
        Patient copy(p.id, p.firstname, p.lastname, p.birthday, QStringLiteral("---"), p.gdtName);
        ASSERT_TRUE(store.contains(copy) ? store.updateListWithPatient(copy) : store.addPatient(copy));
    }
    static QList<qint64> ids(const QList<Patient>& patients)
    {
        QList<qint64> out;
        for (const Patient& p : patients)
            out << p.id;
        return out;
    }

    TempWorkDir work;
    Box* box = nullptr;
};

TEST_F(LatestDashients, NineOpeningsLeaveTheEightLatest)
{
    LatestDashientsStorage store;
    for (qint64 id = 1; id <= 9; ++id)
        open(store, patient(id));
    // The list holds eight: opening 9 pushes out 1, the oldest, and the newest comes first.
    EXPECT_EQ(ids(store.latestPatients()), (QList<qint64>{9, 8, 7, 6, 5, 4, 3, 2}));
    // The surplus record leaves the box too, not just the returned list.
    EXPECT_EQ(box->length(), 8);
    EXPECT_FALSE(store.contains(patient(1)));
    EXPECT_TRUE(store.contains(patient(2)));
}

TEST_F(LatestDashients, ReopeningMovesToTheFrontWithTheNewNames)
{
    LatestDashientsStorage store;
    for (qint64 id = 1; id <= 8; ++id)
        open(store, patient(id));
    open(store, patient(3, QStringLiteral("Neuname")));
    const QList<Patient> latest = store.latestPatients();
    // 3 leaves its place between 4 and 2 and goes to the front; the others keep their order.
    EXPECT_EQ(ids(latest), (QList<qint64>{3, 8, 7, 6, 5, 4, 2, 1}));
    EXPECT_EQ(latest.front().lastname, QStringLiteral("Neuname"));
    EXPECT_EQ(latest.front().gender, QStringLiteral("---"));
    EXPECT_EQ(box->length(), 8);
}

TEST_F(LatestDashients, UpdateRemovesEveryRecordOfTheId)
{
    // A box written by an older client may hold a patient twice.
    box->add(QVariant::fromValue(patient(5)));
    box->add(QVariant::fromValue(patient(6)));
    box->add(QVariant::fromValue(patient(5)));
    LatestDashientsStorage store;
    ASSERT_TRUE(store.updateListWithPatient(patient(5, QStringLiteral("Zuletzt"))));
    // Both old records of 5 are gone and a single new one stands before 6.
    EXPECT_EQ(ids(store.latestPatients()), (QList<qint64>{5, 6}));
}

TEST_F(LatestDashients, KeysGrowAndSurviveAReopening)
{
    LatestDashientsStorage store;
    open(store, patient(10));
    open(store, patient(11));
    open(store, patient(10));
    const QList<QVariant> keys = box->keys();
    ASSERT_EQ(keys.size(), 2);
    // Reopening 10 gives it a new, greater key, so ascending keys run from the oldest opening to
    // the newest.
    EXPECT_LT(keys[0].toLongLong(), keys[1].toLongLong());
    BoxStore::instance().closeAll();
    box = BoxStore::instance().openBox(QStringLiteral("dashboard"));
    // A new storage over the reopened box shows that order and fields come from the saved data.
    const QList<Patient> latest = LatestDashientsStorage().latestPatients();
    EXPECT_EQ(ids(latest), (QList<qint64>{10, 11}));
    EXPECT_EQ(latest[0].birthday, QStringLiteral("1980-05-03"));
    EXPECT_EQ(latest[0].gender, QStringLiteral("---"));
}

TEST_F(LatestDashients, WithoutTheBoxNothingIsStoredAndNothingThrows)
{
    BoxStore::instance().closeAll();
    LatestDashientsStorage store;
    EXPECT_TRUE(store.latestPatients().isEmpty());
    EXPECT_FALSE(store.contains(patient(1)));
    EXPECT_FALSE(store.addPatient(patient(1)));
    EXPECT_FALSE(store.updateListWithPatient(patient(1)));
}

} // namespace
