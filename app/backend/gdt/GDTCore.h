#pragma once

#include "backend/gdt/GDTCharset.h"
#include "backend/gdt/GDTLengthType.h"
#include "backend/gdt/GDTSentenceType.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// A value for a GDT field: none, a text, an integer, a sentence type or a
// character set.
using GDTValue = std::variant<std::monostate, QString, qint64, GDTSentenceType, GDTCharset>;

// The GDT fields that the client reads or writes: field id, length rule and
// the kind of value the field takes.
class GDTCore {
public:
    enum class ValueKind { SentenceType, Integer, Text, Charset };

    const char* id;
    GDTLengthType lengthType;
    ValueKind kind;

    static const GDTCore sentenceID;
    static const GDTCore sentenceLength;
    static const GDTCore receiverGDTID;
    static const GDTCore senderGDTID;
    static const GDTCore charset;
    static const GDTCore gdtVersion;
    static const GDTCore responsibleCompany;
    static const GDTCore softwareName;
    static const GDTCore patientID;
    static const GDTCore patientLastName;
    static const GDTCore patientFirstName;
    static const GDTCore patientBirthdate;
    static const GDTCore deviceAndMethodSpecificField;
    static const GDTCore dayOfTreatment;
    static const GDTCore timeOfTreatment;
    static const GDTCore results;
    static const GDTCore resultTable;
    static const GDTCore fileCount;
    static const GDTCore fileFormat;
    static const GDTCore fileContentDescription;
    static const GDTCore filePath;
    static const GDTCore patientSex;

    // Every member in declaration order.
    static QList<GDTCore> values();

    QString fieldId() const { return QString::fromLatin1(id); }

    // True when the value's kind is exactly the field's kind.
    bool checkType(const GDTValue& value) const;
    // The line (without line end) for an already fitted content:
    // three length digits, the field id, the content.
    QString formatContent(const QString& fittedContent) const;
    // The line (without line end) for a value, or none when the field does
    // not take it: a value of the wrong kind, or an integer with more digits
    // than the field holds (an integer is never cut, a cut number would be
    // another number). Control characters in the value are replaced by
    // blanks, so no value can end its line early or start another field.
    // `error` receives the reason when none is given.
    std::optional<QString> validateAndFormat(const GDTValue& value, QString* error = nullptr) const;

    // The text with every control character (line breaks included) replaced
    // by a blank.
    static QString replaceControlCharacters(const QString& text);

    bool operator==(const GDTCore& other) const;
};

inline constexpr GDTCore GDTCore::sentenceID{"8000", GDTLengthType::exactly4, ValueKind::SentenceType};
inline constexpr GDTCore GDTCore::sentenceLength{"8100", GDTLengthType::exactly5, ValueKind::Integer};
inline constexpr GDTCore GDTCore::receiverGDTID{"8315", GDTLengthType::upTo8, ValueKind::Text};
inline constexpr GDTCore GDTCore::senderGDTID{"8316", GDTLengthType::exactly8, ValueKind::Text};
inline constexpr GDTCore GDTCore::charset{"9206", GDTLengthType::exactly1, ValueKind::Charset};
inline constexpr GDTCore GDTCore::gdtVersion{"9218", GDTLengthType::exactly5, ValueKind::Text};
inline constexpr GDTCore GDTCore::responsibleCompany{"0102", GDTLengthType::upTo60, ValueKind::Text};
inline constexpr GDTCore GDTCore::softwareName{"0103", GDTLengthType::upTo60, ValueKind::Text};
inline constexpr GDTCore GDTCore::patientID{"3000", GDTLengthType::upTo10, ValueKind::Integer};
inline constexpr GDTCore GDTCore::patientLastName{"3101", GDTLengthType::upTo28, ValueKind::Text};
inline constexpr GDTCore GDTCore::patientFirstName{"3102", GDTLengthType::upTo28, ValueKind::Text};
inline constexpr GDTCore GDTCore::patientBirthdate{"3103", GDTLengthType::exactly8, ValueKind::Text};
inline constexpr GDTCore GDTCore::deviceAndMethodSpecificField{"8402", GDTLengthType::upTo6, ValueKind::Text};
inline constexpr GDTCore GDTCore::dayOfTreatment{"6200", GDTLengthType::exactly8, ValueKind::Text};
inline constexpr GDTCore GDTCore::timeOfTreatment{"6201", GDTLengthType::exactly6, ValueKind::Text};
inline constexpr GDTCore GDTCore::results{"6220", GDTLengthType::upTo60, ValueKind::Text};
inline constexpr GDTCore GDTCore::resultTable{"6228", GDTLengthType::upTo60, ValueKind::Text};
inline constexpr GDTCore GDTCore::fileCount{"6302", GDTLengthType::exactly6, ValueKind::Integer};
inline constexpr GDTCore GDTCore::fileFormat{"6303", GDTLengthType::upTo60, ValueKind::Text};
inline constexpr GDTCore GDTCore::fileContentDescription{"6304", GDTLengthType::upTo60, ValueKind::Text};
inline constexpr GDTCore GDTCore::filePath{"6305", GDTLengthType::upTo60, ValueKind::Text};
inline constexpr GDTCore GDTCore::patientSex{"3110", GDTLengthType::exactly1, ValueKind::Integer};
