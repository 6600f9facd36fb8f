#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the export dialog offers and says for a number of selected files and
// the choices made so far; the dialog (ExportManager) only shows it.
class ExportChoices {
public:
    // "Datei exportieren" for fewer than two files, else e.g. "3 Dateien exportieren".
    static QString title(int count);
    // "ORIGINAL", "JPG", "PNG", "TIFF", and from two files on "Multipage-TIFF".
    static QStringList formats(int count);
    static QString defaultFormat() { return QStringLiteral("ORIGINAL"); }
    static QString multipageFormat() { return QStringLiteral("Multipage-TIFF"); }
    static bool isMultipage(const QString& format) { return format.toUpper() == QLatin1String("MULTIPAGE-TIFF"); }

    // The format each file is written in: the stored one when zipped.
    static QString effectiveFormat(const QString& exportFormat, bool zipExport);
    // The name a file is written under: empty (a generated name) for a page
    // of a multipage TIFF, else the file's name.
    static QString exportName(const QString& format, const QString& fileName);

    // The folder row's text.
    static QString folderText(const std::optional<QString>& folder);
    // The hint line below the rows.
    static QString infoText(bool zipExport);
    // The archive password: printable ASCII only, the same bytes in every
    // tool that opens the archive (an umlaut would be another key elsewhere).
    static bool isAcceptedPassword(const QString& password);
    // What the password field tells when it refused a character.
    static QString passwordRule();
    // "Exportieren" is on once a folder is chosen.
    static bool canExport(const std::optional<QString>& folder) { return folder.has_value() && !folder->isEmpty(); }

    // Texts of the dialogs.
    static QString folderLabel() { return QStringLiteral("Export Verzeichnis"); }
    static QString noFolder() { return QStringLiteral("Nicht gesetzt"); }
    static QString zipLabel() { return QStringLiteral("Als Zip exportieren"); }
    static QString zipNote() { return QStringLiteral("Originalzustand wird verwendet!"); }
    static QString passwordHint() { return QStringLiteral("Passwort"); }
    static QString formatLabel() { return QStringLiteral("Export Format"); }
    static QString cancelText() { return QStringLiteral("Abbrechen"); }
    static QString exportText() { return QStringLiteral("Exportieren"); }
    static QString progressTitle() { return QStringLiteral("Dateiexport"); }
    static QString progressText() { return QStringLiteral("Bitte warten..."); }
    static QString doneTitle() { return QStringLiteral("Dateien wurden exportiert!"); }
};
