/*
 * Maps the number of files and the choices made to texts, formats and names. The functions keep no
 * state, so the dialog can ask again after every change.
 */
#include "backend/export/ExportChoices.h"

#include "backend/export/ZipArchiveWriter.h"

QString ExportChoices::title(int count)
{
    if (count < 2)
        return QStringLiteral("Datei exportieren");
    return QString::number(count) + QStringLiteral(" Dateien exportieren");
}

QStringList ExportChoices::formats(int count)
{
    QStringList out{defaultFormat(), QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("TIFF")};
    // Last in the list, and left out for a single file.
    if (count >= 2)
        out << multipageFormat();
    return out;
}

QString ExportChoices::effectiveFormat(const QString& exportFormat, bool zipExport)
{
    // Zipping overrides the chosen format: "JPG" with the zip option on gives "ORIGINAL".
    return zipExport ? defaultFormat() : exportFormat;
}

QString ExportChoices::exportName(const QString& format, const QString& fileName)
{
    return isMultipage(format) ? QString() : fileName;
}

QString ExportChoices::folderText(const std::optional<QString>& folder)
{
    // An empty path is treated like no folder, by the same test that enables the export button.
    return canExport(folder) ? *folder : noFolder();
}

QString ExportChoices::infoText(bool zipExport)
{
    return zipExport ? QStringLiteral("Ohne Passwort Eingabe ist die Zip Datei ungeschützt")
                     : QStringLiteral("Nicht unterstützte Formate werden im Originalzustand exportiert");
}

bool ExportChoices::isAcceptedPassword(const QString& password)
{
    // The archive writer holds the rule, so the password field and the writer cannot disagree.
    return ZipArchiveWriter::isAcceptedPassword(password);
}

QString ExportChoices::passwordRule()
{
    return QStringLiteral("Im Passwort sind nur ASCII-Zeichen möglich (keine Umlaute, kein ß).");
}
