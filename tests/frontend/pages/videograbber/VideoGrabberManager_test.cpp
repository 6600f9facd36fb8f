/*
 * Drives the video grabber page with a fake camera, a settable clock and collected notices, then
 * checks panels, items, log entries and files on disk. open() has to precede feedFrame() and
 * takeStill(), because it builds the page and starts the camera they talk to. A still goes from
 * the panel's model to the fake camera, which answers when told to, and lands in the page's items
 * once events have run. Steps that swap one panel for another need settle() afterwards, so
 * pointers to panels are fetched again after it.
 */
#include "frontend/pages/videograbber/VideoGrabberManager.h"

#include "GrabberFixture.h"
#include "backend/util/LogicalKey.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/UploadPageFlow.h"
#include "frontend/pages/UploadPageRules.h"
#include "frontend/pages/examination/PatientInfo.h"
#include "frontend/pages/videograbber/GrabberPanel.h"
#include "frontend/pages/videograbber/GrabberReviewPanel.h"
#include "frontend/pages/videograbber/GrabberShortcutRow.h"
#include "frontend/pages/videograbber/GrabberView.h"
#include "helpers/ImportImagePreview.h"
#include "helpers/TextController.h"
#include "support/ScreenshotTest.h"

#include <QComboBox>
#include <QPainter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

namespace {

// Serves both as a live frame and as the answer to a still request. QImage does not initialise its
// pixels, so the bars have to cover the whole area.
QImage testPattern()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter p(&image);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    // Integer division puts the bars at 0, 182, 365 and so on, each 182 + 1 wide. The extra pixel
    // closes rounding gaps: bar 1 covers 182 to 364 and bar 2 starts at 365. The last bar starts
    // at 1097 and ends exactly at the 1280 edge.
    for (int i = 0; i < 7; ++i)
        p.fillRect(i * 1280 / 7, 0, 1280 / 7 + 1, 720, bars[i]);
    p.fillRect(0, 560, 300, 160, Qt::black); // the left side, to see the mirroring
    return image;
}

// Looks through all descendants for an exact text match. isVisibleTo(root) asks whether a label
// would show if root were shown, so the answer does not depend on root itself being on screen.
bool hasLabel(QWidget* root, const QString& text)
{
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root) && l->text() == text)
            return true;
    return false;
}

} // namespace

// Holds the page and replaces its outside contacts: clock, notices and the return to the previous
// screen. The replacements are global and capture this fixture, so TearDown() has to take them out
// again.
class VideoGrabberPage : public GrabberFixtureOn<ScreenshotTest> {
protected:
    void SetUp() override
    {
        GrabberFixtureOn<ScreenshotTest>::SetUp();
        // Relative paths now resolve inside the fixture's working directory, which keeps files
        // written by the page out of the directory the tests were started from.
        QDir::setCurrent(work.path());
        // The lambda reads the member at each call, so a test moves time forward simply by
        // changing now, even after the page was built.
        VideoGrabberManager::setClock([this] { return now; });
        VideoGrabberManager::setNotifier([this](QWidget*, const QString& title, const QString& text) {
            notices << title + ": " + text;
        });
        ModuleEntry::setReturnHandler([this](QWidget* page) { returnedFrom << page; });
        camera->devices = FakeCamera::twoDevices();
        writeFonts();
    }

    // The page goes first, while the clock, notifier and return handler it may still call are in
    // place. Deferred deletions and pool work are finished next, and only then are the replaced
    // functions reset and the base fixture taken down.
    void TearDown() override
    {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Pictures decoded off the UI thread finish before the process ends.
        QThreadPool::globalInstance()->waitForDone();
        VideoGrabberManager::resetSeams();
        GrabberReviewPanel::resetPickers();
        ModuleEntry::setReturnHandler({});
        GrabberFixtureOn<ScreenshotTest>::TearDown();
    }

    // Uses a fixed size of 1420 x 720, from which the expected column widths and view height in
    // the tests are derived.
    void open()
    {
        page = std::make_unique<VideoGrabberManager>(patient(), window.get());
        page->setGeometry(0, 0, 1420, 720);
        page->show();
        settle();
    }

    // Brings the page to rest after a panel change. The first round handles pending events, the
    // explicit DeferredDelete call destroys widgets released with deleteLater(), and startNow()
    // starts the camera without waiting. The last round delivers what that start posted. With the
    // review panel open there is no grabber panel, so the start is skipped.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (page && page->grabberPanel())
            page->grabberPanel()->startNow();
        QCoreApplication::processEvents();
    }

    // Pushes one picture through the handler of the most recently created controller. A failed
    // ASSERT_TRUE returns from this helper only; the calling test carries on.
    void feedFrame()
    {
        auto c = camera->last();
        ASSERT_TRUE(c && c->frameHandler);
        c->frameHandler(testPattern());
        QCoreApplication::processEvents();
    }

    // Writes a picture of the whole window. The check covers the saving alone; nothing is compared
    // with a reference here.
    void shot(const QString& name)
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->grab().toImage().save(shotPath(name)));
    }

    // Requests a still and answers it at once. The item is named after the clock, so tests that
    // want two distinct time stamps advance now between calls.
    void takeStill()
    {
        page->grabberPanel()->model()->captureImage();
        camera->last()->answerStill(testPattern());
        QCoreApplication::processEvents();
    }

    // Value of the test clock in milliseconds. It shows up in item names: the first still is
    // vg_1735000000000, and after now += 1 the next is vg_1735000000001.
    qint64 now = 1735000000000;
    // The window is also the Qt parent. Deleting the page through this pointer first is fine,
    // since a destroyed child removes itself from its parent, but the window must not be destroyed
    // before it.
    std::unique_ptr<VideoGrabberManager> page;
    QStringList notices;
    // Collects the pages that asked to be left. The pointers are compared, not dereferenced.
    QList<QWidget*> returnedFrom;
};

// Follows the camera panel from the live picture without captures, through the first still, to a
// change of device. The details button and import section are checked before and after the still,
// which ties their appearance to the first item.
TEST_F(VideoGrabberPage, LiveWithCaptionAndTwoDevices)
{
    open();
    GrabberPanel* panel = page->grabberPanel();
    ASSERT_NE(panel, nullptr);
    feedFrame();
    EXPECT_EQ(page->columnWidth(), 639); // 45 % of 1420
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Videograbber"));
    EXPECT_EQ(panel->view()->mode(), GrabberView::Mode::Live);
    EXPECT_EQ(panel->view()->height(), 288); // 40 % of 720
    EXPECT_EQ(panel->previewCaption()->text(), QStringLiteral("VORSCHAU"));
    ASSERT_NE(panel->cameraChoice(), nullptr);
    EXPECT_TRUE(hasLabel(panel, QStringLiteral("Bildquelle auswählen")));
    EXPECT_TRUE(panel->photoButton()->isVisibleTo(panel));
    EXPECT_EQ(panel->photoButton()->toolTip(), QStringLiteral("STRG LINKS + ALT LINKS + A"));
    EXPECT_FALSE(panel->detailsButton()->isVisibleTo(panel));
    EXPECT_FALSE(panel->importSection()->isVisibleTo(panel));
    shot(QStringLiteral("videograbber_live.png"));

    // One still: details and the direct import appear; the grid shows it.
    takeStill();
    ASSERT_EQ(page->items().size(), 1);
    EXPECT_EQ(page->items().first()->name(), QStringLiteral("vg_1735000000000"));
    EXPECT_TRUE(panel->detailsButton()->isVisibleTo(panel));
    EXPECT_TRUE(panel->importSection()->isVisibleTo(panel));
    shot(QStringLiteral("videograbber_live_one_capture.png"));

    // Choosing the second device.
    auto* combo = panel->cameraChoice()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("2: Gerät 2"));
    combo->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
    // the test emits it to reach the page's handler. Index 1 is the entry labelled with 2.
    emit combo->activated(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(camera->opened.last(), QStringLiteral("cam-b"));
}

TEST_F(VideoGrabberPage, TheShortcutsStillWorkAfterTheSettingsAreRebuilt)
{
    open();
    feedFrame();
    GrabberPanel* panel = page->grabberPanel();
    // Without an active window QApplication::focusWidget() returns null, and the focus checks
    // below could not work.
    QApplication::setActiveWindow(window.get());
    // A control of the settings card holds the focus when the card is made
    // anew (another camera, a switch, the start of a recording).
    auto* combo = panel->cameraChoice()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    combo->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), combo);
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    settle();
    // The focus is read afresh because the rebuild may have destroyed the combo box. It has to lie
    // inside the panel, otherwise the key presses below would not travel up to it.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(panel->isAncestorOf(focus)) << focus->metaObject()->className();
    // The keys reach the panel: a photo by its set, then Escape.
    QTest::keyPress(focus, Qt::Key_Control);
    QTest::keyPress(focus, Qt::Key_Alt, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyRelease(focus, Qt::Key_Alt, Qt::ControlModifier);
    QTest::keyRelease(focus, Qt::Key_Control);
    EXPECT_EQ(countLogged(QStringLiteral("Capturing image")), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(returnedFrom, QList<QWidget*>{page.get()});
}

// An empty device list gives the no-signal view, without caption, photo button or source choice,
// and a shortcut leads to a log entry instead of a capture.
TEST_F(VideoGrabberPage, WithoutCamera)
{
    camera->devices.clear();
    open();
    GrabberPanel* panel = page->grabberPanel();
    EXPECT_EQ(panel->view()->mode(), GrabberView::Mode::NoSignal);
    EXPECT_EQ(panel->previewCaption()->text(), QString());
    EXPECT_FALSE(panel->photoButton()->isVisibleTo(panel));
    EXPECT_EQ(panel->cameraChoice(), nullptr);
    // The shortcuts only log the warning.
    panel->model()->imageShortcut();
    EXPECT_TRUE(logged(LogLevel::Warning, QStringLiteral("Camera controller not initialized")));
    shot(QStringLiteral("videograbber_no_camera.png"));
}

// A source choice needs at least two devices; with one, neither the row nor its label is built.
TEST_F(VideoGrabberPage, OneCameraHasNoSourceRow)
{
    camera->devices = {FakeCamera::twoDevices().first()};
    open();
    EXPECT_EQ(page->grabberPanel()->cameraChoice(), nullptr);
    EXPECT_FALSE(hasLabel(page->grabberPanel(), QStringLiteral("Bildquelle auswählen")));
}

// A still is taken first so that the details button and import section would be visible. Their
// absence during the recording is then due to the recording and not to an empty list.
TEST_F(VideoGrabberPage, Recording)
{
    open();
    feedFrame();
    takeStill();
    GrabberPanel* panel = page->grabberPanel();
    QTest::mouseClick(panel->videoButton(), Qt::LeftButton);
    // The fake camera confirms start and stop separately. The button text is checked after the
    // confirmation, and the video item appears once answerStop() has handed over the file's bytes.
    camera->last()->answerStart();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->videoButton()->text(), QStringLiteral("Video beenden"));
    EXPECT_FALSE(panel->detailsButton()->isVisibleTo(panel));
    EXPECT_FALSE(panel->importSection()->isVisibleTo(panel));
    EXPECT_FALSE(panel->cameraChoice()->findChild<QComboBox*>()->isEnabled());
    shot(QStringLiteral("videograbber_recording.png"));
    QTest::mouseClick(panel->videoButton(), Qt::LeftButton);
    camera->last()->answerStop(fakeMp4());
    QCoreApplication::processEvents();
    ASSERT_EQ(page->items().size(), 2);
    EXPECT_EQ(page->items().last()->extension(), QStringLiteral("mp4"));
    EXPECT_EQ(panel->videoButton()->text(), QStringLiteral("Video starten"));
}

// Shows the different treatment of a held key: the video set toggles once per real press, while
// the photo set fires again on each repeat.
TEST_F(VideoGrabberPage, HeldVideoSetTogglesOnceAndEscapeLeaves)
{
    open();
    VoidCallbackShortcut* keys = page->grabberPanel()->shortcuts();
    auto send = [&](QEvent::Type type, Qt::Key key, bool repeat = false) {
        // The events carry no modifiers, so the set can be recognised only from the sequence of
        // presses and releases sent to the shortcut widget.
        QKeyEvent e(type, key, {}, QString(), repeat);
        QApplication::sendEvent(keys, &e);
    };
    send(QEvent::KeyPress, Qt::Key_Control);
    send(QEvent::KeyPress, Qt::Key_Alt);
    send(QEvent::KeyPress, Qt::Key_V);
    // Mimics keyboard auto-repeat as pairs of release and press marked as repeats. If one of the
    // 20 pairs counted as a new press, the video would be toggled again and the log count would
    // exceed 1.
    for (int i = 0; i < 20; ++i) {
        send(QEvent::KeyRelease, Qt::Key_V, true);
        send(QEvent::KeyPress, Qt::Key_V, true);
    }
    EXPECT_TRUE(page->grabberPanel()->model()->recording());
    EXPECT_EQ(countLogged(QStringLiteral("Capturing video")), 1);
    send(QEvent::KeyRelease, Qt::Key_V);
    // The photo set repeats.
    send(QEvent::KeyPress, Qt::Key_A);
    // The first press and one repeat make two requests, although a recording is running. Neither
    // still is answered, so both remain in the controller's list.
    send(QEvent::KeyPress, Qt::Key_A, true);
    EXPECT_EQ(countLogged(QStringLiteral("Capturing image")), 2);
    EXPECT_EQ(camera->last()->stills.size(), 2u);
    send(QEvent::KeyRelease, Qt::Key_A);
    send(QEvent::KeyRelease, Qt::Key_Alt);
    send(QEvent::KeyRelease, Qt::Key_Control);
    send(QEvent::KeyPress, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(returnedFrom, QList<QWidget*>{page.get()});
}

// Switches from camera to review panel and back, and checks what survives: the item names and the
// stored caption size do, the position of the caption does not.
TEST_F(VideoGrabberPage, ReviewPanelAndBack)
{
    open();
    feedFrame();
    takeStill();
    now += 1;
    takeStill();
    // Chosen for the size label: 2621440 / (1024 * 1024) = 2.5, shown as 2.50 MB.
    page->items().at(1)->insert(QStringLiteral("size"), 2621440);
    box->put(QStringLiteral("patientInfoSize"), 41.0);
    page->grabberPanel()->model()->setHorizontal(40);
    QTest::mouseClick(page->grabberPanel()->detailsButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(page->reviewPanel(), nullptr);
    EXPECT_EQ(page->grabberPanel(), nullptr);
    EXPECT_TRUE(camera->controllers.back()->destroyed); // the camera panel closed
    // 39 % gives 553.8, which is rounded up to 554.
    EXPECT_EQ(page->columnWidth(), 554); // 39 % of 1420
    ASSERT_NE(page->reviewPanel()->noFileLabel(), nullptr);
    EXPECT_EQ(page->reviewPanel()->noFileLabel()->text(), QStringLiteral("Aktuell ist keine Datei ausgewählt"));
    shot(QStringLiteral("videograbber_review_nofile.png"));

    page->onSelectIndex(1);
    settle();
    GrabberReviewPanel* review = page->reviewPanel();
    ASSERT_NE(review->itemNameField(), nullptr);
    EXPECT_EQ(review->itemNameField()->text(), QStringLiteral("vg_1735000000001"));
    EXPECT_EQ(review->sizeLabel()->text(), QStringLiteral("2.50 MB"));
    EXPECT_EQ(review->extensionLabel()->text(), QStringLiteral("jpg"));
    shot(QStringLiteral("videograbber_review.png"));
    // Clearing keeps the last name; a.b is stored, shown as a after a redraw.
    review->itemNameField()->selectAll();
    // Each edit is written to the item at once, except that an empty field leaves the stored name
    // alone.
    QTest::keyClick(review->itemNameField(), Qt::Key_Backspace);
    EXPECT_EQ(page->items().at(1)->name(), QStringLiteral("vg_1735000000001"));
    QTest::keyClicks(review->itemNameField(), QStringLiteral("a.b"));
    EXPECT_EQ(page->items().at(1)->name(), QStringLiteral("a.b"));
    // The detour over index 0 is needed to redraw the field. Selecting index 1 while it is current
    // would clear the selection instead.
    page->onSelectIndex(0);
    page->onSelectIndex(1);
    settle();
    EXPECT_EQ(page->reviewPanel()->itemNameField()->text(), QStringLiteral("a"));
    // A second click on the current item clears it.
    page->onSelectIndex(1);
    settle();
    EXPECT_EQ(page->currentItemIndex(), -1);
    EXPECT_NE(page->reviewPanel()->noFileLabel(), nullptr);

    // Back: the camera is listed and started again, overlay on, position
    // 0, 0; the size stays as stored.
    const int opened = int(camera->opened.size());
    QTest::mouseClick(page->reviewPanel()->backButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(page->grabberPanel(), nullptr);
    EXPECT_GT(camera->opened.size(), opened);
    GrabberPanelModel* model = page->grabberPanel()->model();
    EXPECT_TRUE(model->overlay());
    EXPECT_EQ(model->horizontal(), 0);
    EXPECT_DOUBLE_EQ(model->patientInfoSize(), 41.0);
    EXPECT_EQ(page->columnWidth(), 639);
}

// Date and time are asked one after the other, and the time stamp changes only when both are
// given. The pickers are replaced by functions that answer immediately.
TEST_F(VideoGrabberPage, TimeStampPickerAndEmptiedGrid)
{
    open();
    takeStill();
    page->onShowDetails();
    settle();
    // The pickers hold these variables by reference, so changing them later alters the next answer
    // without installing new pickers.
    std::optional<QDate> date = QDate(2024, 12, 24);
    std::optional<QTime> time = QTime(9, 30);
    QTime initialTime;
    GrabberReviewPanel::setPickers(
        [&](QWidget*, QDate, QDate first, QDate last, std::function<void(std::optional<QDate>)> done) {
            EXPECT_EQ(first, QDate(1900, 1, 1));
            EXPECT_EQ(last, QDate(2100, 1, 1));
            done(date);
        },
        [&](QWidget*, QTime initial, std::function<void(std::optional<QTime>)> done) {
            initialTime = initial;
            done(time);
        });
    QTest::mouseClick(page->reviewPanel()->timeStampButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->flow().examinationTimeStamp, QStringLiteral("24.12.2024 09:30"));
    EXPECT_EQ(initialTime, QTime(0, 0));
    EXPECT_EQ(page->reviewPanel()->timeStampButton()->text(), QStringLiteral("24.12.2024 09:30"));
    time.reset(); // cancelled
    // The new date is delivered but the time picker then returns nothing. The earlier time stamp
    // must stay whole, without the 2020 date mixed in.
    date = QDate(2020, 1, 1);
    QTest::mouseClick(page->reviewPanel()->timeStampButton(), Qt::LeftButton);
    EXPECT_EQ(page->flow().examinationTimeStamp, QStringLiteral("24.12.2024 09:30"));

    // Removing the last item closes the review panel.
    page->preview()->removeItem(0);
    settle();
    EXPECT_FALSE(page->showDetails());
    EXPECT_NE(page->grabberPanel(), nullptr);
}

// A capture file lives as long as its item is waiting: a successful upload deletes it, a failed
// one keeps it, and destroying the page deletes the remainder.
TEST_F(VideoGrabberPage, StoredCapturesLeaveTheFolderAndLeavingDropsTheRest)
{
    open();
    takeStill();
    now += 5;
    takeStill();
    const QString stored = page->items().at(0)->value(QStringLiteral("capturePath")).toString();
    const QString dropped = page->items().at(1)->value(QStringLiteral("capturePath")).toString();
    EXPECT_TRUE(QFileInfo::exists(stored) && QFileInfo::exists(dropped));
    // The index ties a result to its position in the list given to from(): 0 is the stored item, 1
    // the dropped one. The second result keeps its default outcome, which does not count as
    // uploaded.
    UploadResult ok;
    ok.index = 0;
    ok.outcome = UploadResult::Outcome::Uploaded;
    UploadResult failed;
    failed.index = 1;
    page->uploadFinished(page->flow(), UploadPageOutcome::from({page->items().at(0), page->items().at(1)}, {ok, failed}, true));
    EXPECT_FALSE(QFileInfo::exists(stored));
    EXPECT_TRUE(QFileInfo::exists(dropped));
    EXPECT_EQ(page->items().size(), 1); // the failed one stays
    page.reset();
    EXPECT_FALSE(QFileInfo::exists(dropped));
}

// Lays out a capture folder as an interrupted run would leave it, then checks that another
// patient's store finds nothing while the right patient gets the capture back with one notice.
TEST_F(VideoGrabberPage, CapturesLeftByACrashReturnForTheirPatientOnly)
{
    // Captures of an earlier run, as the page writes them.
    {
        CaptureStore earlier(work.path(), QStringLiteral("127.0.0.1:33010"), patient());
        earlier.storeStill(earlier.reserveName(500), 500, StillEncoder::encodeJpeg(testPattern().scaled(64, 36)));
        // The files are copied while the store is alive, so the test does not rely on what the
        // folder holds once the store is destroyed. They are put back below, where mid(5) cuts off
        // the five characters of keep_.
        QDir d(earlier.folder());
        for (const QString& f : d.entryList(QDir::Files))
            QFile::copy(d.filePath(f), work.filePath(QStringLiteral("keep_") + f));
    }
    QDir().mkpath(work.filePath(QStringLiteral("data/videograbber/42")));
    for (const QString& f : QDir(work.path()).entryList({QStringLiteral("keep_*")}, QDir::Files))
        QFile::rename(work.filePath(f), work.filePath(QStringLiteral("data/videograbber/42/") + f.mid(5)));
    // Host and port have to give the same server string that the stores in this test were built
    // with, and must be set before open() creates the page.
    Config::instance().server_ip = QStringLiteral("127.0.0.1");
    Config::instance().server_port = QStringLiteral("33010");

    // Another patient with the same id does not get them (the rules in
    // detail: CaptureStore's tests).
    {
        Patient other = patient();
        other.firstname = QStringLiteral("Anna");
        // This store is created and destroyed before open(). The item found afterwards shows that
        // a store of the wrong patient leaves the files in place.
        CaptureStore otherStore(work.path(), QStringLiteral("127.0.0.1:33010"), other);
        EXPECT_TRUE(otherStore.recover().isEmpty());
    }
    EXPECT_TRUE(notices.isEmpty());
    open();
    ASSERT_EQ(page->items().size(), 1);
    EXPECT_EQ(page->items().first()->name(), QStringLiteral("vg_500"));
    EXPECT_EQ(notices, QStringList{VideoGrabberManager::recoveredTitle() + ": " + VideoGrabberManager::recoveredText(1)});
}

// create() takes the patient from the patient box. Without an entry it logs and returns null; with
// one it returns a page that already has a title and a category.
TEST_F(VideoGrabberPage, OpensNothingWithoutACurrentPatient)
{
    EXPECT_EQ(VideoGrabberManager::create(window.get()), nullptr);
    EXPECT_TRUE(logged(LogLevel::Shout, QStringLiteral("no current_patient")));
    BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(patient()));
    std::unique_ptr<VideoGrabberManager> opened(VideoGrabberManager::create(window.get()));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->currentPatient().id, 42);
    EXPECT_TRUE(opened->flow().titleController.text().startsWith(QStringLiteral("u_")));
    // Two characters for u_ and 13 more, the length of a millisecond value such as 1735000000000.
    EXPECT_EQ(opened->flow().titleController.text().size(), 15);
    EXPECT_EQ(opened->flow().selectedCategory->name, QStringLiteral("Video"));
}

// Records a new key set on the row and then tries both sets on the panel's shortcut widget.
TEST_F(VideoGrabberPage, RecordingANewPhotoShortcutOnItsRow)
{
    open();
    GrabberPanel* panel = page->grabberPanel();
    ASSERT_NE(panel->imageShortcutRow(), nullptr);
    EXPECT_EQ(panel->imageShortcutRow()->text(), QStringLiteral("STRG LINKS + ALT LINKS + A"));
    QTest::mouseClick(panel->imageShortcutRow(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Fetched again after the click, since the row may have been replaced when recording began.
    GrabberShortcutRow* row = panel->imageShortcutRow();
    EXPECT_EQ(row->text(), QStringLiteral("3 Tasten für Shortcut betätigen..."));
    shot(QStringLiteral("videograbber_recording_shortcut.png"));
    auto send = [&](QWidget* to, QEvent::Type type, Qt::Key key) {
        QKeyEvent e(type, key, {}, QString());
        QApplication::sendEvent(to, &e);
    };
    // Control, its release, Control again, Alt, then K.
    send(row, QEvent::KeyPress, Qt::Key_Control);
    // A key released before the set is complete drops out. The second Control press therefore
    // starts over, and the result is Control, Alt, K and not a set with Control twice.
    send(row, QEvent::KeyRelease, Qt::Key_Control);
    send(row, QEvent::KeyPress, Qt::Key_Control);
    send(row, QEvent::KeyPress, Qt::Key_Alt);
    send(row, QEvent::KeyPress, Qt::Key_K);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->model()->trackingImage());
    EXPECT_EQ(panel->imageShortcutRow()->text(), QStringLiteral("STRG LINKS + ALT LINKS + K"));
    // The third key is stored as the code of the lower-case letter: k is 0x6b.
    EXPECT_EQ(box->get(QStringLiteral("image_3")).toLongLong(), 0x6b);
    EXPECT_EQ(countLogged(QStringLiteral("Capturing image")), 0); // nothing taken while recording
    // The new set takes photos now, the old one no longer.
    VoidCallbackShortcut* keys = panel->shortcuts();
    send(keys, QEvent::KeyPress, Qt::Key_Control);
    send(keys, QEvent::KeyPress, Qt::Key_Alt);
    send(keys, QEvent::KeyPress, Qt::Key_A);
    // Releasing A leaves Control and Alt held, so the K that follows completes the new set.
    send(keys, QEvent::KeyRelease, Qt::Key_A);
    EXPECT_EQ(countLogged(QStringLiteral("Capturing image")), 0);
    send(keys, QEvent::KeyPress, Qt::Key_K);
    EXPECT_EQ(countLogged(QStringLiteral("Capturing image")), 1);
}

// With readyAtOnce off the camera start stays pending, which must show as loading and not as a
// missing signal.
TEST_F(VideoGrabberPage, WhileTheCameraStarts)
{
    camera->readyAtOnce = false;
    open();
    GrabberPanel* panel = page->grabberPanel();
    EXPECT_EQ(panel->view()->mode(), GrabberView::Mode::Loading);
    EXPECT_FALSE(panel->model()->hasController());
    shot(QStringLiteral("videograbber_loading.png"));
}

TEST_F(VideoGrabberPage, DuplicateNamesAreFoundAlsoOutsideTheSelection)
{
    open();
    takeStill();
    now += 1;
    takeStill();
    // Writes the same name directly into both items, since captures taken at different times get
    // different names.
    for (const ImportItemPtr& item : page->items())
        item->insert(QStringLiteral("name"), QStringLiteral("vg_1"));
    // Only the first item is selected, yet its name also occurs in the unselected second one, so
    // the upload must be refused.
    page->selectedItems() = {page->items().at(0)};
    EXPECT_EQ(page->flow().canUpload(), UploadPageRules::duplicateMessage(QStringLiteral("vg_1")));
    // The duplicate names are still there. The expected message shows that the empty title is
    // reported ahead of them.
    page->flow().titleController.setText(QString());
    EXPECT_EQ(page->flow().canUpload(), UploadPageRules::emptyTitleMessage());
    // The data of the upload: the selection when there is one.
    EXPECT_EQ(page->flow().resolveData(), page->selectedItems());
    page->selectedItems().clear();
    EXPECT_EQ(page->flow().resolveData(), page->items());
    // The category of every file is the page's.
    EXPECT_EQ(page->uploadCategory(page->flow().selectedCategory)->name, QStringLiteral("Video"));
    EXPECT_TRUE(page->sameCategory());
    EXPECT_TRUE(page->closeWhenDone(false));
    EXPECT_FALSE(page->closeWhenDone(true));
}
