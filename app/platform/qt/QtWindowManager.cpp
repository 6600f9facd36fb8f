/*
 * Drives one QWidget window for the WindowManager interface and reports what happens to it as
 * windowEvent signals. Commands go straight to the widget, each behind a null check, because the
 * QPointer clears itself when the widget is destroyed. The way back is the event filter, which
 * turns Qt events into names; it runs only after ensureInitialized() has installed it.
 */
#include "platform/qt/QtWindowManager.h"

#include <QEvent>
#include <QWindowStateChangeEvent>

QtWindowManager::QtWindowManager(QWidget* window) : _window(window) {}

void QtWindowManager::ensureInitialized()
{
    if (_initialized || !_window)
        return;
    _initialized = true;
    _window->installEventFilter(this);
}

void QtWindowManager::setBackgroundColor(const QColor& color)
{
    if (!_window)
        return;
    // Only alpha 0 makes the window translucent; a colour with alpha 128 leaves the attribute off.
    _window->setAttribute(Qt::WA_TranslucentBackground, color.alpha() == 0);
    QPalette pal = _window->palette();
    pal.setColor(QPalette::Window, color);
    _window->setPalette(pal);
}

void QtWindowManager::setAsFrameless()
{
    // Qt hides a visible window when its flags change, so show() has to follow before it can be
    // seen again.
    if (_window)
        _window->setWindowFlag(Qt::FramelessWindowHint, true);
}

void QtWindowManager::setTitleBarStyle(const QString& style, bool windowButtonVisibility)
{
    // A frameless window has no system title bar here; the client draws its
    // own bar with the window buttons.
    Q_UNUSED(style);
    Q_UNUSED(windowButtonVisibility);
}

void QtWindowManager::setMinimumSize(const QSize& size)
{
    if (_window)
        _window->setMinimumSize(size);
}

void QtWindowManager::setBounds(const QRect& bounds)
{
    if (_window)
        _window->setGeometry(bounds);
}

QRect QtWindowManager::getBounds() const
{
    if (!_window)
        return {};
    // A maximized window reports the geometry it returns to, not the one that fills the screen.
    return _window->isMaximized() ? _window->normalGeometry() : _window->geometry();
}

void QtWindowManager::show(bool inactive)
{
    if (!_window)
        return;
    // show() keeps the window state, so a minimized window would stay minimized without this.
    if (_window->isMinimized())
        _window->showNormal();
    // Set on every call, so that an earlier inactive show does not carry over to a later active
    // one.
    _window->setAttribute(Qt::WA_ShowWithoutActivating, inactive);
    _window->show();
}

bool QtWindowManager::isMinimized() const { return _window && _window->isMinimized(); }

void QtWindowManager::restore()
{
    if (_window)
        _window->showNormal();
}

void QtWindowManager::maximize()
{
    if (_window)
        _window->showMaximized();
}

void QtWindowManager::unmaximize()
{
    if (_window)
        _window->showNormal();
}

bool QtWindowManager::isMaximized() const { return _window && _window->isMaximized(); }

void QtWindowManager::minimize()
{
    if (_window)
        _window->showMinimized();
}

void QtWindowManager::close()
{
    if (_window)
        _window->close();
}

// Only observes: the base filter returns false, so the window still handles the event itself.
// "close" is therefore emitted before the widget has accepted or refused the closing.
bool QtWindowManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window) {
        switch (event->type()) {
        case QEvent::WindowActivate: emit windowEvent(QStringLiteral("focus")); break;
        case QEvent::WindowDeactivate: emit windowEvent(QStringLiteral("blur")); break;
        case QEvent::Move: emit windowEvent(QStringLiteral("moved")); break;
        case QEvent::Resize: emit windowEvent(QStringLiteral("resized")); break;
        case QEvent::Close: emit windowEvent(QStringLiteral("close")); break;
        case QEvent::WindowStateChange: {
            // The event carries only the old state; the new one is read from the window. Going
            // from normal to minimized gives false and false, so nothing is emitted.
            const auto* e = static_cast<QWindowStateChangeEvent*>(event);
            const bool was = e->oldState() & Qt::WindowMaximized;
            const bool is = _window->isMaximized();
            if (is && !was)
                emit windowEvent(QStringLiteral("maximize"));
            else if (was && !is)
                emit windowEvent(QStringLiteral("unmaximize"));
            break;
        }
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}
