// The server session against the practice-server stand-in: the session key,
// the heartbeat on a simulated clock (5 s period, 3 s limit), ending the
// session when the window closes, and the two dialogs behind a lost server.
#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "backend/util/Session.h"
#include "backend/util/SessionClock.h"
#include "frontend/AppWindow.h"
#include "frontend/layout/WindowGeometryKeeper.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "support/PracticeServer.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// Simulated time: calls run only when the test steps the clock past them.
class FakeClock : public SessionClock {
public:
    // Files the callback under a fresh id, counted from 1, with an absolute due time. Nothing runs
    // in here, not even for ms = 0; the call waits for the next advance().
    int callLater(int ms, std::function<void()> callback) override
    {
        _calls[++_lastId] = {_now + ms, std::move(callback)};
        return _lastId;
    }
    // An id that has already run or was cancelled before is not in the map, and erasing it changes
    // nothing.
    void cancel(int id) override { _calls.erase(id); }

    // Runs every call due up to now + ms, in the order of their times.
    void advance(qint64 ms)
    {
        // Fixed before the loop, because _now moves with each call that runs.
        const qint64 target = _now + ms;
        for (;;) {
            auto next = _calls.end();
            // The map is ordered by id, not by time, so the earliest due call is searched for. The
            // strict comparison lets the lower id win when two calls are due at the same time. The
            // search starts afresh each round, as the callback just run may have added or
            // cancelled calls.
            for (auto it = _calls.begin(); it != _calls.end(); ++it) {
                if (it->second.due <= target && (next == _calls.end() || it->second.due < next->second.due))
                    next = it;
            }
            if (next == _calls.end())
                break;
            // The clock stands at the due time while the callback runs, so a call scheduled from
            // inside it counts from there. With a 5000 ms repeat, advance(15000) from 0 runs at
            // 5000, 10000 and 15000, not once at the end.
            _now = next->second.due;
            // Taken out of the map before it is called: the callback may use callLater() or
            // cancel() and change the map, and a call that is running must no longer count in
            // pending().
            std::function<void()> callback = std::move(next->second.callback);
            _calls.erase(next);
            callback();
        }
        // The rest of the step passes even if nothing was due in it.
        _now = target;
    }
    size_t pending() const { return _calls.size(); }
    qint64 now() const { return _now; }

private:
    struct Call {
        qint64 due;
        std::function<void()> callback;
    };
    std::map<int, Call> _calls;
    qint64 _now = 0;
    int _lastId = 0;
};

// Waits in real time, not on the simulated clock, and keeps the event loop turning so that replies
// can be handled. The condition is tested once more at the end, so a change made in the last round
// still counts.
bool waitUntil(const std::function<bool()>& condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// Null both when no dialog is open and when the topmost one holds some other kind of content. A
// dialog that is still closing can be the topmost one too.
PelvaneDialog* topFrame()
{
    AnimatedDialog* d = AnimatedDialog::topmost();
    return d ? qobject_cast<PelvaneDialog*>(d->content()) : nullptr;
}

// findChildren() searches the whole tree below the widget, so labels nested in inner layouts and
// containers are found as well.
QStringList labelTexts(QWidget* w)
{
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>())
        texts << l->text();
    return texts;
}

// Needs the exact text; null when no button below the widget carries it.
QPushButton* buttonNamed(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Gives each test a session on a simulated clock, with exit codes and log lines collected in
// members. The session and the logger are shared by the whole process and hold lambdas that
// capture this fixture, so TearDown() has to detach them before the members go.
class SessionTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A failed ASSERT in the base class returns from its own SetUp() only, so it has to be
        // asked for here before the server is used.
        if (HasFatalFailure())
            return;

        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        window->show();
        AppWindow::setMainWindow(window.get());

        // Drops what an earlier test may have left in the shared session before the new clock is
        // put in.
        Session::destroy();
        clock = std::make_shared<FakeClock>();
        Session& s = Session::instance();
        s.setClock(clock);
        s.setHeartbeatTiming(Session::HeartbeatIntervalMs, Session::HeartbeatLimitMs);
        // Ending the program only records its code here; the real handler would leave the event
        // loop instead.
        s.setExitHandler([this](int code) { exitCodes << code; });

        Logger::setRootLevel(LogLevel::Fine);
        // Keeps the lines of the session's own logger in the form "LEVEL: message", which the
        // tests compare as whole strings.
        Logger::setRootSubscriber([this](const LogRecord& r) {
            if (r.loggerName == QLatin1String("Session"))
                logLines << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });
        // Requests made while the fixture was set up must not count in received().
        server->clearRequests();
    }

    void TearDown() override
    {
        // First of all, so that whatever the steps below log no longer reaches logLines.
        Logger::setRootSubscriber({});
        Session::destroy();
        Session::instance().resetSeams();
        // A dialog that is closing may stay topmost for the length of its transition, so it is
        // deleted here; otherwise the loop could meet the same one again and again. This comes
        // before window.reset(), since dialogs may be children of the window.
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        // Takes back silence(), which a test may have left on.
        server->control(QJsonObject{{QStringLiteral("silent"), false}});
        window.reset();
        AnimatedDialog::setInstantTransitions(false);
        QCoreApplication::processEvents();
    }

    // How many requests of an operation the server has received.
    int received(const QString& operation)
    {
        int n = 0;
        const QJsonArray log = server->requests();
        for (const QJsonValue& v : log) {
            // The log holds each request's body as text, so the JSON inside it is parsed a second
            // time to get at the query.
            const QString body = v.toObject().value(QStringLiteral("body")).toString();
            const QString query =
                QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("query")).toString();
            // The name must be followed by a blank or a bracket, so an operation whose name merely
            // begins with the same letters is not counted.
            if (query.startsWith(QStringLiteral("query ") + operation + QLatin1Char(' ')) ||
                query.startsWith(QStringLiteral("query ") + operation + QLatin1Char('(')))
                ++n;
        }
        return n;
    }

    // The home screen's start: a session with its heartbeat.
    void startSession(QWidget* context)
    {
        Session::session(context);
        // A failed ASSERT leaves this helper only; the calling test runs on.
        ASSERT_TRUE(waitUntil([] { return Session::instance().sessionReady(); }));
        ASSERT_TRUE(Session::instance().heartbeatRunning());
        // Takes the createSession request of the start out of the log, so that tests count from
        // zero after this call.
        server->clearRequests();
    }

    // The server still receives and logs requests but no longer answers them, so received() goes
    // on counting.
    void silence() { server->control(QJsonObject{{QStringLiteral("silent"), true}}); }

    TempWorkDir work;
    std::unique_ptr<QWidget> window;
    // Shared with the session: the test steps and inspects the very clock on which the session
    // schedules its beats and limits.
    std::shared_ptr<FakeClock> clock;
    QList<int> exitCodes;
    QStringList logLines;
};


TEST_F(SessionTest, CreatesSessionAndBeatsEveryFiveSeconds)
{
    // Must exist before the session starts, or the change to ready would be missed.
    QSignalSpy ready(&Session::instance(), &Session::sessionReadyChanged);
    EXPECT_FALSE(Session::instance().sessionReady());
    startSession(window.get());
    ASSERT_EQ(ready.count(), 1);
    EXPECT_TRUE(ready.first().first().toBool());
    ASSERT_TRUE(Session::instance().sessionKey().has_value());
    EXPECT_TRUE(Session::instance().sessionKey()->isValid());
    EXPECT_TRUE(logLines.contains(QStringLiteral("INFO: Registered a new session with this client in the server")));

    // A second call of the factory asks for no second session.
    Session::session(window.get());
    QTest::qWait(50);
    EXPECT_EQ(received(QStringLiteral("createSession")), 0);

    // One millisecond short of the period, so no beat may be out yet.
    clock->advance(4999);
    EXPECT_EQ(received(QStringLiteral("sendHeartbeat")), 0);
    for (int beat = 1; beat <= 3; ++beat) {
        // 4999 ms have already passed, so the first step is 1 ms; the beats then fall at 5000,
        // 10000 and 15000. Waiting for the server takes real time only, during which the simulated
        // clock stands still and no limit can run out.
        clock->advance(beat == 1 ? 1 : 5000);
        ASSERT_TRUE(waitUntil([&] { return received(QStringLiteral("sendHeartbeat")) == beat; })) << beat;
    }
    // Replies came; the limits of the answered beats are off the clock.
    QTest::qWait(50);
    EXPECT_TRUE(Session::instance().heartbeatRunning());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_EQ(clock->pending(), 1u); // only the next beat
    // The last request is the third beat. The key's digits must follow the colon directly, which
    // means it is sent as a JSON number and not as a quoted string.
    EXPECT_EQ(server->requests().last().toObject().value(QStringLiteral("body")).toString().contains(
                  QStringLiteral("\"sessionKey\":") + Session::instance().sessionKey()->text()),
              true);
}

TEST_F(SessionTest, SilentServerOpensDialogWithinFivePlusThreeSecondsAndBeatsStop)
{
    startSession(window.get());
    QSignalSpy failed(&Session::instance(), &Session::heartbeatFailed);
    silence();

    // The beat goes out at 5000, which puts its limit at 8000.
    clock->advance(5000);
    ASSERT_TRUE(waitUntil([&] { return received(QStringLiteral("sendHeartbeat")) == 1; }));
    // Now at 7999, the last moment at which the server may still answer.
    clock->advance(2999);
    QCoreApplication::processEvents();
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_TRUE(Session::instance().heartbeatRunning());

    // 5 + 3 s after the last good state the dialog is up.
    clock->advance(1);
    // No waiting is needed: the limit's callback runs inside advance(), and the dialog is open
    // when it returns.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(Session::instance().heartbeatRunning());
    PelvaneDialog* frame = topFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), Session::lostTitle());
    EXPECT_TRUE(logLines.contains(QStringLiteral("ERROR: Could not reach server for heartbeat action!")))
        << logLines.join('\n').toStdString();

    // No further beat, however long the client runs; the dialog opened once.
    clock->advance(60000);
    QTest::qWait(100);
    EXPECT_EQ(received(QStringLiteral("sendHeartbeat")), 1);
    EXPECT_EQ(AnimatedDialog::openDialogs().size(), 1);
    EXPECT_EQ(clock->pending(), 0u);
    // The key is kept: the session runs on without heartbeat.
    EXPECT_TRUE(Session::instance().sessionReady());
    EXPECT_TRUE(Session::instance().sessionKey().has_value());
}

TEST_F(SessionTest, FalseReplyOnlyWarns)
{
    startSession(window.get());
    // The server forgets the session: its beats are answered with false.
    const GraphQLNumber key = *Session::instance().sessionKey();
    // Sent past the Session object, which therefore still holds its key and goes on beating with
    // it.
    QFuture<GraphQLResult> ended = QueryStorage::instance().send(QueryStorage::endSession(key));
    ASSERT_TRUE(waitUntil([&] { return ended.isFinished(); }));

    for (int beat = 1; beat <= 2; ++beat) {
        clock->advance(5000);
        // Waits for the warning and not for the request, because the server logs a request before
        // the client has handled its reply. The count must grow by exactly one with each beat.
        ASSERT_TRUE(waitUntil([&] {
            return logLines.count(QStringLiteral("WARNING: Current session is not registered in the server anymore!")) ==
                   beat;
        })) << logLines.join('\n').toStdString();
    }
    EXPECT_TRUE(Session::instance().heartbeatRunning());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_FALSE(logLines.contains(QStringLiteral("ERROR: Could not reach server for heartbeat action!")));
}

TEST_F(SessionTest, ServerErrorOnBeatStopsHeartbeat)
{
    startSession(window.get());
    server->control(QJsonObject{{QStringLiteral("errors"), QJsonObject{{QStringLiteral("sendHeartbeat"), "gone"}}}});
    clock->advance(5000);
    // The clock stays at 5000 while the limit lies at 8000, so the error reply alone must bring up
    // the dialog.
    ASSERT_TRUE(waitUntil([] { return AnimatedDialog::topmost() != nullptr; }));
    EXPECT_FALSE(Session::instance().heartbeatRunning());
    EXPECT_EQ(topFrame()->titleLabel()->text(), Session::lostTitle());
    // The time limit of that beat was taken off the clock; nothing more runs.
    EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(SessionTest, FailedCreateSessionOpensServerLostDialog)
{
    server->control(QJsonObject{{QStringLiteral("errors"), QJsonObject{{QStringLiteral("createSession"), "down"}}}});
    Session::session(window.get());
    ASSERT_TRUE(waitUntil([] { return AnimatedDialog::topmost() != nullptr; }));
    EXPECT_EQ(topFrame()->titleLabel()->text(), Session::lostTitle());
    EXPECT_FALSE(Session::instance().sessionReady());
    EXPECT_FALSE(Session::instance().sessionKey().has_value());
    EXPECT_FALSE(Session::instance().heartbeatRunning());
    EXPECT_FALSE(Session::instance().creating());
    EXPECT_TRUE(logLines.contains(QStringLiteral("ERROR: Failed to creeate a new session!")));
    // Long enough for six beats if a heartbeat had been started without a session.
    clock->advance(30000);
    QTest::qWait(50);
    EXPECT_EQ(received(QStringLiteral("sendHeartbeat")), 0);
}

TEST_F(SessionTest, ClosingServerLostDialogAfterFailedCreateSessionAsksAgain)
{
    server->control(QJsonObject{{QStringLiteral("errors"), QJsonObject{{QStringLiteral("createSession"), "down"}}}});
    Session::session(window.get());
    ASSERT_TRUE(waitUntil([] { return AnimatedDialog::topmost() != nullptr; }));
    ASSERT_EQ(received(QStringLiteral("createSession")), 1);

    // Still down: the dialog comes back, no warning about an emergency mode.
    QTest::mouseClick(topFrame()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return received(QStringLiteral("createSession")) == 2; }));
    // The dialog just closed may still be topmost during its transition and bears the same title.
    // Asking for one that is not closing makes sure that the new dialog is meant.
    ASSERT_TRUE(waitUntil([] {
        AnimatedDialog* d = AnimatedDialog::topmost();
        return d && !d->isClosing() && topFrame() && topFrame()->titleLabel()->text() == Session::lostTitle();
    }));
    EXPECT_FALSE(Session::instance().sessionReady());

    // Up again: closing the dialog creates the session and starts the heartbeat.
    server->control(QJsonObject{{QStringLiteral("errors"), QJsonObject{}}});
    QTest::mouseClick(topFrame()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return Session::instance().sessionReady(); }));
    EXPECT_TRUE(Session::instance().heartbeatRunning());
    // The log was not cleared in this test: the first try, the one that failed again and the one
    // that succeeded make three.
    EXPECT_EQ(received(QStringLiteral("createSession")), 3);
    QCoreApplication::processEvents();
    // Dialogs may still be on their way out; what must not be found is an open one with the
    // emergency warning.
    for (AnimatedDialog* d : AnimatedDialog::openDialogs()) {
        auto* frame = qobject_cast<PelvaneDialog*>(d->content());
        EXPECT_TRUE(d->isClosing() || !frame || frame->objectName() != QStringLiteral("emergencyWarning"));
    }
    EXPECT_TRUE(exitCodes.isEmpty());
}

TEST_F(SessionTest, HeartbeatBeatsWhileReadFilesQueue)
{
    startSession(window.get());
    // 200 slow thumbnails: on six connections, longer in all than any one limit.
    server->control(QJsonObject{{QStringLiteral("delays"), QJsonObject{{QStringLiteral("readFile"), 200}}}});
    QList<QFuture<GraphQLResult>> files;
    for (int i = 0; i < 200; ++i)
        files << QueryStorage::instance().send(QueryStorage::getImageData(GraphQLNumber(qint64(70001))));

    for (int beat = 1; beat <= 3; ++beat) {
        // Checked before the event loop turns: the next beat is due in 5000 ms and the limit of
        // this one in 3000 ms, hence two calls. A beat stuck in the queue behind the files would
        // not have its limit running yet.
        clock->advance(5000);
        // Written at once: the beat's limit is on the clock beside the next beat.
        EXPECT_EQ(clock->pending(), 2u) << beat;
        // Answered: the limit is off the clock again, long before the queue is through.
        ASSERT_TRUE(waitUntil([&] { return clock->pending() == 1u; }, 2500)) << beat;
        // Proves that the files were still queueing when the beat was answered; without this the
        // test could pass on an empty queue.
        EXPECT_GT(QueryStorage::instance().client()->waitingRequests(), 0) << beat;
        EXPECT_EQ(received(QStringLiteral("sendHeartbeat")), beat);
        EXPECT_TRUE(Session::instance().heartbeatRunning());
        EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    }

    // Every thumbnail comes, none runs out of time for having waited.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(files.cbegin(), files.cend(), [](const QFuture<GraphQLResult>& f) { return f.isFinished(); });
    }, 60000));
    int ok = 0;
    for (const QFuture<GraphQLResult>& f : files) {
        const GraphQLResult r = f.result();
        EXPECT_TRUE(r.ok()) << r.error.value_or(GraphQLError{}).message.toStdString();
        ok += r.ok() ? 1 : 0;
    }
    EXPECT_EQ(ok, 200);
    EXPECT_TRUE(Session::instance().heartbeatRunning());
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
    EXPECT_FALSE(logLines.contains(QStringLiteral("ERROR: Could not reach server for heartbeat action!")));
}

TEST_F(SessionTest, ReplyWithoutKeyCountsAsFailure)
{
    // Well-formed JSON without an error entry, so the failure has to be recognised from the
    // missing key alone.
    server->control(QJsonObject{
        {QStringLiteral("raw"), QJsonObject{{QStringLiteral("body"), "{\"data\":{\"createSession\":null}}"}}}});
    // Called directly to get at the result: a failure ends the future with false.
    QFuture<bool> created = Session::instance().createSession();
    ASSERT_TRUE(waitUntil([&] { return created.isFinished(); }));
    EXPECT_FALSE(created.result());
    EXPECT_FALSE(Session::instance().sessionReady());
    EXPECT_TRUE(logLines.contains(QStringLiteral("ERROR: Failed to creeate a new session!")));
}

TEST_F(SessionTest, DestroyStopsHeartbeatAndForgetsSession)
{
    startSession(window.get());
    QSignalSpy ready(&Session::instance(), &Session::sessionReadyChanged);
    Session::destroy();
    // The signal comes from within destroy(), as no event loop runs in between, and it comes once.
    EXPECT_EQ(ready.count(), 1);
    EXPECT_FALSE(Session::instance().sessionReady());
    EXPECT_FALSE(Session::instance().sessionKey().has_value());
    EXPECT_FALSE(Session::instance().heartbeatRunning());
    // The next beat was still scheduled and must have been cancelled, not merely ignored when due.
    EXPECT_EQ(clock->pending(), 0u);
    clock->advance(30000);
    QTest::qWait(50);
    EXPECT_EQ(received(QStringLiteral("sendHeartbeat")), 0);

    // The next factory call makes a new session.
    startSession(window.get());
}

TEST_F(SessionTest, LateFailureAfterDestroyOpensNothing)
{
    startSession(window.get());
    silence();
    clock->advance(5000);
    ASSERT_TRUE(waitUntil([&] { return received(QStringLiteral("sendHeartbeat")) == 1; }));
    // The beat is out and unanswered, with its limit at 8000. Destroying the session at 5000 must
    // also void that limit, since the next step goes right up to it.
    Session::destroy();
    clock->advance(3000);
    QTest::qWait(50);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

TEST_F(SessionTest, DialogOpensOverMainWindowWhenScreenIsGone)
{
    auto* home = new QWidget(window.get());
    home->show();
    startSession(home);
    // The session was started with this widget as its context. Once it is gone, the dialog has to
    // fall back on the main window set in SetUp().
    delete home;
    silence();
    clock->advance(5000);
    ASSERT_TRUE(waitUntil([&] { return received(QStringLiteral("sendHeartbeat")) == 1; }));
    clock->advance(3000);
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->window(), window.get());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SessionTest, ClosingWithoutSessionSendsNoEndSession)
{
    QElapsedTimer timer;
    timer.start();
    Session::instance().closeConnectionAndWait();
    // Far too short for a request that waits on an answer, so the call must return at once when
    // there is no session.
    EXPECT_LT(timer.elapsed(), 200);
    QFuture<void> closed = Session::instance().closeConnection();
    EXPECT_TRUE(closed.isFinished());
    // Gives a request sent by mistake the time to arrive before the count is taken.
    QTest::qWait(100);
    EXPECT_EQ(received(QStringLiteral("endSession")), 0);
    EXPECT_EQ(received(QStringLiteral("createSession")), 0);
}

TEST_F(SessionTest, WindowCloseEndsSessionBeforeReturning)
{
    startSession(window.get());
    // Copied before the close, so that the comparison does not depend on what closing does with
    // the session's key.
    const QString key = Session::instance().sessionKey()->text();
    // The close hook that the session registers with the window's close handling.
    WindowGeometryKeeper keeper(nullptr);
    keeper.onWindowEvent(QStringLiteral("close"));
    // Already at the server when the close handling returns.
    const QJsonArray log = server->requests();
    // No event loop has run in the test since the close, so the request must have gone out during
    // the close handling itself.
    ASSERT_EQ(received(QStringLiteral("endSession")), 1);
    EXPECT_TRUE(log.last().toObject().value(QStringLiteral("body")).toString().contains(
        QStringLiteral("\"sessionKey\":") + key));
    EXPECT_FALSE(Session::instance().heartbeatRunning());
    EXPECT_EQ(clock->pending(), 0u);
    // A second close sends nothing more.
    Session::instance().closeConnectionAndWait();
    EXPECT_EQ(received(QStringLiteral("endSession")), 1);
}

TEST_F(SessionTest, WindowCloseWaitsAtMostTheLimitForSilentServer)
{
    startSession(window.get());
    silence();
    QElapsedTimer timer;
    timer.start();
    Session::instance().closeConnectionAndWait(300);
    const qint64 waited = timer.elapsed();
    // The bounds are loose around the 300 ms: 250 allows for timer inaccuracy, 2000 for a slow
    // machine.
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 2000);
    // The request is still sent; only the wait for its answer is cut off.
    EXPECT_EQ(received(QStringLiteral("endSession")), 1);
}

// --- the dialogs

TEST_F(SessionTest, ServerLostDialogTextsAndEndButton)
{
    Session::instance().serverNotReachableDialog(window.get());
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->transition(), DialogTransitionType::size);
    EXPECT_EQ(dialog->duration(), 650);
    EXPECT_FALSE(dialog->barrierDismissible());
    PelvaneDialog* frame = topFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), QSize(600, 400));
    const QStringList texts = labelTexts(frame);
    for (const char* expected :
         {"Verbindung zum Server verloren!", "Es scheint als wurde Ihr Pelvane Server beendet.", "Was nun?",
          "Bitte überprüfen Sie zuerst den Status Ihres Pelvane Servers und starten Sie diesen Client danach neu, "
          "um so einen reibungslosen Programmablauf zu gewährleisten!"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;

    QPushButton* quit = buttonNamed(frame, QStringLiteral("Pelvane beenden"));
    ASSERT_NE(quit, nullptr);
    // mouseClick() delivers the events directly, so the exit code is recorded by the time it
    // returns.
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(exitCodes, QList<int>{404});
}

TEST_F(SessionTest, ClosingServerLostDialogShowsWarning)
{
    // A session that lost its heartbeat: the client may go on in emergency mode.
    startSession(window.get());
    QFuture<QVariant> lost = Session::instance().serverNotReachableDialog(window.get());
    PelvaneDialog* frame = topFrame();
    ASSERT_NE(frame, nullptr);
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    // The first dialog's future is finished and the warning is already open right after the click,
    // without a turn of the event loop.
    EXPECT_TRUE(lost.isFinished());

    AnimatedDialog* warning = AnimatedDialog::topmost();
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->barrierDismissible());
    EXPECT_EQ(warning->duration(), 650);
    EXPECT_EQ(warning->transition(), DialogTransitionType::size);
    PelvaneDialog* wf = topFrame();
    ASSERT_NE(wf, nullptr);
    EXPECT_EQ(wf->size(), QSize(700, 425));
    const QStringList texts = labelTexts(wf);
    for (const char* expected :
         {"Sie handeln auf eigene Gefahr!", "Benutzen Sie Pelvane jetzt nur weiter,\nwenn der Server wieder online ist!",
          "Es wird empfohlen diese Meldung nur zu ignorieren, wenn Sie gerade eine Untersuchung durchführen. Beenden "
          "Sie in diesem Falle Ihre Untersuchung und starten Sie direkt danach den Client neu.",
          "Die aktuelle Pelvane Sitzung läuft auf Notfallbetrieb."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_TRUE(exitCodes.isEmpty());

    QPushButton* quit = buttonNamed(wf, QStringLiteral("Stattdessen Pelvane beenden"));
    ASSERT_NE(quit, nullptr);
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(exitCodes, QList<int>{404});
}

TEST_F(SessionTest, ClosingWarningLeavesClientRunning)
{
    QFuture<QVariant> warning = Session::instance()._confirmDiscarding(window.get());
    PelvaneDialog* frame = topFrame();
    ASSERT_NE(frame, nullptr);
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(warning.isFinished());
    QCoreApplication::processEvents();
    // The closing transition may still be running, so a dialog on its way out is accepted as well
    // as none.
    EXPECT_TRUE(AnimatedDialog::topmost() == nullptr || AnimatedDialog::topmost()->isClosing());
    EXPECT_TRUE(exitCodes.isEmpty());
}

TEST_F(SessionTest, DefaultExitLeavesEventLoopWith404)
{
    // The real handler: the application's event loop ends with status 404
    // (the host returns it from main).
    Session::instance().setExitHandler(nullptr);
    // Posted to the event loop, because a call to exit() before exec() has started would have no
    // effect.
    QTimer::singleShot(0, [] { Session::instance().endProgram(); });
    QTimer safety;
    safety.setSingleShot(true);
    // Ends the loop after five real seconds, so that a handler that does nothing shows up as a
    // wrong status instead of a test that hangs.
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(-7); });
    safety.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), Session::ExitCode);
}

} // namespace
