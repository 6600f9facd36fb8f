#include "FirstFrameProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

void FirstFrameProbe::installIfAsked(QObject* window, const QElapsedTimer& sinceStart)
{
    const QByteArray mode = qgetenv("PELVANE_FIRST_FRAME_PROBE");
    if (mode.isEmpty())
        return;
    // Any widget of the window may paint first (a translucent window leaves
    // the painting to its content), so the whole application is watched.
    auto* probe = new FirstFrameProbe(window, sinceStart, mode == "exit");
    QCoreApplication::instance()->installEventFilter(probe);
}

FirstFrameProbe::FirstFrameProbe(QObject* parent, const QElapsedTimer& sinceStart, bool exitAfter)
    : QObject(parent), _sinceStart(sinceStart), _exitAfter(exitAfter)
{
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!_done && event->type() == QEvent::Paint && widget && widget->window() == parent()) {
        _done = true;
        // The paint event is being handled now; the frame is out once the
        // event loop comes back.
        QTimer::singleShot(0, this, [this] {
            std::printf("first frame after %lld ms\n", static_cast<long long>(_sinceStart.elapsed()));
            std::fflush(stdout);
            if (_exitAfter)
                QCoreApplication::exit(0);
        });
    }
    return QObject::eventFilter(watched, event);
}
