#pragma once

#include "platform/boxes/BoxFrame.h"

#include <QByteArray>
#include <QList>

class BoxAdapterRegistry;
class BoxBinaryReader;
class BoxBinaryWriter;

// The on-disk form of box frames (little-endian):
//   length u32 (whole frame, this field and the checksum included)
//   key kind u8 (0 integer, 1 text), key (u32, or u8 n + n bytes UTF-8)
//   typed value (absent in a deletion frame)
//   CRC-32 u32 over all preceding bytes of the frame
// Typed values: 0 null, 1 integer (as double), 2 double, 3 bool, 4 text
// (u32 count + UTF-8), 32 + type id for registered records.
class BoxFrameCodec {
public:
    struct ReadResult {
        QList<BoxFrame> frames;
        // Bytes from the start that hold whole, intact frames.
        qint64 validLength = 0;
        // True when reading stopped before the end of the data.
        bool damaged = false;
    };

    // Appends the frame of a put (value given) or a deletion (value null) of
    // `key` to `out`. Throws BoxError for a value type without encoding; `out`
    // is left as it was then.
    static void encode(QByteArray& out, const BoxKey& key, const QVariant* value,
                       const BoxAdapterRegistry& adapters);

    // Reads frames from the start. Stops, without error, at the first frame
    // that is cut short, has an impossible length or a wrong checksum. A frame
    // with a good checksum whose key or value cannot be read throws BoxError.
    static ReadResult read(const char* data, qint64 size, const BoxAdapterRegistry& adapters);

    static void writeValue(BoxBinaryWriter& writer, const QVariant& value,
                           const BoxAdapterRegistry& adapters);
    static QVariant readValue(BoxBinaryReader& reader, const BoxAdapterRegistry& adapters);

    // True for the QVariant types stored as type 1 (integers).
    static bool isIntegerType(const QVariant& value);
    static bool isNullValue(const QVariant& value);

    static quint32 crc32(const char* data, qint64 size);
};
