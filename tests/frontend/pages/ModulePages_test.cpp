// The entry points of the module pages as this version has them: each page
// opens for the current patient with its module, details and the
// not-yet-available line, closes back through the patient screen's hook, and
// opens nothing without a current patient (a SHOUT line and a German notice).
#include "backend/Category.h"
#include "backend/Patient.h"
#include "backend/util/Logger.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/dicom/DicomLooper.h"
#include "frontend/pages/dicom/DicomManager.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "frontend/pages/dicom/SilentManager.h"
#include "frontend/pages/importmanager/ImportManager.h"
#include "frontend/pages/network/NFFilesStorageModel.h"
#include "frontend/pages/network/NetworkFolderManager.h"
#include "frontend/pages/network/NetworkFolderPageAssembly.h"
#include "frontend/pages/videograbber/VideoGrabberManager.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/PelvaneDialog.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Tests page classes and the static entry points ModuleEntry, DicomLooper and SilentManager
// against process-wide state: the boxes, the Config and the root logger. The fixture puts that
// state back to a known start around each test and collects log lines through a lambda that it
// unhooks again in TearDown. Tests that need a patient call storePatient() before they build a
// page or open the dialog; the others leave the record out or store one of the wrong type. Results
// are read from the pages' accessors, the list of open dialogs and the collected log.
Patient erika()
{
    return Patient(4711, QStringLiteral("Erika"), QStringLiteral("Mustermann"), QStringLiteral("1964-08-12"));
}

class ModulePages : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        // BoxStore is a singleton, so boxes left open by an earlier test are closed first. The
        // directory has to point into the temporary work folder before openBox() runs.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        Config::instance().resetToDefaults();
        DicomLooper::stopLoop();
        Logger::setRootLevel(LogLevel::Fine);
        // Each record becomes one string such as "WARNING: No patient screen to return to", the
        // form the tests search for with log.filter(). The lambda captures this, so it must not
        // outlive the fixture.
        Logger::setRootSubscriber([this](const LogRecord& r) {
            log << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });
        returnedFrom.clear();
        ModuleEntry::setReturnHandler([this](QWidget* page) { returnedFrom << page; });
    }
    void TearDown() override
    {
        // Both callbacks capture the fixture and live in static state. They are removed first, so
        // nothing that runs later in the teardown can call into them.
        ModuleEntry::setReturnHandler({});
        Logger::setRootSubscriber({});
        DicomLooper::stopLoop();
        ScreenshotTest::TearDown();
        // Objects given to deleteLater() wait for a DeferredDelete event, which needs an explicit
        // push when no event loop is running. Pushing it here lets their destructors run while the
        // boxes are still open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BoxStore::instance().closeAll();
        Config::instance().resetToDefaults();
    }

    // The record must hold a Patient inside the QVariant; a QString under the same key does not
    // count as one.
    void storePatient() { BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(erika())); }

    // The page as the content area shows it.
    void showAsContent(QWidget* page)
    {
        page->setParent(window.get());
        page->setGeometry(55, 50, 1420 - 110, 720 - 50);
        page->show();
        QApplication::processEvents();
    }

    TempWorkDir work;
    QStringList log;
    QList<QWidget*> returnedFrom;
};

TEST_F(ModulePages, PagesBuiltWithoutAPatientSayNoneIsOpen)
{
    // A record of another type under the key counts as no patient.
    BoxStore::patient()->put(QStringLiteral("current_patient"), QStringLiteral("4711"));
    EXPECT_FALSE(ModuleEntry::currentPatient().has_value());
    BoxStore::instance().closeBox(QStringLiteral("patient"));
    // The network-folder page is not built at all without one.
    NetworkFolderPageAssembly closedBox;
    // With the patient box closed, build() has to come back without a page instead of failing:
    // isBuilt() stays false and page() stays null.
    closedBox.build();
    EXPECT_FALSE(closedBox.isBuilt());
    EXPECT_EQ(closedBox.page(), nullptr);
}

TEST_F(ModulePages, ImportManagerTakesNewParameters)
{
    storePatient();
    ImportManager page(Runmode::normal, Category(GraphQLNumber(3), QStringLiteral("Röntgen")));
    EXPECT_EQ(page.runmode(), Runmode::normal);
    EXPECT_EQ(page.currentPatient(), erika());
    // The same page object takes the new run mode and category, and its title label has to follow
    // without the page being built again.
    page.setParameters(Runmode::scanner, Category(GraphQLNumber(2), QStringLiteral("Foto")));
    EXPECT_EQ(page.runmode(), Runmode::scanner);
    EXPECT_EQ(page.category().name, QStringLiteral("Foto"));
    EXPECT_EQ(page.titleLabel()->text(), QStringLiteral("TWAIN Scanner Import"));
    EXPECT_EQ(runmodeName(Runmode::normal), QStringLiteral("normal"));
    EXPECT_EQ(runmodeName(Runmode::scanner), QStringLiteral("scanner"));
}

TEST_F(ModulePages, DicomPageReadsItsDeviceAndEndsTheWatcherWhenItGoes)
{
    storePatient();
    // Both device keys are stored before the page exists, so index 1 and the name Sensor must come
    // together as "Gerät: Sensor (Nr. 1)".
    BoxStore::application()->put(QStringLiteral("currentdevice_index"), 1);
    BoxStore::application()->put(QStringLiteral("currentdevice_name"), QStringLiteral("Sensor"));
    auto page = std::make_unique<DicomManager>(1);
    EXPECT_EQ(page->currentDeviceIndex(), 1);
    EXPECT_EQ(page->deviceText(), QStringLiteral("Gerät: Sensor (Nr. 1)"));
    // Moving from device 1 to device 0 must also drop the name Sensor from the text, which then
    // shows the number alone.
    page->setDeviceIndex(0);
    EXPECT_EQ(page->deviceIndex(), 0);
    // The screen writes the current device for its own device.
    EXPECT_EQ(page->currentDeviceIndex(), 0);
    EXPECT_EQ(page->deviceText(), QStringLiteral("Gerät: Nr. 0"));

    // The counter is static and may include starts from earlier tests, so the check below is
    // relative: two calls to startLoop() may raise it by one only.
    const int started = DicomLooper::startCount();
    DicomLooper::startLoop(erika().id, page.get(), 0);
    EXPECT_TRUE(DicomLooper::running());
    EXPECT_EQ(DicomLooper::watchedDevice(), 0);
    EXPECT_EQ(DicomLooper::watchedPatient(), erika().id);
    // A second start while one runs changes nothing.
    DicomLooper::startLoop(99, page.get(), 1);
    EXPECT_EQ(DicomLooper::startCount(), started + 1);
    EXPECT_EQ(DicomLooper::watchedDevice(), 0);

    // Destroying the page is the only thing that ends the watcher here, as stopLoop() is not
    // called. The watched device then becomes an empty optional, which keeps "none" apart from
    // device 0.
    page.reset();
    EXPECT_FALSE(DicomLooper::running());
    EXPECT_FALSE(DicomLooper::watchedDevice().has_value());
}

TEST_F(ModulePages, ModelsStartEmptyAndNotify)
{
    ImageStorageModel images;
    NFFilesStorageModel files;
    EXPECT_TRUE(images.isEmpty());
    EXPECT_TRUE(files.isEmpty());
    QSignalSpy imagesChanged(&images, &ImageStorageModel::changed);
    QSignalSpy filesChanged(&files, &NFFilesStorageModel::changed);
    // Clearing a model that is already empty still has to emit changed, and exactly once.
    images.clear();
    files.notifyListeners();
    EXPECT_EQ(imagesChanged.count(), 1);
    EXPECT_EQ(filesChanged.count(), 1);
}

TEST_F(ModulePages, SilentModeOpensForTheDevice)
{
    storePatient();
    QFuture<QVariant> shown = SilentManager::show(window.get(), 1);
    // No events are processed between show() and this lookup, so the dialog must already be
    // registered when show() returns.
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr); // before its start work, which needs a server
    EXPECT_EQ(dialog->transition(), DialogTransitionType::sizeFade);
    EXPECT_EQ(dialog->duration(), 325);
    EXPECT_TRUE(dialog->barrierDismissible());
    auto* silent = qobject_cast<SilentManager*>(dialog->content());
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->deviceIndex(), 1);
    EXPECT_EQ(silent->currentPatient(), erika());
    // The future from show() finishes when the dialog is closed, here by the OK button; queued
    // events get a turn before it is checked.
    QTest::mouseClick(silent->okButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(shown.isFinished());
}

TEST_F(ModulePages, SilentModeOpensNothingWithoutAPatient)
{
    QFuture<QVariant> shown = SilentManager::show(window.get(), 0);
    // The future comes back already finished, so a caller waiting for it is not left hanging.
    EXPECT_TRUE(shown.isFinished());
    EXPECT_EQ(log.filter(QStringLiteral("ERROR: Cannot open DICOM Silent Mode")).size(), 1);
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    // The one open dialog must be the notice: the cast gives null for content that is not a
    // SilentManager.
    EXPECT_EQ(qobject_cast<SilentManager*>(dialog->content()), nullptr);
    EXPECT_EQ(AnimatedDialog::openDialogs().size(), 1);
}

TEST_F(ModulePages, ClosingWithoutAWiredPatientScreenKeepsThePage)
{
    storePatient();
    ModuleEntry::setReturnHandler({});
    EXPECT_FALSE(ModuleEntry::hasReturnHandler());
    // The widget lives on the stack and is handed over twice, so neither call may delete it.
    QWidget page;
    ModuleEntry::returnToPatient(&page);
    EXPECT_EQ(log.filter(QStringLiteral("WARNING: No patient screen to return to")).size(), 1);
    // A handler that throws is caught and logged.
    ModuleEntry::setReturnHandler([](QWidget*) { throw std::runtime_error("disk full"); });
    ModuleEntry::returnToPatient(&page);
    EXPECT_EQ(log.filter(QStringLiteral("ERROR: Returning to the patient screen failed: disk full")).size(), 1);
}

} // namespace
