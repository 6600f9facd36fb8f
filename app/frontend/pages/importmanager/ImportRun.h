#pragma once

#include "backend/Category.h"
#include "backend/export/ImportItem.h"
#include "backend/util/Logger.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// One run of the import form's "Datei" or "Ordner": the files in order,
// one at a time on the event loop, each read whole and turned into an
// ImportItem record (a DICOM file with its preview from Tarvex), which is
// handed to the page before the next file is read.
//
// The run belongs to its page (`context`): once that is gone, nothing more
// reaches a page, late previews are dropped and no source is marked.
//
// A file that cannot be read is skipped and named in one German notice at
// the end; the rest goes on. A DICOM file that cannot be converted ends a
// file run (the files after it are not taken); a folder run goes on.
class ImportRun : public std::enable_shared_from_this<ImportRun> {
public:
    struct File {
        QString path;
        bool picked = false; // chosen in the file picker (else found in a folder)
    };

    struct Hooks {
        // The page's onAddItem: takes the record in and gives the shared object.
        std::function<std::shared_ptr<ImportItem>(QVariantMap)> addItem;
        // The page's category at that moment.
        std::function<std::optional<Category>()> category;
        // "Quell- Datei löschen" at that moment.
        std::function<bool()> deleteSource;
        // Marks a source for deletion once its record is stored.
        std::function<void(const std::shared_ptr<ImportItem>&, const QString& path, const QString& logLine)>
            markSource;
        std::function<void()> cannotConvertDcm;
        std::function<void(const QString& germanText)> notice;
        // The run ended (also after an early stop); not called once the page is gone.
        std::function<void()> finished;
    };

    using Reader = std::function<std::optional<QByteArray>(const QString& path)>;
    using PreviewMaker = std::function<QFuture<std::optional<QByteArray>>(const QString& name, const QByteArray&)>;

    // Starts the run; it keeps itself alive until it ends. Without a reader
    // the file is read with QFile; without a preview maker DicomPreviewMaker.
    static void start(QObject* context, QList<File> files, Hooks hooks, const Logger& log, Reader reader = {},
                      PreviewMaker previewMaker = {});

    static std::optional<QByteArray> readWholeFile(const QString& path);
    static QString unreadableNotice(const QStringList& paths);

    // The record of a file that is not DICOM, and of a DICOM file with its preview.
    static QVariantMap otherRecord(const QString& name, const QString& extension, const QByteArray& bytes,
                                   const std::optional<Category>& category);
    static QVariantMap dicomRecord(const QString& name, const QString& extension, const QByteArray& dicomBytes,
                                   const QByteArray& preview, const std::optional<Category>& category);

private:
    ImportRun(QObject* context, QList<File> files, Hooks hooks, const Logger& log, Reader reader,
              PreviewMaker previewMaker);
    void _next();
    void _handle(const File& file);
    void _take(const File& file, QVariantMap record, bool deletable, const QString& logLine);
    void _continueLater();
    void _end();

    QPointer<QObject> _context;
    QList<File> _files;
    qsizetype _index = 0;
    Hooks _hooks;
    Logger _log;
    Reader _reader;
    PreviewMaker _previewMaker;
    QStringList _unreadable;
};
