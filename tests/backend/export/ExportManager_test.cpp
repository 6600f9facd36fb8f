// The export dialog against the practice-server stand-in: its rows and texts,
// the folder from a fake folder chooser, clicks through to the files written
// (names and magic bytes), multipage TIFFs that take in only their own pages,
// ZIP archives opened with 7z, and runs that fail. Pictures of the dialogs go
// to <build>/screenshots/.

#include "backend/ImageLoaderTestKit.h"

#include "backend/ExaminationFile.h"
#include "backend/QueryStorage.h"
#include "backend/export/ExportChoices.h"
#include "backend/export/ExportManager.h"
#include "backend/export/ExportRun.h"
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/DoneDialog.h"
#include "helpers/Fonts.h"
#include "helpers/Hoverable.h"
#include "helpers/MacosHelper.h"
#include "helpers/MarqueeText.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "helpers/PelvaneSwitch.h"
#include "helpers/SettingsDropdown.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"
#include "platform/PluginRegistry.h"
#include "support/PracticeServerTest.h"

#include <QApplication>
#include <QFontInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace loaderkit;

namespace {

// Answers are queued by the test and used from the front, one for each pickFolder call, so a test
// with several choices reads in the order of its clicks. The fixture keeps a shared pointer to the
// same object it registers, which lets a test look at calls and lastStart afterwards.
class FakeFilePicker : public FilePicker {
public:
    QStringList pickFiles(const QString&, const QStringList&, bool) override { return {}; }
    QString pickFolder(const QString&, const QString& startFolder) override
    {
        ++calls;
        lastStart = startFolder;
        // The check comes first because takeFirst must not be called on an empty list. A call for
        // which nothing was queued therefore behaves like a cancelled chooser.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QStringList answers; // an empty answer is a cancel
    int calls = 0;
    QString lastStart;
};

// Judges the data by its leading bytes and ignores the file name, so an export that only changed
// the extension, such as PNG data named .jpg, is told apart from a real conversion.
QString kindOf(const QByteArray& b)
{
    if (b.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpeg");
    if (b.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    // Both TIFF byte orders are accepted. The length 4 is given because the signatures contain a
    // zero byte: as a plain C string "MM\0*" would end after "MM", and data that merely starts
    // with those two letters would pass as TIFF.
    if (b.startsWith(QByteArray("II*\0", 4)) || b.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("tiff");
    if (b.startsWith("PK\x03\x04"))
        return QStringLiteral("zip");
    // A DICOM file starts with a 128-byte preamble, so its mark stands at bytes 128 to 131.
    // Requiring more than 132 bytes also asks for at least one byte of content behind the mark.
    if (b.size() > 132 && b.mid(128, 4) == "DICM")
        return QStringLiteral("dicom");
    return QStringLiteral("unknown");
}

// Every entry of a folder, hidden ones and folders included, by name.
QStringList entriesOf(const QString& folder)
{
    // Hidden and system entries count so that a leftover temporary file or work folder makes a
    // comparison fail. The result is sorted by name, so expected lists must be sorted too; a
    // folder that does not exist gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns -1 for a file Qt cannot read, which no expected page count can equal. The count comes
// from the image reader, so the file is really parsed as a multipage picture.
int pagesOf(const QString& tiff)
{
    QImageReader reader(tiff);
    return reader.canRead() ? reader.imageCount() : -1;
}

// The default exit code of -1 stands for a run that did not start or did not finish in time, as
// opposed to one in which 7z itself reported a result.
struct Run7z {
    int exitCode = -1;
    QString output;
};

Run7z sevenZip(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("7z"), arguments);
    // Closing standard input gives 7z an end of file if it asks for something, such as a missing
    // password. Otherwise it could wait for an answer until the timeout.
    p.closeWriteChannel();
    // False here means that 7z could not be started or took longer than 60 seconds. The default
    // result is returned, and a process still running is killed when p goes out of scope.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError())};
}

// Types a character the way a keyboard layout with umlauts sends it.
void typeChar(QWidget* w, QChar c)
{
    // The key code is unknown and only the event's text carries the character, so a widget has to
    // decide by the text. sendEvent delivers at once, which is why the events can live on the
    // stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
}

// The function returns void because ASSERT_NE needs that. A null widget is recorded as a fatal
// failure but leaves only this helper; the calling test goes on unless it checks the widget
// itself.
void click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Sets up a window, a loader and a fake folder chooser around the practice server, then drives the
// dialog as a user would. The usual path is open, chooseFolder, chooseFormat or setZip, exportNow;
// open stores the manager and its future, on which the later helpers rely.
class ExportManagerTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal failure in the base set-up only returns from that function. Without this check
        // the lines below would go on with a server that may not be there.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(haveXjvtool()) << "the stand-in stores XJV containers only with the built container tool";
        qputenv("PELVANE_VOLUMES_ROOT", server->dataDir().toUtf8());
        installXjvtool();
        // The merge tool is optional: it is copied below the current directory only if it is
        // present in the binary folder. The test that needs a real merge skips itself when the jar
        // is missing.
        if (QFileInfo::exists(binDir() + QStringLiteral("/Pixoran.jar"))) {
            copyInto(binDir() + QStringLiteral("/Pixoran.jar"),
                     QDir::current().filePath(QStringLiteral("assets/utilities/pixoran/Pixoran.jar")));
        }
        loader = ImageLoaderTestAccess::make();

        Fonts::load();
        window = std::make_unique<QWidget>();
        // The Screenshots test uses the same 1420 by 720 rectangle to check that the dialog is
        // centred, so the two sizes must be changed together.
        window->resize(1420, 720);
        window->setAutoFillBackground(true);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, QColor(0xFE, 0xFB, 0xFF));
        window->setPalette(pal);
        auto* label = new QLabel(QStringLiteral("Patient"), window.get());
        label->setFont(Config::h1().font);
        label->move(40, 40);
        window->show();
        // Key events and focus depend on an active window, and the tests type into the password
        // field and move through the format list by keyboard.
        QApplication::setActiveWindow(window.get());
        AppWindow::setMainWindow(window.get());

        picker = std::make_shared<FakeFilePicker>();
        // The picker is registered under the plugin name and the registry is then made the
        // platform's, so a click on the folder row reaches the fake and no system dialog opens.
        // This must be done before a test clicks that row.
        registry.registrarFor(QStringLiteral("FilePickerPlugin"))->registerLayer(picker);
        Platform::setRegistry(&registry);
        // A minute is longer than the checks after an export take, so the done dialog is still on
        // top when they ask for it. A test of the closing itself sets a shorter time before it
        // opens the dialog.
        timing.doneCloseMs = 60000; // the done dialog stays for a look
    }

    // Takes things down from the user-visible end: dialogs first, then the loader once it is idle,
    // then the global pointers, and the window last. The globals are cleared here because the
    // objects behind them belong to this fixture and would otherwise be left dangling for the next
    // test.
    void TearDown() override
    {
        closeDialogs();
        // The loader must not be destroyed while its processor is still working. The null check
        // covers a set-up that stopped before the loader was made.
        spinUntil([this] { return !loader || !loader->processor().isProcessing(); });
        loader.reset();
        // Some tests install a scripted process runner. Clearing it keeps their recorded or faked
        // process starts out of the tests that follow.
        ProcessRunner::setInstance(nullptr);
        Platform::setRegistry(nullptr);
        AppWindow::setMainWindow(nullptr);
        window.reset();
        QApplication::processEvents();
        qunsetenv("PELVANE_VOLUMES_ROOT");
        // Tests add delays and failures to the server through control, so it is reset before
        // another test uses it.
        server->reset();
    }

    // Works from the topmost dialog down and deletes each one directly, so nothing has to wait for
    // a closing animation. Tests with several exports call it between cases, because topFrame and
    // noticeText would otherwise see the dialog of the previous case.
    static void closeDialogs()
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
    }

    // Runs a query and waits for its answer. An error is recorded without stopping the test and
    // gives an empty object, so chained value calls in the callers yield empty values and do not
    // crash.
    QJsonObject data(const GraphQLOperation& operation)
    {
        const GraphQLResult r = await(QueryStorage::instance().send(operation));
        EXPECT_TRUE(r.ok()) << (r.error ? r.error->message.toStdString() : std::string());
        return r.data.value_or(QJsonObject());
    }

    // Asks for the patient's examinations first and then for the files of each one, keeping the
    // order in which the server lists them. threeFiles and the tests that address files by index
    // depend on that order.
    QList<ExaminationFile> filesOfPatient(qint64 patient)
    {
        QList<ExaminationFile> out;
        const QJsonArray folders =
            data(QueryStorage::getAllExaminations(GraphQLNumber(patient))).value("browseFolder").toArray();
        for (const QJsonValue& folder : folders) {
            const GraphQLNumber folderId(folder.toObject().value("id").toString());
            const QJsonArray files =
                data(QueryStorage::getAllExaminationFiles(folderId)).value("browseFile").toArray();
            for (const QJsonValue& f : files)
                out << ExaminationFile::fromFolderListing(f.toObject(), folderId);
        }
        return out;
    }

    // Front, OK, UK (patient 1001's first examination), as the selection holds them.
    QList<ExaminationFile> threeFiles()
    {
        QList<ExaminationFile> all = filesOfPatient(1001);
        EXPECT_GE(all.size(), 3);
        // mid copes with a list that is too short, so fewer than three files give a failed
        // expectation and a shorter selection, not an access out of range.
        return all.mid(0, 3);
    }

    // Fetches the file through the loader by its id alone. A test may therefore change fileName in
    // its selection and still get the original bytes to compare with.
    QByteArray storedBytes(const ExaminationFile& f) { return await(loader->getImageBytesFromFileId(f.id, {})).bytes(); }

    // Stores a file through the stand-in's upload path.
    ExaminationFile upload(const QString& name, const QString& extension, const QByteArray& bytes)
    {
        // Three steps in fixed order: create an examination for patient 1003, put the bytes into
        // the transfer folder as name.extension, then register that file with addFile.
        // Registration comes last so that the bytes are in place when the server is told about
        // them.
        const QJsonObject folder =
            data(QueryStorage::addExamination(QStringLiteral("Aufnahmen"), GraphQLNumber(qint64(1003)),
                                              QStringLiteral("2025-03-03T09:05:07")))
                .value("addFolder")
                .toObject();
        writeFile(server->transferDir() + "/" + name + "." + extension, bytes);
        const GraphQLNumber folderId(folder.value("id").toString());
        const QJsonObject file =
            data(QueryStorage::addFile(folderId, name, extension, GraphQLNumber(qint64(2)), QString(),
                                       QStringLiteral("2025-03-03T09:05:07")))
                .value("addFile")
                .toObject();
        // Only the id, the folder, the name and the extension are filled in; the other fields keep
        // their defaults. The id comes from the server's answer, so it refers to the file just
        // stored.
        ExaminationFile out;
        out.id = GraphQLNumber(file.value("id").toString());
        out.folderId = folderId;
        out.fileName = name;
        out.extension = extension;
        return out;
    }

    // Starts a new export and returns the content of its dialog, or null if none opened. The
    // previous manager is destroyed only after the new one has been built. The timing is handed
    // over here, so a test that changes it has to do so before this call.
    PelvaneDialog* open(const QList<ExaminationFile>& files)
    {
        manager = std::make_unique<ExportManager>(window.get(), files, timing, loader.get());
        // The future finishes when the export is over, whether it ran to its end, failed or was
        // cancelled. exportNow and the cancel test wait on it.
        finished = manager->start();
        QApplication::processEvents();
        AnimatedDialog* d = AnimatedDialog::topmost();
        EXPECT_NE(d, nullptr);
        return d ? qobject_cast<PelvaneDialog*>(d->content()) : nullptr;
    }

    // Looks for a descendant by object name and type, at any depth. A missing widget, a wrong type
    // or a null frame is recorded with the name, and null is returned, so callers that dereference
    // the result need a check of their own.
    template <typename T>
    T* find(PelvaneDialog* frame, const char* name)
    {
        T* w = frame ? frame->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    void chooseFolder(PelvaneDialog* frame, const QString& answer)
    {
        // The answer is queued before the click because the picker is asked while the click is
        // being handled. An empty string plays the cancelled chooser.
        picker->answers << answer;
        click(find<Hoverable>(frame, "folderRow"));
    }

    // Selects by keyboard: Home goes to the first entry, then Down is pressed until the text
    // matches. For "Multipage-TIFF" among five entries that is four times. The count limits the
    // loop, so a format that is not offered ends in a failed assertion and not in an endless loop.
    void chooseFormat(PelvaneDialog* frame, const QString& format)
    {
        auto* box = find<SettingsDropdown>(frame, "formatDropdown");
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < box->count() && box->currentText() != format; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentText(), format);
        // The box and the manager are checked separately, since a box that shows the new text
        // without telling the manager would export in the old format.
        ASSERT_EQ(manager->exportFormat(), format);
    }

    void setZip(PelvaneDialog* frame, bool on)
    {
        // The switch only toggles, so it is clicked only when the state differs. Clicking without
        // this check would turn ZIP off when it was already on.
        if (manager->zipExport() != on)
            click(find<PelvaneSwitch>(frame, "zipSwitch"));
        ASSERT_EQ(manager->zipExport(), on);
    }

    // Clicks "Exportieren" and waits for the run's end.
    ExportOutcome exportNow(PelvaneDialog* frame)
    {
        // Requires a folder to have been chosen, as the button is disabled until then. The wait of
        // up to two minutes leaves room for conversions and merges that run as separate processes.
        auto* button = find<QPushButton>(frame, "export");
        EXPECT_TRUE(button && button->isEnabled());
        click(button);
        settle(finished, 120000);
        // Lets events that are still queued when the future finishes be handled, so that the
        // callers' checks on open dialogs see the final state.
        QApplication::processEvents();
        EXPECT_TRUE(manager->outcome().has_value());
        return manager->outcome().value_or(ExportOutcome());
    }

    // The whole way: dialog, folder, format, export.
    ExportOutcome exportFiles(const QList<ExaminationFile>& files, const QString& folder, const QString& format,
                              bool zip = false, const QString& password = {})
    {
        PelvaneDialog* frame = open(files);
        chooseFolder(frame, folder);
        // With ZIP on, the format row is hidden and the originals are packed, so the format
        // argument is not used. A test that wants a format chosen before ZIP is switched on has to
        // take the steps itself.
        if (!zip)
            chooseFormat(frame, format);
        setZip(frame, zip);
        if (!password.isEmpty())
            QTest::keyClicks(find<QLineEdit>(frame, "passwordField"), password);
        return exportNow(frame);
    }

    // Creates the folder below "out" in the test's work directory. Keeping the targets under one
    // parent lets a test list that parent and notice a file written beside its folder.
    QString newFolder(const QString& name) const
    {
        const QString path = work.filePath(QStringLiteral("out/") + name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // The content of the dialog on top, and its object name.
    static PelvaneDialog* topFrame()
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        return d ? qobject_cast<PelvaneDialog*>(d->content()) : nullptr;
    }
    static QString topName()
    {
        PelvaneDialog* f = topFrame();
        return f ? f->objectName() : QString();
    }
    // Reads the label named "text" in the top dialog. No dialog, or a dialog without such a label,
    // gives an empty string, so a comparison fails without a crash.
    static QString noticeText()
    {
        PelvaneDialog* f = topFrame();
        QLabel* text = f ? f->findChild<QLabel*>(QStringLiteral("text")) : nullptr;
        return text ? text->text() : QString();
    }
    // Counts over the whole stack of open dialogs, not just the top one, so a progress dialog left
    // behind under a message is found. Dialogs that are already closing are not counted, so a
    // closing animation does not matter.
    static int openNamed(const QString& name)
    {
        int n = 0;
        for (AnimatedDialog* d : AnimatedDialog::openDialogs())
            n += !d->isClosing() && d->content() && d->content()->objectName() == name ? 1 : 0;
        return n;
    }

    // Creates the screenshot folder on demand. It lies in the build directory and not in the work
    // directory, so the pictures are still there after the test.
    static QString shotPath(const QString& name)
    {
        const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }

    // Declared first and therefore destroyed last: the members below it are gone before the work
    // directory is.
    TempWorkDir work;
    LogCapture log;
    std::unique_ptr<ImageLoader> loader;
    std::unique_ptr<QWidget> window;
    PluginRegistry registry;
    std::shared_ptr<FakeFilePicker> picker;
    ExportManager::Timing timing;
    std::unique_ptr<ExportManager> manager;
    QFuture<void> finished;
};

TEST(ExportChoices, TitlesFormatsAndTexts)
{
    // One file gets a title without a number, and the merge format is offered only from two files
    // on, since a single file has nothing to be merged with.
    EXPECT_EQ(ExportChoices::title(1), QStringLiteral("Datei exportieren"));
    EXPECT_EQ(ExportChoices::title(2), QStringLiteral("2 Dateien exportieren"));
    EXPECT_EQ(ExportChoices::formats(1), (QStringList{"ORIGINAL", "JPG", "PNG", "TIFF"}));
    EXPECT_EQ(ExportChoices::formats(2), (QStringList{"ORIGINAL", "JPG", "PNG", "TIFF", "Multipage-TIFF"}));
    EXPECT_EQ(ExportChoices::effectiveFormat(QStringLiteral("Multipage-TIFF"), true), QStringLiteral("ORIGINAL"));
    // The merge format gives no name, so the pages get generated ones and the selected names do
    // not show up in the folder. The failed-merge test sees these names as four digits, a dash and
    // five digits.
    EXPECT_EQ(ExportChoices::exportName(QStringLiteral("Multipage-TIFF"), QStringLiteral("Front")), QString());
    EXPECT_EQ(ExportChoices::exportName(QStringLiteral("JPG"), QStringLiteral("Front")), QStringLiteral("Front"));
    EXPECT_EQ(ExportChoices::folderText(std::nullopt), QStringLiteral("Nicht gesetzt"));
    // The accepted password holds a space and a tilde, the first and the last printable ASCII
    // characters. The refused ones lie outside that range on both sides: a tab below it, umlaut,
    // sharp s and euro sign above it.
    EXPECT_TRUE(ExportChoices::isAcceptedPassword(QStringLiteral("Geheim 42!~")));
    for (const QString& refused : {QStringLiteral("Müller"), QStringLiteral("Straße"), QStringLiteral("tab\t"),
                                   QStringLiteral("€uro")})
        EXPECT_FALSE(ExportChoices::isAcceptedPassword(refused)) << refused.toStdString();
}

// Calls noticeFor with hand-made outcomes, so the texts are checked without a server or a dialog.
// A default outcome counts as complete and gives no notice; files left out and a failed merge lead
// to different titles.
TEST(ExportManagerNotice, NamesWhatWentWrong)
{
    ExportOutcome complete;
    EXPECT_FALSE(ExportManager::noticeFor(complete, QStringLiteral("/x")).has_value());

    ExportOutcome leftOut;
    leftOut.leftOut << QStringLiteral("OK.png") << QStringLiteral("UK.png");
    const auto notice = ExportManager::noticeFor(leftOut, QStringLiteral("/x"));
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->title, QStringLiteral("Nicht alle Dateien wurden exportiert!"));
    EXPECT_EQ(notice->text, QStringLiteral("Diese Dateien konnten nicht geladen werden und wurden nicht exportiert: "
                                           "\u201EOK.png\u201C, \u201EUK.png\u201C"));

    ExportOutcome merge;
    merge.mergeFailed = true;
    const auto failed = ExportManager::noticeFor(merge, QStringLiteral("/home/praxis/Export"));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->title, QStringLiteral("Da ist etwas schief gelaufen!"));
    EXPECT_TRUE(failed->text.contains(QStringLiteral("\u201E/home/praxis/Export\u201C")));
}

TEST_F(ExportManagerTest, TitleAndFormatsForOneAndThreeFiles)
{
    const QList<ExaminationFile> files = threeFiles();
    struct Case {
        int count;
        QString title;
        QStringList formats;
    };
    const std::vector<Case> cases = {
        {1, QStringLiteral("Datei exportieren"), {"ORIGINAL", "JPG", "PNG", "TIFF"}},
        {3, QStringLiteral("3 Dateien exportieren"), {"ORIGINAL", "JPG", "PNG", "TIFF", "Multipage-TIFF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        PelvaneDialog* frame = open(files.mid(0, c.count));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->titleLabel()->text(), c.title);
        // QFontInfo reports the font that is really used. The label's own font would name the
        // requested family even if the font had not been loaded and another took its place.
        EXPECT_EQ(QFontInfo(frame->titleLabel()->font()).family(), Fonts::varelaFamily());
        EXPECT_TRUE(frame->titleLabel()->font().bold());
        auto* box = find<SettingsDropdown>(frame, "formatDropdown");
        ASSERT_NE(box, nullptr);
        QStringList offered;
        for (int i = 0; i < box->count(); ++i)
            offered << box->itemText(i);
        EXPECT_EQ(offered, c.formats);
        EXPECT_EQ(box->currentText(), QStringLiteral("ORIGINAL"));
        // Leaving with "Abbrechen" writes nothing and ends the export.
        click(find<QPushButton>(frame, "cancel"));
        // Cancelling has to finish the future as well, or code waiting for the export would hang.
        // The missing outcome is what tells a cancelled export from one that ran.
        settle(finished);
        EXPECT_FALSE(manager->outcome().has_value());
        closeDialogs();
    }
}

TEST_F(ExportManagerTest, ExportStaysOffUntilAFolderIsChosen)
{
    PelvaneDialog* frame = open(threeFiles());
    auto* button = find<QPushButton>(frame, "export");
    // The label is looked up again on each use, so no pointer to it is kept while the folder row
    // changes its content.
    auto path = [&] { return frame->findChild<MarqueeText*>(QStringLiteral("folderPath")); };
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(path()->text(), QStringLiteral("Nicht gesetzt"));
    click(button);
    EXPECT_EQ(AnimatedDialog::topmost()->content(), frame) << "a disabled button does nothing";

    chooseFolder(frame, QString()); // cancelled
    EXPECT_EQ(picker->calls, 1);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(manager->exportFolder().has_value());

    // On systems where a backslash is an ordinary character in a name, this folder really exists.
    // Turning the backslash into a slash would point to "Befunde/2024", a different place, so an
    // existing path must stay unchanged.
    const QString odd = newFolder(QStringLiteral("Befunde\\2024"));
    chooseFolder(frame, odd);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(manager->exportFolder(), odd) << "an existing path is used as it stands";
    EXPECT_EQ(path()->text(), odd);

    chooseFolder(frame, QString()); // cancelling keeps the choice
    EXPECT_EQ(picker->lastStart, odd);
    EXPECT_EQ(manager->exportFolder(), odd);

    // This path does not exist here, so its backslashes are read as separators and become slashes.
    // Together with the case above it fixes the order: look whether the path exists first, convert
    // only if it does not.
    chooseFolder(frame, QStringLiteral("C:\\Praxis\\Export")); // another system's notation
    EXPECT_EQ(manager->exportFolder(), QStringLiteral("C:/Praxis/Export"));
    EXPECT_EQ(path()->text(), QStringLiteral("C:/Praxis/Export"));

    // The real folder is chosen again before exporting, because the last choice counts and the
    // drive path was only there for its notation.
    chooseFolder(frame, odd);
    const ExportOutcome outcome = exportNow(frame);
    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(entriesOf(odd), (QStringList{"Front.png", "OK.png", "UK.png"}));
}

TEST_F(ExportManagerTest, EveryFormatWritesItsFiles)
{
    const QList<ExaminationFile> files = filesOfPatient(1001);
    ASSERT_EQ(files.size(), 4);
    struct Case {
        QString format;
        QString extension;
        QString kind;
    };
    const std::vector<Case> cases = {
        {"ORIGINAL", "png", "png"},
        {"JPG", "jpg", "jpeg"},
        {"PNG", "png", "png"},
        {"TIFF", "tiff", "tiff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        const QString folder = newFolder(c.format);
        const ExportOutcome outcome = exportFiles(files, folder, c.format);
        EXPECT_TRUE(outcome.complete());
        QStringList expected;
        for (const ExaminationFile& f : files)
            expected << f.fileName + "." + c.extension;
        // entriesOf sorts by name while the selection has the server's order, so the expected
        // names are sorted before they are compared.
        expected.sort();
        EXPECT_EQ(entriesOf(folder), expected);
        for (const ExaminationFile& f : files) {
            const QByteArray written = readFile(folder + "/" + f.fileName + "." + c.extension);
            EXPECT_EQ(kindOf(written), c.kind) << f.fileName.toStdString();
            if (c.format == QLatin1String("ORIGINAL")) {
                // Only ORIGINAL promises the same bytes. The other formats may encode the picture
                // again, so for them the file type and the picture size are compared.
                EXPECT_EQ(written, storedBytes(f));
            }
            QImage picture;
            EXPECT_TRUE(picture.loadFromData(written));
            EXPECT_EQ(picture.size(), QImage::fromData(storedBytes(f)).size());
        }
        EXPECT_EQ(topName(), QStringLiteral("doneDialog"));
        EXPECT_EQ(openNamed(QStringLiteral("progressDialog")), 0);
        EXPECT_TRUE(log.has(LogLevel::Info, QStringLiteral("finished export of selected files")));
        // Without this the done dialog of one format would still be open in the next round, and
        // the check on the top dialog could pass on the old one.
        closeDialogs();
    }
}

TEST_F(ExportManagerTest, DicomIsWrittenAsDicomOrFromItsPreview)
{
    if (!haveTarvex() || QStandardPaths::findExecutable("img2dcm").isEmpty())
        GTEST_SKIP() << "Tarvex.jar or img2dcm missing";
    installTarvex();
    QTemporaryDir dir;
    // The small picture is turned into a DICOM file by img2dcm, so its size is known. 64 by 48
    // also has unequal sides, so a preview that is scaled, cropped or turned on its side shows in
    // the final size check.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 160));
    ASSERT_TRUE(picture.save(dir.filePath("p.jpg"), "JPEG"));
    QProcess img2dcm;
    img2dcm.start("img2dcm", {dir.filePath("p.jpg"), dir.filePath("p.dcm")});
    ASSERT_TRUE(img2dcm.waitForFinished(30000));
    const QByteArray dicom = readFile(dir.filePath("p.dcm"));
    ASSERT_EQ(kindOf(dicom), QStringLiteral("dicom"));
    const ExaminationFile file = upload(QStringLiteral("Aufnahme"), QStringLiteral("dcm"), dicom);

    const QString stored = newFolder(QStringLiteral("dicom-original"));
    EXPECT_TRUE(exportFiles({file}, stored, QStringLiteral("ORIGINAL")).complete());
    EXPECT_EQ(entriesOf(stored), QStringList{"Aufnahme.dcm"});
    // The original export must give back the stored DICOM data byte for byte, while the JPG export
    // below has to produce a real JPEG under the new extension.
    EXPECT_EQ(readFile(stored + "/Aufnahme.dcm"), dicom);
    closeDialogs();

    const QString converted = newFolder(QStringLiteral("dicom-jpg"));
    EXPECT_TRUE(exportFiles({file}, converted, QStringLiteral("JPG")).complete());
    EXPECT_EQ(entriesOf(converted), QStringList{"Aufnahme.jpg"});
    const QImage preview = QImage::fromData(readFile(converted + "/Aufnahme.jpg"));
    EXPECT_EQ(kindOf(readFile(converted + "/Aufnahme.jpg")), QStringLiteral("jpeg"));
    EXPECT_EQ(preview.size(), QSize(64, 48));
}

TEST_F(ExportManagerTest, TwoFilesNamedFrontBothArrive)
{
    QList<ExaminationFile> files = threeFiles().mid(0, 2);
    // Only the name in the selection changes; the id still belongs to the second picture. Both
    // files then aim at Front.jpg, and the second has to move to "Front (2).jpg".
    files[1].fileName = QStringLiteral("Front");
    const QString folder = newFolder(QStringLiteral("zweimal"));
    EXPECT_TRUE(exportFiles(files, folder, QStringLiteral("JPG")).complete());
    // The numbered name comes first because a space sorts before a dot.
    EXPECT_EQ(entriesOf(folder), (QStringList{"Front (2).jpg", "Front.jpg"}));
    const QImage first = QImage::fromData(readFile(folder + "/Front.jpg"));
    const QImage second = QImage::fromData(readFile(folder + "/Front (2).jpg"));
    EXPECT_EQ(first.size(), QImage::fromData(storedBytes(files[0])).size());
    EXPECT_NE(first, second) << "two pictures, not one written twice";
}

TEST_F(ExportManagerTest, ANameThatWouldLeaveTheFolderGetsAGeneratedOne)
{
    QList<ExaminationFile> files = threeFiles().mid(0, 1);
    // Joined to the target folder this name would lead to "out/Front.png", one level above it. The
    // name has to be replaced as a whole, and the picture must still arrive.
    files[0].fileName = QStringLiteral("../Front");
    const QString folder = newFolder(QStringLiteral("sicher"));
    EXPECT_TRUE(exportFiles(files, folder, QStringLiteral("PNG")).complete());
    const QStringList entries = entriesOf(folder);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{5}\\.png$")).match(entries[0]).hasMatch())
        << entries[0].toStdString();
    EXPECT_EQ(readFile(folder + "/" + entries[0]), storedBytes(files[0])) << "retried as stored";
    EXPECT_EQ(entriesOf(work.filePath(QStringLiteral("out"))), QStringList{"sicher"}) << "nothing beside the folder";
}

TEST_F(ExportManagerTest, TheUsersPicturesStayOutOfTheMergeAndUntouched)
{
    if (!QFileInfo::exists(binDir() + QStringLiteral("/Pixoran.jar")))
        GTEST_SKIP() << "Pixoran.jar missing";
    const QString folder = newFolder(QStringLiteral("Praxis"));
    const QByteArray holiday = pngPicture(7, 40);
    // A plain red picture, unlike the patient's Front, so the byte comparisons further down would
    // notice if the export wrote over the user's Front.jpg.
    QImage front(30, 20, QImage::Format_RGB32);
    front.fill(Qt::red);
    QByteArray frontJpg;
    QBuffer buffer(&frontJpg);
    buffer.open(QIODevice::WriteOnly);
    front.save(&buffer, "JPEG");
    writeFile(folder + "/Urlaub.png", holiday);
    writeFile(folder + "/Front.jpg", frontJpg);

    const ExportOutcome outcome = exportFiles(threeFiles(), folder, QStringLiteral("Multipage-TIFF"));
    EXPECT_TRUE(outcome.complete());
    ASSERT_TRUE(outcome.mergedFile.has_value());
    const QStringList entries = entriesOf(folder);
    // The user's two pictures and the merged file make three. A single page left in the folder
    // would bring the count to four.
    ASSERT_EQ(entries.size(), 3) << entries.join(", ").toStdString();
    EXPECT_TRUE(entries.contains("Urlaub.png"));
    EXPECT_TRUE(entries.contains("Front.jpg"));
    const QString merged = *outcome.mergedFile;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{13}\\.tiff$")).match(QFileInfo(merged).fileName()).hasMatch());
    EXPECT_EQ(QFileInfo(merged).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // A merge over the whole folder would also take in Urlaub.png and Front.jpg and give five
    // pages.
    EXPECT_EQ(pagesOf(merged), 3) << "only this export's three pages";
    EXPECT_EQ(readFile(folder + "/Urlaub.png"), holiday);
    EXPECT_EQ(readFile(folder + "/Front.jpg"), frontJpg);
    EXPECT_EQ(topName(), QStringLiteral("doneDialog"));
    closeDialogs();

    // A "Front" exported into the same folder leaves the user's Front.jpg as it is.
    EXPECT_TRUE(exportFiles(threeFiles().mid(0, 1), folder, QStringLiteral("JPG")).complete());
    EXPECT_EQ(readFile(folder + "/Front.jpg"), frontJpg);
    EXPECT_EQ(kindOf(readFile(folder + "/Front (2).jpg")), QStringLiteral("jpeg"));
    // Four entries: the user's two pictures, the merged TIFF from the first run and "Front
    // (2).jpg" from the second.
    EXPECT_EQ(entriesOf(folder).size(), 4);
}

TEST_F(ExportManagerTest, ZipWithAndWithoutPasswordOpensIn7z)
{
    if (QStandardPaths::findExecutable("7z").isEmpty())
        GTEST_SKIP() << "7z missing";
    const QList<ExaminationFile> files = threeFiles();
    QList<QByteArray> stored;
    // The bytes are collected in selection order before the export, so that stored[i] can be
    // compared with the archive entry that carries index i.
    for (const ExaminationFile& f : files)
        stored << storedBytes(f);

    struct Case {
        QString name;
        QString password;
    };
    for (const Case& c : {Case{"plain", QString()}, Case{"locked", QStringLiteral("Praxis 2024!")}}) {
        SCOPED_TRACE(c.name.toStdString());
        const QString folder = newFolder(QStringLiteral("zip-") + c.name);
        PelvaneDialog* frame = open(files);
        chooseFolder(frame, folder);
        setZip(frame, true);
        auto* field = find<QLineEdit>(frame, "passwordField");
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->isVisible());
        EXPECT_FALSE(find<QWidget>(frame, "formatRow")->isVisible());
        EXPECT_EQ(find<QLabel>(frame, "infoText")->text(),
                  QStringLiteral("Ohne Passwort Eingabe ist die Zip Datei ungeschützt"));
        // For the first case the password is empty and nothing is typed, which is how an
        // unprotected archive is asked for. The text is checked because refused characters would
        // leave a shorter password than the one 7z gets below.
        QTest::keyClicks(field, c.password);
        EXPECT_EQ(field->text(), c.password);
        const ExportOutcome outcome = exportNow(frame);
        EXPECT_TRUE(outcome.complete());
        const QStringList entries = entriesOf(folder);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{13}\\.zip$")).match(entries[0]).hasMatch());
        const QString archive = folder + "/" + entries[0];
        EXPECT_EQ(outcome.written, QStringList{archive});

        // The password is part of a single argument and no shell is involved, so the space and the
        // exclamation mark in it need no quoting.
        const QString listing = sevenZip({"l", "-slt", "-p" + c.password, archive}).output;
        // Compares two truth values, so the plain archive fails if it is encrypted just as the
        // locked one fails if it is not.
        EXPECT_EQ(listing.contains(QStringLiteral("Encrypted = +")), !c.password.isEmpty()) << listing.toStdString();
        if (!c.password.isEmpty()) {
            EXPECT_TRUE(listing.contains(QStringLiteral("AES-256"))) << listing.toStdString();
            EXPECT_NE(sevenZip({"t", "-pfalsch", archive}).exitCode, 0) << "a wrong password is refused";
        }
        const QString unpacked = work.filePath("unpacked-" + c.name);
        const Run7z x = sevenZip({"x", "-y", "-p" + c.password, "-o" + unpacked, archive});
        ASSERT_EQ(x.exitCode, 0) << x.output.toStdString();
        const QStringList names = entriesOf(unpacked);
        ASSERT_EQ(names.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Entries are named by time and index, in selection order.
            QString name;
            for (const QString& n : names)
                if (n.endsWith(QString::number(i) + QStringLiteral(".png")))
                    name = n;
            ASSERT_FALSE(name.isEmpty()) << i;
            EXPECT_EQ(readFile(unpacked + "/" + name), stored[i]);
        }
        closeDialogs();
    }
}

TEST_F(ExportManagerTest, PasswordFieldTakesPrintableAsciiAndShowsItsEye)
{
    PelvaneDialog* frame = open(threeFiles());
    setZip(frame, true);
    EXPECT_TRUE(find<QLabel>(frame, "zipNote")->isVisible());
    EXPECT_EQ(find<QLabel>(frame, "zipNote")->text(), QStringLiteral("Originalzustand wird verwendet!"));
    auto* field = find<QLineEdit>(frame, "passwordField");
    auto* rule = find<QLabel>(frame, "passwordRule");
    ASSERT_TRUE(field && rule);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Passwort"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(rule->isVisible());
    QTest::keyClicks(field, QStringLiteral("Zahn"));
    // 0xE4 is the letter ä. The characters before and after it are accepted, so "Zahn", ä and
    // "rzt" leave "Zahnrzt": only the refused character is dropped and typing goes on.
    typeChar(field, QChar(0xE4));
    QTest::keyClicks(field, QStringLiteral("rzt"));
    EXPECT_EQ(field->text(), QStringLiteral("Zahnrzt")) << "the umlaut is refused";
    EXPECT_TRUE(rule->isVisible());
    EXPECT_TRUE(rule->text().contains(QStringLiteral("Umlaute")));
    // Compares the width the text needs in its font with the width the label has. A longer wording
    // or a larger font would fail here before it is cut off in the dialog.
    EXPECT_LE(rule->fontMetrics().horizontalAdvance(rule->text()), rule->width()) << "one line, not cut";

    // The eye: shows the password, then hides it again.
    auto* eye = field->findChild<QToolButton*>();
    ASSERT_NE(eye, nullptr);
    click(eye);
    EXPECT_TRUE(manager->passwordVisible());
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    click(eye);
    EXPECT_FALSE(manager->passwordVisible());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    // A click on the row's label area turns ZIP off again; the password stays.
    click(find<QWidget>(frame, "zipLabelArea")->findChild<QLabel*>());
    EXPECT_FALSE(manager->zipExport());
    EXPECT_TRUE(find<QWidget>(frame, "formatRow")->isVisible());
    EXPECT_FALSE(find<QLabel>(frame, "zipNote")->isVisible());
    EXPECT_EQ(find<QLabel>(frame, "infoText")->text(),
              QStringLiteral("Nicht unterstützte Formate werden im Originalzustand exportiert"));
    setZip(frame, true);
    EXPECT_EQ(field->text(), QStringLiteral("Zahnrzt"));
}

TEST_F(ExportManagerTest, ZipAfterMultipageRunsNoMerge)
{
    auto runner = std::make_shared<ScriptedRunner>();
    ProcessRunner::setInstance(runner);
    const QString folder = newFolder(QStringLiteral("zip-statt-tiff"));
    PelvaneDialog* frame = open(threeFiles());
    chooseFolder(frame, folder);
    // The merge format is chosen before ZIP is switched on, so the manager still holds it when the
    // run starts. ZIP has to win: the originals are packed and no merge is run.
    chooseFormat(frame, QStringLiteral("Multipage-TIFF"));
    setZip(frame, true);
    EXPECT_TRUE(exportNow(frame).complete());
    int merges = 0;
    // A merge is recognised by the jar's name in the arguments of a recorded process start. This
    // works whether or not the jar is there.
    for (const ScriptedRunner::Start& s : runner->starts)
        merges += s.arguments.join(' ').contains(QStringLiteral("Pixoran.jar")) ? 1 : 0;
    EXPECT_EQ(merges, 0);
    const QStringList entries = entriesOf(folder);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].endsWith(QStringLiteral(".zip")));
    const QString unpacked = work.filePath("unpacked");
    // The check of the packed files needs 7z, but the main point, that no merge ran, does not. So
    // only this part is left out when the tool is missing.
    if (!QStandardPaths::findExecutable("7z").isEmpty()) {
        ASSERT_EQ(sevenZip({"x", "-y", "-o" + unpacked, folder + "/" + entries[0]}).exitCode, 0);
        const QStringList names = entriesOf(unpacked);
        ASSERT_EQ(names.size(), 3);
        for (const QString& n : names)
            EXPECT_EQ(kindOf(readFile(unpacked + "/" + n)), QStringLiteral("png")) << "as stored";
    }
}

TEST_F(ExportManagerTest, AFailedMergeIsReportedAndItsPagesMoveOut)
{
    auto runner = std::make_shared<ScriptedRunner>();
    // Answers only the merge, with 1, and returns true to show that the start has been dealt with.
    // For other starts it returns false and leaves them to the runner.
    runner->handler = [](ScriptedRunner::Start& s) {
        if (!s.arguments.join(' ').contains(QStringLiteral("Pixoran.jar")))
            return false;
        ScriptedRunner::answer(s, 1);
        return true;
    };
    ProcessRunner::setInstance(runner);
    const QString folder = newFolder(QStringLiteral("merge-failed"));
    writeFile(folder + "/Urlaub.png", pngPicture(3));
    const ExportOutcome outcome = exportFiles(threeFiles(), folder, QStringLiteral("Multipage-TIFF"));
    EXPECT_TRUE(outcome.mergeFailed);
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_FALSE(outcome.mergedFile.has_value());
    QStringList pages = entriesOf(folder);
    // Taking out the user's picture leaves the pages of this export. If the picture had vanished,
    // nothing would be removed and the count below could not tell, so the names are checked one by
    // one as well.
    pages.removeOne(QStringLiteral("Urlaub.png"));
    ASSERT_EQ(pages.size(), 3) << entriesOf(folder).join(", ").toStdString();
    for (const QString& page : pages) {
        // Pages have generated names of four digits, a dash and five digits. The optional part
        // allows for a number such as " (2)" when a name is already taken in the folder.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{5}( \\(\\d+\\))?\\.jpg$")).match(page).hasMatch())
            << page.toStdString();
        EXPECT_EQ(kindOf(readFile(folder + "/" + page)), QStringLiteral("jpeg"));
    }
    ASSERT_NE(topFrame(), nullptr);
    EXPECT_EQ(topFrame()->titleLabel()->text(), QStringLiteral("Da ist etwas schief gelaufen!"));
    EXPECT_TRUE(noticeText().contains(QStringLiteral("Multipage-TIFF"))) << noticeText().toStdString();
    EXPECT_EQ(openNamed(QStringLiteral("doneDialog")), 0) << "a failed merge is no success";
    EXPECT_EQ(openNamed(QStringLiteral("progressDialog")), 0);
}

TEST_F(ExportManagerTest, AFailedReadFileEndsTheRunWithAMessage)
{
    const QList<ExaminationFile> files = threeFiles();
    // The failure is set for the second of three files only, so the test can see both sides of it:
    // the first file stays in the folder and the third is not written any more.
    server->control(QJsonObject{{"failIds", QJsonObject{{"readFile", QJsonArray{files[1].id.text()}}}}});
    const QString folder = newFolder(QStringLiteral("readfile"));
    const ExportOutcome outcome = exportFiles(files, folder, QStringLiteral("PNG"));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(*outcome.error, QStringLiteral("Die Datei \u201E") + files[1].fileName + "." + files[1].extension
                                  + QStringLiteral("\u201C konnte nicht vom Server gelesen werden. Der Export wurde "
                                                   "abgebrochen."));
    EXPECT_EQ(entriesOf(folder), QStringList{files[0].fileName + ".png"}) << "the run stopped at the failure";
    EXPECT_EQ(openNamed(QStringLiteral("progressDialog")), 0);
    EXPECT_EQ(openNamed(QStringLiteral("doneDialog")), 0);
    EXPECT_EQ(noticeText(), *outcome.error);
}

TEST_F(ExportManagerTest, AFileThatCannotBeLoadedIsLeftOutAndNamed)
{
    const QList<ExaminationFile> files = threeFiles();
    // Here the server still answers readFile, but the picture it points to is gone. That is a
    // milder case than a failed readFile: the file is left out and the run goes on to the third
    // one.
    const QJsonObject record = data(QueryStorage::getImageData(files[1].id)).value("readFile").toObject();
    const QString stored = MacosHelper::toMacosPath(record.value("syslink").toString());
    ASSERT_TRUE(QFile::rename(stored, stored + ".aside"));
    const QString folder = newFolder(QStringLiteral("placeholder"));
    const ExportOutcome outcome = exportFiles(files, folder, QStringLiteral("ORIGINAL"));
    // The picture is put back right after the export and before the checks, so that a failing
    // assertion could not leave the server's data without it.
    QFile::rename(stored + ".aside", stored);
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(outcome.leftOut, QStringList{files[1].fileName + "." + files[1].extension});
    EXPECT_EQ(entriesOf(folder), (QStringList{files[0].fileName + ".png", files[2].fileName + ".png"}))
        << "no placeholder picture under the file's name";
    EXPECT_EQ(topFrame()->titleLabel()->text(), QStringLiteral("Nicht alle Dateien wurden exportiert!"));
    EXPECT_TRUE(noticeText().contains(QStringLiteral("\u201E") + files[1].fileName + ".png" + QStringLiteral("\u201C")));
    EXPECT_EQ(openNamed(QStringLiteral("progressDialog")), 0);
}

TEST_F(ExportManagerTest, AnUnwritableFolderOrArchiveEndsTheRunWithAMessage)
{
    // A file where the folder should be: nothing can be written below it
    // (the tests may run as root, for whom permissions do not stop a write).
    const QString blocker = work.write(QStringLiteral("out/Export"), "kein Ordner");
    struct Case {
        const char* what;
        QString format;
        bool zip;
        QString expected;
    };
    const QString folder = QStringLiteral("\u201E") + blocker + QStringLiteral("\u201C");
    const std::vector<Case> cases = {
        {"single files", "JPG", false,
         QStringLiteral("Die Datei \u201EFront.png\u201C konnte nicht in den Ordner ") + folder
             + QStringLiteral(" geschrieben werden. Der Export wurde abgebrochen.")},
        {"multipage", "Multipage-TIFF", false,
         QStringLiteral("Der Ordner ") + folder + QStringLiteral(" kann nicht beschrieben werden. Der Export wurde "
                                                                  "abgebrochen.")},
        {"archive", "ORIGINAL", true,
         QStringLiteral("Die Datei \u201EFront.png\u201C konnte nicht in den Ordner ") + folder
             + QStringLiteral(" geschrieben werden. Der Export wurde abgebrochen.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExportOutcome outcome = exportFiles(threeFiles(), blocker, c.format, c.zip);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(*outcome.error, c.expected);
        EXPECT_EQ(noticeText(), c.expected);
        EXPECT_EQ(openNamed(QStringLiteral("progressDialog")), 0);
        EXPECT_EQ(openNamed(QStringLiteral("doneDialog")), 0);
        // The file standing in the folder's place must keep its content, so a failed run may
        // neither replace nor empty it.
        EXPECT_EQ(readFile(blocker), QByteArray("kein Ordner"));
        closeDialogs();
    }
}

TEST_F(ExportManagerTest, Screenshots)
{
    const QString folder = newFolder(QStringLiteral("Bilder"));
    PelvaneDialog* frame = open(threeFiles());
    ASSERT_NE(frame, nullptr);
    const QRect screen(0, 0, 1420, 720);
    // Handles pending events first so that the picture shows the latest state. The window is
    // grabbed as a whole, which makes pixel positions in the picture equal to window coordinates.
    auto shoot = [&](const QString& name) {
        QApplication::processEvents();
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(shotPath(name)));
        return shot;
    };
    // Gives a widget's rectangle in the coordinates of its window, so it can be compared with the
    // dialog's box and used to look up pixels in a screenshot.
    auto boxOf = [](QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); };

    QImage shot = shoot(QStringLiteral("export_dialog_unset.png"));
    const QRect box = AnimatedDialog::topmost()->dialogGeometry();
    EXPECT_EQ(box.width(), ExportManager::kDialogWidth);
    EXPECT_EQ(box.center(), screen.center());
    EXPECT_EQ(find<QLabel>(frame, "folderIcon")->width(), 24);

    chooseFolder(frame, folder);
    shot = shoot(QStringLiteral("export_dialog_zip_off.png"));
    // The rows inside the box, the labels 150 wide, the hint grey and bold.
    for (const char* name : {"folderRow", "zipRow", "choiceRows", "infoText"})
        EXPECT_TRUE(box.contains(boxOf(find<QWidget>(frame, name)))) << name;
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Export Verzeichnis") || label->text() == QLatin1String("Export Format")
            || label->text() == QLatin1String("Als Zip exportieren")) {
            EXPECT_EQ(label->width(), 150) << label->text().toStdString();
        }
    }
    QLabel* info = find<QLabel>(frame, "infoText");
    EXPECT_TRUE(info->font().bold());
    EXPECT_EQ(info->palette().color(QPalette::WindowText), ExportManager::greyText());
    // The enabled button in the primary colour.
    QPushButton* run = find<QPushButton>(frame, "export");
    // Six pixels from the left edge at half height lies inside the button but before its text, so
    // the fill colour is read and not a letter.
    EXPECT_EQ(shot.pixelColor(boxOf(run).left() + 6, boxOf(run).center().y()), Config::primaryColor());
    // Taken while ZIP is off. Switching it on exchanges the format row for the password row, and
    // the dialog must not jump in height when that happens.
    const int heightOff = frame->height();

    setZip(frame, true);
    QTest::keyClicks(find<QLineEdit>(frame, "passwordField"), QStringLiteral("Praxis"));
    shot = shoot(QStringLiteral("export_dialog_zip_on_hidden.png"));
    EXPECT_EQ(frame->height(), heightOff) << "the dialog keeps its size";
    click(find<QLineEdit>(frame, "passwordField")->findChild<QToolButton*>());
    shoot(QStringLiteral("export_dialog_zip_on_shown.png"));
    typeChar(find<QLineEdit>(frame, "passwordField"), QChar(0xFC));
    shoot(QStringLiteral("export_dialog_password_rule.png"));
    // ZIP is switched off again so that the run below exports single files in the format that is
    // still selected.
    setZip(frame, false);

    // Progress: the first readFile waits, so the dialog can be looked at.
    server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 800}}}});
    click(run);
    // Waits until the progress dialog is there, as it may come up only after the click has been
    // handled. The assertion below then stops the test if the wait ran out.
    spinUntil([] { return openNamed(QStringLiteral("progressDialog")) == 1; });
    ASSERT_EQ(openNamed(QStringLiteral("progressDialog")), 1);
    PelvaneDialog* progress = topFrame();
    ASSERT_EQ(progress->objectName(), QStringLiteral("progressDialog"));
    EXPECT_EQ(progress->titleLabel()->text(), QStringLiteral("Dateiexport"));
    EXPECT_EQ(find<QLabel>(progress, "progressText")->text(), QStringLiteral("Bitte warten..."));
    EXPECT_EQ(find<PelvaneLoadingIndicator>(progress, "progressIndicator")->size(), QSize(75, 75));
    EXPECT_FALSE(progress->closeButton()->isVisible());
    shoot(QStringLiteral("export_progress.png"));

    settle(finished, 120000);
    ASSERT_EQ(topName(), QStringLiteral("doneDialog"));
    PelvaneDialog* done = topFrame();
    EXPECT_EQ(done->titleLabel()->text(), QStringLiteral("Dateien wurden exportiert!"));
    shot = shoot(QStringLiteral("export_done.png"));
    const QRect check = boxOf(find<QLabel>(done, "check"));
    EXPECT_EQ(check.size(), QSize(60, 60));
    bool green = false;
    // Searches the label's area for one pixel of exactly the check colour and stops at the first
    // hit. Smoothed edges have mixed colours, so a fixed position could miss.
    for (int x = check.left(); x <= check.right() && !green; ++x)
        for (int y = check.top(); y <= check.bottom() && !green; ++y)
            green = shot.pixelColor(x, y) == DoneDialog::checkColor();
    EXPECT_TRUE(green) << "the light-green check";
    EXPECT_EQ(find<QLabel>(done, "autoClose")->text(), QStringLiteral("Dialog schließt sich automatisch."));
}

TEST_F(ExportManagerTest, TheDoneDialogClosesItself)
{
    // Set before exportFiles, because the manager is given its timing when the dialog is opened.
    timing.doneCloseMs = 200;
    const QString folder = newFolder(QStringLiteral("kurz"));
    EXPECT_TRUE(exportFiles(threeFiles().mid(0, 1), folder, QStringLiteral("ORIGINAL")).complete());
    ASSERT_EQ(openNamed(QStringLiteral("doneDialog")), 1);
    // The dialog is seen open first, then has up to five seconds to go although 200 milliseconds
    // are set, which leaves room for a slow machine. openNamed ignores closing dialogs, so the
    // wait ends when closing starts.
    spinUntil([] { return openNamed(QStringLiteral("doneDialog")) == 0; }, 5000);
    EXPECT_EQ(openNamed(QStringLiteral("doneDialog")), 0);
}

} // namespace
