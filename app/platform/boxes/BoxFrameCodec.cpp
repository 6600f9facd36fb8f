/*
 * Turns puts and deletions into checksummed frames and scans a byte range back into a list of
 * them. encode writes key and value through a BoxBinaryWriter, then fills in the length and adds
 * the checksum; read checks length and checksum before a BoxBinaryReader touches the content.
 * writeValue and readValue share the type tags below and fall back on the adapter registry for
 * records, so an adapter must be registered before its records are written or read.
 */
#include "platform/boxes/BoxFrameCodec.h"

#include "platform/boxes/BoxAdapterRegistry.h"
#include "platform/boxes/BoxBinaryReader.h"
#include "platform/boxes/BoxBinaryWriter.h"
#include "platform/boxes/BoxError.h"

#include <QtEndian>

#include <zlib.h>

#include <limits>

namespace {
// These numbers are stored in the file; changing one would make existing frames unreadable or
// misread.
enum : quint8 {
    TypeNull = 0,
    TypeInt = 1,
    TypeDouble = 2,
    TypeBool = 3,
    TypeString = 4,
    TypeFirstRecord = 32,
};
constexpr quint8 KeyKindInteger = 0;
constexpr quint8 KeyKindText = 1;
} // namespace

quint32 BoxFrameCodec::crc32(const char* data, qint64 size)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // zlib takes the length as a uInt, so larger input is fed in pieces, each continuing from
        // the previous checksum.
        const uInt chunk = uInt(std::min<qint64>(size, std::numeric_limits<uInt>::max()));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data), chunk);
        data += chunk;
        size -= chunk;
    }
    return quint32(crc);
}

bool BoxFrameCodec::isNullValue(const QVariant& value)
{
    // A null QString is still a valid QVariant, so it is stored as an empty text and not as null.
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool BoxFrameCodec::isIntegerType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
        return true;
    default:
        return false;
    }
}

void BoxFrameCodec::writeValue(BoxBinaryWriter& writer, const QVariant& value,
                               const BoxAdapterRegistry& adapters)
{
    if (isNullValue(value)) {
        writer.writeByte(TypeNull);
        return;
    }
    if (isIntegerType(value)) {
        writer.writeByte(TypeInt);
        // Unsigned 64-bit values above the qint64 maximum would turn negative through toLongLong,
        // so they are converted to double directly. On reading, such a value saturates at the
        // qint64 maximum.
        if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong)
            writer.writeDouble(double(value.toULongLong()));
        else
            writer.writeIntPayload(value.toLongLong());
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        writer.writeByte(TypeDouble);
        writer.writeDouble(value.toDouble());
        return;
    case QMetaType::Bool:
        writer.writeByte(TypeBool);
        writer.writeBool(value.toBool());
        return;
    case QMetaType::QString:
        writer.writeByte(TypeString);
        writer.writeString(value.toString());
        return;
    default:
        break;
    }
    if (const BoxTypeAdapter* adapter = adapters.byMetaType(value.metaType())) {
        // Type id 0 gives tag 32. The tag precedes the adapter's own bytes because readValue picks
        // the adapter from it.
        writer.writeByte(quint8(TypeFirstRecord + adapter->typeId()));
        adapter->write(writer, value);
        return;
    }
    throw BoxError(QStringLiteral("Cannot write, unknown type: %1. Did you forget to register an adapter?")
                       .arg(QString::fromLatin1(value.typeName())));
}

QVariant BoxFrameCodec::readValue(BoxBinaryReader& reader, const BoxAdapterRegistry& adapters)
{
    const quint8 type = reader.readByte();
    switch (type) {
    case TypeNull:
        return QVariant();
    case TypeInt:
        return QVariant(reader.readIntPayload());
    case TypeDouble:
        return QVariant(reader.readDouble());
    case TypeBool:
        return QVariant(reader.readBool());
    case TypeString:
        return QVariant(reader.readString());
    default:
        break;
    }
    // Lists, maps, dates and big integers (5 to 31) are never written by the
    // client and have no reader here: they are unreadable, never misread.
    if (type >= TypeFirstRecord) {
        if (const BoxTypeAdapter* adapter = adapters.byTypeId(quint8(type - TypeFirstRecord)))
            return adapter->read(reader);
    }
    // Reached for tags 5 to 31 and for record tags whose adapter is not registered.
    throw BoxError(QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?")
                       .arg(type));
}

void BoxFrameCodec::encode(QByteArray& out, const BoxKey& key, const QVariant* value,
                           const BoxAdapterRegistry& adapters)
{
    // The buffer may already hold earlier frames; everything below is relative to this position,
    // and the catch block cuts back to it.
    const qsizetype start = out.size();
    try {
        BoxBinaryWriter writer(out);
        writer.writeUint32(0); // length, filled in below
        if (key.isInteger()) {
            writer.writeByte(KeyKindInteger);
            writer.writeUint32(key.intValue());
        } else {
            // The size of a text key is stored in a single byte, hence the limit. It is checked
            // here again because BoxKey::text accepts any length.
            const QByteArray utf8 = key.textValue().toUtf8();
            if (utf8.size() > 255)
                throw BoxError(QStringLiteral("Text keys may hold at most 255 bytes of UTF-8."));
            writer.writeByte(KeyKindText);
            writer.writeByte(quint8(utf8.size()));
            writer.writeBytes(utf8);
        }
        // A null pointer means deletion and writes no value, while a pointer to a null QVariant
        // still writes a tag byte. That byte is how read tells a stored null from a deletion.
        if (value)
            writeValue(writer, *value, adapters);
        // The 4 extra bytes are the checksum still to come. Deleting an integer key gives 4 + 1 +
        // 4 + 4 = 13; putting a bool under it adds tag and value, giving 15.
        const qint64 length = qint64(out.size() - start) + 4;
        if (length > qint64(std::numeric_limits<quint32>::max()))
            throw BoxError(QStringLiteral("Value too large for a box frame."));
        // Must come before the checksum, which covers the length field too. The address is taken
        // only now because appending may have moved the buffer.
        qToLittleEndian(quint32(length), out.data() + start);
        writer.writeUint32(crc32(out.constData() + start, out.size() - start));
    } catch (...) {
        out.truncate(start);
        throw;
    }
}

BoxFrameCodec::ReadResult BoxFrameCodec::read(const char* data, qint64 size,
                                              const BoxAdapterRegistry& adapters)
{
    ReadResult result;
    qint64 offset = 0;
    while (offset < size) {
        const qint64 left = size - offset;
        if (left < 4)
            break;
        const quint32 length = qFromLittleEndian<quint32>(data + offset);
        // 8 bytes are the length field and checksum alone. Anything smaller would make the offsets
        // below negative, and anything beyond the remaining bytes would read past the data.
        if (length < 8 || qint64(length) > left)
            break;
        const char* frame = data + offset;
        const quint32 stored = qFromLittleEndian<quint32>(frame + length - 4);
        if (stored != crc32(frame, length - 4))
            break;

        // Leaves out the length field and the checksum, so a 15-byte frame gives the reader 7
        // bytes and a damaged count inside cannot reach into the next frame.
        BoxBinaryReader reader(frame + 4, qsizetype(length) - 8);
        BoxFrame f;
        f.offset = offset;
        f.length = length;
        const quint8 kind = reader.readByte();
        if (kind == KeyKindInteger) {
            f.key = BoxKey::integer(reader.readUint32());
        } else if (kind == KeyKindText) {
            const quint8 n = reader.readByte();
            f.key = BoxKey::text(reader.readString(n));
        } else {
            throw BoxError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
        }
        // Nothing after the key marks a deletion; a put has at least its tag byte here.
        if (reader.remaining() == 0) {
            f.deleted = true;
        } else {
            f.value = readValue(reader, adapters);
            // Leftover bytes mean the value was decoded differently from how it was written, for
            // example by an adapter that reads fewer fields.
            if (reader.remaining() != 0)
                throw BoxError(QStringLiteral("Frame holds %1 bytes after its value. Frame might be corrupted.")
                                   .arg(reader.remaining()));
        }
        // Frames stay in file order and repeated keys are kept, so a later frame for a key
        // supersedes an earlier one.
        result.frames.append(std::move(f));
        offset += length;
    }
    // Each break leaves the offset at the start of the bad frame. With good frames of 13 and 15
    // bytes in 34 bytes of data, this is 28 and damaged is true.
    result.validLength = offset;
    result.damaged = offset < size;
    return result;
}
