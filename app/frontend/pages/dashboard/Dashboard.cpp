/*
 * Draws the start page: a greeting, two mode buttons with a search field, and below them one area
 * for a spinner, a message or the patient grid. The first show reads the stored mode and criterion
 * and starts the first load. After that a mode press, a new criterion, a search or a new size goes
 * through _redraw(), which asks the loader and hands its answer to _showState(). Opening a patient
 * or the settings is left to callbacks that must be set beforehand; otherwise only a warning is
 * logged. While the settings are open _redraw() does nothing, and onClose() brings the list back.
 */
#include "frontend/pages/dashboard/Dashboard.h"

#include "backend/ImageLoader.h"
#include "backend/util/Logger.h"
#include "frontend/layout/SidebarMoveRule.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/pages/dashboard/DashboardModeButton.h"
#include "frontend/pages/dashboard/SettingsGear.h"
#include "frontend/pages/dashboard/list/DashientsList.h"
#include "frontend/pages/dashboard/search/PatientListLoader.h"
#include "frontend/pages/dashboard/search/SearchField.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

// Counts the dashboards that ran _start() but not yet _end(). Two can overlap while one page
// replaces another, and only the last to end may clear the stored page name.
int Dashboard::_active = 0;

namespace {

const QString kCurrentContent = QStringLiteral("current_content");
const QString kUsingLatest = QStringLiteral("usingLatest");
const QString kSelectedCriteria = QStringLiteral("selectedCriteria");

constexpr int kGearMargin = 20;
constexpr int kNoticeSide = 66;
constexpr int kNoticeMs = 2000;

const Logger& log()
{
    static const Logger logger(QStringLiteral("Dashboard"));
    return logger;
}

// A function-local static is built on first use, so the order of static initialisation does not
// matter. The opener is empty, and tests false, until setPatientOpener() fills it; the settings
// opener below works the same way.
Dashboard::PatientOpener& patientOpener()
{
    static Dashboard::PatientOpener opener;
    return opener;
}

Dashboard::SettingsOpener& settingsOpener()
{
    static Dashboard::SettingsOpener opener;
    return opener;
}

// Runs a step of an event handler: nothing it throws leaves the handler.
template <typename Step>
void guarded(const QString& what, Step step)
{
    // Qt does not support exceptions passing through its event loop, so they end here. A step that
    // throws midway keeps the changes it made up to then.
    try {
        step();
    } catch (const std::exception& e) {
        log().severe(QStringLiteral("Cannot %1: ").arg(what) + QString::fromUtf8(e.what()));
    } catch (...) {
        log().severe(QStringLiteral("Cannot %1").arg(what));
    }
}

} // namespace

void Dashboard::setPatientOpener(PatientOpener opener)
{
    patientOpener() = std::move(opener);
}

void Dashboard::setSettingsOpener(SettingsOpener opener)
{
    settingsOpener() = std::move(opener);
}

QString Dashboard::greeting()
{
    return QStringLiteral("Guten Tag! Bereit für eine Untersuchung?");
}

QString Dashboard::failureText()
{
    return QStringLiteral("Ungültige Antwort des Servers!");
}

QString Dashboard::emptyText()
{
    return QStringLiteral("Keine Patienten gefunden");
}

Dashboard::Dashboard(QWidget* parent) : Dashboard(nullptr, parent) {}

// A loader passed in changes owner: setParent(this) makes the dashboard delete it, so the caller
// must not. _loader has to be set before _build() runs, which reads the patient count through
// _showModes().
Dashboard::Dashboard(PatientListLoader* loader, QWidget* parent)
    : QWidget(parent), _loader(loader ? loader : new PatientListLoader(this))
{
    _loader->setParent(this);
    _build();
    // The slot needs _allButton, which _build() creates. A count that was known earlier has
    // already been put on the button by _showModes().
    connect(_loader, &PatientListLoader::patientCountChanged, this, [this](int count) {
        _allButton->setCount(count);
    });
}

Dashboard::~Dashboard()
{
    // A page that was never shown did not start, and _end() returns at once for it.
    _end();
}

bool Dashboard::startsWithAllPatients()
{
    const Box* app = BoxStore::application();
    const QVariant latest = app ? app->get(kUsingLatest) : QVariant();
    // A missing store, a missing key and a stored false all give true; only a value that converts
    // to true gives false.
    return !(latest.isValid() && latest.toBool());
}

int Dashboard::patientCount() const
{
    return _loader->patientCount();
}

void Dashboard::_build()
{
    setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    _page = new QWidget;
    _page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(_page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The height starts at 0 because it depends on the window; resizeEvent() sets it.
    _topSpace = new QWidget(_page);
    _topSpace->setFixedHeight(0);
    column->addWidget(_topSpace);

    auto* header = new QWidget(_page);
    _header = header;
    header->setObjectName(QStringLiteral("DashboardHeader"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(20);

    _greeting = new QLabel(greeting(), header);
    _greeting->setTextFormat(Qt::PlainText);
    const TextStyle h1 = Config::h1();
    _greeting->setFont(h1.font);
    QPalette pal = _greeting->palette();
    pal.setColor(QPalette::WindowText, h1.color);
    _greeting->setPalette(pal);
    headerColumn->addWidget(_greeting);

    auto* line = new QFrame(header);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #D0D0DA; border: none;"));
    headerColumn->addWidget(line);

    auto* modeRow = new QWidget(header);
    modeRow->setObjectName(QStringLiteral("DashboardModeRow"));
    // Fixed to the taller of the two controls, so the row keeps its height when _showModes() adds
    // or removes the search field.
    modeRow->setFixedHeight(std::max(DashboardModeButton::kHeight, SearchField::kHeight));
    auto* row = new QHBoxLayout(modeRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(15);
    _allButton = new DashboardModeButton(QStringLiteral("Alle Patienten"), modeRow);
    _latestButton = new DashboardModeButton(QStringLiteral("Zuletzt verwendete Patienten"), modeRow);
    row->addWidget(_allButton, 0, Qt::AlignVCenter);
    row->addWidget(_latestButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    headerColumn->addWidget(modeRow);
    column->addWidget(header);
    connect(_allButton, &QAbstractButton::clicked, this, [this] { guarded(QStringLiteral("show all patients"), [this] { _pressAll(); }); });
    connect(_latestButton, &QAbstractButton::clicked, this, [this] { guarded(QStringLiteral("show recent patients"), [this] { _pressLatest(); }); });

    auto* listHolder = new QWidget(_page);
    _listArea = new QVBoxLayout(listHolder);
    _listArea->setContentsMargins(0, 0, 0, 0);
    _listArea->setSpacing(0);
    column->addWidget(listHolder);

    auto* bottom = new QWidget(_page);
    bottom->setFixedHeight(kBottomSpace);
    column->addWidget(bottom);
    // The stretch takes the spare height of a tall window, so the content stays at the top.
    column->addStretch(1);
    _scroll->setWidget(_page);
    // The scroll view fills its page's background; the page shows the window's.
    _page->setAutoFillBackground(false);
    _page->installEventFilter(this);

    // A child of the dashboard rather than of the scrolled page, so the gear stays in place while
    // the list scrolls.
    _gear = new SettingsGear(Config::instance().animations_activated, this);
    connect(_gear, &QAbstractButton::clicked, this, [this] { guarded(QStringLiteral("open the settings"), [this] { _openSettings(); }); });

    auto* save = new QPushButton(Fonts::icon(QStringLiteral("save"), 22, Qt::white),
                                 QStringLiteral("speichern und zurück"), this);
    save->setCursor(Qt::PointingHandCursor);
    save->setFont(Config::p({.textColor = Qt::white, .weight = QFont::DemiBold}).font);
    save->setIconSize(QSize(22, 22));
    save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                       " border-radius: 20px; padding: 8px 18px; }")
                            .arg(Config::primaryColor().name()));
    save->setFixedHeight(40);
    // Gives the button its final width now, because _placeOverlay() aligns it to the right edge by
    // that width. It stays hidden until the settings open.
    save->adjustSize();
    save->hide();
    connect(save, &QAbstractButton::clicked, this, [this] { guarded(QStringLiteral("save the settings"), [this] { onClose(); }); });
    _saveButton = save;

    // These two come last, as they use the mode buttons, the gear and the save button made above.
    _showModes();
    _placeOverlay();
}

void Dashboard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the page reappears; the flag lets only the first one load
    // the list.
    if (!_started)
        guarded(QStringLiteral("start the dashboard"), [this] { _start(); });
}

void Dashboard::_start()
{
    // Set before the steps that can throw: a failed start is not repeated at the next show, and
    // _end() still takes back the count.
    _started = true;
    ++_active;
    Box* app = BoxStore::application();
    if (app) {
        BoxWrites::put(app, kCurrentContent, SidebarMoveRule::dashboardContent());
        const QVariant latest = app->get(kUsingLatest);
        _usingLatest = latest.isValid() && latest.toBool();
        // A missing or empty criterion falls back to "ID". Without a store this block is skipped
        // and the fields keep the values they had.
        const QVariant criteria = app->get(kSelectedCriteria);
        _selectedCriteria = criteria.isValid() && !criteria.toString().isEmpty() ? criteria.toString()
                                                                                : QStringLiteral("ID");
    }
    // The image cache is emptied when it grew large; the page does not wait.
    guarded(QStringLiteral("empty the image cache"), [] { ImageLoader::instance().clearCacheIfNeccessairy(); });
    _showModes();
    // Remembering the size keeps a resize event that reports the same one from loading the list a
    // second time.
    _drawnSize = size();
    _redraw(true);
}

// Undoes _start(). When page B starts before page A is deleted, the count is 2: A's end brings it
// to 1 and leaves the stored name alone, and B's end reaches 0 and may remove it.
void Dashboard::_end()
{
    if (!_started)
        return;
    _started = false;
    // A dashboard that replaced this one is shown already: the key stays.
    if (--_active > 0)
        return;
    Box* app = BoxStore::application();
    // A module page that put its own name meanwhile keeps it.
    if (app && app->get(kCurrentContent).toString() == SidebarMoveRule::dashboardContent())
        BoxWrites::remove(app, kCurrentContent);
}

void Dashboard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _placeOverlay();
    // One eighth of the window's height, not of this widget's: 800 gives 100. The spacing follows
    // each resize, even before the start and while the settings are open, when no redraw happens.
    _topSpace->setFixedHeight(window()->height() / 8);
    _alignHeader();
    if (!_started || _showSettings || event->size() == _drawnSize)
        return;
    // A new size lays the grid out anew: a new call, of which only the newest is shown.
    _drawnSize = event->size();
    guarded(QStringLiteral("redraw the dashboard"), [this] { _redraw(); });
}

bool Dashboard::eventFilter(QObject* watched, QEvent* event)
{
    // The page narrows when the scroll bar comes: the header follows the grid.
    if (watched == _page && event->type() == QEvent::Resize)
        _alignHeader();
    // The filter only observes. Swallowing the resize event would keep it from the page itself.
    return QWidget::eventFilter(watched, event);
}

void Dashboard::_alignHeader()
{
    // The header's edges are the grid's: 75 % of the window's width, centred in the page.
    const int side = std::max(0, qRound((_page->width() - 0.75 * window()->width()) / 2.0));
    // With a window 1200 wide and a page 1180 wide, the side is (1180 - 900) / 2 = 140. A page
    // narrower than 900 gives 0 instead of a negative margin.
    _header->layout()->setContentsMargins(side, 0, side, 0);
}

// The gear, the save button and the notice belong to no layout, so each change of size or of what
// is shown has to come through here. raise() keeps them above siblings added later, such as the
// settings page.
void Dashboard::_placeOverlay()
{
    _gear->move(width() - SettingsGear::kHitWidth - kGearMargin, kGearMargin);
    _gear->raise();
    _saveButton->move(width() - _saveButton->width() - 2 * kGearMargin, kGearMargin + 5);
    _saveButton->raise();
    if (_notice) {
        // A dashboard 1000 wide gives a notice 868 wide, with 66 free on either side; the lower
        // bound of 0 covers very narrow widgets.
        _notice->setFixedWidth(std::max(0, width() - 2 * kNoticeSide));
        _notice->move(kNoticeSide, height() - _notice->height() - 30);
        _notice->raise();
    }
}

// Brings the buttons and the search field in line with _usingLatest but leaves the list alone, so
// a caller that changes the mode has to follow with _redraw().
void Dashboard::_showModes()
{
    _allButton->setActive(!_usingLatest);
    _latestButton->setActive(_usingLatest);
    _allButton->setCount(_loader->patientCount());
    auto* row = static_cast<QHBoxLayout*>(_allButton->parentWidget()->layout());
    if (_usingLatest) {
        if (_search) {
            _search->hide();
            _search->deleteLater();
            // Cleared at once although the widget is deleted later, so a quick switch back builds
            // a new field instead of reusing the dying one.
            _search = nullptr;
        }
        return;
    }
    if (!_search) {
        _search = new SearchField(
            _selectedCriteria,
            [this](const QString& c) { _criteriaChanged(c); },
            [this](const QString& t) { _searchFor(t); }, _allButton->parentWidget());
        // Added behind the stretch, which pushes the field to the far end of the row.
        row->addWidget(_search, 0, Qt::AlignVCenter);
    } else if (_search->criteria() != _selectedCriteria) {
        _search->setCriteria(_selectedCriteria);
    }
}

void Dashboard::_pressAll()
{
    // Always, also when this mode is active: the filter goes, the list comes anew.
    BoxWrites::put(BoxStore::application(), kUsingLatest, false);
    _searchText.clear();
    _usingLatest = false;
    _showModes();
    _redraw();
}

void Dashboard::_pressLatest()
{
    // Unlike the button for all patients, a press on the mode already active does nothing.
    if (_usingLatest)
        return;
    BoxWrites::put(BoxStore::application(), kUsingLatest, true);
    // This mode has no search field, so a text left over would go to the loader with nothing on
    // screen to show or change it.
    _searchText.clear();
    _usingLatest = true;
    _showModes();
    _redraw();
}

// The search text is kept, so the same text is looked up under the new criterion. The criterion is
// also stored, and _start() reads it back for the next dashboard.
void Dashboard::_criteriaChanged(const QString& criteria)
{
    BoxWrites::put(BoxStore::application(), kSelectedCriteria, criteria);
    _selectedCriteria = criteria;
    _redraw();
}

void Dashboard::_searchFor(const QString& text)
{
    _searchText = text;
    _redraw();
}

void Dashboard::_redraw(bool atStart)
{
    if (_showSettings)
        return;
    // The spinner goes up before the loader is asked; an answer delivered inside the call would
    // otherwise be replaced by it.
    _showState(ListState::Loading);
    // The answer may come after the dashboard is deleted. The QPointer is null by then, where a
    // captured `this` would dangle.
    QPointer<Dashboard> self(this);
    _loader->getPatients(_usingLatest, _selectedCriteria, _searchText, [self](const PatientListLoader::Result& r) {
        if (!self)
            return;
        // No value means the load failed, while an empty list is a valid answer without patients.
        if (!r)
            self->_showState(ListState::Failed);
        else if (r->isEmpty())
            self->_showState(ListState::Empty);
        else
            self->_showState(ListState::Patients, *r);
    }, atStart ? PatientListLoader::Delivery::AtOnceWhenIn : PatientListLoader::Delivery::Later);
}

void Dashboard::_clearListArea()
{
    auto drop = [](QWidget*& w) {
        if (!w)
            return;
        w->hide();
        // The grid may be inside one of its own timers: it goes once control returns.
        w->deleteLater();
        w = nullptr;
    };
    // _list and _message have derived widget types, which cannot bind to a QWidget*&. A copy is
    // dropped instead, and the member has to be set to null by hand.
    QWidget* list = _list;
    drop(list);
    _list = nullptr;
    drop(_loading);
    QWidget* message = _message;
    drop(message);
    _message = nullptr;
}

// The old content goes first, so the area holds one thing at a time: spinner, message or grid.
void Dashboard::_showState(ListState state, const QList<Patient>& patients)
{
    _clearListArea();
    _listState = state;
    QWidget* holder = _listArea->parentWidget();
    switch (state) {
    case ListState::Loading: {
        _loading = new QWidget(holder);
        _loading->setFixedHeight(kLoadingHeight);
        auto* box = new QVBoxLayout(_loading);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(new PelvaneLoadingIndicator(_loading), 0, Qt::AlignCenter);
        _listArea->addWidget(_loading);
        break;
    }
    case ListState::Failed:
    case ListState::Empty: {
        _message = new QLabel(state == ListState::Failed ? failureText() : emptyText(), holder);
        _message->setTextFormat(Qt::PlainText);
        _message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        _message->setContentsMargins(0, kMessageTop, 0, 0);
        _message->setFont(Config::h4().font);
        // Room for the text 200 below the mode row, whatever the layout gives.
        _message->setMinimumHeight(kMessageTop + 2 * QFontMetrics(_message->font()).height());
        QPalette pal = _message->palette();
        pal.setColor(QPalette::WindowText, QColor(0x99, 0x99, 0x99));
        _message->setPalette(pal);
        _listArea->addWidget(_message);
        break;
    }
    case ListState::Patients: {
        QPointer<Dashboard> self(this);
        _list = new DashientsList(patients, _scroll, [self](const Patient& p) {
            if (self)
                self->_openPatient(p);
        }, holder);
        _listArea->addWidget(_list);
        // Shown now rather than from the event loop, as a layout would: a
        // page that starts with its list shows it in its first frame.
        _list->show();
        break;
    }
    }
    // The states differ in height, so the layout above has to ask for the holder's size again.
    holder->updateGeometry();
}

void Dashboard::_openPatient(const Patient& patient)
{
    const PatientOpener& opener = patientOpener();
    if (!opener) {
        log().warning(QStringLiteral("No patient page to open patient %1").arg(patient.id));
        return;
    }
    // Keep this the last statement: the opener receives the dashboard and may replace it with
    // another page, so members should not be used afterwards.
    opener(*this, patient);
}

void Dashboard::_openSettings()
{
    if (_showSettings)
        return;
    log().info(QStringLiteral("Opening settings"));
    const SettingsOpener& opener = settingsOpener();
    if (!opener) {
        log().warning(QStringLiteral("No settings page to open"));
        return;
    }
    // The settings page keeps this callback and could call it when the dashboard is already gone.
    QPointer<Dashboard> self(this);
    QWidget* settings = opener(*this, [self] {
        if (self)
            self->onClose();
    });
    // Nothing has been changed up to here, so without a settings widget the list simply stays on
    // screen.
    if (!settings)
        return;
    // From here on _redraw() returns early, and a resize loads nothing behind the settings.
    _showSettings = true;
    _settings = settings;
    // setParent() makes the dashboard the owner and also hides the widget, hence the show()
    // further down.
    settings->setParent(this);
    static_cast<QVBoxLayout*>(layout())->addWidget(settings);
    _scroll->hide();
    // The hidden grid is not kept; _saveConfig() loads the list anew when the settings close.
    _clearListArea();
    _gear->hide();
    settings->show();
    settings->setFocus();
    _saveButton->show();
    _placeOverlay();
}

// Reached from the save button and from the settings page's own callback. Each step has its own
// guard, so a save that throws does not stop the side bar from reloading.
void Dashboard::onClose()
{
    guarded(QStringLiteral("save the configuration"), [this] { _saveConfig(); });
    guarded(QStringLiteral("reload the side bar"), [this] { _reloadSidebarItems(); });
}

// With no settings open this only saves and, on a visible page, shows the notice.
void Dashboard::_saveConfig()
{
    log().info(QStringLiteral("Saving configuration"));
    // Failures are logged by the save itself; the settings close either way.
    Config::saveCurrentConfig();
    if (_showSettings) {
        // Has to be cleared before the _redraw() below, which does nothing while the flag is set.
        _showSettings = false;
        if (_settings) {
            _settings->hide();
            // The settings may be inside their own handler: they go once control returns.
            _settings->deleteLater();
        }
        _settings = nullptr;
        _saveButton->hide();
        _scroll->show();
        _gear->show();
        _placeOverlay();
        // resizeEvent() does not record sizes while the settings are open, so the current one is
        // noted here for the redraw that follows.
        _drawnSize = size();
        _redraw();
    }
    if (isVisible()) {
        log().info(QStringLiteral("Closing settings\n"));
        _showSavedNotice();
    }
}

void Dashboard::_showSavedNotice()
{
    if (_notice)
        _notice->deleteLater();
    auto* notice = new QLabel(QStringLiteral("Konfiguration wurde gespeichert!"), this);
    notice->setTextFormat(Qt::PlainText);
    notice->setFont(Config::p({.textColor = Qt::white}).font);
    notice->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 4px;"
                                         " padding: 14px 16px; }")
                              .arg(Config::secondaryColor().name()));
    // _placeOverlay() sets only the width; it takes the height from here to keep the notice 30
    // above the lower edge.
    notice->adjustSize();
    _notice = notice;
    _placeOverlay();
    notice->show();
    // The label is the timer's context object: if it is deleted within the 2000 ms, for example
    // because a newer notice replaced it, the pending call is dropped and does not touch a dead
    // widget.
    QTimer::singleShot(kNoticeMs, notice, [notice] { notice->deleteLater(); });
}

void Dashboard::_reloadSidebarItems()
{
    // A null result means there is no side bar model to reload, and the step ends quietly.
    if (SidebarTransformerModel* bars = SidebarTransformerModel::of(this))
        bars->reloadItems();
}
