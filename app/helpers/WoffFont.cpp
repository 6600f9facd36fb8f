/*
 * Checks the header and the whole table directory first, adding up the output size, then allocates
 * once and writes the sfnt header, directory and tables in a single pass. Tables keep their WOFF
 * order and their stored checksums. Each failure leaves through failed(), which returns an empty
 * array.
 */
#include "helpers/WoffFont.h"

#include <QList>
#include <QtEndian>

#include <zlib.h>

#include <cstring>

namespace {

constexpr quint32 kSignature = 0x774F4646; // "wOFF"
constexpr qsizetype kHeaderBytes = 44;
constexpr qsizetype kEntryBytes = 20;

struct Table {
    quint32 tag = 0;
    quint32 offset = 0;
    quint32 compLength = 0;
    quint32 origLength = 0;
    quint32 checksum = 0;
};

quint32 u32(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }
quint16 u16(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint16>(b.constData() + at); }

// Rounds up to a multiple of four, the alignment of sfnt tables: 5 gives 8, and 8 stays 8.
quint64 padded(quint64 n) { return (n + 3) & ~quint64(3); }

QByteArray failed(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return {};
}

} // namespace

QByteArray WoffFont::toSfnt(const QByteArray& woff, QString* error)
{
    if (woff.size() < kHeaderBytes)
        return failed(error, QStringLiteral("shorter than a WOFF header"));
    if (u32(woff, 0) != kSignature)
        return failed(error, QStringLiteral("not a WOFF 1.0 file"));
    const quint32 flavor = u32(woff, 4);
    const quint16 count = u16(woff, 12);
    if (count == 0)
        return failed(error, QStringLiteral("no tables"));
    // This must hold before the loop reads the entries, since u32 checks no bounds.
    if (kHeaderBytes + qsizetype(count) * kEntryBytes > woff.size())
        return failed(error, QStringLiteral("the table directory runs past the end"));

    QList<Table> tables;
    tables.reserve(count);
    quint64 sfntBytes = 12 + 16 * quint64(count);
    for (int i = 0; i < count; ++i) {
        const qsizetype at = kHeaderBytes + qsizetype(i) * kEntryBytes;
        const Table t{u32(woff, at), u32(woff, at + 4), u32(woff, at + 8), u32(woff, at + 12), u32(woff, at + 16)};
        // The sum is taken in 64 bits, because two 32-bit values could wrap around and pass the
        // test.
        if (quint64(t.offset) + t.compLength > quint64(woff.size()))
            return failed(error, QStringLiteral("a table runs past the end"));
        if (t.compLength > t.origLength)
            return failed(error, QStringLiteral("a table is larger packed than unpacked"));
        sfntBytes += padded(t.origLength);
        // Tested after each table, so an excessive size is refused before anything is allocated,
        // and the offsets written later fit in 32 bits.
        if (sfntBytes > MaxSfntBytes)
            return failed(error, QStringLiteral("the font would be too large"));
        tables.append(t);
    }

    // The zero fill also supplies the padding bytes between tables.
    QByteArray sfnt(qsizetype(sfntBytes), '\0');
    char* out = sfnt.data();
    int selector = 0;
    // Finds the largest power of two not above count. For 10 tables selector is 3, searchRange is
    // 128 and the last header field is 160 - 128 = 32.
    while ((2 << selector) <= count)
        ++selector;
    const quint16 searchRange = quint16((1 << selector) * 16);
    qToBigEndian<quint32>(flavor, out);
    qToBigEndian<quint16>(count, out + 4);
    qToBigEndian<quint16>(searchRange, out + 6);
    qToBigEndian<quint16>(quint16(selector), out + 8);
    qToBigEndian<quint16>(quint16(count * 16 - searchRange), out + 10);

    quint64 next = 12 + 16 * quint64(count);
    for (int i = 0; i < count; ++i) {
        const Table& t = tables[i];
        char* data = out + next;
        // Equal lengths mean that WOFF stored the table uncompressed.
        if (t.compLength == t.origLength) {
            memcpy(data, woff.constData() + t.offset, t.origLength);
        } else {
            // uncompress takes the room available in this variable and leaves the bytes written in
            // it, so a table that unpacks too short is caught as well.
            uLongf length = t.origLength;
            if (uncompress(reinterpret_cast<Bytef*>(data), &length,
                           reinterpret_cast<const Bytef*>(woff.constData() + t.offset), t.compLength) != Z_OK
                || length != t.origLength)
                return failed(error, QStringLiteral("a table does not unpack to its stated size"));
        }
        char* entry = out + 12 + 16 * i;
        qToBigEndian<quint32>(t.tag, entry);
        qToBigEndian<quint32>(t.checksum, entry + 4);
        qToBigEndian<quint32>(quint32(next), entry + 8);
        qToBigEndian<quint32>(t.origLength, entry + 12);
        next += padded(t.origLength);
    }
    return sfnt;
}
