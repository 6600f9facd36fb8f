#pragma once

#include "backend/GraphQLError.h"
#include "backend/GraphQLNumber.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class SessionClock;

// The client's session with the practice server: one session key, asked for
// once, and a heartbeat that proves every 5 s that the client is still
// there. A beat that fails or gets no answer within 3 s of being written
// stops the heartbeat and opens the server-lost dialog, from which the user
// ends the program (exit status 404) or goes on in an emergency mode without
// heartbeat. Beats and the end of the session go out at once on connections
// of their own, never queued behind other requests. When asking for the
// session failed, closing the dialog asks again instead (there is no working
// mode to go on in).
//
//   Session::session(this);                     // the home screen: creates it
//   connect(&Session::instance(), &Session::sessionReadyChanged, ...);
//
// When the main window closes, the close hook ends the session on the server
// and waits until the request is out (at most one second).
class Session : public QObject {
    Q_OBJECT
public:
    static constexpr int HeartbeatIntervalMs = 5000;
    static constexpr int HeartbeatLimitMs = 3000;
    static constexpr int CloseWaitMs = 1000;
    static constexpr int ExitCode = 404;

    // The single instance, without starting anything (the window's close handling).
    static Session& instance();
    // The factory of the home screen: without a session key (and none being
    // asked for) it starts createSession and, when that succeeds, the
    // heartbeat; when it fails, the server-lost dialog opens. `context` is the
    // screen the dialog opens over; when it is gone, the main window.
    static Session& session(QWidget* context);

    // Asks the server for a session key; true when one was received.
    QFuture<bool> createSession();
    // Ends the session on the server: stops the heartbeat and sends
    // endSession with the key. The future completes when the reply (or its
    // failure) is in; at once when there is no session key (nothing is sent).
    QFuture<void> closeConnection();
    // closeConnection(), then waits at most `maxMs` for the request to go out.
    void closeConnectionAndWait(int maxMs = CloseWaitMs);
    // Forgets the session key, stops the heartbeat and clears sessionReady.
    static void destroy();

    // The server-lost dialog; its close button opens the warning, or, while
    // there is no session key, asks for a session again.
    QFuture<QVariant> serverNotReachableDialog(QWidget* context);
    // The emergency-mode warning.
    QFuture<QVariant> _confirmDiscarding(QWidget* context);

    bool sessionReady() const { return _sessionReady; }
    std::optional<GraphQLNumber> sessionKey() const { return _sessionKey; }
    bool heartbeatRunning() const { return _heartbeatRunning; }
    bool creating() const { return _creating; }

    // Seams for tests (and nothing else): the clock, the heartbeat's timing
    // and how the program ends. Defaults: system clock, 5 s / 3 s, leaving the
    // application's event loop with the given status.
    void setClock(std::shared_ptr<SessionClock> clock);
    void setHeartbeatTiming(int intervalMs, int limitMs);
    void setExitHandler(std::function<void(int)> handler);
    // The defaults of all three.
    void resetSeams();

    // Ends the program with status 404 (the two dialogs' buttons).
    void endProgram();

    static QString lostTitle() { return QStringLiteral("Verbindung zum Server verloren!"); }
    static QString warningTitle() { return QStringLiteral("Sie handeln auf eigene Gefahr!"); }

signals:
    void sessionReadyChanged(bool ready);
    // A beat failed and the heartbeat stopped (before the dialog opens).
    void heartbeatFailed(const QString& reason);

private:
    Session();
    // createSession, then the heartbeat; the server-lost dialog when it fails.
    void _openSession();
    void _startHeartbeat();
    void _stopHeartbeat();
    void _scheduleBeat();
    void _beat();
    void _beatFailed(int generation, const GraphQLError& error);
    QWidget* _dialogTarget(QWidget* context) const;
    void _setSessionReady(bool ready);

    std::optional<GraphQLNumber> _sessionKey;
    bool _sessionReady = false;
    bool _creating = false;
    bool _heartbeatRunning = false;
    int _beatTimerId = 0;
    // Bumped when a heartbeat starts or the session is forgotten, so that
    // late replies of an earlier run are ignored.
    int _generation = 0;
    QPointer<QWidget> _context;
    std::shared_ptr<SessionClock> _clock;
    int _intervalMs = HeartbeatIntervalMs;
    int _limitMs = HeartbeatLimitMs;
    std::function<void(int)> _exitHandler;
};
