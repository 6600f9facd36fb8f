/*
 * Records Qt messages while an object lives, by taking over the process-wide message handler and
 * restoring the earlier one afterwards. The handler is a static function without an object, so it
 * finds the live capture through a shared pointer.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects what the store prints to the console.
class ConsoleCapture {
public:
    ConsoleCapture() { _previous = qInstallMessageHandler(&ConsoleCapture::handler); current() = this; }
    ~ConsoleCapture()
    {
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    const QStringList& lines() const { return _lines; }

private:
    static ConsoleCapture*& current()
    {
        static ConsoleCapture* c = nullptr;
        return c;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (current())
            current()->_lines.append(msg);
    }
    QtMessageHandler _previous = nullptr;
    QStringList _lines;
};
