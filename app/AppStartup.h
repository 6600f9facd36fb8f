#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class PluginRegistry;
class QMainWindow;
class WindowGeometryKeeper;

// The client's start: arguments, working directory, boxes, start argument,
// configuration, logging and the main window, in this order.
class AppStartup {
public:
    // Shows a start failure to the user (German text); the host's default
    // is a message box, tests pass their own.
    using ErrorReporter = std::function<void(const QString& title, const QString& message)>;

    AppStartup(QMainWindow* window, PluginRegistry* registry, ErrorReporter reporter = {});

    // Runs every step; false when the start had to end: the user was shown
    // the German reason, the English detail went to standard error (and to
    // the log, once logging had started). Nothing throws out of it.
    bool run(const QStringList& arguments);

    WindowGeometryKeeper* geometryKeeper() const { return _keeper; }

private:
    bool runSteps(const QStringList& arguments);
    bool fail(const QString& germanMessage, const QString& englishDetail);
    bool openBoxes();
    void shapeAndShowWindow();

    QMainWindow* _window;
    PluginRegistry* _registry;
    ErrorReporter _reporter;
    WindowGeometryKeeper* _keeper = nullptr;
};
