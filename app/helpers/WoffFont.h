#pragma once

#include <QByteArray>
#include <QString>

// Reads a WOFF 1.0 font file (zlib-compressed tables) into the plain
// OpenType/TrueType font it wraps. The font database takes the result at once;
// given the WOFF file itself, it unpacks it again each time it opens the face.
class WoffFont {
public:
    // The plain font; empty when `woff` is no well-formed WOFF 1.0 file, with
    // the reason in `error` (English).
    static QByteArray toSfnt(const QByteArray& woff, QString* error = nullptr);

    // No font of ours comes near this; a file that claims more is refused.
    static constexpr quint32 MaxSfntBytes = 32u * 1024u * 1024u;
};
