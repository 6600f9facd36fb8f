#pragma once

#include "backend/CancellationToken.h"
#include "backend/XJVContainer.h"
#include "backend/export/ImportItem.h"
#include "backend/util/Logger.h"
#include "helpers/ImportItemList.h"

#include <QFileInfo>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

struct stat;
#include <memory>
#include <optional>

// What a network folder's file was when its record was made: where it lay
// (resolved), in which folder, how long it was and when it was last written.
// A source file is deleted after an upload only while it still is exactly
// that file.
struct NFSourceStamp {
    QString canonicalPath;
    QString canonicalFolder;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
};

Q_DECLARE_METATYPE(NFSourceStamp)

// The records of the network folder shown on the network-folder page: one
// ImportItem per file of the folder (and per sub-folder an entry with
// "folder"), the file records of the open sub-folder, and the records the
// user selected in the preview grid. Records are shared objects: the lists
// and the selection hold the same maps, so a name edited in the detail panel
// is the name everywhere.
//
// Only regular files are read: a symlink, FIFO, socket or device node adds
// nothing (reading a FIFO would block). A file that cannot be read, whose
// name has no usable extension, or whose content the loader could not take
// in, becomes a placeholder record without "source", so an import never
// deletes a file that was not taken in.
//
// One model per opening of the page; a change notifier (changed()).
class NFFilesStorageModel : public QObject {
    Q_OBJECT
public:
    using Item = ImportItemPtr;
    using Items = ImportItemList;
    // The container step; ImageLoader::getXJVContainer by default.
    using Loader = std::function<QFuture<XJVContainer>(const QString& path, const QString& extension,
                                                       qint64 timestamp, CancellationToken token)>;

    explicit NFFilesStorageModel(QObject* parent = nullptr);

    // The grid adds and removes records here; the model never changes it.
    Items selectedItems;
    // The selected folder's files and sub-folder entries, in listing order.
    Items folderItems;
    // The file records of the open sub-folder, in listing order.
    Items subfolderItems;

    // No record in any list.
    bool isEmpty() const { return folderItems.isEmpty() && subfolderItems.isEmpty() && selectedItems.isEmpty(); }

    void setLoader(Loader loader) { _loader = std::move(loader); }

    // Empties folderItems and subfolderItems (the selection stays), notifies.
    void reset();
    // Empties subfolderItems, notifies.
    void clearSubfolder();
    void notifyListeners() { emit changed(); }

    // One directory entry of `listedFolder`: a folder becomes a sub-folder
    // entry, a regular file a record (or a placeholder), anything else
    // nothing. Notifies once at the end; completes when the record is in its
    // list. `subfolder`: the open sub-folder's path, none at the top level.
    QFuture<void> addRemoteFileOrFolder(const QFileInfo& entry, const QString& listedFolder,
                                        const std::optional<QString>& subfolder = std::nullopt);

    // The entry's path with every "<listedFolder>/" removed.
    static QString _getSafeName(const QString& entryPath, const QString& listedFolder);
    // The extension a record gets: the file name's suffix in lower case when
    // it is [A-Za-z0-9]{1,10}, none otherwise.
    static std::optional<QString> extensionOf(const QString& path);

    // The stamp a record was made with; none for placeholders and entries.
    static std::optional<NFSourceStamp> sourceStamp(const ImportItem& item);
    static constexpr const char* stampKey = "sourceStamp";
    // A stat record's modification time in nanoseconds.
    static qint64 modifiedNs(const struct stat& st);

    // Asset of the placeholder picture.
    static constexpr const char* notFoundAsset = "assets/images/image_not_found.jpg";

signals:
    void changed();

private:
    QFuture<void> _processRemoteFile(const QString& path, const std::optional<QString>& subfolder, quint64 ticket);
    void _processNoFile(bool forSubfolder, const std::optional<QString>& subfolder, quint64 ticket);

    // Records join their list in the order their entries were added, however
    // their loads end (several are under way at once); an emptied list drops
    // what is still under way for it. One ticket stream per list.
    struct Arrival {
        Item item;        // none: the entry adds nothing
        bool toSubfolder = false;
    };
    struct Intake {
        quint64 next = 0; // the ticket the next entry gets
        quint64 due = 0;  // the ticket whose record joins next
        std::map<quint64, Arrival> arrived;
    };
    quint64 _ticket(bool forSubfolder) { return _intake[forSubfolder ? 1 : 0].next++; }
    void _arrive(bool forSubfolder, quint64 ticket, Arrival arrival);
    void _dropUnderWay(bool forSubfolder);
    Intake _intake[2];

    Logger _log{QStringLiteral("NFImageStorageModel")};
    Loader _loader;
};
