/*
 * Works through a list of files one at a time, turning each into a record that is handed over
 * through hooks. start() calls _next(), which takes one file and passes it to _handle(); that
 * reads it and either takes the record at once or waits for a DICOM preview first.
 * _continueLater() then queues the next _next() on the event loop, until the list is used up and
 * _end() reports. No outside owner holds the run: the queued timer call or the pending preview
 * continuation carries the shared pointer that keeps it alive.
 */
#include "frontend/pages/importmanager/ImportRun.h"

#include "frontend/pages/importmanager/DicomPreviewMaker.h"
#include "frontend/pages/importmanager/ImportNameRule.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>

ImportRun::ImportRun(QObject* context, QList<File> files, Hooks hooks, const Logger& log, Reader reader,
                     PreviewMaker previewMaker)
    : _context(context), _files(std::move(files)), _hooks(std::move(hooks)), _log(log), _reader(std::move(reader)),
      _previewMaker(std::move(previewMaker))
{
    // Calling an empty std::function throws, so both get a default before the first file is
    // handled.
    if (!_reader)
        _reader = &ImportRun::readWholeFile;
    if (!_previewMaker)
        _previewMaker = &DicomPreviewMaker::make;
}

void ImportRun::start(QObject* context, QList<File> files, Hooks hooks, const Logger& log, Reader reader,
                      PreviewMaker previewMaker)
{
    // The shared pointer must own the run before _next(), because shared_from_this() needs an
    // existing owner. The constructor is private, which rules out std::make_shared.
    std::shared_ptr<ImportRun> run(
        new ImportRun(context, std::move(files), std::move(hooks), log, std::move(reader), std::move(previewMaker)));
    // The first file is read inside this call. With an empty list, finished is even called before
    // start() returns, so a caller needs its state ready beforehand.
    run->_next();
}

std::optional<QByteArray> ImportRun::readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so only error() tells a broken read from
    // a file that is really empty. An empty file is valid and gives empty bytes.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString ImportRun::unreadableNotice(const QStringList& paths)
{
    if (paths.size() == 1)
        return QStringLiteral("Die Datei ") + paths.first()
               + QStringLiteral(" konnte nicht gelesen werden und wurde übersprungen.");
    return QStringLiteral("Die folgenden Dateien konnten nicht gelesen werden und wurden übersprungen:\n")
           + paths.join(QLatin1Char('\n'));
}

QVariantMap ImportRun::otherRecord(const QString& name, const QString& extension, const QByteArray& bytes,
                                   const std::optional<Category>& category)
{
    QVariantMap record;
    record.insert(QStringLiteral("timestamp"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    record.insert(QStringLiteral("name"), name);
    record.insert(QStringLiteral("size"), qlonglong(bytes.size()));
    record.insert(QStringLiteral("extension"), extension);
    // Without a category the key is left out altogether, not stored as an empty value.
    if (category)
        record.insert(QStringLiteral("category"), QVariant::fromValue(*category));
    record.insert(QStringLiteral("bytes"), bytes);
    return record;
}

QVariantMap ImportRun::dicomRecord(const QString& name, const QString& extension, const QByteArray& dicomBytes,
                                   const QByteArray& preview, const std::optional<Category>& category)
{
    QVariantMap record = otherRecord(name, extension, preview, category);
    // Must follow otherRecord(), which has set the size from the preview. A DICOM file of 5000000
    // bytes with a preview of 40000 gets size 5000000, with the preview under "bytes" and the
    // original under "dcmBytes".
    record.insert(QStringLiteral("size"), qlonglong(dicomBytes.size()));
    record.insert(QStringLiteral("dcmBytes"), dicomBytes);
    return record;
}

void ImportRun::_next()
{
    if (!_context)
        return; // the page has gone: nothing more reaches it
    if (_index >= _files.size()) {
        _end();
        return;
    }
    // The index moves on before the file is handled, so a file that throws is not tried again.
    const File file = _files.at(_index++);
    try {
        _handle(file);
    } catch (const std::exception& e) {
        _log.shout(QStringLiteral("Import of ") + file.path + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        // A file whose handling throws is named in the same closing notice as one that could not
        // be read.
        _unreadable << file.path;
        _continueLater();
    }
}

// Goes through a zero timer instead of calling _next() directly, so the event loop runs between
// files and a long list does not deepen the stack. If the context is destroyed before the timer
// fires, the call is dropped and its hold on the run goes with it.
void ImportRun::_continueLater()
{
    auto self = shared_from_this();
    QTimer::singleShot(0, _context.data(), [self] { self->_next(); });
}

void ImportRun::_handle(const File& file)
{
    const QString fileName = ImportNameRule::baseName(file.path);
    const QString name = ImportNameRule::getPureFileName(fileName);
    if (file.picked)
        _log.info(QStringLiteral("Got selected file ") + name + QStringLiteral(" for import"));

    const std::optional<QByteArray> bytes = _reader(file.path);
    // Tests for a missing result, not for empty bytes: an empty file still becomes a record.
    if (!bytes) {
        _log.warning(QStringLiteral("Cannot read ") + file.path + QStringLiteral(", skipped"));
        _unreadable << file.path;
        _continueLater();
        return;
    }

    // The two kinds differ for a name like "scan_dcm": picked, it is no DICOM file and its
    // extension is the whole name; found in a folder, it is DICOM with an empty extension.
    const bool dicom = file.picked ? ImportNameRule::isPickedDicom(fileName) : ImportNameRule::isFoundDicom(file.path);
    const QString extension =
        file.picked ? ImportNameRule::pickedExtension(fileName) : ImportNameRule::getExtensionFromName(file.path);
    if (!dicom) {
        const QString line = file.picked ? QStringLiteral("Deleting source ") + file.path
                                         : QStringLiteral("deleting source ") + QFileInfo(file.path).absoluteFilePath();
        _take(file, otherRecord(name, extension, *bytes, _hooks.category ? _hooks.category() : std::nullopt), true,
              line);
        return;
    }

    if (!file.picked)
        _log.info(QStringLiteral("File ") + file.path + QStringLiteral(" is dcm"));
    const QByteArray dicomBytes = *bytes;
    // Held by the continuation, since no timer is pending while the preview is being made. The
    // context passed to then() makes the continuation run in the page's thread, where the hooks
    // may touch widgets.
    auto self = shared_from_this();
    // Tarvex is asked for the item name (picked) or the file's name (found).
    _previewMaker(file.picked ? name : fileName, dicomBytes)
        .then(_context.data(), [self, file, name, extension, dicomBytes](const std::optional<QByteArray>& preview) {
            try {
                if (!self->_context)
                    return;
                if (!preview) {
                    if (!file.picked)
                        self->_log.shout(QStringLiteral("Could not create thumbnail for dcm file"));
                    if (self->_hooks.cannotConvertDcm)
                        self->_hooks.cannotConvertDcm();
                    // Moving the index to the end lets the next _next() go to _end(), so the
                    // notice and finished still come. If the second of five picked files fails,
                    // the index goes from 2 to 5 and three files are left out.
                    if (file.picked) {
                        // The files after it are not taken.
                        self->_index = self->_files.size();
                    }
                    self->_continueLater();
                    return;
                }
                // Asked only once the preview is there, so a category changed during the
                // conversion counts for this file.
                const std::optional<Category> category =
                    self->_hooks.category ? self->_hooks.category() : std::nullopt;
                // Picked DICOM files may be deleted after their upload; found ones never.
                self->_take(file, dicomRecord(name, extension, dicomBytes, *preview, category), file.picked,
                            QStringLiteral("Deleting source ") + file.path);
            } catch (const std::exception& e) {
                self->_log.shout(QStringLiteral("Import of ") + file.path + QStringLiteral(" failed: ")
                                 + QString::fromUtf8(e.what()));
            }
        });
}

void ImportRun::_take(const File& file, QVariantMap record, bool deletable, const QString& logLine)
{
    std::shared_ptr<ImportItem> item = _hooks.addItem ? _hooks.addItem(std::move(record)) : nullptr;
    // The switch is read for each file after its record is taken in, so flipping it during a run
    // affects the files still to come. Without an item from addItem there is nothing to tie the
    // deletion to, and the source is not marked.
    if (item && deletable && _hooks.deleteSource && _hooks.deleteSource() && _hooks.markSource)
        _hooks.markSource(item, file.path, logLine);
    _continueLater();
}

void ImportRun::_end()
{
    // The notice comes before finished, and each hook may be unset.
    if (!_unreadable.isEmpty() && _hooks.notice)
        _hooks.notice(unreadableNotice(_unreadable));
    if (_hooks.finished)
        _hooks.finished();
}
