/*
 * Constructs a Patient by moving the string arguments into its fields, and renames one by
 * overwriting the two name fields only.
 */
#include "backend/Patient.h"

#include <utility>

Patient::Patient(qint64 id_, QString firstname_, QString lastname_, QString birthday_,
                 QString gender_, std::optional<QString> gdtName_)
    : id(id_), firstname(std::move(firstname_)), lastname(std::move(lastname_)),
      birthday(std::move(birthday_)), gender(std::move(gender_)), gdtName(std::move(gdtName_))
{
}

void Patient::changeName(const QString& first, const QString& last)
{
    firstname = first;
    lastname = last;
}
