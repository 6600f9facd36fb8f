// The dashboard's patient list with 10,000 patients from the practice-server
// stand-in (--seed-patients): one keystroke's search rule and filter as the
// dashboard runs it; the first painted frame of the card list from the parsed
// list against a plain QListView over a model of the same records in the same
// window; the frames of scrolling once 1,000 cards are shown; and the whole
// reload (request to painted first page) beside the raw request of the same
// reply. Goals: a keystroke within 16 ms; the first paint within 2 times the
// QListView; every scroll frame within 16 ms.
#include "BenchSupport.h"

#include "backend/GraphQLClient.h"
#include "backend/QueryStorage.h"
#include "frontend/pages/dashboard/list/DashientsList.h"
#include "frontend/pages/dashboard/list/PatientCard.h"
#include "frontend/pages/dashboard/search/BrowsePatientReply.h"
#include "frontend/pages/dashboard/search/PatientSearchRule.h"
#include "frontend/pages/dashboard/search/SearchDebounce.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Bench::ms;
using Bench::median;

constexpr int Patients = 10000;
constexpr int SampleCount = 12; // the stand-in's own patients

class PatientModel : public QAbstractListModel {
public:
    explicit PatientModel(const QList<Patient>& patients) : _patients(patients) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_patients.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const Patient& p = _patients.at(index.row());
        return QStringLiteral("#%1  %2, %3  %4").arg(p.id).arg(p.lastname, p.firstname, p.birthday);
    }

private:
    QList<Patient> _patients;
};

// The timer of a keystroke that the benchmark fires itself.
class NowTimer : public DebounceTimer {
public:
    void start(int, std::function<void()> cb) override { _cb = std::move(cb); }
    void cancel() override { _cb = nullptr; }
    bool isActive() const override { return bool(_cb); }
    void fire()
    {
        auto cb = std::move(_cb);
        _cb = nullptr;
        if (cb)
            cb();
    }

private:
    std::function<void()> _cb;
};

GraphQLResult request()
{
    auto future = QueryStorage::instance().client()->query(BrowsePatientReply::operation(), 30000);
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return future.result();
}

struct Page {
    std::unique_ptr<QScrollArea> scroll;
    DashientsList* list = nullptr;
};

Page cardPage(QWidget* window, const QList<Patient>& patients)
{
    Page page;
    page.scroll = std::make_unique<QScrollArea>(window);
    page.scroll->setGeometry(window->rect());
    page.scroll->setFrameShape(QFrame::NoFrame);
    page.scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 25);
    page.list = new DashientsList(patients, page.scroll.get(), {}, content);
    column->addWidget(page.list);
    column->addStretch(1);
    page.scroll->setWidget(content);
    page.scroll->show();
    return page;
}

// Runs events until the grid shows `count` cards, then paints the window.
bool paintWhenShown(QWidget* window, DashientsList* list, int count)
{
    QDeadlineTimer limit(20000);
    while (list->shownCount() < count && !limit.hasExpired())
        QCoreApplication::processEvents();
    window->repaint();
    return list->shownCount() >= count;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Fonts::load();
    Config& config = Config::instance();
    config.animations_activated = false; // frames of the work, not of the fade-in

    PracticeServer::Options options;
    options.useXjvtool = false;
    options.extraArguments = {QStringLiteral("--seed-patients"), QString::number(Patients - SampleCount)};
    PracticeServer server(options);
    if (!Bench::startServer(server))
        return 1;

    // Raw request of the reply, warmed up.
    request();
    std::vector<double> rawMs;
    GraphQLResult reply;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        reply = request();
        rawMs.push_back(ms(t.nsecsElapsed()));
    }
    const BrowsePatientReply::Outcome all = BrowsePatientReply::read(reply, QStringLiteral("ID"), QString());
    if (!all.patients || all.patients->size() != Patients) {
        std::fprintf(stderr, "unexpected reply: %d patients\n", all.patients ? int(all.patients->size()) : -1);
        return 1;
    }
    const QList<Patient> patients = *all.patients;

    // One keystroke: the box's rule on the text, then the filter and the
    // reading of the list under it, as getPatients runs them on the reply.
    std::vector<double> keyMs;
    int kept = 0;
    {
        QString criterion = PatientSearchRule::nameCriterion();
        QString searchText;
        auto timer = std::make_unique<NowTimer>();
        NowTimer* t = timer.get();
        SearchDebounce debounce([&] { return criterion; }, [&](const QString& s) { searchText = s; }, std::move(timer));
        const QStringList keys = {QStringLiteral("Mül"), QStringLiteral("Müll"), QStringLiteral("Mülle"),
                                  QStringLiteral("Müller"), QStringLiteral("Mülle"), QStringLiteral("Düs")};
        for (int round = 0; round < 10; ++round) {
            for (const QString& key : keys) {
                QElapsedTimer c;
                c.start();
                debounce.textChanged(key);
                t->fire();
                const BrowsePatientReply::Outcome o = BrowsePatientReply::read(reply, criterion, searchText);
                keyMs.push_back(ms(c.nsecsElapsed()));
                kept = o.patients ? int(o.patients->size()) : -1;
            }
        }
    }

    QWidget window;
    window.resize(1420, 720);
    window.show();
    QCoreApplication::processEvents();

    // First painted frame: the card list against a plain QListView.
    std::vector<double> listViewMs;
    std::vector<double> cardsMs;
    for (int round = 0; round < 5; ++round) {
        {
            QElapsedTimer c;
            c.start();
            auto view = std::make_unique<QListView>(&window);
            view->setUniformItemSizes(true);
            PatientModel model(patients);
            view->setModel(&model);
            view->setGeometry(window.rect());
            view->show();
            window.repaint();
            listViewMs.push_back(ms(c.nsecsElapsed()));
            view.reset();
            QCoreApplication::processEvents();
        }
        {
            QElapsedTimer c;
            c.start();
            Page page = cardPage(&window, patients);
            window.repaint(); // the blank first frame, after which the first page comes
            if (!paintWhenShown(&window, page.list, 12)) {
                std::fprintf(stderr, "first page did not come\n");
                return 1;
            }
            cardsMs.push_back(ms(c.nsecsElapsed()));
            // The frame must hold the cards: the middle of the first one is dark.
            const QImage frame = window.grab().toImage();
            const PatientCard* first = page.list->card(0);
            const QPoint middle = page.list->mapTo(&window, first->square().center());
            if (qGray(frame.pixel(middle)) > 0x60) {
                std::fprintf(stderr, "the first page was not painted\n");
                return 1;
            }
            page.scroll.reset();
            QCoreApplication::processEvents();
        }
    }

    // Whole reload: the request, the reading, the grid's first painted page.
    std::vector<double> reloadMs;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer c;
        c.start();
        const GraphQLResult r = request();
        const BrowsePatientReply::Outcome o = BrowsePatientReply::read(r, QStringLiteral("ID"), QString());
        Page page = cardPage(&window, *o.patients);
        window.repaint();
        paintWhenShown(&window, page.list, 12);
        reloadMs.push_back(ms(c.nsecsElapsed()));
        page.scroll.reset();
        QCoreApplication::processEvents();
    }

    // Scrolling once 1,000 cards are shown.
    Page page = cardPage(&window, patients);
    window.repaint();
    paintWhenShown(&window, page.list, 12);
    QScrollBar* bar = page.scroll->verticalScrollBar();
    while (page.list->shownCount() < 1000) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    const int shownAtStart = page.list->shownCount();
    std::vector<double> frames;
    bar->setValue(0);
    window.repaint();
    const int end = bar->maximum() - 2000; // stays clear of the paging threshold
    for (int y = 0; y < end; y += 37) {
        QElapsedTimer c;
        c.start();
        bar->setValue(y);
        QCoreApplication::processEvents();
        window.repaint();
        frames.push_back(ms(c.nsecsElapsed()));
    }
    const double worstFrame = frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end());
    std::vector<double> sortedFrames = frames;
    std::sort(sortedFrames.begin(), sortedFrames.end());
    const double p99 = sortedFrames.empty() ? 0.0 : sortedFrames[size_t(double(sortedFrames.size() - 1) * 0.99)];

    const double keyWorst = *std::max_element(keyMs.begin(), keyMs.end());
    std::printf("patients: %d\n", Patients);
    std::printf("keystroke (rule + filter + reading, Name): median %.2f ms, worst %.2f ms, %d kept for \"Düs\" (goal < 16 ms)\n",
                median(keyMs), keyWorst, kept);
    std::printf("first paint: card list median %.2f ms, QListView median %.2f ms, ratio %.2f (goal <= 2); "
                "first round (cold caches): %.2f ms against %.2f ms\n",
                median(cardsMs), median(listViewMs), median(cardsMs) / std::max(0.001, median(listViewMs)), cardsMs[0],
                listViewMs[0]);
    std::printf("scroll with %d cards shown: %zu frames, median %.2f ms, p99 %.2f ms, worst %.2f ms (goal < 16 ms)\n",
                shownAtStart, frames.size(), median(frames), p99, worstFrame);
    std::printf("reload (request to painted first page): median %.2f ms; raw request of the reply: median %.2f ms\n",
                median(reloadMs), median(rawMs));
    page.scroll.reset();
    return 0;
}
