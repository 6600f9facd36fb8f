#pragma once

#include "backend/ExaminationFolder.h"
#include "backend/util/Logger.h"

#include <QObject>
#include <QString>
#include <QTimer>

// The look at the share folder of an examination that a DICOM job is still
// filling: every interval (1 s) it counts the entries directly inside the
// folder (files, folders, hidden ones) and reports the count; once the folder
// holds at least the expected number it reports finished and stops. The
// folder is the examination's syslink mapped to the local mount. A poll ends
// with its owner.
class PendingPoll : public QObject {
    Q_OBJECT
public:
    PendingPoll(const ExaminationFolder& examination, QObject* parent = nullptr);

    const GraphQLNumber& examinationId() const { return _examination.id; }
    QString folderPath() const { return _path; }
    int found() const { return _found; }
    bool isFinished() const { return _finished; }
    QTimer* timer() { return &_timer; }

    // One look at the folder now (the timer calls it).
    void tick();

    // The interval of new polls (tests shorten it).
    static void setInterval(int ms);
    static int interval();
    static constexpr int DefaultIntervalMs = 1000;

signals:
    void progress(int found);
    void finished();

private:
    ExaminationFolder _examination;
    QString _path;
    int _found = 0;
    bool _finished = false;
    QTimer _timer;
    Logger _log{QStringLiteral("ExaminationView")};
};
