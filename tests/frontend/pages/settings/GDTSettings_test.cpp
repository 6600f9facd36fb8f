// The GDT cards: file names, folders, record texts and the record dialog,
// the silent mode against the practice-server stand-in, the export format
// and the export quality marker.
#include "frontend/AppWindow.h"
#include "frontend/pages/dicom/DicomDevicesDialog.h"
#include "frontend/pages/settings/GDTAdvancedSettings.h"
#include "frontend/pages/settings/GDTFileNameRule.h"
#include "frontend/pages/settings/GDTGeneralSettings.h"
#include "frontend/pages/settings/GeneralSettings.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/FolderPickRow.h"
#include "helpers/Hoverable.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/SettingsDropdown.h"
#include "helpers/SettingsTextField.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Handles events in slices of up to 10 ms until the condition holds or the time is up. The
// condition is asked once more at the end, so one that came true in the last slice still counts. A
// timeout returns false and leaves the failure to the caller.
bool waitFor(const std::function<bool()>& condition, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

void settle()
{
    QCoreApplication::processEvents();
    // processEvents() alone does not carry out deleteLater() here, so the deferred deletes are
    // sent by hand. Without them, findChild() could still find widgets that are only waiting to
    // go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Lists files only, sorted by name, so a test can compare the whole folder with an exact list. A
// folder that doesn't exist gives an empty list.
QStringList markers(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// Reads the title of the topmost dialog. The content may be a PelvaneDialog itself or hold one
// deeper down, so the cast is tried first and the first nested frame second. No dialog, no
// content, no frame or no title label all give an empty string.
QString topTitle()
{
    AnimatedDialog* d = AnimatedDialog::topmost();
    if (!d || !d->content())
        return {};
    auto* frame = qobject_cast<PelvaneDialog*>(d->content());
    if (!frame) {
        const auto frames = d->content()->findChildren<PelvaneDialog*>();
        frame = frames.isEmpty() ? nullptr : frames.first();
    }
    return frame && frame->titleLabel() ? frame->titleLabel()->text() : QString();
}

// Joins the texts of all labels in the topmost dialog with "|", so a test can look for one text
// with contains() without knowing which label shows it. Without a dialog the result is empty.
QString topTexts()
{
    AnimatedDialog* d = AnimatedDialog::topmost();
    QStringList texts;
    if (d && d->content())
        for (QLabel* l : d->content()->findChildren<QLabel*>())
            texts << l->text();
    return texts.join(QLatin1Char('|'));
}

// Asks for the topmost dialog anew on each turn, so stacked dialogs go from the top down. Each is
// deleted here and not left to its closing, which makes sure that none remains for the next check.
void closeAllDialogs()
{
    while (AnimatedDialog* d = AnimatedDialog::topmost()) {
        d->closeDialog();
        QCoreApplication::processEvents();
        delete d;
    }
}

// Answers a folder request with whatever the test has put in answer, without opening a system
// dialog. An empty answer stands for a cancel, and file requests always come back empty.
class FakeFilePicker : public FilePicker {
public:
    QStringList pickFiles(const QString&, const QStringList&, bool) override { return {}; }
    QString pickFolder(const QString&, const QString&) override { return answer; }
    QString answer;
};

// --- file names, without a display

struct NameCase {
    // Only used to say in a failure message which row of the table went wrong.
    const char* name;
    QString text;
    GDTFileNameRule::Outcome outcome;
};

TEST(GDTFileNameRule, PlainNamesEndingInGdtOnly)
{
    using O = GDTFileNameRule::Outcome;
    // The rows also fix which rule wins. "../x.gdt" has the right ending and ".." has none, yet
    // both are NamesAFolder, so the folder rule outranks the ending rule. "A.GDT" shows that the
    // ending is compared without regard to case, and an embedded null character is refused like a
    // separator.
    const NameCase cases[] = {
        {"empty", QString(), O::PutBack},
        {"upper_case", QStringLiteral("A.GDT"), O::Store},
        {"plain", QStringLiteral("PVT2MD.gdt"), O::Store},
        {"three_letters", QStringLiteral("abc"), O::NoGdtEnding},
        {"txt", QStringLiteral("x.txt"), O::NoGdtEnding},
        {"parent_folder", QStringLiteral("../x.gdt"), O::NamesAFolder},
        {"backslash", QStringLiteral("a\\b.gdt"), O::NamesAFolder},
        {"absolute", QStringLiteral("/tmp/x.gdt"), O::NamesAFolder},
        {"nul", QStringLiteral("a") + QChar(0) + QStringLiteral(".gdt"), O::NamesAFolder},
        {"dot_dot", QStringLiteral(".."), O::NamesAFolder},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GDTFileNameRule::judge(c.text), c.outcome) << c.name;
}

TEST(GDTChooserIndex, AStoredIndexOutsideTheListBecomesTheFirstDevice)
{
    // -1 stands for no choice and passes through unchanged. Any other index must lie in 0 to count
    // - 1, or it becomes 0: with two devices, 5 and -3 both turn into 0. With no devices 0 stays
    // 0, so the result alone doesn't prove that a device exists.
    EXPECT_EQ(GDTAdvancedSettings::chooserIndex(-1, 2), -1);
    EXPECT_EQ(GDTAdvancedSettings::chooserIndex(1, 2), 1);
    EXPECT_EQ(GDTAdvancedSettings::chooserIndex(5, 2), 0);
    EXPECT_EQ(GDTAdvancedSettings::chooserIndex(-3, 2), 0);
    EXPECT_EQ(GDTAdvancedSettings::chooserIndex(0, 0), 0);
}

// --- the card "Import / Export"

class GDTGeneralTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Goes back to the defaults before the card is built, because the card takes its first
        // values from the configuration.
        Config::instance().resetToDefaults();
        // Dialogs open and close without a running animation, so a single settle() is enough
        // before looking at them.
        AnimatedDialog::setInstantTransitions(true);
        picker = std::make_shared<FakeFilePicker>();
        // Registered under the plugin's name before the card exists, so each folder request of the
        // card ends at the fake.
        registry.registrarFor(QStringLiteral("FilePickerPlugin"))->registerLayer(picker);
        Platform::setRegistry(&registry);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        // Focus only moves in an active window. The tests that wait for a field to lose the focus
        // would see nothing without this.
        QApplication::setActiveWindow(window.get());
        AppWindow::setMainWindow(window.get());
        card = new GDTGeneralSettings(window.get());
        card->resize(600, 500);
        card->show();
    }
    // Dialogs go first, then the window with the card in it. The platform's pointer to the
    // registry is cleared before the fixture and its registry member are destroyed, so it can't be
    // left dangling.
    void TearDown() override
    {
        closeAllDialogs();
        window.reset();
        settle();
        Platform::setRegistry(nullptr);
        Config::instance().resetToDefaults();
    }
    // Finds a field of the card by its object name, and gives null if there is none, which callers
    // check first.
    SettingsTextField* field(const QString& name) const { return card->findChild<SettingsTextField*>(name); }

    TempWorkDir work;
    PluginRegistry registry;
    std::shared_ptr<FakeFilePicker> picker;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child, so the pointer is stale once a test has called
    // window.reset().
    GDTGeneralSettings* card = nullptr;
};

struct TypedName {
    const char* name;
    QString typed;
    QString stored;  // the key afterwards
    QString warning; // the dialog's text, empty for none
};

TEST_F(GDTGeneralTest, FileNamesAreStoredOrRefusedAndTheStoredNameGoesBack)
{
    // The default name after SetUp, which a refused or empty entry has to bring back.
    const QString old = Config::instance().gdt_importfile;
    const TypedName cases[] = {
        {"empty", QString(), old, QString()},
        {"upper_case", QStringLiteral("A.GDT"), QStringLiteral("A.GDT"), QString()},
        {"three_letters", QStringLiteral("abc"), old, GDTGeneralSettings::noGdtEndingText()},
        {"txt", QStringLiteral("x.txt"), old, GDTGeneralSettings::noGdtEndingText()},
        {"parent_folder", QStringLiteral("../x.gdt"), old, GDTGeneralSettings::namesAFolderText()},
        {"backslash", QStringLiteral("a\\b.gdt"), old, GDTGeneralSettings::namesAFolderText()},
    };
    for (const auto& c : cases) {
        // Undoes the previous row. After "A.GDT" was stored, the next refused name would otherwise
        // fall back to "A.GDT" and not to the old name.
        Config::instance().gdt_importfile = old;
        // Puts the text in the field and then hands it over directly, as if the field had reported
        // it, so no focus change is needed.
        card->importFileController().setText(c.typed);
        card->takeImportFile(c.typed);
        settle();
        EXPECT_EQ(Config::instance().gdt_importfile, c.stored) << c.name;
        if (c.warning.isEmpty()) {
            EXPECT_EQ(AnimatedDialog::topmost(), nullptr) << c.name;
            // An empty entry is replaced by the old name without a warning, while an accepted one
            // stays as typed.
            EXPECT_EQ(card->importFileController().text(), c.typed.isEmpty() ? old : c.typed) << c.name;
        } else {
            EXPECT_EQ(topTitle(), QStringLiteral("GDT Datei benötigt")) << c.name;
            EXPECT_TRUE(topTexts().contains(c.warning)) << c.name << " " << topTexts().toStdString();
            EXPECT_EQ(card->importFileController().text(), old) << c.name;
            // The warning must go before the next row, as topTitle() and topTexts() would
            // otherwise read this one again.
            closeAllDialogs();
        }
    }
}

TEST_F(GDTGeneralTest, TheFieldReportsWhenItLosesTheFocusAndNotForAnUnchangedText)
{
    SettingsTextField* exportFile = field(QStringLiteral("exportFile"));
    ASSERT_NE(exportFile, nullptr);
    // A second widget that can take the focus, so that the field under test loses it.
    auto* other = new QLineEdit(window.get());
    other->show();
    // Unchanged: nothing reported, no dialog.
    exportFile->setFocus();
    other->setFocus();
    settle();
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);

    exportFile->setFocus();
    // The key lands at the end of the default name and makes it "T2MDPV.gdtx", which no longer
    // ends in ".gdt".
    QTest::keyClicks(exportFile, QStringLiteral("x"));
    other->setFocus();
    settle();
    EXPECT_EQ(Config::instance().gdt_exportfile, QStringLiteral("T2MDPV.gdt")); // "T2MDPV.gdtx" refused
    EXPECT_EQ(topTitle(), QStringLiteral("GDT Datei benötigt"));
    // The refused text also leaves the field, so the field and the configuration show the same
    // name again.
    EXPECT_EQ(exportFile->text(), QStringLiteral("T2MDPV.gdt"));
}

TEST_F(GDTGeneralTest, AChosenFolderIsStoredWithSlashes)
{
    // Backslashes go in and forward slashes are stored: "C:\Data\GDT" becomes "C:/Data/GDT", both
    // in the configuration and in the text on the card.
    picker->answer = QStringLiteral("C:\\Data\\GDT");
    auto* row = card->findChild<FolderPickRow*>();
    ASSERT_NE(row, nullptr);
    row->pick();
    settle();
    EXPECT_EQ(Config::instance().gdt_importfolder, QStringLiteral("C:/Data/GDT"));
    EXPECT_EQ(card->importFolderText(), QStringLiteral("C:/Data/GDT"));
    // A cancel leaves the setting.
    picker->answer.clear();
    // The first row sets the import folder and the last one the export folder, so this cancel is
    // tried on a setting that still has its default.
    card->findChildren<FolderPickRow*>().last()->pick();
    settle();
    EXPECT_EQ(Config::instance().gdt_exportfolder, QStringLiteral("C:/GDT/"));
}

TEST_F(GDTGeneralTest, RecordTextsTakeAnyTextButAnEmptyOne)
{
    card->takeRecord(QStringLiteral("Röntgen Eintrag"));
    EXPECT_EQ(Config::instance().gdt_record, QStringLiteral("Röntgen Eintrag"));
    // The field is emptied by hand as a user would leave it, so that the check below can see the
    // old text come back in the field as well as in the configuration.
    card->recordSilentController().setText(QString());
    card->takeRecordSilent(QString());
    EXPECT_EQ(Config::instance().gdt_record_silent, QStringLiteral("Pelvane Eintrag"));
    EXPECT_EQ(card->recordSilentController().text(), QStringLiteral("Pelvane Eintrag"));
    // A single blank counts as text. The check is for an empty string, not for one that is empty
    // after trimming.
    card->takeRecordExport(QStringLiteral(" "));
    EXPECT_EQ(Config::instance().gdt_record_export, QStringLiteral(" "));
}

TEST_F(GDTGeneralTest, TheRecordDialogTogglesTheBoxesOnATapOfTheEntry)
{
    // Opens the dialog through the card's button, so the connection between button and dialog is
    // tested too.
    card->findChild<QPushButton*>(QStringLiteral("recordButton"))->click();
    settle();
    ASSERT_NE(AnimatedDialog::topmost(), nullptr);
    EXPECT_EQ(topTitle(), QStringLiteral("Zeileneintrag im AIS"));
    QWidget* content = AnimatedDialog::topmost()->content();
    auto* entry = content->findChild<Hoverable*>(QStringLiteral("categoryBoxEntry"));
    auto* box = content->findChild<QCheckBox*>(QStringLiteral("categoryBox"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    // On the label's end of the entry and on the box itself.
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(entry->width() - 5, entry->height() / 2));
    EXPECT_FALSE(Config::instance().gdt_usingCategory);
    EXPECT_FALSE(box->isChecked());
    // Still sent to the entry, at the place of the box. The category was switched off by the first
    // click, so one toggle turns it on again, and a double toggle would show up as off.
    QTest::mouseClick(entry, Qt::LeftButton, {}, box->geometry().center());
    EXPECT_TRUE(Config::instance().gdt_usingCategory);
    // Called on the card while the dialog is open: the open dialog's box has to follow a change
    // that didn't come from a click on it.
    card->toggleCommentary();
    EXPECT_FALSE(Config::instance().gdt_usingCommentary);
    EXPECT_FALSE(content->findChild<QCheckBox*>(QStringLiteral("commentaryBox"))->isChecked());
    EXPECT_NE(content->findChild<SettingsTextField*>(QStringLiteral("recordSilentField")), nullptr);
    // "OK" only closes.
    for (QPushButton* b : content->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("OK"))
            b->click();
    settle();
    // Closing may still be under way at this point, so a dialog already marked as closing is
    // accepted as well as none at all.
    EXPECT_TRUE(AnimatedDialog::topmost() == nullptr || AnimatedDialog::topmost()->isClosing());
}

TEST_F(GDTGeneralTest, AStoredModeThatIsNoEntrySelectsNothingAndIsNotRewritten)
{
    // The stored mode is read when a card is built, so the fixture's card has to go and a new one
    // be made after the value is set.
    window.reset();
    settle();
    Config::instance().gdt_nameresolutionmode = QStringLiteral("Immer");
    window = std::make_unique<QWidget>();
    window->show();
    auto* fresh = new GDTGeneralSettings(window.get());
    auto* box = fresh->findChild<SettingsDropdown*>();
    ASSERT_NE(box, nullptr);
    // -1 is the index of a dropdown with nothing selected. Falling back to the first entry would
    // show a mode that isn't the stored one.
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(Config::instance().gdt_nameresolutionmode, QStringLiteral("Immer"));
    fresh->chooseNameResolution(QStringLiteral("Manuell"));
    settle();
    EXPECT_EQ(Config::instance().gdt_nameresolutionmode, QStringLiteral("Manuell"));
    // Looked up again and not read through box, so the check holds even if choosing a mode builds
    // a new dropdown.
    EXPECT_EQ(fresh->findChild<SettingsDropdown*>()->currentText(), QStringLiteral("Manuell"));
}

TEST_F(GDTGeneralTest, OnceTheFrameIsLeftAFieldThatLosesTheFocusReportsNothing)
{
    window.reset();
    settle();
    window = std::make_unique<QWidget>();
    window->resize(1420, 720);
    window->show();
    QApplication::setActiveWindow(window.get());
    // The whole frame is needed here, because leaving is announced on the frame and has to reach
    // the field inside the card. The close callback does nothing, as the test ends the frame
    // itself.
    auto* frame = new GeneralSettings([] {}, window.get());
    frame->resize(1420, 720);
    frame->show();
    auto* other = new QLineEdit(window.get());
    other->show();
    auto* gdt = frame->findChild<GDTGeneralSettings*>();
    auto* f = gdt->findChild<SettingsTextField*>(QStringLiteral("importFile"));
    ASSERT_NE(f, nullptr);
    f->setFocus();
    // Turns the name into "PVT2MD.gdtx", which would bring up the warning if the field still
    // reported it.
    QTest::keyClicks(f, QStringLiteral("x"));
    // Must come before the focus moves. From here on, losing the focus is no longer taken as the
    // end of an entry.
    frame->beginLeaving();
    other->setFocus();
    settle();
    EXPECT_EQ(Config::instance().gdt_importfile, QStringLiteral("PVT2MD.gdt"));
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    // Destroyed with the focus inside: nothing either.
    f->setFocus();
    // Deleting a widget that has the focus takes the focus away during its destruction, a moment
    // when a report would reach a half-destroyed card.
    delete frame;
    settle();
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

// --- the card "Konfiguration"

class GDTAdvancedTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal failure in the base class only returns from its own SetUp(), so it has to be
        // asked for here before building on a server that didn't come up.
        if (HasFatalFailure())
            return;
        // Boxes left open by an earlier test are closed before the store is pointed at this test's
        // own directory. Only then is "application" opened, so its data lies in the temporary
        // folder.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        BoxStore::instance().openBox(QStringLiteral("application"));
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        AppWindow::setMainWindow(window.get());
        folder = work.filePath(QStringLiteral("assets/utilities/pixoran"));
        card = new GDTAdvancedSettings(Config::instance(), folder, window.get());
        card->resize(600, 500);
        card->show();
    }
    // The card goes before the boxes are closed, so it never lives on with a closed store behind
    // it.
    void TearDown() override
    {
        closeAllDialogs();
        window.reset();
        settle();
        BoxStore::instance().closeAll();
        Config::instance().resetToDefaults();
    }
    // Finds the chooser in the topmost dialog, either as its content or deeper inside. A dialog
    // that is already closing counts as none, so null means that no chooser is open for use.
    DicomDevicesDialog* chooser() const
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        if (!d || d->isClosing())
            return nullptr;
        if (auto* c = qobject_cast<DicomDevicesDialog*>(d->content()))
            return c;
        return d->content()->findChild<DicomDevicesDialog*>();
    }
    // Turns silent mode on with the switch's request and waits for the answer.
    void request(bool wanted, int index = -1)
    {
        QFuture<void> f = card->_onChangeSilentDevice(wanted, index);
        // The assertion only leaves this helper and not the calling test. It waits for the answer
        // from the server, and settle() then lets a dialog opened by that answer appear.
        ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
        settle();
    }

    TempWorkDir work;
    std::unique_ptr<QWidget> window;
    QString folder;
    GDTAdvancedSettings* card = nullptr;
};

TEST_F(GDTAdvancedTest, ChoosingADeviceTurnsSilentModeOnAndShowsItsRow)
{
    EXPECT_NE(card->findChild<QWidget*>(QStringLiteral("silentSpacer")), nullptr);
    // While silent mode is off a spacer of 43 pixels keeps the place of the device row, which has
    // the same height, so the card doesn't change size when the row comes.
    EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("silentSpacer"))->height(), 43);
    request(true);
    DicomDevicesDialog* c = chooser();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->titleLabel()->text(), QStringLiteral("Silent Mode auswählen"));
    EXPECT_EQ(c->skipCheckbox(), nullptr);
    EXPECT_NE(c->noSilentModeButton(), nullptr);
    ASSERT_EQ(c->rows().size(), 2);
    // Row 1 is the second of the two devices, which gives index 1 and the name "Sensor" below. The
    // result is only looked at after both clicks.
    c->clickRow(1);
    c->clickRow(1);
    settle();
    EXPECT_TRUE(Config::instance().gdt_silentmode);
    EXPECT_EQ(Config::instance().silent_deviceindex, 1);
    EXPECT_EQ(Config::instance().silent_devicename, QStringLiteral("Sensor"));
    EXPECT_TRUE(card->isSilentMode());
    // The chooser closes by itself once the device is taken.
    EXPECT_EQ(chooser(), nullptr);
    auto* name = card->findChild<QLabel*>(QStringLiteral("silentDeviceName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Sensor"));
    // The device row takes the place of the spacer, so the two are never there together.
    EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("silentSpacer")), nullptr);
}

TEST_F(GDTAdvancedTest, ClosingTheChooserLeavesSilentModeOff)
{
    request(true);
    DicomDevicesDialog* c = chooser();
    ASSERT_NE(c, nullptr);
    // Leaves the chooser without a device. The switch had only asked for silent mode, and nothing
    // is stored until a device has been chosen, so the name stays at its default.
    c->noSilentModeButton()->click();
    settle();
    EXPECT_FALSE(Config::instance().gdt_silentmode);
    EXPECT_FALSE(card->isSilentMode());
    EXPECT_EQ(Config::instance().silent_devicename, QStringLiteral("Gerät"));
}

TEST_F(GDTAdvancedTest, AFailedDeviceQueryChangesNothingAndShowsNothing)
{
    // Makes the server answer the device query with an error. The future must still finish, or
    // request() would run into its timeout.
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("dicomdevices"), QStringLiteral("kaputt")}}}});
    request(true);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_FALSE(Config::instance().gdt_silentmode);
    EXPECT_FALSE(card->isSilentMode());
}

TEST_F(GDTAdvancedTest, SwitchingOffDeletesTheRememberedDevice)
{
    // Sets up the state as a former session would have left it: silent mode on and a device
    // remembered in the "application" box. The card is then rebuilt, because the first one was
    // built with silent mode off.
    Config::instance().gdt_silentmode = true;
    BoxStore::application()->put(QStringLiteral("dicomdevice_name"), QStringLiteral("OPG"));
    BoxStore::application()->put(QStringLiteral("dicomdevice_index"), 0);
    window.reset();
    settle();
    window = std::make_unique<QWidget>();
    window->show();
    card = new GDTAdvancedSettings(Config::instance(), folder, window.get());
    card->show();
    ASSERT_TRUE(card->isSilentMode());
    auto* row = card->findChild<QWidget*>(QStringLiteral("silentDevice"));
    ASSERT_NE(row, nullptr);
    // Two levels up from the device row sits the widget whose height matches the spacer's 43
    // pixels.
    EXPECT_EQ(row->parentWidget()->parentWidget()->height(), 43);
    request(false);
    EXPECT_FALSE(Config::instance().gdt_silentmode);
    EXPECT_FALSE(card->isSilentMode());
    // A key that is gone reads back as an invalid QVariant, so this tells a deleted entry from one
    // that was merely emptied.
    EXPECT_FALSE(BoxStore::application()->get(QStringLiteral("dicomdevice_name")).isValid());
    EXPECT_FALSE(BoxStore::application()->get(QStringLiteral("dicomdevice_index")).isValid());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(GDTAdvancedTest, AStoredIndexBeyondTheDevicesSelectsTheFirstAndOffersNoWayOut)
{
    Config::instance().gdt_silentmode = true;
    // The server offers two devices, so 5 lies outside the list and chooserIndex(5, 2) turns it
    // into 0.
    Config::instance().silent_deviceindex = 5;
    window.reset();
    settle();
    window = std::make_unique<QWidget>();
    window->show();
    card = new GDTAdvancedSettings(Config::instance(), folder, window.get());
    card->show();
    auto* row = card->findChild<Hoverable*>(QStringLiteral("silentDevice"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    // The click starts the query without handing back a future, so the test waits for the chooser
    // itself to appear.
    ASSERT_TRUE(waitFor([&] { return chooser() != nullptr; }));
    DicomDevicesDialog* c = chooser();
    EXPECT_EQ(c->selectedIndex(), 0);
    EXPECT_EQ(c->mainButton()->text(), QStringLiteral("Gerät wechseln"));
    // With silent mode already on, the chooser only offers another device. Switching off is left
    // to the switch on the card.
    EXPECT_EQ(c->noSilentModeButton(), nullptr);
    // Taken without a click on a row, so the preselected first device is stored and the index 5 is
    // replaced by 0.
    c->mainButton()->click();
    settle();
    EXPECT_EQ(Config::instance().silent_deviceindex, 0);
    EXPECT_EQ(Config::instance().silent_devicename, QStringLiteral("OPG"));
    EXPECT_TRUE(Config::instance().gdt_silentmode);
}

TEST_F(GDTAdvancedTest, AnAnswerAfterTheCardWasLeftOpensNothing)
{
    // Holds the answer back for 300 ms, so the card is surely hidden before it arrives.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("dicomdevices"), 300}}}});
    QFuture<void> f = card->_onChangeSilentDevice(true);
    card->hide();
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    settle();
    // The query still runs to its end, but its answer must not open a chooser over whatever is
    // shown by then.
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(GDTAdvancedTest, FormatAndIdsAndAFormatThatIsNoEntry)
{
    card->chooseExportFormat(QStringLiteral("Multipage-TIFF"));
    settle();
    EXPECT_EQ(Config::instance().gdt_exportformat, QStringLiteral("Multipage-TIFF"));
    // An empty id is refused and the stored one goes back into the field, while any other text
    // such as "PRAX1" is taken.
    card->takeDeviceId(QString());
    EXPECT_EQ(Config::instance().gdt_deviceid, QStringLiteral("ALLG00"));
    EXPECT_EQ(card->deviceIdController().text(), QStringLiteral("ALLG00"));
    card->takeExportId(QStringLiteral("PRAX1"));
    EXPECT_EQ(Config::instance().gdt_exportid, QStringLiteral("PRAX1"));

    // Set before the second card is built, as that card reads the format only then. The fixture's
    // card isn't used for the check.
    Config::instance().gdt_exportformat = QStringLiteral("BMP");
    GDTAdvancedSettings other(Config::instance(), folder);
    auto* box = other.findChild<SettingsDropdown*>(); 
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentIndex(), -1);
    // Showing a format that isn't in the list must not write anything back.
    EXPECT_EQ(Config::instance().gdt_exportformat, QStringLiteral("BMP"));
}

TEST_F(GDTAdvancedTest, TheQualitySliderReplacesTheMarkerInThePixoranFolder)
{
    // The quality lives in the name of a file, not in its content. A folder without a marker gets
    // one for 50% when the card is built in SetUp().
    EXPECT_EQ(markers(folder), QStringList{QStringLiteral("50%.setting")});
    EXPECT_EQ(card->qualityLabel(), QStringLiteral("50%"));
    auto* slider = card->findChild<QSlider*>(QStringLiteral("qualitySlider"));
    ASSERT_NE(slider, nullptr);
    // Fourteen steps of 5 cover the range from 30% to 100%.
    EXPECT_EQ(slider->maximum() - slider->minimum(), 14);
    slider->setValue(7); // 30 + 7 * 5
    // Comparing the whole list shows that the old marker was removed; a second file next to it
    // would leave two qualities to choose from.
    EXPECT_EQ(markers(folder), QStringList{QStringLiteral("65%.setting")});
    EXPECT_EQ(card->qualityLabel(), QStringLiteral("65%"));
    // Read back by the next card.
    GDTAdvancedSettings again(Config::instance(), folder);
    EXPECT_DOUBLE_EQ(again.quality(), 0.65);
    // The way back from the file name to the slider: (65 - 30) / 5 gives 7.
    EXPECT_EQ(again.sliderPosition(), 7);
}

} // namespace
