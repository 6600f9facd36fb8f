/*
 * Keeps a short list of patients in a box, using the order of its keys as the order of use.
 * Opening a patient again goes through updateListWithPatient, which removes the old record and
 * lets addPatient append a new one, so the patient moves to the front of latestPatients. Both
 * writing methods run their box calls inside BoxWrites::run and pass its result on.
 */
#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"

#include "backend/util/Logger.h"
#include "helpers/BoxWrites.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxError.h"
#include "platform/boxes/BoxStore.h"

#include <exception>

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("LatestDashientsStorage"));
    return logger;
}

// Entries under string keys are neither listed nor deleted by this class, so named values can
// share the box with the records.
bool isRecordKey(const QVariant& key)
{
    return key.typeId() != QMetaType::QString;
}

} // namespace

LatestDashientsStorage& LatestDashientsStorage::instance()
{
    static LatestDashientsStorage storage;
    return storage;
}

LatestDashientsStorage::LatestDashientsStorage(Box* box) : _fixedBox(box) {}

Box* LatestDashientsStorage::_box() const
{
    // The box is looked up at each call and not kept, so callers must check for null each time.
    return _fixedBox ? _fixedBox : BoxStore::dashboard();
}

QList<Patient> LatestDashientsStorage::latestPatients() const
{
    QList<Patient> out;
    Box* box = _box();
    if (!box)
        return out;
    const QList<QVariant> keys = box->keys();
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        if (!isRecordKey(*it))
            continue;
        const QVariant v = box->get(*it);
        // A value of another type is skipped, so it also does not count towards the limit in
        // addPatient.
        if (v.canConvert<Patient>() && v.metaType() == QMetaType::fromType<Patient>())
            out << v.value<Patient>();
    }
    return out;
}

bool LatestDashientsStorage::contains(const Patient& patient) const
{
    for (const Patient& p : latestPatients()) {
        if (p.id == patient.id)
            return true;
    }
    return false;
}

bool LatestDashientsStorage::updateListWithPatient(const Patient& patient)
{
    Box* box = _box();
    if (!box) {
        log().shout(QStringLiteral("Box dashboard is not open"));
        return false;
    }
    const bool removed = BoxWrites::run(QStringLiteral("Cannot remove recent patient"), [&] {
        for (const QVariant& key : box->keys()) {
            if (!isRecordKey(key))
                continue;
            const QVariant v = box->get(key);
            if (v.metaType() == QMetaType::fromType<Patient>() && v.value<Patient>().id == patient.id)
                box->remove(key);
        }
    });
    // After a failed removal nothing is added, since the old record may still be there and the id
    // would then stand twice.
    return removed && addPatient(patient);
}

bool LatestDashientsStorage::_removeLast(Box& box)
{
    for (const QVariant& key : box.keys()) {
        if (isRecordKey(key)) {
            box.remove(key);
            return true;
        }
    }
    return false;
}

bool LatestDashientsStorage::addPatient(const Patient& patient)
{
    Box* box = _box();
    if (!box) {
        log().shout(QStringLiteral("Box dashboard is not open"));
        return false;
    }
    return BoxWrites::run(QStringLiteral("Cannot add recent patient"), [&] {
        // With eight patients stored, one removal leaves seven and the new one makes eight again.
        // The count covers patient records only, while _removeLast takes the first key that is not
        // a string, whatever its value, so a removal need not lower the count and the loop checks
        // again.
        while (int(latestPatients().size()) >= kMaxPatients) {
            if (!_removeLast(*box))
                break;
        }
        box->add(QVariant::fromValue(patient));
    });
}
