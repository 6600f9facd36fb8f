#include "backend/util/VoidCallbackShortcut.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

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
    EXPECT_FALSE(sendKey(&shortcut, Qt::Key_Escape, Qt::ShiftModifier));
    EXPECT_EQ(calls, 5);
}

TEST(VoidCallbackShortcut, FourActivatorsMapToTheirCallbacks)
{
    std::vector<int> calls;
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
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
    EXPECT_EQ(calls, 0);
    QTest::keyClick(content, Qt::Key_A);
    EXPECT_EQ(calls, 1);
}

} // namespace
