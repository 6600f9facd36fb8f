/*
 * Formats a result's texts and attachments into GDT lines while the object is constructed. Each
 * value goes through one helper, which puts the formatted line into lines or the reason for a
 * refusal into errors. The static compose functions only build texts and touch no object.
 */
#include "backend/gdt/ResultSet.h"

#include "backend/gdt/GDTCore.h"

#include <QFileInfo>

ResultSet::ResultSet(const QString& title, const std::optional<QString>& description,
                     const QStringList& tableLines, const QStringList& attachedFiles)
{
    // A refused value does not stop the build, so lines may be incomplete; check isValid() before
    // using them.
    const auto add = [this](const GDTCore& field, const GDTValue& value) {
        QString error;
        if (const std::optional<QString> line = field.validateAndFormat(value, &error))
            lines.append(*line);
        else
            errors.append(error);
    };

    if (!title.isEmpty())
        add(GDTCore::results, title);
    if (description && !description->isEmpty())
        add(GDTCore::results, *description);
    for (const QString& tableLine : tableLines)
        add(GDTCore::resultTable, tableLine);

    qint64 number = 0;
    for (const QString& path : attachedFiles) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // Checked before counting, so a left-out path uses up no number: if the second of three is
        // too long, the others get 1 and 2.
        if (GDTCore::filePath.lengthType.wouldCut(absolute)) {
            omittedAttachments.append(absolute);
            continue;
        }
        ++number;
        add(GDTCore::fileCount, number);
        add(GDTCore::fileFormat, QFileInfo(absolute).suffix());
        add(GDTCore::fileContentDescription, QStringLiteral("Untersuchungsdaten"));
        add(GDTCore::filePath, absolute);
    }
}

QString ResultSet::composeTitle(const QString& record, bool usingCategory, const QString& categoryName)
{
    if (!usingCategory)
        return record;
    // "A" and "B" give "A: B"; an empty record gives " B", with the blank kept.
    return record + (record.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral(" ") + categoryName;
}

std::optional<QString> ResultSet::composeDescription(bool usingCommentary, const QString& comment)
{
    if (!usingCommentary || comment.isEmpty())
        return std::nullopt;
    return QStringLiteral("Befundkommentar: ") + comment;
}
