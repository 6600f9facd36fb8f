#pragma once

#include <QElapsedTimer>
#include <QObject>

// For measuring start-up: when PELVANE_FIRST_FRAME_PROBE is set, prints
// "first frame after <ms> ms" once the main window has painted its first
// frame, and ends the program when the variable's value is "exit".
class FirstFrameProbe : public QObject {
    Q_OBJECT
public:
    static void installIfAsked(QObject* window, const QElapsedTimer& sinceStart);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstFrameProbe(QObject* parent, const QElapsedTimer& sinceStart, bool exitAfter);
    QElapsedTimer _sinceStart;
    bool _exitAfter;
    bool _done = false;
};
