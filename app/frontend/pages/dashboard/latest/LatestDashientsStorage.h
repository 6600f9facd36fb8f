#pragma once

#include "backend/Patient.h"

#include <QList>

class Box;

// The recently opened patients, kept in the box "dashboard" under the box's
// automatic integer keys (so key order is the order of addition): at most
// eight records, at most one per patient id. The patient screen writes to it
// each time it opens a patient; the dashboard lists it.
//
// A failed box write is logged and reported as false; it never throws.
class LatestDashientsStorage {
public:
    static constexpr int kMaxPatients = 8;

    // The one instance, on the box "dashboard".
    static LatestDashientsStorage& instance();
    // A store on a given box (tests); nullptr means the box "dashboard".
    explicit LatestDashientsStorage(Box* box = nullptr);

    // Every stored record, the last added first (gender "---").
    QList<Patient> latestPatients() const;
    // True when a stored record has the patient's id.
    bool contains(const Patient& patient) const;
    // Deletes every record with the patient's id, then addPatient.
    bool updateListWithPatient(const Patient& patient);
    // With eight or more records, deletes the oldest (_removeLast); then adds
    // the patient under the next automatic key.
    bool addPatient(const Patient& patient);

private:
    Box* _box() const;
    bool _removeLast(Box& box);

    Box* _fixedBox;
};
