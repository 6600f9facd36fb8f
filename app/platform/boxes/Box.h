#pragma once

#include "platform/boxes/BoxKey.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>

class BoxAdapterRegistry;
class BoxWatch;

// One open box: every entry is kept in memory, reads never touch the file,
// each put or delete appends one frame to "<name>.hive" with a single write.
// The box holds an exclusive lock on "<name>.lock" while it is open.
//
// Keys: QVariant holding an integer (0 to 2^32-1) or a QString (at most 255
// bytes of UTF-8). Values: null QVariant(), integers (read back as qint64,
// stored as a double: exact up to 2^53), double, bool, QString and records
// with a registered adapter (Patient).
//
// Writes are done before put/remove return; a failed write throws BoxError
// and leaves both the file and the in-memory entry as they were.
class Box : public QObject {
    Q_OBJECT
public:
    ~Box() override;

    const QString& name() const { return _name; }
    // The ".hive" data file.
    QString filePath() const;
    QString lockFilePath() const;

    // The stored value, or defaultValue when the key is absent (also for a
    // key that cannot be stored). A key stored with null gives QVariant().
    QVariant get(const QVariant& key, const QVariant& defaultValue = {}) const;
    bool containsKey(const QVariant& key) const;
    void put(const QVariant& key, const QVariant& value);
    // Deletes the key; nothing is written when it is absent.
    void remove(const QVariant& key);
    // Stores under one more than the largest integer key this box has held
    // since it was opened (0 when none) and returns that key.
    quint32 add(const QVariant& value);

    // In key order: integer keys ascending, then text keys.
    QList<QVariant> keys() const;
    QList<QVariant> values() const;
    int length() const { return int(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }

    // Frames in the file that later frames replaced or deleted.
    int deletedEntries() const { return _deletedEntries; }
    // Rewrites the file with the live frames only.
    void compact();

    // A watcher of one key, owned by `parent` (by the box when none given).
    BoxWatch* watch(const QVariant& key, QObject* parent = nullptr);

signals:
    void keyChanged(const QVariant& key, const QVariant& value, bool deleted);

private:
    friend class BoxStore;
    Box(const QString& name, const QString& directory, const BoxAdapterRegistry* adapters);
    void open();
    void close();

    struct Entry {
        QVariant value;
        qint64 offset = 0;
        quint32 length = 0;
    };

    QString basePath() const;
    QString describeFile() const;
    [[noreturn]] void fail(const QString& what, int err = 0) const;
    qint64 append(const QByteArray& bytes);
    void noteIntegerKey(const BoxKey& key);
    void compactIfNeeded();
    static QVariant normalized(const QVariant& value);

    QString _name;
    QString _directory;
    const BoxAdapterRegistry* _adapters;
    int _fd = -1;
    int _lockFd = -1;
    qint64 _end = 0;
    int _deletedEntries = 0;
    std::optional<quint32> _largestIntegerKey;
    std::map<BoxKey, Entry> _entries;
};
