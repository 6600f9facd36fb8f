/*
 * Decides by text and file system checks which links, sub-folders and source files the page may
 * touch, and formats a few texts for display. For a deletion, deleteSource asks whySourceStays,
 * which compares the file on disk with the stamp kept in the record; only a file that matches
 * reaches the remover. The remover is a single process-wide function, so one put in by setRemover
 * stays in force for later deletions until it is set again.
 */
#include "frontend/pages/network/NetworkFolderRules.h"

#include "frontend/pages/network/NFFilesStorageModel.h"
#include "helpers/DetailTexts.h"
#include "helpers/ImportPreviewRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool removeFile(const QString& path, QString* error)
{
    QFile file(path);
    if (file.remove())
        return true;
    *error = file.errorString();
    return false;
}

NetworkFolderRules::Remover& remover()
{
    // Built at its first use, so it does not depend on the order in which other statics are
    // initialised.
    static NetworkFolderRules::Remover r = removeFile;
    return r;
}

} // namespace

void NetworkFolderRules::setRemover(Remover r)
{
    // An empty function brings the default back; calling an empty std::function in deleteSource
    // would throw.
    remover() = r ? std::move(r) : Remover(removeFile);
}

bool NetworkFolderRules::isSafeLink(const QString& link)
{
    if (link.isEmpty() || link.contains(QLatin1Char('\\')) || link.contains(QChar(0)))
        return false;
    // Skipping empty parts lets the leading "//" pass. Only whole parts are compared:
    // "//host/a..b" is accepted, "//host/a/../b" is not.
    const QStringList parts = link.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool NetworkFolderRules::isDirectSubfolder(const QString& folder, const QString& subfolder)
{
    const QFileInfo sub(subfolder);
    // isDir() follows links and would accept a link to a folder, so links are ruled out
    // separately.
    if (sub.isSymLink() || !sub.isDir())
        return false;
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    const QString resolvedParent = QFileInfo(sub.absolutePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; without the first test two
    // unresolved paths would count as equal.
    return !resolvedFolder.isEmpty() && resolvedFolder == resolvedParent;
}

std::optional<QString> NetworkFolderRules::whySourceStays(const ImportItem& item)
{
    const QString path = item.value(QStringLiteral("source")).toString();
    const std::optional<NFSourceStamp> stamp = NFFilesStorageModel::sourceStamp(item);
    if (path.isEmpty() || !stamp)
        return QStringLiteral("it was never read");
    struct stat st {};
    // lstat() describes a link itself and not its target, so a link put in the file's place fails
    // the S_ISREG test below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("it is gone");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is no longer a regular file");
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    // Resolving the path again also notices when a folder above the file was replaced by a link or
    // moved.
    if (resolved != stamp->canonicalPath || QFileInfo(QFileInfo(resolved).absolutePath()).canonicalFilePath()
                                                != stamp->canonicalFolder)
        return QStringLiteral("it no longer lies where it was read");
    // The same path can hold a new file; device and inode together tell the two apart.
    if (quint64(st.st_dev) != stamp->device || quint64(st.st_ino) != stamp->inode)
        return QStringLiteral("another file took its place");
    // Rewriting a file in place keeps its inode, so size and time are compared as well.
    if (qint64(st.st_size) != stamp->size || NFFilesStorageModel::modifiedNs(st) != stamp->modifiedNs)
        return QStringLiteral("it changed since it was read");
    return std::nullopt;
}

bool NetworkFolderRules::deleteSource(const ImportItem& item, const Logger& log)
{
    if (!item.contains(QStringLiteral("source")))
        return false;
    const QString path = item.value(QStringLiteral("source")).toString();
    log.info(QStringLiteral("Need to delete source file ") + path);
    if (const std::optional<QString> why = whySourceStays(item)) {
        log.warning(QStringLiteral("Keeping source file ") + path + QStringLiteral(": ") + *why);
        return false;
    }
    QString error;
    if (!remover()(path, &error)) {
        log.shout(QStringLiteral("Cannot delete source file ") + path + QStringLiteral(" - ") + error);
        return false;
    }
    return true;
}

QString NetworkFolderRules::nameWithoutSuffix(const QString& name)
{
    return DetailTexts::nameWithoutSuffix(name);
}

QString NetworkFolderRules::sizeText(qint64 bytes)
{
    return ImportPreviewRules::sizeText(bytes);
}

QString NetworkFolderRules::timeStampText(const QDateTime& moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    // Padded to two digits: 5 March 2024, 9:07 gives "05.03.2024 09:07".
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}
