/*
 * Appends each field straight to a buffer owned by the caller, with integers going through the
 * double encoding and texts through a byte count.
 */
#include "platform/boxes/BoxBinaryWriter.h"

#include "platform/boxes/BoxError.h"

#include <QtEndian>

#include <cstring>
#include <limits>

void BoxBinaryWriter::writeByte(quint8 value)
{
    _buffer.append(char(value));
}

void BoxBinaryWriter::writeUint32(quint32 value)
{
    char b[4];
    qToLittleEndian(value, b);
    _buffer.append(b, 4);
}

void BoxBinaryWriter::writeDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    char b[8];
    qToLittleEndian(bits, b);
    _buffer.append(b, 8);
}

void BoxBinaryWriter::writeIntPayload(qint64 value)
{
    writeDouble(double(value));
}

void BoxBinaryWriter::writeBool(bool value)
{
    writeByte(value ? 1 : 0);
}

void BoxBinaryWriter::writeString(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // The count field has 32 bits. Checking before the first write means a refused text adds
    // nothing to the buffer.
    if (quint64(utf8.size()) > std::numeric_limits<quint32>::max())
        throw BoxError(QStringLiteral("Text too long for a box."));
    // Counts UTF-8 bytes, not characters: "é" is written with count 2.
    writeUint32(quint32(utf8.size()));
    _buffer.append(utf8);
}

void BoxBinaryWriter::writeBytes(const QByteArray& bytes)
{
    _buffer.append(bytes);
}
