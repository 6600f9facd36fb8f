// The window bar: its colour by the window's focus, the GDT check after its
// first frame and at every focus, the window buttons, the logo's way back to
// the dashboard, closing on the no-server screen without a server session,
// and pictures of the bar.
#include "backend/QueryStorage.h"
#include "backend/util/Session.h"
#include "frontend/Homeless.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/CustomWindowBar.h"
#include "frontend/layout/WindowGeometryKeeper.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "platform/WindowManager.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServerTest.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the bar without a real window: button clicks end up in FakeWindowManager's call list, and
// send() feeds window events back to the bar. WindowBarTest gives its tests a fresh window, box
// store and bar, and puts a counter in place of the GDT check. The close test runs against the
// practice server and counts the requests that arrive, while the screenshot test saves pictures
// without comparing them. The fake emits its events directly, so their effects can be checked on
// the next line; first-frame effects need waitUntil() or qWait() to run the event loop.
bool waitUntil(const std::function<bool()>& condition, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition that came true in the last event round counts even if the
    // time has run out.
    return condition();
}

// A window manager that records what the bar asks of it and sends the
// window events a test names.
class FakeWindowManager : public WindowManager {
public:
    void ensureInitialized() override {}
    void setBackgroundColor(const QColor&) override {}
    void setAsFrameless() override {}
    void setTitleBarStyle(const QString&, bool) override {}
    void setMinimumSize(const QSize&) override {}
    void setBounds(const QRect& r) override { bounds = r; }
    QRect getBounds() const override { return bounds; }
    void show(bool) override {}
    bool isMinimized() const override { return minimized; }
    // Unlike maximize(), unmaximize() and close(), restore() and minimize() emit no window event;
    // they record the call and change the flag.
    void restore() override { calls << QStringLiteral("restore"); minimized = false; }
    void maximize() override
    {
        calls << QStringLiteral("maximize");
        // The flag changes before the event goes out, so a listener that asks isMaximized() while
        // handling it gets the new state.
        maximized = true;
        emit windowEvent(QStringLiteral("maximize"));
    }
    void unmaximize() override
    {
        calls << QStringLiteral("unmaximize");
        maximized = false;
        emit windowEvent(QStringLiteral("unmaximize"));
    }
    bool isMaximized() const override { return maximized; }
    void minimize() override { calls << QStringLiteral("minimize"); minimized = true; }
    void close() override
    {
        calls << QStringLiteral("close");
        emit windowEvent(QStringLiteral("close"));
    }
    QWidget* window() const override { return nullptr; }

    void send(const char* name) { emit windowEvent(QString::fromLatin1(name)); }

    QStringList calls;
    // The 1420 width matches the window size in the tests, and the close test expects it as the
    // stored window_px.
    QRect bounds{10, 20, 1420, 720};
    bool minimized = false;
    bool maximized = false;
};

class WindowBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fonts::load();
        // Boxes left open by an earlier test are closed first; the store then gets its adapters
        // and a directory of this test's own before openBox() is called.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        app = BoxStore::instance().openBox(QStringLiteral("application"));
        // The check is set on the class, not on one bar, so it is in place before the bar exists
        // and also serves a second bar. It captures this test, which is why TearDown() clears it.
        CustomWindowBar::setCheckGDT([this] { ++gdtChecks; });
        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        bar = new CustomWindowBar(QStringLiteral("Pelvane"), window.get(), &wm);
        column->addWidget(bar);
        column->addStretch(1);
    }
    void TearDown() override
    {
        // Deletes the bar too, as a child of the window, while the fake manager and the counter it
        // works with still exist.
        window.reset();
        CustomWindowBar::clearCheckGDT();
        BoxStore::instance().closeAll();
    }

    // Grabs the bar as drawn and reads its middle pixel, which proves the painted colour where
    // barColor() gives just the stored one.
    QColor shownColor()
    {
        return bar->grab().toImage().pixelColor(bar->width() / 2, bar->height() / 2);
    }

    TempWorkDir work;
    Box* app = nullptr;
    FakeWindowManager wm;
    int gdtChecks = 0;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its parent; a test that deletes the bar itself sets this to
    // null.
    CustomWindowBar* bar = nullptr;
};

TEST_F(WindowBarTest, ColourFollowsTheFocus)
{
    window->show();
    EXPECT_EQ(bar->height(), 50);
    // The focused colour is expected from the start, before a focus event has been sent.
    EXPECT_EQ(bar->barColor(), QColor(0x13, 0x27, 0x4D));
    EXPECT_EQ(shownColor(), QColor(0x13, 0x27, 0x4D));
    wm.send("blur");
    EXPECT_EQ(bar->barColor(), QColor(0x19, 0x25, 0x39));
    EXPECT_EQ(shownColor(), QColor(0x19, 0x25, 0x39));
    wm.send("focus");
    EXPECT_EQ(bar->barColor(), QColor(0x13, 0x27, 0x4D));
    EXPECT_EQ(shownColor(), QColor(0x13, 0x27, 0x4D));
    // Events the bar does not answer change nothing.
    for (const char* other : {"move", "resize", "minimize", "restore", "enter-full-screen", "moved"})
        wm.send(other);
    EXPECT_EQ(bar->barColor(), QColor(0x13, 0x27, 0x4D));
}

TEST_F(WindowBarTest, GdtCheckAfterTheFirstFrameAndAtEveryFocus)
{
    EXPECT_EQ(gdtChecks, 0);
    window->show();
    EXPECT_EQ(gdtChecks, 0) << "not before the first frame";
    ASSERT_TRUE(waitUntil([&] { return gdtChecks == 1; }));
    // Another 50 ms of events would bring out a second first-frame check if there were one.
    QTest::qWait(50);
    EXPECT_EQ(gdtChecks, 1) << "once for the first frame";
    wm.send("focus");
    // No waiting here: the focus event runs the check before send() returns. Blur leaves the count
    // alone.
    EXPECT_EQ(gdtChecks, 2);
    wm.send("blur");
    EXPECT_EQ(gdtChecks, 2);
    wm.send("focus");
    EXPECT_EQ(gdtChecks, 3);

    // A check that throws stays inside the bar.
    CustomWindowBar::setCheckGDT([] { throw std::runtime_error("folder gone"); });
    wm.send("focus");
    EXPECT_EQ(bar->barColor(), QColor(0x13, 0x27, 0x4D));
}

TEST_F(WindowBarTest, BarGoneBeforeItsFirstFrameChecksNothing)
{
    window->show();
    // No event round has run since show(), so the bar goes away with its first-frame check still
    // to come. The 100 ms that follow would let a leftover check run.
    delete bar;
    bar = nullptr;
    QTest::qWait(100);
    EXPECT_EQ(gdtChecks, 0);
    // A new screen's bar makes its own first-frame check.
    auto* second = new CustomWindowBar(QStringLiteral("Pelvane"), window.get(), &wm);
    window->layout()->addWidget(second);
    // A widget added to a window that is already visible stays hidden until it is shown. The count
    // was still 0, so reaching 1 is this bar's doing.
    second->show();
    EXPECT_TRUE(waitUntil([&] { return gdtChecks == 1; }));
}

TEST_F(WindowBarTest, WindowButtons)
{
    window->show();
    bar->minimizeButton()->click();
    // The same button does both jobs: the first click maximises and turns the tooltip to the way
    // back, the second undoes it.
    bar->maximizeButton()->click();
    EXPECT_EQ(bar->maximizeButton()->toolTip(), QStringLiteral("Wiederherstellen"));
    bar->maximizeButton()->click();
    EXPECT_EQ(bar->maximizeButton()->toolTip(), QStringLiteral("Maximieren"));
    // With the window minimised, the minimise button asks for restore instead, which is the fourth
    // call in the list below.
    wm.minimized = true;
    bar->minimizeButton()->click();
    bar->closeButton()->click();
    EXPECT_EQ(wm.calls, QStringList({QStringLiteral("minimize"), QStringLiteral("maximize"),
                                     QStringLiteral("unmaximize"), QStringLiteral("restore"),
                                     QStringLiteral("close")}));
    // The geometry keeper, not the bar, writes the maximised state.
    WindowGeometryKeeper keeper(&wm);
    // The fake stands unmaximised after the earlier pair of clicks, so this click maximises and
    // the next one undoes it. The keeper writes within the click, so the box can be read at once.
    bar->maximizeButton()->click();
    EXPECT_EQ(app->get(QStringLiteral("window_max")), QVariant(true));
    bar->maximizeButton()->click();
    EXPECT_EQ(app->get(QStringLiteral("window_max")), QVariant(false));
}

TEST_F(WindowBarTest, LogoTapReturnsToTheDashboardUnlessShown)
{
    auto* patientPage = new QWidget;
    // A plain widget serves as the other page; the test needs just its identity.
    ContentTransformerModel model(patientPage);
    model.provideTo(window.get());
    window->show();
    QSignalSpy changed(&model, &ContentTransformerModel::contentChanged);

    // On the dashboard nothing happens.
    app->put(QStringLiteral("current_content"), QStringLiteral("DASHBOARD"));
    QTest::mouseClick(bar->logoRow(), Qt::LeftButton, {}, bar->logoRow()->rect().center());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.content(), patientPage);

    // On another page the dashboard comes back.
    app->remove(QStringLiteral("current_content"));
    QTest::mouseClick(bar->logoRow(), Qt::LeftButton, {}, bar->logoRow()->rect().center());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NE(qobject_cast<Dashboard*>(model.content()), nullptr);

    // The row: 65 free, the logo 28 high, 15 free.
    EXPECT_EQ(bar->logoRow()->layout()->contentsMargins().left(), 65);
    EXPECT_EQ(bar->logoRow()->layout()->contentsMargins().right(), 15);
}

TEST_F(WindowBarTest, LogoTapWithoutModelDoesNothing)
{
    window->show();
    // With the entry gone the dashboard shortcut does not apply, so the call gets as far as
    // looking for a model.
    app->remove(QStringLiteral("current_content"));
    bar->onLogoTap(); // no content model around: logged, nothing changes
    EXPECT_TRUE(bar->isVisible());
}

// Closing the window on the no-server screen: no session exists, so nothing
// reaches the server, and no session is started.
class WindowBarServerTest : public PracticeServerTest {};

TEST_F(WindowBarServerTest, CloseOnTheNoServerScreenSendsNoEndSession)
{
    TempWorkDir work;
    BoxStore::instance().closeAll();
    BoxStore::instance().registerDefaultAdapters();
    BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
    Box* app = BoxStore::instance().openBox(QStringLiteral("application"));
    // The old session object is dropped and a new one made, so no session key from an earlier test
    // is left over. Requests are cleared after that, which limits the count to what closing
    // causes.
    Session::destroy();
    Session::instance(); // its close hook is in place
    server->clearRequests();

    FakeWindowManager wm;
    WindowGeometryKeeper keeper(&wm);
    QWidget window;
    window.resize(1420, 720);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* screen = new Homeless([] {}, false, nullptr, &window);
    // The bar is a child of the no-server screen, not of the window directly, and closing has to
    // work from there.
    auto* bar = new CustomWindowBar(QStringLiteral("Pelvane"), screen, &wm);
    bar->move(0, 0);
    column->addWidget(screen);
    window.show();
    QTest::qWait(50);

    bar->closeButton()->click();
    // Leaves time for a request to reach the server, since a count of 0 taken at once would prove
    // nothing.
    QTest::qWait(200);
    int endSession = 0, createSession = 0;
    // Looks for the operation's name anywhere in the request body, so how the query is written
    // does not matter.
    for (const QJsonValue& r : server->requests()) {
        const QString body = r.toObject().value(QStringLiteral("body")).toString();
        endSession += body.contains(QStringLiteral("endSession")) ? 1 : 0;
        createSession += body.contains(QStringLiteral("createSession")) ? 1 : 0;
    }
    EXPECT_EQ(endSession, 0);
    EXPECT_EQ(createSession, 0);
    EXPECT_FALSE(Session::instance().sessionKey().has_value());
    // The geometry was written.
    EXPECT_EQ(app->get(QStringLiteral("window_px")).toDouble(), 1420.0);
    // Closed while the local work directory still exists; it is removed when the test returns.
    BoxStore::instance().closeAll();
}

// --- pictures

class WindowBarScreenshots : public ScreenshotTest {};

TEST_F(WindowBarScreenshots, FocusedUnfocusedAndLoading)
{
    FakeWindowManager wm;
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* focused = new CustomWindowBar(QStringLiteral("Pelvane"), window.get(), &wm);
    column->addWidget(focused);
    column->addStretch(1);
    // As high as the bar itself, and the event round lets the layout give the bar its full width
    // before the grab.
    window->resize(1420, 50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(focused->grab().save(shotPath(QStringLiteral("window_bar_focused.png"))));
    wm.send("blur");
    EXPECT_TRUE(focused->grab().save(shotPath(QStringLiteral("window_bar_unfocused.png"))));
    wm.send("focus");

    // The loading screen's bar.
    window->resize(1420, 720);
    // Without a parent no layout sizes this bar and nothing else deletes it, so both are done by
    // hand.
    auto* loading = new CustomWindowBar(QStringLiteral("Loading"), nullptr, &wm);
    loading->resize(1420, 50);
    EXPECT_EQ(loading->title(), QStringLiteral("Loading"));
    EXPECT_TRUE(loading->grab().save(shotPath(QStringLiteral("window_bar_loading.png"))));
    delete loading;
}

} // namespace
