#pragma once

#include "platform/boxes/BoxTypeAdapter.h"

// Stores a Patient (type id 0): id as an integer payload (a double), then
// firstname, lastname and birthday as text payloads. Gender and gdtName are
// not stored.
class PatientAdapter : public BoxTypeAdapter {
public:
    static constexpr quint8 TypeId = 0;

    quint8 typeId() const override { return TypeId; }
    QMetaType metaType() const override;
    QVariant read(BoxBinaryReader& reader) const override;
    void write(BoxBinaryWriter& writer, const QVariant& value) const override;
};
