/*
 * Keeps a key-value box in memory and records its changes as frames appended to one file. open()
 * takes the lock and replays the frames into _entries, leaving _end where the next frame goes.
 * put() and remove() append their frame first and only then change the map and emit keyChanged, so
 * memory does not run ahead of the file. Superseded frames are counted in _deletedEntries, and
 * once enough have piled up the file is rewritten with the live frames alone. Reads are answered
 * from the map.
 */
#include "platform/boxes/Box.h"

#include "backend/util/Logger.h"
#include "platform/boxes/BoxAdapterRegistry.h"
#include "platform/boxes/BoxError.h"
#include "platform/boxes/BoxFrameCodec.h"
#include "platform/boxes/BoxWatch.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const Logger boxLog{QStringLiteral("Box")};

constexpr qsizetype EncodeBufferStart = 4096;
constexpr qsizetype CompactionBuffer = 64000;
constexpr int CompactionDeletedMinimum = 60;
constexpr double CompactionDeletedRatio = 0.15;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// O_CLOEXEC keeps the descriptors out of programs the client starts. A child that inherited the
// lock descriptor would keep the flock held after this process had closed its own.
int openFile(const QString& path, int flags)
{
    int fd;
    do {
        fd = ::open(nativePath(path).constData(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// pwrite may take only part of the data, so the loop goes on from `done`. A return of 0 sets no
// errno, hence EIO, which gives callers a reason to report.
bool writeAll(int fd, const char* data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Reaching the end of the file is not an error here: the result is true with `*got` below `size`,
// and the caller decides what a short read means.
bool readAll(int fd, char* data, qint64 size, qint64 offset, qint64* got)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    *got = done;
    return true;
}
} // namespace

Box::Box(const QString& name, const QString& directory, const BoxAdapterRegistry* adapters)
    : _name(name), _directory(directory), _adapters(adapters)
{
}

Box::~Box()
{
    close();
}

QString Box::basePath() const
{
    return QDir(_directory).filePath(_name);
}

QString Box::filePath() const
{
    return basePath() + QStringLiteral(".hive");
}

QString Box::lockFilePath() const
{
    return basePath() + QStringLiteral(".lock");
}

QString Box::describeFile() const
{
    return QStringLiteral("Box file ") + filePath();
}

// Does not return: callers rely on the throw to leave their method. Pass 0 as `err` when there is
// no system error to add to the message.
void Box::fail(const QString& what, int err) const
{
    QString message = describeFile() + QStringLiteral(": ") + what;
    if (err)
        message += QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')');
    throw BoxError(message);
}

// Throws when a step fails. Descriptors opened by then stay with the object until close(), which
// the destructor also calls.
void Box::open()
{
    // The lock comes first: until this process holds it, nothing of the
    // box's files is touched, so a second client never disturbs a running one
    // (not even its leftover or in-progress ".hivec").
    _lockFd = openFile(lockFilePath(), O_WRONLY | O_CREAT);
    if (_lockFd < 0)
        fail(QStringLiteral("cannot open lock file ") + lockFilePath(), errno);
    int rc;
    do {
        // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
        // That case gets its own error kind, so a caller can tell it from a real failure.
        rc = ::flock(_lockFd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        const int err = errno;
        ::close(_lockFd);
        _lockFd = -1;
        if (err == EWOULDBLOCK)
            throw BoxError(describeFile() + QStringLiteral(" is locked by another process"), BoxError::Kind::Locked);
        fail(QStringLiteral("cannot lock ") + lockFilePath(), err);
    }

    const QString hive = filePath();
    const QString hivec = basePath() + QStringLiteral(".hivec");
    // compact() renames its finished copy over the data file, so while ".hive" exists it is the
    // one that counts and a ".hivec" beside it is an unfinished copy. A ".hivec" alone holds the
    // only data left and takes over the name.
    if (QFile::exists(hive)) {
        if (QFile::exists(hivec))
            QFile::remove(hivec);
    } else if (QFile::exists(hivec)) {
        qInfo("Restoring compacted file.");
        boxLog.info(QStringLiteral("Restoring compacted file ") + hivec);
        if (::rename(nativePath(hivec).constData(), nativePath(hive).constData()) != 0)
            fail(QStringLiteral("cannot restore ") + hivec, errno);
    }

    _fd = openFile(hive, O_RDWR | O_CREAT);
    if (_fd < 0)
        fail(QStringLiteral("cannot open"), errno);

    struct stat st;
    if (::fstat(_fd, &st) != 0)
        fail(QStringLiteral("cannot read"), errno);
    QByteArray data;
    data.resize(qsizetype(st.st_size));
    qint64 got = 0;
    if (!readAll(_fd, data.data(), data.size(), 0, &got))
        fail(QStringLiteral("cannot read"), errno);
    data.truncate(qsizetype(got));

    BoxFrameCodec::ReadResult result;
    try {
        result = BoxFrameCodec::read(data.constData(), data.size(), *_adapters);
    } catch (const BoxError& e) {
        fail(e.message());
    }

    // Everything behind the last good frame is dropped. With 500 bytes read and a valid length of
    // 420, the file is cut to 420 and the next frame starts there.
    if (result.damaged) {
        qInfo("Recovering corrupted box.");
        boxLog.warning(QStringLiteral("Recovering corrupted box %1: cut from %2 to %3 bytes")
                        .arg(hive).arg(data.size()).arg(result.validLength));
        if (::ftruncate(_fd, off_t(result.validLength)) != 0)
            fail(QStringLiteral("cannot cut the damaged end"), errno);
    }
    _end = result.validLength;

    // Replayed in file order, so the last frame of a key wins. The counter counts values that were
    // replaced or removed, not deletion frames: put a, put b, put a, delete b leaves one entry and
    // a count of 2.
    for (BoxFrame& frame : result.frames) {
        auto it = _entries.find(frame.key);
        if (frame.deleted) {
            if (it != _entries.end()) {
                _entries.erase(it);
                ++_deletedEntries;
            }
            continue;
        }
        noteIntegerKey(frame.key);
        Entry entry{std::move(frame.value), frame.offset, frame.length};
        if (it != _entries.end()) {
            it->second = std::move(entry);
            ++_deletedEntries;
        } else {
            _entries.emplace(frame.key, std::move(entry));
        }
    }
}

void Box::close()
{
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    if (_lockFd >= 0) {
        ::close(_lockFd); // releases the lock
        _lockFd = -1;
    }
}

// The mark is only raised, and removing a key does not lower it: after putting and removing key 7,
// add() continues with 8.
void Box::noteIntegerKey(const BoxKey& key)
{
    if (key.isInteger() && (!_largestIntegerKey || key.intValue() > *_largestIntegerKey))
        _largestIntegerKey = key.intValue();
}

// Returns the offset at which the frame starts. _end moves only after the whole frame is written,
// so after a failure the next append begins at the same place.
qint64 Box::append(const QByteArray& bytes)
{
    if (_fd < 0)
        fail(QStringLiteral("is not open for writing"));
    const qint64 start = _end;
    if (!writeAll(_fd, bytes.constData(), bytes.size(), start)) {
        // Saved at once, because the calls below can overwrite errno.
        const int err = errno;
        // Take back whatever part of the frame reached the file.
        if (::ftruncate(_fd, off_t(start)) != 0)
            boxLog.severe(QStringLiteral("Could not cut %1 back to %2 bytes after a failed write").arg(filePath()).arg(start));
        fail(QStringLiteral("write failed"), err);
    }
    _end = start + bytes.size();
    return start;
}

// Gives values in memory one type per kind, whatever width the caller passed: integers become
// qint64, float becomes double and a null pointer an invalid QVariant.
QVariant Box::normalized(const QVariant& value)
{
    if (BoxFrameCodec::isIntegerType(value)) {
        if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
            // Values beyond the qint64 range are clamped to its maximum: 18446744073709551615 is
            // kept as 9223372036854775807.
            const quint64 u = value.toULongLong();
            return QVariant(u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                           : qint64(u));
        }
        return QVariant(value.toLongLong());
    }
    if (value.typeId() == QMetaType::Float)
        return QVariant(value.toDouble());
    if (value.typeId() == QMetaType::Nullptr)
        return QVariant();
    return value;
}

// A variant that cannot be a key yields the default, like a missing key. A stored null is returned
// as it is, not replaced by the default; containsKey() tells the two apart.
QVariant Box::get(const QVariant& key, const QVariant& defaultValue) const
{
    auto k = BoxKey::tryFromVariant(key);
    if (!k)
        return defaultValue;
    auto it = _entries.find(*k);
    return it == _entries.end() ? defaultValue : it->second.value;
}

bool Box::containsKey(const QVariant& key) const
{
    auto k = BoxKey::tryFromVariant(key);
    return k && _entries.count(*k) > 0;
}

void Box::put(const QVariant& key, const QVariant& value)
{
    const BoxKey k = BoxKey::fromVariant(key);
    QByteArray buffer;
    buffer.reserve(EncodeBufferStart);
    // The pointer marks the kind of frame: a null value still has an address, while remove()
    // passes nullptr to write a deletion.
    BoxFrameCodec::encode(buffer, k, &value, *_adapters);
    const qint64 offset = append(buffer);

    const QVariant stored = normalized(value);
    Entry entry{stored, offset, quint32(buffer.size())};
    auto it = _entries.find(k);
    if (it != _entries.end()) {
        it->second = std::move(entry);
        ++_deletedEntries;
    } else {
        _entries.emplace(k, std::move(entry));
    }
    noteIntegerKey(k);
    // Emitted once the map is up to date, so a handler that calls get() sees the new value.
    emit keyChanged(k.toVariant(), stored, false);
    compactIfNeeded();
}

void Box::remove(const QVariant& key)
{
    const BoxKey k = BoxKey::fromVariant(key);
    auto it = _entries.find(k);
    // Removing a missing key writes no frame and emits no signal.
    if (it == _entries.end())
        return;
    QByteArray buffer;
    buffer.reserve(EncodeBufferStart);
    BoxFrameCodec::encode(buffer, k, nullptr, *_adapters);
    append(buffer);
    _entries.erase(it);
    ++_deletedEntries;
    emit keyChanged(k.toVariant(), QVariant(), true);
    compactIfNeeded();
}

// Numbers start at 0 in a box without integer keys and otherwise follow the largest one seen: 41
// gives 42. At 4294967295 the call fails, since adding 1 would wrap to 0.
quint32 Box::add(const QVariant& value)
{
    quint32 next = 0;
    if (_largestIntegerKey) {
        if (*_largestIntegerKey == std::numeric_limits<quint32>::max())
            fail(QStringLiteral("no integer key left for add"));
        next = *_largestIntegerKey + 1;
    }
    put(QVariant(qint64(next)), value);
    return next;
}

QList<QVariant> Box::keys() const
{
    QList<QVariant> out;
    out.reserve(qsizetype(_entries.size()));
    for (const auto& [key, entry] : _entries)
        out.append(key.toVariant());
    return out;
}

// Walks the map just as keys() does, so the positions of both lists match as long as the box is
// unchanged in between.
QList<QVariant> Box::values() const
{
    QList<QVariant> out;
    out.reserve(qsizetype(_entries.size()));
    for (const auto& [key, entry] : _entries)
        out.append(entry.value);
    return out;
}

BoxWatch* Box::watch(const QVariant& key, QObject* parent)
{
    return new BoxWatch(this, BoxKey::fromVariant(key), parent ? parent : this);
}

void Box::compactIfNeeded()
{
    // Both limits must be exceeded. With 100 entries the minimum decides, and the 61st dead frame
    // starts a compaction; with 1000 entries the ratio asks for more than 150, so the 151st does.
    if (_deletedEntries <= CompactionDeletedMinimum
        || double(_deletedEntries) <= CompactionDeletedRatio * double(_entries.size()))
        return;
    try {
        compact();
    } catch (const BoxError& e) {
        // The write itself has succeeded; the box goes on with its longer file.
        boxLog.severe(e.message());
    }
}

// Copies the live frames byte for byte, without decoding them, into ".hivec" and renames that over
// the data file. Offsets and counters change only after the rename, so an earlier failure leaves
// the entries matching the old file.
void Box::compact()
{
    if (_fd < 0)
        fail(QStringLiteral("is not open"));
    std::vector<Entry*> live;
    live.reserve(_entries.size());
    for (auto& [key, entry] : _entries)
        live.push_back(&entry);
    // Reading in offset order goes through the old file front to back and keeps the frames in the
    // order they were written.
    std::sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) { return a->offset < b->offset; });

    const QString hive = filePath();
    const QString hivec = basePath() + QStringLiteral(".hivec");
    const int out = openFile(hivec, O_WRONLY | O_CREAT | O_TRUNC);
    if (out < 0)
        fail(QStringLiteral("Could not compact box: cannot create ") + hivec, errno);

    std::vector<qint64> newOffsets;
    newOffsets.reserve(live.size());
    QByteArray buffer;
    buffer.reserve(CompactionBuffer);
    qint64 written = 0;
    auto abandon = [&](const QString& why, int err) {
        ::close(out);
        QFile::remove(hivec);
        fail(why, err);
    };
    auto flush = [&]() {
        if (!writeAll(out, buffer.constData(), buffer.size(), written))
            abandon(QStringLiteral("Could not compact box: write to ") + hivec + QStringLiteral(" failed"), errno);
        written += buffer.size();
        buffer.clear();
    };
    for (Entry* e : live) {
        // A frame larger than the limit is not split: it goes into an empty buffer, which grows to
        // hold it.
        if (buffer.size() > 0 && buffer.size() + qsizetype(e->length) > CompactionBuffer)
            flush();
        const qsizetype at = buffer.size();
        buffer.resize(at + qsizetype(e->length));
        qint64 got = 0;
        if (!readAll(_fd, buffer.data() + at, e->length, e->offset, &got))
            abandon(QStringLiteral("Could not compact box: read failed"), errno);
        if (got != qint64(e->length))
            abandon(QStringLiteral("Could not compact box: Unexpected EOF."), 0);
        // Parallel to `live`. After frames of 40000 and 30000 bytes, the second would exceed
        // 64000, so the first is flushed and the second gets offset 40000 + 0.
        newOffsets.push_back(written + at);
    }
    if (buffer.size() > 0)
        flush();
    // The data must be on disk before the rename, or a power loss could leave the box's name on an
    // incomplete file.
    if (::fsync(out) != 0)
        abandon(QStringLiteral("Could not compact box: cannot sync ") + hivec, errno);
    ::close(out);

    if (::rename(nativePath(hivec).constData(), nativePath(hive).constData()) != 0) {
        const int err = errno;
        QFile::remove(hivec);
        fail(QStringLiteral("Could not compact box: cannot replace the data file"), err);
    }
    ::close(_fd);
    // The old descriptor still refers to the replaced file, where further frames would be lost, so
    // the new one is opened by name.
    _fd = openFile(hive, O_RDWR);
    if (_fd < 0)
        fail(QStringLiteral("cannot reopen after compaction"), errno);
    for (size_t i = 0; i < live.size(); ++i)
        live[i]->offset = newOffsets[i];
    _end = written;
    _deletedEntries = 0;
    boxLog.fine(QStringLiteral("Compacted %1 to %2 bytes").arg(hive).arg(written));
}
