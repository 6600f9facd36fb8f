/*
 * Walks a cursor over a byte range it does not own: take checks the bounds and moves the cursor,
 * and the typed reads decode the bytes it returns.
 */
#include "platform/boxes/BoxBinaryReader.h"

#include "platform/boxes/BoxError.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

const char* BoxBinaryReader::take(qsizetype n)
{
    // Comparing n with what remains, rather than adding it to the position, cannot overflow; a
    // refused read leaves the cursor where it was.
    if (n < 0 || n > remaining())
        throw BoxError(QStringLiteral("Unexpected end of frame."));
    const char* p = _data + _pos;
    _pos += n;
    return p;
}

quint8 BoxBinaryReader::readByte()
{
    return quint8(*take(1));
}

quint32 BoxBinaryReader::readUint32()
{
    return qFromLittleEndian<quint32>(take(4));
}

double BoxBinaryReader::readDouble()
{
    const quint64 bits = qFromLittleEndian<quint64>(take(8));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

qint64 BoxBinaryReader::readIntPayload()
{
    const double d = readDouble();
    // A NaN would slip through both range checks below and reach the cast, whose result would be
    // undefined.
    if (!std::isfinite(d))
        throw BoxError(QStringLiteral("Cannot read an integer from a non-finite number."));
    // 2^63 is the first double above the qint64 range.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    // Strictly less, because -2^63 itself fits a qint64.
    if (d < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

bool BoxBinaryReader::readBool()
{
    return readByte() != 0;
}

QString BoxBinaryReader::readString()
{
    return readString(readUint32());
}

QString BoxBinaryReader::readString(quint32 byteCount)
{
    if (qint64(byteCount) > qint64(remaining()))
        throw BoxError(QStringLiteral("Unexpected end of frame."));
    const char* p = take(qsizetype(byteCount));
    return QString::fromUtf8(p, qsizetype(byteCount));
}
