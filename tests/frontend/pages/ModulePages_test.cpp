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
#include "helpers/AnimatedDialog.h"
#include "helpers/ModulePlaceholder.h"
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

Patient erika()
{
    return Patient(4711, QStringLiteral("Erika"), QStringLiteral("Mustermann"), QStringLiteral("1964-08-12"));
}

class ModulePages : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        Config::instance().resetToDefaults();
        DicomLooper::stopLoop();
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) {
            log << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });
        returnedFrom.clear();
        ModuleEntry::setReturnHandler([this](QWidget* page) { returnedFrom << page; });
    }
    void TearDown() override
    {
        ModuleEntry::setReturnHandler({});
        Logger::setRootSubscriber({});
        DicomLooper::stopLoop();
        ScreenshotTest::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BoxStore::instance().closeAll();
        Config::instance().resetToDefaults();
    }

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

struct PageCase {
    const char* name;
    QString module;
    QString details;
    std::function<QWidget*(QWidget* context)> create;
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

ModulePlaceholder* placeholderOf(QWidget* page)
{
    return page ? page->findChild<ModulePlaceholder*>() : nullptr;
}

class ModulePageTable : public ModulePages, public ::testing::WithParamInterface<PageCase> {};

INSTANTIATE_TEST_SUITE_P(
    Pages, ModulePageTable,
    ::testing::Values(
        PageCase{"ImportManagerNormal", "Importmanager", "Kategorie: Röntgen",
                 [](QWidget* c) -> QWidget* {
                     return ImportManager::create(Runmode::normal, Category(GraphQLNumber(3), "Röntgen"), c);
                 }},
        PageCase{"ImportManagerScanner", "TWAIN Scanner", "Kategorie: Foto",
                 [](QWidget* c) -> QWidget* {
                     return ImportManager::create(Runmode::scanner, Category(GraphQLNumber(2), "Foto"), c);
                 }},
        PageCase{"Dicom", "DICOM Arbeitsliste", "Gerät: Nr. 2",
                 [](QWidget* c) -> QWidget* { return DicomManager::create(2, c); }},
        PageCase{"NetworkFolders", "Netzwerk Ordner", "",
                 [](QWidget* c) -> QWidget* { return NetworkFolderManager::create(c); }}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST_P(ModulePageTable, OpensForTheCurrentPatientAndClosesBack)
{
    const PageCase& c = GetParam();
    storePatient();
    std::unique_ptr<QWidget> page(c.create(window.get()));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    showAsContent(page.get());
    ModulePlaceholder* p = placeholderOf(page.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->moduleLabel()->text(), c.module);
    EXPECT_EQ(p->patientLabel()->text(), QStringLiteral("Patient: Erika Mustermann, geb. 12.08.1964"));
    EXPECT_EQ(p->patientLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(p->notAvailableLabel()->text(), QStringLiteral("Dieses Modul ist in dieser Version noch nicht verfügbar."));
    EXPECT_EQ(p->detailsLabel()->isVisible(), !c.details.isEmpty());
    if (!c.details.isEmpty()) {
        EXPECT_EQ(p->detailsLabel()->text(), c.details);
    }

    QTest::mouseClick(p->closeButton(), Qt::LeftButton);
    EXPECT_EQ(returnedFrom, QList<QWidget*>{page.get()});
    EXPECT_FALSE(log.filter(QStringLiteral("ERROR")).size());
}

TEST_P(ModulePageTable, OpensNothingWithoutACurrentPatient)
{
    const PageCase& c = GetParam();
    std::unique_ptr<QWidget> page(c.create(window.get()));
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(log.filter(QStringLiteral("ERROR: Cannot open ") + c.module + QStringLiteral(": no current_patient")).size(),
              1)
        << log.join(QLatin1Char('\n')).toStdString();
    AnimatedDialog* notice = AnimatedDialog::topmost();
    ASSERT_NE(notice, nullptr);
    auto* frame = qobject_cast<PelvaneDialog*>(notice->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Kein Patient geöffnet"));
    EXPECT_FALSE(frame->findChildren<QLabel*>().isEmpty());
    bool named = false;
    for (QLabel* l : frame->findChildren<QLabel*>())
        named = named || l->text() == ModuleEntry::noPatientText(c.module);
    EXPECT_TRUE(named);
    EXPECT_TRUE(returnedFrom.isEmpty());
}

TEST_F(ModulePages, PagesBuiltWithoutAPatientSayNoneIsOpen)
{
    // A record of another type under the key counts as no patient.
    BoxStore::patient()->put(QStringLiteral("current_patient"), QStringLiteral("4711"));
    NetworkFolderManager page;
    EXPECT_FALSE(page.currentPatient().has_value());
    EXPECT_EQ(page.placeholder()->patientLabel()->text(), QStringLiteral("Kein Patient geöffnet"));
    BoxStore::instance().closeBox(QStringLiteral("patient"));
    NetworkFolderManager closedBox;
    EXPECT_FALSE(closedBox.currentPatient().has_value());
}

TEST_F(ModulePages, ImportManagerTakesNewParameters)
{
    storePatient();
    ImportManager page(Runmode::normal, Category(GraphQLNumber(3), QStringLiteral("Röntgen")));
    EXPECT_EQ(page.runmode(), Runmode::normal);
    EXPECT_EQ(page.currentPatient(), erika());
    page.setParameters(Runmode::scanner, Category(GraphQLNumber(2), QStringLiteral("Foto")));
    EXPECT_EQ(page.runmode(), Runmode::scanner);
    EXPECT_EQ(page.category().name, QStringLiteral("Foto"));
    EXPECT_EQ(page.placeholder()->moduleLabel()->text(), QStringLiteral("TWAIN Scanner"));
    EXPECT_EQ(page.placeholder()->detailsLabel()->text(), QStringLiteral("Kategorie: Foto"));
    EXPECT_EQ(runmodeName(Runmode::normal), QStringLiteral("normal"));
    EXPECT_EQ(runmodeName(Runmode::scanner), QStringLiteral("scanner"));
}

TEST_F(ModulePages, DicomPageReadsItsDeviceAndEndsTheWatcherWhenItGoes)
{
    storePatient();
    BoxStore::application()->put(QStringLiteral("currentdevice_index"), 1);
    BoxStore::application()->put(QStringLiteral("currentdevice_name"), QStringLiteral("Sensor"));
    auto page = std::make_unique<DicomManager>(1);
    EXPECT_EQ(page->currentDeviceIndex(), 1);
    EXPECT_EQ(page->placeholder()->detailsLabel()->text(), QStringLiteral("Gerät: Sensor (Nr. 1)"));
    page->setDeviceIndex(0);
    EXPECT_EQ(page->deviceIndex(), 0);
    EXPECT_EQ(page->placeholder()->detailsLabel()->text(), QStringLiteral("Gerät: Nr. 0"));

    const int started = DicomLooper::startCount();
    DicomLooper::startLoop(erika().id, page.get(), 0);
    EXPECT_TRUE(DicomLooper::running());
    EXPECT_EQ(DicomLooper::watchedDevice(), 0);
    EXPECT_EQ(DicomLooper::watchedPatient(), erika().id);
    // A second start while one runs changes nothing.
    DicomLooper::startLoop(99, page.get(), 1);
    EXPECT_EQ(DicomLooper::startCount(), started + 1);
    EXPECT_EQ(DicomLooper::watchedDevice(), 0);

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
    images.clear();
    files.notifyListeners();
    EXPECT_EQ(imagesChanged.count(), 1);
    EXPECT_EQ(filesChanged.count(), 1);
}

TEST_F(ModulePages, SilentModeIsANoticeForTheDevice)
{
    storePatient();
    Config::instance().silent_deviceindex = 1;
    Config::instance().silent_devicename = QStringLiteral("Sensor");
    QFuture<QVariant> shown = SilentManager::show(window.get(), 1);
    QApplication::processEvents();
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->transition(), DialogTransitionType::sizeFade);
    EXPECT_EQ(dialog->duration(), 325);
    EXPECT_TRUE(dialog->barrierDismissible());
    auto* silent = qobject_cast<SilentManager*>(dialog->content());
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->deviceIndex(), 1);
    EXPECT_EQ(silent->currentPatient(), erika());
    EXPECT_EQ(silent->findChild<QLabel*>(QStringLiteral("device"))->text(), QStringLiteral("Gerät: Sensor (Nr. 1)"));
    EXPECT_EQ(silent->findChild<QLabel*>(QStringLiteral("patient"))->text(),
              QStringLiteral("Patient: Erika Mustermann, geb. 12.08.1964"));
    auto* line = silent->findChild<QWidget*>(QStringLiteral("notAvailable"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->findChild<QLabel*>(QStringLiteral("text"))->text(), ModulePlaceholder::notAvailableText());
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().toImage().save(shotPath(QStringLiteral("silent_manager_placeholder.png"))));
    QTest::mouseClick(silent->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(shown.isFinished());
}

TEST_F(ModulePages, SilentModeOpensNothingWithoutAPatient)
{
    QFuture<QVariant> shown = SilentManager::show(window.get(), 0);
    EXPECT_TRUE(shown.isFinished());
    EXPECT_EQ(log.filter(QStringLiteral("ERROR: Cannot open DICOM Silent Mode")).size(), 1);
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(qobject_cast<SilentManager*>(dialog->content()), nullptr);
    EXPECT_EQ(AnimatedDialog::openDialogs().size(), 1);
}

TEST_F(ModulePages, ClosingWithoutAWiredPatientScreenKeepsThePage)
{
    storePatient();
    ModuleEntry::setReturnHandler({});
    EXPECT_FALSE(ModuleEntry::hasReturnHandler());
    NetworkFolderManager page;
    QTest::mouseClick(page.placeholder()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(log.filter(QStringLiteral("WARNING: No patient screen to return to")).size(), 1);
    // A handler that throws is caught and logged.
    ModuleEntry::setReturnHandler([](QWidget*) { throw std::runtime_error("disk full"); });
    QTest::mouseClick(page.placeholder()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(log.filter(QStringLiteral("ERROR: Returning to the patient screen failed: disk full")).size(), 1);
}

TEST_F(ModulePages, PictureOfAPlaceholderPage)
{
    storePatient();
    BoxStore::application()->put(QStringLiteral("currentdevice_index"), 0);
    BoxStore::application()->put(QStringLiteral("currentdevice_name"), QStringLiteral("OPG"));
    DicomManager* page = DicomManager::create(0, window.get());
    ASSERT_NE(page, nullptr);
    // The page alone, as the content area shows it.
    for (QLabel* title : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        title->hide();
    showAsContent(page);
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(shotPath(QStringLiteral("module_placeholder_dicom.png"))));
    ModulePlaceholder* p = page->placeholder();
    for (QWidget* w : {static_cast<QWidget*>(p->moduleLabel()), static_cast<QWidget*>(p->detailsLabel()),
                       static_cast<QWidget*>(p->patientLabel()), static_cast<QWidget*>(p->notAvailableLabel()),
                       static_cast<QWidget*>(p->closeButton())}) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(page->rect().contains(QRect(w->mapTo(page, QPoint(0, 0)), w->size())));
    }
    // The close button in the primary colour.
    const QPoint button = p->closeButton()->mapTo(window.get(), QPoint(6, p->closeButton()->height() / 2));
    EXPECT_EQ(shot.pixelColor(button), Config::primaryColor());
    delete page;
}

} // namespace
