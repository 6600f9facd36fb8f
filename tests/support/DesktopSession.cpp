/*
 * Runs a virtual X server and a window manager as child processes and talks to them from outside
 * through the wmctrl command. start() has to succeed first, because it sets the display name that
 * environment() passes on to wmctrl and to programs under test. Window queries launch a new wmctrl
 * process, so no window state is cached.
 */
#include "support/DesktopSession.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

DesktopSession::~DesktopSession()
{
    // The window manager ends first because it is a client of the X server. Null entries are
    // skipped, which covers a start() that returned early.
    for (auto* p : {_wm.get(), _xvfb.get()}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            // Collects the process after a kill; if it has already ended, this returns at once.
            p->waitForFinished(1000);
        }
    }
}

bool DesktopSession::start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty())
        return false;
    _xvfb = std::make_unique<QProcess>();
    // -displayfd 1: Xvfb picks a free display and prints its number.
    _xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    if (!_xvfb->waitForStarted(5000))
        return false;
    // One timer covers both waits: the display number has until 10 s and the window manager until
    // 15 s, so a slow display shortens the second wait.
    QElapsedTimer t;
    t.start();
    QByteArray out;
    // The number can arrive in pieces, so output is gathered up to its newline; stopping at the
    // first read could take 1 for 12.
    while (!out.contains('\n') && t.elapsed() < 10000) {
        _xvfb->waitForReadyRead(200);
        out += _xvfb->readAllStandardOutput();
    }
    const QString number = QString::fromLatin1(out).trimmed();
    if (number.isEmpty())
        return false;
    // Output "12\n" becomes ":12". This must be set before openbox starts, since environment()
    // reads it.
    _display = QLatin1Char(':') + number;

    _wm = std::make_unique<QProcess>();
    _wm->setProcessEnvironment(environment());
    _wm->start(QStringLiteral("openbox"), {});
    if (!_wm->waitForStarted(5000))
        return false;
    // wmctrl answers once the window manager is up.
    while (t.elapsed() < 15000) {
        QProcess probe;
        probe.setProcessEnvironment(environment());
        probe.start(QStringLiteral("wmctrl"), {QStringLiteral("-m")});
        probe.waitForFinished(2000);
        if (probe.exitCode() == 0 && probe.exitStatus() == QProcess::NormalExit)
            return true;
        QThread::msleep(100);
    }
    return false;
}

QProcessEnvironment DesktopSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A program that prefers Wayland would otherwise open its window in the surrounding session
    // instead of on this display.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QStringList DesktopSession::windowTitles() const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("wmctrl"), {QStringLiteral("-l")});
    p.waitForFinished(3000);
    QStringList titles;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "0x01200003  0 host Title with blanks"
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The first three parts are window id, desktop and host, so the title starts at index 3. A
        // window without a title gives only three parts and is left out.
        if (parts.size() >= 4)
            titles << parts.mid(3).join(QLatin1Char(' '));
    }
    return titles;
}

bool DesktopSession::waitForWindow(const QString& title, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        for (const QString& w : windowTitles()) {
            if (w.contains(title))
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

bool DesktopSession::closeWindow(const QString& title) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("wmctrl"), {QStringLiteral("-c"), title});
    p.waitForFinished(3000);
    // True means wmctrl ran and reported success; the window may still be open at that moment.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
