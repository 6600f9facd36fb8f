#pragma once

#include <QString>
#include <QtGlobal>

// Reads the little-endian fields of one frame from a byte range. Every read
// past the end of the range throws BoxError("Unexpected end of frame.").
class BoxBinaryReader {
public:
    BoxBinaryReader(const char* data, qsizetype size) : _data(data), _size(size) {}

    qsizetype remaining() const { return _size - _pos; }
    qsizetype position() const { return _pos; }

    quint8 readByte();
    quint32 readUint32();
    double readDouble();
    // An integer stored as a double (type 1 payload). Truncates toward zero
    // and saturates at the qint64 range; a NaN or infinity is unreadable.
    qint64 readIntPayload();
    bool readBool();
    // A 4-byte count followed by that many bytes of UTF-8.
    QString readString();
    QString readString(quint32 byteCount);

private:
    const char* take(qsizetype n);

    const char* _data;
    qsizetype _size;
    qsizetype _pos = 0;
};
