#pragma once

#include "platform/boxes/BoxAdapterRegistry.h"

#include <QHash>
#include <QString>

#include <memory>

class Box;

// The boxes of this process, by lower-case name. Boxes stay open until
// closeAll() (or the end of the process); each holds its file lock so long.
class BoxStore {
public:
    static BoxStore& instance();

    // Shortcuts to the client's four boxes (nullptr while not open).
    static Box* application();
    static Box* videograbber();
    static Box* dashboard();
    static Box* patient();

    // The folder of the box files. Unset, it is "data/temp" below the
    // current working directory at the time a box is opened.
    void setDirectory(const QString& directory);
    QString directory() const;

    void registerAdapter(std::shared_ptr<BoxTypeAdapter> adapter);
    // Registers the Patient adapter (type id 0).
    void registerDefaultAdapters();
    // Forgets every adapter; boxes opened later cannot hold records.
    void clearAdapters();
    const BoxAdapterRegistry& adapters() const { return _adapters; }

    // Opens the box (or returns it when already open). Throws BoxError, naming
    // the box file, when it is locked by another process or cannot be read.
    Box* openBox(const QString& name);
    Box* box(const QString& name) const;
    bool isOpen(const QString& name) const { return box(name) != nullptr; }

    // Closes one box or all, releasing their locks. Pointers to them die.
    void closeBox(const QString& name);
    void closeAll();

    ~BoxStore();

private:
    BoxStore() = default;
    BoxStore(const BoxStore&) = delete;
    BoxStore& operator=(const BoxStore&) = delete;

    QString _directory;
    BoxAdapterRegistry _adapters;
    QHash<QString, Box*> _boxes;
};
