#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <vector>

class WindowManager;

// Follows the main window's events: remembers its last position and size,
// writes the maximised state at once, and does the closing work when the
// window closes (close hooks such as ending the server session, then the
// geometry, then the exit banner of the log). Its writes go through
// BoxWrites: a failed one is logged and shown, and nothing throws out of the
// window's events; a closing step that fails is logged and the next runs.
class WindowGeometryKeeper : public QObject {
    Q_OBJECT
public:
    explicit WindowGeometryKeeper(WindowManager* windowManager, QObject* parent = nullptr);

    // Run first when the window closes, in the order added.
    static void addCloseHook(std::function<void()> hook);
    static void clearCloseHooks();

    QPointF lastOffset() const { return _lastOffset; }
    QSizeF lastSize() const { return _lastSize; }

    void onWindowEvent(const QString& name);
    void saveOffsetAndSize();
    void saveMaximize(bool maximized);

private:
    WindowManager* _wm;
    QPointF _lastOffset;
    QSizeF _lastSize;
};
