#pragma once

#include <QFuture>
#include <QtGlobal>

#include <optional>

class QWidget;

// The one DICOM intake loop of the process: at most one device-folder watcher
// runs at a time. The DICOM module entry, the DICOM page, its panel and the
// worklist card start and stop it.
//
// Until the intake comes, startLoop only marks the watcher as running (and
// notes what it would watch); stopLoop clears that.
class DicomLooper {
public:
    // Does nothing while a watcher runs; otherwise sets running() at once.
    // The future is not awaited by the openers.
    static QFuture<void> startLoop(qint64 patientId, QWidget* context, int deviceIndex);
    static void stopLoop();

    // True while a device-folder watcher is active.
    static bool running() { return _running; }
    // What the running watcher watches; nothing while none runs.
    static std::optional<int> watchedDevice();
    static std::optional<qint64> watchedPatient();
    // Watchers started since the process began (tests: no second watcher).
    static int startCount() { return _startCount; }

private:
    static inline bool _running = false;
    static inline int _deviceIndex = -1;
    static inline qint64 _patientId = 0;
    static inline int _startCount = 0;
};
