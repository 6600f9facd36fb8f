#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// A private X display (Xvfb) with a window manager (openbox), so a test can
// start the real client as a user would and close its window the way a user
// does (through the window manager).
class DesktopSession {
public:
    DesktopSession() = default;
    ~DesktopSession();

    // False when Xvfb or openbox is not installed or does not come up.
    bool start();
    QString display() const { return _display; }

    // An environment for a program on this display.
    QProcessEnvironment environment() const;

    // Titles of the managed windows (wmctrl -l).
    QStringList windowTitles() const;
    // Waits until a window whose title contains `title` is there.
    bool waitForWindow(const QString& title, int timeoutMs) const;
    // Asks the window manager to close the window, as the close button does.
    bool closeWindow(const QString& title) const;

private:
    std::unique_ptr<QProcess> _xvfb;
    std::unique_ptr<QProcess> _wm;
    QString _display;
};
