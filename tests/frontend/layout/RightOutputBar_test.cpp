// The right bar against the practice-server stand-in on a temporary share:
// its slide, its flash and the four output actions, above all the GDT result
// of the selected files.
#include "backend/ImageLoaderTestKit.h"

#include "backend/CategoryStorage.h"
#include "backend/ExaminationFile.h"
#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "backend/export/UploadManager.h"
#include "backend/gdt/GDTChecker.h"
#include "frontend/AppWindow.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/RightOutputBar.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/ResponsiveBar.h"
#include "helpers/Volumes.h"
#include "platform/Platform.h"
#include "platform/PluginRegistry.h"
#include "platform/UrlLauncher.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServerTest.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

using namespace loaderkit;

namespace {

// Collects the log records sent to the root logger while it is in scope. The subscriber captures
// this, so an instance has to stay where it was built, and the destructor swaps in an empty
// subscriber before the list goes away.
struct BarLog {
    BarLog()
    {
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) { records.append(r); });
    }
    ~BarLog()
    {
        Logger::setRootSubscriber({});
    }
    // Level and logger name must match exactly, while the text may be just a part of the message.
    // Records of the root logger carry an empty name, so tests look for them with a plain
    // QString().
    bool has(LogLevel level, const QString& loggerName, const QString& text) const
    {
        for (const LogRecord& r : records)
            if (r.level == level && r.loggerName == loggerName && r.message.contains(text))
                return true;
        return false;
    }
    QList<LogRecord> records;
};

// The condition is asked once more after the wait, so a timeout comes back as false. It must
// therefore still hold when called again and must not change anything.
bool waitUntilTrue(const std::function<bool()>& done, int ms = 30000)
{
    spinUntil(done, ms);
    return done();
}

// Takes every address at once and remembers it.
struct RecordingLauncher : UrlLauncher {
    bool canLaunch(const QUrl&) override { return true; }
    QFuture<QString> open(const QUrl& url) override
    {
        opened.append(url);
        // The future is finished on return, so code waiting for the launch goes on without a real
        // application being started.
        return QtFuture::makeReadyFuture(QString());
    }
    bool launch(const QUrl&) override { return true; }
    QList<QUrl> opened;
};

// The id is the one that seeded() and upload() use for their folders, and the one expected in
// field 3000 of the GDT result.
Patient patient1006()
{
    return Patient(1006, QStringLiteral("Erika"), QStringLiteral("Muster"), QStringLiteral("1980-01-01"));
}

} // namespace

// Gives each test a fresh window with the right bar, an open patient, an empty selection and its
// own GDT folder. Much of the rest is process-wide (boxes, categories, upload timing, main window,
// environment), so what SetUp changes there has to be undone in TearDown.
class RightOutputBarTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only. Without this check
        // the lines below would go on and use a server that may not exist.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(haveXjvtool()) << "the stand-in stores XJV containers only with the built container tool";
        // Holds for the whole process, not just this fixture, so TearDown unsets it again.
        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        installXjvtool();
        if (haveTarvex())
            installTarvex();
        // Must run before the test loads anything, as it empties the loader's cache.
        clearLoaderCache();

        // Boxes left open by an earlier test are closed first. Adapters and directory then have to
        // be set before openBox(), so that the boxes open in this test's work folder.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient", "dashboard"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        // A GDT export is tied to this patient and to the examination page. Changing either during
        // a load makes the bar drop the result, as NoResultWhenThePatientChangedDuringTheLoad
        // checks.
        BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(patient1006()));
        BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("EXAMINATION"));
        CategoryStorage::instance().setCategories(
            {Category(GraphQLNumber(1), QStringLiteral("Foto")), Category(GraphQLNumber(2), QStringLiteral("Röntgen"))});

        Config& c = Config::instance();
        // The template has no XXXXXX, so QTemporaryDir appends a random part to "g". Each test
        // gets a new folder, which lets the mere existence of gdtPath() prove that this test wrote
        // a result.
        gdt = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/g"));
        c.gdt_exportfolder = gdt->path();
        c.gdt_exportformat = QStringLiteral("JPG");
        // Has to agree with the '3' that gdtFields() hands to the checker.
        c.gdtCharsetCode = QStringLiteral("3");
        // Shortens the waits of the upload step so that the tests don't sit through the normal
        // ones. TearDown puts a default Timing back.
        UploadManager::Timing t;
        t.startDelayMs = 0;
        t.attachmentWaitMs = 0;
        t.exportFileWaitMs = 300;
        t.pollMs = 10;
        UploadManager::setTiming(t);

        Fonts::load();
        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        page = new QLabel(QStringLiteral("Patient"));
        // The stretch of 1 gives the page all the width the bar leaves: with a 55 pixel bar in a
        // 1420 pixel window that is 1365.
        layout->addWidget(page, 1);
        content = std::make_unique<ContentTransformerModel>(page);
        content->provideTo(window.get());
        sidebars = std::make_unique<SidebarTransformerModel>();
        sidebars->provideTo(window.get());
        // Registers the factory that _rightbar() uses on the next line, so the order of the two
        // matters. The cast yields null if another kind of widget comes back.
        RightOutputBar::registerWith(*sidebars);
        bar = qobject_cast<RightOutputBar*>(sidebars->_rightbar());
        ASSERT_NE(bar, nullptr);
        // The layout makes the window the parent of the bar. From here on the window deletes it,
        // unless a test deletes it earlier.
        layout->addWidget(bar);
        window->show();
        AppWindow::setMainWindow(window.get());
        SelectedImageStorage::instance().clear();
    }

    // Runs even if SetUp stopped halfway, so the window, the models and the server may still be
    // null here. Dialogs and running loads end first, while the objects they may refer to are
    // still alive.
    void TearDown() override
    {
        closeDialogs();
        spinUntil([] { return !ImageLoader::instance().processor().isProcessing(); });
        SelectedImageStorage::instance().clear();
        // The main window is withdrawn before it is destroyed, so that nobody is left with a
        // dangling pointer.
        AppWindow::setMainWindow(nullptr);
        // Destroys the bar as well. The bar leaves the right key of the sidebar model when it
        // goes, so the model has to outlive the window.
        window.reset();
        sidebars.reset();
        content.reset();
        QApplication::processEvents();
        UploadManager::setTiming({});
        BoxStore::instance().closeAll();
        CategoryStorage::instance().setCategories({});
        qunsetenv(Volumes::environmentVariable);
        if (server)
            server->reset();
    }

    // Ids restart with every reset of the stand-in: nothing loaded in an
    // earlier test may answer for a file of this one.
    static void clearLoaderCache()
    {
        ImageLoader& loader = ImageLoader::instance();
        for (int i = 0; loader.cacheSize() <= ImageLoader::cacheLimit; ++i)
            ImageLoaderTestAccess::store(loader, GraphQLNumber(qint64(990000 + i)), XJVContainer());
        settle(loader.clearCacheIfNeccessairy());
        // A failure here ends only this helper; the calling test or SetUp carries on.
        ASSERT_EQ(loader.cacheSize(), 0);
    }

    // Deletes each dialog outright instead of waiting for it to finish closing. That makes the
    // next one topmost and lets the loop end with no dialog left.
    static void closeDialogs()
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
    }

    // Joins the texts of the labels in the dialogs that are open and not already closing. With no
    // such dialog the result is empty, which is how tests tell that nothing was shown.
    static QString dialogText()
    {
        QStringList texts;
        for (AnimatedDialog* d : AnimatedDialog::openDialogs())
            if (!d->isClosing() && d->content())
                for (QLabel* l : d->content()->findChildren<QLabel*>())
                    texts << l->text();
        return texts.join('\n');
    }

    // Sends one operation and waits for its answer. A failed request is recorded as a test failure
    // but yields an empty object, so the chained value() calls of the callers find nothing instead
    // of crashing.
    QJsonObject data(const GraphQLOperation& operation)
    {
        const GraphQLResult r = await(QueryStorage::instance().send(operation));
        EXPECT_TRUE(r.ok()) << (r.error ? r.error->message.toStdString() : std::string());
        return r.data.value_or(QJsonObject());
    }

    // Patient 1006's seeded file of that name and extension, as the selection holds it.
    ExaminationFile seeded(const QString& name, const QString& extension, const QString& category,
                           const QString& comment = QString())
    {
        // Goes through the patient's folders and asks for the files of each until name and
        // extension both match, upper and lower case included. The first match wins.
        const QJsonArray folders =
            data(QueryStorage::getAllExaminations(GraphQLNumber(qint64(1006)))).value("browseFolder").toArray();
        for (const QJsonValue& folder : folders) {
            const GraphQLNumber folderId(folder.toObject().value("id").toString());
            const QJsonArray files = data(QueryStorage::getAllExaminationFiles(folderId)).value("browseFile").toArray();
            for (const QJsonValue& f : files) {
                ExaminationFile file = ExaminationFile::fromFolderListing(f.toObject(), folderId);
                if (file.fileName == name && file.extension == extension) {
                    // Category and comment come from the caller, not from the server, so a test
                    // decides what the GDT result should say.
                    file.categoryName = category;
                    file.comment = comment;
                    return file;
                }
            }
        }
        // Does not stop the test: the caller goes on with a default file.
        ADD_FAILURE() << "no seeded file " << name.toStdString();
        return {};
    }

    // Stores a file for patient 1006 through the stand-in's upload path.
    ExaminationFile upload(const QString& name, const QString& extension, const QByteArray& bytes,
                           const QString& category, const QString& comment)
    {
        // Each call adds a folder of its own, so files uploaded under the same name don't meet in
        // one folder.
        const QJsonObject folder = data(QueryStorage::addExamination(QStringLiteral("Aufnahmen"),
                                                                     GraphQLNumber(qint64(1006)),
                                                                     QStringLiteral("2025-03-03T09:05:07")))
                                       .value("addFolder")
                                       .toObject();
        // The bytes must lie in the transfer folder before addFile is sent, since the request
        // carries only name and extension.
        writeFile(server->transferDir() + "/" + name + "." + extension, bytes);
        const GraphQLNumber folderId(folder.value("id").toString());
        // The server gets category 2 whatever the caller asks for; the category argument only
        // reaches the returned file. "Kiefer" is thus stored under 2 but selected as "Foto".
        const QJsonObject file = data(QueryStorage::addFile(folderId, name, extension, GraphQLNumber(qint64(2)),
                                                            comment, QStringLiteral("2025-03-03T09:05:07")))
                                     .value("addFile")
                                     .toObject();
        return ExaminationFile(GraphQLNumber(file.value("id").toString()), folderId,
                               QStringLiteral("2025-03-03T09:05:07"), name, extension, QString(), comment, category,
                               true);
    }

    // Goes through the shared loader, so a test that wants a real load of the same file afterwards
    // has to call clearLoaderCache() first.
    QByteArray loadedBytes(const ExaminationFile& f)
    {
        return await(ImageLoader::instance().getImageBytesFromFileId(f.id, {})).bytes();
    }

    // Adds the files in list order, which matters because the first one that loads gives the GDT
    // result its category and comment. The size check notices a file the storage did not take.
    void select(const QList<ExaminationFile>& files)
    {
        for (const ExaminationFile& f : files)
            SelectedImageStorage::instance().add(f);
        ASSERT_EQ(SelectedImageStorage::selectedImageDetails().size(), files.size());
    }

    QString gdtPath() const { return Config::instance().gdt_exportfolder + "/" + Config::instance().gdt_exportfile; }

    // Checks the whole result and returns its fields. A malformed file is recorded as a failure,
    // but the fields found so far are still returned.
    static QList<CheckedGDTField> gdtFields(const QByteArray& bytes)
    {
        QList<CheckedGDTField> fields;
        EXPECT_TRUE(checkGDTBytes(bytes, '3', &fields));
        return fields;
    }
    // Contents of every field with this id, in file order; a repeated id such as 6220 or 6305
    // gives one entry per occurrence. Decoding as Latin-1 lets umlauts, as in "Röntgen", compare
    // equal.
    static QStringList values(const QList<CheckedGDTField>& fields, const char* id)
    {
        QStringList out;
        for (const CheckedGDTField& f : fields)
            if (f.id == id)
                out << QString::fromLatin1(f.content);
        return out;
    }

    // Lets every load and the GDT step end.
    void settleAll(int ms = 1500)
    {
        // The condition is never true, so the events run for the full time. Tests use this before
        // checking that something did not happen.
        spinUntil([] { return false; }, ms);
    }

    TempWorkDir work;
    std::unique_ptr<QTemporaryDir> gdt;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout.
    QLabel* page = nullptr;
    std::unique_ptr<ContentTransformerModel> content;
    std::unique_ptr<SidebarTransformerModel> sidebars;
    // Some tests delete the bar themselves; the QPointer then turns null instead of dangling.
    QPointer<RightOutputBar> bar;
};

TEST_F(RightOutputBarTest, TheFactoryAttachesTheBarToTheRightKeyUntilItGoes)
{
    EXPECT_EQ(sidebars->rightBarKey.state(), static_cast<SidebarState*>(bar.data()));
    EXPECT_EQ(bar->inDurationMs(), 250);
    EXPECT_EQ(bar->outDurationMs(), 250);
    ASSERT_EQ(bar->bar()->items().size(), 4);
    const QStringList labels{"GDT Export", "Export", "Extern öffnen", "Textverarbeitung"};
    const QStringList icons{"arrow_outward", "output", "open_in_new", "now_wallpaper"};
    // Labels and icons are compared by position, because the position is the index that
    // _handleIndexChange() receives.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bar->bar()->items()[i].label, labels[i]);
        EXPECT_EQ(bar->bar()->items()[i].icon, icons[i]);
        EXPECT_EQ(bar->bar()->items()[i].activeIcon, icons[i]);
    }
    // Deleting the bar directly must detach it from the key, or the model would keep a pointer to
    // a dead widget.
    delete bar.data();
    EXPECT_EQ(sidebars->rightBarKey.state(), nullptr);
}

TEST_F(RightOutputBarTest, SlidesInAfterTheDelayAndOutAgain)
{
    // The offset counts in bar widths: 1.0 puts the inner bar at x equal to the bar's width, 0.0
    // puts it at x 0.
    EXPECT_EQ(bar->offset(), QPointF(1.0, 0.0));
    EXPECT_EQ(bar->bar()->x(), bar->width()); // hidden beside the window edge
    sidebars->animateForward();
    EXPECT_EQ(bar->animationController()->duration(), 250);
    // After 200 ms the bar has not moved at all, which shows a delay before the 250 ms slide and
    // not just a slow start.
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(bar->offset(), QPointF(1.0, 0.0)); // still waiting
    spinUntil([this] { return bar->offset() == QPointF(0.0, 0.0); }, 2000);
    EXPECT_EQ(bar->offset(), QPointF(0.0, 0.0));
    EXPECT_EQ(bar->bar()->x(), 0);
    sidebars->animateBackward();
    spinUntil([this] { return bar->offset() == QPointF(1.0, 0.0); }, 2000);
    EXPECT_EQ(bar->offset(), QPointF(1.0, 0.0));
}

TEST_F(RightOutputBarTest, WithoutAnimationsTheBarMovesAtOnce)
{
    Config::instance().animations_activated = false;
    sidebars->animateForward();
    // Duration and offset are read without running the event loop, so the move has to be complete
    // when animateForward() returns.
    EXPECT_EQ(bar->animationController()->duration(), 0);
    EXPECT_EQ(bar->offset(), QPointF(0.0, 0.0));
    sidebars->animateBackward();
    EXPECT_EQ(bar->offset(), QPointF(1.0, 0.0));
}

TEST_F(RightOutputBarTest, ATapFlashesTheItemAndOtherIndicesAreShoutedOnTheRootLogger)
{
    BarLog log;
    bar->_handleIndexChange(-1);
    bar->_handleIndexChange(7);
    EXPECT_TRUE(log.has(LogLevel::Shout, QString(), "something went wrong while loading pageindex: -1"));
    EXPECT_TRUE(log.has(LogLevel::Shout, QString(), "something went wrong while loading pageindex: 7"));

    bar->_handleIndexChange(RightOutputBar::Export); // empty selection: the notice only
    EXPECT_EQ(bar->activeIndex(), 1);
    EXPECT_EQ(bar->bar()->activeIndex(), 1);
    // The mark must still be there 500 ms after the tap and be gone at the latest about a second
    // later.
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(bar->activeIndex(), 1);
    spinUntil([this] { return bar->activeIndex() == -1; }, 1000);
    EXPECT_EQ(bar->bar()->activeIndex(), -1);
}

TEST_F(RightOutputBarTest, AnEmptySelectionShowsTheNoSelectionNotice)
{
    // GDT Export, Export and Textverarbeitung tell it themselves; Extern
    // öffnen leaves it to the opener, which shows it for an empty list.
    for (int index : {0, 1, 3}) {
        SCOPED_TRACE(index);
        bar->_handleIndexChange(index);
        QApplication::processEvents();
        EXPECT_EQ(AnimatedDialog::openDialogs().size(), 1);
        EXPECT_FALSE(dialogText().isEmpty());
        // Each round expects exactly one dialog, so the notice of this index must not stay open
        // for the next.
        closeDialogs();
    }
    // The opener works asynchronously, so its future is awaited before the dialog is looked for.
    QFuture<void> started = bar->_handleIndexChange(RightOutputBar::OpenExternally);
    settle(started);
    QApplication::processEvents();
    EXPECT_FALSE(dialogText().isEmpty());
    // Leaves time for a late write, so that the missing file really means index 0 exported
    // nothing.
    settleAll(300);
    EXPECT_FALSE(QFile::exists(gdtPath()));
}

TEST_F(RightOutputBarTest, TheRecordsFollowTheTable)
{
    const ExaminationFile dicom(GraphQLNumber(qint64(1)), GraphQLNumber(qint64(9)), "", "Aufnahme", "DCM", "",
                                "links", "Röntgen", true);
    const ExaminationFile png(GraphQLNumber(qint64(2)), GraphQLNumber(qint64(9)), "", "Oberkiefer", "PNG", "", "",
                              "Foto", true);
    // The last argument is the preview. The record takes its 13 bytes in place of the file's own
    // and therefore says "jpg" instead of "DCM".
    const XJVContainer withPreview(1, "Aufnahme", "dcm", "DICM...", QByteArray("preview bytes"));
    const XJVContainer plain(1, "Oberkiefer", "PNG", "png bytes");

    const ImportItem r1 = RightOutputBar::gdtRecord(dicom, withPreview);
    // The complete list of keys, so an added or dropped one fails the test.
    EXPECT_EQ(r1.values.keys(), (QStringList{"bytes", "category", "comment", "extension", "name", "size"}));
    EXPECT_EQ(r1.name(), "Aufnahme");
    EXPECT_EQ(r1.extension(), "jpg");
    EXPECT_EQ(r1.bytes(), "preview bytes");
    EXPECT_EQ(r1.value("size").toInt(), 13);
    EXPECT_EQ(r1.value("comment").toString(), "links");
    EXPECT_EQ(r1.value("category").toString(), "Röntgen");
    EXPECT_FALSE(r1.category().has_value()); // a name, not a Category

    const ImportItem r2 = RightOutputBar::gdtRecord(png, plain);
    // Without a preview the file's own extension and 9 bytes are kept, capitals included.
    EXPECT_EQ(r2.extension(), "PNG");
    EXPECT_EQ(r2.bytes(), "png bytes");
    EXPECT_EQ(r2.value("size").toInt(), 9);
}

TEST_F(RightOutputBarTest, GdtExportOfADicomADcmAndAPngWritesOneCheckedResult)
{
    if (!haveTarvex() || QStandardPaths::findExecutable("java").isEmpty())
        GTEST_SKIP() << "Tarvex.jar or java missing: no DICOM preview";
    const ExaminationFile dicom = seeded("Aufnahme", "dcm", "Röntgen", "links oben");
    const QByteArray dicomBytes = loadedBytes(dicom);
    // The same DICOM bytes under a capital extension: the preview must be found for "DCM" as well
    // as for "dcm".
    const ExaminationFile capitals =
        upload("AufnahmeGross", "DCM", dicomBytes, QStringLiteral("Foto"), QStringLiteral("zweiter"));
    const ExaminationFile png = upload("Kiefer", "PNG", pngPicture(3, 40), QStringLiteral("Foto"), QString());
    // loadedBytes() has already loaded the DICOM file, and the export is meant to load it again.
    clearLoaderCache();
    select({dicom, capitals, png});
    BarLog log;

    bar->_handleIndexChange(RightOutputBar::GdtExport);
    ASSERT_TRUE(waitUntilTrue([this] { return QFile::exists(gdtPath()); }));
    const QList<CheckedGDTField> fields = gdtFields(readFile(gdtPath()));
    EXPECT_EQ(values(fields, "3000"), QStringList{"1006"});
    // Both lines come from the first file of the selection; "Foto" and "zweiter" of the second do
    // not appear.
    EXPECT_EQ(values(fields, "6220"), (QStringList{"Pelvane Nachimport: Röntgen", "Befundkommentar: links oben"}));
    const QStringList attachments = values(fields, "6305");
    ASSERT_EQ(attachments.size(), 3);
    for (const QString& a : attachments)
        EXPECT_TRUE(QImage(a).width() > 0) << a.toStdString(); // the previews went out as pictures
    // The flag covers the loading, so it is already cleared when the result file shows up.
    EXPECT_FALSE(bar->gdtExportRunning());
    EXPECT_FALSE(log.has(LogLevel::Warning, "RightOutputBar", "leaves out"));
}

TEST_F(RightOutputBarTest, AFileMissingOnTheShareIsLeftOutAndNamed)
{
    const ExaminationFile present = seeded("Oberkiefer", "png", "Foto", "erster");
    const ExaminationFile missing = seeded("Verschwunden", "png", "Röntgen");
    // The missing file comes first on purpose: category and comment must come from the first file
    // that loaded, not from the first selected.
    select({missing, present});

    bar->_handleIndexChange(RightOutputBar::GdtExport);
    ASSERT_TRUE(waitUntilTrue([this] { return QFile::exists(gdtPath()); }));
    const QList<CheckedGDTField> fields = gdtFields(readFile(gdtPath()));
    EXPECT_EQ(values(fields, "6305").size(), 1);
    // The first loaded file gives category and comment.
    EXPECT_EQ(values(fields, "6220"), (QStringList{"Pelvane Nachimport: Foto", "Befundkommentar: erster"}));
    ASSERT_TRUE(waitUntilTrue([] { return dialogText().contains("Verschwunden.png"); }));
    EXPECT_TRUE(dialogText().contains("nicht geladen"));
}

TEST_F(RightOutputBarTest, OnlyUnloadableFilesWriteNoResult)
{
    // One missing on the share (a placeholder), one whose readFile fails.
    const ExaminationFile missing = seeded("Verschwunden", "png", "Foto");
    const ExaminationFile refused = seeded("Oberkiefer", "png", "Foto");
    // Makes readFile fail for this id only, while the other file gets its placeholder as usual.
    server->control(QJsonObject{{"failIds", QJsonObject{{"readFile", QJsonArray{refused.id.text()}}}}});
    select({missing, refused});

    bar->_handleIndexChange(RightOutputBar::GdtExport);
    ASSERT_TRUE(waitUntilTrue([this] { return !bar->gdtExportRunning(); }));
    ASSERT_TRUE(waitUntilTrue([] { return dialogText().contains("Oberkiefer.png"); }));
    EXPECT_TRUE(dialogText().contains("Verschwunden.png"));
    // The end of the run alone doesn't prove that nothing is written, since writing comes after
    // the flag is cleared.
    settleAll(800);
    EXPECT_FALSE(QFile::exists(gdtPath()));
}

TEST_F(RightOutputBarTest, ASecondTapWhileLoadingStartsNothing)
{
    // Keeps the first run loading for at least 400 ms, so the second tap, made without a return to
    // the event loop, surely meets it.
    server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 400}}}});
    select({seeded("Oberkiefer", "png", "Foto"), seeded("Front", "jpg", "Foto")});
    // Drops the requests that seeded() sent, so that only those of the export are counted.
    server->clearRequests();
    BarLog log;
    bar->_handleIndexChange(RightOutputBar::GdtExport);
    // The bar's double tap: -1, then the index again.
    bar->_handleIndexChange(-1);
    bar->_handleIndexChange(RightOutputBar::GdtExport);
    EXPECT_TRUE(log.has(LogLevel::Info, "RightOutputBar", "already running"));
    ASSERT_TRUE(waitUntilTrue([this] { return QFile::exists(gdtPath()); }));
    settleAll(1500);
    int readFiles = 0;
    // Counts a request at most once, by looking for the call in its JSON text.
    for (const QJsonValue& r : server->requests())
        readFiles += QJsonDocument(r.toObject()).toJson().contains("readFile(") ? 1 : 0;
    EXPECT_EQ(readFiles, 2); // each file loaded once
    EXPECT_EQ(values(gdtFields(readFile(gdtPath())), "6305").size(), 2);
}

TEST_F(RightOutputBarTest, TheBarRemovedWhileLoadingWritesNothing)
{
    server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 400}}}});
    select({seeded("Oberkiefer", "png", "Foto")});
    bar->_handleIndexChange(RightOutputBar::GdtExport);
    QApplication::processEvents();
    // The load is still held back by the 400 ms delay. The wait afterwards is much longer, so the
    // answer arrives when the bar is already gone.
    delete bar.data();
    settleAll(1500);
    EXPECT_FALSE(QFile::exists(gdtPath()));
    EXPECT_TRUE(AnimatedDialog::openDialogs().isEmpty());
}

// Another patient (a new GDT request) or the dashboard while the load is
// delayed: the images of the tapped patient never go out as another's result.
TEST_F(RightOutputBarTest, NoResultWhenThePatientChangedDuringTheLoad)
{
    struct Case {
        const char* name;
        bool otherPatient;
        bool dashboard;
    };
    for (const Case& c : {Case{"another patient", true, false}, Case{"dashboard", false, true}}) {
        SCOPED_TRACE(c.name);
        // The first round has loaded this very picture. From the cache it would come back at once,
        // before the patient or page could change.
        clearLoaderCache();
        QFile::remove(gdtPath());
        server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 500}}}});
        SelectedImageStorage::instance().clear();
        select({seeded("Oberkiefer", "png", "Foto")});
        BarLog log;
        bar->_handleIndexChange(RightOutputBar::GdtExport);
        QApplication::processEvents();
        if (c.otherPatient)
            BoxStore::patient()->put(QStringLiteral("current_patient"),
                                     QVariant::fromValue(Patient(1007, "Lukas", "Fuchs", "2011-06-05")));
        if (c.dashboard)
            BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("DASHBOARD"));
        ASSERT_TRUE(waitUntilTrue([this] { return !bar->gdtExportRunning(); }));
        settleAll(800);
        EXPECT_FALSE(QFile::exists(gdtPath()));
        EXPECT_TRUE(log.has(LogLevel::Warning, "RightOutputBar", "dropped"));
        // Brings back patient and page for the next round, which must differ from the tap in just
        // one of them.
        BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(patient1006()));
        BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("EXAMINATION"));
    }
}

TEST_F(RightOutputBarTest, ExternOeffnenGoesOnPastAFailedLoad)
{
    const ExaminationFile refused = seeded("Front", "jpg", "Foto");
    const ExaminationFile good = seeded("Oberkiefer", "png", "Foto");
    server->control(QJsonObject{{"failIds", QJsonObject{{"readFile", QJsonArray{refused.id.text()}}}}});
    // The refused file stands first, so the good one is opened only if the loop goes on after the
    // failure.
    select({refused, good});
    auto launcher = std::make_shared<RecordingLauncher>();
    PluginRegistry registry;
    registry.registrarFor(QStringLiteral("UrlLauncherPlugin"))->registerLayer(launcher);
    // Platform is given a pointer to a local registry, which is why it is set back to null at the
    // end of the test.
    Platform::setRegistry(&registry);
    BarLog log;
    QFuture<void> started = bar->_handleIndexChange(RightOutputBar::OpenExternally);
    settle(started, 20000);
    EXPECT_TRUE(started.isFinished());
    // In Qt an exception that reaches the future also marks it as cancelled, so this shows that
    // the failed load was handled inside.
    EXPECT_FALSE(started.isCanceled());
    EXPECT_TRUE(log.has(LogLevel::Warning, "RightOutputBar", "Cannot load Front.jpg"));
    spinUntil([&] { return !launcher->opened.isEmpty(); }, 5000);
    settleAll(300);
    ASSERT_EQ(launcher->opened.size(), 1); // the loaded file, opened all the same
    // The size identifies the picture and shows that the address leads to a readable local file.
    EXPECT_EQ(QImage(launcher->opened[0].toLocalFile()).size(), QSize(160, 120));
    closeDialogs();
    Platform::setRegistry(nullptr);
}

TEST_F(RightOutputBarTest, ScreenTheBarInWithASelectedItem)
{
    Config::instance().animations_activated = false;
    sidebars->animateForward();
    bar->_handleIndexChange(-1); // only the flash: no action
    // Set on the inner bar directly: this marks the item without running the export, so no dialog
    // gets into the picture.
    bar->bar()->setActiveIndex(RightOutputBar::Export);
    spinUntil([] { return false; }, 400);
    const QImage shot = window->grab().toImage();
    const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/right_output_bar.png")));
    // The bar's background at the right edge.
    EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() - 5), QColor(0x2D, 0x3C, 0x66));
    EXPECT_EQ(bar->width(), 55);
}

TEST_F(RightOutputBarTest, ExportAndWordProcessorOpenTheirDialogsForASelection)
{
    for (int index : {1, 3}) {
        SCOPED_TRACE(index);
        SelectedImageStorage::instance().clear();
        bar->_handleIndexChange(index);
        QApplication::processEvents();
        // The notice for an empty selection serves as the baseline. The dialog for a real
        // selection must show a different text, so no wording has to be fixed here.
        const QString noSelection = dialogText();
        closeDialogs();

        select({seeded("Oberkiefer", "png", "Foto")});
        bar->_handleIndexChange(index);
        spinUntil([] { return !AnimatedDialog::openDialogs().isEmpty(); }, 3000);
        ASSERT_EQ(AnimatedDialog::openDialogs().size(), 1);
        EXPECT_NE(dialogText(), noSelection);
        closeDialogs();
    }
}
