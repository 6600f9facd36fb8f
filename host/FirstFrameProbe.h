#pragma once

#include <QElapsedTimer>
#include <QObject>

// For measuring start-up: when PELVANE_FIRST_FRAME_PROBE is set, prints
// "first frame after <ms> ms" once the main window has painted its first
// frame, and ends the program when the variable's value is "exit". With the
// value "cards" it also prints "first cards after <ms> ms" once the first
// patient card of the dashboard has painted (one that has begun to fade in,
// so that it draws), and then ends the program.
class FirstFrameProbe : public QObject {
    Q_OBJECT
public:
    static void installIfAsked(QObject* window, const QElapsedTimer& sinceStart);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Mode { Stay, ExitAfterFrame, ExitAfterCards };
    FirstFrameProbe(QObject* parent, const QElapsedTimer& sinceStart, Mode mode);
    void _report(const char* what, bool exitAfter);

    QElapsedTimer _sinceStart;
    Mode _mode;
    bool _frameDone = false;
    bool _cardsDone = false;
};
