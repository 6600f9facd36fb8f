#pragma once

#include "platform/FolderWatch.h"

#include <QSet>
#include <QTimer>

class QSocketNotifier;

// The folder watch on Linux's inotify, plus the periodic re-listing that
// catches what inotify cannot see (writes by other machines on a share).
class InotifyFolderWatch : public FolderWatch {
    Q_OBJECT
public:
    InotifyFolderWatch(const QString& folder, int relistMs, QObject* parent = nullptr);
    ~InotifyFolderWatch() override;

    bool start(QString* error) override;
    QString folder() const override { return _folder; }

private:
    void _readEvents();
    void _relist();
    QSet<QString> _listNames() const;
    void _report(Kind kind, const QString& name);

    QString _folder;
    int _relistMs;
    int _fd = -1;
    int _wd = -1;
    QSocketNotifier* _notifier = nullptr;
    QTimer _relistTimer;
    QSet<QString> _known;
};
