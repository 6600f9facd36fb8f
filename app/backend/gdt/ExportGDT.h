#pragma once

#include "backend/Patient.h"
#include "backend/gdt/GDTFile.h"
#include "backend/gdt/ResultSet.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QVariant>

class Config;
class QWidget;

// The GDT result (sentence 6310) of one examination. The constructor builds
// the lines in their fixed order: 8000, 8100, 8315, 8316, 9206, 9218, 0102,
// 0103, 3000, 3101, 3102, 3103, 8402, 6200, 6201 and the result set's lines.
// writeResult() then writes the export file.
class ExportGDT : public GDTFile {
public:
    // `timeText` is the day (DDMMYYYY) and the time (HHMMSS, longer times
    // are cut) joined by "-". The configuration's export folder, export file,
    // export id and character set are taken now.
    ExportGDT(const Config& config, const Patient& patient, const QString& deviceField,
              const QString& timeText, const ResultSet& resultSet);

    // Values that keep the result from being written (a patient number that
    // does not fit into its field, ...), each a German text for the user.
    const QStringList& errors() const { return _errors; }

    // The attached files left out of the result because their path is longer
    // than field 6305 holds (absolute paths). The result is written without
    // them; the caller tells the user (omittedAttachmentsNotice()).
    const QStringList& omittedAttachments() const { return _omittedAttachments; }

    // Writes the export file under a temporary name and renames it. False,
    // with the reason in `error` as a German text ready for a notice, when
    // the result was refused or could not be written (a character the
    // character set cannot encode, a missing folder); no export file is made
    // or replaced then. The English detail goes to the log.
    bool writeResult(QString* error = nullptr);

    // Builds and writes one result; what the upload calls. `omitted`
    // receives omittedAttachments().
    static bool exportResult(const Config& config, const Patient& patient, const QString& deviceField,
                             const QString& timeText, const ResultSet& resultSet, QString* error = nullptr,
                             QStringList* omitted = nullptr);

    // The German notice that names the attachments left out of a result.
    static QString omittedAttachmentsNotice(const QStringList& omitted);

    // The message of "GDT Export" without selected images. The future
    // completes when the dialog is closed.
    static QFuture<QVariant> noImagesSelected(QWidget* context, const Config& config);

private:
    void _add(const GDTCore& field, const GDTValue& value, bool required);

    QString _folder;
    QString _fileName;
    QStringList _errors;
    QStringList _omittedAttachments;
};
