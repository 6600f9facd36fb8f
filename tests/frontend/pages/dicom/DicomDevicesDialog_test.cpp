// The DICOM device chooser: its variants as one table (selection, button
// texts, list and dialog heights, use marks, device names that could leave the
// DICOM folder), the clicks, and pictures for a look by eye.
#include "frontend/pages/dicom/DicomDeviceLock.h"
#include "frontend/pages/dicom/DicomDeviceRow.h"
#include "frontend/pages/dicom/DicomDevicesDialog.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Volumes.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Mark = DicomDevicesDialog::UseMark;

// Eight rows of 50 need 400 pixels, more than the 375 at which the list height stops, so these
// names force a scroll bar.
QStringList eightDevices()
{
    return {QStringLiteral("OPG"), QStringLiteral("Sensor"), QStringLiteral("CT"), QStringLiteral("DVT"),
            QStringLiteral("Intraoral"), QStringLiteral("Ultraschall"), QStringLiteral("Panorama"),
            QStringLiteral("Kamera")};
}

// The share in a throw-away folder, the client's boxes beside it, and the
// dialog shown over the screenshot window.
class DicomDevicesDialogTest : public ScreenshotTest {
protected:
    // The order matters: the environment variable is set before dicomFolder() derives its path
    // from it, and the store is closed before it is pointed at the temporary folder, so no box
    // left open by an earlier test is used.
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        // Whether the variable exists is kept apart from its value, because qgetenv() alone does
        // not clearly separate an unset variable from an empty one, and TearDown has to restore
        // the right state.
        _hadRoot = qEnvironmentVariableIsSet(Volumes::environmentVariable);
        _oldRoot = qgetenv(Volumes::environmentVariable);
        qputenv(Volumes::environmentVariable, work.filePath(QStringLiteral("Volumes")).toUtf8());
        QDir().mkpath(DicomDeviceLock::dicomFolder());
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        BoxStore::instance().openBox(QStringLiteral("application"));
    }
    // Widgets go first, boxes second, the environment last. The temporary folder is a member and
    // outlives this method, so the boxes are closed while their directory still exists.
    void TearDown() override
    {
        ScreenshotTest::TearDown();
        // A null receiver means all objects. Widgets waiting for deleteLater() are destroyed now,
        // while the boxes are still open, instead of during a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BoxStore::instance().closeAll();
        if (_hadRoot)
            qputenv(Volumes::environmentVariable, _oldRoot);
        else
            qunsetenv(Volumes::environmentVariable);
    }

    // Creates a file below the share, e.g. "DICOM/OPG/device.lock".
    void touch(const QString& relative)
    {
        // Missing parent folders are created first, because opening a QFile for writing does not
        // create them. The file stays empty, as its presence is enough to count as a lock.
        const QString path = Volumes::share() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    }
    void lock(const QString& device) { touch(QStringLiteral("DICOM/") + device + QStringLiteral("/device.lock")); }

    // Opens the dialog and hands back its content, or null if no dialog is up or another type is
    // on top; callers assert on that before going on. The records are cleared first, so a test can
    // open a second dialog and check only its reports.
    DicomDevicesDialog* open(const QString& title, bool skip, const QStringList& devices, int initialIndex)
    {
        reported.clear();
        skips.clear();
        // Both callbacks write into the fixture, and the future is kept so that a test can see
        // whether the dialog has closed. A report alone does not finish it.
        result = DicomDevicesDialog::show(
            window.get(), title, skip, devices, [this](int i) { reported.push_back(i); },
            [this](bool v) { skips.push_back(v); }, initialIndex);
        QApplication::processEvents();
        AnimatedDialog* d = AnimatedDialog::topmost();
        if (!d)
            return nullptr;
        return qobject_cast<DicomDevicesDialog*>(d->content());
    }

    // Saves the picture for a look by eye and returns it for pixel checks. It uses EXPECT because
    // the fatal ASSERT macros work only in functions that return void.
    QImage shoot(const QString& name)
    {
        QApplication::processEvents();
        QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(shotPath(name)));
        return shot;
    }

    // The event goes straight to the row, so the real mouse position plays no part. It also means
    // that no leave event reaches the row entered before; a test has to send that itself.
    static void hover(DicomDeviceRow* row)
    {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(row, &enter);
    }
    static void unhover(DicomDeviceRow* row)
    {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(row, &leave);
    }

    // Holds both the share and the boxes, which keeps locks and stored values of one test away
    // from the next.
    TempWorkDir work;
    std::vector<int> reported;
    std::vector<bool> skips;
    QFuture<QVariant> result;

private:
    bool _hadRoot = false;
    QByteArray _oldRoot;
};

// One row of the table: the first fields set the dialog up, those from `selected` on are what it
// must show.
struct DialogCase {
    const char* name;
    QStringList devices;
    int initialIndex;
    bool skip;
    QStringList files;          // created below the share before opening
    // An index into `devices`, written to the application box before opening. When unset, nothing
    // is written, and a locked device counts as someone else's.
    std::optional<int> myDevice; // `myDicomDevice`
    int selected;
    QString buttonText;
    bool buttonEnabled;
    // True in exactly those rows whose initial index is -1, even when the device list is empty.
    bool silentButton;
    // 50 per device and at most 375, or 75 for the empty text. Three devices give 150, eight give
    // 375 instead of 400.
    int listHeight;
    // The list height plus 290, plus another 60 with the skip row: two devices give 100 + 290 =
    // 390, or 450 with the checkbox.
    int dialogHeight;
    // One mark per device in the same order; its length is also the expected number of rows.
    std::vector<Mark> marks;
    bool scrolls;
    // Unset where the list is empty: the button is disabled then, and a click on it must report
    // nothing.
    std::optional<int> mainButtonReports;
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of a dump of its bytes.
void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << c.name;
}

class DicomDevicesDialogTable : public DicomDevicesDialogTest, public ::testing::WithParamInterface<DialogCase> {};

// In the table, the "wechseln" text is expected where there is no skip box and the initial index
// is not -1. An index of 5 with two devices still gets it, although the selection falls back to
// the first row.
const QString kChoose = QStringLiteral("Gerät auswählen");
const QString kChange = QStringLiteral("Gerät wechseln");

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits. In the last case each odd name has a lock file lying where a plain join of paths would
// find it: ".." would lead to the share's own device.lock. Only the real "OPG" may show a mark.
INSTANTIATE_TEST_SUITE_P(
    Variants, DicomDevicesDialogTable,
    ::testing::Values(
        // The worklist card with its current device 2.
        DialogCase{"WorklistCardDeviceTwo", {"OPG", "Sensor", "CT", "DVT"}, 2, false, {}, {}, 2, kChange, true, false,
                   200, 490, {Mark::None, Mark::None, Mark::None, Mark::None}, false, 2},
        // Silent mode switched on: the first device, and the way out of silent mode.
        DialogCase{"SilentMode", {"OPG", "Sensor"}, -1, false, {}, {}, 0, kChoose, true, true, 100, 390,
                   {Mark::None, Mark::None}, false, 0},
        // The left bar and the patient screen.
        DialogCase{"WithSkipCheckbox", {"OPG", "Sensor"}, 0, true, {}, {}, 0, kChoose, true, false, 100, 450,
                   {Mark::None, Mark::None}, false, 0},
        // This client watches device 0; another client device 1; nobody device 2.
        DialogCase{"UseMarks",
                   {"OPG", "Sensor", "CT"},
                   0,
                   true,
                   {"DICOM/OPG/device.lock", "DICOM/Sensor/device.lock"},
                   0,
                   0,
                   kChoose,
                   true,
                   false,
                   150,
                   500,
                   {Mark::Mine, Mark::Other, Mark::None},
                   false,
                   0},
        // `myDicomDevice` names a device nobody has locked: no mark.
        DialogCase{"MyDeviceWithoutLock", {"OPG", "Sensor"}, 1, false, {"DICOM/OPG/device.lock"}, 1, 1, kChange, true,
                   false, 100, 390, {Mark::Other, Mark::None}, false, 1},
        DialogCase{"NoDevice", {}, 0, true, {}, {}, 0, kChoose, false, false, 75, 425, {}, false, {}},
        DialogCase{"NoDeviceSilentMode", {}, -1, false, {}, {}, 0, kChoose, false, true, 75, 365, {}, false, {}},
        DialogCase{"EightDevices", eightDevices(), 0, false, {}, {}, 0, kChange, true, false, 375, 665,
                   std::vector<Mark>(8, Mark::None), true, 0},
        DialogCase{"EightDevicesWithSkip", eightDevices(), 7, true, {}, {}, 7, kChoose, true, false, 375, 725,
                   std::vector<Mark>(8, Mark::None), true, 7},
        // An index that names no device starts on the first one.
        DialogCase{"IndexBeyondList", {"OPG", "Sensor"}, 5, false, {}, {}, 0, kChange, true, false, 100, 390,
                   {Mark::None, Mark::None}, false, 0},
        // Names that would reach a lock file outside their own device folder.
        DialogCase{"NamesLeavingTheFolder",
                   {"..", ".", "", "a/b", "a\\b", QStringLiteral("OPG") + QChar(0) + QStringLiteral("x"),
                    "../DICOM/OPG", "OPG"},
                   0,
                   false,
                   {"device.lock", "DICOM/device.lock", "DICOM/a/b/device.lock", "DICOM/a\\b/device.lock",
                    "DICOM/OPG/device.lock"},
                   {},
                   0,
                   kChange,
                   true,
                   false,
                   375,
                   665,
                   {Mark::None, Mark::None, Mark::None, Mark::None, Mark::None, Mark::None, Mark::None, Mark::Other},
                   true,
                   0}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

TEST_P(DicomDevicesDialogTable, ShowsTheVariant)
{
    const DialogCase& c = GetParam();
    // Locks and the stored device must exist before the dialog opens, since these checks look at
    // the marks it shows without any hover that would test the locks again.
    for (const QString& f : c.files)
        touch(f);
    if (c.myDevice)
        BoxStore::application()->put(QStringLiteral("myDicomDevice"), *c.myDevice);

    DicomDevicesDialog* dialog = open(QStringLiteral("DICOM Gerät auswählen"), c.skip, c.devices, c.initialIndex);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->width(), 700);
    EXPECT_EQ(dialog->height(), c.dialogHeight);
    EXPECT_EQ(AnimatedDialog::topmost()->transition(), DialogTransitionType::sizeFade);
    EXPECT_EQ(AnimatedDialog::topmost()->duration(), 325);
    EXPECT_TRUE(AnimatedDialog::topmost()->barrierDismissible());
    EXPECT_EQ(dialog->selectedIndex(), c.selected);
    EXPECT_EQ(dialog->mainButton()->text(), c.buttonText);
    EXPECT_EQ(dialog->mainButton()->isEnabled(), c.buttonEnabled);
    // Optional parts are absent and not merely hidden, so their accessors return null when the
    // variant lacks them.
    EXPECT_EQ(dialog->noSilentModeButton() != nullptr, c.silentButton);
    EXPECT_EQ(dialog->skipCheckbox() != nullptr, c.skip);
    if (c.skip) {
        EXPECT_EQ(dialog->skipCheckbox()->text(), QStringLiteral("Dialog beim nächsten mal überspringen"));
        EXPECT_FALSE(dialog->skipCheckbox()->isChecked());
    }

    // The empty text takes the place of the list: exactly one of the two widgets exists, and both
    // follow the same height rule.
    if (c.devices.isEmpty()) {
        ASSERT_NE(dialog->emptyLabel(), nullptr);
        EXPECT_EQ(dialog->emptyLabel()->text(), QStringLiteral("Keine Geräte gefunden"));
        EXPECT_EQ(dialog->emptyLabel()->height(), c.listHeight);
        EXPECT_EQ(dialog->listArea(), nullptr);
    } else {
        EXPECT_EQ(dialog->emptyLabel(), nullptr);
        ASSERT_NE(dialog->listArea(), nullptr);
        EXPECT_EQ(dialog->listArea()->width(), 400);
        EXPECT_EQ(dialog->listArea()->height(), c.listHeight);
        // A scroll bar has a range only if the rows are taller than the view. Eight rows exceed it
        // by 25 pixels; four rows fit their 200 exactly.
        EXPECT_EQ(dialog->listArea()->verticalScrollBar()->maximum() > 0, c.scrolls);
    }
    // The static height function must give what the widget really measures, also for zero devices.
    EXPECT_EQ(DicomDevicesDialog::listHeight(int(c.devices.size())), c.listHeight);

    // Fatal on purpose, because the loop below uses the row number as an index into `marks`.
    ASSERT_EQ(dialog->rows().size(), qsizetype(c.marks.size()));
    for (int i = 0; i < dialog->rows().size(); ++i) {
        DicomDeviceRow* row = dialog->rows().at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(row->height(), 50);
        EXPECT_EQ(row->nameLabel()->text(), c.devices.at(i));
        EXPECT_EQ(row->mark(), c.marks[size_t(i)]);
        const QString tip = c.marks[size_t(i)] == Mark::Mine    ? QStringLiteral("Gerät wird vom aktuellen Client verwendet")
                            : c.marks[size_t(i)] == Mark::Other ? QStringLiteral("Dieses Gerät ist aktuell in Benutzung")
                                                                : QString();
        // A row without a mark has an empty tool tip, so no text remains to suggest that the
        // device is in use.
        EXPECT_EQ(row->markWidget()->toolTip(), tip);
        // The mark's column keeps its width even when there is no mark.
        EXPECT_EQ(row->markWidget()->width(), 20);
        // Selected row in the primary colour with white text, the others alternate.
        const QColor expected = i == c.selected ? Config::primaryColor()
                                : i % 2 == 0    ? QColor(Qt::white)
                                                : QColor(0xF7, 0xF7, 0xF7);
        // The grey follows the row's own index and not the selection: with row 2 of four selected,
        // the colours are white, grey, primary, grey.
        EXPECT_EQ(row->background(), expected);
        EXPECT_EQ(row->nameLabel()->palette().color(QPalette::WindowText),
                  i == c.selected ? QColor(Qt::white) : QColor(Qt::black));
    }

    // One click on the main button reports the preselected device without any click on a row
    // before it. On the disabled button the click has no effect.
    QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
    QApplication::processEvents();
    if (c.mainButtonReports) {
        EXPECT_EQ(reported, std::vector<int>{*c.mainButtonReports});
    } else {
        EXPECT_TRUE(reported.empty());
    }
    // The dialog never closes itself after a choice.
    EXPECT_FALSE(result.isFinished());
}

TEST_F(DicomDevicesDialogTest, LockPathStaysInTheDeviceFolder)
{
    const QString dicom = Volumes::share() + QStringLiteral("/DICOM");
    EXPECT_EQ(DicomDeviceLock::dicomFolder(), dicom);
    EXPECT_EQ(DicomDeviceLock::lockFilePath(QStringLiteral("OPG")), dicom + QStringLiteral("/OPG/device.lock"));
    EXPECT_EQ(DicomDeviceLock::lockFilePath(QStringLiteral("Röntgen 2")), dicom + QStringLiteral("/Röntgen 2/device.lock"));
    // Only the exact names "." and ".." are refused for their dots. "..foo" is an ordinary folder
    // name and gets its path.
    EXPECT_EQ(DicomDeviceLock::lockFilePath(QStringLiteral("..foo")), dicom + QStringLiteral("/..foo/device.lock"));
    // Either kind of slash could lead to another folder, and a NUL character could cut the path
    // short in a system call. Such a name yields an empty path and counts as not in use.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("/etc"), QStringLiteral("a\\b"), QStringLiteral("..\\x"),
                               QStringLiteral("a") + QChar(0)}) {
        EXPECT_FALSE(DicomDeviceLock::isSafeDeviceName(bad)) << bad.toStdString();
        EXPECT_TRUE(DicomDeviceLock::lockFilePath(bad).isEmpty()) << bad.toStdString();
        EXPECT_FALSE(DicomDeviceLock::isDeviceInUse(bad));
    }
}

TEST_F(DicomDevicesDialogTest, ClickOnARowSelectsThenReports)
{
    DicomDevicesDialog* dialog = open(QStringLiteral("DICOM Gerät auswählen"), true, {"OPG", "Sensor", "CT"}, 0);
    ASSERT_NE(dialog, nullptr);
    // The dialog opens on row 0, so this first click only moves the selection. A click on a row
    // that is already selected is what reports it.
    QTest::mouseClick(dialog->rows().at(2), Qt::LeftButton);
    EXPECT_EQ(dialog->selectedIndex(), 2);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(dialog->rows().at(2)->background(), Config::primaryColor());
    EXPECT_EQ(dialog->rows().at(0)->background(), QColor(Qt::white));
    QTest::mouseClick(dialog->rows().at(2), Qt::LeftButton);
    EXPECT_EQ(reported, std::vector<int>{2});
    // The opener closes it; a click during the exit reports nothing more.
    AnimatedDialog::topmost()->closeDialog(2);
    QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
    // The list still holds the single report from the second row click: after closeDialog() the
    // main button adds none.
    EXPECT_EQ(reported, std::vector<int>{2});
}

TEST_F(DicomDevicesDialogTest, HoverTintsTheRowAndRetestsTheLocks)
{
    DicomDevicesDialog* dialog = open(QStringLiteral("DICOM Gerät auswählen"), false, {"OPG", "Sensor", "CT"}, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->rows().at(1)->mark(), Mark::None);
    // The lock appears after the dialog has opened, so the mark can change only if entering a row
    // tests the locks again.
    lock(QStringLiteral("Sensor"));
    hover(dialog->rows().at(1));
    EXPECT_EQ(dialog->hoveredIndex(), 1);
    // The alpha value of 26 out of 255 makes this a tint of about a tenth, and the comparison
    // includes it.
    EXPECT_EQ(dialog->rows().at(1)->background(), QColor(0x8D, 0x9C, 0xC6, 26));
    EXPECT_EQ(dialog->rows().at(1)->mark(), Mark::Other);
    // The selected row stays in the primary colour under the mouse.
    hover(dialog->rows().at(0));
    // Row 1 got no leave event, so entering row 0 has to move the hover by itself. Row 1 then
    // falls back to its grey.
    EXPECT_EQ(dialog->hoveredIndex(), 0);
    EXPECT_EQ(dialog->rows().at(0)->background(), Config::primaryColor());
    EXPECT_EQ(dialog->rows().at(1)->background(), QColor(0xF7, 0xF7, 0xF7));
    // Removed while the mouse is still over row 0. Leaving that row clears the mark on row 1, so a
    // leave tests the locks too, and for rows other than the one left.
    QFile::remove(DicomDeviceLock::lockFilePath(QStringLiteral("Sensor")));
    unhover(dialog->rows().at(0));
    EXPECT_EQ(dialog->hoveredIndex(), -1);
    EXPECT_EQ(dialog->rows().at(1)->mark(), Mark::None);
}

TEST_F(DicomDevicesDialogTest, SkipCheckboxReportsEachToggle)
{
    DicomDevicesDialog* dialog = open(QStringLiteral("DICOM Gerät auswählen"), true, {"OPG"}, 0);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->skipCheckbox(), Qt::LeftButton);
    EXPECT_TRUE(dialog->skipNextTime());
    EXPECT_TRUE(dialog->skipCheckbox()->isChecked());
    // A click on the row beside the box flips it too.
    auto* row = dialog->findChild<QWidget*>(QStringLiteral("skipRow"));
    ASSERT_NE(row, nullptr);
    // The point lies 5 pixels from the right edge at half the height, away from the checkbox, so
    // the row's own click handling has to do the toggling.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 5, row->height() / 2));
    EXPECT_FALSE(dialog->skipNextTime());
    EXPECT_FALSE(dialog->skipCheckbox()->isChecked());
    // Two clicks give exactly two reports. A row click that flipped the box and also reported by
    // itself would add a third.
    EXPECT_EQ(skips, (std::vector<bool>{true, false}));
    EXPECT_TRUE(reported.empty());
}

TEST_F(DicomDevicesDialogTest, SilentModeWayOutAndCloseButtonReportNothing)
{
    DicomDevicesDialog* dialog = open(QStringLiteral("Silent Mode auswählen"), false, {"OPG", "Sensor"}, -1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->noSilentModeButton()->text(), QStringLiteral("Silent Mode nicht benutzen"));
    QTest::mouseClick(dialog->noSilentModeButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(result.isFinished());
    // This way out finishes the future with an invalid QVariant, so whoever opened the dialog
    // receives no index.
    EXPECT_FALSE(result.result().isValid());
    EXPECT_TRUE(reported.empty());

    // Opening again replaces the future and clears the reports, so the checks below concern only
    // the close button. The pointer to the first dialog is given up here.
    dialog = open(QStringLiteral("DICOM Gerät auswählen"), true, {"OPG"}, 0);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(result.isFinished());
    EXPECT_TRUE(reported.empty());
}

// Pictures -------------------------------------------------------------------

bool near(const QColor& a, const QColor& b)
{
    // Each channel may differ by 12, which absorbs smoothing and rounding in a rendered picture;
    // alpha is ignored. White and the row grey 0xF7 are only 8 apart and count as near, which is
    // why the white row is compared exactly in the picture test.
    return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 && qAbs(a.blue() - b.blue()) <= 12;
}

// Maps the middle of the mark's square into window coordinates, because the picture is a grab of
// the whole window and not of the row.
QPoint dotCentre(DicomDeviceRow* row, QWidget* window)
{
    return row->markWidget()->mapTo(window, QPoint(DicomDeviceRow::GapWidth / 2, DicomDeviceRow::GapWidth / 2));
}

TEST_F(DicomDevicesDialogTest, PictureWithGreenAndOrangeMarks)
{
    lock(QStringLiteral("OPG"));
    lock(QStringLiteral("CT"));
    // Index 0 makes the lock on "OPG" this client's own, while the lock on "CT" remains foreign.
    // That gives one picture with both mark colours.
    BoxStore::application()->put(QStringLiteral("myDicomDevice"), 0);
    DicomDevicesDialog* dialog = open(QStringLiteral("DICOM Gerät auswählen"), true, {"OPG", "Sensor", "CT", "DVT"}, 0);
    ASSERT_NE(dialog, nullptr);
    // Moves the selection off row 0, so that its dot is drawn on a plain row and the selected row
    // is one without a lock. A single click reports nothing and leaves the dialog open.
    QTest::mouseClick(dialog->rows().at(1), Qt::LeftButton);
    const QImage shot = shoot(QStringLiteral("dicom_devices_dialog_marks.png"));
    const QRect box = AnimatedDialog::topmost()->dialogGeometry();
    // Four rows of 50, the fixed 290 and 60 for the skip row: 550 in all.
    EXPECT_EQ(box.size(), QSize(700, 200 + 290 + 60));
    // Both centres come from QRect, which rounds to whole pixels, so the two sides are rounded the
    // same way.
    EXPECT_EQ(box.center(), QRect(0, 0, 1420, 720).center());
    // Green stands for the device this client watches, the orange of the next check for a device
    // locked by another.
    EXPECT_TRUE(near(shot.pixelColor(dotCentre(dialog->rows().at(0), window.get())), QColor(0x4C, 0xAF, 0x50)));
    EXPECT_TRUE(near(shot.pixelColor(dotCentre(dialog->rows().at(2), window.get())), QColor(0xFF, 0x57, 0x22)));
    // No dot on a device without a lock: the selected row's own colour.
    EXPECT_TRUE(near(shot.pixelColor(dotCentre(dialog->rows().at(1), window.get())), Config::primaryColor()));
    EXPECT_TRUE(near(shot.pixelColor(dotCentre(dialog->rows().at(3), window.get())), QColor(0xF7, 0xF7, 0xF7)));
    // Row backgrounds: white, selected, white, grey.
    const QPoint left(5, 25);
    EXPECT_EQ(shot.pixelColor(dialog->rows().at(0)->mapTo(window.get(), left)), QColor(Qt::white));
    EXPECT_TRUE(near(shot.pixelColor(dialog->rows().at(1)->mapTo(window.get(), left)), Config::primaryColor()));
    EXPECT_TRUE(near(shot.pixelColor(dialog->rows().at(3)->mapTo(window.get(), left)), QColor(0xF7, 0xF7, 0xF7)));
    // Everything lies inside the box.
    for (QWidget* w : {static_cast<QWidget*>(dialog->mainButton()), static_cast<QWidget*>(dialog->skipCheckbox()),
                       static_cast<QWidget*>(dialog->listArea())}) {
        // The widgets may sit in nested parents, so their corners are mapped to the dialog;
        // geometry() would give positions relative to the direct parent only.
        const QRect r(w->mapTo(dialog, QPoint(0, 0)), w->size());
        EXPECT_TRUE(dialog->rect().contains(r)) << w->objectName().toStdString();
    }
}

TEST_F(DicomDevicesDialogTest, PictureWithoutDevices)
{
    DicomDevicesDialog* dialog = open(QStringLiteral("DICOM Gerät auswählen"), true, {}, 0);
    ASSERT_NE(dialog, nullptr);
    shoot(QStringLiteral("dicom_devices_dialog_empty.png"));
    // The empty text counts 75, so the box is 425 high even without a single row.
    EXPECT_EQ(AnimatedDialog::topmost()->dialogGeometry().size(), QSize(700, 75 + 290 + 60));
    EXPECT_TRUE(dialog->emptyLabel()->isVisible());
    EXPECT_FALSE(dialog->mainButton()->isEnabled());
    // The button is disabled but still has to lie fully inside this lower dialog.
    const QRect r(dialog->mainButton()->mapTo(dialog, QPoint(0, 0)), dialog->mainButton()->size());
    EXPECT_TRUE(dialog->rect().contains(r));
}

TEST_F(DicomDevicesDialogTest, PictureOfTheSilentModeVariant)
{
    // Only "Sensor" is locked and no own device is stored, so row 1 must show the orange dot. The
    // index of -1 selects row 0, which leaves row 1 on its plain background.
    lock(QStringLiteral("Sensor"));
    DicomDevicesDialog* dialog = open(QStringLiteral("Silent Mode auswählen"), false, eightDevices(), -1);
    ASSERT_NE(dialog, nullptr);
    const QImage shot = shoot(QStringLiteral("dicom_devices_dialog_silent.png"));
    // Eight devices give 375 + 290 = 665. The extra button of this variant adds no height, and the
    // 60 of the skip row is absent.
    EXPECT_EQ(AnimatedDialog::topmost()->dialogGeometry().size(), QSize(700, 665));
    EXPECT_TRUE(dialog->noSilentModeButton()->isVisible());
    EXPECT_TRUE(near(shot.pixelColor(dotCentre(dialog->rows().at(1), window.get())), QColor(0xFF, 0x57, 0x22)));
    const QRect r(dialog->mainButton()->mapTo(dialog, QPoint(0, 0)), dialog->mainButton()->size());
    // The main button must stay within the dialog even with the list at its full height and the
    // second button present.
    EXPECT_TRUE(dialog->rect().contains(r));
}

} // namespace
