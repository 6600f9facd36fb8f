/*
 * Turns a Patient into four payloads and back; no field names are passed, so read must take them
 * in the order write puts them.
 */
#include "platform/boxes/PatientAdapter.h"

#include "backend/Patient.h"
#include "platform/boxes/BoxBinaryReader.h"
#include "platform/boxes/BoxBinaryWriter.h"

QMetaType PatientAdapter::metaType() const
{
    return QMetaType::fromType<Patient>();
}

QVariant PatientAdapter::read(BoxBinaryReader& reader) const
{
    // Fields not read below keep the defaults of a new Patient.
    Patient p;
    p.id = reader.readIntPayload();
    p.firstname = reader.readString();
    p.lastname = reader.readString();
    p.birthday = reader.readString();
    return QVariant::fromValue(p);
}

void PatientAdapter::write(BoxBinaryWriter& writer, const QVariant& value) const
{
    const Patient p = value.value<Patient>();
    writer.writeIntPayload(p.id);
    writer.writeString(p.firstname);
    writer.writeString(p.lastname);
    writer.writeString(p.birthday);
}
