#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// One patient as the client holds it. Boxes store id, names and birthday
// only (see PatientAdapter); a patient read back from a box has the gender
// "---" and no gdtName.
class Patient {
public:
    Patient() = default;
    Patient(qint64 id, QString firstname, QString lastname, QString birthday,
            QString gender = QStringLiteral("---"), std::optional<QString> gdtName = std::nullopt);

    // Replaces first and last name; gdtName stays as it is.
    void changeName(const QString& first, const QString& last);

    bool operator==(const Patient& other) const = default;

    qint64 id = 0;
    QString firstname;
    QString lastname;
    QString birthday; // yyyy-MM-dd
    QString gender = QStringLiteral("---");
    // The name a GDT request gave when it differed from the server's:
    // first name + "---" + last name.
    std::optional<QString> gdtName;
};

Q_DECLARE_METATYPE(Patient)
