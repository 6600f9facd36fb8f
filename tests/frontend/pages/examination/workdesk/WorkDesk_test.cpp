// The work desk against the practice-server stand-in: the selection is
// filled as the selection board leaves it and the desk is made from it, as
// the patient screen does when "Workdesk" is pressed. Files are read through
// the real image road (readFile, the share, the container tool).
#include "backend/ImageLoader.h"
#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "backend/export/ImageOpener.h"
#include "backend/util/Logger.h"
#include "frontend/pages/examination/workdesk/WorkDesk.h"
#include "frontend/pages/examination/workdesk/WorkDeskContainer.h"
#include "frontend/pages/examination/workdesk/WorkDeskContext.h"
#include "frontend/pages/examination/workdesk/WorkDeskDrawer.h"
#include "frontend/pages/examination/workdesk/WorkDeskPixels.h"
#include "frontend/pages/examination/workdesk/WorkDeskView.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PlainToolTip.h"
#include "platform/Platform.h"
#include "platform/PluginRegistry.h"
#include "platform/UrlLauncher.h"
#include "support/PracticeServer.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// Empties the loader's cache between tests, so every test reads anew.
struct ImageLoaderTestAccess {
    // Both members are emptied together, so that the order list never names an entry that the
    // cache no longer has. The loader is one shared instance, and without this a picture read by
    // an earlier test would be served without any request to the server.
    static void clear(ImageLoader& loader)
    {
        loader._cache.clear();
        loader._cacheOrder.clear();
    }
};

namespace {

// A launcher that only records what it was given.
class FakeLauncher : public UrlLauncher {
public:
    // Says yes only to a local file that exists at this moment, so the file has to be written
    // before the launcher is asked.
    bool canLaunch(const QUrl& url) override { return url.isLocalFile() && QFileInfo::exists(url.toLocalFile()); }
    // The future is finished before it is returned, so the caller's continuation does not wait for
    // an outside program.
    QFuture<QString> open(const QUrl& url) override
    {
        record(url);
        return QtFuture::makeReadyFuture(QString());
    }
    bool launch(const QUrl& url) override
    {
        record(url);
        return true;
    }
    // The content is read at once and not when the test looks at it, because the desk deletes its
    // folder of opened files when it goes away. Path and bytes stay together as one pair.
    void record(const QUrl& url)
    {
        QFile f(url.toLocalFile());
        f.open(QIODevice::ReadOnly);
        opened.append({url.toLocalFile(), f.readAll()});
    }
    QList<QPair<QString, QByteArray>> opened;
};

QString formatOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return QString::fromLatin1(reader.format());
}

// Runs the event loop in slices of at most 5 ms until the condition holds. Running out of time is
// not reported: the function just returns, so a caller that depends on the condition has to check
// it afterwards.
void spinUntil(const std::function<bool()>& done, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits while timers, animations and network answers go on, which a plain sleep would hold up.
void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One server is shared by all the tests of the suite, while the working folder, launcher, window
// and desk are made anew for each test. The server, the configuration and the shared stores
// outlive a test, so SetUp puts them back to a known state.
class WorkDeskTest : public ScreenshotTest {
protected:
    static void SetUpTestSuite()
    {
        server = new PracticeServer;
        // The result is only remembered here; each SetUp then asserts it and reports the server's
        // own error text.
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(started) << server->error().toStdString();
        work = std::make_unique<TempWorkDir>();
        const QString bin = QStringLiteral(PELVANE_BIN_DIR);
        for (const char* file : {"Xjvtool", "xjvtool.key"}) {
            // The tool and its key go to the same relative path inside the temporary working
            // folder, so that the loader runs its real conversion without touching the build
            // folder. The permissions are set explicitly so that the copied tool can be executed.
            const QString to = work->filePath(QStringLiteral("assets/utilities/xjvtool/") + QString::fromLatin1(file));
            QDir().mkpath(QFileInfo(to).absolutePath());
            ASSERT_TRUE(QFile::copy(bin + QLatin1Char('/') + QString::fromLatin1(file), to));
            QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Points the volumes root at the server's data folder, so that share paths named by the
        // server lead to files on this machine.
        qputenv("PELVANE_VOLUMES_ROOT", server->dataDir().toUtf8());
        Config::instance().resetToDefaults();
        // With animations off an image is at its new place at once, and the tests can compare
        // positions straight after an action. The glide test switches them on again for itself.
        Config::instance().animations_activated = false;
        server->reset();
        server->configureClient();
        QueryStorage::instance().setDefaultTimeout(GraphQLClient::DefaultTimeoutMs);
        QueryStorage::instance().reestablishConnection();
        ImageLoaderTestAccess::clear(ImageLoader::instance());
        // The selection is a shared store as well. Files left over from another test would take
        // the first numbers and shift the start places.
        SelectedImageStorage::instance().clear();
        launcher = std::make_shared<FakeLauncher>();
        registry.registrarFor(QStringLiteral("UrlLauncherPlugin"))->registerLayer(launcher);
        // The registry is a member of the fixture and is handed over by address, so TearDown has
        // to take it back before the fixture is destroyed.
        Platform::setRegistry(&registry);
        // The base class makes the window, so the lines that hide its labels and give it a layout
        // have to come after this call.
        ScreenshotTest::SetUp();
        for (QLabel* label : window->findChildren<QLabel*>())
            label->hide(); // the desk fills the window
        layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }

    void TearDown() override
    {
        // The desk is a child of the window but is owned by this pointer. It has to go first: if
        // the window were destroyed before it, Qt would delete the desk and the pointer would
        // delete it a second time.
        desk.reset();
        ScreenshotTest::TearDown();
        // A conversion may still be running for a desk that is already gone. Waiting for it keeps
        // it from losing the working folder, which is removed last.
        spinUntil([] { return !ImageLoader::instance().processor().isProcessing(); });
        SelectedImageStorage::instance().clear();
        Platform::setRegistry(nullptr);
        qunsetenv("PELVANE_VOLUMES_ROOT");
        work.reset();
    }

    // Turns a request into a plain call by running the event loop until the answer is there. A
    // failed answer is recorded as a test failure and gives an empty object, so the callers go on
    // with empty lists.
    static QJsonObject data(const GraphQLOperation& op)
    {
        QFuture<GraphQLResult> f = QueryStorage::instance().send(op);
        spinUntil([&] { return f.isFinished(); });
        const GraphQLResult r = f.result();
        EXPECT_TRUE(r.ok());
        return r.data.value_or(QJsonObject());
    }

    // The visible files of a patient, examination by examination.
    static QList<ExaminationFile> filesOf(qint64 patient)
    {
        QList<ExaminationFile> out;
        // Two levels of requests: one for the patient's examinations, then one per examination for
        // its files. The order of the server is kept, and it decides which numbers the images get
        // on the desk.
        const QJsonArray folders =
            data(QueryStorage::getAllExaminations(GraphQLNumber(patient))).value("browseFolder").toArray();
        for (const QJsonValue& folder : folders) {
            const GraphQLNumber id(folder.toObject().value("id").toString());
            const QJsonArray files = data(QueryStorage::getAllExaminationFiles(id)).value("browseFile").toArray();
            for (const QJsonValue& f : files) {
                const ExaminationFile file = ExaminationFile::fromFolderListing(f.toObject(), id);
                if (file.isVisible)
                    out << file;
            }
        }
        return out;
    }

    static ExaminationFile named(const QList<ExaminationFile>& files, const QString& name, const QString& extension)
    {
        for (const ExaminationFile& f : files)
            if (f.fileName == name && f.extension == extension)
                return f;
        // ASSERT macros need a function that returns nothing, so the failure is added by hand and
        // an empty file is returned. The test goes on, but it can no longer pass.
        ADD_FAILURE() << "no file " << name.toStdString();
        return {};
    }

    // Ten pictures the desk supports: JPEG, PNG, TIFF, GIF, BMP.
    static QList<ExaminationFile> tenSupported()
    {
        QList<ExaminationFile> all = filesOf(1006) + filesOf(1001);
        QList<ExaminationFile> out;
        // Patient 1006 comes first and 1001 fills up the rest. Besides the types the desk refuses,
        // DICOM files are left out, because they need a converter that may not be built, and so
        // are two named files that would not give a normal picture.
        for (const ExaminationFile& f : all) {
            if (f.extension == "dcm" || f.extension == "PDF" || f.extension == "webp" || f.fileName == "Kaputt"
                || f.fileName == "Verschwunden")
                continue;
            if (out.size() < 10)
                out << f;
        }
        EXPECT_EQ(out.size(), 10);
        return out;
    }

    // Selects the files as the board does and opens the desk on them.
    WorkDesk* openDesk(const QList<ExaminationFile>& files, qint64 patientId = 1006, bool wait = true)
    {
        // The order of adding gives the numbers: the first file becomes image 0 with the caption
        // "Bild 1".
        for (const ExaminationFile& f : files)
            SelectedImageStorage::instance().add(f);
        // The new desk is built before the pointer lets go of an old one. A test that opens a
        // second desk therefore resets the first one itself, so that the two never exist together.
        desk = std::make_unique<WorkDesk>(SelectedImageStorage::selectedImageDetails(),
                                          Patient(patientId, "Änne", "Köhler", "1987-03-17", "FEMALE"),
                                          [this] { ++leaves; }, window.get());
        layout->addWidget(desk.get());
        desk->show();
        // Without the wait the desk is returned while its files are still being read, which is
        // what the test of a desk that was left early needs.
        if (wait)
            spinUntil([this] { return desk->loadingFinished(); }, 90000);
        QApplication::processEvents();
        return desk.get();
    }

    // The image's middle in the view's viewport.
    QPoint middleOf(WorkDeskContainer* item) const
    {
        // Mouse events are sent to the viewport, so the middle of the item is taken in the scene
        // and mapped to the view's own coordinates.
        return desk->view()->mapFromScene(item->sceneBoundingRect().center());
    }

    int readFileRequestsFor(const GraphQLNumber& id)
    {
        int n = 0;
        for (const QJsonValue& r : server->requests()) {
            const QByteArray text = QJsonDocument(r.toObject()).toJson(QJsonDocument::Compact);
            // The colon before and the comma after the id make sure that the whole number is
            // matched: 12 must not be found inside 120. The compact JSON form is used so that no
            // formatting stands in the searched text.
            n += (text.contains("readFile(") && text.contains(":" + id.text().toUtf8() + ",")) ? 1 : 0;
        }
        return n;
    }

    void shot(const QString& name)
    {
        QApplication::processEvents();
        window->grab().save(shotPath(name));
    }

    static inline PracticeServer* server = nullptr;
    static inline bool started = false;
    std::unique_ptr<TempWorkDir> work;
    PluginRegistry registry;
    std::shared_ptr<FakeLauncher> launcher;
    QVBoxLayout* layout = nullptr;
    std::unique_ptr<WorkDesk> desk;
    int leaves = 0;
};

} // namespace

TEST_F(WorkDeskTest, TenImagesGiveEightOnTheDeskAndTwoInTheDrawer)
{
    openDesk(tenSupported());
    EXPECT_EQ(desk->state().deskIds(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(desk->state().storedIds(), (QList<int>{8, 9}));
    EXPECT_TRUE(desk->storageButton()->isVisible());
    EXPECT_EQ(desk->storageButton()->text(), "Bildspeicher (2)");
    EXPECT_EQ(desk->unsupportedCount(), 0);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_EQ(desk->titleLabel()->text(), "Workdesk");
    EXPECT_EQ(desk->gridButton()->toolTip(), "Raster anheften");
    EXPECT_EQ(desk->alignButton()->toolTip(), "Bilder ausrichten");
    EXPECT_EQ(desk->zoomOutButton()->toolTip(), "Alle Bilder verkleinern");
    EXPECT_EQ(desk->zoomInButton()->toolTip(), "Alle Bilder vergrößern");
    EXPECT_TRUE(desk->zoomInButton()->isEnabled());
    // Scene = viewport at 1:1.
    EXPECT_EQ(desk->scene()->sceneRect(), QRectF(QPointF(0, 0), QSizeF(desk->view()->viewport()->size())));
    EXPECT_EQ(desk->view()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Start places and zoom for a window 1420 wide.
    WorkDeskContainer* third = desk->container(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->pos(), QPointF(300, 125));
    // At 1420 the window is 105 wider than 1315, so the scale is 2.25 - 105 / 1245, about 2.17.
    EXPECT_DOUBLE_EQ(third->state()->scale(), WorkDeskContainerState::resolveInitialScale(1420));
    shot("workdesk_images.png");

    desk->storageButton()->click();
    QApplication::processEvents();
    ASSERT_TRUE(desk->drawer()->isOpen());
    EXPECT_EQ(desk->drawer()->panelWidget()->width(), 426); // 30 % of 1420
    EXPECT_EQ(desk->drawer()->titleLabel()->text(), "Temporärer Bildspeicher");
    EXPECT_EQ(desk->drawer()->countLabel()->text(), "2 Bilder gespeichert");
    ASSERT_EQ(desk->drawer()->items().size(), 2);
    EXPECT_EQ(desk->drawer()->items()[0]->objectName(), "Bild 9");
    // One decode for each of the two thumbnails; building the drawer must not decode the images
    // that lie on the desk.
    EXPECT_EQ(desk->drawer()->decodes(), 2);
    shot("workdesk_drawer_filled.png");

    // Eight plus one from the drawer: nine, the new one on top and fresh.
    QTest::mouseClick(desk->drawer()->items()[0], Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(desk->drawer()->isOpen());
    EXPECT_EQ(desk->state().deskIds().size(), 9);
    EXPECT_EQ(desk->state().deskIds().last(), 8);
    // An image from the drawer starts at the place of its own number, not of its position in the
    // list: number 8 gives (675, 250).
    EXPECT_EQ(desk->container(8)->pos(), WorkDeskContainerState::startPosition(8));
    EXPECT_EQ(desk->storageButton()->text(), "Bildspeicher (1)");
}

TEST_F(WorkDeskTest, UnsupportedFilesKeepTheirNumbersAndGetTheDialog)
{
    const QList<ExaminationFile> all = filesOf(1006);
    openDesk({named(all, "Front", "jpg"), named(all, "Befundbericht", "PDF"), named(all, "Oberkiefer", "png")});
    // The PDF keeps number 1 although it never reaches the desk. The third file therefore stays
    // number 2 and starts at (225, 100); closing the gap would put it at (150, 75).
    EXPECT_EQ(desk->state().deskIds(), (QList<int>{0, 2}));
    EXPECT_EQ(desk->container(2)->pos(), QPointF(225, 100));
    EXPECT_EQ(desk->unsupportedCount(), 1);
    AnimatedDialog* dialog = desk->unsupportedDialog();
    ASSERT_NE(dialog, nullptr);
    auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), "1 Bild wird zur Bildbearbeitung nicht unterstützt!");
    EXPECT_TRUE(dialog->barrierDismissible());
    EXPECT_EQ(dialog->duration(), 650);
    QStringList texts;
    for (QLabel* l : frame->findChildren<QLabel*>())
        texts << l->text();
    for (const char* t : {"Der Workdesk unterstützt folgende Bildformate:", ".jpg / .jpeg", ".tif / .tiff", ".dcm",
                          ".png", ".gif", ".bmp"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    shot("workdesk_unsupported_dialog.png");

    QPushButton* open = nullptr;
    // The button is looked up by its text, because the frame is searched here as a plain widget
    // tree. If the text changes, the assertion below stops the test before the null pointer is
    // used.
    for (QPushButton* b : frame->findChildren<QPushButton*>())
        if (b->text() == "Extern öffnen")
            open = b;
    ASSERT_NE(open, nullptr);
    open->click();
    // Opening goes through the loader and ends later, so the test waits until the launcher has
    // recorded something.
    spinUntil([this] { return !launcher->opened.isEmpty(); });
    ASSERT_EQ(launcher->opened.size(), 1);
    EXPECT_TRUE(launcher->opened[0].first.endsWith(".PDF"));
    EXPECT_TRUE(launcher->opened[0].first.startsWith(ImageOpener::tempDir()));
    // The recorded bytes begin like a PDF: an unsupported file is handed over as it is and not
    // encoded again as a picture.
    EXPECT_TRUE(launcher->opened[0].second.startsWith("%PDF"));
    EXPECT_FALSE(dialog->isClosing()); // the dialog stays
}

TEST_F(WorkDeskTest, CapitalExtensionsAreSupportedAndAnEmptySelectionLeavesTheToolsOff)
{
    const QList<ExaminationFile> all = filesOf(1006);
    ExaminationFile jpg = named(all, "Front", "jpg");
    ExaminationFile tiff = named(all, "Scan", "tiff");
    // Only the copies in the selection change; the files on the server keep their names. This
    // tests how the desk judges the extension, with contents that are known to load.
    jpg.extension = "JPG";
    tiff.extension = "TIFF";
    openDesk({jpg, tiff});
    EXPECT_EQ(desk->state().deskIds(), (QList<int>{0, 1}));
    EXPECT_EQ(desk->unsupportedCount(), 0);
    desk.reset();
    // Opening a desk adds to the selection and does not replace it, so without this the second
    // desk would not be empty.
    SelectedImageStorage::instance().clear();

    openDesk({});
    EXPECT_TRUE(desk->state().deskImages().isEmpty());
    EXPECT_FALSE(desk->alignButton()->isEnabled());
    EXPECT_FALSE(desk->zoomInButton()->isEnabled());
    EXPECT_FALSE(desk->zoomOutButton()->isEnabled());
    EXPECT_TRUE(desk->gridButton()->isEnabled());
    EXPECT_FALSE(desk->storageButton()->isVisible());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    // The storage button is hidden while nothing is stored, so the drawer has to be opened
    // directly to see its empty state.
    desk->openDrawer();
    QApplication::processEvents();
    EXPECT_TRUE(desk->drawer()->emptyLabel()->isVisible());
    EXPECT_EQ(desk->drawer()->emptyLabel()->text(), "Keine Bilder im Speicher");
    EXPECT_EQ(desk->drawer()->countLabel()->text(), "0 Bilder gespeichert");
    shot("workdesk_drawer_empty.png");
}

TEST_F(WorkDeskTest, AFailedReadLeavesThePlaceholderAndTheRestLoad)
{
    // The fifth is a ".jpg" that holds text: it reads, but does not decode.
    const QList<ExaminationFile> files =
        tenSupported().mid(0, 4) << named(filesOf(1006), QStringLiteral("Kaputt"), QStringLiteral("jpg"));
    // The server is told before the desk opens, since loading begins with it. Only the read of the
    // third file fails; its listing still works.
    server->control(QJsonObject{{"failIds", QJsonObject{{"readFile", QJsonArray{files[2].id.text()}}}}});
    QStringList warnings;
    Logger::setRootSubscriber([&](const LogRecord& r) {
        if (r.level == LogLevel::Warning)
            warnings << r.message;
    });
    openDesk(files);
    // The subscriber refers to the local list by reference, so it is dropped before the list goes
    // out of scope.
    Logger::setRootSubscriber({});
    // Both bad files keep their numbers and places. A failed read and a failed decode end in the
    // same placeholder but log different lines, which are checked below.
    EXPECT_EQ(desk->state().deskIds(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(desk->container(4)->state()->showsPlaceholder());
    EXPECT_FALSE(desk->container(4)->state()->img().isNull());
    EXPECT_FALSE(warnings.filter("Cannot read file #" + files[2].id.text()).isEmpty());
    EXPECT_FALSE(warnings.filter("Cannot decode the picture of Bild 5").isEmpty());
    ASSERT_NE(desk->container(2), nullptr);
    EXPECT_EQ(desk->container(2)->state()->img().size(), WorkDeskPixels::placeholderPicture().size());
    // The image after the failed one is a real picture, so one failure does not end the loading of
    // the rest.
    EXPECT_NE(desk->container(3)->state()->img().size(), WorkDeskPixels::placeholderPicture().size());
    EXPECT_EQ(desk->container(3)->state()->img().size(), QSize(160, 120));
}

TEST_F(WorkDeskTest, IntoTheDrawerAndBackStartsAfresh)
{
    const QList<ExaminationFile> all = filesOf(1006);
    openDesk({named(all, "Front", "jpg"), named(all, "Oberkiefer", "png")});
    WorkDeskContainer* item = desk->container(1);
    item->onRotateRight();
    item->onSlideContrast(0.4);
    item->state()->setPosition(600, 300);
    item->resizeImageBigger();
    item->onMoveToStorage();
    QApplication::processEvents();
    EXPECT_EQ(desk->state().storedIds(), (QList<int>{1}));
    // The desk gives out no item for a stored image. The old pointer is not used after this; the
    // item is fetched again when the image comes back.
    EXPECT_EQ(desk->container(1), nullptr);
    desk->moveToWorkdesk(1);
    WorkDeskContainer* back = desk->container(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pos(), QPointF(150, 75));
    // The turn would have made it 120 x 160. Together with place, colour and scale this shows that
    // nothing of the old state returns.
    EXPECT_EQ(back->state()->img().size(), QSize(160, 120));
    EXPECT_EQ(back->state()->adjustments(), WorkDeskAdjustments{});
    EXPECT_DOUBLE_EQ(back->state()->scale(), WorkDeskContainerState::resolveInitialScale(1420));
}

TEST_F(WorkDeskTest, ADragWithTheGridOnShowsTheFrameAndEndsSnapped)
{
    const QList<ExaminationFile> all = filesOf(1006);
    openDesk({named(all, "Front", "jpg"), named(all, "Oberkiefer", "png")});
    desk->gridButton()->click();
    EXPECT_TRUE(desk->state().gridEnabled());
    EXPECT_EQ(desk->gridButton()->toolTip(), "Raster abheften");
    EXPECT_EQ(desk->container(0)->pos(), QPointF(100, 50)); // 75 snapped away from zero
    WorkDeskContainer* item = desk->container(0);
    // Image 0 lies under image 1; grabbing it brings it to the front.
    QWidget* viewport = desk->view()->viewport();
    // The point lies 5 pixels inside the top left corner, around (105, 55). Image 1 has snapped to
    // (150, 100), so only image 0 is under the pointer.
    const QPoint from = desk->view()->mapFromScene(item->sceneBoundingRect().topLeft() + QPointF(5, 5));
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, from + QPoint(20, 10));
    QTest::mouseMove(viewport, from + QPoint(180, 133));
    EXPECT_TRUE(item->state()->isDragging());
    EXPECT_TRUE(item->frameShown());
    EXPECT_EQ(desk->state().deskIds().last(), 0);
    shot("workdesk_drag_frame.png");
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(180, 133));
    EXPECT_FALSE(item->state()->isDragging());
    EXPECT_FALSE(item->frameShown());
    // The image starts at (100, 50) and moves by (180, 133). 280 / 50 = 5.6 rounds to 6 and 183 /
    // 50 = 3.66 rounds to 4, which gives (300, 200).
    EXPECT_EQ(item->state()->position(), QPointF(300, 200)); // (280, 183) snapped
    EXPECT_EQ(item->pos(), QPointF(300, 200));
}

TEST_F(WorkDeskTest, TheWheelZoomsAndATapBringsToFront)
{
    const QList<ExaminationFile> all = filesOf(1006);
    openDesk({named(all, "Front", "jpg"), named(all, "Oberkiefer", "png")});
    WorkDeskContainer* item = desk->container(0);
    const qreal before = item->state()->scale();
    QWidget* viewport = desk->view()->viewport();
    const QPoint at = desk->view()->mapFromScene(item->sceneBoundingRect().topLeft() + QPointF(3, 3));
    QWheelEvent up(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &up);
    // Turning the wheel up enlarges, and since the scale is a divisor it falls by 0.25. The
    // opposite turn brings back the exact value.
    EXPECT_DOUBLE_EQ(item->state()->scale(), before - 0.25);
    QWheelEvent down(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &down);
    EXPECT_DOUBLE_EQ(item->state()->scale(), before);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    EXPECT_EQ(desk->state().deskIds().last(), 0);

    // A long press opens the panel and is no tap.
    WorkDeskContainer* other = desk->container(1);
    QTest::mousePress(viewport, Qt::LeftButton, {}, middleOf(other));
    // A little more than the limit, so that the timer has surely fired. The event loop has to run
    // meanwhile, or the press would never become a long one.
    spinFor(WorkDeskContainer::kLongPressMs + 100);
    ASSERT_NE(other->panel(), nullptr);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, middleOf(other));
    // Image 0 is still on top: after a long press the release no longer counts as a tap, which
    // would have brought image 1 to the front.
    EXPECT_EQ(desk->state().deskIds().last(), 0);
    EXPECT_FALSE(other->panelDialog()->isClosing());
}

TEST_F(WorkDeskTest, ThePanelShowsTheValuesAndOnlyThreeButtonsCloseIt)
{
    const QList<ExaminationFile> all = filesOf(1006);
    openDesk({named(all, "Front", "jpg"), named(all, "Oberkiefer", "png")});
    WorkDeskContainer* item = desk->container(1);
    QWidget* viewport = desk->view()->viewport();
    const QPoint at = middleOf(item);
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    WorkDeskContext* panel = item->panel();
    ASSERT_NE(panel, nullptr);
    AnimatedDialog* dialog = item->panelDialog();
    EXPECT_EQ(panel->size(), QSize(435, 385));
    EXPECT_EQ(dialog->duration(), 150);
    EXPECT_TRUE(dialog->barrierDismissible());
    // At the pointer, in the window's coordinates.
    EXPECT_EQ(dialog->dialogGeometry().topLeft(), viewport->mapTo(window.get(), at));
    using S = WorkDeskContext::Slider;
    EXPECT_EQ(panel->slider(S::Opacity)->value(), panel->slider(S::Opacity)->maximum());
    for (S s : {S::Brightness, S::Contrast, S::Saturation, S::Colorize})
        EXPECT_EQ(panel->slider(s)->value(), 0);
    EXPECT_EQ(panel->slider(S::Saturation)->minimum(), -1500);
    EXPECT_EQ(panel->button("cancel")->toolTip(), "Endgültig entfernen");
    EXPECT_EQ(panel->button("inventory_2")->toolTip(), "In Bildspeicher verschieben");
    EXPECT_EQ(panel->button("replay")->toolTip(), "Zurücksetzen");
    EXPECT_EQ(panel->button("open_in_new")->toolTip(), "Extern öffnen");
    EXPECT_EQ(panel->button("rotate_left")->toolTip(), "Drehen gegen den Uhrzeigersinn");
    EXPECT_EQ(panel->button("vertical_split")->toolTip(), "Horizontal spiegeln");
    shot("workdesk_panel.png");

    // Sliders reach the image live; the colour picture is made once per change.
    panel->slider(S::Saturation)->setValue(-1000);
    EXPECT_DOUBLE_EQ(item->state()->adjustments().saturation, -1.0);
    const QImage grey = item->drawnPicture();
    const int renders = item->pictureRenders();
    item->drawnPicture();
    EXPECT_EQ(item->pictureRenders(), renders); // cached
    panel->slider(S::Saturation)->setValue(-1500);
    // The value differs, so the picture is made again, but the saturation stops at -1 and the
    // result is the same grey. This is the single new rendering that the count below allows for.
    EXPECT_EQ(item->drawnPicture(), grey); // below -1 looks the same
    panel->slider(S::Opacity)->setValue(400);
    EXPECT_DOUBLE_EQ(item->shownOpacity(), 0.4);
    EXPECT_EQ(item->pictureRenders(), renders + 1); // opacity needs no new picture

    // Rotating and opening externally leave it open, "Zurücksetzen" closes it.
    panel->button("rotate_right")->click();
    EXPECT_EQ(item->state()->img().size(), QSize(120, 160));
    EXPECT_FALSE(dialog->isClosing());
    panel->button("open_in_new")->click();
    spinUntil([this] { return !launcher->opened.isEmpty(); });
    ASSERT_EQ(launcher->opened.size(), 1);
    EXPECT_TRUE(launcher->opened[0].first.endsWith(".png"));
    EXPECT_EQ(formatOf(launcher->opened[0].second), "png");
    // The bytes given to the launcher are made from the current picture, so they carry the turn
    // that was done a moment ago and not the file as it was loaded.
    EXPECT_EQ(WorkDeskPixels::decode(launcher->opened[0].second).size(), QSize(120, 160)); // turned, as shown
    EXPECT_FALSE(dialog->isClosing());
    panel->button("replay")->click();
    EXPECT_TRUE(dialog->isClosing());
    EXPECT_EQ(item->state()->adjustments(), WorkDeskAdjustments{});
    EXPECT_EQ(item->state()->img().size(), QSize(120, 160)); // the turn stays
    spinFor(50);

    // The next panel starts from the reset values; "Endgültig entfernen" hides the image.
    QTest::mousePress(viewport, Qt::RightButton, {}, middleOf(item));
    ASSERT_NE(item->panel(), nullptr);
    EXPECT_EQ(item->panel()->slider(S::Opacity)->value(), 1000);
    EXPECT_EQ(item->panel()->slider(S::Saturation)->value(), 0);
    // The dialog is kept in a variable before the click, so that its closing can still be checked
    // whatever the item returns afterwards.
    AnimatedDialog* second = item->panelDialog();
    item->panel()->button("cancel")->click();
    EXPECT_TRUE(second->isClosing());
    EXPECT_FALSE(item->isVisible());
    EXPECT_TRUE(desk->state().deskIds().contains(1)); // still counted
    EXPECT_TRUE(desk->alignButton()->isEnabled());
    spinFor(50);

    // Near the window's corner the panel is moved back inside it.
    desk->container(0)->openPanel(QPoint(1400, 700));
    AnimatedDialog* corner = desk->container(0)->panelDialog();
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->dialogGeometry(), QRect(1420 - 435, 720 - 385, 435, 385));
}

TEST_F(WorkDeskTest, AGifOpensExternallyAsGifAndLeavingClearsTheFolder)
{
    const QList<ExaminationFile> all = filesOf(1006);
    openDesk({named(all, "Animation", "gif")});
    WorkDeskContainer* item = desk->container(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->state()->imageFormat(), ".gif");
    item->onOpenExternally();
    spinUntil([this] { return !launcher->opened.isEmpty(); });
    ASSERT_EQ(launcher->opened.size(), 1);
    EXPECT_TRUE(launcher->opened[0].first.endsWith(".gif"));
    EXPECT_EQ(formatOf(launcher->opened[0].second), "gif");
    // Leaving the desk deletes the folder of opened files.
    ASSERT_TRUE(QFileInfo::exists(ImageOpener::tempDir()));
    desk.reset();
    EXPECT_FALSE(QFileInfo::exists(ImageOpener::tempDir()));
}

// The drawer's list takes the focus when it is scrolled or clicked; once the
// drawer closes, the focus is back on the desk's view and Escape still leaves.
TEST_F(WorkDeskTest, AfterTheDrawerClosesEscapeStillLeaves)
{
    openDesk(tenSupported());
    desk->storageButton()->click();
    QApplication::processEvents();
    ASSERT_TRUE(desk->drawer()->isOpen());
    auto* list = desk->drawer()->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    list->setFocus(Qt::MouseFocusReason);
    // focusWidget names the child that has the focus within the window, even if the window itself
    // is not the active one, as can happen in a test run. hasFocus would need an active window.
    ASSERT_EQ(desk->window()->focusWidget(), list);
    QTest::mouseClick(desk->drawer()->items()[0], Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_FALSE(desk->drawer()->isOpen());
    EXPECT_EQ(desk->window()->focusWidget(), desk->view());
    // The key goes to whatever holds the focus, as it would for a user. Sending it to the view
    // directly would also pass if the focus had stayed in the closed drawer.
    QTest::keyClick(desk->window()->focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(leaves, 1);
}

TEST_F(WorkDeskTest, EscapeLeavesAndTheAlignToolLaysOutTheImages)
{
    const QList<ExaminationFile> all = filesOf(1006);
    openDesk({named(all, "Front", "jpg")});
    desk->alignButton()->click();
    EXPECT_EQ(desk->container(0)->pos(), QPointF(10, 10));
    desk->zoomInButton()->click();
    EXPECT_DOUBLE_EQ(desk->container(0)->state()->scale(), WorkDeskContainerState::resolveInitialScale(1420) - 0.25);
    desk->view()->setFocus();
    QTest::keyClick(desk->view(), Qt::Key_Escape);
    EXPECT_EQ(leaves, 1);
    EXPECT_TRUE(desk->isLeaving());
    // The second Escape goes to the desk itself while it is already leaving. The callback must not
    // run again, since it would leave a screen that is no longer there.
    QTest::keyClick(desk.get(), Qt::Key_Escape);
    EXPECT_EQ(leaves, 1);
}

TEST_F(WorkDeskTest, ADelayedReadOfADeskThatWasLeftNeverReachesTheNextPatient)
{
    // The third would open the unsupported-files dialog if the loading went on.
    const QList<ExaminationFile> first =
        tenSupported().mid(0, 2) << named(filesOf(1006), QStringLiteral("Befundbericht"), QStringLiteral("PDF"));
    server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 1500}}}});
    server->clearRequests();
    openDesk(first, 1006, false);
    // Waits until the first read has reached the server, so that it is truly under way when the
    // desk goes. The delay of 1500 ms keeps it unanswered until then.
    spinUntil([&] { return readFileRequestsFor(first[0].id) == 1; });
    ASSERT_EQ(readFileRequestsFor(first[0].id), 1);
    // Left (the patient screen goes), then another patient's desk opens.
    desk->leave();
    desk.reset();
    SelectedImageStorage::instance().clear();
    server->control(QJsonObject{{"delays", QJsonObject{}}});
    const QList<ExaminationFile> other = filesOf(1002);
    // The new desk is expected to hold exactly the images 0 and 1, so the patient needs exactly
    // two files; any image from the old desk would show in the lists below.
    ASSERT_EQ(other.size(), 2);
    openDesk(other, 1002);
    spinFor(2000); // the first desk's read answers meanwhile
    EXPECT_EQ(desk->state().deskIds(), (QList<int>{0, 1}));
    EXPECT_TRUE(desk->state().storedImages().isEmpty());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    // Nothing more was asked for the first selection.
    EXPECT_EQ(readFileRequestsFor(first[1].id), 0);
    EXPECT_EQ(readFileRequestsFor(first[2].id), 0);
}

TEST_F(WorkDeskTest, PlacesGlideAndOpacityFadesWithAnimationsOn)
{
    const QList<ExaminationFile> all = filesOf(1006);
    openDesk({named(all, "Front", "jpg")});
    // Switched on after the desk has opened, so that the image already stands at its start place
    // and only the alignment is animated.
    Config::instance().animations_activated = true;
    AnimatedDialog::setInstantTransitions(false);
    WorkDeskContainer* item = desk->container(0);
    desk->alignButton()->click();
    // The target changes at once while the position follows it. Code that needs the final place
    // has to ask for the target.
    EXPECT_EQ(item->target(), QPointF(10, 10));
    EXPECT_EQ(item->pos(), QPointF(75, 50)); // on its way
    spinFor(WorkDeskContainer::kGlideMs / 2);
    EXPECT_NE(item->pos(), QPointF(75, 50));
    EXPECT_NE(item->pos(), QPointF(10, 10));
    // Together with the half before, this gives one and a half times the duration of the glide, so
    // a slow machine still gets to the end.
    spinFor(WorkDeskContainer::kGlideMs);
    EXPECT_EQ(item->pos(), QPointF(10, 10));

    item->onSlideOpacity(0.5);
    EXPECT_DOUBLE_EQ(item->shownOpacity(), 1.0);
    spinFor(WorkDeskContainer::kFadeMs + 150);
    EXPECT_DOUBLE_EQ(item->shownOpacity(), 0.5);
    // This switch is static and SetUp does not reset it, so the test has to put it back for the
    // tests that follow.
    AnimatedDialog::setInstantTransitions(true);
}

TEST_F(WorkDeskTest, ToolTipsAppearAfterHalfASecond)
{
    openDesk({});
    QToolButton* grid = desk->gridButton();
    // No real pointer moves in the test, so the events for entering and leaving are sent by hand.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(grid, &enter);
    // After 200 ms the text must not be there yet; 500 ms later, 700 in all, it must be. The half
    // second lies between the two checks with some room on both sides.
    spinFor(200);
    EXPECT_NE(PlainToolTip::currentText(), "Raster anheften");
    spinFor(500);
    EXPECT_EQ(PlainToolTip::currentText(), "Raster anheften");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid, &leave);
    EXPECT_EQ(PlainToolTip::current(), nullptr);
}

TEST_F(WorkDeskTest, ADicomFileShowsItsPreviewAndOpensAsJpeg)
{
    const QString jar = QStringLiteral(PELVANE_BIN_DIR "/Tarvex.jar");
    // Checked before anything is copied, so that a build without the converter skips this test and
    // does not fail it.
    if (!QFileInfo::exists(jar))
        GTEST_SKIP() << "Tarvex is not built";
    const QString to = work->filePath(QStringLiteral("assets/utilities/tarvex/Tarvex.jar"));
    QDir().mkpath(QFileInfo(to).absolutePath());
    ASSERT_TRUE(QFile::copy(jar, to));
    openDesk({named(filesOf(1006), QStringLiteral("Aufnahme"), QStringLiteral("dcm"))});
    WorkDeskContainer* item = desk->container(0);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->state()->showsPlaceholder());
    EXPECT_EQ(item->state()->img().size(), QSize(160, 120));
    // The preview is no GIF, so the DICOM entry takes ".jpg". Opening it outside therefore hands
    // over a JPEG of the preview and not the DICOM file itself.
    EXPECT_EQ(item->state()->imageFormat(), ".jpg");
    item->onOpenExternally();
    spinUntil([this] { return !launcher->opened.isEmpty(); });
    ASSERT_EQ(launcher->opened.size(), 1);
    EXPECT_TRUE(launcher->opened[0].first.endsWith(".jpg"));
    EXPECT_EQ(formatOf(launcher->opened[0].second), "jpeg");
}
