#pragma once

// An encoder of box frames written straight from the file format (zlib's
// CRC-32, hand-built little-endian fields), so the store's reader and writer
// are checked against bytes they did not produce themselves.

#include <QByteArray>

#include <cstring>

#include <zlib.h>


inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

inline QByteArray leDouble(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    QByteArray b(8, '\0');
    for (int i = 0; i < 8; ++i)
        b[i] = char((bits >> (8 * i)) & 0xff);
    return b;
}

inline QByteArray textKey(const QByteArray& utf8)
{
    return QByteArray(1, '\x01') + char(utf8.size()) + utf8;
}

inline QByteArray intKey(quint32 k)
{
    return QByteArray(1, '\x00') + le32(k);
}

inline QByteArray textPayload(const QByteArray& utf8)
{
    return le32(quint32(utf8.size())) + utf8;
}

// Length field + body + CRC-32 of both.
inline QByteArray frameBytes(const QByteArray& body)
{
    QByteArray f = le32(quint32(body.size() + 8)) + body;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(f.constData()), uInt(f.size()));
    return f + le32(quint32(crc));
}
