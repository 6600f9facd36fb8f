// The import page in both modes: opening, the form's file and folder runs,
// "Bezeichnung", the time stamp, "Quell- Datei löschen" against the
// practice-server stand-in, DICOM previews through the real Tarvex, the
// scanner panel through the TWAIN test tool, and patients switched while a
// run is still going. Screenshots of the page empty and filled, the scanner
// page and its dialog.
#include "frontend/pages/importmanager/ImportManager.h"

#include "backend/CategoryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "backend/export/UploadManager.h"
#include "frontend/AppWindow.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/UploadPageFlow.h"
#include "frontend/pages/examination/PatientInfo.h"
#include "frontend/pages/importmanager/ExaminationTimePicker.h"
#include "frontend/pages/importmanager/ImportManagerPanel.h"
#include "frontend/pages/importmanager/ImportManagerPreview.h"
#include "frontend/pages/importmanager/ScanRun.h"
#include "frontend/pages/importmanager/ScannerImportPanel.h"
#include "frontend/pages/importmanager/ScannerSettingsDialog.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/AnimatedButton.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/DateTimePickerDialogs.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PelvaneSwitch.h"
#include "helpers/SettingsDropdown.h"
#include "helpers/Volumes.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"
#include "platform/PluginRegistry.h"
#include "platform/ProcessRunner.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"
#include "support/TwainFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QScrollBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the event loop until `done` holds or the time is up. Tests also pass a condition that is
// never true, to give late work a fixed time in which it could still do something wrong.
bool spinUntil(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the wait from using a full core while worker threads or child
        // processes are busy.
        QThread::msleep(2);
    }
    // Asked once more after the loop, so a condition met just as the time ran out still counts.
    return done();
}

// Gives encoded bytes that can be written out as a picture file. JPEG is lossy: a decoded pixel
// may differ slightly from `color`, so tests should not compare it exactly.
QByteArray jpeg(const QColor& color, int w = 64, int h = 48)
{
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return bytes;
}

// Answers at once with the paths a test has set, and remembers whether several files were allowed.
class FakeFilePicker : public FilePicker {
public:
    QStringList pickFiles(const QString&, const QStringList&, bool multiple) override
    {
        lastMultiple = multiple;
        return files;
    }
    QString pickFolder(const QString&, const QString&) override { return folder; }
    QStringList files;
    QString folder;
    bool lastMultiple = false;
};

// Answers with futures that are already finished. An empty `date` or `time` stands for a cancelled
// dialog, and the start values and range passed in are kept for the test to check.
class FakeTimePicker : public ExaminationTimePicker {
public:
    QFuture<std::optional<QDate>> pickDate(QWidget*, const QDate& initial, const QDate& first, const QDate& last) override
    {
        initialDate = initial;
        range = {first, last};
        return QtFuture::makeReadyFuture(date);
    }
    QFuture<std::optional<QTime>> pickTime(QWidget*, const QTime& initial) override
    {
        initialTime = initial;
        return QtFuture::makeReadyFuture(time);
    }
    std::optional<QDate> date;
    std::optional<QTime> time;
    QDate initialDate;
    QTime initialTime;
    std::pair<QDate, QDate> range;
};

// Two patients with different ids, so that a test can switch from one to the other and tell whose
// page it has.
Patient lukas() { return Patient(1007, QStringLiteral("Lukas"), QStringLiteral("Fuchs"), QStringLiteral("2011-06-05")); }
Patient hans() { return Patient(1009, QStringLiteral("Hans-Jörg"), QStringLiteral("Löwe"), QStringLiteral("1970-02-14")); }

// Sets up the process-wide state the page reads: boxes, categories, config, upload timing, logger
// and platform plugins, with a window to hold the page. Whatever is global here and would point
// into the fixture has to be undone in TearDown.
class ImportManagerTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the lines below would go on to use a server that may not have started.
        if (HasFatalFailure())
            return;
        ProcessRunner::setInstance(nullptr);
        TwainFixture::resetEnvironment();
        Fonts::load();
        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        QDir().mkpath(server->transferDir());
        // Closed before the directory changes, so that the boxes opened below belong to this
        // test's own work folder and hold no patient from an earlier test.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient", "dashboard", "videograbber"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        // The dropdown tests look up these names, and open() uses id 2 as the page's category.
        CategoryStorage::instance().setCategories(
            {Category(GraphQLNumber(1), QStringLiteral("Foto")), Category(GraphQLNumber(2), QStringLiteral("Röntgen"))});
        Config& c = Config::instance();
        c.gdt_exportimages = false;
        c.animations_activated = false;
        // QTemporaryDir appends a random suffix to the template, so the folder is a short path
        // beginning with "g" directly under the temp directory.
        gdt = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/g"));
        c.gdt_exportfolder = gdt->path();
        // The start, downscale and attachment waits are zero and polling runs every 10 ms, so an
        // upload ends well within the 20 seconds spinUntil allows by default.
        UploadManager::Timing t;
        t.startDelayMs = 0;
        t.downscaleWaitMs = 0;
        t.attachmentWaitMs = 0;
        t.exportFileWaitMs = 300;
        t.pollMs = 10;
        t.requestTimeoutMs = 4000;
        UploadManager::setTiming(t);

        Logger::setRootLevel(LogLevel::Fine);
        // The level goes in front of the message, so a test can match "ERROR: ..." and thereby
        // check the level as well as the text.
        Logger::setRootSubscriber([this](const LogRecord& r) {
            log << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });
        picker = std::make_shared<FakeFilePicker>();
        registry.registrarFor(QStringLiteral("FilePickerPlugin"))->registerLayer(picker);
        // Platform gets the address of a fixture member; TearDown has to take it back before the
        // registry is destroyed.
        Platform::setRegistry(&registry);
        returns = 0;
        // Counts the returns instead of changing the screen, so the page stays in place and a test
        // can trigger a second return on it.
        ModuleEntry::setReturnHandler([this](QWidget*) { ++returns; });

        window = std::make_unique<QWidget>();
        // With side margins of 55 this leaves 1420 - 2 * 55 = 1310 pixels for the page's width;
        // the layout tests depend on the size.
        window->resize(1420, 720);
        window->setAutoFillBackground(true);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, QColor(0xFE, 0xFB, 0xFF));
        window->setPalette(pal);
        // Constructed with the window as parent, the layout installs itself there and is owned by
        // it.
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(55, 50, 55, 0);
        window->show();
        // Key events and focus depend on an active window, which a test run does not get from a
        // user's click.
        QApplication::setActiveWindow(window.get());
        AppWindow::setMainWindow(window.get());
    }

    // The order matters: dialogs and a running scan end first, then the model and the window go,
    // and the globals they may use are reset last.
    void TearDown() override
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            // Deleted here and now, so that a dialog which closes with a delay cannot stay topmost
            // and keep this loop going.
            delete d;
        }
        // A scan outlives the page that started it, so it has to end before the state around it is
        // taken down.
        spinUntil([] { return !ScanRun::running(); });
        model.reset();
        window.reset();
        // Processing events without a running event loop does not carry out deleteLater(), so the
        // deferred deletions are sent explicitly while the handlers and the registry are still
        // set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ModuleEntry::setReturnHandler({});
        Platform::setRegistry(nullptr);
        AppWindow::setMainWindow(nullptr);
        // The subscriber writes to `log`, a member of this fixture, and must not be called after
        // it is gone.
        Logger::setRootSubscriber({});
        UploadManager::setTiming({});
        BoxStore::instance().closeAll();
        qunsetenv(Volumes::environmentVariable);
        CategoryStorage::instance().setCategories({});
        TwainFixture::resetEnvironment();
        ImportManager::setScannerToolPath(QString());
    }

    // The page as the content area shows it, for the given patient.
    ImportManager* open(Runmode mode = Runmode::normal, const Patient& patient = lukas())
    {
        // Must come before create(), which reads the current patient from this box and returns
        // null when there is none.
        BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(patient));
        ImportManager* page = ImportManager::create(mode, Category(GraphQLNumber(2), QStringLiteral("Röntgen")), window.get());
        if (!page)
            return nullptr;
        window->layout()->addWidget(page);
        // The model is made for the first page of a test. A second open() in the same test, as
        // after a change of patient, keeps that model and puts the new page into the window's
        // layout only.
        if (!model) {
            model = std::make_unique<ContentTransformerModel>(page);
            model->provideTo(window.get());
        }
        page->show();
        page->patientInfo()->collapse();
        // Lets the layout settle, so that widths and positions are valid when the test measures
        // them.
        QApplication::processEvents();
        return page;
    }

    // Returns the path so that a test can load the picture again and check its pixels.
    QString shot(const QString& name)
    {
        QApplication::processEvents();
        const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + name;
        // An EXPECT, since the ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_TRUE(window->grab().toImage().save(path));
        return path;
    }

    // Null when no dialog is open or its content is no PelvaneDialog. Several tests use the result
    // unchecked, so they first have to wait for the dialog.
    PelvaneDialog* topDialog() const
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        return d ? qobject_cast<PelvaneDialog*>(d->content()) : nullptr;
    }
    // Joins the texts of the labels found in the top dialog, so a test can search for a phrase
    // without knowing which label carries it. Empty when there is no dialog.
    QString dialogText() const
    {
        QStringList texts;
        if (PelvaneDialog* f = topDialog())
            for (QLabel* l : f->findChildren<QLabel*>())
                texts << l->text();
        return texts.join(QLatin1Char('\n'));
    }
    // Takes down stacked dialogs from the top, so a test can go on with the page beneath them.
    void closeDialogs()
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
    }

    // Keeps the order of the page's items, so a comparison checks the sequence as well as the
    // names.
    QStringList names(ImportManager* page) const
    {
        QStringList out;
        for (const ImportItemPtr& i : page->items())
            out << i->name();
        return out;
    }

    QString write(const QString& relative, const QByteArray& bytes) { return work.write(relative, bytes); }

    // Declared first and therefore destroyed last of these members: the folder is still there
    // while the window, model and registry go.
    TempWorkDir work;
    std::unique_ptr<QTemporaryDir> gdt;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ContentTransformerModel> model;
    PluginRegistry registry;
    std::shared_ptr<FakeFilePicker> picker;
    QStringList log;
    int returns = 0;
};

// A preview maker that fails for names starting with "a" and else gives a
// picture at once.
ImportRun::PreviewMaker failingForA()
{
    // Failure is an empty optional inside a finished future, not a future that fails.
    return [](const QString& name, const QByteArray&) {
        if (name.startsWith(QLatin1Char('a')))
            return QtFuture::makeReadyFuture(std::optional<QByteArray>());
        return QtFuture::makeReadyFuture(std::optional<QByteArray>(jpeg(Qt::red)));
    };
}

TEST_F(ImportManagerTest, WithoutACurrentPatientThePageDoesNotOpen)
{
    // Calls create() directly because open() would store a patient first.
    ImportManager* page = ImportManager::create(Runmode::normal, Category(GraphQLNumber(2), QStringLiteral("Röntgen")),
                                                window.get());
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(log.filter(QStringLiteral("ERROR: Cannot open Importmanager: no current_patient stored")).size(), 1);
    EXPECT_EQ(topDialog()->titleLabel()->text(), QStringLiteral("Kein Patient geöffnet"));
}

TEST_F(ImportManagerTest, EmptyPageSplitsThreeToSix)
{
    ImportManager* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Importmanager"));
    EXPECT_EQ(page->patientInfo()->nameLabel()->text(), QStringLiteral("Fuchs, Lukas"));
    const int form = page->panel()->width();
    const int preview = page->preview()->width();
    EXPECT_EQ(page->divider()->width(), ImportManager::kDividerWidth);
    // The form is at most 1310 / 3, about 436 pixels wide, so one pixel of rounding moves the
    // ratio by about 0.005. The tolerance of 0.02 takes that in but not a different split.
    EXPECT_NEAR(double(preview) / form, 2.0, 0.02);
    // A tenth of the window's 720 pixels: the form starts at 72.
    EXPECT_EQ(page->panel()->y(), window->height() / 10);
    EXPECT_EQ(page->panel()->noItemLabel()->text(), QStringLiteral("Datei auswählen"));
    // Without an item there is nothing to import, and the button does not exist at all rather than
    // being disabled.
    EXPECT_EQ(page->panel()->importButton(), nullptr);
    EXPECT_TRUE(page->preview()->grid()->showsEmptyImage());
    EXPECT_FALSE(page->preview()->progressBar()->isVisible());
    EXPECT_TRUE(page->flow().titleController.text().startsWith(QStringLiteral("u_")));
    EXPECT_EQ(page->panel()->timeStampButton()->text(), page->flow().examinationTimeStamp);
    EXPECT_FALSE(page->panel()->deleteSource());
    EXPECT_FALSE(page->panel()->nettedSearch());
    const QImage image = QImage(shot(QStringLiteral("import_manager_empty.png")));
    // The divider in the secondary colour.
    const QPoint divider = page->divider()->mapTo(window.get(), QPoint(2, 100));
    // Uses a widget position as an image position, which holds when the window is drawn at a
    // device pixel ratio of 1.
    EXPECT_EQ(image.pixelColor(divider), Config::secondaryColor());
}

TEST_F(ImportManagerTest, PickedFilesStopAtAnUnconvertibleDicomFile)
{
    ImportManager* page = open();
    page->panel()->setPreviewMaker(failingForA());
    // The content of a.dcm does not matter, since the preview maker set above goes by the name. It
    // has to come first: the run must stop there and never reach b.jpg.
    picker->files = {write(QStringLiteral("in/a.dcm"), "DICM"), write(QStringLiteral("in/b.jpg"), jpeg(Qt::blue))};
    page->panel()->importFiles();
    ASSERT_TRUE(spinUntil([&] { return AnimatedDialog::topmost() != nullptr; }));
    EXPECT_TRUE(picker->lastMultiple);
    EXPECT_EQ(topDialog()->titleLabel()->text(), QStringLiteral("Da ist etwas schief gegangen!"));
    EXPECT_TRUE(dialogText().contains(ImportManagerPanel::cannotConvertText()));
    // Waits out a time in which a run that wrongly went on could still add b.jpg; checking at once
    // might pass too early.
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(page->items().isEmpty());
    EXPECT_FALSE(page->isLoading());
    EXPECT_FALSE(page->preview()->progressBar()->isVisible());
}

// The counterpart to picked files: the same two files, but in a folder run the failed one is
// reported and the next is still taken in.
TEST_F(ImportManagerTest, AFolderGoesOnAfterAnUnconvertibleDicomFile)
{
    ImportManager* page = open();
    page->panel()->setPreviewMaker(failingForA());
    write(QStringLiteral("in/a.dcm"), "DICM");
    write(QStringLiteral("in/b.jpg"), jpeg(Qt::blue));
    picker->folder = work.filePath(QStringLiteral("in"));
    page->panel()->importFolder();
    // The dialog may already be open while the run is still going, so the closing log message
    // serves as the sign that it is over.
    ASSERT_TRUE(spinUntil([&] { return !log.filter(QStringLiteral("Finished scan of")).isEmpty(); }));
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(names(page), QStringList{QStringLiteral("b")});
    EXPECT_EQ(page->items().first()->extension(), QStringLiteral("jpg"));
    EXPECT_EQ(topDialog()->titleLabel()->text(), QStringLiteral("Da ist etwas schief gegangen!"));
    EXPECT_EQ(log.filter(QStringLiteral("Scanning ") + picker->folder + QStringLiteral(" for images to import")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("Finished scan of ") + picker->folder).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("ERROR: Could not create thumbnail for dcm file")).size(), 1);
}

// Picked files keep the extension as written, and a name without a dot serves as its own
// extension: "JPG" and "README". The folder run gives "jpg" and an empty one for the same two
// files.
TEST_F(ImportManagerTest, PickedAndFoundExtensionsAndAnUnreadableFile)
{
    ImportManager* page = open();
    write(QStringLiteral("in/Scan.JPG"), jpeg(Qt::green));
    write(QStringLiteral("in/README"), "text");
    // The target gone.jpg is never written, so the link is listed but cannot be read.
    ASSERT_TRUE(QFile::link(work.filePath(QStringLiteral("in/gone.jpg")), work.filePath(QStringLiteral("in/link.jpg"))));
    picker->files = {work.filePath(QStringLiteral("in/Scan.JPG")), work.filePath(QStringLiteral("in/README"))};
    page->panel()->importFiles();
    ASSERT_TRUE(spinUntil([&] { return page->items().size() == 2 && !page->isLoading(); }));
    EXPECT_EQ(page->items().at(0)->extension(), QStringLiteral("JPG"));
    EXPECT_EQ(page->items().at(1)->extension(), QStringLiteral("README"));
    EXPECT_EQ(page->items().at(0)->category()->name, QStringLiteral("Röntgen"));
    EXPECT_TRUE(log.contains(QStringLiteral("INFO: Got selected file Scan for import")));

    picker->folder = work.filePath(QStringLiteral("in"));
    page->panel()->importFolder();
    // Waits for both, because the items are checked after the run and the message about the
    // skipped link after that.
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading() && AnimatedDialog::topmost(); }));
    // The dangling link is skipped and named; the rest goes on.
    EXPECT_EQ(page->items().size(), 4);
    QStringList found;
    // Items 0 and 1 come from the picked files; the folder run appended 2 and 3.
    for (int i = 2; i < 4; ++i)
        found << page->items().at(i)->name() + QLatin1Char('|') + page->items().at(i)->extension();
    // The folder is listed unsorted, so the two results are sorted before comparing. The "|" keeps
    // an empty extension visible, as in "README|".
    found.sort();
    EXPECT_EQ(found, (QStringList{"README|", "Scan|jpg"}));
    EXPECT_EQ(dialogText().count(QStringLiteral("link.jpg")), 1);
    EXPECT_TRUE(dialogText().contains(QStringLiteral("konnte nicht gelesen werden und wurde übersprungen")));
}

TEST_F(ImportManagerTest, FilledPageNamesAndTheCurrentItem)
{
    ImportManager* page = open();
    const QList<QColor> colors{QColor(0xD3, 0x2F, 0x2F), QColor(0x38, 0x8E, 0x3C), QColor(0x19, 0x76, 0xD2),
                               QColor(0xFB, 0xC0, 0x2D), QColor(0x7B, 0x1F, 0xA2)};
    QStringList files;
    // Pictures of 1920 / 8 by 1080 / 8, that is 240 by 135 pixels, in five colours that can be
    // told apart in the screenshot.
    for (int i = 0; i < colors.size(); ++i)
        files << write(QStringLiteral("in/Aufnahme %1.jpg").arg(i + 1), jpeg(colors.at(i), 1920 / 8, 1080 / 8));
    picker->files = files;
    page->panel()->importFiles();
    ASSERT_TRUE(spinUntil([&] { return page->items().size() == 5 && !page->isLoading(); }));
    // The first item taken in is current; later ones do not move it.
    EXPECT_EQ(page->currentItemIndex(), 0);
    QLineEdit* name = page->panel()->itemNameField();
    ASSERT_NE(name, nullptr);
    // The file is called "Aufnahme 1.jpg"; the item's name loses the blank as well as the
    // extension.
    EXPECT_EQ(name->text(), QStringLiteral("Aufnahme1"));
    EXPECT_EQ(page->panel()->extensionLabel()->text(), QStringLiteral("jpg"));
    EXPECT_NE(page->panel()->importButton(), nullptr);

    // Typing writes the name; an emptied field keeps the last one.
    name->selectAll();
    // Key clicks go through the field like a user's typing, so Qt emits textEdited, which
    // setText() does not.
    QTest::keyClicks(name, QStringLiteral("Oberkiefer"));
    EXPECT_EQ(page->items().first()->name(), QStringLiteral("Oberkiefer"));
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(page->items().first()->name(), QStringLiteral("Oberkiefer"));
    // A name set from outside is no user edit.
    page->panel()->refresh();
    // The field is fetched again after the refresh instead of using `name`, which may point to a
    // replaced widget. setText() emits textChanged but not textEdited, so the item keeps its name.
    page->panel()->itemNameField()->setText(QString());
    EXPECT_EQ(page->items().first()->name(), QStringLiteral("Oberkiefer"));

    page->onSelectIndex(2);
    EXPECT_EQ(page->panel()->itemNameField()->text(), QStringLiteral("Aufnahme3"));
    // Selecting the current index a second time clears the selection, hence -1.
    page->onSelectIndex(2);
    EXPECT_EQ(page->currentItemIndex(), -1);
    EXPECT_EQ(page->panel()->noItemLabel()->text(), QStringLiteral("Datei auswählen"));
    page->onSelectIndex(0);
    page->selectedItems() << page->items().at(1) << page->items().at(3);
    // The selection was changed directly in the list, so the grid has to be told to take it over.
    page->preview()->grid()->sync();
    // The grid prepares its pictures after the items exist; a screenshot taken earlier could show
    // gaps.
    ASSERT_TRUE(spinUntil([&] { return page->preview()->grid()->pendingPictures() == 0; }));
    shot(QStringLiteral("import_manager_filled.png"));
    // The form's lower cards: "Bilddaten" of the current item and "Import".
    QScrollBar* bar = page->panel()->scrollArea()->verticalScrollBar();
    // The lower cards lie outside the visible part of the form until it is scrolled down.
    bar->setValue(bar->maximum());
    const QImage lower(shot(QStringLiteral("import_manager_filled_form.png")));
    AnimatedButton* button = page->panel()->importButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("JETZT IMPORTIEREN"));
    EXPECT_EQ(button->buttonWidth(), 300);
    EXPECT_EQ(button->buttonHeight(), 60);
    // The whole button lies inside the form.
    const QRect inForm(button->mapTo(page->panel(), QPoint(0, 0)), button->size());
    EXPECT_GE(inForm.left(), 0);
    EXPECT_LE(inForm.right(), page->panel()->width());
    EXPECT_FALSE(lower.isNull());
}

TEST_F(ImportManagerTest, ThePickedTimeBecomesTheTimeStamp)
{
    ImportManager* page = open();
    auto fake = std::make_shared<FakeTimePicker>();
    page->panel()->setTimePicker(fake);
    // A fixed start date makes the expected start value independent of the day the test runs.
    page->panel()->setPickerStartDate(QDateTime(QDate(2026, 12, 1), QTime(8, 15)));
    const QString before = page->flow().examinationTimeStamp;
    page->panel()->showDateTimePicker(); // cancelled date
    // Gives the cancelled choice time to take effect, should it wrongly do so.
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(page->flow().examinationTimeStamp, before);
    EXPECT_EQ(fake->initialDate, QDate(2026, 12, 1));
    EXPECT_EQ(fake->range, std::make_pair(QDate(1900, 1, 1), QDate(2100, 1, 1)));
    // Now the date is given but the time is still empty: half a choice must leave the time stamp
    // as it was.
    fake->date = QDate(2025, 3, 5);
    page->panel()->showDateTimePicker(); // cancelled time
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(page->flow().examinationTimeStamp, before);
    // The time picker starts at midnight, not at the 8:15 of the start date.
    EXPECT_EQ(fake->initialTime, QTime(0, 0));
    fake->time = QTime(9, 7);
    QTest::mouseClick(page->panel()->timeStampButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->flow().examinationTimeStamp != before; }));
    // Day and month come first and are padded to two digits: 5 March 2025, 9:07 becomes
    // "05.03.2025 09:07".
    EXPECT_EQ(page->flow().examinationTimeStamp, QStringLiteral("05.03.2025 09:07"));
    EXPECT_EQ(page->panel()->timeStampButton()->text(), QStringLiteral("05.03.2025 09:07"));
}

TEST_F(ImportManagerTest, WithoutKategorieUebergreifendEachItemKeepsItsOwnCategory)
{
    ImportManager* page = open();
    page->onAddItem({{QStringLiteral("name"), QStringLiteral("a")},
                     {QStringLiteral("extension"), QStringLiteral("jpg")},
                     {QStringLiteral("category"), QVariant::fromValue(Category(GraphQLNumber(2), QStringLiteral("Röntgen")))}});
    // While one category applies to all items, the page's dropdown exists and the item's own does
    // not. The switch below swaps the two, and the absent one is null, not hidden.
    ASSERT_NE(page->panel()->categoryDropdown(), nullptr);
    EXPECT_EQ(page->panel()->itemCategoryDropdown(), nullptr);
    page->panel()->sameCategorySwitch()->click();
    EXPECT_FALSE(page->sameCategoryValue());
    EXPECT_EQ(page->panel()->categoryDropdown(), nullptr);
    SettingsDropdown* own = page->panel()->itemCategoryDropdown();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->currentText(), QStringLiteral("Röntgen"));
    const int foto = own->findText(QStringLiteral("Foto"));
    own->setCurrentIndex(foto);
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice by the user, so the
    // signal is sent by hand.
    emit own->activated(foto); // the user's choice
    EXPECT_EQ(page->items().first()->category()->name, QStringLiteral("Foto"));
    // The choice made for the item is also written to the page flow's selected category, which is
    // why the next check matters: that category must not reach the upload.
    EXPECT_EQ(page->flow().selectedCategory->name, QStringLiteral("Foto"));
    // The upload then takes no page category: every item keeps its own.
    EXPECT_FALSE(page->uploadCategory(page->flow().selectedCategory).has_value());
    EXPECT_FALSE(page->sameCategory());
}

// Sets no time picker, so the click goes to the page's default one. The dialog is left open and
// TearDown closes it.
TEST_F(ImportManagerTest, ZeitstempelOpensTheClientsDatePicker)
{
    ImportManager* page = open();
    QTest::mouseClick(page->panel()->timeStampButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return topDialog() != nullptr; }));
    EXPECT_EQ(topDialog()->titleLabel()->text(), DateTimePickerDialogs::dateTitle());
    shot(QStringLiteral("import_manager_date_picker.png"));
}

TEST_F(ImportManagerTest, SourcesGoOnlyAfterTheirRecordWasStored)
{
    ImportManager* page = open();
    // Set before the import, because the sources are marked for deletion as the files are taken
    // in.
    page->panel()->setDeleteSource(true);
    const QString a = write(QStringLiteral("in/a.jpg"), jpeg(Qt::red));
    const QString b = write(QStringLiteral("in/b.jpg"), jpeg(Qt::green));
    const QString c = write(QStringLiteral("in/c.jpg"), jpeg(Qt::blue));
    const QString d = write(QStringLiteral("in/d.jpg"), jpeg(Qt::yellow));
    picker->files = {a, b, c, d};
    page->panel()->importFiles();
    ASSERT_TRUE(spinUntil([&] { return page->items().size() == 4 && !page->isLoading(); }));
    // Pending: nothing deleted.
    for (const QString& f : {a, b, c, d})
        EXPECT_TRUE(QFileInfo::exists(f));
    EXPECT_EQ(page->sourceDeletions().pending(), 4);

    // "Entfernen" of d: its source stays.
    page->preview()->grid()->removeItem(3);
    EXPECT_EQ(page->items().size(), 3);
    EXPECT_EQ(page->sourceDeletions().pending(), 3);

    // a and b go up; the transfer of b fails.
    server->control({{"errorAt", QJsonObject{{"addFile", QJsonObject{{"2", "Platte voll"}}}}}});
    // c is left out of the selection, so it is neither uploaded nor deleted and stays pending.
    page->selectedItems() << page->items().at(0) << page->items().at(1);
    page->startUpload();
    ASSERT_TRUE(spinUntil([&] { return page->flow().lastOutcome().has_value(); }));
    // Leaves time for a wrong deletion to happen after the outcome is known.
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(c));
    EXPECT_TRUE(QFileInfo::exists(d));
    EXPECT_EQ(log.filter(QStringLiteral("INFO: Deleting source ") + a).size(), 1);
    EXPECT_TRUE(log.filter(QStringLiteral("Deleting source ") + b).isEmpty());
    // a went after its upload and d was removed by hand. The failed b and the unselected c remain,
    // ready for another try.
    EXPECT_EQ(names(page), (QStringList{"b", "c"}));
    closeDialogs();

    // The page closes with b and c pending: nothing more is deleted.
    delete page;
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(c));
}

TEST_F(ImportManagerTest, UploadingEverythingDeletesTheSourcesAndReturnsToThePatient)
{
    // A QPointer, because the upload's end deletes the page; it turns null then, where a plain
    // pointer would dangle.
    QPointer<ImportManager> page = open();
    page->panel()->setDeleteSource(true);
    const QString a = write(QStringLiteral("in/a.jpg"), jpeg(Qt::red));
    const QString b = write(QStringLiteral("in/b.jpg"), jpeg(Qt::green));
    picker->files = {a, b};
    page->panel()->importFiles();
    ASSERT_TRUE(spinUntil([&] { return page->items().size() == 2 && !page->isLoading(); }));
    // Nothing is selected, so the upload takes all items.
    page->startUpload();
    // The page is replaced by the patient screen; its end still runs once.
    ASSERT_TRUE(spinUntil([&] { return page.isNull(); }, 30000));
    // Waited for separately, since the sources may go after the page does.
    ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(a) && !QFileInfo::exists(b); }));
    EXPECT_EQ(log.filter(QStringLiteral("INFO: Deleting source ")).size(), 2);
    ASSERT_NE(model->content(), nullptr);
    // Compares the class name from the meta object, which needs no include of the screen's class.
    EXPECT_STREQ(model->content()->metaObject()->className(), "PatientBuilder");
}

TEST_F(ImportManagerTest, AFailedSourceDeletionGetsAMessage)
{
    ImportManager* page = open();
    page->panel()->setDeleteSource(true);
    const QString a = write(QStringLiteral("in/a.jpg"), jpeg(Qt::red));
    picker->files = {a};
    page->panel()->importFiles();
    ASSERT_TRUE(spinUntil([&] { return page->items().size() == 1 && !page->isLoading(); }));
    // The source is now a folder with content: it cannot be removed.
    ASSERT_TRUE(QFile::remove(a));
    write(QStringLiteral("in/a.jpg/inside"), "x");
    page->selectedItems() << page->items().at(0);
    page->startUpload();
    ASSERT_TRUE(spinUntil([&] { return page->flow().lastOutcome().has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return dialogText().contains(QStringLiteral("konnte aber nicht gelöscht werden")); }));
    EXPECT_TRUE(dialogText().contains(a));
    // The record was stored, so the item leaves the page even though its source could not be
    // deleted.
    EXPECT_TRUE(page->items().isEmpty());
}

// Both sub-folders hold a file named "scan.dcm". If the conversions shared a work file under that
// name, one item would show the other's picture, which the two colours would reveal.
TEST_F(ImportManagerTest, RealTarvexPreviewsOneNameInTwoSubFolders)
{
    // The test needs two outside programs and is skipped, not failed, where one of them is absent.
    if (QStandardPaths::findExecutable(QStringLiteral("img2dcm")).isEmpty()
        || !QFileInfo::exists(QStringLiteral(PELVANE_BIN_DIR "/Tarvex.jar")))
        GTEST_SKIP() << "img2dcm or Tarvex.jar missing";
    QDir().mkpath(work.filePath(QStringLiteral("assets/utilities/tarvex")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELVANE_BIN_DIR "/Tarvex.jar"),
                            work.filePath(QStringLiteral("assets/utilities/tarvex/Tarvex.jar"))));
    const QList<std::pair<QString, QColor>> folders{{QStringLiteral("links"), QColor(220, 30, 30)},
                                                    {QStringLiteral("rechts"), QColor(30, 30, 220)}};
    for (const auto& [folder, color] : folders) {
        const QString picture = write(QStringLiteral("src/") + folder + QStringLiteral(".jpg"), jpeg(color, 40, 30));
        QDir().mkpath(work.filePath(QStringLiteral("in/") + folder));
        // execute() waits for the program and returns its exit code, or a negative value if it
        // could not start or crashed; 0 is the one result that leaves a usable file.
        ASSERT_EQ(QProcess::execute(QStringLiteral("img2dcm"),
                                    {picture, work.filePath(QStringLiteral("in/") + folder + QStringLiteral("/scan.dcm"))}),
                  0);
    }
    ImportManager* page = open();
    page->panel()->setNettedSearch(true);
    // Switched on so that the last check means something: with it off, nothing would be pending
    // anyway.
    page->panel()->setDeleteSource(true);
    picker->folder = work.filePath(QStringLiteral("in"));
    page->panel()->importFolder();
    // Allows a minute, as real conversions run in an outside program.
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }, 60000));
    ASSERT_EQ(page->items().size(), 2);
    QStringList seen;
    for (const ImportItemPtr& item : page->items()) {
        EXPECT_EQ(item->name(), QStringLiteral("scan"));
        EXPECT_EQ(item->extension(), QStringLiteral("dcm"));
        EXPECT_TRUE(item->hasDcmBytes());
        const QImage preview = QImage::fromData(item->bytes());
        ASSERT_FALSE(preview.isNull());
        const QColor middle = preview.pixelColor(preview.width() / 2, preview.height() / 2);
        // Compares channels rather than exact values, because the colours pass through lossy JPEG
        // and a conversion. With (220, 30, 30), red clearly exceeds blue.
        seen << (middle.red() > middle.blue() ? QStringLiteral("red") : QStringLiteral("blue"));
    }
    // Each item has its own folder's picture, in listing order.
    QStringList expected;
    // The folder run follows QDir's unsorted listing, so the expected colours are read from the
    // same listing instead of assuming "links" comes first.
    for (const QFileInfo& e : QDir(picker->folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        expected << (e.fileName() == QStringLiteral("links") ? QStringLiteral("red") : QStringLiteral("blue"));
    EXPECT_EQ(seen, expected);
    // No copy or preview stays in the work folder; found DICOM files are never marked.
    EXPECT_TRUE(QDir(work.filePath(QStringLiteral("data/tarvex"))).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(page->sourceDeletions().pending(), 0);
}

TEST_F(ImportManagerTest, ALateDicomPreviewNeverReachesTheNextPatientsPage)
{
    ImportManager* page = open();
    // QPromise can be moved but not copied; the shared pointer lets the preview maker be copied
    // and keeps the promise alive after the page is gone.
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    page->panel()->setPreviewMaker([promise](const QString&, const QByteArray&) { return promise->future(); });
    picker->files = {write(QStringLiteral("in/late.dcm"), "DICM")};
    page->panel()->importFiles();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isLoading());
    // Another patient: the page goes, a new one opens.
    delete page;
    ImportManager* next = open(Runmode::normal, hans());
    ASSERT_NE(next, nullptr);
    // The result belongs to the first patient's file. It arrives while the second patient's page
    // is open and has to be dropped.
    promise->addResult(std::optional<QByteArray>(jpeg(Qt::red)));
    promise->finish();
    spinUntil([] { return false; }, 200);
    EXPECT_TRUE(next->items().isEmpty());
    EXPECT_EQ(next->currentPatient()->id, hans().id);
}

class ScannerPageTest : public ImportManagerTest {
protected:
    void SetUp() override
    {
        ImportManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        // After the base SetUp, which resets the TWAIN environment and would undo the
        // installation.
        TwainFixture::install(work.path());
        // Scanned items take this category, although open() gives the page "Röntgen"; the scan
        // test below checks for "Foto".
        Config::instance().archive_tscategory = QStringLiteral("Foto");
    }
};

TEST_F(ScannerPageTest, ScannerPageAndItsDialog)
{
    ImportManager* page = open(Runmode::scanner);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("TWAIN Scanner Import"));
    ScannerImportPanel* scanner = page->panel()->scannerPanel();
    ASSERT_NE(scanner, nullptr);
    // The scanner panel takes the place of the file controls, which are not created in this mode.
    EXPECT_EQ(page->panel()->fileButton(), nullptr);
    EXPECT_EQ(scanner->colorDropdown()->currentText(), QStringLiteral("rgb"));
    EXPECT_EQ(scanner->qualityDropdown()->currentText(), QStringLiteral("optimal"));
    shot(QStringLiteral("import_manager_scanner.png"));

    QTest::mouseClick(scanner->advancedButton(), Qt::LeftButton);
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->transition(), DialogTransitionType::sizeFade);
    EXPECT_EQ(dialog->duration(), 325);
    EXPECT_TRUE(dialog->barrierDismissible());
    EXPECT_EQ(topDialog()->titleLabel()->text(), ScannerSettingsDialog::title());
    shot(QStringLiteral("import_manager_scanner_dialog.png"));
    // A switch flips the panel's value at once.
    auto* duplex = topDialog()->findChild<PelvaneSwitch*>(QStringLiteral("Duplex"));
    ASSERT_NE(duplex, nullptr);
    // Duplex starts switched on, so one click turns it off. The value is read while the dialog is
    // still open, which shows that no confirmation is needed.
    duplex->click();
    EXPECT_FALSE(scanner->options().duplex);
    closeDialogs();

    // One scan: the page takes its page in as the first, current item.
    qputenv("PELVANE_TWAIN_PAGES", "2");
    QTest::mouseClick(scanner->startButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->items().size() == 2 && !ScanRun::running(); }));
    // The second page of the scan does not move the selection away from the first.
    EXPECT_EQ(page->currentItemIndex(), 0);
    EXPECT_EQ(page->items().first()->extension(), QStringLiteral("jpg"));
    EXPECT_EQ(page->items().first()->category()->name, QStringLiteral("Foto"));
    EXPECT_TRUE(page->items().first()->name().startsWith(QStringLiteral("IMG")));
}

TEST_F(ScannerPageTest, ALateScanNeverReachesTheNextPatientsPage)
{
    // Keeps the test tool busy long enough for the page to be deleted and the next one opened
    // while the scan runs.
    qputenv("PELVANE_TWAIN_DELAY", "0.4");
    ImportManager* page = open(Runmode::scanner);
    ASSERT_TRUE(page->panel()->scannerPanel()->callCMDTWAIN());
    delete page;
    ImportManager* next = open(Runmode::scanner, hans());
    // The one scan of the client is still going.
    EXPECT_FALSE(next->panel()->scannerPanel()->callCMDTWAIN());
    ASSERT_TRUE(spinUntil([] { return !ScanRun::running(); }));
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(next->items().isEmpty());
    // The scan's file is there, so the scan did finish; its result was kept from the next
    // patient's page, not lost to an aborted run.
    EXPECT_EQ(QDir(work.filePath(QStringLiteral("assets/utilities/twain/exams"))).entryList(QDir::Files).size(), 1);
}

TEST_F(ImportManagerTest, EscapeReturnsToThePatientAndDropsTheItems)
{
    ImportManager* page = open();
    page->onAddItem({{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("extension"), QStringLiteral("jpg")}});
    page->activateWindow();
    // Escape is sent to the page itself, which needs the focus as it would have in use.
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(log.filter(QStringLiteral("INFO: Closing ImportManager")).size(), 1);
    // The return handler of the fixture leaves the page standing, so the back button can be tried
    // on it too; the count goes from 1 to 2.
    QTest::mouseClick(page->patientInfo()->backButton(), Qt::LeftButton);
    EXPECT_EQ(returns, 2);
}

TEST_F(ImportManagerTest, AnotherModuleOfTheBarStartsAfresh)
{
    ImportManager* page = open();
    page->onAddItem({{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("extension"), QStringLiteral("jpg")}});
    // The same mode and category as in open(): the page keeps its item.
    page->setParameters(Runmode::normal, Category(GraphQLNumber(2), QStringLiteral("Röntgen")));
    EXPECT_EQ(page->items().size(), 1);
    // A different mode and category clear the items and rebuild the form as the scanner's, on the
    // same page object.
    page->setParameters(Runmode::scanner, Category(GraphQLNumber(1), QStringLiteral("Foto")));
    EXPECT_TRUE(page->items().isEmpty());
    EXPECT_NE(page->panel()->scannerPanel(), nullptr);
    EXPECT_EQ(page->flow().selectedCategory->name, QStringLiteral("Foto"));
}

} // namespace
