#pragma once

#include "backend/Patient.h"
#include "backend/gdt/GDTFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A GDT request of the practice management system: the patient to open and,
// through value(), the optional examination reference (6200, 6201).
class ImportGDT : public GDTFile {
public:
    // Loads the request file: read, then delete; an unreadable file is moved
    // aside (GDTFile::load).
    explicit ImportGDT(const QString& path);
    // A request read from bytes; no file is touched.
    static ImportGDT fromBytes(const QByteArray& bytes);

    bool isLoaded() const { return _loaded; }

    // The requested patient, or none when a required field (3000, 3101,
    // 3102, 3103) is missing, the patient number is not an integer or the
    // birthday has fewer than 8 characters.
    std::optional<Patient> getPatient() const;

private:
    ImportGDT() = default;
    bool _loaded = false;
};
