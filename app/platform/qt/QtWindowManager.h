/*
 * Puts the WindowManager interface on top of a QWidget that is watched but not owned; commands
 * work right after construction, while windowEvent signals start only with ensureInitialized().
 */
#pragma once

#include "platform/WindowManager.h"

#include <QPointer>

// The window manager over the host's main window. Window events are read
// with an event filter and emitted by name.
class QtWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit QtWindowManager(QWidget* window);

    void ensureInitialized() override;
    void setBackgroundColor(const QColor& color) override;
    void setAsFrameless() override;
    void setTitleBarStyle(const QString& style, bool windowButtonVisibility) override;
    void setMinimumSize(const QSize& size) override;
    void setBounds(const QRect& bounds) override;
    QRect getBounds() const override;
    void show(bool inactive) override;
    bool isMinimized() const override;
    void restore() override;
    void maximize() override;
    void unmaximize() override;
    bool isMaximized() const override;
    void minimize() override;
    void close() override;
    QWidget* window() const override { return _window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Turns null once the widget is destroyed, and window() then returns null too.
    QPointer<QWidget> _window;
    // Set when the event filter is installed; stays false without a window.
    bool _initialized = false;
};
