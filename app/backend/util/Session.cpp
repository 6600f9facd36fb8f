/*
 * Opens a session by query, proves it alive with timed beats and ends it, showing the server-lost
 * dialog when the opening or a beat fails. session() leads through _openSession() to
 * createSession(); a valid key starts the heartbeat, and _scheduleBeat() then renews its own
 * timer. Replies arrive later in continuations, so these compare the _generation they captured
 * with the current one to recognise an earlier run. A failed beat stops the heartbeat but keeps
 * _sessionKey, and by that key the dialog's close handler tells emergency mode from having no
 * session at all.
 */
#include "backend/util/Session.h"

#include "backend/GraphQLResult.h"
#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "backend/util/SessionClock.h"
#include "frontend/AppWindow.h"
#include "frontend/layout/WindowGeometryKeeper.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QJsonValue>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

namespace {

const Logger& log()
{
    static const Logger logger{QStringLiteral("Session")};
    return logger;
}

// With an application object, exit() only asks the event loop to end and control returns to the
// caller of exec(). std::exit() serves the case where there is no loop to leave.
void defaultExit(int code)
{
    if (QCoreApplication::instance())
        QCoreApplication::exit(code);
    else
        std::exit(code);
}

// The future shares the promise's state, so it stays valid after the local promise is gone.
// Without finish(), the promise's destructor would cancel the future instead of completing it.
QFuture<void> finishedVoid()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

Session& Session::instance()
{
    static Session* session = new Session; // lives as long as the process
    return *session;
}

// The hook looks up instance() when it runs, not here: calling instance() during construction
// would re-enter the initialisation of its static.
Session::Session() : _clock(SessionClock::system()), _exitHandler(defaultExit)
{
    // The window's close handling ends the session before the process ends.
    WindowGeometryKeeper::addCloseHook([] { Session::instance().closeConnectionAndWait(CloseWaitMs); });
}

Session& Session::session(QWidget* context)
{
    Session& s = instance();
    if (context)
        s._context = context;
    // Both tests are needed to keep it to one request: a second call while the first reply is
    // pending finds no key yet, but _creating is set. Such a call still replaces _context, unless
    // it passes null.
    if (s._sessionKey || s._creating)
        return s;
    s._openSession();
    return s;
}

void Session::_openSession()
{
    // Taken before the request because destroy() may run while it is pending. Asked at generation
    // 3 and destroyed to 4, the late reply finds 3 != 4 and starts no heartbeat and opens no
    // dialog.
    const int generation = _generation;
    createSession().then(this, [this, generation](bool created) {
        if (generation != _generation)
            return; // forgotten meanwhile
        if (created) {
            _startHeartbeat();
            return;
        }
        // Without a session the home screen would wait for ever: tell the user.
        serverNotReachableDialog(_context);
    });
}

QFuture<bool> Session::createSession()
{
    _creating = true;
    const int generation = _generation;
    return QueryStorage::instance()
        .send(QueryStorage::createSession())
        .then(this, [this, generation](const GraphQLResult& result) {
            // After destroy() a newer request may already be under way; a stale reply must not
            // clear the flag that belongs to that one.
            if (generation == _generation)
                _creating = false;
            QString problem;
            std::optional<GraphQLNumber> key;
            if (!result.ok()) {
                problem = result.error->message;
            } else if (!result.data) {
                problem = QStringLiteral("createSession reply holds no data");
            } else {
                // A missing or wrongly typed level yields an undefined value or an empty object,
                // so a malformed reply ends at the isString() test below instead of needing a
                // check per level.
                const QJsonValue value =
                    result.data->value(QStringLiteral("createSession")).toObject().value(QStringLiteral("sessionKey"));
                const GraphQLNumber number(value.toString());
                if (value.isString() && number.isValid())
                    key = number;
                else
                    problem = QStringLiteral("createSession reply holds no session key");
            }
            if (!key) {
                log().warning(problem);
                log().shout(QStringLiteral("Failed to creeate a new session!"));
                return false;
            }
            if (generation != _generation)
                return false; // destroyed while asking: this key is not kept
            log().info(QStringLiteral("Registered a new session with this client in the server"));
            // The key is stored before the signal, so that slots of sessionReadyChanged can
            // already read sessionKey(). The heartbeat is not running at that moment:
            // _openSession() starts it after this continuation has returned true.
            _sessionKey = key;
            _setSessionReady(true);
            return true;
        });
}

void Session::_setSessionReady(bool ready)
{
    // Listeners hear changes only; destroying a session that was never ready emits nothing.
    if (_sessionReady == ready)
        return;
    _sessionReady = ready;
    emit sessionReadyChanged(ready);
}

void Session::_startHeartbeat()
{
    // Cancelling the old timer first keeps a restart from leaving two chains of beats. The new
    // generation then makes failures of beats sent by the earlier run count for nothing.
    _stopHeartbeat();
    ++_generation;
    _heartbeatRunning = true;
    _scheduleBeat();
}

void Session::_stopHeartbeat()
{
    // The flag is cleared even when no timer is pending, because _beatFailed() relies on it to
    // ignore beats that are still waiting for an answer.
    _heartbeatRunning = false;
    if (_beatTimerId) {
        _clock->cancel(_beatTimerId);
        _beatTimerId = 0;
    }
}

// Arms one single-shot timer, whose callback arms the next. At the default interval the beats fall
// about 5000, 10000 and 15000 ms after the start; the first is not sent at once.
void Session::_scheduleBeat()
{
    _beatTimerId = _clock->callLater(_intervalMs, [this] {
        _beatTimerId = 0;
        if (!_heartbeatRunning)
            return;
        // Rescheduling comes before the beat so that the period does not depend on the reply, and
        // so that a beat failing at once finds the next timer registered and cancels it.
        _scheduleBeat();
        _beat();
    });
}

void Session::_beat()
{
    if (!_sessionKey)
        return;
    const int generation = _generation;
    // The reply and the time limit race; whichever comes first decides.
    struct Beat {
        bool decided = false;
        int limitId = 0;
    };
    // Shared because the reply handler and the limit callback both outlive this call and must see
    // the same decision.
    auto beat = std::make_shared<Beat>();
    // Timer ids belong to the clock that issued them. Holding that clock keeps cancel() below on
    // the right one even if setClock() has replaced _clock meanwhile.
    std::shared_ptr<SessionClock> clock = _clock;
    const int limitMs = _limitMs;
    // The limit starts when the beat is written to its connection, as the
    // client's own limit does.
    const auto written = [this, generation, beat, clock, limitMs] {
        if (beat->decided)
            return;
        // With the defaults, a beat written at 5000 ms times out at 8000 ms, before the next one
        // is due at 10000 ms. If the reply was decided before the write was reported, no timer is
        // started.
        beat->limitId = clock->callLater(limitMs, [this, generation, beat] {
            beat->limitId = 0;
            if (beat->decided)
                return;
            beat->decided = true;
            _beatFailed(generation, GraphQLError(GraphQLError::Kind::Timeout,
                                                 QStringLiteral("sendHeartbeat got no answer in time")));
        });
    };
    QueryStorage::instance()
        .send(QueryStorage::sendHeartbeat(*_sessionKey), _limitMs, written)
        .then(this, [this, generation, beat, clock](const GraphQLResult& result) {
            if (beat->decided)
                return;
            beat->decided = true;
            // The id is 0 when the write was never reported, for instance because sending failed
            // first; then there is no timer to cancel.
            if (beat->limitId)
                clock->cancel(beat->limitId);
            if (!result.ok()) {
                _beatFailed(generation, *result.error);
                return;
            }
            if (generation != _generation)
                return;
            // Only a JSON true counts as alive. False, a missing field or a reply without data is
            // logged, but the heartbeat goes on, since the server did answer.
            const QJsonValue alive = result.data ? result.data->value(QStringLiteral("sendHeartbeat")) : QJsonValue();
            if (!alive.isBool() || !alive.toBool())
                log().warning(QStringLiteral("Current session is not registered in the server anymore!"));
        });
}

void Session::_beatFailed(int generation, const GraphQLError& error)
{
    // Only the first failure of a running heartbeat counts.
    if (generation != _generation || !_heartbeatRunning)
        return;
    log().warning(error.message);
    log().shout(QStringLiteral("Could not reach server for heartbeat action!"));
    // Stopping comes before the signal and the dialog: slots then see heartbeatRunning() as false,
    // and a second beat failing while the dialog is open is turned away by the check above.
    _stopHeartbeat();
    emit heartbeatFailed(error.message);
    serverNotReachableDialog(_context);
}

QFuture<void> Session::closeConnection()
{
    if (!_sessionKey)
        return finishedVoid();
    _stopHeartbeat();
    // Copied out because the member is cleared before the request is built.
    const GraphQLNumber key = *_sessionKey;
    // The session is over; a second close sends nothing.
    _sessionKey.reset();
    // The continuation drops the result, so callers cannot tell a refused end from an accepted
    // one. It captures nothing and so does not depend on this object.
    return QueryStorage::instance().send(QueryStorage::endSession(key)).then([](const GraphQLResult&) {});
}

// Blocks the caller in a local event loop, which keeps sockets and timers working until the future
// finishes or maxMs has passed. Other events are delivered meanwhile too, so slots may run during
// the wait.
void Session::closeConnectionAndWait(int maxMs)
{
    QFuture<void> sent = closeConnection();
    if (sent.isFinished())
        return;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // Connected before setFuture(), so that the finished signal cannot be missed.
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(sent);
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    // A quit() issued before exec() has no effect, so an already finished future must not enter
    // the loop; it would sit there until the timer fires.
    if (!sent.isFinished())
        loop.exec();
}

// Local only: unlike closeConnection() it sends nothing to the server. Raising the generation and
// clearing _creating lets session() ask anew at once, even with an old request still unanswered.
void Session::destroy()
{
    Session& s = instance();
    s._stopHeartbeat();
    ++s._generation;
    s._creating = false;
    s._sessionKey.reset();
    s._setSessionReady(false);
}

void Session::setClock(std::shared_ptr<SessionClock> clock)
{
    // The pending beat must be cancelled while _clock is still the clock that issued its id. The
    // heartbeat is not restarted on the new clock.
    _stopHeartbeat();
    _clock = clock ? std::move(clock) : SessionClock::system();
}

// Zero or negative values fall back to the defaults: (0, 200) gives 5000 and 200 ms. A beat
// already scheduled keeps its old delay; the new interval applies from the next scheduling.
void Session::setHeartbeatTiming(int intervalMs, int limitMs)
{
    _intervalMs = intervalMs > 0 ? intervalMs : HeartbeatIntervalMs;
    _limitMs = limitMs > 0 ? limitMs : HeartbeatLimitMs;
}

void Session::setExitHandler(std::function<void(int)> handler)
{
    _exitHandler = handler ? std::move(handler) : std::function<void(int)>(defaultExit);
}

// Going through setClock() also stops a running heartbeat.
void Session::resetSeams()
{
    setClock(nullptr);
    setHeartbeatTiming(HeartbeatIntervalMs, HeartbeatLimitMs);
    setExitHandler(nullptr);
}

void Session::endProgram()
{
    log().info(QStringLiteral("Ending the client on the user's request (status 404)"));
    _exitHandler(ExitCode);
}

QWidget* Session::_dialogTarget(QWidget* context) const
{
    // The screen that started the session may be gone; the main window is not.
    if (context)
        return context;
    return AppWindow::mainWindow();
}

QFuture<QVariant> Session::serverNotReachableDialog(QWidget* context)
{
    // A guarded pointer, because the screen may be destroyed while the dialog is open and the
    // close handler still uses it.
    QPointer<QWidget> target(_dialogTarget(context));
    return showAnimatedDialog(
        DialogTransitionType::size,
        [this, target](AnimatedDialog& dialog) -> QWidget* {
            QPointer<AnimatedDialog> d(&dialog);
            auto* frame = new PelvaneDialog(lostTitle(), QSize(600, 400), [this, d, target] {
                if (d)
                    d->closeDialog();
                // Without a session there is no working mode to warn about:
                // ask for a session again (a failure opens this dialog anew).
                if (!_sessionKey) {
                    // Kept for the retry, so that a renewed failure opens its dialog over the same
                    // screen. Skipping a null target leaves the earlier context in place.
                    if (target)
                        _context = target;
                    // Another caller may have started a request while the dialog was open; its
                    // reply will decide, so a second one is not sent.
                    if (!_creating)
                        _openSession();
                    return;
                }
                _confirmDiscarding(target);
            });
            frame->setObjectName(QStringLiteral("serverLostDialog"));
            frame->setTitleStyle(Config::h4(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
            frame->addIconText(QStringLiteral("warning"), PelvaneDialog::warningRed(), 35,
                               QStringLiteral("Es scheint als wurde Ihr Pelvane Server beendet."),
                               Config::h6(QStringLiteral("OpenSans"), Qt::black, QFont::DemiBold));
            QLabel* heading =
                frame->addText(QStringLiteral("Was nun?"), Config::h5(QStringLiteral("OpenSans"), Qt::black, QFont::Bold));
            heading->setObjectName(QStringLiteral("heading"));
            frame->addText(QStringLiteral("Bitte überprüfen Sie zuerst den Status Ihres Pelvane Servers und starten Sie "
                                          "diesen Client danach neu, um so einen reibungslosen Programmablauf zu "
                                          "gewährleisten!"),
                           Config::p());
            frame->addStretch();
            QPushButton* quit = frame->addButton(QStringLiteral("Pelvane beenden"), [this] { endProgram(); });
            // Focus given to the frame lands on the quit button.
            frame->setFocusProxy(quit);
            return frame;
        },
        target, {.barrierDismissible = false, .duration = 650});
}

// Showing or closing this warning changes no session state: the heartbeat stays stopped and the
// key stays, so closing the main window still sends endSession.
QFuture<QVariant> Session::_confirmDiscarding(QWidget* context)
{
    return showAnimatedDialog(
        DialogTransitionType::size,
        [this](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, warningTitle(), QSize(700, 425));
            frame->setObjectName(QStringLiteral("emergencyWarning"));
            frame->setTitleStyle(Config::h4(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
            frame->addIconText(QStringLiteral("info"), Config::primaryColor(), 35,
                               QStringLiteral("Benutzen Sie Pelvane jetzt nur weiter,\nwenn der Server wieder online ist!"),
                               Config::h6(QStringLiteral("OpenSans"), Qt::black, QFont::DemiBold));
            QLabel* muted = frame->addText(
                QStringLiteral("Es wird empfohlen diese Meldung nur zu ignorieren, wenn Sie gerade eine Untersuchung "
                               "durchführen. Beenden Sie in diesem Falle Ihre Untersuchung und starten Sie direkt "
                               "danach den Client neu."),
                Config::p(QStringLiteral("OpenSans"), QColor(0x75, 0x75, 0x75)));
            muted->setObjectName(QStringLiteral("muted"));
            QLabel* emphasis =
                frame->addText(QStringLiteral("Die aktuelle Pelvane Sitzung läuft auf Notfallbetrieb."),
                               Config::p(QStringLiteral("OpenSans"), Qt::black, QFont::Bold));
            emphasis->setObjectName(QStringLiteral("emphasis"));
            frame->addStretch();
            QPushButton* quit =
                frame->addButton(QStringLiteral("Stattdessen Pelvane beenden"), [this] { endProgram(); });
            frame->setFocusProxy(quit);
            return frame;
        },
        _dialogTarget(context), {.barrierDismissible = true, .duration = 650});
}
