#pragma once

#include <QPointer>
#include <QWidget>

// The client's main window, for code that must reach it without a screen of
// its own (dialogs opened after the screen that asked for them is gone).
class AppWindow {
public:
    static QWidget* mainWindow() { return window(); }
    static void setMainWindow(QWidget* w) { window() = w; }

private:
    static QPointer<QWidget>& window()
    {
        static QPointer<QWidget> w;
        return w;
    }
};
