/*
 * Sends key events to a widget that wraps some content and calls back on chosen keys. Events go to
 * the wrapper itself or to its content, from where unhandled ones climb up to it. Two kinds of
 * activator share the numbered callbacks: a key combination is compared with the single event,
 * while a key set is compared with the keys held at that moment. For key sets, presses and
 * releases therefore have to be sent in pairs, or a key stays held.
 */
#include "backend/util/VoidCallbackShortcut.h"

#include "backend/util/LogicalKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The result tells whether somebody took the press; false means that it was passed on. sendEvent()
// works synchronously, so the event can live on the stack.
bool sendKey(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = {}, bool autoRepeat = false)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, QString(), autoRepeat);
    QApplication::sendEvent(to, &press);
    return press.isAccepted();
}

TEST(VoidCallbackShortcut, EscapeCallsOnEveryPressAndRepeat)
{
    int calls = 0;
    auto* child = new QLabel(QStringLiteral("Seite"));
    VoidCallbackShortcut shortcut(Qt::Key_Escape, [&] { ++calls; }, child);
    shortcut.show();
    // A widget has the focus only in the active window, so this is needed for the check below.
    QApplication::setActiveWindow(&shortcut);
    EXPECT_TRUE(shortcut.hasFocus()); // takes the focus when shown
    QTest::keyClick(&shortcut, Qt::Key_Escape);
    QTest::keyClick(child, Qt::Key_Escape); // from the content, passed up
    EXPECT_EQ(calls, 2);
    // Holding the key: repeats count too.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sendKey(child, Qt::Key_Escape, {}, true));
    EXPECT_EQ(calls, 5);
    // Other keys and other modifiers are left alone.
    EXPECT_FALSE(sendKey(&shortcut, Qt::Key_A));
    // Modifiers must match exactly: Escape with Shift is not Escape.
    EXPECT_FALSE(sendKey(&shortcut, Qt::Key_Escape, Qt::ShiftModifier));
    EXPECT_EQ(calls, 5);
}

TEST(VoidCallbackShortcut, FourActivatorsMapToTheirCallbacks)
{
    std::vector<int> calls;
    // Activator and callback belong together by position, the first with the first and so on.
    VoidCallbackShortcut shortcut(
        {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_S),
         QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, Qt::Key_L),
         QKeyCombination(Qt::MetaModifier, Qt::Key_Space)},
        {[&] { calls.push_back(1); }, [&] { calls.push_back(2); }, [&] { calls.push_back(3); },
         [&] { calls.push_back(4); }},
        new QWidget);
    shortcut.show();
    using I = VoidCallbackShortcut::ActionIntent;
    EXPECT_EQ(shortcut.intentFor(QKeyCombination(Qt::Key_Escape)), I::ActionIntent1);
    EXPECT_EQ(shortcut.intentFor(QKeyCombination(Qt::ControlModifier, Qt::Key_S)), I::ActionIntent2);
    // The keypad flag does not matter.
    EXPECT_EQ(shortcut.intentFor(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_S)),
              I::ActionIntent2);
    EXPECT_EQ(shortcut.intentFor(QKeyCombination(Qt::Key_S)), std::nullopt);

    // Sent in another order than they were bound, so the list 3, 4, 2, 1 shows that the key picks
    // the callback.
    sendKey(&shortcut, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    sendKey(&shortcut, Qt::Key_Space, Qt::MetaModifier);
    sendKey(&shortcut, Qt::Key_S, Qt::ControlModifier);
    sendKey(&shortcut, Qt::Key_Escape);
    EXPECT_EQ(calls, (std::vector<int>{3, 4, 2, 1}));
}

TEST(VoidCallbackShortcut, ActivatorWithoutCallbackAndCallbackWithoutActivatorDoNothing)
{
    int second = 0, third = 0;
    VoidCallbackShortcut shortcut({QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::Key_F5), std::nullopt,
                                   std::nullopt},
                                  {[] {}, {}, [&] { ++third; }, {}}, new QWidget);
    shortcut.show();
    EXPECT_FALSE(sendKey(&shortcut, Qt::Key_F5)); // bound, but nothing to call: passed on
    // Invoking the slot directly also reports false when its callback is empty.
    EXPECT_FALSE(shortcut.invoke(VoidCallbackShortcut::ActionIntent::ActionIntent2));
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 0);
}

TEST(VoidCallbackShortcut, ControlBelowThatTakesTheKeyWins)
{
    int calls = 0;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* edit = new QLineEdit;
    layout->addWidget(edit);
    VoidCallbackShortcut shortcut(QKeyCombination(Qt::Key_A), [&] { ++calls; }, content);
    shortcut.show();
    QApplication::setActiveWindow(&shortcut);
    // The line edit accepts the key, so the press never climbs to the shortcut. The plain widget
    // further down ignores it, and there the shortcut fires.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
    EXPECT_EQ(calls, 0);
    QTest::keyClick(content, Qt::Key_A);
    EXPECT_EQ(calls, 1);
}

} // namespace

namespace {

// The modifiers stay empty even while Control or Alt counts as held, because key sets go by the
// keys pressed and not by the event's flags. A native key of 0 stands for the left side.
void pressKey(QWidget* to, Qt::Key key, quint32 nativeKey = 0, bool autoRepeat = false)
{
    QKeyEvent press(QEvent::KeyPress, key, {}, 0, nativeKey, 0, QString(), autoRepeat);
    QApplication::sendEvent(to, &press);
}

void releaseKey(QWidget* to, Qt::Key key, quint32 nativeKey = 0, bool autoRepeat = false)
{
    QKeyEvent release(QEvent::KeyRelease, key, {}, 0, nativeKey, 0, QString(), autoRepeat);
    QApplication::sendEvent(to, &release);
}

} // namespace

TEST(VoidCallbackShortcut, KeySetFiresWhenTheHeldKeysAreTheSet)
{
    using I = VoidCallbackShortcut::ActionIntent;
    int escapes = 0, photos = 0, videos = 0;
    VoidCallbackShortcut shortcut({QKeyCombination(Qt::Key_Escape), std::nullopt, std::nullopt, std::nullopt},
                                  {[&] { ++escapes; }, [&] { ++photos; }, [&] { ++videos; }, {}}, new QWidget);
    // The flag at the end says whether the set fires again on repeats. A letter's id is its
    // lower-case character code, so 'a' can stand beside the ids of Control and Alt.
    shortcut.setKeySet(I::ActionIntent2, VoidCallbackShortcut::KeySet{{LogicalKey::controlLeft, LogicalKey::altLeft, 'a'}, true});
    shortcut.setKeySet(I::ActionIntent3, VoidCallbackShortcut::KeySet{{LogicalKey::controlLeft, LogicalKey::altLeft, 'v'}, false});
    shortcut.show();

    // Any order of pressing gives the set.
    pressKey(&shortcut, Qt::Key_A);
    pressKey(&shortcut, Qt::Key_Alt);
    EXPECT_EQ(photos, 0);
    pressKey(&shortcut, Qt::Key_Control);
    EXPECT_EQ(photos, 1);
    // The photo set repeats while held.
    pressKey(&shortcut, Qt::Key_A, 0, true);
    pressKey(&shortcut, Qt::Key_A, 0, true);
    EXPECT_EQ(photos, 3);
    // A fourth key held: the set is no longer matched.
    pressKey(&shortcut, Qt::Key_B);
    EXPECT_EQ(photos, 3);
    // The held keys match the photo set again here, yet photos is still 3 at the end: a release
    // does not fire.
    releaseKey(&shortcut, Qt::Key_B);
    // Control and Alt stay held, so V alone completes the video set.
    releaseKey(&shortcut, Qt::Key_A);

    // The video set fires once, however long it is held (repeats come as
    // release and press pairs marked as repeats).
    pressKey(&shortcut, Qt::Key_V);
    EXPECT_EQ(videos, 1);
    // A release marked as a repeat must not take V out of the held keys, or each pair would count
    // as a new press.
    for (int i = 0; i < 10; ++i) {
        releaseKey(&shortcut, Qt::Key_V, 0, true);
        pressKey(&shortcut, Qt::Key_V, 0, true);
    }
    EXPECT_EQ(videos, 1);
    // A real release arms the set again, so the next press brings the count to 2.
    releaseKey(&shortcut, Qt::Key_V);
    pressKey(&shortcut, Qt::Key_V);
    EXPECT_EQ(videos, 2);
    releaseKey(&shortcut, Qt::Key_V);

    // Right Control (X11 keysym Control_R) is another key than left Control.
    releaseKey(&shortcut, Qt::Key_Control);
    // Left Alt was never released and is the one key left, so the next presses differ from the
    // video set in the side of Control alone.
    EXPECT_EQ(shortcut.heldKeys(), QList<qint64>{LogicalKey::altLeft});
    pressKey(&shortcut, Qt::Key_Control, 0xffe4);
    pressKey(&shortcut, Qt::Key_V);
    EXPECT_EQ(videos, 2);
    // The first kind of activator is unchanged beside key sets.
    QTest::keyClick(&shortcut, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(photos, 3);
}

TEST(VoidCallbackShortcut, KeySetWithoutCallbackOrRemovedDoesNothing)
{
    using I = VoidCallbackShortcut::ActionIntent;
    int calls = 0;
    VoidCallbackShortcut shortcut(Qt::Key_Escape, [&] { ++calls; }, new QWidget);
    shortcut.setKeySet(I::ActionIntent2, VoidCallbackShortcut::KeySet{{'x'}, true});
    shortcut.show();
    pressKey(&shortcut, Qt::Key_X);
    releaseKey(&shortcut, Qt::Key_X);
    // The second 'x' is dropped and the list is cut to three keys, so 'w' falls away and x, y, z
    // remain.
    shortcut.setKeySet(I::ActionIntent1, VoidCallbackShortcut::KeySet{{'x', 'x', 'y', 'z', 'w'}, true});
    EXPECT_EQ(shortcut.keySet(I::ActionIntent1)->keys, (QList<qint64>{'x', 'y', 'z'}));
    EXPECT_EQ(shortcut.intentFor(QKeyCombination(Qt::Key_Escape)), std::nullopt); // replaced
    pressKey(&shortcut, Qt::Key_Z);
    pressKey(&shortcut, Qt::Key_Y);
    pressKey(&shortcut, Qt::Key_X);
    // Two keys do nothing; the third press completes the set and fires once.
    EXPECT_EQ(calls, 1);
    shortcut.setKeySet(I::ActionIntent1, std::nullopt);
    // Y and Z are still held, so pressing X again would complete the set if it had not been
    // removed.
    releaseKey(&shortcut, Qt::Key_X);
    pressKey(&shortcut, Qt::Key_X);
    EXPECT_EQ(calls, 1);
}
