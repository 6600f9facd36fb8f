// The settings row builders: when a text field reports, what a folder row
// reports, the row frame, drop-down, switch and folder row, with pictures.
#include "helpers/Config.h"
#include "helpers/FolderPathRule.h"
#include "helpers/FolderPickRow.h"
#include "helpers/Hoverable.h"
#include "helpers/MarqueeText.h"
#include "helpers/PelvaneSwitch.h"
#include "helpers/PlainToolTip.h"
#include "helpers/SettingsDropdown.h"
#include "helpers/SettingsTextField.h"
#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"
#include "helpers/TextFieldReport.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"
#include "platform/PluginRegistry.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Checks the settings row builders, from plain rule functions up to whole rows in a window. The
// first two tests are tables over functions that need no widget. The text field tests then send
// focus and key events by hand and gather what the callback receives in a list. The SettingsRows
// tests build rows through SettingsUtil in a shared window, with the platform's folder chooser
// replaced by a fake. Sizes and pixels are only meaningful once events have run, so those tests
// call shoot() or processEvents() after adding a row.
const QColor kBrand(0x2D, 0x3C, 0x66);

// Missing and empty differ in both optionals. A configValue of nullopt is an unbound field, while
// an empty string is bound to a setting that is empty. Likewise, reported as nullopt means no
// report at all, and an empty string is a report that the field was emptied.
struct ReportCase {
    const char* name;
    std::optional<QString> configValue;
    QString text;
    std::optional<QString> reported;
};

TEST(TextFieldReport, Table)
{
    // A report needs a binding and a text that differs from it: "ALLG00" against an empty text
    // reports the empty string, but an unbound field stays silent even with "Röntgen" typed in.
    const std::vector<ReportCase> cases = {
        {"bound, changed", QStringLiteral("192.168.0.5"), QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")},
        {"bound to an empty setting, typed", QStringLiteral(""), QStringLiteral("10.0.0.1"),
         QStringLiteral("10.0.0.1")},
        {"bound, unchanged", QStringLiteral("T2MDPV.gdt"), QStringLiteral("T2MDPV.gdt"), std::nullopt},
        {"bound to empty, still empty", QStringLiteral(""), QStringLiteral(""), std::nullopt},
        {"bound, emptied", QStringLiteral("ALLG00"), QStringLiteral(""), QStringLiteral("")},
        {"unbound, typed", std::nullopt, QStringLiteral("Röntgen"), std::nullopt},
        {"unbound, empty", std::nullopt, QStringLiteral(""), std::nullopt},
    };
    for (const ReportCase& c : cases)
        EXPECT_EQ(TextFieldReport::reportFor(c.configValue, c.text), c.reported) << c.name;
}

TEST(FolderPathRule, ExistingPathsStayOthersGetSlashes)
{
    TempWorkDir work;
    const QString odd = work.path() + QStringLiteral("/Befunde\\2024");
    // The folder has to exist for this case. On Linux a backslash is an ordinary character in a
    // name, so rewriting it would point to another folder; only the paths that do not exist, such
    // as "/fehlt\GDT", get slashes.
    ASSERT_TRUE(QDir().mkpath(odd));
    struct Case {
        QString chosen;
        QString reported;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("C:\\Data\\GDT"), QStringLiteral("C:/Data/GDT")},
        {odd, odd},
        {work.path(), work.path()},
        {work.path() + QStringLiteral("/fehlt\\GDT"), work.path() + QStringLiteral("/fehlt/GDT")},
        {QStringLiteral("/home/praxis/GDT"), QStringLiteral("/home/praxis/GDT")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderPathRule::reportedPath(c.chosen), c.reported) << c.chosen.toStdString();
    // The second argument takes the place of the existence check. With an answer of true for any
    // path, "a\b" keeps its backslash although nothing here created it.
    EXPECT_EQ(FolderPathRule::reportedPath(QStringLiteral("a\\b"), [](const QString&) { return true; }),
              QStringLiteral("a\\b"));
}

// Delivers the event straight to the widget, so its focus handlers run without depending on which
// window the desktop has active. Qt's own record of the focus widget is not changed by this.
void sendFocus(QWidget* w, QEvent::Type type)
{
    QFocusEvent e(type, Qt::OtherFocusReason);
    QApplication::sendEvent(w, &e);
}

// The typed text is added to configValue, and reports is the full list expected after the focus
// has gone, so an empty list also rules out stray reports.
struct FieldCase {
    const char* name;
    std::optional<QString> configValue;
    QString typed;
    QStringList reports;
};

TEST(SettingsTextField, ReportsOnFocusChangesOnly)
{
    const std::vector<FieldCase> cases = {
        {"server_ip changed", QStringLiteral("127.0.0.1"), QStringLiteral("5"), {QStringLiteral("127.0.0.15")}},
        {"empty server_ip filled", QStringLiteral(""), QStringLiteral("10.0.0.1"), {QStringLiteral("10.0.0.1")}},
        {"unbound name field", std::nullopt, QStringLiteral("Roentgen"), {}},
        {"left without a change", QStringLiteral("127.0.0.1"), QString(), {}},
    };
    for (const FieldCase& c : cases) {
        // The controller supplies the text the field starts with; an unbound field has no setting
        // to show and starts empty.
        TextController controller(c.configValue.value_or(QString()));
        QStringList reports;
        SettingsUtil util;
        // The field has no parent, so the unique_ptr must delete it. It is declared after the
        // controller and the list, and therefore goes before them; it holds a pointer to the one
        // and its callback a reference to the other.
        std::unique_ptr<QWidget> field(util.textField(
            &controller, {c.configValue, QStringLiteral("Hier eingeben..."),
                          [&](const QString& t) { reports << t; }}));
        field->show();
        sendFocus(field.get(), QEvent::FocusIn);
        QTest::keyClicks(field.get(), c.typed);
        // Typing alone reports nothing; the controller holds the text.
        EXPECT_TRUE(reports.isEmpty()) << c.name;
        EXPECT_EQ(controller.text(), c.configValue.value_or(QString()) + c.typed) << c.name;
        // Losing the focus is what triggers the report. The unbound case has typed text by now and
        // must still report nothing.
        sendFocus(field.get(), QEvent::FocusOut);
        EXPECT_EQ(reports, c.reports) << c.name;
    }
}

TEST(SettingsTextField, EscapeWithTheFocusKeptReportsNothingAndAStaleBindingReportsAgain)
{
    TextController controller(QStringLiteral("T2MDPV.gdt"));
    QStringList reports;
    // The field compares with the value it was built with, and nothing here renews that value
    // after a report. "NEU.gdt" therefore still differs from "T2MDPV.gdt" at the next focus
    // change, and gaining the focus checks just as losing it does.
    SettingsTextField field(&controller, QStringLiteral("T2MDPV.gdt"), QString(),
                            [&](const QString& t) { reports << t; });
    field.show();
    sendFocus(&field, QEvent::FocusIn);
    // With everything selected, the typed name replaces the old one instead of being added to it.
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("NEU.gdt"));
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(controller.text(), QStringLiteral("NEU.gdt"));
    // Lost, then gained again without a redraw: the same text is reported twice.
    sendFocus(&field, QEvent::FocusOut);
    sendFocus(&field, QEvent::FocusIn);
    EXPECT_EQ(reports, (QStringList{QStringLiteral("NEU.gdt"), QStringLiteral("NEU.gdt")}));
}

// Covers the way from the controller to the field; the way from typing to the controller is
// checked in ReportsOnFocusChangesOnly. The inner block ends the first field's life while the
// controller lives on, so the second field can only get "neu" from the controller.
TEST(SettingsTextField, FollowsItsControllerBothWays)
{
    TextController controller(QStringLiteral("alt"));
    {
        SettingsTextField field(&controller, std::nullopt, QString(), {});
        EXPECT_EQ(field.text(), QStringLiteral("alt"));
        controller.setText(QStringLiteral("neu"));
        EXPECT_EQ(field.text(), QStringLiteral("neu"));
        EXPECT_EQ(field.height(), 48);
    }
    // The text outlives the field (a dialog closed and opened again).
    SettingsTextField again(&controller, std::nullopt, QString(), {});
    EXPECT_EQ(again.text(), QStringLiteral("neu"));
}

// The folder chooser of the platform, answering as told.
class FakeFilePicker : public FilePicker {
public:
    QStringList pickFiles(const QString&, const QStringList&, bool) override { return {}; }
    // Notes how it was called and returns at once, so a click on a folder row runs to its end
    // without a dialog blocking the test.
    QString pickFolder(const QString& title, const QString& start) override
    {
        ++calls;
        lastTitle = title;
        lastStart = start;
        return answer;
    }
    int calls = 0;
    // Left empty, this is what a cancelled chooser returns.
    QString answer;
    QString lastTitle, lastStart;
};

// Gives each test a window with a panel whose layout takes the rows. Adding a row to the layout
// makes the panel its parent, so rows are freed with the window and the tests keep plain pointers
// to them.
class SettingsRows : public ScreenshotTest {
protected:
    void SetUp() override
    {
        // The base goes first because the panel below needs its window as parent.
        ScreenshotTest::SetUp();
        picker = std::make_shared<FakeFilePicker>();
        // The registry and the fixture share the fake, so a test can set the answer and read the
        // calls of the same object that the row reaches through the platform.
        registry.registrarFor(QStringLiteral("FilePickerPlugin"))->registerLayer(picker);
        Platform::setRegistry(&registry);
        panel = new QWidget(window.get());
        panel->setGeometry(100, 150, 600, 400);
        layout = new QVBoxLayout(panel);
        // Keeps the rows at their own heights at the top; otherwise they would share out the
        // panel's 400 pixels and the height checks would measure the layout.
        layout->setAlignment(Qt::AlignTop);
        panel->show();
    }
    void TearDown() override
    {
        // The tooltip is reached through static functions, so one left open would still be current
        // in the next test.
        PlainToolTip::hide();
        // Platform was given a plain pointer to a member of this fixture, which must be withdrawn
        // before the fixture is destroyed.
        Platform::setRegistry(nullptr);
        ScreenshotTest::TearDown();
    }
    // Pending events run first so that layout and sizes are settled before the picture is taken.
    // Tests rely on this and read widget geometry right after the call.
    QImage shoot(const QString& name)
    {
        QApplication::processEvents();
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(shotPath(name)));
        return shot;
    }
    // The part of the window's picture that shows `w`.
    QImage partOf(const QImage& shot, QWidget* w) const
    {
        // Widget coordinates are used as image pixels, which fits as long as the display has a
        // device pixel ratio of 1.
        return shot.copy(QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()));
    }
    // The distance is the sum of the three channel differences, not the largest one. Against the
    // brand colour (45, 60, 102), a pixel of (55, 70, 112) is 30 away: it counts with a tolerance
    // of 30 but not with 20. This leaves room for smoothed edges.
    static int countNear(const QImage& img, const QColor& c, int tolerance = 40)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue())
                    <= tolerance)
                    ++n;
            }
        return n;
    }

    PluginRegistry registry;
    std::shared_ptr<FakeFilePicker> picker;
    QWidget* panel = nullptr;
    QVBoxLayout* layout = nullptr;
    SettingsUtil util;
};

TEST_F(SettingsRows, WrapperSharesAndPadding)
{
    TextController server(QStringLiteral("127.0.0.1"));
    TextController empty;
    auto* field = util.textField(&server, {QStringLiteral("127.0.0.1"), QString(), {}});
    // The third value puts the label first, the empty one is the action for a tap, and the last
    // weighs the control against the label: 2 to 1 gives the control two thirds of the row.
    QWidget* row = util.wrapper(field, QStringLiteral("Server IP"), {false, false, true, {}, 2});
    auto* hintField = util.textField(&empty, {std::nullopt, QStringLiteral("Hier eingeben..."), {}});
    QWidget* hintRow = util.wrapper(hintField, QStringLiteral("<b>Bezeichnung</b>"), {false, false, true, {}, 2});
    layout->addWidget(row);
    layout->addWidget(hintRow);
    const QImage shot = shoot(QStringLiteral("settings_wrapper_textfield.png"));

    // Not hoverable and label first: a plain row.
    EXPECT_EQ(qobject_cast<Hoverable*>(row), nullptr);
    const int rowWidth = row->width();
    QWidget* controlPart = field->parentWidget();
    EXPECT_NEAR(controlPart->width(), rowWidth * 2 / 3.0, 2);
    EXPECT_EQ(field->x(), 15);
    // QRect::right() is the last column inside, one less than x plus width, hence the extra 1. In
    // a part 400 wide, a field at 15 with a width of 370 has its right at 384, and 400 - 384 - 1
    // is 15.
    EXPECT_EQ(controlPart->width() - field->geometry().right() - 1, 15);
    EXPECT_EQ(field->height(), 48);
    // The label is shown as plain text.
    auto* label = hintRow->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // The field: white inside, a dark frame, the hint in the brand colour at half opacity.
    const QImage f = partOf(shot, field);
    // Taken near the right end, where the short left-hand text does not reach, so the pixel shows
    // the background.
    EXPECT_EQ(f.pixelColor(f.width() - 8, f.height() / 2), QColor(Qt::white));
    const QColor frame = f.pixelColor(f.width() / 2, 0);
    EXPECT_LT(frame.lightness(), 60);
    const QImage h = partOf(shot, hintField);
    // Brand at 50 % over white, about (150, 157, 178): blue clearly above red, never grey.
    int bluish = 0;
    // Ten columns are left out on both sides to keep the frame's upright lines out of the count.
    for (int y = 0; y < h.height(); ++y)
        for (int x = 10; x < h.width() - 10; ++x) {
            const QColor c = h.pixelColor(x, y);
            // The expected tone has 178 - 150 = 28 more blue than red and a lightness of about
            // 164, so it passes both limits. A grey hint has a difference of 0, and white fails
            // both.
            if (c.blue() - c.red() >= 15 && c.lightness() < 235)
                ++bluish;
        }
    EXPECT_GT(bluish, 20);
}

TEST_F(SettingsRows, HoverableRowWithTheLabelSecondTogglesLikeTheSwitch)
{
    bool value = false;
    QList<bool> reports;
    QWidget* switchRow = util.switchButton([&](bool v) { reports << v; value = v; }, value);
    // The builder returns a row around the switch, so the switch itself has to be looked up for
    // the action and the clicks.
    auto* toggle = switchRow->findChild<PelvaneSwitch*>();
    ASSERT_NE(toggle, nullptr);
    QWidget* row = util.wrapper(switchRow, QStringLiteral("Animationen aktivieren"),
                                {false, false, false, [&] { toggle->click(); }, 1});
    layout->addWidget(row);
    // Label second: always hoverable.
    auto* hoverable = qobject_cast<Hoverable*>(row);
    ASSERT_NE(hoverable, nullptr);
    const QImage shot = shoot(QStringLiteral("settings_switch_row.png"));
    EXPECT_EQ(switchRow->height(), 50);
    EXPECT_EQ(toggle->size(), QSize(50, 34));

    auto* label = row->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // The label is the second part, right of the switch.
    EXPECT_GT(label->mapTo(row, QPoint(0, 0)).x(), toggle->mapTo(row, QPoint(0, 0)).x());
    // This click takes the long way: the row's action clicks the switch, and the switch calls the
    // callback.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, label->height() / 2));
    EXPECT_EQ(reports, QList<bool>{true});
    // A click on the switch itself must not run the row's action as well; that would switch twice
    // and leave a third entry in the list.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(reports, (QList<bool>{true, false}));
    EXPECT_FALSE(value);

    // Off: a grey track and a light thumb, no brand colour.
    const QImage off = partOf(shot, toggle);
    EXPECT_EQ(countNear(off, kBrand, 20), 0);
    toggle->setChecked(true);
    const QImage on = partOf(shoot(QStringLiteral("settings_switch_on.png")), toggle);
    EXPECT_GT(countNear(on, kBrand, 20), 50);
}

TEST_F(SettingsRows, HoverableRowWithoutActionAndACentredLabel)
{
    QWidget* row = util.wrapper(new QLabel(QStringLiteral("x")), QStringLiteral("Zeile"),
                                {true, true, true, {}, 1});
    layout->addWidget(row);
    auto* hoverable = qobject_cast<Hoverable*>(row);
    ASSERT_NE(hoverable, nullptr);
    QApplication::processEvents();
    // The tap is taken (and runs no action) instead of reaching the page below.
    QSignalSpy tapped(hoverable, &Hoverable::tapped);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(tapped.count(), 1);
    QLabel* label = nullptr;
    // The control is a QLabel too, so the row's label is picked by its text and not by taking the
    // first one found.
    for (QLabel* l : row->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Zeile"))
            label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
}

TEST_F(SettingsRows, DropdownChoiceAndRememberedValue)
{
    QStringList reports;
    const QStringList formats = {QStringLiteral("TIFF"), QStringLiteral("JPG"), QStringLiteral("PNG")};
    QWidget* row = util.dropdown(formats, [&](const QString& v) { reports << v; }, QStringLiteral("JPG"));
    layout->addWidget(util.wrapper(row, QStringLiteral("Exportformat")));
    auto* hoverable = qobject_cast<Hoverable*>(row);
    ASSERT_NE(hoverable, nullptr);
    auto* box = row->findChild<SettingsDropdown*>();
    ASSERT_NE(box, nullptr);
    const QImage shot = shoot(QStringLiteral("settings_dropdown.png"));
    EXPECT_EQ(box->height(), 50);
    EXPECT_EQ(box->currentText(), QStringLiteral("JPG"));
    EXPECT_TRUE(box->font().bold());
    EXPECT_GT(countNear(partOf(shot, box), kBrand, 30), 10);

    // Stands in for choosing the third entry without opening the menu, which would need a popup
    // and its own event handling.
    emit box->activated(2);
    EXPECT_EQ(reports, QStringList{QStringLiteral("PNG")});
    // The pointer went over "TIFF" in the open menu; then a tap beside the button.
    emit box->highlighted(0);
    EXPECT_EQ(box->rememberedValue(), QStringLiteral("TIFF"));
    // The click falls 5 pixels from the right edge, outside the button. It reports the remembered
    // entry, "TIFF", and neither the shown "JPG" nor the "PNG" reported last.
    QTest::mouseClick(hoverable->child(), Qt::LeftButton, {}, QPoint(hoverable->width() - 5, 25));
    EXPECT_EQ(reports, (QStringList{QStringLiteral("PNG"), QStringLiteral("TIFF")}));
}

TEST_F(SettingsRows, FolderRowReportsTheChosenFolder)
{
    TempWorkDir work;
    const QString odd = work.path() + QStringLiteral("/Befunde\\2024");
    ASSERT_TRUE(QDir().mkpath(odd));
    QStringList reports;
    const QString shown = QStringLiteral("/home/praxis/GDT/Austausch/mit/einem/sehr/langen/Pfad/der/nicht/passt");
    QWidget* row = util.pickFolder([&](const QString& p) { reports << p; }, shown);
    layout->addWidget(util.wrapper(row, QStringLiteral("GDT Exportordner")));
    auto* hoverable = qobject_cast<Hoverable*>(row);
    ASSERT_NE(hoverable, nullptr);
    auto* folderRow = row->findChild<FolderPickRow*>();
    ASSERT_NE(folderRow, nullptr);
    const QImage shot = shoot(QStringLiteral("settings_pickfolder.png"));
    // The folder icon in the brand colour; the long path scrolls.
    EXPECT_GT(countNear(partOf(shot, folderRow), kBrand, 30), 30);
    EXPECT_TRUE(folderRow->marquee()->isScrolling());
    // Read after the events have run, since the text may have moved by then. No events run before
    // the second reading, so the difference of 40 comes from advance() alone.
    const double before = folderRow->marquee()->offset();
    folderRow->marquee()->advance(500);
    EXPECT_NEAR(folderRow->marquee()->offset() - before, 40.0, 1e-6);

    struct Case {
        QString answer;
        QStringList reports;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("C:\\Data\\GDT"), {QStringLiteral("C:/Data/GDT")}},
        {odd, {odd}},
        {QString(), {}}, // cancelled
    };
    int calls = 0;
    for (const Case& c : cases) {
        reports.clear();
        picker->answer = c.answer;
        QTest::mouseClick(folderRow, Qt::LeftButton, {}, QPoint(10, folderRow->height() / 2));
        ++calls;
        // The counter runs on over the cases, so a click that opened two choosers, or none, fails
        // at its own case.
        EXPECT_EQ(picker->calls, calls) << "one chooser per click";
        // The chooser starts at the path the row was built with, also after an earlier case has
        // reported another folder: a report alone does not change the row.
        EXPECT_EQ(picker->lastStart, shown);
        EXPECT_EQ(reports, c.reports) << c.answer.toStdString();
    }
}

TEST_F(SettingsRows, FolderRowTooltipShowsTheWholePath)
{
    // The markup in the path would vanish from a tooltip shown as rich text; here it has to appear
    // letter by letter.
    const QString path = QStringLiteral("/srv/<b>GDT</b>");
    QWidget* row = util.pickFolder([](const QString&) {}, path);
    layout->addWidget(row);
    auto* folderRow = row->findChild<FolderPickRow*>();
    ASSERT_NE(folderRow, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(folderRow->tooltipTimer()->interval(), 1000);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(folderRow, &enter);
    EXPECT_TRUE(folderRow->tooltipTimer()->isActive());
    // Leaving before the second is over shows nothing.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(folderRow, &leave);
    EXPECT_FALSE(folderRow->tooltipTimer()->isActive());

    // With an interval of 0 the timer fires on the next pass of the event loop. The wait of 20 ms
    // lets that happen and stays well below the 300 ms the tooltip is shown.
    folderRow->tooltipTimer()->setInterval(0);
    QApplication::sendEvent(folderRow, &enter);
    QTest::qWait(20);
    EXPECT_EQ(PlainToolTip::currentText(), path);
    auto* tip = qobject_cast<QLabel*>(PlainToolTip::current());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->textFormat(), Qt::PlainText);
    EXPECT_TRUE(tip->styleSheet().contains(QStringLiteral("bold")));
    // Shown for 300 ms.
    QTest::qWait(450);
    EXPECT_EQ(PlainToolTip::current(), nullptr);
}

TEST_F(SettingsRows, FolderRowWithoutAChooserLayerDoesNothing)
{
    // Takes back the registry that SetUp installed, so the row finds no chooser when it is
    // clicked.
    Platform::setRegistry(nullptr);
    int reports = 0;
    QWidget* row = util.pickFolder([&](const QString&) { ++reports; }, QStringLiteral("/srv"));
    layout->addWidget(row);
    QApplication::processEvents();
    QTest::mouseClick(row->findChild<FolderPickRow*>(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(reports, 0);
}

} // namespace
