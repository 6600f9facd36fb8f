// The settings frame "Allgemeine Einstellungen" with 40 image categories:
// building it to its first painted frame against a page of as many stock Qt
// controls in the same layout (titled sections of cards in a scroll area,
// every drop-down holding the 40 categories), both in the same run; and the
// frames of an animated wheel scroll of the frame's SmoothScrollArea down to
// the end (with its bounce) and back. Goals: the frame within 1.5 times the
// stock page; every scroll frame within 16 ms.
#include "BenchSupport.h"

#include "backend/Category.h"
#include "backend/CategoryStorage.h"
#include "frontend/AppWindow.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/pages/settings/GeneralSettings.h"
#include "frontend/pages/settings/SettingsSection.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Bench::ms;
using Bench::median;

constexpr int Categories = 40;
constexpr int Rounds = 7;

// What the frame is made of, counted on one built frame.
struct Census {
    int headers = 0;
    int cards = 0;
    int labels = 0;
    int combos = 0;
    int lineEdits = 0;
    int checkBoxes = 0;
    int buttons = 0;
    int sliders = 0;
};

Census count(const QWidget* root)
{
    Census c;
    for (auto* s : root->findChildren<SettingsSection*>())
        (s->isHeader() ? c.headers : c.cards) += 1;
    c.labels = int(root->findChildren<QLabel*>().size());
    c.combos = int(root->findChildren<QComboBox*>().size());
    c.lineEdits = int(root->findChildren<QLineEdit*>().size());
    c.checkBoxes = int(root->findChildren<QCheckBox*>().size());
    c.buttons = int(root->findChildren<QAbstractButton*>().size()) - c.checkBoxes;
    for (auto* s : root->findChildren<QAbstractSlider*>())
        c.sliders += qobject_cast<const QScrollBar*>(s) ? 0 : 1; // scroll bars come with their views
    return c;
}

// The stock page: a scroll area over a column of header labels, each followed
// by its share of cards (group boxes); the controls spread over the cards.
std::unique_ptr<QScrollArea> stockPage(QWidget* window, const Census& census, const QStringList& names)
{
    auto scroll = std::make_unique<QScrollArea>(window);
    scroll->setGeometry(window->rect());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    const int cards = std::max(1, census.cards);
    const int headers = std::max(1, census.headers);
    std::vector<QVBoxLayout*> cardLayouts;
    for (int i = 0; i < cards; ++i) {
        if (i * headers / cards != (i - 1) * headers / cards || i == 0)
            column->addWidget(new QLabel(QStringLiteral("SECTION %1").arg(i * headers / cards)));
        auto* box = new QGroupBox(QStringLiteral("Card %1").arg(i));
        box->setMinimumSize(200, 150);
        box->setMaximumWidth(700);
        cardLayouts.push_back(new QVBoxLayout(box));
        column->addWidget(box);
    }
    int next = 0;
    auto place = [&](QWidget* w) { cardLayouts[size_t(next++ % cards)]->addWidget(w); };
    for (int i = headers + cards; i < census.labels; ++i)
        place(new QLabel(QStringLiteral("Beschriftung %1").arg(i)));
    for (int i = 0; i < census.combos; ++i) {
        auto* combo = new QComboBox;
        combo->addItems(names);
        place(combo);
    }
    for (int i = 0; i < census.lineEdits; ++i)
        place(new QLineEdit(QStringLiteral("Text %1").arg(i)));
    for (int i = 0; i < census.checkBoxes; ++i)
        place(new QCheckBox(QStringLiteral("Option %1").arg(i)));
    for (int i = 0; i < census.buttons; ++i)
        place(new QPushButton(QStringLiteral("Knopf %1").arg(i)));
    for (int i = 0; i < census.sliders; ++i)
        place(new QSlider(Qt::Horizontal));
    column->addStretch(1);
    scroll->setWidget(content);
    scroll->show();
    return scroll;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs one animated glide (and any bounce) to its end; each tick that moves
// the view is one frame: the events that move it plus the repaint.
void glide(QWidget* window, SmoothScrollArea* area, std::vector<double>& frames)
{
    QDeadlineTimer limit(5000);
    while ((area->scrollAnimation()->state() == QAbstractAnimation::Running ||
            area->bounceAnimation()->state() == QAbstractAnimation::Running) &&
           !limit.hasExpired()) {
        const int before = area->verticalScrollBar()->value();
        const int overBefore = area->overscroll();
        QElapsedTimer c;
        c.start();
        QCoreApplication::processEvents();
        if (area->verticalScrollBar()->value() != before || area->overscroll() != overBefore) {
            window->repaint();
            frames.push_back(ms(c.nsecsElapsed()));
        } else {
            QThread::usleep(500);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A throw-away working directory: the configuration, HOME and the data
    // folder lie in it, as in the tests.
    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("home"));
    QDir(work.path()).mkpath(QStringLiteral("xdg"));
    qputenv("HOME", work.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", work.filePath(QStringLiteral("xdg")).toUtf8());
    QDir::setCurrent(work.path());

    QApplication app(argc, argv);
    Fonts::load();
    Config& config = Config::instance();
    config.resetToDefaults();
    config.animations_activated = true; // the wheel glides

    QList<Category> categories;
    QStringList names;
    for (int i = 0; i < Categories; ++i) {
        categories << Category(GraphQLNumber(i + 1), QStringLiteral("Kategorie %1").arg(i + 1));
        names << categories.last().name;
    }
    CategoryStorage::instance().setCategories(categories);

    QWidget window;
    window.resize(1420, 720);
    SidebarTransformerModel model;
    model.provideTo(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    AppWindow::setMainWindow(&window);
    settle();

    auto makeFrame = [&] {
        auto* frame = new GeneralSettings([] {}, &window);
        frame->setGeometry(window.rect());
        frame->show();
        return frame;
    };

    // What the stock page must hold.
    Census census;
    {
        GeneralSettings* frame = makeFrame();
        window.repaint();
        census = count(frame);
        delete frame;
        settle();
    }

    std::vector<double> stockMs;
    std::vector<double> frameMs;
    for (int round = 0; round < Rounds; ++round) {
        {
            QElapsedTimer c;
            c.start();
            auto page = stockPage(&window, census, names);
            window.repaint();
            stockMs.push_back(ms(c.nsecsElapsed()));
            page.reset();
            settle();
        }
        {
            QElapsedTimer c;
            c.start();
            GeneralSettings* frame = makeFrame();
            window.repaint();
            frameMs.push_back(ms(c.nsecsElapsed()));
            delete frame;
            settle();
        }
    }

    // Wheel scrolling of the frame: steps down past the end (bounce), then up
    // past the top.
    GeneralSettings* frame = makeFrame();
    window.repaint();
    settle();
    SmoothScrollArea* area = frame->scrollArea();
    area->setAnimated(true);
    QScrollBar* bar = area->verticalScrollBar();
    std::vector<double> frames;
    int steps = 0;
    for (int direction : {1, -1}) {
        for (int i = 0; i < 200; ++i) {
            const bool atEnd = direction > 0 ? bar->value() >= bar->maximum() : bar->value() <= 0;
            area->scrollByWheel(direction * 240);
            ++steps;
            glide(&window, area, frames);
            if (atEnd)
                break; // this step pushed beyond the end: the bounce
        }
    }
    const int range = bar->maximum();
    delete frame;
    settle();

    const double worst = frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end());
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const double p99 = sorted.empty() ? 0.0 : sorted[size_t(double(sorted.size() - 1) * 0.99)];
    const double ratio = median(frameMs) / std::max(0.001, median(stockMs));
    const bool firstOk = ratio <= 1.5;
    const bool scrollOk = !frames.empty() && worst < 16.0;

    std::printf("categories: %d; frame: %d headers, %d cards, %d labels, %d drop-downs, %d text fields, "
                "%d check boxes, %d buttons, %d sliders\n",
                Categories, census.headers, census.cards, census.labels, census.combos, census.lineEdits,
                census.checkBoxes, census.buttons, census.sliders);
    std::printf("first paint: GeneralSettings median %.2f ms, stock page median %.2f ms, ratio %.2f (goal <= 1.5) %s; "
                "first round (cold caches): %.2f ms against %.2f ms\n",
                median(frameMs), median(stockMs), ratio, firstOk ? "PASS" : "MISS", frameMs[0], stockMs[0]);
    std::printf("wheel scroll over %d px: %d steps, %zu frames, median %.2f ms, p99 %.2f ms, worst %.2f ms "
                "(goal < 16 ms) %s\n",
                range, steps, frames.size(), median(frames), p99, worst, scrollOk ? "PASS" : "MISS");
    return firstOk && scrollOk ? 0 : 1;
}
