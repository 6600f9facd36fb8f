/*
 * Polls the folder of an examination still being filled, reporting its entry count on each timer
 * tick until ExaminationsRules::pollFinished accepts that count against filescount.
 */
#include "frontend/pages/examination/content/PendingPoll.h"

#include "frontend/pages/examination/content/ExaminationsRules.h"

#include <QDir>
#include <QFileInfo>

namespace {
int g_interval = PendingPoll::DefaultIntervalMs;
}

// Zero or a negative value restores the default; polls already constructed keep their interval,
// since the constructor copies it into the timer.
void PendingPoll::setInterval(int ms) { g_interval = ms > 0 ? ms : DefaultIntervalMs; }
int PendingPoll::interval() { return g_interval; }

PendingPoll::PendingPoll(const ExaminationFolder& examination, QObject* parent)
    : QObject(parent), _examination(examination), _path(ExaminationsRules::pollFolder(examination.syslink))
{
    _timer.setInterval(g_interval);
    connect(&_timer, &QTimer::timeout, this, &PendingPoll::tick);
    _timer.start();
}

void PendingPoll::tick()
{
    if (_finished)
        return;
    const QFileInfo info(_path);
    if (!_path.isEmpty() && info.isDir()) {
        const QDir dir(_path);
        // Counts direct entries only, hidden ones and subfolders included, so a subfolder adds one
        // whatever it holds.
        const int count = int(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                                  .size());
        _found = count;
        if (ExaminationsRules::pollFinished(count, _examination.filescount)) {
            _log.info(QStringLiteral("Finished importing newly created examination"));
            // Set before the signals, so a tick re-entered from a slot returns early and finished
            // is not emitted twice.
            _finished = true;
            _timer.stop();
            emit progress(count);
            emit finished();
            return;
        }
        emit progress(count);
        return;
    }
    // A missing folder emits nothing; the timer keeps running and the next tick looks again.
    _log.info(QStringLiteral("Folder ExaminationFolder(#") + _examination.id.text() + QStringLiteral(", ")
              + _examination.folderName + QStringLiteral(", ") + _path + QStringLiteral(") does not exist yet"));
}
