#pragma once

#include "platform/PluginRegistry.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QSize>

// Control of the main window: frame, title bar, size, position, and the
// window's events by name ("focus", "blur", "moved", "resized", "maximize",
// "unmaximize", "close").
class WindowManager : public QObject, public PlatformLayer {
    Q_OBJECT
public:
    static constexpr const char* registrationKey = "WindowManagerPlugin";

    virtual void ensureInitialized() = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
    virtual void setAsFrameless() = 0;
    virtual void setTitleBarStyle(const QString& style, bool windowButtonVisibility) = 0;
    virtual void setMinimumSize(const QSize& size) = 0;
    virtual void setBounds(const QRect& bounds) = 0;
    virtual QRect getBounds() const = 0;
    virtual void show(bool inactive) = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMaximized() const = 0;
    virtual void minimize() = 0;
    virtual void close() = 0;
    virtual QWidget* window() const = 0;

signals:
    void windowEvent(const QString& name);
};
