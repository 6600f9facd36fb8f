#pragma once

#include "support/DesktopSession.h"
#include "support/TempWorkDir.h"

#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Polls `done` every 100 ms until it holds or `ms` have passed.
bool waitUntil(const std::function<bool()>& done, int ms);

// A 24/32-bit ZPixmap window dump (what xwd writes) as an image.
QImage imageFromXwd(const QByteArray& data);

// One visible widget of the running client, as its UI probe lists it.
struct UiWidget {
    QString className, name, accessible, text, placeholder, tip, title;
    QRect rect;
    // The part of `rect` its parents leave shown (empty when scrolled away).
    QRect shown;
    bool enabled = false;
    // It has the keyboard focus.
    bool focus = false;
    QPoint centre() const { return shown.center(); }
    // The text a user reads on it: its text, else its accessible name.
    QString label() const { return text.isEmpty() ? accessible : text; }
};

// The client as a user runs it: the README's run command (the practice-server
// stand-in with its sample data and the client) on a private X display with a
// window manager, driven with xdotool. The client's UI probe tells where its
// controls are; clicks and keys go through the display like a user's.
class ClientSession {
public:
    ClientSession();
    ~ClientSession();

    // Empty when the display tools are there and the desktop came up, else
    // why not (the test skips).
    QString unavailable();

    // Starts the run command with `arguments`; `serverArgs` are switches of the
    // stand-in. True once the stand-in is up and the client's window shows.
    bool start(const QStringList& arguments = {}, const QString& serverArgs = {});
    QProcessEnvironment& environment() { return _env; }

    QString demoDir() const { return _demo; }
    QString appDir() const { return _appDir; }
    QString port() const { return _port; }
    // What the run command printed so far, and the client's log.
    QString output();
    QString clientLog() const;
    bool logHas(const QString& text, int ms) const;
    // Log and output, for failure messages.
    std::string diagnostics();

    // Every visible widget, in tree order (parents before children).
    std::vector<UiWidget> widgets() const;
    // The first shown widget for which `match` holds, waiting up to `ms`.
    std::optional<UiWidget> waitFor(const std::function<bool(const UiWidget&)>& match, int ms = 20000) const;
    // A visible widget whose text or accessible name is `label` exactly.
    std::optional<UiWidget> waitForLabel(const QString& label, int ms = 20000) const;
    // All visible widgets of a class (meta-object class name).
    std::vector<UiWidget> all(const QString& className) const;
    // Those of them not scrolled or clipped away, in reading order (row by
    // row, left to right).
    std::vector<UiWidget> shown(const QString& className) const;

    bool click(const QPoint& at, int button = 1, int repeat = 1) const;
    bool click(const UiWidget& widget, int button = 1, int repeat = 1) const { return click(widget.centre(), button, repeat); }
    // Clicks the widget labelled `label` once it shows.
    bool clickLabel(const QString& label, int ms = 20000) const;
    bool ctrlClick(const QPoint& at) const;
    bool drag(const QPoint& from, const QPoint& to) const;
    // xdotool key names, e.g. "Escape", "ctrl+a", "ctrl+shift+alt+l".
    bool key(const QString& keys) const;
    bool type(const QString& text) const;

    // The whole display, saved under the build's screenshots/host and returned.
    QImage screenshot(const QString& name) const;

    // The stand-in's control interface and request list.
    QByteArray control(const QString& path, const QByteArray& body = {}) const;
    QStringList requestedFields() const;
    // The raw request log (every GraphQL body the stand-in got), as text.
    QString requests() const;
    // A GraphQL query against the stand-in's internal endpoint.
    QJsonObject query(const QString& operation, const QJsonObject& variables = {}) const;

    // Closes the window through the window manager and waits for the client
    // to end; true when it ended its server session and logged its exit.
    bool closeAndEndSession();

    // Runs a display tool; true on exit status 0.
    bool tool(const QString& program, const QStringList& arguments) const;

private:
    TempWorkDir _work;
    DesktopSession _desktop;
    QProcessEnvironment _env;
    QString _demo, _appDir, _port, _probe;
    QByteArray _output;
    std::unique_ptr<QProcess> _run;
    bool _desktopUp = false;
};

// A whole-program test's fixture: skips when the display tools are missing.
class ClientSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = client.unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    ClientSession client;
};
