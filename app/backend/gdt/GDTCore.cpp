/*
 * Turns a typed value into one GDT line, or refuses it with a reason. validateAndFormat() checks
 * the kind first, makes a text of the value, refuses integers that would not survive intact, fits
 * the length and lets formatContent() add the length digits and field id. The line end is counted
 * in the length but is added only when the file is written.
 */
#include "backend/gdt/GDTCore.h"

#include "backend/util/Logger.h"

#include <cstring>

QList<GDTCore> GDTCore::values()
{
    // The list is kept by hand, so a new member must be added here as well.
    return {sentenceID, sentenceLength, receiverGDTID, senderGDTID, charset, gdtVersion,
            responsibleCompany, softwareName, patientID, patientLastName, patientFirstName,
            patientBirthdate, deviceAndMethodSpecificField, dayOfTreatment, timeOfTreatment,
            results, resultTable, fileCount, fileFormat, fileContentDescription, filePath,
            patientSex};
}

bool GDTCore::operator==(const GDTCore& other) const
{
    // The ids are C strings, and comparing the pointers would compare addresses instead of text.
    return std::strcmp(id, other.id) == 0 && lengthType == other.lengthType && kind == other.kind;
}

bool GDTCore::checkType(const GDTValue& value) const
{
    // An empty value (std::monostate) matches no kind and is refused for every field.
    switch (kind) {
    case ValueKind::SentenceType: return std::holds_alternative<GDTSentenceType>(value);
    case ValueKind::Integer: return std::holds_alternative<qint64>(value);
    case ValueKind::Text: return std::holds_alternative<QString>(value);
    case ValueKind::Charset: return std::holds_alternative<GDTCharset>(value);
    }
    return false;
}

QString GDTCore::formatContent(const QString& fittedContent) const
{
    // The length covers its own 3 digits, the 4 of the id, the content and CR LF. For "02.10" in
    // field 9218 that is 4 + 5 + 5 = 14, giving "014921802.10".
    const qsizetype n = 4 + fittedContent.size() + 5;
    return QString::number(n).rightJustified(3, QLatin1Char('0')) + fieldId() + fittedContent;
}

QString GDTCore::replaceControlCharacters(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        const QChar::Category category = c.category();
        // U+2028 and U+2029 break lines without being in the control category, so they are named
        // separately. Each character is replaced one for one, which keeps the text's length.
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return result;
}

std::optional<QString> GDTCore::validateAndFormat(const GDTValue& value, QString* error) const
{
    static const Logger log{QStringLiteral("GDTCore")};
    const auto refuse = [&](const QString& reason) -> std::optional<QString> {
        log.shout(reason);
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // This must stay first: the std::get calls below throw if the value holds another type than
    // the field's kind.
    if (!checkType(value))
        return refuse(QStringLiteral("type check failed - returning null!"));

    QString content;
    if (const auto* sentence = std::get_if<GDTSentenceType>(&value))
        content = sentence->toString();
    else if (const auto* number = std::get_if<qint64>(&value))
        content = QString::number(*number);
    else if (const auto* cs = std::get_if<GDTCharset>(&value))
        content = cs->codeText();
    else
        content = replaceControlCharacters(std::get<QString>(value));

    // Tested before the digit count, so a long negative number is reported as negative.
    if (kind == ValueKind::Integer && std::get<qint64>(value) < 0)
        return refuse(QStringLiteral("negative value %1 for field %2 - returning null!").arg(content, fieldId()));
    if (kind == ValueKind::Integer && lengthType.wouldCut(content))
        return refuse(QStringLiteral("value %1 does not fit into field %2 (at most %3 digits) - returning null!")
                          .arg(content, fieldId())
                          .arg(lengthType.length));

    content = lengthType.adjustLength(content);
    // The length has three digits, so the fitted content may have at most 990 characters: 4 + 990
    // + 5 = 999.
    if (4 + content.size() + 5 > 999)
        return refuse(QStringLiteral("content of field %1 is too long for a GDT line - returning null!").arg(fieldId()));
    return formatContent(content);
}
