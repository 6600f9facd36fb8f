#pragma once

#include "backend/Patient.h"

#include <QString>

// What the card of a patient says: its name, its birthday line and its
// gender mark. A patient counts as anonymised when its last name is "Anonym"
// and its first name is empty.
class PatientCardText {
public:
    enum class Mark { None, Anonymised, Male, Female, Other, Letter };

    static bool isAnonymised(const Patient& patient);
    // "Anonym" for an anonymised patient, else "last name, first name".
    static QString name(const Patient& patient);
    // "DD.MM.YYYY" (year without leading zeros), empty for an anonymised
    // patient and for a birthday that is no real date; a time part, if any,
    // is taken in local time.
    static QString birthday(const Patient& patient);
    static QString idText(const Patient& patient);

    static Mark mark(const Patient& patient);
    // The bold first character shown for a gender outside MALE, FEMALE and
    // OTHER; empty for the other marks.
    static QString markLetter(const Patient& patient);
    // The mark's tooltip: the anonymised notice, the full gender text for a
    // letter mark, else none.
    static QString markToolTip(const Patient& patient);
    // The Material icon name of an icon mark; empty for a letter or no mark.
    static QString markIcon(Mark mark);
    // Icon size of a mark: 25 for the anonymised mark, 27 for the others.
    static int markIconSize(Mark mark);
};
