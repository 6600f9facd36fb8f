#pragma once

#include <QKeyCombination>
#include <QList>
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
//
// An activator is one key with its modifier flags, or (the second kind) a set
// of up to three logical keys (LogicalKey ids, modifiers by side) that fires
// when the keys held inside this control are exactly that set:
//
//   shortcut->setKeySet(VoidCallbackShortcut::ActionIntent::ActionIntent2,
//                       {{LogicalKey::controlLeft, LogicalKey::altLeft, 'a'}, true});
//
// A key set with `repeats` off fires once per press of the set, not again
// while its keys are held.
class VoidCallbackShortcut : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void()>;
    enum class ActionIntent { ActionIntent1 = 0, ActionIntent2, ActionIntent3, ActionIntent4 };
    struct KeySet {
        QList<qint64> keys; // at most three; order does not matter
        bool repeats = true;
    };

    VoidCallbackShortcut(QKeyCombination activator1, Callback callback1, QWidget* child,
                         QWidget* parent = nullptr);
    VoidCallbackShortcut(std::array<std::optional<QKeyCombination>, 4> activators,
                         std::array<Callback, 4> callbacks, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // The intent an activator maps to, if any (shortcut table).
    std::optional<ActionIntent> intentFor(QKeyCombination combination) const;
    // Runs the callback of an intent (action table); false when it has none.
    bool invoke(ActionIntent intent) const;
    // Makes the activator of `intent` a key set (replacing a key combination
    // there), or removes it with nullopt.
    void setKeySet(ActionIntent intent, std::optional<KeySet> set);
    const std::optional<KeySet>& keySet(ActionIntent intent) const { return _keySets[std::size_t(intent)]; }
    // The logical keys held now, in the order they were pressed.
    const QList<qint64>& heldKeys() const { return _held; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static QKeyCombination _normalized(QKeyCombination combination);

    std::array<std::optional<QKeyCombination>, 4> _activators;
    std::array<Callback, 4> _callbacks;
    std::array<std::optional<KeySet>, 4> _keySets;
    QList<qint64> _held;
    QWidget* _child;
};
