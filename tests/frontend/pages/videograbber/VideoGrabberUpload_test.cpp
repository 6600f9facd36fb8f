// The whole road of the video grabber: the test camera through Qt's
// GStreamer back-end, two photos by shortcut (with the caption), a video,
// a rename, and the upload to the practice-server stand-in, which must hold
// the very bytes that were captured; the capture folder is empty afterwards.
#include "frontend/pages/videograbber/VideoGrabberManager.h"

#include "GrabberFixture.h"
#include "backend/QueryStorage.h"
#include "backend/export/UploadManager.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/UploadPageFlow.h"
#include "frontend/pages/examination/PatientBuilder.h"
#include "frontend/pages/videograbber/GrabberCapture.h"
#include "frontend/pages/videograbber/GrabberPanel.h"
#include "frontend/pages/videograbber/GrabberReviewPanel.h"
#include "frontend/pages/videograbber/GrabberView.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Volumes.h"
#include "platform/qt/LazyCamera.h"
#include "support/MediaLeakSuppressions.h"
#include "support/PracticeServer.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Runs the event loop until the predicate holds or the time is up. Deferred deletions are sent
// explicitly because some conditions wait for an object to disappear. The predicate is asked once
// more at the end, so a condition met just at the deadline still counts; it must therefore
// tolerate repeated calls.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return pred();
}

} // namespace

// Connects the page to a running practice server and, unless a test replaces it, the real camera
// layer. The server is shared by the suite and reset before each test; everything else is set up
// per test.
class VideoGrabberUpload : public GrabberFixture {
protected:
    static void SetUpTestSuite()
    {
        // The environment has to be in place before Qt Multimedia is first used, because the
        // back-end is selected once per process.
        qputenv("GST_PLUGIN_PATH", PELVANE_BIN_DIR "/gst-plugins");
        qputenv("PELVANE_TEST_CAMERAS", "2");
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
        PracticeServer::Options options;
        options.useXjvtool = false; // stored files stay as they came
        server = new PracticeServer(options);
        // The result is kept so that each SetUp() can assert it and report the server's error
        // text.
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        GrabberFixture::SetUp();
        ASSERT_TRUE(started) << server->error().toStdString();
        // The defaults come first; called later, this would undo the settings made below, such as
        // the animations and the export folder.
        Config::instance().resetToDefaults();
        server->reset();
        server->configureClient();
        QueryStorage::instance().reestablishConnection();
        AnimatedDialog::setInstantTransitions(true);
        Config::instance().animations_activated = false;
        Config::instance().gdt_exportfolder = work.filePath(QStringLiteral("GDT"));
        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        QDir().mkpath(server->transferDir());
        QDir::setCurrent(work.path());
        CategoryStorage::instance().setCategories({Category(GraphQLNumber(1), QStringLiteral("Foto"))});
        // Short waits keep the upload steps quick. TearDown() passes an empty Timing to return to
        // the default values.
        UploadManager::Timing t;
        t.startDelayMs = 0;
        t.exportFileWaitMs = 100;
        t.pollMs = 10;
        UploadManager::setTiming(t);
        VideoGrabberManager::setNotifier([this](QWidget*, const QString& title, const QString& text) {
            notices << title + ": " + text;
        });
        // The real camera layer in place of the fake one.
        registry.registrarFor(QStringLiteral("CameraPlugin"))->registerLayer(std::make_shared<LazyCamera>());
        // The caption fonts, as the start-up copies them.
        QDir().mkpath(work.filePath(QStringLiteral("assets/fonts")));
        // Copies six files, vg_0.zip to vg_100.zip in steps of 20.
        for (int id = 0; id <= 100; id += 20)
            QFile::copy(QStringLiteral(PELVANE_BIN_DIR "/bundle/fonts/vg_%1.zip").arg(id),
                        work.filePath(QStringLiteral("assets/fonts/vg_%1.zip").arg(id)));
    }

    void TearDown() override
    {
        // The model refers to the page and the root widget owns it, so the model is released
        // first. The notifier captures this fixture and is removed only after the widgets and
        // their deferred deletions are done.
        model.reset();
        root.reset();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ModuleEntry::setReturnHandler({});
        VideoGrabberManager::resetSeams();
        UploadManager::setTiming({});
        qunsetenv(Volumes::environmentVariable);
        GrabberFixture::TearDown();
    }

    // Delivers the event synchronously to the given widget, without modifiers; a set is recognised
    // by the keys that are held down.
    void key(QWidget* to, QEvent::Type type, Qt::Key k)
    {
        QKeyEvent e(type, k, {}, QString());
        QApplication::sendEvent(to, &e);
    }

    // Files the server stored (outside TRANSFER), by content.
    QList<QByteArray> storedFiles() const
    {
        // Returns contents and not names, so files can be compared even if the server stores them
        // under names of its own.
        QList<QByteArray> out;
        QDirIterator it(server->shareDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/TRANSFER/")) || !(path.endsWith(".jpg") || path.endsWith(".mp4")))
                continue;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                out << f.readAll();
        }
        return out;
    }

    // Static because one server process serves the whole suite; SetUpTestSuite() creates it and
    // TearDownTestSuite() deletes it.
    static inline PracticeServer* server = nullptr;
    static inline bool started = false;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<ContentTransformerModel> model;
    QStringList notices;
};

TEST_F(VideoGrabberUpload, TwoPhotosAndAVideoReachTheExaminationByteForByte)
{
    const Patient lukas(1007, QStringLiteral("Lukas"), QStringLiteral("Fuchs"), QStringLiteral("2011-06-05"));
    root = std::make_unique<QWidget>();
    root->resize(1420, 720);
    auto* layout = new QVBoxLayout(root.get());
    // The layout hands the page to the root widget. QPointer turns null when the page is deleted,
    // which the end of the test waits for.
    QPointer<VideoGrabberManager> page = new VideoGrabberManager(lukas);
    layout->addWidget(page);
    model = std::make_unique<ContentTransformerModel>(page.data());
    model->provideTo(root.get());
    root->show();

    // A controller alone is not enough: more than three frames must have been painted, and from
    // the chosen device. The fallback "-" prevents an unset choice from matching an empty device
    // name.
    ASSERT_TRUE(waitUntil([&] {
        GrabberPanel* p = page->grabberPanel();
        return p && p->model()->hasController() && p->view()->paintedFrames() > 3
               && p->model()->viewDevice() == p->model()->chosenId().value_or(QStringLiteral("-"));
    })) << "the test camera did not start";
    GrabberPanel* panel = page->grabberPanel();
    EXPECT_EQ(panel->model()->numberOfDevices(), 2);

    // Two photos by shortcut: Ctrl + Alt + A, A again.
    QWidget* keys = panel->shortcuts();
    // Control and Alt stay down from here through both photos and the video, so each further A or
    // V completes a set again.
    key(keys, QEvent::KeyPress, Qt::Key_Control);
    key(keys, QEvent::KeyPress, Qt::Key_Alt);
    key(keys, QEvent::KeyPress, Qt::Key_A);
    key(keys, QEvent::KeyRelease, Qt::Key_A);
    key(keys, QEvent::KeyPress, Qt::Key_A);
    key(keys, QEvent::KeyRelease, Qt::Key_A);
    ASSERT_TRUE(waitUntil([&] { return page->items().size() == 2; }));
    // A video of a second: Ctrl + Alt + V, then V again.
    key(keys, QEvent::KeyPress, Qt::Key_V);
    key(keys, QEvent::KeyRelease, Qt::Key_V);
    // Lets the recording run for about a second, with events still processed, before the second V
    // ends it.
    QTest::qWait(1000);
    key(keys, QEvent::KeyPress, Qt::Key_V);
    key(keys, QEvent::KeyRelease, Qt::Key_V);
    key(keys, QEvent::KeyRelease, Qt::Key_Alt);
    key(keys, QEvent::KeyRelease, Qt::Key_Control);
    ASSERT_TRUE(waitUntil([&] { return page->items().size() == 3; })) << "no video came";
    EXPECT_EQ(page->items().at(2)->extension(), QStringLiteral("mp4"));
    EXPECT_TRUE(CaptureStore::isWholeMp4File(page->items().at(2)->value(GrabberCapture::capturePathKey()).toString()));
    // Recorded straight into the capture folder, nothing in the user's Videos.
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Stops the test unless the movies folder lies in the working directory; otherwise the next
    // check would look into the user's real folder.
    ASSERT_TRUE(movies.startsWith(work.path()));
    EXPECT_TRUE(!QDir(movies).exists() || QDir(movies).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(notices.isEmpty());
    const QString folder = page->store()->folder();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("vg_*.jpg"), QStringLiteral("vg_*.mp4")}, QDir::Files).size(), 3);
    // The captioned still is a JPEG of the camera's size.
    EXPECT_EQ(QImage::fromData(page->items().at(0)->bytes()).size(), QSize(1280, 720));

    // A rename in the review panel.
    page->onShowDetails();
    QCoreApplication::processEvents();
    page->onSelectIndex(0);
    QCoreApplication::processEvents();
    QLineEdit* name = page->reviewPanel()->itemNameField();
    ASSERT_NE(name, nullptr);
    // With everything selected, the first typed character replaces the old name instead of being
    // added to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Wange_links"));
    EXPECT_EQ(page->items().at(0)->name(), QStringLiteral("Wange_links"));

    // The bytes are read before the upload starts, because the items go away with the page.
    QList<QByteArray> captured;
    for (const ImportItemPtr& item : page->items())
        captured << item->bytes();
    const QList<QByteArray> before = storedFiles(); // the sample data
    page->startUpload();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PatientBuilder*>(model->content()) != nullptr; }))
        << "the upload did not return to the patient screen";
    // The patient screen can appear before the page is destroyed, so its deletion is awaited
    // separately, with a shorter limit.
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }, 5000));

    // Subtracts the earlier files from the present ones. removeOne() takes out a single match per
    // old file, so a new file with the same content as an old one would still be counted.
    QList<QByteArray> stored = storedFiles();
    for (const QByteArray& old : before)
        stored.removeOne(old);
    ASSERT_EQ(stored.size(), 3);
    for (const QByteArray& bytes : captured)
        EXPECT_TRUE(stored.contains(bytes));
    EXPECT_TRUE(!QDir(folder).exists() || QDir(folder).entryList(QDir::Files).isEmpty());
}

// Uploads the first and third of three stills. The second must stay with its file, and the page
// must remain open with fresh input fields.
TEST_F(VideoGrabberUpload, APartUploadLeavesTheRestAndKeepsTheReviewPanelOpen)
{
    // Replaces the real layer registered in SetUp(), and has to happen before the page is built.
    registry.registrarFor(QStringLiteral("CameraPlugin"))->registerLayer(camera); // the fake one
    camera->devices = FakeCamera::twoDevices();
    const Patient lukas(1007, QStringLiteral("Lukas"), QStringLiteral("Fuchs"), QStringLiteral("2011-06-05"));
    root = std::make_unique<QWidget>();
    root->resize(1420, 720);
    auto* layout = new QVBoxLayout(root.get());
    QPointer<VideoGrabberManager> page = new VideoGrabberManager(lukas);
    layout->addWidget(page);
    model = std::make_unique<ContentTransformerModel>(page.data());
    model->provideTo(root.get());
    root->show();
    QCoreApplication::processEvents();
    page->grabberPanel()->startNow();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    page->grabberPanel()->model()->setOverlay(false);
    for (int i = 0; i < 3; ++i) {
        page->grabberPanel()->model()->captureImage();
        camera->last()->answerStill(picture);
    }
    ASSERT_EQ(page->items().size(), 3);
    const QString keptFile = page->items().at(1)->value(GrabberCapture::capturePathKey()).toString();
    const QString sentFile = page->items().at(0)->value(GrabberCapture::capturePathKey()).toString();
    page->onShowDetails();
    QCoreApplication::processEvents();
    page->onSelectIndex(0);
    // Leaves out index 1, whose file is the one expected to remain.
    page->selectedItems() = {page->items().at(0), page->items().at(2)};
    page->flow().commentController.setText(QStringLiteral("links"));
    const QString title = page->flow().titleController.text();
    QTest::qWait(5); // a new title needs another millisecond
    page->startUpload();
    // The page is tested first because a wrongly closed page would make the pointer null; the wait
    // then runs out and the test fails instead of crashing.
    ASSERT_TRUE(waitUntil([&] { return page && page->flow().lastOutcome().has_value(); }));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(model->content(), page.data());
    ASSERT_EQ(page->items().size(), 1);
    EXPECT_TRUE(page->selectedItems().isEmpty());
    // The remaining item gets a new title for its own upload, and the comment sent with the first
    // part is cleared.
    EXPECT_NE(page->flow().titleController.text(), title);
    EXPECT_EQ(page->flow().commentController.text(), QString());
    // The review panel stays open and shows that no file is selected.
    EXPECT_TRUE(page->showDetails());
    EXPECT_EQ(page->currentItemIndex(), -1);
    ASSERT_NE(page->reviewPanel(), nullptr);
    EXPECT_NE(page->reviewPanel()->noFileLabel(), nullptr);
    // Stored captures left the folder; the one not uploaded stays.
    EXPECT_FALSE(QFileInfo::exists(sentFile));
    EXPECT_TRUE(QFileInfo::exists(keptFile));
}
