// The content area's page changes: which way the side bars move, where and how
// large the page is drawn while it grows in, and the two layout models.
#include "frontend/layout/ContentScaleGeometry.h"
#include "frontend/layout/ContentTransformer.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/ScaledSnapshot.h"
#include "frontend/layout/SidebarMoveRule.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "helpers/Config.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Move = SidebarMoveRule::Move;

struct MoveCase {
    const char* name;
    QVariant currentContent;
    bool keep;
    Move expected;
};

TEST(SidebarMoveRule, SlideTable)
{
    const std::vector<MoveCase> cases = {
        {"dashboard left", QStringLiteral("DASHBOARD"), false, Move::SlideIn},
        {"patient page left", QVariant(), false, Move::SlideOut},
        {"module page left", QStringLiteral("ImportManager"), false, Move::SlideOut},
        {"lower case is not the dashboard", QStringLiteral("dashboard"), false, Move::SlideOut},
        {"empty text", QStringLiteral(""), false, Move::SlideOut},
        {"dashboard, kept", QStringLiteral("DASHBOARD"), true, Move::Stay},
        {"other page, kept", QVariant(), true, Move::Stay},
        {"module page, kept", QStringLiteral("VideoGrabber"), true, Move::Stay},
    };
    for (const MoveCase& c : cases)
        EXPECT_EQ(SidebarMoveRule::moveFor(c.currentContent, c.keep), c.expected) << c.name;
}

TEST(ContentScaleGeometry, PageBoxAndScaleAboutItsCentre)
{
    EXPECT_EQ(ContentScaleGeometry::pageSize(QSize(1420, 720)), QSize(1310, 670));
    EXPECT_EQ(ContentScaleGeometry::pageSize(QSize(100, 40)), QSize(0, 0));
    // Centred in the area that Home gives the content (between the bars, below the window bar).
    EXPECT_EQ(ContentScaleGeometry::pageRect(QRect(0, 0, 1310, 670), QSize(1420, 720)), QRect(0, 0, 1310, 670));
    EXPECT_EQ(ContentScaleGeometry::pageRect(QRect(0, 0, 1420, 720), QSize(1420, 720)), QRect(55, 25, 1310, 670));

    const QRectF half = ContentScaleGeometry::scaledRect(QRectF(0, 0, 1000, 500), 0.6);
    EXPECT_DOUBLE_EQ(half.width(), 600.0);
    EXPECT_DOUBLE_EQ(half.height(), 300.0);
    EXPECT_EQ(half.center(), QPointF(500, 250));

    struct Step {
        int elapsed, duration;
        double scale;
    };
    for (const Step& s : std::vector<Step>{{0, 200, 0.6}, {50, 200, 0.7}, {100, 200, 0.8}, {150, 200, 0.9},
                                           {200, 200, 1.0}, {300, 200, 1.0}, {0, 0, 1.0}})
        EXPECT_NEAR(ContentScaleGeometry::scaleAt(s.elapsed, s.duration), s.scale, 1e-9)
            << s.elapsed << " of " << s.duration;
    EXPECT_EQ(ContentScaleGeometry::durationMs(true), 200);
    EXPECT_EQ(ContentScaleGeometry::durationMs(false), 0);
}

// A side bar's state that records what it is asked.
struct RecordingBar : LeftSidebarState {
    RecordingBar(QString name, std::vector<QString>* log) : name(std::move(name)), log(log) {}
    void animateForward() override { log->push_back(name + QStringLiteral(" in")); }
    void animateBackward() override { log->push_back(name + QStringLiteral(" out")); }
    void resetIndex() override { log->push_back(name + QStringLiteral(" reset")); }
    void reloadItems() override { log->push_back(name + QStringLiteral(" reload")); }
    QString name;
    std::vector<QString>* log;
};

TEST(SidebarTransformerModel, ReachesTheBarsThroughTheirKeys)
{
    std::vector<QString> log;
    RecordingBar left(QStringLiteral("left"), &log);
    RecordingBar right(QStringLiteral("right"), &log);
    SidebarTransformerModel model;
    QSignalSpy changed(&model, &SidebarTransformerModel::changed);

    // No bars: every call is skipped, the listeners still hear of slides.
    model.animateForward();
    model.resetIndex();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(changed.count(), 1);

    model.leftBarKey.attach(&left);
    model.rightBarKey.attach(&right);
    model.animateForward();
    model.animateBackward();
    model.resetIndex();
    model.reloadItems();
    const std::vector<QString> expected = {QStringLiteral("left in"),   QStringLiteral("right in"),
                                           QStringLiteral("left out"),  QStringLiteral("right out"),
                                           QStringLiteral("left reset"), QStringLiteral("left reload")};
    EXPECT_EQ(log, expected);
    // Forward, backward and reload notify; resetIndex does not.
    EXPECT_EQ(changed.count(), 4);

    // A bar that went away lets go of its key; another bar's detach leaves it.
    model.rightBarKey.detach(&left);
    EXPECT_EQ(model.rightBarKey.state(), &right);
    model.rightBarKey.detach(&right);
    log.clear();
    model.animateBackward();
    EXPECT_EQ(log, std::vector<QString>{QStringLiteral("left out")});
}

TEST(SidebarTransformerModel, BuildsTheBarsWithTheirKeysAnd250ms)
{
    SidebarTransformerModel model;
    EXPECT_EQ(model._leftbar(), nullptr);
    EXPECT_EQ(model._rightbar(), nullptr);
    SidebarKey<LeftSidebarState>* leftKey = nullptr;
    SidebarKey<SidebarState>* rightKey = nullptr;
    std::vector<int> durations;
    model.setLeftBarFactory([&](SidebarKey<LeftSidebarState>& key, int a, int b) -> QWidget* {
        leftKey = &key;
        durations.insert(durations.end(), {a, b});
        return new QLabel(QStringLiteral("links"));
    });
    model.setRightBarFactory([&](SidebarKey<SidebarState>& key, int a, int b) -> QWidget* {
        rightKey = &key;
        durations.insert(durations.end(), {a, b});
        return new QLabel(QStringLiteral("rechts"));
    });
    std::unique_ptr<QWidget> l(model._leftbar());
    std::unique_ptr<QWidget> r(model._rightbar());
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(leftKey, &model.leftBarKey);
    EXPECT_EQ(rightKey, &model.rightBarKey);
    EXPECT_EQ(durations, (std::vector<int>{250, 250, 250, 250}));
}

// The client's boxes in a throw-away folder.
class ContentSwitching : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient", "dashboard", "videograbber"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        Config::instance().resetToDefaults();
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BoxStore::instance().closeAll();
        Config::instance().resetToDefaults();
    }
    static QVariant currentContent() { return BoxStore::application()->get(QStringLiteral("current_content")); }

    TempWorkDir work;
};

struct Scene {
    // The root screen provides both models to the main layout.
    Scene()
    {
        root.resize(1420, 720);
        sidebars.provideTo(&root);
        sidebars.leftBarKey.attach(&left);
        sidebars.rightBarKey.attach(&right);
    }
    std::vector<QString> log;
    RecordingBar left{QStringLiteral("left"), &log};
    RecordingBar right{QStringLiteral("right"), &log};
    QWidget root;
    SidebarTransformerModel sidebars;
};

TEST_F(ContentSwitching, FirstPageIsADashboard)
{
    ContentTransformerModel model;
    EXPECT_NE(qobject_cast<Dashboard*>(model.content()), nullptr);
}

// The root screen's model makes its first page when it is first asked for,
// once; a page that comes before that means the first one is never made.
TEST_F(ContentSwitching, AFirstPageMadeOnDemandIsMadeOnceOrNever)
{
    int made = 0;
    auto factory = [&made]() -> QWidget* {
        ++made;
        return new QLabel(QStringLiteral("Erste"));
    };
    ContentTransformerModel asked(factory);
    EXPECT_FALSE(asked.hasContent());
    EXPECT_EQ(made, 0);
    QWidget* first = asked.content();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(asked.content(), first);
    EXPECT_TRUE(asked.hasContent());
    EXPECT_EQ(made, 1);

    made = 0;
    ContentTransformerModel replaced(factory);
    QSignalSpy changed(&replaced, &ContentTransformerModel::contentChanged);
    auto* page = new QLabel(QStringLiteral("Patient"));
    replaced.changeContent(page, nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(replaced.content(), page);
    EXPECT_EQ(made, 0);
}

TEST_F(ContentSwitching, DashboardToPatientAndBackSlidesTheBarsInThenOut)
{
    Config::instance().animations_activated = false;
    Scene scene;
    ContentTransformerModel model;
    model.provideTo(&scene.root);
    ContentTransformer area(&model, &scene.root);
    area.setGeometry(55, 50, 1310, 670);
    scene.root.show();
    EXPECT_EQ(currentContent().toString(), QStringLiteral("DASHBOARD"));
    QSignalSpy changed(&model, &ContentTransformerModel::contentChanged);

    // A patient card: the dashboard is left, the bars slide in.
    QPointer<QWidget> dashboard = model.content();
    auto* patient = new QLabel(QStringLiteral("Patient"));
    model.changeContent(patient, &area);
    EXPECT_EQ(model.content(), patient);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(scene.log, (std::vector<QString>{QStringLiteral("left in"), QStringLiteral("right in")}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dashboard.isNull());
    EXPECT_FALSE(currentContent().isValid());

    // The logo: another page is left, the bars slide out, the new dashboard is shown.
    scene.log.clear();
    model.changeContent(new Dashboard, &area);
    EXPECT_EQ(scene.log, (std::vector<QString>{QStringLiteral("left out"), QStringLiteral("right out")}));
    EXPECT_EQ(currentContent().toString(), QStringLiteral("DASHBOARD"));
}

TEST_F(ContentSwitching, ModuleOpenedAndClosedKeepsTheBars)
{
    Scene scene;
    ContentTransformerModel model(new QLabel(QStringLiteral("Patient")));
    // The left bar's module entry puts the page's name first, then keeps the bars.
    BoxStore::application()->put(QStringLiteral("current_content"), QStringLiteral("ImportManager"));
    model.changeContent(new QLabel(QStringLiteral("Import")), &scene.root, true);
    model.changeContent(new QLabel(QStringLiteral("Patient")), &scene.root, true);
    EXPECT_TRUE(scene.log.empty());
    // changeContent writes no box key.
    EXPECT_EQ(currentContent().toString(), QStringLiteral("ImportManager"));
}

TEST_F(ContentSwitching, WithoutAMainLayoutOnlyThePageChanges)
{
    Scene scene;
    ContentTransformerModel model(new QLabel(QStringLiteral("Warten")));
    QWidget elsewhere; // no model provided above it
    auto* page = new QLabel(QStringLiteral("Neu"));
    model.changeContent(page, &elsewhere);
    model.changeContent(page, nullptr);
    EXPECT_EQ(model.content(), page);
    EXPECT_TRUE(scene.log.empty());
    // A model found through the context: the one provided to the root.
    QWidget child(&scene.root);
    EXPECT_EQ(SidebarTransformerModel::of(&child), &scene.sidebars);
    EXPECT_EQ(SidebarTransformerModel::of(&elsewhere), nullptr);
}

// A page that counts how often it is laid out at a new size.
class CountingPage : public QWidget {
public:
    CountingPage()
    {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(QStringLiteral("Seite"));
        layout->addWidget(label);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0x2D, 0x3C, 0x66));
        setPalette(pal);
    }
    int resizes = 0;
    int shows = 0;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        ++resizes;
        QWidget::resizeEvent(e);
    }
    void showEvent(QShowEvent* e) override
    {
        ++shows;
        QWidget::showEvent(e);
    }
};

// A shown content area whose first page has grown in already.
struct ShownArea {
    ShownArea(QSize windowSize, QRect areaGeometry) : area(&model, &window)
    {
        Config::instance().animations_activated = true;
        window.resize(windowSize);
        area.setGeometry(areaGeometry);
        window.show();
        area.scaleAnimation()->stop();
    }
    QWidget window;
    ContentTransformerModel model{new QLabel(QStringLiteral("Erste"))};
    ContentTransformer area;
};

// A widget that fills itself with `colour`.
void fill(QWidget* widget, const QColor& colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

TEST_F(ContentSwitching, NewPageGrowsFromASnapshotThenTheLivePageIsShown)
{
    ShownArea scene(QSize(1420, 720), QRect(55, 50, 1310, 670));
    ContentTransformerModel& model = scene.model;
    ContentTransformer& area = scene.area;

    auto* page = new CountingPage;
    model.changeContent(page, &area);
    QVariantAnimation* run = area.scaleAnimation();
    EXPECT_EQ(run->duration(), 200);
    EXPECT_EQ(run->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_TRUE(area.isShowingSnapshot());
    // The live page is shown once, under its growing snapshot.
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->shows, 1);
    EXPECT_EQ(page->geometry(), QRect(0, 0, 1310, 670));
    const int layoutsBefore = page->resizes;
    EXPECT_EQ(layoutsBefore, 1);

    run->setCurrentTime(100);
    EXPECT_NEAR(area.currentScale(), 0.8, 1e-9);
    // Two changes in quick succession: the second starts again at 0.6.
    auto* second = new CountingPage;
    model.changeContent(second, &area);
    EXPECT_NEAR(area.currentScale(), 0.6, 1e-9);
    EXPECT_TRUE(area.isShowingSnapshot());
    area.scaleAnimation()->setCurrentTime(200);
    EXPECT_FALSE(area.isShowingSnapshot());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->shows, 1);
    EXPECT_FALSE(page->isVisible());
    EXPECT_DOUBLE_EQ(area.currentScale(), 1.0);
    // Laid out once: the scale never resized the live page.
    EXPECT_EQ(second->resizes, 1);
}

TEST_F(ContentSwitching, WhatThePageShowsWhileGrowingInIsInItsSnapshot)
{
    ShownArea scene(QSize(1000, 600), QRect(0, 0, 1000, 600));
    ContentTransformerModel& model = scene.model;
    ContentTransformer& area = scene.area;

    auto* page = new QWidget;
    fill(page, Qt::white);
    model.changeContent(page, &area);
    auto* snapshot = area.findChild<ScaledSnapshot*>();
    ASSERT_NE(snapshot, nullptr);
    const QPoint middle = QRect(QPoint(), snapshot->snapshot().size()).center();
    EXPECT_EQ(snapshot->snapshot().toImage().pixelColor(middle), QColor(Qt::white));

    // The page's content arrives half-way through: the next step shows it.
    fill(page, Qt::red);
    area.scaleAnimation()->setCurrentTime(100);
    // Taken once the step is over.
    QCoreApplication::processEvents();
    EXPECT_TRUE(area.isShowingSnapshot());
    EXPECT_EQ(snapshot->snapshot().toImage().pixelColor(middle), QColor(Qt::red));
}

// A page that adds what it shows when it starts (in its show event), as the
// dashboard adds its list.
class StartingPage : public QWidget {
public:
    StartingPage()
    {
        fill(this, Qt::white);
        new QVBoxLayout(this);
    }
    QWidget* added = nullptr;

protected:
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        if (added)
            return;
        added = new QWidget(this);
        fill(added, Qt::red);
        added->setMinimumHeight(200);
        layout()->addWidget(added);
        added->show();
    }
};

TEST_F(ContentSwitching, AFirstPageIsPicturedAsItStartsOnceItsAreaIsShown)
{
    // The area is built in a screen that is not shown yet and shown by a
    // stacked layout (with updates off meanwhile), as the home screen does.
    Config::instance().animations_activated = true;
    QWidget window;
    window.resize(1000, 600);
    auto* stack = new QStackedLayout(&window);
    stack->addWidget(new QLabel(QStringLiteral("Laden")));
    window.show();
    auto* page = new StartingPage;
    ContentTransformerModel model(page);
    auto* area = new ContentTransformer(&model);
    stack->addWidget(area);
    auto* snapshot = area->findChild<ScaledSnapshot*>();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_FALSE(snapshot->hasSnapshot()); // nothing taken while hidden

    stack->setCurrentWidget(area);
    EXPECT_NE(page->added, nullptr);
    QCoreApplication::processEvents();
    ASSERT_TRUE(snapshot->hasSnapshot());
    EXPECT_TRUE(area->isShowingSnapshot());
    const QImage picture = snapshot->snapshot().toImage();
    const QPoint middle = QRect(QPoint(), picture.size()).center();
    EXPECT_EQ(picture.pixelColor(middle), QColor(Qt::red));
}

TEST_F(ContentSwitching, APartThatChangedIsTakenAnewAloneInItsPlace)
{
    ShownArea scene(QSize(1000, 600), QRect(0, 0, 1000, 600));
    ContentTransformerModel& model = scene.model;
    ContentTransformer& area = scene.area;
    auto* page = new QWidget;
    fill(page, Qt::white);
    auto* left = new QWidget(page);
    auto* right = new QWidget(page);
    left->setGeometry(100, 100, 200, 200);
    right->setGeometry(500, 100, 200, 200);
    fill(left, Qt::green);
    fill(right, Qt::blue);
    model.changeContent(page, &area);
    auto* snapshot = area.findChild<ScaledSnapshot*>();
    ASSERT_NE(snapshot, nullptr);
    // The run's start asks for a whole picture of its own.
    QCoreApplication::sendPostedEvents(&area, QEvent::MetaCall);
    ASSERT_EQ(snapshot->snapshot().toImage().pixelColor(150, 150), QColor(Qt::green));

    fill(left, Qt::red);
    fill(right, Qt::red);
    ContentTransformer::pageChanged(left);
    // Only the queued retake, no step of the run.
    QCoreApplication::sendPostedEvents(&area, QEvent::MetaCall);
    const QImage picture = snapshot->snapshot().toImage();
    EXPECT_EQ(picture.pixelColor(100, 100), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(299, 299), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(99, 99), QColor(Qt::white));
    EXPECT_EQ(picture.pixelColor(300, 300), QColor(Qt::white));
    // The other part waits for the next step.
    EXPECT_EQ(picture.pixelColor(600, 200), QColor(Qt::blue));
    area.scaleAnimation()->setCurrentTime(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(snapshot->snapshot().toImage().pixelColor(600, 200), QColor(Qt::red));
}

TEST_F(ContentSwitching, WithoutAnimationsThePageIsThereAtOnce)
{
    Config::instance().animations_activated = false;
    QWidget window;
    window.resize(1000, 600);
    ContentTransformerModel model(new QLabel(QStringLiteral("Erste")));
    ContentTransformer area(&model, &window);
    area.setGeometry(55, 50, 890, 550);
    window.show();
    auto* page = new CountingPage;
    model.changeContent(page, &area);
    EXPECT_FALSE(area.isShowingSnapshot());
    EXPECT_TRUE(page->isVisible());
    EXPECT_DOUBLE_EQ(area.currentScale(), 1.0);
    EXPECT_EQ(page->geometry(), QRect(0, 0, 890, 550));
}

} // namespace
