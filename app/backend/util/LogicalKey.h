#pragma once

#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

// Logical key ids that the client stores (box "videograbber", keys image_1 and
// the like) and turns back into labels. One table maps Qt's keys to them:
// a printable key is its lower-case code point (A is 0x61), the other keys
// have ids above 0x100000000, and the modifiers one id per side (left Control
// 0x200000100, right Control 0x200000101, ...). Qt gives no side for a
// modifier; it comes from the native key (the X11 keysym), and a key without
// one counts as left.
class LogicalKey {
public:
    static constexpr qint64 controlLeft = 0x200000100LL;
    static constexpr qint64 controlRight = 0x200000101LL;
    static constexpr qint64 shiftLeft = 0x200000102LL;
    static constexpr qint64 shiftRight = 0x200000103LL;
    static constexpr qint64 altLeft = 0x200000104LL;
    static constexpr qint64 altRight = 0x200000105LL;
    static constexpr qint64 metaLeft = 0x200000106LL;
    static constexpr qint64 metaRight = 0x200000107LL;

    // The id of a Qt key; `nativeKey` (an X11 keysym, 0 when unknown) gives a
    // modifier's side. None for a key the table does not know.
    static std::optional<qint64> fromQtKey(int qtKey, quint32 nativeKey = 0, const QString& text = {});
    static std::optional<qint64> fromEvent(const QKeyEvent& event);
    // "Strg links", "Alt links", "A", "F5", "Leertaste" ...; for an unknown
    // id the id in hexadecimal.
    static QString label(qint64 id);
    // The Qt key of an id, for keys Qt names (none for an unknown id).
    static std::optional<int> toQtKey(qint64 id);
};
