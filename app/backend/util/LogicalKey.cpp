/*
 * Translates between Qt key codes, stored numeric ids and German labels. Going from a key to an
 * id, modifiers are decided first by their side, then the table is searched, then the character
 * code is used. Going back, label() and toQtKey() search the same table by id before they fall
 * back to the character code. Each search takes the first matching row, so the order of the rows
 * matters.
 */
#include "backend/util/LogicalKey.h"

#include <QKeyEvent>

#include <array>

namespace {

// Rows may share a key or an id. For 0x10000000d the Return row stands before the Enter row, so
// that id turns back into Key_Return.
struct Entry {
    int qtKey;
    qint64 id;
    const char* label;
};

// Keys without a printable character, and the modifiers' left side.
constexpr std::array<Entry, 44> kTable{{
    {Qt::Key_Control, LogicalKey::controlLeft, "Strg links"},
    {Qt::Key_Shift, LogicalKey::shiftLeft, "Shift links"},
    {Qt::Key_Alt, LogicalKey::altLeft, "Alt links"},
    {Qt::Key_Meta, LogicalKey::metaLeft, "Meta links"},
    {Qt::Key_AltGr, LogicalKey::altRight, "Alt rechts"},
    {Qt::Key_Escape, 0x10000001bLL, "Esc"},
    {Qt::Key_Tab, 0x100000009LL, "Tab"},
    {Qt::Key_Backspace, 0x100000008LL, "Rücktaste"},
    {Qt::Key_Return, 0x10000000dLL, "Eingabe"},
    {Qt::Key_Enter, 0x10000000dLL, "Eingabe"},
    {Qt::Key_Delete, 0x10000007fLL, "Entf"},
    {Qt::Key_Insert, 0x100000407LL, "Einfg"},
    {Qt::Key_CapsLock, 0x100000104LL, "Feststelltaste"},
    {Qt::Key_Down, 0x100000301LL, "Pfeil unten"},
    {Qt::Key_Left, 0x100000302LL, "Pfeil links"},
    {Qt::Key_Right, 0x100000303LL, "Pfeil rechts"},
    {Qt::Key_Up, 0x100000304LL, "Pfeil oben"},
    {Qt::Key_End, 0x100000305LL, "Ende"},
    {Qt::Key_Home, 0x100000306LL, "Pos1"},
    {Qt::Key_PageDown, 0x100000307LL, "Bild ab"},
    {Qt::Key_PageUp, 0x100000308LL, "Bild auf"},
    {Qt::Key_F1, 0x100000801LL, "F1"},
    {Qt::Key_F2, 0x100000802LL, "F2"},
    {Qt::Key_F3, 0x100000803LL, "F3"},
    {Qt::Key_F4, 0x100000804LL, "F4"},
    {Qt::Key_F5, 0x100000805LL, "F5"},
    {Qt::Key_F6, 0x100000806LL, "F6"},
    {Qt::Key_F7, 0x100000807LL, "F7"},
    {Qt::Key_F8, 0x100000808LL, "F8"},
    {Qt::Key_F9, 0x100000809LL, "F9"},
    {Qt::Key_F10, 0x10000080aLL, "F10"},
    {Qt::Key_F11, 0x10000080bLL, "F11"},
    {Qt::Key_F12, 0x10000080cLL, "F12"},
    {Qt::Key_Print, 0x100000608LL, "Druck"},
    {Qt::Key_ScrollLock, 0x10000010cLL, "Rollen"},
    {Qt::Key_Pause, 0x100000509LL, "Pause"},
    {Qt::Key_NumLock, 0x10000010aLL, "Num"},
    {Qt::Key_Menu, 0x100000505LL, "Menü"},
    {Qt::Key_Super_L, LogicalKey::metaLeft, "Meta links"},
    {Qt::Key_Super_R, LogicalKey::metaRight, "Meta rechts"},
    {Qt::Key_Space, 0x20LL, "Leertaste"},
    // Right sides: reached through the native key only.
    {Qt::Key_Control, LogicalKey::controlRight, "Strg rechts"},
    {Qt::Key_Shift, LogicalKey::shiftRight, "Shift rechts"},
    {Qt::Key_Alt, LogicalKey::altRight, "Alt rechts"},
}};

// X11 keysyms of the right-hand modifiers.
constexpr quint32 XK_Shift_R = 0xffe2;
constexpr quint32 XK_Control_R = 0xffe4;
constexpr quint32 XK_Meta_R = 0xffe8;
constexpr quint32 XK_Alt_R = 0xffea;
constexpr quint32 XK_Super_R = 0xffec;

// Left-hand keysyms and 0 are not listed and so give false. Meta_R and Super_R both count, as
// either makes Key_Meta a right-side key.
bool isRightSide(quint32 nativeKey)
{
    return nativeKey == XK_Shift_R || nativeKey == XK_Control_R || nativeKey == XK_Meta_R || nativeKey == XK_Alt_R
           || nativeKey == XK_Super_R;
}

} // namespace

std::optional<qint64> LogicalKey::fromQtKey(int qtKey, quint32 nativeKey, const QString& text)
{
    const bool right = isRightSide(nativeKey);
    // Must come before the table search, which would find the left-side rows first. Key_Control
    // with 0xffe4 gives 0x200000101, with 0 it gives 0x200000100.
    switch (qtKey) {
    case Qt::Key_Control:
        return right ? controlRight : controlLeft;
    case Qt::Key_Shift:
        return right ? shiftRight : shiftLeft;
    case Qt::Key_Alt:
        return right ? altRight : altLeft;
    case Qt::Key_Meta:
        return right ? metaRight : metaLeft;
    default:
        break;
    }
    // The right-side rows at the table's end are not reached here, because their keys have already
    // returned from the switch.
    for (const Entry& e : kTable)
        if (e.qtKey == qtKey)
            return e.id;
    // Latin letters and digits by Qt's key, so modifiers do not change them.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qint64(qtKey - Qt::Key_A + 'a');
    // Qt's digit codes equal the character codes, so Key_5 is already 0x35.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return qint64(qtKey);
    // Other printable keys (umlauts, punctuation): their code point, lower case.
    if (qtKey > 0x20 && qtKey < 0x01000000)
        return qint64(QChar::toLower(char32_t(qtKey)));
    // Last resort for a key code not covered above: the first character of the text, in lower
    // case. Control characters are not printable and give no id.
    if (!text.isEmpty() && text.at(0).isPrint())
        return qint64(QChar::toLower(text.toUcs4().value(0)));
    return std::nullopt;
}

std::optional<qint64> LogicalKey::fromEvent(const QKeyEvent& event)
{
    // The native key decides a modifier's side; where Qt has none it is 0, which counts as left.
    return fromQtKey(event.key(), event.nativeVirtualKey(), event.text());
}

QString LogicalKey::label(qint64 id)
{
    // Searched first so that the space, 0x20, gets its name instead of a blank label.
    for (const Entry& e : kTable)
        if (e.id == id)
            return QString::fromUtf8(e.label);
    // Covers the code points above the space up to 0x10ffff: 0x61 becomes "A". Upper case can be
    // longer than one character, as "ß" becomes "SS".
    if (id > 0x20 && id < 0x110000) {
        const char32_t c = char32_t(id);
        return QString::fromUcs4(&c, 1).toUpper();
    }
    return QStringLiteral("0x") + QString::number(id, 16);
}

std::optional<int> LogicalKey::toQtKey(qint64 id)
{
    // The side is lost for Control and Shift: controlLeft and controlRight both give Key_Control.
    // altRight gives Key_AltGr, whose row stands before the right Alt row.
    for (const Entry& e : kTable)
        if (e.id == id)
            return e.qtKey;
    if (id >= 'a' && id <= 'z')
        return int(Qt::Key_A + (id - 'a'));
    // Qt codes printable keys by their upper-case character, so "ä" (0xe4) gives 0xc4; digits and
    // punctuation have no case and stay as they are.
    if (id > 0x20 && id < 0x110000)
        return int(QChar::toUpper(char32_t(id)));
    return std::nullopt;
}
