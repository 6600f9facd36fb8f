/*
 * Runs a table of Qt keys, some with native key codes, through the conversion to a stored id and
 * on to a German label, then checks the way back to Qt keys and the ids read from key events.
 */
#include "backend/util/LogicalKey.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

TEST(LogicalKey, QtKeysMapToStoredIdsAndLabels)
{
    struct Case {
        int qtKey;
        quint32 native;
        qint64 id;
        const char* label;
    };
    const Case cases[] = {
        {Qt::Key_Control, 0, 0x200000100LL, "Strg links"},      // no native key: left
        {Qt::Key_Control, 0xffe3, 0x200000100LL, "Strg links"}, // Control_L
        {Qt::Key_Control, 0xffe4, 0x200000101LL, "Strg rechts"},
        {Qt::Key_Alt, 0, 0x200000104LL, "Alt links"},
        {Qt::Key_Alt, 0xffea, 0x200000105LL, "Alt rechts"},
        {Qt::Key_Shift, 0xffe2, 0x200000103LL, "Shift rechts"},
        {Qt::Key_A, 0, 0x61, "A"},
        {Qt::Key_V, 0, 0x76, "V"},
        {Qt::Key_K, 0, 0x6b, "K"},
        {Qt::Key_5, 0, 0x35, "5"},
        {Qt::Key_Adiaeresis, 0, 0xe4, "Ä"},
        {Qt::Key_Escape, 0, 0x10000001bLL, "Esc"},
        {Qt::Key_F5, 0, 0x100000805LL, "F5"},
        {Qt::Key_Space, 0, 0x20, "Leertaste"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The native code decides the side: Qt::Key_Control with 0xffe4 gives 0x200000101, with 0
        // or 0xffe3 it gives 0x200000100.
        EXPECT_EQ(LogicalKey::fromQtKey(c.qtKey, c.native), c.id);
        EXPECT_EQ(LogicalKey::label(c.id), QString::fromUtf8(c.label));
    }
    EXPECT_EQ(LogicalKey::toQtKey(0x61), Qt::Key_A);
    // The side is lost on the way back, since Qt has one key code for both Controls.
    EXPECT_EQ(LogicalKey::toQtKey(0x200000101LL), Qt::Key_Control);
    EXPECT_EQ(LogicalKey::fromQtKey(Qt::Key_unknown), std::nullopt);
    EXPECT_EQ(LogicalKey::label(0x300000000LL), QStringLiteral("0x300000000"));

    // From a key event: the native virtual key gives the side.
    QKeyEvent rightAlt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, 0, 0xffea, 0);
    EXPECT_EQ(LogicalKey::fromEvent(rightAlt), LogicalKey::altRight);
    // With Control held the text is the control character 0x01, so the id has to come from the key
    // code.
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    EXPECT_EQ(LogicalKey::fromEvent(a), 0x61);
}
