#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Watches one folder, not recursively, for files created, modified, deleted
// and moved. Events carry the full path of the entry.
//
// The system's change notification misses writes that other machines make
// on a network share, so a watch also lists the folder again at a fixed
// interval (a second by default) and reports every entry it has not seen
// before as created, and every one that went away as deleted.
//
// Events are delivered on the thread that made the watch, from its event
// loop. Deleting the watch cancels it.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Created,  // a new entry appeared (written in place, or found by a re-listing)
        Modified, // an entry's content changed
        Deleted,  // an entry went away
        MovedIn,  // an entry was renamed into the folder: it arrived whole
        MovedOut, // an entry was renamed out of the folder
    };
    Q_ENUM(Kind)

    using Factory = std::function<std::unique_ptr<FolderWatch>(const QString& folder, int relistMs)>;

    // A watch of the platform's kind (inotify here); not yet started.
    static std::unique_ptr<FolderWatch> create(const QString& folder, int relistMs = 1000);
    // Tests put their own watch in; an empty factory restores the platform's.
    static void setFactory(Factory factory);

    ~FolderWatch() override = default;

    // Starts watching: the entries there now are known (no events for them).
    // False with a reason (English) when the folder cannot be watched.
    virtual bool start(QString* error) = 0;
    virtual QString folder() const = 0;

signals:
    void changed(FolderWatch::Kind kind, const QString& path);

protected:
    explicit FolderWatch(QObject* parent = nullptr) : QObject(parent) {}
};
