#pragma once

#include <QMetaType>
#include <QVariant>

class BoxBinaryReader;
class BoxBinaryWriter;

// Reads and writes one record type. A record is stored with the type byte
// 32 + typeId() followed by the fields the adapter writes.
class BoxTypeAdapter {
public:
    virtual ~BoxTypeAdapter() = default;

    // 0 to 223.
    virtual quint8 typeId() const = 0;
    // The QVariant type of the values this adapter handles.
    virtual QMetaType metaType() const = 0;
    virtual QVariant read(BoxBinaryReader& reader) const = 0;
    virtual void write(BoxBinaryWriter& writer, const QVariant& value) const = 0;
};
