#pragma once

#include "backend/GraphQLOperation.h"
#include "backend/GraphQLResult.h"
#include "backend/util/Logger.h"
#include "frontend/Home.h"
#include "frontend/Homeless.h"
#include "frontend/ServerDiscovery.h"
#include "frontend/layout/CustomWindowBar.h"

#include <QFuture>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ContentTransformerModel;
class PatientListLoader;
class QDir;
class QStackedLayout;
class SidebarTransformerModel;

// The root screen: gives every screen below it the theme, the locale and the
// two layout models, checks whether the practice server answers and then
// shows Home (it does) or Homeless (it does not). Homeless asks it to
// reconnect, which rebuilds the GraphQL client from the configured address
// and checks again. It owns the server discovery, so a search started on a
// no-server screen that is replaced meanwhile still ends.
//
// It also wires the client's hooks: the GDT intake's opener and dashboard
// call, the dashboard's patient opener, the module pages' way back and the
// window bar's GDT check.
class Main : public QWidget {
    Q_OBJECT
public:
    enum class Screen { Checking, Online, Offline };

    struct Options {
        int checkTimeoutMs = 2000;
        ServerDiscovery::Parameters discovery = ServerDiscovery::parametersFromEnvironment();
        // False: Home starts neither its start-up work nor the session
        // (tests start what they need themselves).
        bool startHomeWork = true;
        // The content model's first page; none: a new Dashboard.
        std::function<QWidget*()> firstPage;
    };

    explicit Main(QWidget* parent = nullptr);
    explicit Main(Options options, QWidget* parent = nullptr);
    ~Main() override;

    Screen screen() const { return _screen; }
    QWidget* currentScreen() const { return _current; }
    Home* home() const { return _home; }
    Homeless* homeless() const { return _homeless; }
    CustomWindowBar* windowBar() const { return _bar; }
    ServerDiscovery* discovery() const { return _discovery; }
    ContentTransformerModel* contentModel() const { return _contentModel; }
    SidebarTransformerModel* sidebarModel() const { return _sidebarModel; }

    // Back to the loading screen and a new server check.
    void rebuild();

    // Whether the server answers `currentStatus` within the check's limit;
    // when it does, the ports and the two lists are loaded first. Never fails.
    QFuture<bool> _isOnline();
    // Shows the checking screen until `check` (the check of `generation`) says which screen follows.
    void _awaitCheck(quint64 generation, QFuture<bool> check);
    // Reads a `portInfo` reply and takes its first part as Config's special
    // port. Never fails.
    QFuture<void> _resolveServerPorts(QFuture<GraphQLResult> reply);
    // Homeless's `onRetry`: ends the session, saves the configuration, makes
    // a new client from it and checks again.
    void _reestablishConnection();

    // The `portInfo` rule: the special port's decimal text, or none with the
    // line to log (`level`, `message`) when the reply does not carry it.
    struct PortDecision {
        std::optional<QString> specialPort;
        LogLevel level = LogLevel::Info;
        QString message;
    };
    static PortDecision decidePorts(const QJsonValue& portInfo);

    // With a shared runtime under assets/utilities/runtime, the TIFF merger's
    // own copy (assets/utilities/pixoran/_runtime) is removed.
    static void removeMergerRuntime(const QDir& workDir);

    static constexpr int kThemeAnimationMs = 200;
    static constexpr int kLoadingIndicatorSize = 75;

signals:
    void screenChanged(Main::Screen screen);

private:
    void _applyTheme();
    void _installHooks();
    void _show(Screen screen);
    QWidget* _buildLoading();
    QWidget* _buildHome();
    QWidget* _buildHomeless();
    QWidget* _buildMainRow(QWidget* parent);
    // The replies to the reads sent with a server check.
    struct HomeReads {
        QFuture<GraphQLResult> ports;
        QFuture<GraphQLResult> folders;
    };
    // Sends a read; a request that cannot be sent gives a failed reply.
    QFuture<GraphQLResult> _sendRead(const GraphQLOperation& operation, int timeoutMs = 0);
    void _dropFirstPageLoader();
    void _buildFirstPage();
    void _fillLists(const HomeReads& reads, std::function<void()> done);
    void _prepareHome(const HomeReads& reads, std::function<void()> done);
    void _openPatientScreen(const class Patient& patient, const QString& reference, QWidget* context,
                            bool keepSidebars);

    Logger _log{QStringLiteral("Application")};
    Options _options;
    Screen _screen = Screen::Checking;
    quint64 _generation = 0;
    QStackedLayout* _stack = nullptr;
    QPointer<QWidget> _current;
    QPointer<Home> _home;
    QPointer<Homeless> _homeless;
    QPointer<CustomWindowBar> _bar;
    ServerDiscovery* _discovery = nullptr;
    SidebarTransformerModel* _sidebarModel = nullptr;
    ContentTransformerModel* _contentModel = nullptr;
    // The first dashboard's list loader, asking while the page is built.
    QPointer<PatientListLoader> _firstPageLoader;
    bool _firstFrameDrawn = false;
    bool _firstPageDue = false;
};
