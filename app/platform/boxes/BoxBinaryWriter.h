#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Appends the little-endian fields of frames to a buffer.
class BoxBinaryWriter {
public:
    explicit BoxBinaryWriter(QByteArray& buffer) : _buffer(buffer) {}

    void writeByte(quint8 value);
    void writeUint32(quint32 value);
    void writeDouble(double value);
    // An integer as a type 1 payload: the nearest double (exact up to 2^53).
    void writeIntPayload(qint64 value);
    void writeBool(bool value);
    // A 4-byte byte count followed by the UTF-8 bytes.
    void writeString(const QString& value);
    void writeBytes(const QByteArray& bytes);

    QByteArray& buffer() { return _buffer; }

private:
    QByteArray& _buffer;
};
