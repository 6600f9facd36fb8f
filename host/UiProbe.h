#pragma once

#include <QObject>

class QLocalServer;

// For whole-program tests: when PELVANE_UI_PROBE names a socket path, the
// client listens there (owner only) and answers each connection with one
// JSON line listing every visible widget of its windows: class, object
// name, accessible name, text, tool tip, enabled state and the rectangle on
// the screen. A test finds a control by its text and clicks it with the
// display's own input tools, as a user would; nothing is ever sent back into
// the client through this socket.
class UiProbe : public QObject {
    Q_OBJECT
public:
    static void installIfAsked(QObject* parent);

private:
    explicit UiProbe(QObject* parent);
    void _answer();

    QLocalServer* _server = nullptr;
};
