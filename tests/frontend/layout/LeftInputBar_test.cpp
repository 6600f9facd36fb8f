// The left bar in the main layout as the home screen builds it, against the
// practice-server stand-in: the items from the five module keys, the module
// openings for the current patient (pages reused by kind, bars kept), the
// DICOM device choice with its dialog and stored keys, the silent entry, the
// slide, and a picture for a look by eye.
#include "backend/Category.h"
#include "backend/CategoryStorage.h"
#include "backend/Patient.h"
#include "backend/util/Logger.h"
#include "frontend/AppWindow.h"
#include "frontend/layout/ContentTransformer.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/LeftInputBar.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/ModuleOpener.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "frontend/pages/dicom/DicomDevicesDialog.h"
#include "frontend/pages/dicom/DicomLooper.h"
#include "frontend/pages/dicom/DicomManager.h"
#include "frontend/pages/dicom/DicomPageAssembly.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "frontend/pages/dicom/SilentManager.h"
#include "frontend/pages/examination/PatientInfo.h"
#include <QToolButton>
#include "frontend/pages/importmanager/ImportManager.h"
#include "frontend/pages/network/NFFilesStorageModel.h"
#include "frontend/pages/network/NetworkFolderManager.h"
#include "frontend/pages/network/NetworkFolderPageAssembly.h"
#include "frontend/pages/examination/PatientInfo.h"
#include <QToolButton>
#include "frontend/pages/videograbber/VideoGrabberManager.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/ResponsiveBar.h"
#include "helpers/Volumes.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/PracticeServer.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The id 4711 and the name come back as literals in the checks on the watched patient and on the
// "Mustermann, Erika" label, so a change here has to be made there as well.
Patient erika()
{
    return Patient(4711, QStringLiteral("Erika"), QStringLiteral("Mustermann"), QStringLiteral("1964-08-12"));
}

// Creates the folder before returning the path, because QImage::save() does not create missing
// directories and would just return false.
QString shotPath(const QString& name)
{
    const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Spins the event loop until the condition holds or the time is up. The condition is evaluated
// many times, so it should only look at state and not change it. A caller that needs the outcome
// must check the returned value, since a timeout is not reported as a failure here.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition that became true during the last round still
    // counts although the deadline has passed by then.
    return done();
}

// The main layout as Home builds it: the left bar, the content area and a
// stand-in for the right bar, over both app-wide models. The content starts
// as a plain page standing for the patient screen.
class LeftBarTest : public PracticeServerTest {
protected:
    // Runs in a fixed order: server first, then the process-wide singletons, then the models, then
    // the widgets built on them, and last the state of an opened patient. The test bodies start
    // from a bar that is fully in and from an empty log.
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal assertion in the base class only leaves the base SetUp(), so without this check
        // the code below would go on and use a server that may not have started.
        if (HasFatalFailure())
            return;
        Fonts::load();
        // Whether the variable was set is kept apart from its value, because qgetenv() returns an
        // empty array both for an unset variable and for an empty one. TearDown() needs the
        // difference to choose between restoring and unsetting.
        _hadRoot = qEnvironmentVariableIsSet(Volumes::environmentVariable);
        _oldRoot = qgetenv(Volumes::environmentVariable);
        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        // The store is shared by the whole process, so boxes left open are closed before the
        // directory moves to this test's own work folder. The two boxes are opened after that, so
        // their content belongs to this test alone.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        // With animations off a slide reaches its end inside the call, which lets the tests read
        // controllerValue() right after an action. The one test that times the slide switches them
        // on itself.
        Config::instance().animations_activated = false;
        // Both names must match a category set just below. The opening tests expect "Röntgen" for
        // the Importmanager item and "Foto" for the TWAIN item.
        Config::instance().archive_imcategory = QStringLiteral("Röntgen");
        Config::instance().archive_tscategory = QStringLiteral("Foto");
        CategoryStorage::instance().setCategories(
            {Category(GraphQLNumber(1), QStringLiteral("Foto")), Category(GraphQLNumber(2), QStringLiteral("Röntgen"))});
        // The watcher is static state, so one still running from an earlier test would falsify the
        // checks on running() and on the watched device.
        DicomLooper::stopLoop();
        Logger::setRootLevel(LogLevel::Fine);
        // Collects lines in the form "INFO: Opening ImportManager", which the tests compare as
        // text. The lambda holds this fixture, so TearDown() has to replace it before the fixture
        // goes.
        Logger::setRootSubscriber([this](const LogRecord& r) {
            log << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });

        sidebars = std::make_unique<SidebarTransformerModel>();
        patientPage = new QLabel(QStringLiteral("Patientenseite"));
        patientPage->setObjectName(QStringLiteral("patientPage"));
        content = std::make_unique<ContentTransformerModel>(patientPage);
        // Registered before _leftbar() is called further down, as that call has to deliver the
        // LeftInputBar the cast expects.
        LeftInputBar::registerFactory(*sidebars);

        root = std::make_unique<QWidget>();
        // The picture test reads a pixel at (20, 700), so the height has to stay above 700.
        root->resize(1420, 720);
        root->setAutoFillBackground(true);
        QPalette pal = root->palette();
        pal.setColor(QPalette::Window, QColor(0xFE, 0xFB, 0xFF));
        root->setPalette(pal);
        sidebars->provideTo(root.get());
        content->provideTo(root.get());
        auto* row = new QHBoxLayout(root.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The bar is created through the model and not with new, so the tests talk to the same
        // object that sidebars drives. Once it is in the layout it is a child of root and is
        // deleted with it; the member only borrows it.
        bar = qobject_cast<LeftInputBar*>(sidebars->_leftbar());
        ASSERT_NE(bar, nullptr);
        row->addWidget(bar);
        // The stretch of 1 gives the content area the width left over between the two bars.
        row->addWidget(new ContentTransformer(content.get()), 1);
        auto* right = new QWidget;
        right->setFixedWidth(55);
        row->addWidget(right);
        root->show();
        QApplication::setActiveWindow(root.get());
        AppWindow::setMainWindow(root.get());

        // The patient screen: opened, its patient stored, the bars in.
        storePatient();
        // Stands for the state after a patient was opened. Opening a module replaces this value
        // with the class name of the module's page, which the opening tests check.
        BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("PatientBuilder"));
        sidebars->animateForward();
        // Takes the place of the real way back to the patient: it counts the call and puts a new
        // label in as content. The member patientPage is pointed at that new label, so a later
        // comparison with content() means the page after the return, not the one from SetUp().
        ModuleEntry::setReturnHandler([this](QWidget* page) {
            ++returns;
            patientPage = new QLabel(QStringLiteral("Patientenseite"));
            content->changeContent(patientPage, page, true);
        });
        // Building the bar and storing the patient may already have logged lines or sent requests.
        // Clearing both last lets a test expect exact counts from its own steps.
        log.clear();
        server->clearRequests();
    }

    // Takes things down in the reverse sense of SetUp(): callbacks that hold this fixture, open
    // dialogs, widgets, models, and then the shared singletons, so that the next test finds none
    // of this one's state.
    void TearDown() override
    {
        ModuleEntry::setReturnHandler({});
        // A failed test can leave dialogs stacked, so they are closed and deleted from the top
        // until none is left, while the main window still exists.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        // The widgets go before the models, because ContentTransformer was built with a plain
        // pointer to content and the bar is driven by sidebars.
        root.reset();
        content.reset();
        sidebars.reset();
        // Objects marked with deleteLater() are not removed by a processEvents() call outside a
        // running event loop, so their deletion is forced here while the logger and the boxes are
        // still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DicomLooper::stopLoop();
        Logger::setRootSubscriber({});
        BoxStore::instance().closeAll();
        CategoryStorage::instance().setCategories({});
        Config::instance().resetToDefaults();
        if (_hadRoot)
            qputenv(Volumes::environmentVariable, _oldRoot);
        else
            qunsetenv(Volumes::environmentVariable);
    }

    void storePatient() { BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(erika())); }

    // A key that was never written reads as an invalid QVariant. Tests for an absent key must use
    // isValid(), because toInt() would turn it into 0, which is also the index of a real device.
    QVariant appKey(const char* key) { return BoxStore::application()->get(QString::fromLatin1(key)); }

    // Sets the five module keys and fills the bar again.
    void enable(bool import, bool twain, bool dicom, bool network, bool video)
    {
        Config& c = Config::instance();
        c.importmanager_activated = import;
        c.twainscanner_activated = twain;
        c.dicom_activated = dicom;
        c.networkimport_activated = network;
        c.videograbber_activated = video;
        bar->reloadItems();
    }

    // Looks the position up by label because it depends on the enabled modules: "Videograbber" is
    // 4 with all five on, but 1 when only DICOM and the video grabber are on. An absent label
    // gives -1.
    int indexOf(const QString& label) const
    {
        for (int i = 0; i < bar->items().size(); ++i)
            if (bar->items().at(i).label == label)
                return int(i);
        return -1;
    }

    // A tap on the item as the bar reports it.
    void tap(const QString& label)
    {
        const int i = indexOf(label);
        // The assertion only leaves this helper. A missing label is recorded as a failure, but the
        // calling test carries on after tap().
        ASSERT_GE(i, 0) << label.toStdString();
        // Calls the bar's own tap handler and not a simulated mouse click, so the test does not
        // depend on where the item is on the screen.
        bar->bar()->_onItemTap(i);
        // Handles what the tap posted, but does not wait for the server. Anything that depends on
        // an answer, such as the device dialog, needs waitUntil() or waitForDeviceDialog()
        // afterwards.
        QApplication::processEvents();
    }

    // Counts the recorded requests whose body contains "dicomdevices". The body may be recorded as
    // a string or as a JSON object, and an object is turned back into text so that one search
    // serves both. The match is case-sensitive.
    int dicomQueries()
    {
        int n = 0;
        for (const QJsonValue& v : server->requests()) {
            const QJsonValue body = v.toObject().value(QStringLiteral("body"));
            const QString text = body.isString() ? body.toString()
                                                 : QString::fromUtf8(QJsonDocument(body.toObject()).toJson());
            if (text.contains(QStringLiteral("dicomdevices")))
                ++n;
        }
        return n;
    }

    // The silent-mode dialog among the open ones (its start work may show a
    // notice over it).
    static SilentManager* silentDialog()
    {
        // Goes through all open dialogs and not just the topmost one, and gives null when none of
        // them holds the silent content.
        for (AnimatedDialog* d : AnimatedDialog::openDialogs())
            if (auto* silent = qobject_cast<SilentManager*>(d->content()))
                return silent;
        return nullptr;
    }

    // Waits up to ten seconds for the device dialog to be on top and gives null otherwise. A test
    // that expects null therefore takes the full ten seconds, and a dialog lying above the chooser
    // hides it from this function.
    DicomDevicesDialog* waitForDeviceDialog()
    {
        // The result is dropped on purpose, as the topmost dialog is looked up again below and a
        // timeout then ends in null.
        waitUntil([] {
            AnimatedDialog* d = AnimatedDialog::topmost();
            return d && qobject_cast<DicomDevicesDialog*>(d->content());
        });
        AnimatedDialog* d = AnimatedDialog::topmost();
        return d ? qobject_cast<DicomDevicesDialog*>(d->content()) : nullptr;
    }

    // Matches any line that contains the text, with case. Passing the level as part of the text,
    // as in "ERROR: Cannot open", narrows it to that level.
    QStringList lines(const QString& part) const { return log.filter(part); }

    TempWorkDir work;
    QStringList log;
    // Members are destroyed in reverse order, so root goes before content and content before
    // sidebars even without the explicit resets in TearDown().
    std::unique_ptr<SidebarTransformerModel> sidebars;
    std::unique_ptr<ContentTransformerModel> content;
    std::unique_ptr<QWidget> root;
    LeftInputBar* bar = nullptr;
    // Not owned here. It is set again whenever the return handler or a test puts a new patient
    // page in.
    QWidget* patientPage = nullptr;
    // Counts the calls of the return handler, so a test can tell one return from two.
    int returns = 0;

private:
    bool _hadRoot = false;
    QByteArray _oldRoot;
};

// ---- filling ---------------------------------------------------------------

struct FillCase {
    // Also serves as the suffix of the generated test name, where GoogleTest accepts only letters,
    // digits and underscores; no spaces, therefore.
    const char* name;
    // In the order of the parameters of enable(): import, TWAIN, DICOM, network, video. The test
    // passes them by position.
    bool keys[5];
    QStringList labels;
    QStringList icons;
    // Full log lines in the order they are expected, so the comparison also fixes the order in
    // which the items are filled.
    QStringList fillLines;
};

// GoogleTest finds this by its name and parameter types and prints the case name on a failure.
// Without it the struct would be shown as raw bytes.
void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeftBarFill : public LeftBarTest, public ::testing::WithParamInterface<FillCase> {};

// The middle case leaves gaps in the keys: with only the third and fifth on, the two items must
// move up to positions 0 and 1, with no blank cells for the modules that are off.
INSTANTIATE_TEST_SUITE_P(
    Keys, LeftBarFill,
    ::testing::Values(
        FillCase{"AllOff", {false, false, false, false, false}, {}, {}, {}},
        FillCase{"DicomAndVideoGrabber",
                 {false, false, true, false, true},
                 {"DICOM Arbeitsliste", "Videograbber"},
                 {"list", "videocam"},
                 {"INFO: Filling item usingDicom", "INFO: Filling item usingVideoGrabber"}},
        FillCase{"AllOn",
                 {true, true, true, true, true},
                 {"Importmanager", "TWAIN Scanner", "DICOM Arbeitsliste", "Netzwerk Ordner", "Videograbber"},
                 {"exit_to_app", "scanner", "list", "lan", "videocam"},
                 {"INFO: Filling item usingImportManager", "INFO: Filling item usingTwainScanner",
                  "INFO: Filling item usingDicom", "INFO: Filling item usingNetworkImport",
                  "INFO: Filling item usingVideoGrabber"}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// Checks the list the bar holds, the copy shown by the inner bar and the log lines of the filling
// against the same case, then that the refill dropped the selection.
TEST_P(LeftBarFill, ItemsFollowTheModuleKeysInTableOrder)
{
    const FillCase& c = GetParam();
    // The outer bar and the inner one each report an active index. The inner one is set to 0 here
    // so that the later check for -1 shows that the refill cleared it.
    bar->_handleIndexChange(-1);
    bar->bar()->setActiveIndex(0);
    enable(c.keys[0], c.keys[1], c.keys[2], c.keys[3], c.keys[4]);
    QStringList labels;
    QStringList icons;
    for (const ResponsiveBarItem& item : bar->items()) {
        labels << item.label;
        icons << item.icon;
        EXPECT_EQ(item.activeIcon, item.icon);
        EXPECT_FALSE(item.showBadge);
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(icons, c.icons);
    EXPECT_EQ(bar->bar()->items().size(), c.labels.size());
    // Works as an exact comparison because SetUp() emptied the log after the bar was first built.
    EXPECT_EQ(log.filter(QStringLiteral("Filling item")), c.fillLines);
    EXPECT_EQ(bar->activeIndex(), -1);
    EXPECT_EQ(bar->bar()->activeIndex(), -1);
    for (int i = 0; i < c.labels.size(); ++i)
        EXPECT_EQ(indexOf(c.labels.at(i)), i);
}

// Covers the two calls on the sidebar model that must drop the selection. The bar starts with all
// five items, so the video grabber is at index 4.
TEST_F(LeftBarTest, ResetIndexAndReloadClearTheSelection)
{
    storePatient();
    tap(QStringLiteral("Videograbber"));
    EXPECT_EQ(bar->activeIndex(), 4);
    sidebars->resetIndex();
    EXPECT_EQ(bar->activeIndex(), -1);
    EXPECT_EQ(bar->bar()->activeIndex(), -1);
    tap(QStringLiteral("Videograbber"));
    Config::instance().twainscanner_activated = false;
    sidebars->reloadItems();
    EXPECT_EQ(bar->activeIndex(), -1);
    EXPECT_EQ(bar->items().size(), 4);
    // Four lines for four remaining items mean that exactly one refill took place: resetIndex()
    // and the taps did not fill the bar.
    EXPECT_EQ(log.filter(QStringLiteral("Filling item")).size(), 4);
}

// ---- module openings ------------------------------------------------------

struct OpenCase {
    // Becomes part of the generated test name, like the name in FillCase.
    const char* name;
    QString label;
    QString logLine;
    // Compared with the class name from the page's meta object and also with the value stored
    // under current_content, so both have to be the same string.
    const char* pageClass;
    // Read for the title of the video grabber page.
    QString module;
};

void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeftBarOpen : public LeftBarTest, public ::testing::WithParamInterface<OpenCase> {};

// Two items lead to the same page class, ImportManager. They are told apart in the test by the run
// mode and the category.
INSTANTIATE_TEST_SUITE_P(
    Modules, LeftBarOpen,
    ::testing::Values(OpenCase{"ImportManager", "Importmanager", "INFO: Opening ImportManager", "ImportManager",
                               "Importmanager"},
                      OpenCase{"TwainScanner", "TWAIN Scanner", "INFO: Opening TwainScanner", "ImportManager",
                               "TWAIN Scanner"},
                      OpenCase{"NetworkFolders", "Netzwerk Ordner", "INFO: Opening NetworkImport",
                               "NetworkFolderPageAssembly", "Netzwerk Ordner"},
                      OpenCase{"VideoGrabber", "Videograbber", "INFO: Opening VideoGrabber", "VideoGrabberManager",
                               "Videograbber"},
                      OpenCase{"DicomRememberedDevice", "DICOM Arbeitsliste", "INFO: Opening DICOM WorkList",
                               "DicomPageAssembly", "DICOM Arbeitsliste"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// Runs one tap through opening, the state of the bar and the way back. The DICOM and network pages
// have checks of their own and return early; the import and video pages go on to the back button
// at the end.
TEST_P(LeftBarOpen, OpensForTheCurrentPatientKeepsTheBarsAndClosesBack)
{
    const OpenCase& c = GetParam();
    // A remembered device makes the DICOM item open without asking. It is stored in every case,
    // and the other modules must open without a DICOM query all the same.
    BoxStore::application()->put(QStringLiteral("dicomdevice_index"), 2);
    ASSERT_DOUBLE_EQ(bar->controllerValue(), 1.0);
    tap(c.label);
    QWidget* page = content->content();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->metaObject()->className(), c.pageClass);
    EXPECT_EQ(appKey("current_content").toString(), QString::fromLatin1(c.pageClass));
    EXPECT_EQ(lines(c.logLine).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    // The position is looked up again because the case holds a label, not an index.
    EXPECT_EQ(bar->activeIndex(), indexOf(c.label));
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 1.0);
    EXPECT_EQ(bar->leftSideBarOffset(), QPointF(0, 0));
    // The DICOM page goes back through closeDicomManager() and starts a watcher, so it is checked
    // completely in this block, including that the watcher stops with the page.
    auto* dicom = qobject_cast<DicomPageAssembly*>(page);
    if (dicom) {
        EXPECT_EQ(dicom->deviceIndex(), 2);
        EXPECT_EQ(DicomLooper::watchedDevice(), 2);
        EXPECT_EQ(DicomLooper::watchedPatient(), 4711);
        // The screen writes the current device for its own device, so its
        // server deletes address the watched one.
        EXPECT_EQ(appKey("currentdevice_index").toInt(), 2);
        // A QPointer turns null when its object is destroyed, which is how the test sees that the
        // page was really deleted and not just taken out of the content area.
        QPointer<QWidget> modulePage(page);
        dicom->page()->closeDicomManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(returns, 1);
        EXPECT_EQ(content->content(), patientPage);
        EXPECT_TRUE(modulePage.isNull());
        EXPECT_FALSE(DicomLooper::running());
        return;
    }
    // Reached by the modules other than DICOM, which have no reason to ask the server for devices.
    EXPECT_EQ(dicomQueries(), 0);
    EXPECT_TRUE(lines(QStringLiteral("ERROR")).isEmpty()) << log.join(QLatin1Char('\n')).toStdString();

    if (auto* network = qobject_cast<NetworkFolderPageAssembly*>(page)) {
        // The network-folder page itself, for the current patient.
        ASSERT_NE(network->page(), nullptr);
        EXPECT_EQ(network->page()->patientInfo()->nameLabel()->text(), QStringLiteral("Mustermann, Erika"));
        return;
    }
    if (auto* video = qobject_cast<VideoGrabberManager*>(page)) {
        EXPECT_EQ(video->titleLabel()->text(), c.module);
        EXPECT_EQ(video->currentPatient().id, 4711);
    }
    if (auto* import = qobject_cast<ImportManager*>(page)) {
        EXPECT_EQ(import->currentPatient()->lastname, QStringLiteral("Mustermann"));
        // The label decides what is expected: "Importmanager" means the normal mode with
        // "Röntgen", "TWAIN Scanner" the scanner mode with "Foto", as configured in SetUp().
        EXPECT_EQ(import->runmode(), c.label == QStringLiteral("Importmanager") ? Runmode::normal : Runmode::scanner);
        EXPECT_EQ(import->category().name,
                  c.label == QStringLiteral("Importmanager") ? QStringLiteral("Röntgen") : QStringLiteral("Foto"));
    }

    QPointer<QWidget> modulePage(page);
    if (auto* import = qobject_cast<ImportManager*>(page))
        QTest::mouseClick(import->patientInfo()->backButton(), Qt::LeftButton);
    else if (auto* video = qobject_cast<VideoGrabberManager*>(page))
        QTest::mouseClick(video->patientInfo()->backButton(), Qt::LeftButton);
    else
        ADD_FAILURE() << "the page has no way back: " << c.name;
    // The old page is deleted later and not during the click, so the pending deletions must run
    // before modulePage can be expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(content->content(), patientPage);
    EXPECT_TRUE(modulePage.isNull());
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 1.0);
    // The DICOM page took its watcher with it.
    EXPECT_FALSE(DicomLooper::running());
}

// Walks from the dashboard to the patient, through three modules in a row, back to the patient and
// to the dashboard again. The bars may move at the first and the last step but must stay in during
// the steps between.
TEST_F(LeftBarTest, DashboardPatientModulesAndBackSlideTheBarsOnlyAtThePatientScreen)
{
    // Brings about the state of the dashboard by hand: bars out, and its name as the current
    // content.
    bar->animateBackward();
    BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("DASHBOARD"));
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 0.0);
    patientPage = new QLabel(QStringLiteral("Patientenseite"));
    content->changeContent(patientPage, root.get());
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 1.0);
    // The modules are opened one from another with no return to the patient between them, so this
    // also covers a change from module to module.
    for (const QString& label : {LeftInputBar::importManagerLabel(), LeftInputBar::videoGrabberLabel(),
                                 LeftInputBar::networkLabel()}) {
        tap(label);
        EXPECT_NE(content->content(), patientPage);
        EXPECT_DOUBLE_EQ(bar->controllerValue(), 1.0) << label.toStdString();
    }
    // Calls the handler from SetUp(), which puts in a new label and updates patientPage; the
    // comparison below relies on that.
    ModuleEntry::returnToPatient(content->content());
    EXPECT_EQ(content->content(), patientPage);
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 1.0);
    // Closing the patient: the dashboard comes, the bars go.
    content->changeContent(new Dashboard, patientPage);
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 0.0);
    // The offset is a fraction of the bar's width, not a number of pixels: -1 means one full width
    // to the left, which gives the x position of -bar->width() checked next.
    EXPECT_EQ(bar->leftSideBarOffset(), QPointF(-1, 0));
    EXPECT_EQ(bar->bar()->x(), -bar->width());
}

// Two items with the same page class must share one page. The second tap switches run mode,
// category and title on the page that is already there.
TEST_F(LeftBarTest, TwainScannerAfterImportmanagerKeepsThePage)
{
    tap(QStringLiteral("Importmanager"));
    auto* page = qobject_cast<ImportManager*>(content->content());
    ASSERT_NE(page, nullptr);
    // Comparing addresses alone would not do, since a new page could be given the address of a
    // deleted one. The QPointer proves that it is still the same object.
    QPointer<ImportManager> kept(page);
    tap(QStringLiteral("TWAIN Scanner"));
    // Lets a deletion that was already scheduled take effect, so that the page is not reported as
    // kept just because its deletion was still pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(content->content(), page);
    EXPECT_EQ(page->runmode(), Runmode::scanner);
    EXPECT_EQ(page->category().name, QStringLiteral("Foto"));
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("TWAIN Scanner Import"));
    EXPECT_EQ(bar->activeIndex(), 1);
}

// Each item must refuse with exactly one error line and one notice, and leave both the content and
// the selection as they were.
TEST_F(LeftBarTest, WithoutACurrentPatientNothingOpens)
{
    BoxStore::patient()->remove(QStringLiteral("current_patient"));
    // With a remembered device the DICOM item goes straight to the opening, so it meets the
    // missing patient there and does not show the device dialog first.
    BoxStore::application()->put(QStringLiteral("dicomdevice_index"), 1);
    for (const QString& label : {LeftInputBar::importManagerLabel(), LeftInputBar::dicomLabel(),
                                 LeftInputBar::networkLabel(), LeftInputBar::videoGrabberLabel()}) {
        // Emptied for each item, so that the count of one error line refers to this tap and not to
        // the sum of the earlier ones.
        log.clear();
        tap(label);
        EXPECT_EQ(content->content(), patientPage) << label.toStdString();
        EXPECT_EQ(bar->activeIndex(), -1);
        EXPECT_EQ(lines(QStringLiteral("ERROR: Cannot open")).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
        AnimatedDialog* notice = AnimatedDialog::topmost();
        ASSERT_NE(notice, nullptr);
        auto* frame = qobject_cast<PelvaneDialog*>(notice->content());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Kein Patient geöffnet"));
        // The notice has to go before the next tap, or topmost() could return the one from the
        // round before.
        notice->closeDialog();
        QApplication::processEvents();
    }
    EXPECT_FALSE(DicomLooper::running());
    // The silent entry leaves the content alone too.
    Config::instance().gdt_silentmode = true;
    tap(LeftInputBar::dicomLabel());
    EXPECT_EQ(content->content(), patientPage);
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 1.0);
}

// The patient is still stored here, so the notice must come from the missing categories. Its title
// is therefore compared with the one from CategoryStorage.
TEST_F(LeftBarTest, WithoutCategoriesTheImportItemsShowTheNotice)
{
    CategoryStorage::instance().setCategories({});
    for (const QString& label : {LeftInputBar::importManagerLabel(), LeftInputBar::twainScannerLabel()}) {
        tap(label);
        EXPECT_EQ(content->content(), patientPage);
        AnimatedDialog* notice = AnimatedDialog::topmost();
        ASSERT_NE(notice, nullptr);
        auto* frame = qobject_cast<PelvaneDialog*>(notice->content());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->titleLabel()->text(), CategoryStorage::noCategoriesTitle());
        notice->closeDialog();
        QApplication::processEvents();
    }
}

// ---- DICOM ------------------------------------------------------------------

TEST_F(LeftBarTest, SilentModeShowsTheDashboardAndTheSilentDialog)
{
    // Silent mode takes its device from the configuration: no remembered index is stored, and the
    // dialog must report device 3.
    Config::instance().gdt_silentmode = true;
    Config::instance().silent_deviceindex = 3;
    tap(LeftInputBar::dicomLabel());
    EXPECT_EQ(lines(QStringLiteral("INFO: Creating DICOM silent entry")).size(), 1);
    EXPECT_NE(qobject_cast<Dashboard*>(content->content()), nullptr);
    // The dashboard replaces the patient page as content, and the bars slide out with it.
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 0.0);
    SilentManager* silent = silentDialog();
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->deviceIndex(), 3);
    EXPECT_EQ(silent->currentPatient(), erika());
    EXPECT_EQ(bar->activeIndex(), indexOf(LeftInputBar::dicomLabel()));
    // No device chooser: the silent dialog asks for the device names itself.
    EXPECT_EQ(waitForDeviceDialog(), nullptr);
    EXPECT_FALSE(DicomLooper::running());
}

// Follows a choice with the skip box ticked: the keys written, the page opened for the device, and
// then a second tap that must not ask again.
TEST_F(LeftBarTest, ChoiceWithSkipRemembersTheDevice)
{
    // The counter belongs to the whole process and is not reset between tests, so the tests
    // compare it with the value at their start.
    const int started = DicomLooper::startCount();
    tap(LeftInputBar::dicomLabel());
    DicomDevicesDialog* dialog = waitForDeviceDialog();
    ASSERT_NE(dialog, nullptr);
    // The item is not marked as selected while the dialog waits for a choice.
    EXPECT_EQ(bar->activeIndex(), -1);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("DICOM Gerät auswählen"));
    ASSERT_NE(dialog->skipCheckbox(), nullptr);
    EXPECT_FALSE(dialog->skipCheckbox()->isChecked());
    EXPECT_EQ(dialog->rows().size(), 2);
    // The first row is selected from the start. One click on it is therefore enough to confirm,
    // whereas another row needs two.
    EXPECT_EQ(dialog->selectedIndex(), 0);
    EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("Gerät auswählen"));
    dialog->toggleSkip();
    // The first click selects row 1, the second one on the selected row confirms it and closes the
    // dialog.
    dialog->clickRow(1);
    dialog->clickRow(1);
    QApplication::processEvents();
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    // The currentdevice keys are written for any choice, the dicomdevice keys only with the skip
    // box ticked. It is the latter that let the next tap open without a dialog.
    EXPECT_EQ(appKey("currentdevice_index").toInt(), 1);
    EXPECT_EQ(appKey("currentdevice_name").toString(), QStringLiteral("Sensor"));
    EXPECT_EQ(appKey("dicomdevice_index").toInt(), 1);
    EXPECT_EQ(appKey("dicomdevice_name").toString(), QStringLiteral("Sensor"));
    auto* page = qobject_cast<DicomPageAssembly*>(content->content());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->deviceIndex(), 1);
    EXPECT_EQ(page->page()->deviceText(), QStringLiteral("Gerät: Sensor (Nr. 1)"));
    EXPECT_EQ(DicomLooper::watchedDevice(), 1);
    // A device chosen in the dialog opens without the worklist line.
    EXPECT_TRUE(lines(QStringLiteral("Opening DICOM WorkList")).isEmpty());
    EXPECT_EQ(dicomQueries(), 1);

    // The next tap opens at once, on the same page and watcher.
    tap(LeftInputBar::dicomLabel());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_EQ(dicomQueries(), 1);
    EXPECT_EQ(content->content(), page);
    EXPECT_EQ(lines(QStringLiteral("INFO: Opening DICOM WorkList")).size(), 1);
    // Still one start more than at the beginning: the second tap found the watcher running for the
    // same device and left it alone.
    EXPECT_EQ(DicomLooper::startCount(), started + 1);
}

// The counterpart with the skip box left empty: the choice counts for this opening, is not
// remembered, and the next tap asks the server again.
TEST_F(LeftBarTest, ChoiceWithoutSkipAsksAgainOnTheNextTap)
{
    const int started = DicomLooper::startCount();
    tap(LeftInputBar::dicomLabel());
    DicomDevicesDialog* dialog = waitForDeviceDialog();
    ASSERT_NE(dialog, nullptr);
    // Row 0 is already selected, so this single click confirms.
    dialog->clickRow(0);
    QApplication::processEvents();
    EXPECT_EQ(appKey("currentdevice_index").toInt(), 0);
    EXPECT_EQ(appKey("currentdevice_name").toString(), QStringLiteral("OPG"));
    EXPECT_FALSE(appKey("dicomdevice_index").isValid());
    EXPECT_FALSE(appKey("dicomdevice_name").isValid());
    auto* page = qobject_cast<DicomPageAssembly*>(content->content());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(DicomLooper::startCount(), started + 1);

    // The same item again: the bar sends -1, then the index; the dialog comes again.
    tap(LeftInputBar::dicomLabel());
    dialog = waitForDeviceDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dicomQueries(), 2);
    dialog->clickRow(0);
    QApplication::processEvents();
    EXPECT_EQ(content->content(), page);
    // Choosing the same device again keeps the page and the running watcher; a restart would make
    // this started + 2.
    EXPECT_EQ(DicomLooper::startCount(), started + 1);
    EXPECT_EQ(DicomLooper::watchedDevice(), 0);
}

// A tap on the item that is already active must run its action again. The inner bar does this by
// reporting -1 first and the same index afterwards.
TEST_F(LeftBarTest, RepeatedTapOnTheSelectedItemRunsTheOpeningAgain)
{
    BoxStore::application()->put(QStringLiteral("dicomdevice_index"), 1);
    tap(LeftInputBar::dicomLabel());
    const int i = bar->activeIndex();
    ASSERT_GE(i, 0);
    std::vector<int> taps;
    const auto original = [this](int index) { bar->_handleIndexChange(index); };
    // setOnTap() puts this callback in the place of the bar's own, so it has to pass the index on
    // itself, or the opening would no longer run.
    bar->bar()->setOnTap([&](int index) {
        taps.push_back(index);
        original(index);
    });
    bar->bar()->_onItemTap(i);
    EXPECT_EQ(taps, (std::vector<int>{-1, i}));
    // One line comes from the tap before the callback was replaced and one from the repeated tap.
    // The -1 in between opens nothing and logs no such line.
    EXPECT_EQ(lines(QStringLiteral("INFO: Opening DICOM WorkList")).size(), 2);
    EXPECT_EQ(bar->activeIndex(), i);
}

// Closing the dialog without a choice must leave no trace: no page, no selection, no stored device
// and no watcher.
TEST_F(LeftBarTest, ClosedDialogOpensNothing)
{
    tap(LeftInputBar::dicomLabel());
    DicomDevicesDialog* dialog = waitForDeviceDialog();
    ASSERT_NE(dialog, nullptr);
    AnimatedDialog::closeTopmost();
    QApplication::processEvents();
    EXPECT_EQ(content->content(), patientPage);
    EXPECT_EQ(bar->activeIndex(), -1);
    EXPECT_FALSE(appKey("currentdevice_index").isValid());
    EXPECT_FALSE(DicomLooper::running());
}

TEST_F(LeftBarTest, NoDevicesShowTheEmptyDialog)
{
    // Makes the practice server answer with an empty list, which is a successful answer and
    // differs from the failing query tested below.
    server->control({{QStringLiteral("dicomDevices"), QStringLiteral("none")}});
    tap(LeftInputBar::dicomLabel());
    DicomDevicesDialog* dialog = waitForDeviceDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->emptyLabel(), nullptr);
    EXPECT_EQ(dialog->emptyLabel()->text(), QStringLiteral("Keine Geräte gefunden"));
    EXPECT_TRUE(dialog->rows().isEmpty());
    // With no rows there is nothing to choose, so neither this button nor closing the dialog may
    // open a page.
    QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(content->content(), patientPage);
    AnimatedDialog::closeTopmost();
    QApplication::processEvents();
    EXPECT_EQ(content->content(), patientPage);
    EXPECT_EQ(bar->activeIndex(), -1);
    EXPECT_FALSE(appKey("currentdevice_index").isValid());
}

// Sends two failing queries, one by a direct call whose future can be examined and one by a tap,
// which shows the effect on the bar.
TEST_F(LeftBarTest, QueryErrorLogsThreeLinesAndDeselects)
{
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("dicomdevices"), QStringLiteral("Speicher weg")}}}});
    QFuture<std::optional<int>> result = bar->_selectDicomDevice();
    tap(LeftInputBar::dicomLabel());
    ASSERT_TRUE(waitUntil([&] { return result.isFinished(); }));
    // A failed query ends the future with an empty optional and not with an exception or a default
    // index.
    EXPECT_FALSE(result.result().has_value());
    // The two answers arrive independently, so the finished future says nothing about the tap's
    // query. Waiting for the second line makes sure both are done.
    waitUntil([&] { return lines(QStringLiteral("Cannot fetch dicom devices!")).size() == 2; });
    const QStringList fetch = lines(QStringLiteral("Cannot fetch dicom devices!"));
    ASSERT_EQ(fetch.size(), 2);
    EXPECT_EQ(fetch.first(), QStringLiteral("ERROR: Cannot fetch dicom devices!"));
    // Starts from the last occurrence and looks back: an error line, then a warning with the
    // server's message, then this line.
    const int last = int(log.lastIndexOf(fetch.first()));
    // Keeps log.at(last - 2) within the list, since a negative index would abort the whole test
    // program.
    ASSERT_GE(last, 2);
    EXPECT_TRUE(log.at(last - 2).startsWith(QStringLiteral("ERROR: "))) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.at(last - 1).startsWith(QStringLiteral("WARNING: ")));
    EXPECT_TRUE(log.at(last - 1).contains(QStringLiteral("Speicher weg")));
    EXPECT_EQ(bar->activeIndex(), -1);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_EQ(content->content(), patientPage);
}

TEST_F(LeftBarTest, DevicesArrivingAfterTheBarWentShowNoDialog)
{
    // The answer is held back for 300 ms, which leaves time to hide the bar while the query is
    // still under way.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("dicomdevices"), 300}}}});
    QFuture<std::optional<int>> result = bar->_selectDicomDevice();
    bar->hide();
    ASSERT_TRUE(waitUntil([&] { return result.isFinished(); }));
    // The devices did arrive, as the query count of one below shows the request went out, but a
    // hidden bar ends the choice with no value and shows no dialog.
    EXPECT_FALSE(result.result().has_value());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_EQ(dicomQueries(), 1);
}

// The page starts the watcher when it is built. Listener calls from its model make it rebuild, and
// that must neither start another watcher nor replace the inner DicomManager.
TEST_F(LeftBarTest, RebuildWhileTheWatcherRunsStartsNoSecondOne)
{
    BoxStore::application()->put(QStringLiteral("dicomdevice_index"), 1);
    const int started = DicomLooper::startCount();
    tap(LeftInputBar::dicomLabel());
    auto* page = qobject_cast<DicomPageAssembly*>(content->content());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(DicomLooper::running());
    EXPECT_EQ(DicomLooper::startCount(), started + 1);
    QPointer<DicomManager> manager(page->page());
    // Called twice, because a fault that comes up only from the second rebuild on would be missed
    // by a single call.
    page->model()->notifyListeners();
    page->model()->notifyListeners();
    EXPECT_EQ(DicomLooper::startCount(), started + 1);
    EXPECT_EQ(page->page(), manager.data());
    // A rebuild while none runs starts one again.
    DicomLooper::stopLoop();
    page->model()->notifyListeners();
    EXPECT_TRUE(DicomLooper::running());
    // One start from the opening and one from the rebuild after stopLoop(); the two rebuilds
    // before it added none.
    EXPECT_EQ(DicomLooper::startCount(), started + 2);
}

// The page is reused when the device changes, so the new index has to reach the page, its inner
// manager, the watcher and the stored keys, and the images of the old device must go.
TEST_F(LeftBarTest, AnotherDeviceChosenWhileTheDicomPageIsShownIsTheOneWatched)
{
    server->control({{QStringLiteral("dicomDevices"), QStringLiteral("eight")}});
    BoxStore::application()->put(QStringLiteral("dicomdevice_index"), 1);
    tap(LeftInputBar::dicomLabel());
    auto* page = qobject_cast<DicomPageAssembly*>(content->content());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(DicomLooper::watchedDevice(), 1);
    QPointer<ImageStorageModel> model(page->model());
    // Set up before the change of device, because it records only the signals sent after it was
    // created.
    QSignalSpy emptied(model.data(), &ImageStorageModel::changed);

    // Without a remembered device the next tap asks again, although the DICOM page is already
    // shown.
    BoxStore::application()->remove(QStringLiteral("dicomdevice_index"));
    tap(LeftInputBar::dicomLabel());
    DicomDevicesDialog* dialog = waitForDeviceDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->rows().size(), 8);
    // The first click selects row 2, the second confirms it.
    dialog->clickRow(2);
    dialog->clickRow(2);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(content->content(), page);
    EXPECT_EQ(page->model(), model.data());
    // Asks for at least one signal and leaves the number open, because emptying the model may
    // notify more than once.
    EXPECT_GE(emptied.count(), 1);
    EXPECT_TRUE(model->isEmpty());
    EXPECT_EQ(page->deviceIndex(), 2);
    EXPECT_EQ(page->page()->deviceIndex(), 2);
    EXPECT_TRUE(DicomLooper::running());
    EXPECT_EQ(DicomLooper::watchedDevice(), 2);
    EXPECT_EQ(DicomLooper::watchedPatient(), 4711);
    EXPECT_EQ(appKey("currentdevice_index").toInt(), 2);
    EXPECT_EQ(appKey("currentdevice_name").toString(), QStringLiteral("Sensor 2"));
}

TEST_F(LeftBarTest, TheOpenerServesThePatientScreenToo)
{
    // The start argument's openings run the same steps from another context.
    QWidget* context = content->content();
    ASSERT_TRUE(ModuleOpener::openVideoGrabber(context));
    auto* video = qobject_cast<VideoGrabberManager*>(content->content());
    ASSERT_NE(video, nullptr);
    // Opening a module from its own page counts as success and keeps that page.
    ASSERT_TRUE(ModuleOpener::openVideoGrabber(video));
    EXPECT_EQ(content->content(), video);
    ASSERT_TRUE(ModuleOpener::openNetworkFolders(video));
    auto* network = qobject_cast<NetworkFolderPageAssembly*>(content->content());
    ASSERT_NE(network, nullptr);
    ASSERT_NE(network->model(), nullptr);
    ASSERT_NE(network->page(), nullptr);
    // Watched as a QObject to see that the model of the network page goes together with the page
    // once the DICOM page has replaced it.
    QPointer<QObject> model(network->model());
    ASSERT_TRUE(ModuleOpener::openDicomScreen(0, network));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(model.isNull());
    EXPECT_EQ(DicomLooper::watchedDevice(), 0);
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 1.0);
}

// The same call leads to the worklist page or to the silent dialog, depending on gdt_silentmode
// alone.
TEST_F(LeftBarTest, TheDicomStartOfThePatientScreenFollowsTheSilentMode)
{
    ASSERT_TRUE(ModuleOpener::startDicom(1, content->content()));
    auto* page = qobject_cast<DicomPageAssembly*>(content->content());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->deviceIndex(), 1);
    EXPECT_EQ(lines(QStringLiteral("INFO: Opening DICOM WorkList")).size(), 1);
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 1.0);

    // Back to the patient page first, so that the second start begins from the same place as the
    // first.
    ModuleEntry::returnToPatient(page);
    Config::instance().gdt_silentmode = true;
    Config::instance().silent_deviceindex = 0;
    ASSERT_TRUE(ModuleOpener::startDicom(2, content->content()));
    EXPECT_NE(qobject_cast<Dashboard*>(content->content()), nullptr);
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 0.0);
    SilentManager* silent = silentDialog();
    ASSERT_NE(silent, nullptr);
    // The index passed to startDicom() wins over silent_deviceindex: 2 was passed while the
    // configuration says 0.
    EXPECT_EQ(silent->deviceIndex(), 2);
}

// ---- slide ------------------------------------------------------------------

TEST_F(LeftBarTest, AnimationsOffMoveAtOnce)
{
    bar->animateBackward();
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 0.0);
    EXPECT_EQ(bar->bar()->x(), -bar->width());
    // With animations off the waiting time before the slide is left out too, so the timer must not
    // have been started.
    EXPECT_FALSE(bar->slideDelay()->isActive());
    bar->animateForward();
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 1.0);
    // Forward stores the duration it used, here 0. The next test relies on this, since backward
    // takes over the stored value.
    EXPECT_EQ(bar->slideDuration(), 0);
    EXPECT_EQ(bar->bar()->x(), 0);
    EXPECT_EQ(bar->animationController()->state(), QAbstractAnimation::Stopped);
}

// Forward and backward treat the duration differently, so the order of calls counts. SetUp() has
// run forward with animations off, and the stored duration is 0 at the start.
TEST_F(LeftBarTest, ForwardSetsTheDurationAndBackwardKeepsIt)
{
    Config::instance().animations_activated = true;
    bar->animateBackward();
    EXPECT_TRUE(bar->slideDelay()->isActive());
    EXPECT_EQ(bar->slideDelay()->interval(), 250);
    // Still the duration of the last forward run (none with animations off).
    EXPECT_EQ(bar->slideDuration(), 0);
    // The bar waits 250 ms and then moves with a duration of 0, so it arrives at once after the
    // wait. The limit of two seconds leaves room for a slow machine.
    ASSERT_TRUE(waitUntil([&] { return bar->controllerValue() == 0.0; }, 2000));
    EXPECT_EQ(bar->animationController()->state(), QAbstractAnimation::Stopped);

    bar->animateForward();
    EXPECT_EQ(bar->slideDuration(), 250);
    // The new duration is in place at once, but the bar has not moved yet, because the delay comes
    // first.
    EXPECT_DOUBLE_EQ(bar->controllerValue(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return bar->animationController()->state() == QAbstractAnimation::Running; }, 2000));
    EXPECT_EQ(bar->animationController()->duration(), 250);
    // An exact comparison works here, since a finished animation sets its end value precisely.
    ASSERT_TRUE(waitUntil([&] { return bar->controllerValue() == 1.0; }, 2000));

    Config::instance().animations_activated = false;
    bar->animateBackward();
    // Backward keeps the 250 ms that forward set; only the wait is gone.
    EXPECT_FALSE(bar->slideDelay()->isActive());
    EXPECT_EQ(bar->animationController()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(bar->animationController()->duration(), 250);
    ASSERT_TRUE(waitUntil([&] { return bar->controllerValue() == 0.0; }, 2000));
}

// ---- picture ------------------------------------------------------------------

TEST_F(LeftBarTest, BarInWithTheVideoGrabberSelected)
{
    tap(LeftInputBar::videoGrabberLabel());
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return !content->content()->isHidden(); }));
    // Gives the page and the bar a little more time to be laid out and painted before the picture
    // is taken.
    QTest::qWait(50);
    const QImage shot = root->grab().toImage();
    ASSERT_TRUE(shot.save(shotPath(QStringLiteral("left_input_bar_video_grabber.png"))));
    // A fixed 32-bit format makes the pixel values comparable, whatever format the grabbed picture
    // has.
    const QImage scaled = shot.convertToFormat(QImage::Format_RGB32);
    // The positions below are in logical pixels, while the picture is in device pixels. At a ratio
    // of 2 the point (20, 700) is read at (40, 1400).
    const qreal dpr = shot.devicePixelRatio();
    // The bar's surface at the bottom left, empty of items.
    EXPECT_EQ(QColor(scaled.pixel(int(20 * dpr), int(700 * dpr))), QColor(0x2D, 0x3C, 0x66));
    // Each item's cell holds icon pixels lighter than the surface.
    for (int item = 0; item < 5; ++item) {
        // The cells are 80 high and the scan covers the 30 rows in the middle. For item 2 these
        // are y 185 to 214, with x from 12 to 42. Each pixel brighter than grey value 150 adds one
        // to the count.
        int light = 0;
        for (int y = item * 80 + 25; y < item * 80 + 55; ++y)
            for (int x = 12; x < 43; ++x)
                light += qGray(scaled.pixel(int(x * dpr), int(y * dpr))) > 150;
        // The bound is far below the 930 points scanned, so it shows that an icon was drawn
        // without depending on its exact shape.
        EXPECT_GT(light, 20) << "item " << item;
    }
}

} // namespace
