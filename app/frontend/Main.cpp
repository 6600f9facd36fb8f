#include "frontend/Main.h"

#include "backend/CategoryStorage.h"
#include "backend/NFolderStorage.h"
#include "backend/Patient.h"
#include "backend/QueryStorage.h"
#include "backend/util/Session.h"
#include "frontend/AfterFirstFrame.h"
#include "frontend/AppWindow.h"
#include "frontend/Homeless.h"
#include "frontend/layout/ContentTransformer.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/CustomWindowBar.h"
#include "frontend/layout/GDTIntake.h"
#include "frontend/layout/LeftInputBar.h"
#include "frontend/layout/RightOutputBar.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/layout/WindowGeometryKeeper.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "frontend/pages/dashboard/search/PatientListLoader.h"
#include "frontend/pages/examination/PatientBuilder.h"
#include "frontend/pages/settings/GeneralSettings.h"
#include "helpers/Config.h"
#include "helpers/HexColor.h"
#include "helpers/PelvaneLoadingIndicator.h"

#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPromise>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QColor kPrimary(QStringLiteral("#2D3C66"));
const QColor kDisabledButton(QStringLiteral("#DEDEDE"));
const QColor kLoadingBackground(QStringLiteral("#FEFBFF"));

// Set by the window's closing work, before the exit banner is written: a
// server check still out then ends silently, so the banner stays the log's
// last line. A new root screen clears it.
bool& windowClosing()
{
    static bool closing = false;
    static const bool hooked = [] {
        WindowGeometryKeeper::addCloseHook([] { closing = true; });
        return true;
    }();
    (void)hooked;
    return closing;
}

// The side bars and the settings frame register here, in this one place:
// the bars as the content area's factories, the settings frame as what the
// dashboard's gear shows (its `onClose` is the dashboard's save-and-leave).
void registerSideBarsAndSettings(SidebarTransformerModel& model)
{
    LeftInputBar::registerFactory(model);
    RightOutputBar::registerWith(model);
    Dashboard::setSettingsOpener([](Dashboard&, std::function<void()> onClose) -> QWidget* {
        return new GeneralSettings(std::move(onClose));
    });
}

// Runs `done` with an empty text when `future` finished, or with the reason
// it failed. `done` runs on the context's thread and never twice.
void whenFinished(QFuture<void> future, QObject* context, std::function<void(const QString& failure)> done)
{
    auto called = std::make_shared<bool>(false);
    auto once = [called, done](const QString& failure) {
        if (*called)
            return;
        *called = true;
        done(failure);
    };
    future.then(context, [once] { once(QString()); })
        .onFailed(context, [once](const std::exception& e) { once(QString::fromUtf8(e.what())); })
        .onFailed(context, [once] { once(QStringLiteral("unknown failure")); });
}

QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const qint64 whole = static_cast<qint64>(d);
        return static_cast<double>(whole) == d ? QString::number(whole) : QString::number(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}

std::optional<qint64> decimal(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

Main::Main(QWidget* parent) : Main(Options(), parent) {}

Main::Main(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("Main"));
    windowClosing() = false;
    // The server check goes out before the screens are built: its reply is
    // read once the event loop runs, when they are there.
    const quint64 firstCheck = ++_generation;
    QFuture<bool> online = _isOnline();
    removeMergerRuntime(QDir::current());
    _applyTheme();

    _discovery = new ServerDiscovery(_options.discovery, this);
    _sidebarModel = new SidebarTransformerModel(this);
    registerSideBarsAndSettings(*_sidebarModel);
    // The first page is built once the server check says the home screen
    // follows, while the replies that it waits for are on their way. It
    // waits as a hidden child until the content area takes it: a page
    // without a parent would be a window of its own, and the X11 platform
    // mishandles moving such a window into the content area.
    _contentModel = new ContentTransformerModel(
        [this]() -> QWidget* {
            QWidget* first = _options.firstPage ? _options.firstPage() : new Dashboard(_firstPageLoader.data());
            first->setParent(this);
            first->hide();
            return first;
        },
        this);
    _sidebarModel->provideTo(this);
    _contentModel->provideTo(this);

    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _installHooks();
    // The first page is not built before the window's first frame: the
    // server's first replies can be in by then, and the frame waits for
    // nothing it does not show.
    QPointer<Main> self(this);
    AfterFirstFrame::run(AppWindow::mainWindow(), [self] {
        if (!self)
            return;
        self->_firstFrameDrawn = true;
        if (self->_firstPageDue)
            self->_buildFirstPage();
    });
    _awaitCheck(firstCheck, online);
}

Main::~Main()
{
    // The hooks reach into this screen; nothing may call them once it is gone.
    CustomWindowBar::clearCheckGDT();
    GDTIntake::instance().setOpener({});
    GDTIntake::instance().setDashboardCaller({});
    Dashboard::setPatientOpener({});
    ModuleEntry::setReturnHandler({});
}

void Main::removeMergerRuntime(const QDir& workDir)
{
    if (!QFileInfo(workDir.filePath(QStringLiteral("assets/utilities/runtime"))).isDir())
        return;
    QDir own(workDir.filePath(QStringLiteral("assets/utilities/pixoran/_runtime")));
    if (own.exists() && !own.removeRecursively())
        Logger(QStringLiteral("Application")).warning(QStringLiteral("Could not remove ") + own.path());
}

void Main::_applyTheme()
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(english);
    setLocale(english);

    const MaterialSwatch swatch = HexColor::toMaterialColor();
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, swatch.value);
    pal.setColor(QPalette::Button, kPrimary);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::Button, kDisabledButton);
    setPalette(pal);
}

void Main::_installHooks()
{
    QPointer<Main> self(this);
    GDTIntake::instance().setOpener([self](const Patient& patient, const QString& reference) {
        if (self)
            self->_openPatientScreen(patient, reference, self, false);
    });
    GDTIntake::instance().setDashboardCaller([self] {
        if (self && self->_bar)
            self->_bar->onLogoTap();
    });
    // Only the home screen's bar checks: without a server the lookup of a
    // request would fail after the request file was consumed, so the request
    // waits in the folder until the home screen shows.
    CustomWindowBar::setCheckGDT([self] {
        if (self && self->_screen == Screen::Online && self->_bar)
            GDTIntake::instance().check(self->_bar);
    });
    Dashboard::setPatientOpener([self](Dashboard& page, const Patient& patient) {
        if (self)
            self->_openPatientScreen(patient, QString(), &page, false);
    });
    ModuleEntry::setReturnHandler([self](QWidget* page) {
        if (!self)
            return;
        const std::optional<Patient> patient = ModuleEntry::currentPatient();
        if (!patient) {
            self->_log.warning(QStringLiteral("No current patient to return to"));
            return;
        }
        self->_openPatientScreen(*patient, QString(), page ? page : self.data(), true);
    });
}

void Main::_openPatientScreen(const Patient& patient, const QString& reference, QWidget* context, bool keepSidebars)
{
    _contentModel->changeContent(new PatientBuilder(patient, reference), context, keepSidebars);
}

void Main::rebuild()
{
    const quint64 generation = ++_generation;
    _awaitCheck(generation, _isOnline());
}

void Main::_awaitCheck(quint64 generation, QFuture<bool> check)
{
    _show(Screen::Checking);
    check.then(this, [this, generation](bool online) {
        // A reconnect since this check started: its result is not the
        // current one any more.
        if (generation != _generation)
            return;
        _show(online ? Screen::Online : Screen::Offline);
    });
}

void Main::_show(Screen screen)
{
    QWidget* next = nullptr;
    switch (screen) {
    case Screen::Checking:
        next = _buildLoading();
        break;
    case Screen::Online:
        next = _buildHome();
        break;
    case Screen::Offline:
        next = _buildHomeless();
        break;
    }
    _screen = screen;
    if (QWidget* old = _current) {
        _stack->removeWidget(old);
        // The screen may be the one whose handler asked for this change.
        old->hide();
        old->deleteLater();
    }
    _current = next;
    _stack->addWidget(next);
    _stack->setCurrentWidget(next);
    emit screenChanged(screen);
}

QWidget* Main::_buildLoading()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("MainLoading"));
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, kLoadingBackground);
    page->setPalette(pal);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new CustomWindowBar(QStringLiteral("Loading"), page));
    column->addStretch();
    column->addWidget(new PelvaneLoadingIndicator(page, kLoadingIndicatorSize), 0, Qt::AlignCenter);
    column->addStretch();
    _bar = nullptr;
    _home = nullptr;
    _homeless = nullptr;
    return page;
}

QWidget* Main::_buildHome()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("MainHome"));
    // The window itself is transparent: the screen paints its own ground.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, kLoadingBackground);
    page->setPalette(pal);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _bar = new CustomWindowBar(QStringLiteral("Pelvane"), page);
    column->addWidget(_bar);
    QPointer<Main> self(this);
    _home = new Home(
        page, [self](QWidget* parent) { return self ? self->_buildMainRow(parent) : new QWidget(parent); },
        _options.startHomeWork);
    column->addWidget(_home, 1);
    _homeless = nullptr;
    return page;
}

QWidget* Main::_buildMainRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("MainRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (QWidget* left = _sidebarModel->_leftbar())
        layout->addWidget(left);
    layout->addWidget(new ContentTransformer(_contentModel, row), 1);
    if (QWidget* right = _sidebarModel->_rightbar())
        layout->addWidget(right);
    return row;
}

QWidget* Main::_buildHomeless()
{
    QPointer<Main> self(this);
    _homeless = new Homeless(
        [self] {
            if (self)
                self->_reestablishConnection();
        },
        true, _discovery, this);
    _bar = nullptr;
    _home = nullptr;
    return _homeless;
}

QFuture<GraphQLResult> Main::_sendRead(const GraphQLOperation& operation, int timeoutMs)
{
    try {
        return QueryStorage::instance().send(operation, timeoutMs);
    } catch (const std::exception& e) {
        _log.severe(QStringLiteral("Could not send ") + operation.name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return QtFuture::makeReadyFuture(
            GraphQLResult::failure(GraphQLError(GraphQLError::Kind::InvalidRequest, QString::fromUtf8(e.what()))));
    }
}

QFuture<bool> Main::_isOnline()
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    auto finish = [promise](bool online) {
        promise->addResult(online);
        promise->finish();
    };

    QFuture<GraphQLResult> reply = _sendRead(QueryStorage::currentStatus(), _options.checkTimeoutMs);
    // What the home screen waits for and only reads goes out with the check,
    // so the server works through it while the check is answered: the ports,
    // the network folders and, for a dashboard that starts with all
    // patients, its patient list. A check that fails leaves them unread.
    HomeReads reads{_sendRead(QueryStorage::portInfo()), _sendRead(QueryStorage::getNetworkFolders())};
    _dropFirstPageLoader();
    if (_options.startHomeWork && !_options.firstPage && !(_contentModel && _contentModel->hasContent())
        && Dashboard::startsWithAllPatients()) {
        _firstPageLoader = new PatientListLoader(this);
        _firstPageLoader->prefetchAll();
    }
    // A newer check (a reconnect meanwhile) decides; this one's answer starts nothing.
    const quint64 generation = _generation;
    auto offline = [this, finish, generation] {
        if (generation != _generation) {
            finish(false);
            return;
        }
        _dropFirstPageLoader();
        if (windowClosing()) {
            finish(false);
            return;
        }
        _log.info(QStringLiteral("Pelvane Server offline"));
        _log.warning(QStringLiteral("Either the server is not running or there is no server behind ")
                     + Config::instance().server_ip);
        finish(false);
    };
    reply
        .then(this,
              [this, finish, offline, reads, generation](const GraphQLResult& r) {
                  if (windowClosing() || generation != _generation) {
                      finish(false);
                      return;
                  }
                  const bool online = r.data && r.data->contains(QStringLiteral("currentStatus"))
                                      && !r.data->value(QStringLiteral("currentStatus")).isNull();
                  if (!online) {
                      offline();
                      return;
                  }
                  _log.info(QStringLiteral("Pelvane Server online"));
                  _prepareHome(reads, [finish] { finish(true); });
              })
        .onFailed(this, [offline] { offline(); });
    return result;
}

void Main::_dropFirstPageLoader()
{
    // One that a page took belongs to the page.
    if (_firstPageLoader && _firstPageLoader->parent() == this)
        delete _firstPageLoader.data();
    _firstPageLoader = nullptr;
}

void Main::_fillLists(const HomeReads& reads, std::function<void()> done)
{
    // The categories come from the admin port, which the port reply names.
    // A list that cannot be filled leaves the client without categories or
    // network folders, not without a screen: Home shows all the same.
    auto waiting = std::make_shared<int>(2);
    auto oneDone = [waiting, done] {
        if (--*waiting == 0)
            done();
    };
    whenFinished(_resolveServerPorts(reads.ports), this, [this, oneDone](const QString&) {
        whenFinished(CategoryStorage::instance().fillCategoriesList(), this, [this, oneDone](const QString& failure) {
            if (!failure.isEmpty())
                _log.severe(QStringLiteral("Could not fill the category list: ") + failure);
            oneDone();
        });
    });
    whenFinished(NFolderStorage::instance().fillNetworkFolderList(reads.folders), this,
                 [this, oneDone](const QString& failure) {
                     if (!failure.isEmpty())
                         _log.severe(QStringLiteral("Could not fill the network folder list: ") + failure);
                     oneDone();
                 });
}

void Main::_prepareHome(const HomeReads& reads, std::function<void()> done)
{
    // The home screen follows. The lists that it waits for are read from the
    // replies on their way, the categories asked for once the ports are
    // known; the session, which its main row waits for, goes out now. Its
    // first page is built while the server answers.
    _fillLists(reads, std::move(done));
    if (_options.startHomeWork)
        Session::session(this);
    // The page is built from the event loop, once the replies that are in
    // have been read, and never before the window's first frame.
    QTimer::singleShot(0, this, [this] {
        if (_firstFrameDrawn)
            _buildFirstPage();
        else
            _firstPageDue = true;
    });
}

void Main::_buildFirstPage()
{
    _firstPageDue = false;
    _contentModel->content();
    // A page that took the loader owns it; one that did not leaves it here.
    _dropFirstPageLoader();
}

Main::PortDecision Main::decidePorts(const QJsonValue& portInfo)
{
    const QString text = textForm(portInfo);
    const QStringList parts = text.split(QLatin1Char('#'));
    if (parts.size() < 3)
        return {std::nullopt, LogLevel::Warning,
                QStringLiteral("The server's port reply has fewer than three parts: ") + text};
    const std::optional<qint64> special = decimal(parts.at(0));
    if (!special)
        return {std::nullopt, LogLevel::Shout, QStringLiteral("Could not resolve specialport from server!")};
    if (!decimal(parts.at(1)))
        return {std::nullopt, LogLevel::Shout, QStringLiteral("Could not resolve filetransferport from server!")};
    if (!decimal(parts.at(2)))
        return {std::nullopt, LogLevel::Shout, QStringLiteral("Could not resolve localport from server!")};
    return {QString::number(*special), LogLevel::Info, QString()};
}

QFuture<void> Main::_resolveServerPorts(QFuture<GraphQLResult> reply)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    auto finish = [promise] { promise->finish(); };

    reply
        .then(this,
              [this, finish](const GraphQLResult& r) {
                  if (!r.ok() || !r.data) {
                      _log.shout(QStringLiteral("Cannot fetch servers ports"));
                      finish();
                      return;
                  }
                  const PortDecision decision = decidePorts(r.data->value(QStringLiteral("portInfo")));
                  if (decision.specialPort)
                      Config::instance().specialport = *decision.specialPort;
                  else
                      _log.log(decision.level, decision.message);
                  finish();
              })
        .onFailed(this, [this, finish] {
            _log.shout(QStringLiteral("Cannot fetch servers ports"));
            finish();
        });
    return result;
}

void Main::_reestablishConnection()
{
    _log.info(QStringLiteral("Trying to connect..."));
    Session::destroy();
    // The address just entered must be on disk before the new client is made.
    if (!Config::saveCurrentConfig())
        _log.warning(QStringLiteral("The configuration could not be saved before reconnecting"));
    QueryStorage::instance().reestablishConnection();
    rebuild();
}
