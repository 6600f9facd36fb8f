/*
 * Drives the model behind the grabber panel against a fake camera and a fake audio player, without
 * any window. A test calls the model as the page would, then plays the camera's part by answering
 * the pending start, still or stop request, and checks what comes out. Finished captures arrive in
 * one list and messages for the user in another, both filled by callbacks of a shared capture
 * context. That context and the file store are held by the fixture and outlive a single model,
 * which the test of closing in mid-capture depends on.
 */
#include "frontend/pages/videograbber/GrabberPanelModel.h"

#include "GrabberFixture.h"
#include "backend/util/LogicalKey.h"

#include <QCoreApplication>
#include <QTest>

class GrabberPanelModelTest : public GrabberFixture {
protected:
    void SetUp() override
    {
        GrabberFixture::SetUp();
        // Relative paths now resolve inside the temporary directory.
        QDir::setCurrent(work.path());
        store = std::make_shared<CaptureStore>(work.path(), QStringLiteral("127.0.0.1:33010"), patient());
        context = std::make_shared<GrabberCaptureContext>();
        context->store = store;
        context->onAddItem = [this](const ImportItem& item) { items << item; };
        context->onFailure = [this](const QString& title, const QString& text) { failures << title + ": " + text; };
        // The clock stands still unless a test changes the member, so file names made from the
        // time can be predicted.
        context->clock = [this] { return now; };
        context->category = CategoryStorage::instance().getFromString(Config::instance().archive_vgcategory);
    }

    std::unique_ptr<GrabberPanelModel> makeModel()
    {
        // The last input reports how many items have been collected so far.
        return std::make_unique<GrabberPanelModel>(
            GrabberPanelModel::Inputs{patient(), context, [this] { return int(items.size()); }});
    }

    QImage picture() const
    {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return image;
    }

    // Milliseconds since 1970; a capture's name is "vg_" followed by this number.
    qint64 now = 1735000000000;
    std::shared_ptr<CaptureStore> store;
    std::shared_ptr<GrabberCaptureContext> context;
    QList<ImportItem> items;
    QStringList failures;
};

TEST_F(GrabberPanelModelTest, CameraStates)
{
    struct Case {
        const char* what;
        QList<CameraDevice> devices;
        QString error;
        bool noCamera;
        // Ids in the order in which the camera was asked to open them; the empty one stands for
        // the default camera.
        QStringList opened;
        const char* log;
    };
    const Case cases[] = {
        // The default camera first (ready at once here), then the chosen device.
        {"two devices", FakeCamera::twoDevices(), {}, false, {"", "cam-a"}, "Camera 2:  (Video/Source) - ID: cam-b"},
        {"none", {}, {}, true, {""}, "No cameras found"},
        {"listing fails", FakeCamera::twoDevices(), QStringLiteral("bus error"), true, {""},
         "Error listing cameras: bus error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The collected records span all passes of the loop, so they are emptied to let the counts
        // below apply to one case.
        records.clear();
        camera->devices = c.devices;
        camera->listError = c.error;
        camera->opened.clear();
        auto model = makeModel();
        model->start();
        // A failed listing ends in the same state as an empty one, even though the fake has
        // devices set.
        EXPECT_EQ(model->noCamera(), c.noCamera);
        EXPECT_EQ(camera->opened, c.opened);
        EXPECT_TRUE(countLogged(QString::fromUtf8(c.log)) == 1);
        EXPECT_EQ(model->captionText().isEmpty(), c.noCamera);
        if (c.noCamera) {
            EXPECT_FALSE(model->hasController());
            // Without a controller both actions log and return. The recording flag must stay down,
            // or the panel would show a recording that never began.
            model->captureImage();
            model->videoShortcut();
            EXPECT_EQ(countLogged(QStringLiteral("Camera controller not initialized")), 2);
            EXPECT_FALSE(model->recording());
        } else {
            EXPECT_TRUE(model->cameraReady());
            EXPECT_EQ(model->viewKey(), QStringLiteral("cam-a"));
            EXPECT_EQ(model->camSourceName(0), QStringLiteral("1: Testkamera A"));
            // This device has no name, as the gap after "Camera 2:" in the log text shows, so it
            // is listed by its number.
            EXPECT_EQ(model->camSourceName(1), QStringLiteral("2: Gerät 2"));
        }
    }
    // Works after the loop because the failing listing is the last case and its records have not
    // been cleared.
    EXPECT_TRUE(logged(LogLevel::Severe, QStringLiteral("Error listing cameras")));
}

TEST_F(GrabberPanelModelTest, ChangingTheCameraWaitsForItsReadyReport)
{
    camera->devices = FakeCamera::twoDevices();
    auto model = makeModel();
    model->start();
    // Set after start(), so the first camera is already running and just the change below has to
    // wait.
    camera->readyAtOnce = false;
    model->changeCamera(0); // the chosen one: nothing
    EXPECT_FALSE(model->changingCamera());
    model->changeCamera(5); // not a device
    EXPECT_FALSE(model->changingCamera());
    model->changeCamera(1);
    // The new device has been asked for but has not reported, and the model counts as changing
    // until it does.
    EXPECT_TRUE(model->changingCamera());
    EXPECT_EQ(camera->opened.last(), QStringLiteral("cam-b"));
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("Changing to camera at index 1")));
    // Plays the camera's ready report, for the newest request.
    camera->pendingReady.back()();
    EXPECT_FALSE(model->changingCamera());
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("Camera initialized successfully with deviceId: cam-b")));
}

TEST_F(GrabberPanelModelTest, ACameraThatFailsToStartIsTriedAgain)
{
    camera->devices = FakeCamera::twoDevices();
    camera->readyAtOnce = false;
    auto model = makeModel();
    model->start();
    // The default camera; the list's key alone starts nothing anew.
    ASSERT_EQ(camera->opened, QStringList{""});
    // Fails the first attempt. The next one comes from a timer, so the event loop has to run
    // before it can be seen.
    camera->errorCallbacks.back()(QStringLiteral("no picture in time"));
    EXPECT_TRUE(logged(LogLevel::Warning, QStringLiteral("Camera default failed to start: no picture in time")));
    // Between two attempts the model still counts as starting, not as failed.
    EXPECT_TRUE(model->starting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera->opened.size() == 2; }, 2000));
    // Three tries at most, then the view stays on its loading text.
    for (int i = 0; i < 5; ++i) {
        // The first pass fails the second attempt and the next pass the third. From then on the
        // newest callback is that of the fourth attempt, and its repeated errors must open nothing
        // more.
        camera->errorCallbacks.back()(QStringLiteral("again"));
        // Has to be longer than the pause before a retry, or the count below would prove nothing.
        QTest::qWait(350);
    }
    // One first start plus three retries.
    EXPECT_EQ(camera->opened.size(), 4);
    // A ready report that comes after the last retry is still accepted and leads on to the chosen
    // device.
    camera->pendingReady.back()();
    EXPECT_EQ(camera->opened.last(), QStringLiteral("cam-a")); // ready: now the chosen device
    camera->pendingReady.back()();
    EXPECT_TRUE(model->hasController());
}

TEST_F(GrabberPanelModelTest, ADefaultCameraThatIsTheChosenOneIsNotStartedAgain)
{
    camera->devices = FakeCamera::twoDevices();
    camera->readyAtOnce = false;
    auto model = makeModel();
    model->start();
    // The default camera turns out to be the first device in the list. This must be set before the
    // ready report, when the model compares the two.
    camera->last()->actualId = QStringLiteral("cam-a");
    camera->pendingReady.back()();
    // No second entry: opening a camera that is already running would interrupt its picture for
    // nothing.
    EXPECT_EQ(camera->opened, QStringList{""});
    EXPECT_TRUE(model->hasController());
    EXPECT_EQ(model->viewDevice(), QStringLiteral("cam-a"));
}

TEST_F(GrabberPanelModelTest, StillsBecomeItemsAndTwoInOneMillisecondGetTwoNames)
{
    camera->devices = FakeCamera::twoDevices();
    auto model_ = makeModel();
    model_->start();
    // No fonts are written in this test, so a still with a caption would fail.
    model_->setOverlay(false);
    auto controller = camera->last();
    model_->captureImage();
    model_->imageShortcut();
    // Both requests are pending together; the second does not wait for the first answer.
    ASSERT_EQ(controller->stills.size(), 2u);
    controller->answerStill(picture());
    controller->answerStill(picture());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).name(), QStringLiteral("vg_1735000000000"));
    // The name was already taken in this millisecond, so a counter is added instead of overwriting
    // the first file.
    EXPECT_EQ(items.at(1).name(), QStringLiteral("vg_1735000000000_2"));
    EXPECT_EQ(items.at(0).extension(), QStringLiteral("jpg"));
    EXPECT_EQ(items.at(0).value(QStringLiteral("timestamp")).toString(), QStringLiteral("1735000000000"));
    // The size entry is the number of bytes of the stored JPEG.
    EXPECT_EQ(items.at(0).value(QStringLiteral("size")).toLongLong(), items.at(0).bytes().size());
    EXPECT_EQ(items.at(0).category()->name, QStringLiteral("Video"));
    EXPECT_EQ(QImage::fromData(items.at(0).bytes()).size(), QSize(320, 240));
    // On disk at once.
    EXPECT_TRUE(QFileInfo::exists(items.at(1).value(GrabberCapture::capturePathKey()).toString()));
    // Sounds: the photo sound each time.
    EXPECT_EQ(audio->played.size(), 2);
    EXPECT_TRUE(audio->played.first().endsWith(QStringLiteral("sound/imagesound.mp3")));
}

TEST_F(GrabberPanelModelTest, FailedStillsTellTheUser)
{
    camera->devices = FakeCamera::twoDevices();
    auto model = makeModel();
    model->start();
    auto controller = camera->last();
    // Camera error, then a caption without its font files.
    model->captureImage();
    // The camera gives an error and no picture, so the failure comes before any drawing.
    controller->answerStill(QImage(), QStringLiteral("pipeline down"));
    model->captureImage();
    // The picture arrives, but the caption is still switched on and the working directory has no
    // fonts yet.
    controller->answerStill(picture());
    EXPECT_TRUE(items.isEmpty());
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures.at(0), GrabberCapture::stillFailedTitle() + ": " + GrabberCapture::cameraFailedText());
    // The user gets a different text for each cause, under the same title.
    EXPECT_EQ(failures.at(1), GrabberCapture::stillFailedTitle() + ": " + GrabberCapture::captionFailedText());
    EXPECT_EQ(countLogged(QStringLiteral("Still picture failed")), 2);
    // With the fonts the caption is drawn.
    writeFonts();
    // Same model as before: a failed caption does not block later stills once the fonts are there.
    model->captureImage();
    controller->answerStill(picture());
    EXPECT_EQ(items.size(), 1);
}

TEST_F(GrabberPanelModelTest, RecordingFlagDotAndVideoItem)
{
    camera->devices = FakeCamera::twoDevices();
    auto model = makeModel();
    model->start();
    auto controller = camera->last();
    // The same call starts and stops; which one it does depends on the recording flag.
    model->captureVideo();
    EXPECT_TRUE(model->recording()); // at once, before the camera answered
    EXPECT_TRUE(controller->outputPath.startsWith(store->folder() + "/vg_"));
    EXPECT_TRUE(controller->outputPath.endsWith(".mp4"));
    // Until this answer the camera has not confirmed the recording, although the flag is already
    // up.
    controller->answerStart();
    EXPECT_TRUE(audio->played.last().endsWith(QStringLiteral("sound/videosound.mp3")));
    model->blinkTick();
    // Each tick switches the dot between nearly invisible and fully visible.
    EXPECT_DOUBLE_EQ(model->dotOpacity(), 0.1);
    model->blinkTick();
    EXPECT_DOUBLE_EQ(model->dotOpacity(), 1.0);
    // A still while recording is allowed.
    model->setOverlay(false);
    model->captureImage();
    controller->answerStill(picture());
    model->captureVideo();
    // The flag falls with the request to stop, before the camera has delivered the file.
    EXPECT_FALSE(model->recording());
    // One sound for the start of the video and one for the still.
    EXPECT_EQ(audio->played.size(), 2); // no sound at the stop
    // Only now does the video become an item, so it stands behind the still that was requested
    // later.
    controller->answerStop(fakeMp4());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(1).extension(), QStringLiteral("mp4"));
    EXPECT_EQ(items.at(1).bytes(), fakeMp4());
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("Video saved: ")));
}

TEST_F(GrabberPanelModelTest, FailedStartAndStopsWithoutWholeFile)
{
    camera->devices = FakeCamera::twoDevices();
    auto model = makeModel();
    model->start();
    auto controller = camera->last();
    model->captureVideo();
    // The flag went up with the request, so a refused start has to take it down again, or the next
    // tap would try to stop a recording that does not exist.
    controller->answerStart(QStringLiteral("no encoder"));
    EXPECT_FALSE(model->recording()); // the flag is reset
    EXPECT_EQ(failures, QStringList{GrabberCapture::videoNotStartedTitle() + ": " + GrabberCapture::videoNotStartedText()});
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes;
    };
    // The second case delivers bytes, but just the first 32. An MP4 cannot be played without its
    // moov box, so such a file must not become an item.
    const Case cases[] = {{"no file", std::nullopt}, {"no moov", fakeMp4().left(32)}};
    for (const Case& c : cases) {
        failures.clear();
        // Both cases use the model whose start failed above, which shows that it can record again.
        model->captureVideo();
        controller->answerStart();
        model->captureVideo();
        controller->answerStop(c.bytes);
        EXPECT_TRUE(items.isEmpty()) << c.what;
        EXPECT_EQ(failures, QStringList{GrabberCapture::videoFailedTitle() + ": " + GrabberCapture::videoIncompleteText()})
            << c.what;
    }
    // The remains of failed recordings are removed from the folder, not merely left out of the
    // list.
    EXPECT_TRUE(QDir(store->folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(GrabberPanelModelTest, SoundsFollowTheSwitchesAndTheMasterSetting)
{
    camera->devices = FakeCamera::twoDevices();
    struct Case {
        bool usingSounds, imageFeedback, output;
        int played;
    };
    // A sound needs the master setting, the switch for photos and an output device; each row after
    // the first turns off one of the three.
    const Case cases[] = {{true, true, true, 1}, {false, true, true, 0}, {true, false, true, 0}, {true, true, false, 0}};
    for (const Case& c : cases) {
        audio->played.clear();
        audio->output = c.output;
        Config::instance().using_sounds = c.usingSounds;
        // Written before the model is made, so that the new model finds this value in the box.
        box->put(QStringLiteral("useImageFeedback"), c.imageFeedback);
        auto model = makeModel();
        model->start();
        model->setOverlay(false);
        model->captureImage();
        model->captureImage();
        // Two captures per pass, so the first row plays two sounds and the others none.
        EXPECT_EQ(audio->played.size(), c.played * 2);
        // One of the two stills is answered, which makes one item per pass and four in the end.
        camera->last()->answerStill(picture());
    }
    // The last row captures twice without a device, yet the message appears once, so it does not
    // fill the log.
    EXPECT_EQ(countLogged(QStringLiteral("No sound device")), 1);
    EXPECT_EQ(items.size(), 4); // captures go on without sound
}

TEST_F(GrabberPanelModelTest, BoxValuesAndDefaults)
{
    // No image_1: the defaults are written; no video_1: not written.
    {
        // Making the model is enough to write the photo shortcut; start() is not needed.
        auto model = makeModel();
        EXPECT_EQ(box->get(QStringLiteral("image_1")).toLongLong(), 0x200000100LL);
        EXPECT_EQ(box->get(QStringLiteral("image_2")).toLongLong(), 0x200000104LL);
        EXPECT_EQ(box->get(QStringLiteral("image_3")).toLongLong(), 0x61);
        EXPECT_FALSE(box->containsKey(QStringLiteral("video_1")));
        EXPECT_EQ(model->imageShortcutString(), QStringLiteral("Strg links + Alt links + A"));
        EXPECT_EQ(model->videoShortcutString(), QStringLiteral("Strg links + Alt links + V"));
        EXPECT_DOUBLE_EQ(model->patientInfoSize(), 23.0);
        EXPECT_TRUE(model->imageFeedback());
        // The switch is on by default, so one change turns it off, and the box holds the new value
        // at once.
        model->changeVideoFeedback();
        EXPECT_FALSE(box->get(QStringLiteral("useVideoFeedback")).toBool());
        model->setPatientInfoSize(41);
    }
    // Read after the first model is gone, so the value must have reached the box by then.
    EXPECT_DOUBLE_EQ(box->get(QStringLiteral("patientInfoSize")).toDouble(), 41);
    // A stored 24 snaps to 23 on read; a stored "null" first key is missing.
    box->put(QStringLiteral("patientInfoSize"), 24.0);
    // Case does not matter for this marker. The first key decides, so the whole video shortcut
    // falls back to its default.
    box->put(QStringLiteral("video_1"), QStringLiteral("NULL"));
    auto model = makeModel();
    EXPECT_DOUBLE_EQ(model->patientInfoSize(), 23.0);
    EXPECT_EQ(model->captionScreenSize(), 23);
    // Carried over from the first model through the box.
    EXPECT_FALSE(model->videoFeedback());
    EXPECT_EQ(model->videoActivator(), GrabberPanelModel::defaultVideoActivator());
}

TEST_F(GrabberPanelModelTest, RecordingAShortcut)
{
    auto model = makeModel();
    using Row = GrabberPanelModel::ShortcutRow;
    // Kept to prove at the end that the photo shortcut really changed.
    const QList<qint64> before = model->imageActivator();
    // Control, Control again (its release too), Alt, then K.
    model->trackShortcut(Row::Image);
    EXPECT_TRUE(model->trackingImage());
    // True means that the row has taken the key, so the caller need not handle it further.
    EXPECT_TRUE(model->shortcutKey(Row::Image, LogicalKey::controlLeft, QStringLiteral("ControlLeft")));
    // A key that is already part of the shortcut is taken but not counted. If it were, Control,
    // Control and Alt would complete the three keys and K would be lost.
    EXPECT_TRUE(model->shortcutKey(Row::Image, LogicalKey::controlLeft, QStringLiteral("ControlLeft")));
    model->shortcutKey(Row::Image, LogicalKey::altLeft, QStringLiteral("AltLeft"));
    // While the photo shortcut is recorded, it does not capture; video still works.
    model->imageShortcut();
    // Otherwise pressing the old combination while choosing a new one would take a photo.
    EXPECT_EQ(countLogged(QStringLiteral("Capturing image")), 0);
    // The third different key ends the recording without a further tap and stores the shortcut in
    // the box.
    model->shortcutKey(Row::Image, 0x6b, QStringLiteral("KeyK"));
    EXPECT_FALSE(model->trackingImage());
    EXPECT_EQ(model->imageActivator(), (QList<qint64>{LogicalKey::controlLeft, LogicalKey::altLeft, 0x6b}));
    EXPECT_EQ(box->get(QStringLiteral("image_3")).toLongLong(), 0x6b);
    EXPECT_EQ(model->imageShortcutString(), QStringLiteral("Strg links + Alt links + K"));
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("Got all 3 keys: Strg links + Alt links + K")));
    // Not recording: the row takes no key (a fourth key is ignored).
    EXPECT_FALSE(model->shortcutKey(Row::Image, 0x6c, QStringLiteral("KeyL")));
    // A second tap before three keys keeps the old shortcut.
    model->trackShortcut(Row::Video);
    // One key is not enough, and it must not reach the box, since the next tap drops it.
    model->shortcutKey(Row::Video, 0x61, QStringLiteral("KeyA"));
    model->trackShortcut(Row::Video);
    EXPECT_FALSE(model->trackingVideo());
    EXPECT_EQ(model->videoActivator(), GrabberPanelModel::defaultVideoActivator());
    // A cancelled recording writes nothing, not even the default that stays in force.
    EXPECT_FALSE(box->containsKey(QStringLiteral("video_1")));
    EXPECT_NE(model->imageActivator(), before);
}

TEST_F(GrabberPanelModelTest, ClosingWhileAStillAndAVideoAreInFlight)
{
    camera->devices = FakeCamera::twoDevices();
    auto model = makeModel();
    model->start();
    model->setOverlay(false);
    auto controller = camera->last();
    model->captureImage();
    model->captureVideo();
    // At this point the still is unanswered and the video is running.
    controller->answerStart();
    // Also ends the running video: the stop is answered below without a second captureVideo()
    // call.
    model->dispose();
    EXPECT_TRUE(controller->destroyed);
    EXPECT_TRUE(controller->streamStopped);
    EXPECT_TRUE(logged(LogLevel::Info, QStringLiteral("Disposing Grabberpanel")));
    // The page still shows: both reach it.
    controller->answerStill(picture());
    // The answers arrive after dispose() but are still handled, because the store and the context
    // live on outside the model.
    controller->answerStop(fakeMp4());
    EXPECT_EQ(items.size(), 2);
    model.reset();

    // Once the page was left, late captures are deleted and join nothing.
    items.clear();
    auto second = makeModel();
    second->start();
    second->setOverlay(false);
    auto c2 = camera->last();
    second->captureImage();
    second->captureVideo();
    c2->answerStart();
    second->dispose();
    // This is the one difference from the first half: the store is closed, not just the model
    // disposed, and that decides whether late captures are kept.
    store->close();
    c2->answerStill(picture());
    c2->answerStop(fakeMp4());
    EXPECT_TRUE(items.isEmpty());
    // The folder may be gone or may remain empty; what counts is that no patient picture is left
    // on disk.
    EXPECT_TRUE(!QDir(store->folder()).exists() || QDir(store->folder()).entryList(QDir::Files).isEmpty());
}
