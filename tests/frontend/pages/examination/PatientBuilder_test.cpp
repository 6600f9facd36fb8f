// Opening and closing the patient screen: the page's copy, the recent
// patients, current_patient, and a selection that never follows a change of
// patient.
#include "backend/SelectedImageStorage.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"
#include "frontend/pages/examination/PatientBuilder.h"
#include "frontend/pages/examination/PatientContent.h"
#include "frontend/pages/examination/PatientHeader.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Opens patient screens over a box store in a temporary work directory and checks what each
// opening leaves in shared state: the current_patient entry, the recent patients and the image
// selection. The boxes and SelectedImageStorage are process-wide singletons, so each test starts
// with boxes opened on its own directory and an empty selection, and clears both again at the end.
// Pages are built directly, and their effects are read back through the storages as well as
// through the page. The last test adds a ContentTransformerModel, because closing a page swaps the
// content held there.
class PatientBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: boxes from an earlier test are closed first, and the directory is set
        // before openBox so that all three boxes live in this test's folder.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient", "dashboard"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        SelectedImageStorage::instance().clear();
    }
    void TearDown() override
    {
        SelectedImageStorage::instance().clear();
        // Lets events still queued by the test's widgets run while the boxes are open; a handler
        // reading a box after closeAll would find it closed.
        QApplication::processEvents();
        BoxStore::instance().closeAll();
    }

    // The id goes into the last name, so patient(4711) is Muster4711. The gender is FEMALE so that
    // its replacement by --- in the page's copy can be seen.
    static Patient patient(qint64 id)
    {
        return Patient(id, QStringLiteral("Erika"), QStringLiteral("Muster%1").arg(id), QStringLiteral("1980-05-03"),
                       QStringLiteral("FEMALE"), QStringLiteral("Erika---Mustermann"));
    }
    static ExaminationFile file(qint64 id)
    {
        return ExaminationFile(GraphQLNumber(id), GraphQLNumber(5001), QStringLiteral("2026-12-21T09:30:00"),
                               QStringLiteral("Befund"), QStringLiteral("jpg"), QStringLiteral("/x"), QString(),
                               QStringLiteral("Foto"), true);
    }
    static Patient current() { return BoxStore::patient()->get(QStringLiteral("current_patient")).value<Patient>(); }

    TempWorkDir work;
};

TEST_F(PatientBuilderTest, OpeningStoresThePatientAndItsCopyInTheRecentPatients)
{
    PatientBuilder page(patient(4711), QString());
    EXPECT_EQ(page.patient().gender, "---");
    EXPECT_EQ(page.patient().gdtName, patient(4711).gdtName);
    EXPECT_EQ(page.patient().lastname, "Muster4711");
    EXPECT_EQ(current().id, 4711);
    const QList<Patient> latest = LatestDashientsStorage::instance().latestPatients();
    ASSERT_EQ(latest.size(), 1);
    EXPECT_EQ(latest[0].id, 4711);
    // The recent list gets the page's copy, not the given patient, so the gender is already
    // replaced here.
    EXPECT_EQ(latest[0].gender, "---");
    // The header shows the page's copy; the content asks for the given patient.
    ASSERT_NE(page.header(), nullptr);
    EXPECT_EQ(page.header()->patient().id, 4711);
    EXPECT_EQ(page.header()->patient().gender, "---");
    ASSERT_NE(page.content(), nullptr);
    EXPECT_EQ(page.content()->patientId(), 4711);
    EXPECT_TRUE(page.content()->showsLoading());
}

TEST_F(PatientBuilderTest, NineOpeningsLeaveEightRecentPatientsNewestFirst)
{
    // Each page is destroyed at the end of its pass, yet its entry stays in the list. After ids 1
    // to 9 the limit of eight has dropped 1, leaving 9 down to 2.
    for (qint64 id = 1; id <= 9; ++id)
        PatientBuilder page(patient(id), QString());
    PatientBuilder again(patient(5), QString()); // moves to the front, no duplicate
    const QList<Patient> latest = LatestDashientsStorage::instance().latestPatients();
    QList<qint64> ids;
    for (const Patient& p : latest)
        ids << p.id;
    // Opening 5 again takes it out of its old place and puts it in front. The count stays at
    // eight, so 2 is not pushed out.
    EXPECT_EQ(ids, (QList<qint64>{5, 9, 8, 7, 6, 4, 3, 2}));
}

TEST_F(PatientBuilderTest, AnotherPatientEmptiesTheSelectionTheSameKeepsIt)
{
    SelectedImageStorage& s = SelectedImageStorage::instance();
    PatientBuilder a(patient(1), QString());
    s.add(file(70001));
    s.add(file(70002));
    ASSERT_EQ(s.selectedImageDetails().size(), 2);

    // The id equals the stored current_patient, so the two images stay selected even though a new
    // page is built.
    PatientBuilder sameAgain(patient(1), QString());
    EXPECT_EQ(s.selectedImageDetails().size(), 2);

    PatientBuilder b(patient(2), QString());
    EXPECT_TRUE(s.selectedImageDetails().isEmpty());
    EXPECT_EQ(s.selectionCount(), 0);
    EXPECT_EQ(current().id, 2);

    // Without a stored patient a selection belongs to no one shown.
    s.add(file(70003));
    // Page c opens patient 2 just as b did, but with the entry gone there is no id to compare
    // with, and the selection is emptied in that case too.
    BoxStore::patient()->remove(QStringLiteral("current_patient"));
    PatientBuilder c(patient(2), QString());
    EXPECT_TRUE(s.selectedImageDetails().isEmpty());
}

TEST_F(PatientBuilderTest, ClosingReturnsToTheDashboardOrReopensThePatient)
{
    // Declared before the model, so it outlives it; root owns the layout and, through it, the
    // pages added below.
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* page = new PatientBuilder(patient(3), QString());
    layout->addWidget(page);
    ContentTransformerModel model(page);
    model.provideTo(&root);
    // What the content area does with a new page.
    QObject::connect(&model, &ContentTransformerModel::contentChanged, &root,
                     [&] { layout->addWidget(model.content()); });
    root.show();

    // Closing the work desk: a new patient screen, the selection stays.
    SelectedImageStorage::instance().add(file(70001));
    // With the desk open, closeWorkdesk puts a fresh page for the same patient into the model. The
    // later closeCurrentPatient is the call that leads to the Dashboard and empties the selection.
    page->setWorkdeskOpen(true);
    // The content's close action: with the desk open it reopens the patient.
    page->closeWorkdesk();
    auto* reopened = qobject_cast<PatientBuilder*>(model.content());
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, page);
    // Compared with a fresh patient(3), whose gender is FEMALE; patient() would carry --- instead.
    EXPECT_EQ(reopened->givenPatient(), patient(3));
    EXPECT_TRUE(reopened->examinationTimestamp().isEmpty());
    // The old page is still read here although the model already holds its successor, so it must
    // not be deleted within closeWorkdesk.
    EXPECT_FALSE(page->workdeskOpen());
    EXPECT_EQ(SelectedImageStorage::instance().selectedImageDetails().size(), 1);
    QApplication::processEvents();

    reopened->closeCurrentPatient();
    EXPECT_NE(qobject_cast<Dashboard*>(model.content()), nullptr);
    EXPECT_TRUE(SelectedImageStorage::instance().selectedImageDetails().isEmpty());
}

} // namespace
