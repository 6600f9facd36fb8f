#include "FirstFrameProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

void FirstFrameProbe::installIfAsked(QObject* window, const QElapsedTimer& sinceStart)
{
    const QByteArray value = qgetenv("PELVANE_FIRST_FRAME_PROBE");
    if (value.isEmpty())
        return;
    const Mode mode = value == "exit" ? Mode::ExitAfterFrame : value == "cards" ? Mode::ExitAfterCards : Mode::Stay;
    // Any widget of the window may paint first (a translucent window leaves
    // the painting to its content), so the whole application is watched.
    auto* probe = new FirstFrameProbe(window, sinceStart, mode);
    QCoreApplication::instance()->installEventFilter(probe);
}

FirstFrameProbe::FirstFrameProbe(QObject* parent, const QElapsedTimer& sinceStart, Mode mode)
    : QObject(parent), _sinceStart(sinceStart), _mode(mode)
{
}

void FirstFrameProbe::_report(const char* what, bool exitAfter)
{
    // The paint event is being handled now; the frame is out once the event
    // loop comes back.
    QTimer::singleShot(0, this, [this, what, exitAfter] {
        std::printf("%s after %lld ms\n", what, static_cast<long long>(_sinceStart.elapsed()));
        std::fflush(stdout);
        if (exitAfter)
            QCoreApplication::exit(0);
    });
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return QObject::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != parent())
        return QObject::eventFilter(watched, event);
    if (!_frameDone) {
        _frameDone = true;
        _report("first frame", _mode == Mode::ExitAfterFrame);
    }
    // A card paints nothing before it starts to fade in: only a card that
    // is visible at all counts.
    if (!_cardsDone && _mode == Mode::ExitAfterCards && widget->inherits("PatientCard")
        && widget->property("appearance").toDouble() > 0.0) {
        _cardsDone = true;
        _report("first cards", true);
    }
    return QObject::eventFilter(watched, event);
}
