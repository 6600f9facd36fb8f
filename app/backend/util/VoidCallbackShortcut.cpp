/*
 * Matches key presses against four slots, each pairing a callback with a key combination or a set
 * of held keys. keyPressEvent() tries the combinations first, then compares _held with the key
 * sets, and passes on what nothing handled. _held is only right while this widget receives both
 * presses and releases, so losing the focus empties it.
 */
#include "backend/util/VoidCallbackShortcut.h"

#include "backend/util/LogicalKey.h"

#include <QKeyEvent>
#include <QVBoxLayout>

// Fills the first slot only; the other three stay without activator and callback.
VoidCallbackShortcut::VoidCallbackShortcut(QKeyCombination activator1, Callback callback1, QWidget* child,
                                           QWidget* parent)
    : VoidCallbackShortcut({activator1, std::nullopt, std::nullopt, std::nullopt},
                           {std::move(callback1), {}, {}, {}}, child, parent)
{
}

VoidCallbackShortcut::VoidCallbackShortcut(std::array<std::optional<QKeyCombination>, 4> activators,
                                           std::array<Callback, 4> callbacks, QWidget* child, QWidget* parent)
    : QWidget(parent), _activators(activators), _callbacks(std::move(callbacks)), _child(child)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_child)
        layout->addWidget(_child);
}

// Drops flags such as the keypad modifier, so Ctrl+5 on the number pad matches an activator given
// as Ctrl+5.
QKeyCombination VoidCallbackShortcut::_normalized(QKeyCombination combination)
{
    const Qt::KeyboardModifiers relevant =
        combination.keyboardModifiers()
        & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    return QKeyCombination(relevant, combination.key());
}

std::optional<VoidCallbackShortcut::ActionIntent> VoidCallbackShortcut::intentFor(QKeyCombination combination) const
{
    const QKeyCombination pressed = _normalized(combination);
    // The lowest slot wins when two activators are equal, even if its callback is empty.
    for (std::size_t i = 0; i < _activators.size(); ++i)
        if (_activators[i] && _normalized(*_activators[i]) == pressed)
            return static_cast<ActionIntent>(i);
    return std::nullopt;
}

bool VoidCallbackShortcut::invoke(ActionIntent intent) const
{
    const Callback& callback = _callbacks[static_cast<std::size_t>(intent)];
    if (!callback)
        return false;
    callback();
    return true;
}

// Giving a set clears the slot's key combination; passing nullopt clears only the set. Duplicates
// and keys past the third are dropped: {a, a, b, c, d} becomes {a, b, c}.
void VoidCallbackShortcut::setKeySet(ActionIntent intent, std::optional<KeySet> set)
{
    const auto i = static_cast<std::size_t>(intent);
    if (set) {
        _activators[i].reset();
        QList<qint64> unique;
        for (qint64 key : set->keys)
            if (!unique.contains(key) && unique.size() < 3)
                unique << key;
        set->keys = unique;
    }
    _keySets[i] = std::move(set);
}

namespace {

bool sameKeys(const QList<qint64>& held, const QList<qint64>& set)
{
    // Equal sizes plus containment prove equality only because neither list holds duplicates:
    // keyPressEvent() and setKeySet() see to that. An empty set never matches.
    if (set.isEmpty() || held.size() != set.size())
        return false;
    for (qint64 key : set)
        if (!held.contains(key))
            return false;
    return true;
}

} // namespace

void VoidCallbackShortcut::keyPressEvent(QKeyEvent* event)
{
    const std::optional<qint64> key = LogicalKey::fromEvent(*event);
    if (key && !event->isAutoRepeat() && !_held.contains(*key))
        _held << *key;
    // An activator without its callback leaves the key to the screens above.
    if (const auto intent = intentFor(event->keyCombination()); intent && invoke(*intent)) {
        event->accept();
        return;
    }
    if (key) {
        for (std::size_t i = 0; i < _keySets.size(); ++i) {
            const std::optional<KeySet>& set = _keySets[i];
            // A slot without a callback is passed over, so a later slot with the same set can
            // still fire.
            if (!set || !set->keys.contains(*key) || !sameKeys(_held, set->keys) || !_callbacks[i])
                continue;
            event->accept();
            // With repeats off, the auto-repeat is still accepted above, so it does not travel on
            // to parent widgets.
            if (!event->isAutoRepeat() || set->repeats)
                invoke(static_cast<ActionIntent>(i));
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void VoidCallbackShortcut::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats as release and press pairs: those leave it held.
    if (!event->isAutoRepeat()) {
        if (const std::optional<qint64> key = LogicalKey::fromEvent(*event))
            _held.removeAll(*key);
    }
    QWidget::keyReleaseEvent(event);
}

void VoidCallbackShortcut::focusOutEvent(QFocusEvent* event)
{
    // Releases that go elsewhere are never seen: start from nothing held.
    _held.clear();
    QWidget::focusOutEvent(event);
}

void VoidCallbackShortcut::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes the focus unless a control inside already holds it.
    QWidget* focus = focusWidget();
    if (!focus || !isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}
