/*
 * Merges two sources into one stream of changed signals: inotify events, read when the descriptor
 * becomes readable, and a timer that compares the folder's listing with the known names. start()
 * opens the descriptor, takes the first listing and sets both going. Arrivals and departures seen
 * as events are recorded in _known, so the next listing does not report them again.
 */
#include "platform/InotifyFolderWatch.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

FolderWatch::Factory& factory()
{
    static FolderWatch::Factory f;
    return f;
}

} // namespace

std::unique_ptr<FolderWatch> FolderWatch::create(const QString& folder, int relistMs)
{
    if (factory())
        return factory()(folder, relistMs);
    return std::make_unique<InotifyFolderWatch>(folder, relistMs);
}

void FolderWatch::setFactory(Factory f)
{
    factory() = std::move(f);
}

InotifyFolderWatch::InotifyFolderWatch(const QString& folder, int relistMs, QObject* parent)
    : FolderWatch(parent), _folder(folder), _relistMs(relistMs)
{
    // The interval is at least 1 ms; whether the timer runs at all is decided in start(), where a
    // relistMs of 0 or less leaves it off.
    _relistTimer.setInterval(qMax(1, relistMs));
    connect(&_relistTimer, &QTimer::timeout, this, [this] { _relist(); });
}

InotifyFolderWatch::~InotifyFolderWatch()
{
    _relistTimer.stop();
    // The notifier goes before the descriptor it watches is closed.
    delete _notifier;
    _notifier = nullptr;
    if (_fd >= 0) {
        if (_wd >= 0)
            inotify_rm_watch(_fd, _wd);
        ::close(_fd);
    }
}

bool InotifyFolderWatch::start(QString* error)
{
    // An open descriptor means the watch already runs, so a second call changes nothing.
    if (_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(_folder);
    // Non-blocking, so that _readEvents can drain the queue until read has nothing left, without
    // stalling the thread.
    _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_fd < 0) {
        if (error)
            *error = QStringLiteral("inotify_init1 failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    _wd = inotify_add_watch(_fd, path.constData(),
                            IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
                                | IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF);
    if (_wd < 0) {
        // The reason is taken from errno before close(), which may overwrite it.
        if (error)
            *error = QStringLiteral("Cannot watch ") + _folder + QStringLiteral(": ")
                     + QString::fromLocal8Bit(std::strerror(errno));
        ::close(_fd);
        _fd = -1;
        return false;
    }
    // Listed after the watch is added, so an entry that appears in between has its event queued
    // instead of being missed.
    _known = _listNames();
    _notifier = new QSocketNotifier(_fd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] { _readEvents(); });
    if (_relistMs > 0)
        _relistTimer.start();
    return true;
}

void InotifyFolderWatch::_readEvents()
{
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(_fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // Records vary in size, as `len` bytes of name follow each one. Advancing here lets
            // the `continue` below move on to the next record.
            at += ssize_t(sizeof(struct inotify_event)) + ssize_t(event->len);
            // Without a name the event concerns the folder itself, such as its deletion or move,
            // and not an entry.
            if (event->len == 0)
                continue;
            // The name is padded with null bytes; this constructor stops at the first.
            const QString name = QFile::decodeName(QByteArray(event->name));
            if (event->mask & IN_MOVED_TO) {
                _known.insert(name);
                _report(Kind::MovedIn, name);
            } else if (event->mask & IN_CREATE) {
                _known.insert(name);
                _report(Kind::Created, name);
            } else if (event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
                // Writing and closing both end here, so one save can report Modified several
                // times.
                _report(Kind::Modified, name);
            } else if (event->mask & IN_MOVED_FROM) {
                _known.remove(name);
                _report(Kind::MovedOut, name);
            } else if (event->mask & IN_DELETE) {
                _known.remove(name);
                _report(Kind::Deleted, name);
            }
        }
    }
}

void InotifyFolderWatch::_relist()
{
    // Events inotify already queued come first, so a re-listing never
    // reports as created what a rename brought in.
    if (_fd >= 0)
        _readEvents();
    const QSet<QString> now = _listNames();
    for (const QString& name : now) {
        if (!_known.contains(name)) {
            _known.insert(name);
            _report(Kind::Created, name);
        }
    }
    // The difference is a set of its own, so _known can shrink during the loop.
    const QSet<QString> gone = _known - now;
    for (const QString& name : gone) {
        _known.remove(name);
        _report(Kind::Deleted, name);
    }
}

QSet<QString> InotifyFolderWatch::_listNames() const
{
    const QStringList names = QDir(_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                          | QDir::System,
                                                      QDir::Unsorted);
    return QSet<QString>(names.begin(), names.end());
}

void InotifyFolderWatch::_report(Kind kind, const QString& name)
{
    emit changed(kind, _folder + QLatin1Char('/') + name);
}
