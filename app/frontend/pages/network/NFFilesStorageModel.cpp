/*
 * Turns the entries of a listed network folder into records and puts them in the folder list or
 * the sub-folder list in listing order. addRemoteFileOrFolder draws a ticket per entry; a folder
 * becomes a record at once, while a file is read, stamped and handed to the loader, whose result
 * comes later. Success and failure both give the ticket to _arrive, which holds a record back
 * until the tickets before it are in. Emptying a list moves its due ticket past those under way,
 * so their late results are dropped. The lists have no lock: continuations are bound to the model
 * and run in its thread.
 */
#include "frontend/pages/network/NFFilesStorageModel.h"

#include "backend/CategoryStorage.h"
#include "backend/ImageLoader.h"
#include "helpers/Assets.h"
#include "helpers/Config.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

QString nowText()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

} // namespace

qint64 NFFilesStorageModel::modifiedNs(const struct stat& st)
{
#ifdef __APPLE__
    // macOS calls the field st_mtimespec, Linux st_mtim. The seconds are widened to 64 bits before
    // the multiplication, so it cannot overflow a 32-bit type: 2 s and 5 ns give 2000000005.
    return qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
}

namespace {

// What a listed entry was when it was listed: a regular file (no link), a
// folder (no link), or something else (a link, a FIFO, a device node).
enum class EntryKind { File, Folder, Other };

EntryKind kindOf(const QFileInfo& entry)
{
    // Links are sorted out first because isDir() and isFile() look at a link's target: a link to a
    // folder would otherwise count as a folder.
    if (entry.isSymLink() || entry.isJunction())
        return EntryKind::Other;
    if (entry.isDir())
        return EntryKind::Folder;
    if (entry.isFile())
        return EntryKind::File;
    return EntryKind::Other;
}

struct ReadFile {
    QByteArray bytes;
    NFSourceStamp stamp;
};

// Reads a regular file whole without following a link and without blocking
// on a FIFO put in its place; throws with the reason.
ReadFile readRegularFile(const QString& path)
{
    // O_NOFOLLOW concerns the last part of the path; links among the parent folders are still
    // followed, and the resolved path in the stamp shows where they led. O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    // Asks the open descriptor, not the path, so what is checked is what gets read even if the
    // name points elsewhere by now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("not a regular file");
    }
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor from here on and closes it on each return
    // or throw below. When open() fails it has not taken it over, hence the close by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw std::runtime_error(file.errorString().toStdString());
    }
    ReadFile read;
    read.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    read.stamp.size = st.st_size;
    read.stamp.modifiedNs = NFFilesStorageModel::modifiedNs(st);
    read.stamp.device = quint64(st.st_dev);
    read.stamp.inode = quint64(st.st_ino);
    // The size comes from before the read: 1000 bytes in st and 1200 read means that the file grew
    // in between, and such a mixed state must not become a record.
    if (read.bytes.size() != st.st_size)
        throw std::runtime_error("the file changed while it was read");
    // One resolution gives both: the file itself is no link (it opened
    // without following one), so its resolved path is the resolved folder
    // and its name.
    read.stamp.canonicalPath = QFileInfo(path).canonicalFilePath();
    read.stamp.canonicalFolder
        = read.stamp.canonicalPath.isEmpty() ? QString() : QFileInfo(read.stamp.canonicalPath).path();
    // canonicalFilePath() is empty when the file no longer exists. Without a resolved place the
    // stamp could not identify the file later.
    if (read.stamp.canonicalPath.isEmpty() || read.stamp.canonicalFolder.isEmpty())
        throw std::runtime_error("the file's path cannot be resolved");
    return read;
}

} // namespace

NFFilesStorageModel::NFFilesStorageModel(QObject* parent)
    : QObject(parent),
      _loader([](const QString& path, const QString& extension, qint64 timestamp, CancellationToken token) {
          return ImageLoader::instance().getXJVContainer(path, extension, timestamp, token);
      })
{
}

void NFFilesStorageModel::reset()
{
    _log.fine(QStringLiteral("reset NF- ImageStorageModel to 0"));
    _dropUnderWay(false);
    _dropUnderWay(true);
    folderItems = Items();
    subfolderItems = Items();
    notifyListeners();
}

void NFFilesStorageModel::clearSubfolder()
{
    _dropUnderWay(true);
    subfolderItems = Items();
    notifyListeners();
}

void NFFilesStorageModel::_dropUnderWay(bool forSubfolder)
{
    Intake& intake = _intake[forSubfolder ? 1 : 0];
    intake.arrived.clear();
    // With tickets 5 and 6 still loading and next at 7, due becomes 7, and _arrive turns 5 and 6
    // away when they come. The counters are not set back to 0, since a reused number would let an
    // old load pass for a new entry.
    intake.due = intake.next;
}

// Takes in the outcome of one ticket and moves all that is now in sequence to its list. With due
// at 3, ticket 4 is kept in the map; when 3 comes, 3 and 4 join in that order and due becomes 5.
// It does not notify, so callers do that afterwards.
void NFFilesStorageModel::_arrive(bool forSubfolder, quint64 ticket, Arrival arrival)
{
    Intake& intake = _intake[forSubfolder ? 1 : 0];
    if (ticket < intake.due)
        return; // its list was emptied since
    intake.arrived.insert_or_assign(ticket, std::move(arrival));
    while (!intake.arrived.empty() && intake.arrived.begin()->first == intake.due) {
        const Arrival& next = intake.arrived.begin()->second;
        // An arrival without a record still moves due on; otherwise all later entries would wait
        // behind it.
        if (next.item)
            (next.toSubfolder ? subfolderItems : folderItems).append(next.item);
        intake.arrived.erase(intake.arrived.begin());
        ++intake.due;
    }
}

// For the entry "/Volumes/scan/a.jpg" of the folder "/Volumes/scan" this gives "a.jpg".
QString NFFilesStorageModel::_getSafeName(const QString& entryPath, const QString& listedFolder)
{
    QString name = entryPath;
    return name.replace(listedFolder + QLatin1Char('/'), QString());
}

// Takes what follows the last dot: "Scan.JPG" gives "jpg" and "a.tar.gz" gives "gz", while "scan"
// and "scan." give none.
std::optional<QString> NFFilesStorageModel::extensionOf(const QString& path)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QString suffix = fileName.mid(dot + 1).toLower();
    if (!safe.match(suffix).hasMatch())
        return std::nullopt;
    return suffix;
}

std::optional<NFSourceStamp> NFFilesStorageModel::sourceStamp(const ImportItem& item)
{
    const QVariant v = item.value(QString::fromLatin1(stampKey));
    // A missing key gives an invalid QVariant, which cannot be converted, so records without a
    // stamp end here too.
    if (!v.canConvert<NFSourceStamp>() || !item.contains(QStringLiteral("source")))
        return std::nullopt;
    return v.value<NFSourceStamp>();
}


QFuture<void> NFFilesStorageModel::addRemoteFileOrFolder(const QFileInfo& entry, const QString& listedFolder,
                                                         const std::optional<QString>& subfolder)
{
    const QString path = entry.filePath();
    const bool forSubfolder = subfolder.has_value();
    // Drawn before any reading or loading, so the order of the calls fixes the order in the list.
    const quint64 ticket = _ticket(forSubfolder);
    switch (kindOf(entry)) {
    case EntryKind::Folder: {
        auto item = std::make_shared<ImportItem>();
        item->insert(QStringLiteral("folder"), path);
        item->insert(QStringLiteral("name"), _getSafeName(path, listedFolder));
        _arrive(forSubfolder, ticket, Arrival{item, false});
        notifyListeners();
        return QtFuture::makeReadyFuture();
    }
    case EntryKind::File:
        return _processRemoteFile(path, subfolder, ticket).then(this, [this] { notifyListeners(); });
    case EntryKind::Other:
        break;
    }
    // The ticket is already drawn and has to be handed in, even with nothing to add, or the
    // entries after it would never join their list.
    _arrive(forSubfolder, ticket, Arrival{});
    notifyListeners();
    return QtFuture::makeReadyFuture();
}

// Reads the file at once in the caller's thread, then leaves the content to the loader. The
// returned future finishes normally after a failure as well, because the failure shows up as a
// placeholder record in the file's place.
QFuture<void> NFFilesStorageModel::_processRemoteFile(const QString& path, const std::optional<QString>& subfolder,
                                                      quint64 ticket)
{
    auto fail = [this, path, subfolder, ticket](const QString& error) {
        _log.warning(QStringLiteral("Failed to read file ") + path + QStringLiteral(": ") + error);
        _processNoFile(subfolder.has_value(), subfolder, ticket);
    };

    std::optional<QString> extension;
    ReadFile read;
    std::optional<Category> category;
    try {
        extension = extensionOf(path);
        if (!extension)
            throw std::runtime_error("the file name has no usable extension");
        // Read and stamped before the loader gets the path, so that a later change to the file
        // shows as a difference from the stamp.
        read = readRegularFile(path);
        category = CategoryStorage::instance().getFromString(Config::instance().archive_nwcategory);
        if (!category)
            throw std::runtime_error("there is no category");
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
        return QtFuture::makeReadyFuture();
    }

    QFuture<XJVContainer> loading;
    // The loader can throw before it returns a future, for instance when an empty function was
    // set; that too ends as a placeholder.
    try {
        loading = _loader(path, *extension, QDateTime::currentMSecsSinceEpoch(), CancellationToken());
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
        return QtFuture::makeReadyFuture();
    }

    // QPromise can be moved but not copied. Sharing it lets finish, and onLoaded which holds a
    // copy of finish, be copied.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    auto finish = [promise] { promise->finish(); };

    auto onLoaded = [this, path, subfolder, extension, read, category, fail, finish, ticket](QFuture<XJVContainer> f) {
        try {
            // A load that was cancelled or threw leaves no result, and result() must not be called
            // without one.
            if (f.resultCount() == 0)
                throw std::runtime_error("the load was cancelled");
            const XJVContainer container = f.result();
            if (container.isPlaceholder())
                throw std::runtime_error("the loader could not take the file in");
            auto item = std::make_shared<ImportItem>();
            item->insert(QStringLiteral("timestamp"), nowText());
            item->insert(QStringLiteral("originalName"), container.name());
            item->insert(QStringLiteral("name"), container.name());
            item->insert(QStringLiteral("size"), qint64(read.bytes.size()));
            item->insert(QStringLiteral("extension"), *extension);
            item->insert(QStringLiteral("category"), QVariant::fromValue(*category));
            // The preview takes the place of the content when there is one, which is why a "dcm"
            // file's own bytes are also kept under "dcmBytes". "size" above stays that of the file
            // read.
            item->insert(QStringLiteral("bytes"), container.hasPreview() ? *container.preview() : container.bytes());
            item->insert(QStringLiteral("source"), path);
            if (*extension == QLatin1String("dcm"))
                item->insert(QStringLiteral("dcmBytes"), container.bytes());
            if (subfolder)
                item->insert(QStringLiteral("subfolder"), *subfolder);
            item->insert(QString::fromLatin1(stampKey), QVariant::fromValue(read.stamp));
            _arrive(subfolder.has_value(), ticket, Arrival{item, subfolder.has_value()});
        } catch (const std::exception& e) {
            fail(QString::fromLocal8Bit(e.what()));
        }
        // Comes after _arrive on both ways, so the record has been handed in when the caller's
        // continuation notifies.
        finish();
    };
    // Called with the finished future also when the load failed.
    loading.then(this, onLoaded);
    return done;
}

// Puts a placeholder picture where the unreadable file would have been. forSubfolder picks the
// list and subfolder the ticket stream, so the two must agree. With neither "source" nor a stamp
// in the record, sourceStamp gives none for it.
void NFFilesStorageModel::_processNoFile(bool forSubfolder, const std::optional<QString>& subfolder, quint64 ticket)
{
    const QString millis = nowText();
    const QByteArray picture = Assets::load(QString::fromLatin1(notFoundAsset));
    auto item = std::make_shared<ImportItem>();
    item->insert(QStringLiteral("name"), QStringLiteral("not_found") + millis);
    item->insert(QStringLiteral("size"), qint64(0));
    item->insert(QStringLiteral("extension"), QStringLiteral("jpg"));
    const QList<Category> categories = CategoryStorage::categoriesList();
    // first() must not be called on an empty list; the placeholder then simply has no category.
    if (!categories.isEmpty())
        item->insert(QStringLiteral("category"), QVariant::fromValue(categories.first()));
    item->insert(QStringLiteral("bytes"), picture);
    if (forSubfolder) {
        item->insert(QStringLiteral("timestamp"), nowText());
        if (subfolder)
            item->insert(QStringLiteral("subfolder"), *subfolder);
    }
    _arrive(subfolder.has_value(), ticket, Arrival{item, forSubfolder});
}
