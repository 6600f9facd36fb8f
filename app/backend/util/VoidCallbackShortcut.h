#pragma once

#include <QKeyCombination>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

// Binds up to four keyboard shortcuts of a screen to callbacks, e.g. Escape to
// leave the screen. It wraps the screen's content, takes the keyboard focus as
// soon as it is shown, and runs a callback when its activator is pressed
// inside it and no control below has taken the key (repeats included).
// An activator without its callback does nothing; a callback without its
// activator is never called.
class VoidCallbackShortcut : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void()>;
    enum class ActionIntent { ActionIntent1 = 0, ActionIntent2, ActionIntent3, ActionIntent4 };

    VoidCallbackShortcut(QKeyCombination activator1, Callback callback1, QWidget* child,
                         QWidget* parent = nullptr);
    VoidCallbackShortcut(std::array<std::optional<QKeyCombination>, 4> activators,
                         std::array<Callback, 4> callbacks, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // The intent an activator maps to, if any (shortcut table).
    std::optional<ActionIntent> intentFor(QKeyCombination combination) const;
    // Runs the callback of an intent (action table); false when it has none.
    bool invoke(ActionIntent intent) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static QKeyCombination _normalized(QKeyCombination combination);

    std::array<std::optional<QKeyCombination>, 4> _activators;
    std::array<Callback, 4> _callbacks;
    QWidget* _child;
};
