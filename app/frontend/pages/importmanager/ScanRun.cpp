/*
 * Runs the scan tool once and turns the files it leaves into page records. start claims a
 * process-wide flag, first clears the output folder through moveAside, then hands the tool to
 * ProcessRunner and returns; the rest happens in the continuation once the process is done. There
 * _takeIn reads the folder, passes good pages to the addItem hook and moves bad ones aside. The
 * folder is the only link between tool and client: whatever lies in it after the run counts as a
 * page, so it must be empty before the tool starts.
 */
#include "frontend/pages/importmanager/ScanRun.h"

#include "backend/CategoryStorage.h"
#include "backend/export/ExportFile.h"
#include "helpers/Config.h"
#include "platform/ProcessRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace {

// The flag behind the one-run rule. It is returned by reference so that start and its continuation
// can set it as well as read it.
bool& runActive()
{
    static bool active = false;
    return active;
}

QString displayName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// The working directory is read at the call. An absolute tool path changes only the tool: both
// folders still lie under the working directory.
ScanRun::Paths ScanRun::pathsFor(const QString& tool)
{
    const QDir here = QDir::current();
    return Paths{QDir::isAbsolutePath(tool) ? tool : here.filePath(tool),
                 here.filePath(QString::fromLatin1(outputFolderPath)),
                 here.filePath(QString::fromLatin1(defektFolderPath))};
}

bool ScanRun::running()
{
    return runActive();
}

QString ScanRun::outputFile(const QString& outputFolder)
{
    return outputFolder + QStringLiteral("/IMG") + QString::number(QDateTime::currentMSecsSinceEpoch())
           + QStringLiteral(".jpg");
}

// The list is a snapshot, so callers may move or delete files while looping over it. Hidden and
// system files are listed too, otherwise a leftover of that kind would go unnoticed. A folder that
// does not exist gives an empty list.
QStringList ScanRun::pagesInOrder(const QString& folder)
{
    QStringList pages;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        pages << entry.absoluteFilePath();
    return pages;
}

// Compares the JPEG start marker FF D8 and the FF that opens the next marker. Only these three
// bytes are checked, not whether the picture is complete; an empty or shorter file fails.
bool ScanRun::isJpeg(const QByteArray& bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

// Tries numbered names from attempt 1 up to ExportFile::maxAttempts and stops at the first rename
// that succeeds. An exception ends the search and counts as not moved, so callers only have to
// test for an empty result.
QString ScanRun::moveAside(const QString& path, const QString& folder)
{
    if (!QDir().mkpath(folder))
        return QString();
    const QFileInfo info(path);
    // The number goes between stem and last suffix: "a.b.jpg" splits into "a.b" and ".jpg", so the
    // moved file keeps its type. A name without a suffix gets no trailing dot.
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    try {
        for (int attempt = 1; attempt <= ExportFile::maxAttempts; ++attempt) {
            const QString target = ExportFile::join(folder, ExportFile::numbered(stem, attempt) + suffix);
            if (ExportFile::renameNoReplace(path, target))
                return target;
        }
    } catch (const std::exception&) {
    }
    return QString();
}

// The timestamp is the moment the record is made, not the file's own time, and is stored as text.
// The extension is "jpg" whatever the file is called, since _takeIn has checked the content.
// Without a matching category the key is left out rather than set to an empty value.
QVariantMap ScanRun::pageRecord(const QString& path, const QByteArray& bytes)
{
    QVariantMap record;
    record.insert(QStringLiteral("timestamp"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    record.insert(QStringLiteral("name"), QFileInfo(path).completeBaseName());
    record.insert(QStringLiteral("size"), qlonglong(bytes.size()));
    record.insert(QStringLiteral("extension"), QStringLiteral("jpg"));
    // Looked up for every page: the scanner's category, not the page's.
    if (const std::optional<Category> category =
            CategoryStorage::instance().getFromString(Config::instance().archive_tscategory))
        record.insert(QStringLiteral("category"), QVariant::fromValue(*category));
    record.insert(QStringLiteral("bytes"), bytes);
    return record;
}

QString ScanRun::busyText()
{
    return QStringLiteral("Es läuft bereits ein Scanvorgang. Bitte warten Sie, bis er beendet ist.");
}

QString ScanRun::cannotStartText()
{
    return QStringLiteral("Das Scanprogramm konnte nicht gestartet werden. Bitte prüfen Sie die Installation des "
                          "TWAIN Scanners.");
}

QString ScanRun::leftoverText(const QStringList& names)
{
    return QStringLiteral("Im Ausgabeordner des Scanners lagen noch Dateien eines früheren Scanvorgangs. Sie wurden "
                          "nicht übernommen, sondern nach \"")
           + QString::fromLatin1(defektFolderPath) + QStringLiteral("\" verschoben:\n") + names.join(QLatin1Char('\n'));
}

QString ScanRun::badPageText(const QString& name, bool moved)
{
    QString text = QStringLiteral("Die gescannte Seite ") + name + QStringLiteral(" ist kein JPEG-Bild und wurde nicht übernommen.");
    if (moved)
        text += QStringLiteral(" Sie liegt jetzt in \"") + QString::fromLatin1(defektFolderPath) + QStringLiteral("\".");
    return text;
}

// True means only that the tool was handed to ProcessRunner; a tool that cannot start is reported
// later through the notice hook. False comes from a run already going or from leftovers that
// cannot be moved.
bool ScanRun::start(QObject* context, const ScannerOptions& options, const Paths& paths, Hooks hooks,
                    const Logger& log)
{
    if (runActive()) {
        log.warning(QStringLiteral("A scan is already running; the second start is refused"));
        if (hooks.notice)
            hooks.notice(busyText());
        return false;
    }
    log.info(QStringLiteral("Connecting to Scanner"));

    // Whatever lies in the output folder now is not this run's.
    QStringList movedNames;
    // A single file that stays put stops the start, because _takeIn could not tell it from a new
    // page. Files already moved stay in the defekt folder. The flag is not yet set here, so the
    // user can try again at once.
    QStringList stuck;
    for (const QString& left : pagesInOrder(paths.outputFolder)) {
        if (moveAside(left, paths.defektFolder).isEmpty())
            stuck << displayName(left);
        else
            movedNames << displayName(left);
    }
    if (!movedNames.isEmpty()) {
        log.warning(QStringLiteral("Moved leftover files of the scan folder aside: ") + movedNames.join(QStringLiteral(", ")));
        if (hooks.notice)
            hooks.notice(leftoverText(movedNames));
    }
    if (!stuck.isEmpty()) {
        log.severe(QStringLiteral("Cannot move leftover files out of the scan folder: ") + stuck.join(QStringLiteral(", ")));
        if (hooks.notice)
            hooks.notice(QStringLiteral("Der Ausgabeordner des Scanners enthält Dateien, die nicht verschoben werden "
                                        "konnten. Der Scanvorgang wird nicht gestartet:\n")
                         + stuck.join(QLatin1Char('\n')));
        return false;
    }
    QDir().mkpath(paths.outputFolder);

    // Set before the tool is launched, so a second start is refused from here on. The paths below
    // that end the continuation have to clear it, or later scans would stay blocked.
    runActive() = true;
    // Turns null when the page is destroyed, which may happen while the tool is still running. The
    // continuation copies the hooks and paths, as start has long returned by then.
    QPointer<QObject> page(context);
    const QString output = outputFile(paths.outputFolder);
    ProcessRunner::instance()
        .run(paths.tool, options.arguments(output))
        .then([page, paths, hooks, log](QFuture<ProcessResult> done) {
            try {
                // Rethrows an exception stored in the future; the catch below logs it and the flag
                // is still cleared.
                const ProcessResult r = done.result();
                if (r.failedToStart) {
                    log.severe(QStringLiteral("Cannot start the TWAIN tool ") + paths.tool + QStringLiteral(": ")
                               + r.errorString);
                    // Cleared before the hooks are called, so a hook that starts the next scan is
                    // not refused as busy.
                    runActive() = false;
                    if (page && hooks.notice)
                        hooks.notice(cannotStartText());
                    if (page && hooks.finished)
                        hooks.finished();
                    return;
                }
                const QString errors = QString::fromUtf8(r.standardError);
                if (!errors.isEmpty()) {
                    log.warning(errors);
                    log.shout(QStringLiteral("Cannot connect to TWAIN scanner"));
                }
                log.info(QStringLiteral("Process completed with exit code: ") + QString::number(r.exitCode));
                if (!page) {
                    log.warning(QStringLiteral("The scan's page has gone; its pages stay in the scan folder"));
                    runActive() = false;
                    return;
                }
                _takeIn(paths, hooks, log);
            } catch (const std::exception& e) {
                log.shout(QStringLiteral("The scan run failed: ") + QString::fromUtf8(e.what()));
            }
            runActive() = false;
            if (page && hooks.finished)
                hooks.finished();
        });
    return true;
}

// Handles the pages one by one, so a bad page is reported and skipped while the others still come
// in.
void ScanRun::_takeIn(const Paths& paths, const Hooks& hooks, const Logger& log)
{
    for (const QString& path : pagesInOrder(paths.outputFolder)) {
        const QFileInfo info(path);
        log.info(QStringLiteral("loading File: ") + info.absolutePath() + QLatin1Char('/') + info.completeBaseName());
        QFile file(path);
        QByteArray bytes;
        bool read = file.open(QIODevice::ReadOnly);
        if (read) {
            bytes = file.readAll();
            // readAll gives back what it got even when reading breaks off, so the error state
            // decides whether the bytes are complete. The file is closed before it is moved or
            // deleted, since Windows can refuse both for an open file.
            read = file.error() == QFileDevice::NoError;
            file.close();
        }
        // An unreadable page takes the same way as one that is no JPEG, with the same notice.
        if (!read || !isJpeg(bytes)) {
            const bool moved = !moveAside(path, paths.defektFolder).isEmpty();
            log.warning(QStringLiteral("Scanned page ") + path + QStringLiteral(" is no JPEG")
                        + (moved ? QStringLiteral(", moved aside") : QStringLiteral(", cannot be moved aside")));
            if (hooks.notice)
                hooks.notice(badPageText(info.fileName(), moved));
            continue;
        }
        if (hooks.addItem)
            hooks.addItem(pageRecord(path, bytes));
        // Deleted only after the record, which holds the bytes, has been handed over. A page that
        // cannot be deleted is not taken in twice: the next start finds it as a leftover and moves
        // it aside.
        if (!QFile::remove(path))
            log.warning(QStringLiteral("Could not delete the scanned page ") + path);
    }
}
