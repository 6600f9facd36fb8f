// Feeds arbitrary bytes to the GDT request reader: charset detection,
// decoding, field lookup and the patient of the request.
#include "backend/gdt/GDTCore.h"
#include "backend/gdt/GDTFile.h"
#include "backend/gdt/ImportGDT.h"
#include "helpers/Config.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Config::instance().gdtCharsetCode = QStringLiteral("1");

    const ImportGDT request = ImportGDT::fromBytes(bytes);
    for (const GDTCore& member : GDTCore::values()) {
        if (const std::optional<QString> content = request.value(member)) {
            // Whatever was read must survive being written back into a field.
            (void)member.validateAndFormat(*content);
        }
    }
    if (const std::optional<Patient> patient = request.getPatient()) {
        if (patient->birthday.size() != 10 || patient->gender.isEmpty())
            __builtin_trap();
    }
    (void)GDTFile::findCharsetCode(bytes);
    return 0;
}
