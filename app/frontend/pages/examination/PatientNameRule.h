#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The rules of the patient header's name corrections, without widgets.
class PatientNameRule {
public:
    struct Names {
        QString first;
        QString last;
        bool operator==(const Names& other) const = default;
    };

    // The manual correction accepts at most this many differences per name.
    static constexpr int kMaxDifferences = 3;

    // |len(a) - len(b)| plus the positions below the shorter length where the
    // UTF-16 code units differ (no alignment): Müller -> Mueller gives 5.
    static int countDifferences(const QString& oldText, const QString& newText);
    static bool acceptsCorrection(const QString& oldText, const QString& newText)
    {
        return countDifferences(oldText, newText) <= kMaxDifferences;
    }

    // A GDT name with "?" or U+0084 is neither applied nor offered.
    static bool isUsableGdtName(const QString& gdtName);
    // first + "---" + last: the first piece and the last piece.
    static Names namesFromGdtName(const QString& gdtName);
    // The GDT-name dialog's field preset: every "---" turned into one blank.
    static QString fieldTextFromGdtName(const QString& gdtName);
    // The dialog's field: trimmed and split at runs of white space; one word
    // gives both names, n words give n-1 first names and the last name.
    // Nothing when the field holds no word.
    static std::optional<Names> namesFromField(const QString& text);

    // The bar's name: "last, first", or ten "✷" for an anonymous patient.
    static bool isAnonymous(const QString& firstname, const QString& lastname);
    static QString displayName(const QString& firstname, const QString& lastname, bool anonymized);
    static QString anonymizedStars();
};
